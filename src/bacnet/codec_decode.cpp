// Decoders of single tagged values. They read the length from the tag
// octet and never check the tag number; callers look at the tag first.
#include "bacnet/codec.h"

#include <cstring>

namespace {

// Moves pos on by n octets, or poisons it when fewer are left.
const uint8_t* take(const uint8_t*& pos, const uint8_t* end, size_t n) {
    if (!haveOctets(pos, end, n)) {
        pos = nullptr;
        return nullptr;
    }
    const uint8_t* at = pos;
    pos += n;
    return at;
}

uint32_t bigEndian(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Skips the tag octet (and an extended length) and returns the value's
// length: 0 to 4 as the tag says; 5 announces a length in the next octet,
// or in the two after it when that octet is above 253. An opening or
// closing tag (6, 7) has no value octets.
uint32_t tagLength(const uint8_t*& pos, const uint8_t* end) {
    const uint8_t* tag = take(pos, end, 1);
    if (!tag) return 0;
    uint32_t l = *tag & 7;
    if (l <= 4) return l;
    if (l > 5) return 0;
    const uint8_t* ext = take(pos, end, 1);
    if (!ext) return 0;
    if (*ext <= 253) return *ext;
    const uint8_t* two = take(pos, end, 2);
    return two ? bigEndian(two, 2) : 0;
}

// The value octets of a number; more than four keep the low-order four.
uint32_t number(const uint8_t*& pos, const uint8_t* end, bool isSigned) {
    uint32_t n = tagLength(pos, end);
    const uint8_t* p = take(pos, end, n);
    if (!p || n == 0) return 0;
    uint32_t v = bigEndian(p, n);
    if (isSigned && n < 4 && (p[0] & 0x80)) v |= ~0u << (8 * n);
    return v;
}

// The value octets of a string-like value, or null (pos poisoned).
const uint8_t* body(const uint8_t*& pos, const uint8_t* end, uint32_t* length) {
    *length = tagLength(pos, end);
    if (!pos) return nullptr;
    const uint8_t* p = take(pos, end, *length);
    if (!p) *length = 0;
    return p;
}

const uint8_t* fixed(const uint8_t*& pos, const uint8_t* end, size_t skip, size_t n) {
    if (!take(pos, end, skip)) return nullptr;
    return take(pos, end, n);
}

}  // namespace

int dPEEK(const uint8_t* pos, const uint8_t* end) { return haveOctets(pos, end, 1) ? *pos : -1; }

uint32_t dNULL(const uint8_t*& pos, const uint8_t* end) {
    take(pos, end, 1);
    return 0;
}

uint32_t dBOOL(const uint8_t*& pos, const uint8_t* end) {
    const uint8_t* tag = take(pos, end, 1);
    return tag && (*tag & 7) == 1 ? 1 : 0;
}

uint32_t dUINT(const uint8_t*& pos, const uint8_t* end) { return number(pos, end, false); }
uint32_t dENUM(const uint8_t*& pos, const uint8_t* end) { return number(pos, end, false); }
int32_t dINT(const uint8_t*& pos, const uint8_t* end) { return static_cast<int32_t>(number(pos, end, true)); }
uint32_t dCONTEXT(const uint8_t*& pos, const uint8_t* end, bool isSigned) { return number(pos, end, isSigned); }
uint32_t dDWORD(const uint8_t*& pos, const uint8_t* end, bool isSigned) { return number(pos, end, isSigned); }

uint32_t dREAL(const uint8_t*& pos, const uint8_t* end) {
    const uint8_t* p = fixed(pos, end, 1, 4);
    return p ? bigEndian(p, 4) : 0;
}

void dDOUBLE(const uint8_t*& pos, const uint8_t* end, double* out) {
    const uint8_t* p = fixed(pos, end, 2, 8);
    uint64_t bits = p ? (static_cast<uint64_t>(bigEndian(p, 4)) << 32) | bigEndian(p + 4, 4) : 0;
    std::memcpy(out, &bits, sizeof bits);
}

void dDATESTRING(const uint8_t*& pos, const uint8_t* end, uint32_t* year, uint8_t* month, uint8_t* day,
                 uint8_t* weekday) {
    const uint8_t* p = fixed(pos, end, 1, 4);
    static const uint8_t none[4] = {0, 0, 0, 0};
    if (!p) p = none;
    *year = p[0] + 1900u;
    *month = p[1];
    *day = p[2];
    *weekday = p[3];
}

void dTIMESTRING(const uint8_t*& pos, const uint8_t* end, uint8_t* hour, uint8_t* minute, uint8_t* second,
                 uint8_t* hundredths) {
    const uint8_t* p = fixed(pos, end, 1, 4);
    static const uint8_t none[4] = {0, 0, 0, 0};
    if (!p) p = none;
    *hour = p[0];
    *minute = p[1];
    *second = p[2];
    *hundredths = p[3];
}

uint32_t dOBJECTID(const uint8_t*& pos, const uint8_t* end, uint32_t* type) {
    const uint8_t* p = fixed(pos, end, 1, 4);
    uint32_t id = p ? bigEndian(p, 4) : 0;
    *type = objectTypeOf(id);
    return id & kWildcardInstance;
}

// CharacterString ::= [APPLICATION 7] character set, code page (set 1 only), text
void dCHARSTRING(const uint8_t*& pos, const uint8_t* end, frCharString* out, uint32_t max) {
    uint32_t n;
    const uint8_t* p = body(pos, end, &n);
    out->length = 0;
    if (!p || n < 1) return;
    out->charset = p[0];
    uint32_t header = p[0] == 1 ? 3 : 1;
    if (n < header) return;
    if (p[0] == 1) out->codepage = static_cast<uint16_t>(bigEndian(p + 1, 2));
    uint32_t kept = n - header < max ? n - header : max;
    if (kept) std::memcpy(out->text, p + header, kept);
    out->length = kept;
}

uint32_t dOCTETSTRING(const uint8_t*& pos, const uint8_t* end, uint8_t* out, uint32_t max) {
    uint32_t n;
    const uint8_t* p = body(pos, end, &n);
    if (!p) return 0;
    uint32_t kept = n < max ? n : max;
    if (kept) std::memcpy(out, p, kept);
    return kept;
}

const uint8_t* dOCTETSPAN(const uint8_t*& pos, const uint8_t* end, uint32_t* length) {
    const uint8_t* p = body(pos, end, length);
    if (!p) *length = 0;
    return p;
}

uint32_t dBITSTRING(const uint8_t*& pos, const uint8_t* end, uint8_t* out, uint32_t max) {
    uint32_t n;
    const uint8_t* p = body(pos, end, &n);
    if (!p || n < 1) return 0;
    uint32_t kept = n - 1 < max ? n - 1 : max;
    if (kept) std::memcpy(out, p + 1, kept);
    return kept;
}
