// The walk through a property list of the ALL, REQUIRED and OPTIONAL
// selectors, shared by the Device object and the point objects.
#include "bacnet/properties.h"

bool nextListedProperty(const int32_t* list, int32_t* cursor) {
    if (!list || !cursor) return false;
    for (const int32_t* p = list; *p != kListEnd; ++p) {
        if (*p != *cursor) continue;
        if (p[1] == kListEnd) return false;
        *cursor = p[1];
        return true;
    }
    return false;
}
