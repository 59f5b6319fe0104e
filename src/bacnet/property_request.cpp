// Decoding pieces, the callee choice and failure answers shared by the
// property services.
#include "bacnet/property_request.h"

#include "bacnet/properties.h"

namespace {
// The priority octet of a request whose priority names no slot: an
// explicit 0, or one too large for the octet.
constexpr uint8_t kPriorityNoSlot = 255;
}  // namespace

// Reads one context-tagged unsigned. pos moves past it only on success, so after any failure it
// still points at the tag.
frDecode contextUnsigned(const uint8_t*& pos, const uint8_t* end, unsigned tag, uint32_t* out) {
    int t = dPEEK(pos, end);
    if (t < 0) return kDecodeMissing;
    // Only the tag number in the high four bits is compared: 0x29 >> 4 gives 2.
    if (static_cast<unsigned>(t >> 4) != tag) return kDecodeBadTag;
    const uint8_t* at = pos;
    *out = dCONTEXT(at, end, false);
    if (!at) return kDecodeMissing;
    pos = at;
    return kDecodeOk;
}

// Each pass decodes into the same record. kDecodeOk does not say which condition ended the loop,
// so a caller that insists on the closing tag must peek for it, as writeReference does.
frDecode decodePrimitives(const uint8_t*& pos, const uint8_t* end, frValue* v, uint8_t closing, uint16_t* error) {
    int t = dPEEK(pos, end);
    if (t < 0 || t == closing) return kDecodeMissing;
    while (t >= 0 && t != closing) {
        uint16_t r = dPRIMITIVE(pos, end, v);
        if (r == kRejectInvalidTag) return kDecodeBadTag;
        if (r == kRejectMissingParameter) return kDecodeMissing;
        if (r != kResultOk) {
            *error = r;
            return kDecodeError;
        }
        t = dPEEK(pos, end);
    }
    return kDecodeOk;
}

frDecode decodePriority(const uint8_t*& pos, const uint8_t* end, unsigned tag, frValue* v) {
    // Cleared first because HandleReadWriteProperty receives its write mark, 0xFF, in this same
    // field; an absent priority would otherwise read as 255.
    v->priority = 0;
    int t = dPEEK(pos, end);
    if (t < 0 || static_cast<unsigned>(t >> 4) != tag) return kDecodeOk;
    uint32_t priority = 0;
    frDecode d = contextUnsigned(pos, end, tag, &priority);
    // The range test precedes the narrowing cast: 8 stays 8 and 300 becomes 255, while a bare cast
    // would turn 264 into a valid 8.
    v->priority = priority == 0 || priority > kPriorityNoSlot ? kPriorityNoSlot : static_cast<uint8_t>(priority);
    return d;
}

uint16_t frPropertyCallee(frPacket* p, uint32_t objid, uint32_t property, int32_t index, bool write, frValue* v,
                          int32_t* cursor) {
    if (objectTypeOf(objid) == kObjectTypeDevice)
        return ReadWriteOneProperty(p, objid, property, index, write ? 1 : 0, v, cursor);
    if (write) return fraWriteProperty(objid, property, index, v);
    return fraReadProperty(objid, property, index, v, cursor);
}

// error matters only for kDecodeError, where it is split into class and code: 0x0209 goes out as
// class 2, code 9.
frPacket* frRefuseDecode(frPacket* p, uint8_t invokeid, uint8_t service, frDecode d, uint16_t error) {
    if (d == kDecodeBadTag)
        SendReject(p, invokeid, kRejectReasonInvalidTag);
    else if (d == kDecodeMissing)
        SendReject(p, invokeid, kRejectReasonMissingParameter);
    else
        SendError(p, invokeid, service, error >> 8, error & 0xFF);
    return p;
}

// Call it only with a failed result, since whatever is not an abort goes out as an Error.
void frSendFailure(frPacket* p, uint8_t invokeid, uint8_t service, uint16_t result) {
    if (frIsAbort(result))
        SendAbort(p, invokeid, static_cast<uint8_t>(result & 0xFF));
    else
        SendError(p, invokeid, service, result >> 8, result & 0xFF);
}
