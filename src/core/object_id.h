// A BACnet object identifier: the object type in the top ten bits, the
// instance in the low 22. The point table keys its points by it, and the
// BACnet services read and write it. Below it the object types that the
// point model, the services and the peer-to-peer client name.
#pragma once

#include <cstdint>

constexpr uint32_t kWildcardInstance = 0x3FFFFF;
constexpr uint32_t makeObjectId(uint32_t type, uint32_t instance) {
    return (type << 22) | (instance & kWildcardInstance);
}
constexpr uint32_t objectTypeOf(uint32_t objid) { return objid >> 22; }

constexpr uint32_t kTypeAnalogInput = 0;
constexpr uint32_t kTypeAnalogOutput = 1;
constexpr uint32_t kTypeAnalogValue = 2;
constexpr uint32_t kTypeBinaryInput = 3;
constexpr uint32_t kTypeBinaryOutput = 4;
constexpr uint32_t kTypeBinaryValue = 5;
constexpr uint32_t kObjectTypeDevice = 8;
constexpr uint32_t kObjectTypeFile = 10;
constexpr uint32_t kTypeMultiStateInput = 13;
constexpr uint32_t kTypeMultiStateOutput = 14;
constexpr uint32_t kTypeMultiStateValue = 19;
constexpr uint32_t kTypeAccumulator = 23;
constexpr uint32_t kTypeIntegerValue = 45;
constexpr uint32_t kTypePositiveIntegerValue = 48;
