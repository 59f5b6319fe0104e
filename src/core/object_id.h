// A BACnet object identifier: the object type in the top ten bits, the
// instance in the low 22. The point table keys its points by it, and the
// BACnet services read and write it.
#pragma once

#include <cstdint>

constexpr uint32_t kWildcardInstance = 0x3FFFFF;
constexpr uint32_t makeObjectId(uint32_t type, uint32_t instance) {
    return (type << 22) | (instance & kWildcardInstance);
}
constexpr uint32_t objectTypeOf(uint32_t objid) { return objid >> 22; }
