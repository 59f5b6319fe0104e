// The value record and EncodePropertyValue: the whole value of a record as
// application-tagged data, one encoder per value type.
#include "bacnet/codec.h"

#include <cstring>

#include "core/point_table.h"

// The returned text points into v->data and is not copied, so it holds only as long as the record
// does and changes with it. The length is capped at the record's data size.
frCharString valueCharString(frValue* v) {
    frCharString s;
    s.length = v->value < kValueDataSize ? v->value : kValueDataSize;
    s.codepage = static_cast<uint16_t>(v->value2);
    s.charset = static_cast<uint8_t>(v->value2 >> 16);
    s.text = v->data;
    return s;
}

// Text longer than the record is cut to fit. The code page takes the low 16 bits of value2 and the
// character set the 8 bits above: set 5 with page 0 is stored as 0x50000. valueCharString unpacks
// the same layout.
void setValueCharString(frValue* v, const frCharString& s) {
    uint32_t n = s.length < kValueDataSize ? s.length : kValueDataSize;
    if (n && s.text != v->data) std::memmove(v->data, s.text, n);
    v->value = n;
    v->value2 = static_cast<uint32_t>(s.codepage) | static_cast<uint32_t>(s.charset) << 16;
}

// Leaves count as it was. encodeUnsigned takes a count other than 0 as an array in data, so a
// single value needs count 0; the same holds for setValueEnumerated and setValueText.
uint16_t setValueUnsigned(frValue* v, uint32_t w) {
    v->type = kTagUnsigned;
    v->value = w;
    return kResultOk;
}

uint16_t setValueEnumerated(frValue* v, uint32_t w) {
    v->type = kTagEnumerated;
    v->value = w;
    return kResultOk;
}

uint16_t setValueText(frValue* v, const frCharString* s) {
    v->type = kTagCharString;
    setValueCharString(v, s ? *s : frCharString{});
    return kResultOk;
}

// Data is read as 32-bit words in the machine's own byte order, copied so that alignment does not
// matter. An index past the end reads as 0, and setValueWord ignores one.
uint32_t valueWord(const frValue* v, size_t i) {
    uint32_t w = 0;
    if (i < kValueDataSize / 4) std::memcpy(&w, v->data + 4 * i, 4);
    return w;
}

void setValueWord(frValue* v, size_t i, uint32_t w) {
    if (i < kValueDataSize / 4) std::memcpy(v->data + 4 * i, &w, 4);
}

namespace {

using value_encoder_fn = uint8_t* (*)(uint8_t* pos, uint8_t* end, frValue* v);

uint32_t clampTo(uint32_t n, size_t limit) { return n < limit ? n : static_cast<uint32_t>(limit); }

// The elements of an array of words: an element equal to `null` is NULL
// (room 1), any other one needs room 5.
uint8_t* wordArray(uint8_t* pos, uint8_t* end, const frValue* v, uint32_t null,
                   uint8_t* (*element)(uint8_t*, uint8_t*, uint32_t)) {
    // A count larger than the record can hold is cut, so no element is read from outside data. The
    // loop ends at the first element that finds no room, and the null pos tells the caller.
    uint32_t n = clampTo(v->count, kValueDataSize / 4);
    for (uint32_t i = 0; i < n && pos; ++i) {
        uint32_t w = valueWord(v, i);
        if (w == null)
            pos = eNULL(pos, end);
        else
            pos = haveOctets(pos, end, 5) ? element(pos, end, w) : nullptr;
    }
    return pos;
}

uint8_t* realElement(uint8_t* pos, uint8_t* end, uint32_t bits) { return eREAL(pos, end, kTagOctetReal, bits); }

uint8_t* encodeNull(uint8_t* pos, uint8_t* end, frValue*) { return eNULL(pos, end); }

// Returning pos unchanged is a success with no octets, which is how an empty list differs from a
// failure.
uint8_t* encodeNothing(uint8_t* pos, uint8_t*, frValue*) { return pos; }
uint8_t* encodeBool(uint8_t* pos, uint8_t* end, frValue* v) { return eBOOL(pos, end, v->value ? 1 : 0); }

uint8_t* encodeUnsigned(uint8_t* pos, uint8_t* end, frValue* v) {
    // With a count, the elements are words in data and 0xFFFFFFFF stands for NULL. A single value
    // of 0xFFFFFFFF is still encoded as a number.
    if (v->count) return wordArray(pos, end, v, 0xFFFFFFFFu, eUINT);
    return haveOctets(pos, end, 5) ? eUINT(pos, end, v->value) : nullptr;
}

uint8_t* encodeSigned(uint8_t* pos, uint8_t* end, frValue* v) { return eINT(pos, end, static_cast<int32_t>(v->value)); }

uint8_t* encodeReal(uint8_t* pos, uint8_t* end, frValue* v) {
    if (v->count) return wordArray(pos, end, v, 0xFFFFFFFFu, realElement);
    return eREAL(pos, end, kTagOctetReal, v->value);
}

uint8_t* encodeDouble(uint8_t* pos, uint8_t* end, frValue* v) {
    // Joins the two words as asDouble split them.
    uint64_t bits = static_cast<uint64_t>(v->value2) << 32 | v->value;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return eDOUBLE(pos, end, d);
}

uint8_t* encodeOctetString(uint8_t* pos, uint8_t* end, frValue* v) {
    // The 4 octets on top of the data leave room for the tag and an extended length.
    uint32_t n = clampTo(v->value, kValueDataSize);
    return haveOctets(pos, end, n + 4) ? eOCTETSTRING(pos, end, v->data, n) : nullptr;
}

// An array of strings is one text whose elements are separated by commas.
uint8_t* encodeCharString(uint8_t* pos, uint8_t* end, frValue* v) {
    frCharString s = valueCharString(v);
    // One octet more than for an octet string, as the character set precedes the text.
    if (!v->count) return haveOctets(pos, end, s.length + 5) ? eCHARSTRING(pos, end, s) : nullptr;
    uint32_t at = 0;
    for (uint32_t i = 0; i < v->count && pos; ++i) {
        // Exactly count elements are written, whatever the number of commas. The text "a,b" with
        // count 3 gives "a", "b" and an empty string, since at stays at the end of the text;
        // "a,b,c" with count 2 leaves out "c".
        uint32_t stop = at;
        while (stop < s.length && s.text[stop] != ',') ++stop;
        frCharString element = s;
        element.text = s.text + at;
        element.length = stop - at;
        pos = haveOctets(pos, end, element.length + 5) ? eCHARSTRING(pos, end, element) : nullptr;
        at = stop < s.length ? stop + 1 : s.length;
    }
    return pos;
}

uint8_t* encodeBitString(uint8_t* pos, uint8_t* end, frValue* v) {
    // For a bit string value counts bits, not octets, so the cap is eight times the data size.
    uint32_t bits = clampTo(v->value, kValueDataSize * 8);
    return haveOctets(pos, end, bits + 4) ? eBITSTRING(pos, end, v->data, kBaseBitString, bits) : nullptr;
}

uint8_t* encodeEnumerated(uint8_t* pos, uint8_t* end, frValue* v) {
    if (v->count) return wordArray(pos, end, v, 0xFFFFFFFFu, eENUM);
    return haveOctets(pos, end, 5) ? eENUM(pos, end, v->value) : nullptr;
}

// The stored octets of a Date (the year octet as stored) or Time; a field
// outside its range goes out as 0xFF.
uint8_t* dateOctets(uint8_t* pos, uint8_t* end, const uint8_t* d) {
    return eDATESTRING(pos, end, d[0], d[1], d[2], d[3]);
}

uint8_t* timeOctets(uint8_t* pos, uint8_t* end, const uint8_t* t) {
    return eTIMESTRING(pos, end, t[0], t[1], t[2], t[3]);
}

uint8_t* encodeDate(uint8_t* pos, uint8_t* end, frValue* v) {
    // value holds the four octets in memory order, as asFourOctets stored them. Copying them back
    // keeps that order on any machine, where shifts would not.
    uint8_t d[4];
    std::memcpy(d, &v->value, 4);
    return dateOctets(pos, end, d);
}

uint8_t* encodeTime(uint8_t* pos, uint8_t* end, frValue* v) {
    uint8_t t[4];
    std::memcpy(t, &v->value, 4);
    return timeOctets(pos, end, t);
}

uint8_t* encodeObjectId(uint8_t* pos, uint8_t* end, frValue* v) {
    // etagOBJECTID is given the tag without its length bits, as with contextTag(0) in propertyRef,
    // so the length of 4 is taken off the constant.
    return etagOBJECTID(pos, end, kTagOctetObjectId - 4, v->value);
}

uint8_t* encodeObjectIdList(uint8_t* pos, uint8_t* end, frValue* v) {
    // The number of identifiers is in value here, not in count. Each takes 5 octets, so the room
    // for the whole list is checked once before the loop.
    uint32_t n = clampTo(v->value, kMaxObjectIds);
    if (!haveOctets(pos, end, 5 * n)) return nullptr;
    for (uint32_t i = 0; i < n; ++i) pos = etagOBJECTID(pos, end, kTagOctetObjectId - 4, valueWord(v, i));
    return pos;
}

uint8_t* encodeTimeStamps(uint8_t* pos, uint8_t* end, frValue* v) {
    // This changes the caller's record: a count of 0 becomes 1, so at least one time stamp is
    // encoded.
    if (v->count == 0) v->count = 1;
    uint32_t n = clampTo(v->count, kValueDataSize / 8);
    // Each stamp takes 12 octets: an opening tag, 5 for the date, 5 for the time and a closing
    // tag. In the record it takes 8, the date in the first four and the time in the next four.
    if (!haveOctets(pos, end, 12 * n)) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        pos = eOCTET(pos, end, openingTag(2));
        pos = dateOctets(pos, end, v->data + 8 * i);
        pos = timeOctets(pos, end, v->data + 8 * i + 4);
        pos = eOCTET(pos, end, closingTag(2));
    }
    return pos;
}

uint8_t* propertyRef(uint8_t* pos, uint8_t* end, uint32_t objid, uint32_t property, int32_t index) {
    pos = etagOBJECTID(pos, end, contextTag(0), objid);
    pos = eDWORD(pos, end, property, contextTag(1), false);
    // An index of -1 means the whole property and is left out; index 0 is written like any other.
    if (index != -1) pos = eDWORD(pos, end, static_cast<uint32_t>(index), contextTag(2), false);
    return pos;
}

uint8_t* encodePropertyRef(uint8_t* pos, uint8_t* end, frValue* v) {
    // The record's first three words are the object, the property and the index. A third word of
    // 0xFFFFFFFF becomes -1, so no index is sent.
    return propertyRef(pos, end, valueWord(v, 0), valueWord(v, 1), static_cast<int32_t>(valueWord(v, 2)));
}

uint8_t* encodePropertyRefContext(uint8_t* pos, uint8_t* end, frValue* v) {
    pos = eOCTET(pos, end, openingTag(0));
    pos = encodePropertyRef(pos, end, v);
    return eOCTET(pos, end, closingTag(0));
}

uint8_t* encodeRealPriorityArray(uint8_t* pos, uint8_t* end, frValue* v) {
    uint32_t n = clampTo(v->count, kValueDataSize / 4);
    for (uint32_t i = 0; i < n && pos; ++i) {
        uint32_t w = valueWord(v, i);
        // An empty slot is marked by kEmptyReal and goes out as NULL, where a plain REAL array
        // uses 0xFFFFFFFF.
        pos = w == kEmptyReal ? eNULL(pos, end) : eREAL(pos, end, kTagOctetReal, w);
    }
    return pos;
}

uint8_t* encodeBinaryPriorityArray(uint8_t* pos, uint8_t* end, frValue* v) {
    uint32_t n = clampTo(v->count, kValueDataSize);
    // Slots are single octets here, not words, and 255 marks an empty one.
    for (uint32_t i = 0; i < n && pos; ++i) pos = v->data[i] == 255 ? eNULL(pos, end) : eENUM(pos, end, v->data[i]);
    return pos;
}

// BACnetRecipient ::= CHOICE { device [0] BACnetObjectIdentifier, address [1] BACnetAddress }
uint8_t* recipient(uint8_t* pos, uint8_t* end, const frCOVSubscription& s) {
    // Unless valid is 1, network and maclen are not an address but the upper and lower part of the
    // recipient's device identifier: network 0x0200 with maclen 5 gives 0x02000005.
    if (s.valid != 1) return etagOBJECTID(pos, end, contextTag(0), static_cast<uint32_t>(s.network) << 16 | s.maclen);
    pos = eOCTET(pos, end, openingTag(1));
    pos = eUINT(pos, end, s.network);
    pos = eOCTETSTRING(pos, end, s.mac, s.maclen < 8 ? s.maclen : 8);
    return eOCTET(pos, end, closingTag(1));
}

// BACnetCOVSubscription ::= SEQUENCE { recipient [0] BACnetRecipientProcess,
//   monitoredPropertyReference [1], issueConfirmedNotifications [2],
//   timeRemaining [3], covIncrement [4] OPTIONAL }
uint8_t* covSubscription(uint8_t* pos, uint8_t* end, const frCOVSubscription& s) {
    // The two opening tags are both number 0 but not the same: the outer one holds recipient and
    // process identifier together, the inner one the recipient alone. The first closing tag
    // therefore comes before the process identifier. No result is tested along the way, so the
    // encoders must hand a null pos on to the end.
    pos = eOCTET(pos, end, openingTag(0));
    pos = eOCTET(pos, end, openingTag(0));
    pos = recipient(pos, end, s);
    pos = eOCTET(pos, end, closingTag(0));
    pos = eDWORD(pos, end, s.processid, contextTag(1), false);
    pos = eOCTET(pos, end, closingTag(0));
    pos = eOCTET(pos, end, openingTag(1));
    pos = propertyRef(pos, end, s.objid, s.property, s.arrayindex);
    pos = eOCTET(pos, end, closingTag(1));
    pos = eDWORD(pos, end, s.confirmed ? 1 : 0, contextTag(2), false);
    pos = eDWORD(pos, end, s.timeremaining, contextTag(3), false);
    if (s.hasincrement) {
        uint32_t bits;
        std::memcpy(&bits, &s.increment, 4);
        // The 4 added to the context tag is the length of a REAL. eREAL takes the bit pattern,
        // hence the copy of the float into a word.
        pos = eREAL(pos, end, contextTag(4) + 4, bits);
    }
    return pos;
}

uint8_t* encodeCOVSubscriptions(uint8_t* pos, uint8_t* end, frValue* v) {
    const auto* list = static_cast<const frCOVSubscription*>(v->buffer);
    // The list lies outside the record, in buffer, and must stay valid during the call. A null
    // buffer encodes as an empty list.
    for (uint32_t i = 0; list && i < v->count && pos; ++i) pos = covSubscription(pos, end, list[i]);
    return pos;
}

uint8_t* encodePropertyIdList(uint8_t* pos, uint8_t* end, frValue* v) {
    uint32_t n = clampTo(v->value, kValueDataSize);
    // Identifiers are stored one octet each, so none above 255 fits, and their number is in value.
    for (uint32_t i = 0; i < n && pos; ++i) pos = eENUM(pos, end, v->data[i]);
    return pos;
}

struct value_encoder_t {
    uint8_t type;
    int room;  // the room a single value needs; 0 when the encoder checks
    value_encoder_fn encode;
};

// EncodePropertyValue searches this table by type, so the order of rows is free. A row with room 0
// relies on its encoder to return null when the value does not fit.
const value_encoder_t kValueEncoders[] = {
    {kTagNull, 1, encodeNull},
    {kTagBoolean, 1, encodeBool},
    {kTagUnsigned, 0, encodeUnsigned},
    {kTagSigned, 5, encodeSigned},
    {kTagReal, 5, encodeReal},
    {kTagDouble, 10, encodeDouble},
    {kTagOctetString, 0, encodeOctetString},
    {kTagCharString, 0, encodeCharString},
    {kTagBitString, 0, encodeBitString},
    {kTagEnumerated, 0, encodeEnumerated},
    {kTagDate, 5, encodeDate},
    {kTagTime, 5, encodeTime},
    {kTagObjectId, 5, encodeObjectId},
    {kValueObjectIdList, 0, encodeObjectIdList},
    {kValueEmptyList, 0, encodeNothing},
    {kValueTimeStampList, 0, encodeTimeStamps},
    {kValuePropertyRef, 0, encodePropertyRef},
    {kValuePropertyRefContext, 0, encodePropertyRefContext},
    {kValueRealPriorityArray, 0, encodeRealPriorityArray},
    {kValueBinaryPriorityArray, 0, encodeBinaryPriorityArray},
    {kValueCOVSubscriptionList, 0, encodeCOVSubscriptions},
    {kValuePropertyIdList, 0, encodePropertyIdList},
};

}  // namespace

// A value type without a row would leave a reply without its value, so it
// is a failure, not an empty success.
int EncodePropertyValue(uint8_t*& pos, frValue* v, int room) {
    for (const auto& e : kValueEncoders) {
        if (e.type != v->type) continue;
        if (room < 0) return kEncodeNoRoom;
        // A REAL array checks its elements itself.
        int need = (e.type == kTagReal && v->count) ? 0 : e.room;
        if (need > room) return kEncodeNoRoom;
        uint8_t* out = e.encode(pos, pos + room, v);
        if (!out) return kEncodeNoRoom;
        // pos moves only after the whole value is encoded. After a failure, octets may already
        // have been written behind it, but the caller's position still excludes them.
        pos = out;
        return kEncodeOk;
    }
    return kEncodeUnknownType;
}
