// Stand-in until the property services exist: the value of a ComplexACK
// cannot be decoded yet, so the request completes as failed with
// property / invalid-data-type.
#include "bacnet/engine.h"

void HandleCACK(const uint8_t*, uint16_t, frValue* result) {
    result->type = kValueClientFailure;
    result->value = kErrInvalidDataType;
}
