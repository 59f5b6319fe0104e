// Object types and property lists of the BACnet standard that the
// property services, the Device object and the point objects name. The
// property identifiers are shared with the data access layer.
#pragma once

#include <cstdint>

#include "core/data_access.h"
#include "core/object_id.h"

// The end mark of a property list.
constexpr int32_t kListEnd = -1;

inline bool isSelector(uint32_t property) {
    return property == kPidAll || property == kPidRequired || property == kPidOptional;
}

// The property after `cursor` in a list that starts with its selector and
// ends with kListEnd: it is stored in the cursor and returned; false when
// the cursor is not in the list or its successor is the end mark.
bool nextListedProperty(const int32_t* list, int32_t* cursor);
