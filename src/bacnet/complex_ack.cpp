// The ComplexACK that answers the device's own ReadProperty: its first
// primitive value into the waiting request's record.
#include "bacnet/engine.h"

namespace {

// Skips a context tag of that number with its value octets; false when
// the next octet is another tag or lies outside the APDU.
bool skipContext(const uint8_t*& pos, const uint8_t* end, unsigned tag) {
    int t = dPEEK(pos, end);
    if (t < 0 || static_cast<unsigned>(t >> 4) != tag) return false;
    dCONTEXT(pos, end, false);
    return pos != nullptr;
}

}  // namespace

// ReadProperty-ACK ::= SEQUENCE { objectIdentifier [0], propertyIdentifier [1],
//   propertyArrayIndex [2] OPTIONAL, propertyValue [3] }
// Anything malformed leaves the record's type and value as they were.
void HandleCACK(const uint8_t* apdu, uint16_t len, frValue* result) {
    if (len < 3) return;
    const uint8_t* pos = apdu + 3;
    const uint8_t* end = apdu + len;
    if (!skipContext(pos, end, 0) || !skipContext(pos, end, 1)) return;
    int t = dPEEK(pos, end);
    if (t >= 0 && (t >> 4) == 2 && !skipContext(pos, end, 2)) return;
    if (dPEEK(pos, end) != openingTag(3)) return;
    ++pos;
    frValue decoded = *result;
    if (dPRIMITIVE(pos, end, &decoded) == kResultOk) *result = decoded;
}
