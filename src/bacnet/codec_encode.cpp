// Encoders of single application- and context-tagged values, in the
// shortest forms.
#include "bacnet/codec.h"

#include <cstring>

namespace {

// Writes the low n octets of value, highest first, without testing for room or null, so each
// caller must have passed haveOctets beforehand.
uint8_t* putBigEndian(uint8_t* pos, uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) *pos++ = static_cast<uint8_t>(value >> (8 * i));
    return pos;
}

// Zero still takes one octet, so a number never goes out with length 0.
unsigned unsignedOctets(uint32_t v) {
    if (v < 0x100u) return 1;
    if (v < 0x10000u) return 2;
    if (v < 0x1000000u) return 3;
    return 4;
}

// The top bit of the first octet has to carry the sign, because the decoder extends it: 127 fits
// in one octet, but 128 needs two (00 80), since 80 alone would read back as -128.
unsigned signedOctets(int32_t v) {
    if (v >= -128 && v <= 127) return 1;
    if (v >= -32768 && v <= 32767) return 2;
    if (v >= -8388608 && v <= 8388607) return 3;
    return 4;
}

// The tag octet and length of a string-like value: base + n up to 4,
// base + 5 and one length octet up to 253, else base + 5, 254 and two.
uint8_t* eLENGTH(uint8_t* pos, uint8_t* end, uint8_t base, uint32_t n) {
    if (n <= 4) return eOCTET(pos, end, static_cast<uint8_t>(base + n));
    if (n <= 253) {
        // Only the two header octets are tested here; room for the contents is tested when they
        // are appended.
        if (!haveOctets(pos, end, 2)) return nullptr;
        *pos++ = static_cast<uint8_t>(base + 5);
        *pos++ = static_cast<uint8_t>(n);
        return pos;
    }
    // Lengths above 16 bits have no form here and fail. A length of 300 gives base + 5, 254, 01,
    // 2C.
    if (n > 0xFFFF || !haveOctets(pos, end, 4)) return nullptr;
    *pos++ = static_cast<uint8_t>(base + 5);
    *pos++ = 254;
    return putBigEndian(pos, n, 2);
}

uint8_t* eBYTES(uint8_t* pos, uint8_t* end, const uint8_t* octets, size_t n) {
    // A null position from an earlier encoder fails this test even when n is 0, so the failure
    // carries through.
    if (!haveOctets(pos, end, n)) return nullptr;
    // An empty string may have a null source pointer, which must not reach memcpy.
    if (n) std::memcpy(pos, octets, n);
    return pos + n;
}

// The limit itself is excluded: with 24, 23 is kept and 24 becomes 0xFF. The next helper includes
// both its bounds.
uint8_t upTo(uint32_t v, uint32_t limit) { return v < limit ? static_cast<uint8_t>(v) : 0xFF; }
uint8_t within(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi ? static_cast<uint8_t>(v) : 0xFF; }

}  // namespace

uint8_t* eOCTET(uint8_t* pos, uint8_t* end, uint8_t octet) {
    if (!haveOctets(pos, end, 1)) return nullptr;
    *pos = octet;
    return pos + 1;
}

// Unsigned, Signed, Enumerated or a context-tagged number: base + n, then
// the n octets, big-endian.
uint8_t* eDWORD(uint8_t* pos, uint8_t* end, uint32_t value, uint8_t base, bool isSigned) {
    // Signed -2 goes out as the single octet FE after its tag; unsigned 300 under contextTag(2)
    // becomes 2A 01 2C.
    unsigned n = isSigned ? signedOctets(static_cast<int32_t>(value)) : unsignedOctets(value);
    if (!haveOctets(pos, end, n + 1)) return nullptr;
    *pos++ = static_cast<uint8_t>(base + n);
    return putBigEndian(pos, value, n);
}

uint8_t* eUINT(uint8_t* pos, uint8_t* end, uint32_t value) { return eDWORD(pos, end, value, kBaseUnsigned, false); }

uint8_t* eINT(uint8_t* pos, uint8_t* end, int32_t value) {
    return eDWORD(pos, end, static_cast<uint32_t>(value), kBaseSigned, true);
}

uint8_t* eENUM(uint8_t* pos, uint8_t* end, uint32_t value) { return eDWORD(pos, end, value, kBaseEnumerated, false); }

uint8_t* eNULL(uint8_t* pos, uint8_t* end) { return eOCTET(pos, end, 0x00); }

// The truth value sits in the tag's length bits, with no octet after it; only the low octet of
// flag is looked at.
uint8_t* eBOOL(uint8_t* pos, uint8_t* end, uint32_t flag) { return eOCTET(pos, end, (flag & 0xFF) ? 0x11 : 0x10); }

// The tag is written as given, so it must already include the length 4, as kTagOctetReal does.
uint8_t* eREAL(uint8_t* pos, uint8_t* end, uint8_t tag, uint32_t bits) {
    if (!haveOctets(pos, end, 5)) return nullptr;
    *pos++ = tag;
    return putBigEndian(pos, bits, 4);
}

uint8_t* eDOUBLE(uint8_t* pos, uint8_t* end, double value) {
    if (!haveOctets(pos, end, 10)) return nullptr;
    uint64_t bits;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&bits, &value, sizeof bits);
    *pos++ = 0x55;
    *pos++ = 0x08;
    pos = putBigEndian(pos, static_cast<uint32_t>(bits >> 32), 4);
    return putBigEndian(pos, static_cast<uint32_t>(bits), 4);
}

// The base must come without its length, which is added here: contextTag(0) gives 0C, while
// kTagOctetObjectId already holds the 4.
uint8_t* etagOBJECTID(uint8_t* pos, uint8_t* end, uint8_t base, uint32_t id) {
    if (!haveOctets(pos, end, 5)) return nullptr;
    *pos++ = static_cast<uint8_t>(base + 4);
    return putBigEndian(pos, id, 4);
}

// CharacterString ::= [APPLICATION 7] character set, code page (set 1 only), text
uint8_t* eCHARSTRING(uint8_t* pos, uint8_t* end, const frCharString& s) {
    uint32_t header = s.charset == 1 ? 3 : 1;
    // Keeps the sum with the header within 16 bits, and from wrapping round.
    if (s.length > 0xFFFF - header) return nullptr;
    // A failure midway leaves the octets already written in the buffer; only the null result tells
    // the caller to discard them.
    pos = eLENGTH(pos, end, 0x70, s.length + header);
    pos = eOCTET(pos, end, s.charset);
    if (s.charset == 1) {
        pos = eOCTET(pos, end, static_cast<uint8_t>(s.codepage >> 8));
        pos = eOCTET(pos, end, static_cast<uint8_t>(s.codepage));
    }
    return eBYTES(pos, end, s.text, s.length);
}

uint8_t* eOCTETSTRING(uint8_t* pos, uint8_t* end, const uint8_t* octets, uint32_t length) {
    return eBYTES(eLENGTH(pos, end, 0x60, length), end, octets, length);
}

// BitString ::= [APPLICATION 8] unused-bits octet, data octets
uint8_t* eBITSTRING(uint8_t* pos, uint8_t* end, const uint8_t* octets, uint8_t base, uint32_t bits) {
    // Rounds up to whole octets: 10 bits take 2, with 6 unused; 0 bits take none, leaving just the
    // unused-bits octet.
    uint32_t d = bits / 8 + (bits % 8 ? 1 : 0);
    pos = eLENGTH(pos, end, base, d + 1);
    pos = eOCTET(pos, end, static_cast<uint8_t>(8 * d - bits));
    return eBYTES(pos, end, octets, d);
}

// Date ::= [APPLICATION 10] year - 1900, month, day, weekday (0xFF unspecified)
uint8_t* eDATESTRING(uint8_t* pos, uint8_t* end, uint32_t year, uint32_t month, uint32_t day, uint32_t weekday) {
    if (!haveOctets(pos, end, 5)) return nullptr;
    // Accepts a calendar year or an offset from 1900: 2024 and 124 both give 124, and whatever
    // still exceeds 255 becomes 255.
    uint32_t y = year >= 1900 ? year - 1900 : year;
    *pos++ = 0xA4;
    *pos++ = y > 255 ? 255 : static_cast<uint8_t>(y);
    *pos++ = within(month, 1, 12);
    *pos++ = within(day, 1, 31);
    *pos++ = within(weekday, 1, 7);
    return pos;
}

// Time ::= [APPLICATION 11] hour, minute, second, hundredths (0xFF unspecified)
uint8_t* eTIMESTRING(uint8_t* pos, uint8_t* end, uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredths) {
    if (!haveOctets(pos, end, 5)) return nullptr;
    *pos++ = 0xB4;
    *pos++ = upTo(hour, 24);
    *pos++ = upTo(minute, 60);
    *pos++ = upTo(second, 60);
    *pos++ = upTo(hundredths, 100);
    return pos;
}
