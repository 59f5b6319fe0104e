// UnconfirmedCOVNotification received: decoded into a notification record
// and handed to the application's hook. A notification with more than
// kCOVNotificationValues values keeps its first ones.
#include <cstring>

#include "bacnet/engine.h"

namespace {

constexpr uint16_t kMaxOctets = 12;

bool contextTagged(const uint8_t* pos, const uint8_t* end, unsigned tag) {
    int t = dPEEK(pos, end);
    return t >= 0 && (t & 0xF8) == contextTag(tag) && (t & 7) <= 4;
}

// The context-tagged unsigned value of that number, or false.
bool contextValue(const uint8_t*& pos, const uint8_t* end, unsigned tag, uint32_t* out) {
    if (!contextTagged(pos, end, tag)) return false;
    *out = dCONTEXT(pos, end, false);
    return pos != nullptr;
}

// One primitive of the kinds a notification carries; false for anything
// else, a character string included.
bool primitive(const uint8_t*& pos, const uint8_t* end, frCOVValue* out) {
    int t = dPEEK(pos, end);
    if (t < 0 || (t & 0x08) || (t >> 4) == kTagCharString) return false;
    frValue v;
    if (dPRIMITIVE(pos, end, &v) != kResultOk) return false;
    out->type = v.type;
    out->value = v.value;
    out->value2 = v.value2;
    uint32_t n = v.type == kTagOctetString ? (v.value < kMaxOctets ? v.value : kMaxOctets) : sizeof out->data;
    if (v.type == kTagOctetString || v.type == kTagBitString) std::memcpy(out->data, v.data, n);
    return true;
}

// BACnetPropertyValue ::= SEQUENCE { propertyIdentifier [0], propertyArrayIndex [1] OPTIONAL,
//   value [2], priority [3] OPTIONAL }
bool propertyValue(const uint8_t*& pos, const uint8_t* end, frCOVValue* out) {
    if (!contextValue(pos, end, 0, &out->property)) return false;
    uint32_t index = 0;
    out->index = contextValue(pos, end, 1, &index) ? static_cast<int32_t>(index) : -1;
    if (!pos || dPEEK(pos, end) != openingTag(2)) return false;
    ++pos;
    if (!primitive(pos, end, out) || dPEEK(pos, end) != closingTag(2)) return false;
    ++pos;
    uint32_t priority;
    contextValue(pos, end, 3, &priority);
    return pos != nullptr;
}

}  // namespace

// UnconfirmedCOVNotification-Request ::= SEQUENCE { subscriberProcessIdentifier [0],
//   initiatingDeviceIdentifier [1], monitoredObjectIdentifier [2], timeRemaining [3],
//   listOfValues [4] }
void HandleUnconfirmedCOVNotification(frPacket* p) {
    const uint8_t* pos = p->apdu + 2;
    const uint8_t* end = p->apdu + p->length;
    frCOVNotification n;
    uint32_t ignored;
    if (!contextValue(pos, end, 0, &ignored) || !contextValue(pos, end, 1, &n.device) ||
        !contextValue(pos, end, 2, &n.object) || !contextValue(pos, end, 3, &ignored))
        return;
    if (dPEEK(pos, end) != openingTag(4)) return;
    ++pos;
    while (dPEEK(pos, end) != closingTag(4)) {
        frCOVValue value;
        if (!propertyValue(pos, end, &value)) return;
        if (n.count < kCOVNotificationValues) n.values[n.count++] = value;
    }
    fraUnsubscribedCOV(&n);
}
