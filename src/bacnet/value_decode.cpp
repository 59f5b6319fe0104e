// dPRIMITIVE: one application-tagged primitive into a value record.
#include "bacnet/codec.h"

#include <cstring>

namespace {

using accept_fn = bool (*)(const uint8_t* pos, const uint8_t* end);
using decode_fn = void (*)(const uint8_t*& pos, const uint8_t* end, frValue* v);

// The accept functions read the tag octet without a bounds check. dPRIMITIVE calls them only after
// dPEEK has found a tag.
bool onlyNull(const uint8_t* pos, const uint8_t*) { return *pos == 0x00; }
// An application-tagged Boolean carries its value in the tag octet itself: 0x10 is false and 0x11
// is true.
bool onlyBoolean(const uint8_t* pos, const uint8_t*) { return *pos == 0x10 || *pos == 0x11; }
// The low three bits hold the length. Four octets fill the 32-bit value, and 5, which announces a
// separate length octet, is refused.
bool upToFour(const uint8_t* pos, const uint8_t*) { return (*pos & 7) <= 4; }
bool onlyReal(const uint8_t* pos, const uint8_t*) { return *pos == 0x44; }
bool anyLength(const uint8_t*, const uint8_t*) { return true; }
bool onlyDate(const uint8_t* pos, const uint8_t*) { return *pos == 0xA4; }
bool onlyTime(const uint8_t* pos, const uint8_t*) { return *pos == 0xB4; }
bool onlyObjectId(const uint8_t* pos, const uint8_t*) { return *pos == 0xC4; }
// A Double is 0x55 and the length octet 8; a missing length octet is left
// to the decoder, which finds the value cut off.
bool onlyDouble(const uint8_t* pos, const uint8_t* end) { return *pos == 0x55 && (end - pos < 2 || pos[1] == 0x08); }

void asNull(const uint8_t*& pos, const uint8_t* end, frValue* v) { v->value = dNULL(pos, end); }
void asBoolean(const uint8_t*& pos, const uint8_t* end, frValue* v) { v->value = dBOOL(pos, end); }
void asUnsigned(const uint8_t*& pos, const uint8_t* end, frValue* v) { v->value = dUINT(pos, end); }
void asSigned(const uint8_t*& pos, const uint8_t* end, frValue* v) { v->value = static_cast<uint32_t>(dINT(pos, end)); }
void asReal(const uint8_t*& pos, const uint8_t* end, frValue* v) { v->value = dREAL(pos, end); }

void asDouble(const uint8_t*& pos, const uint8_t* end, frValue* v) {
    double d;
    dDOUBLE(pos, end, &d);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // The low word goes to value and the high word to value2, as encodeDouble expects: 1.0 is
    // stored as value 0 and value2 0x3FF00000.
    v->value = static_cast<uint32_t>(bits);
    v->value2 = static_cast<uint32_t>(bits >> 32);
}

void asOctetString(const uint8_t*& pos, const uint8_t* end, frValue* v) {
    v->value = dOCTETSTRING(pos, end, v->data, kValueDataSize);
}

void asCharString(const uint8_t*& pos, const uint8_t* end, frValue* v) {
    // A count other than 0 would make encodeCharString split the text at its commas.
    v->count = 0;
    frCharString s;
    // The text is decoded straight into the record, so setValueCharString finds it in place and
    // copies nothing.
    s.text = v->data;
    dCHARSTRING(pos, end, &s, kValueDataSize);
    setValueCharString(v, s);
}

void asBitString(const uint8_t*& pos, const uint8_t* end, frValue* v) {
    v->value = dBITSTRING(pos, end, v->data, kValueDataSize);
}

// The four octets after the tag, in the record as they were sent.
void asFourOctets(const uint8_t*& pos, const uint8_t* end, frValue* v) {
    // dREAL moves pos past the field, so the start is kept here. The call only steps over the tag
    // and four octets and shows whether they are all there; its result is dropped.
    const uint8_t* p = pos;
    dREAL(pos, end);
    if (pos) std::memcpy(&v->value, p + 1, 4);
}

void asObjectId(const uint8_t*& pos, const uint8_t* end, frValue* v) {
    uint32_t type;
    uint32_t instance = dOBJECTID(pos, end, &type);
    v->value = makeObjectId(type, instance);
}

struct primitive_t {
    uint8_t tag;
    accept_fn accept;  // the tag octets taken; others are an invalid tag
    decode_fn decode;
};

// dPRIMITIVE indexes this table by tag number and does not search it, so the rows must stay in tag
// order from 0 to kTagObjectId without a gap.
const primitive_t kPrimitives[] = {
    {kTagNull, onlyNull, asNull},
    {kTagBoolean, onlyBoolean, asBoolean},
    {kTagUnsigned, upToFour, asUnsigned},
    {kTagSigned, upToFour, asSigned},
    {kTagReal, onlyReal, asReal},
    {kTagDouble, onlyDouble, asDouble},
    {kTagOctetString, anyLength, asOctetString},
    {kTagCharString, anyLength, asCharString},
    {kTagBitString, anyLength, asBitString},
    {kTagEnumerated, upToFour, asUnsigned},
    {kTagDate, onlyDate, asFourOctets},
    {kTagTime, onlyTime, asFourOctets},
    {kTagObjectId, onlyObjectId, asObjectId},
};

}  // namespace

// Moves pos only on success; on a failure the caller's pos still stands at the tag, though v may
// already have been changed.
uint16_t dPRIMITIVE(const uint8_t*& pos, const uint8_t* end, frValue* v) {
    int tag = dPEEK(pos, end);
    if (tag < 0) return kRejectMissingParameter;
    // Length bits 6 and 7 mark opening and closing tags, which hold no primitive.
    if ((tag & 7) >= 6) return kRejectInvalidTag;
    v->type = static_cast<uint8_t>(tag >> 4);
    // Keeps the table index in range: a tag octet of 0xD0 gives type 13, one past the last row.
    if (v->type > kTagObjectId) return kErrInvalidDataType;
    const primitive_t& p = kPrimitives[v->type];
    if (!p.accept(pos, end)) return kRejectInvalidTag;
    const uint8_t* at = pos;
    p.decode(at, end, v);
    if (!at) return kRejectMissingParameter;
    pos = at;
    return kResultOk;
}
