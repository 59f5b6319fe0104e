// The application-tag codec: values to exact octets, octets to values,
// and refusal of values cut off by the end of the data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bacnet/codec.h"
#include "bacnet_test_util.h"
#include "core/point_table.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;

using Encoder = std::function<uint8_t*(uint8_t*, uint8_t*)>;

// Runs one encoder on a buffer of the given room and returns the octets it wrote. The encoder
// returns its end position, or null when the value did not fit, which becomes an empty result; a
// successful one writes at least a tag octet, so the two cannot be confused.
Bytes encode(const Encoder& e, size_t room = 600) {
    Bytes buf(room);
    uint8_t* end = e(buf.data(), buf.data() + room);
    if (!end) return {};
    buf.resize(static_cast<size_t>(end - buf.data()));
    return buf;
}

// Copies the bits instead of casting the pointer, which would break the aliasing rules.
uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The result points into the caller's text and does not own it, so the text must live until the
// encoding is done.
frCharString text(const char* t, uint8_t charset = 0) {
    frCharString s;
    s.text = reinterpret_cast<uint8_t*>(const_cast<char*>(t));
    s.length = static_cast<uint32_t>(std::strlen(t));
    s.charset = charset;
    return s;
}

struct EncodeCase {
    const char* what;
    Encoder encode;
    std::string expected;
};

TEST(Encoders, ShortestFormsAndTags) {
    // Static, so that the captureless lambdas in the table can name them.
    static const std::string s253(253, 'x');
    static const Bytes o254(254, 0xAB), o253(253, 0xCD), bits55(7, 0xFF), bits3(1, 0xE0);
    // A tag octet holds the tag number in its upper half, the context class in bit 3 and the
    // length in the low three bits, with 5 meaning that the length follows. Signed 128 needs two
    // octets because 80 alone would read as -128. A bit string starts with its count of unused
    // bits: 55 bits fill 7 octets with 1 bit unused, hence length 08 and then 01. Years count from
    // 1900, so 2026 is 7E.
    const EncodeCase cases[] = {
        {"Unsigned 0", [](uint8_t* p, uint8_t* e) { return eUINT(p, e, 0); }, "21 00"},
        {"Unsigned 255", [](uint8_t* p, uint8_t* e) { return eUINT(p, e, 255); }, "21 FF"},
        {"Unsigned 256", [](uint8_t* p, uint8_t* e) { return eUINT(p, e, 256); }, "22 01 00"},
        {"Unsigned 65536", [](uint8_t* p, uint8_t* e) { return eUINT(p, e, 65536); }, "23 01 00 00"},
        {"Unsigned 16777216", [](uint8_t* p, uint8_t* e) { return eUINT(p, e, 16777216); }, "24 01 00 00 00"},
        {"Signed 0", [](uint8_t* p, uint8_t* e) { return eINT(p, e, 0); }, "31 00"},
        {"Signed 127", [](uint8_t* p, uint8_t* e) { return eINT(p, e, 127); }, "31 7F"},
        {"Signed 128", [](uint8_t* p, uint8_t* e) { return eINT(p, e, 128); }, "32 00 80"},
        {"Signed -1", [](uint8_t* p, uint8_t* e) { return eINT(p, e, -1); }, "31 FF"},
        {"Signed -129", [](uint8_t* p, uint8_t* e) { return eINT(p, e, -129); }, "32 FF 7F"},
        {"Signed -32769", [](uint8_t* p, uint8_t* e) { return eINT(p, e, -32769); }, "33 FF 7F FF"},
        {"Signed min", [](uint8_t* p, uint8_t* e) { return eINT(p, e, INT32_MIN); }, "34 80 00 00 00"},
        {"Enumerated 3", [](uint8_t* p, uint8_t* e) { return eENUM(p, e, 3); }, "91 03"},
        {"context 1 value 85", [](uint8_t* p, uint8_t* e) { return eDWORD(p, e, 85, contextTag(1), false); }, "19 55"},
        {"context 2 value 256", [](uint8_t* p, uint8_t* e) { return eDWORD(p, e, 256, contextTag(2), false); },
         "2A 01 00"},
        {"NULL", [](uint8_t* p, uint8_t* e) { return eNULL(p, e); }, "00"},
        {"BOOLEAN low octet only", [](uint8_t* p, uint8_t* e) { return eBOOL(p, e, 0x100); }, "10"},
        {"BOOLEAN true", [](uint8_t* p, uint8_t* e) { return eBOOL(p, e, 1); }, "11"},
        {"REAL 21.5", [](uint8_t* p, uint8_t* e) { return eREAL(p, e, 0x44, floatBits(21.5f)); }, "44 41 AC 00 00"},
        {"Double 1.0", [](uint8_t* p, uint8_t* e) { return eDOUBLE(p, e, 1.0); }, "55 08 3F F0 00 00 00 00 00 00"},
        {"object id application",
         [](uint8_t* p, uint8_t* e) { return etagOBJECTID(p, e, 0xC0, makeObjectId(8, 1000)); }, "C4 02 00 03 E8"},
        {"object id context 0", [](uint8_t* p, uint8_t* e) { return etagOBJECTID(p, e, 0x08, makeObjectId(2, 5)); },
         "0C 00 80 00 05"},
        {"string abc", [](uint8_t* p, uint8_t* e) { return eCHARSTRING(p, e, text("abc")); }, "74 00 61 62 63"},
        {"string abcd", [](uint8_t* p, uint8_t* e) { return eCHARSTRING(p, e, text("abcd")); }, "75 05 00 61 62 63 64"},
        {"empty string", [](uint8_t* p, uint8_t* e) { return eCHARSTRING(p, e, text("")); }, "71 00"},
        {"string in set 1 with its code page",
         [](uint8_t* p, uint8_t* e) {
             // The code page follows the character set octet only for set 1. The content is 1 + 2
             // + 1 = 4 octets, the largest length the tag octet itself can hold.
             frCharString s = text("a", 1);
             s.codepage = 0x04B0;
             return eCHARSTRING(p, e, s);
         },
         "74 01 04 B0 61"},
        {"octet string of 4", [](uint8_t* p, uint8_t* e) { return eOCTETSTRING(p, e, o254.data(), 4); },
         "64 AB AB AB AB"},
        {"bit string of 3 bits", [](uint8_t* p, uint8_t* e) { return eBITSTRING(p, e, bits3.data(), 0x80, 3); },
         "82 05 E0"},
        {"bit string of 0 bits", [](uint8_t* p, uint8_t* e) { return eBITSTRING(p, e, bits3.data(), 0x80, 0); },
         "81 00"},
        {"bit string of 55 bits", [](uint8_t* p, uint8_t* e) { return eBITSTRING(p, e, bits55.data(), 0x80, 55); },
         "85 08 01 FF FF FF FF FF FF FF"},
        {"Date 2026-01-15 Thursday", [](uint8_t* p, uint8_t* e) { return eDATESTRING(p, e, 2026, 1, 15, 4); },
         "A4 7E 01 0F 04"},
        {"Date month 13, day 0, weekday 8", [](uint8_t* p, uint8_t* e) { return eDATESTRING(p, e, 2026, 13, 0, 8); },
         "A4 7E FF FF FF"},
        {"Date year 2300 is 255", [](uint8_t* p, uint8_t* e) { return eDATESTRING(p, e, 2300, 1, 1, 1); },
         "A4 FF 01 01 01"},
        {"Date year below 1900 as given", [](uint8_t* p, uint8_t* e) { return eDATESTRING(p, e, 124, 1, 1, 1); },
         "A4 7C 01 01 01"},
        {"Time 10:20:30.00", [](uint8_t* p, uint8_t* e) { return eTIMESTRING(p, e, 10, 20, 30, 0); }, "B4 0A 14 1E 00"},
        {"Time 25:61:60.100", [](uint8_t* p, uint8_t* e) { return eTIMESTRING(p, e, 25, 61, 60, 100); },
         "B4 FF FF FF FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(toHex(encode(c.encode)), c.expected) << c.what;

    // Long strings switch to the extended and then the two-octet length.
    Bytes b = encode([&](uint8_t* p, uint8_t* e) { return eCHARSTRING(p, e, text(s253.c_str())); });
    // 253 characters and the character set octet make 254. That no longer fits the one-octet
    // length, since FE there announces a two-octet one: 75, FE, 00 FE, and then the set 00.
    EXPECT_EQ(toHex(Bytes(b.begin(), b.begin() + 5)), "75 FE 00 FE 00");
    EXPECT_EQ(b.size(), 5u + 253u);
    b = encode([&](uint8_t* p, uint8_t* e) { return eOCTETSTRING(p, e, o254.data(), 254); });
    EXPECT_EQ(toHex(Bytes(b.begin(), b.begin() + 4)), "65 FE 00 FE");
    EXPECT_EQ(b.size(), 4u + 254u);
    b = encode([&](uint8_t* p, uint8_t* e) { return eOCTETSTRING(p, e, o253.data(), 253); });
    // 253 is the largest length written in a single octet, one below the value that announces the
    // longer form.
    EXPECT_EQ(toHex(Bytes(b.begin(), b.begin() + 2)), "65 FD");
    EXPECT_EQ(b.size(), 2u + 253u);
}

TEST(Encoders, WriteNothingPastTheirEndAndPassNullOn) {
    struct Case {
        const char* what;
        Encoder encode;
        size_t room;
    };
    // Each room is smaller than the encoding: Unsigned 256 takes 3 octets, a Real 5, the string
    // abcd 7, a Date 5 and the 9 bits 4.
    const Case cases[] = {
        {"Unsigned 256 in 2", [](uint8_t* p, uint8_t* e) { return eUINT(p, e, 256); }, 2},
        {"REAL in 4", [](uint8_t* p, uint8_t* e) { return eREAL(p, e, 0x44, 0); }, 4},
        {"string of 4 in 5", [](uint8_t* p, uint8_t* e) { return eCHARSTRING(p, e, text("abcd")); }, 5},
        {"Date in 4", [](uint8_t* p, uint8_t* e) { return eDATESTRING(p, e, 2026, 1, 1, 1); }, 4},
        {"bit string in 2", [](uint8_t* p, uint8_t* e) { return eBITSTRING(p, e, nullptr, 0x80, 9); }, 2},
    };
    for (const auto& c : cases) {
        uint8_t buf[16];
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_EQ(c.encode(buf, buf + c.room), nullptr) << c.what;
        // The check starts at the end given and not at the buffer's start, because an encoder may
        // have written part of the value within its room before it gave up.
        for (size_t i = c.room; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xEE) << c.what << " octet " << i;
    }
    uint8_t buf[4];
    // A null position goes in and comes out as null. Encoders can so be chained, and one check
    // after the last covers them all.
    EXPECT_EQ(eUINT(nullptr, buf + 4, 1), nullptr);
    // A value that ends exactly at the end still fits; the end is the first octet that may not be
    // written.
    EXPECT_EQ(eUINT(buf, buf + 2, 255), buf + 2);
}

// The one bounds test of the codec: a null position, or one past the end,
// has room for nothing, not even for nothing.
TEST(Bounds, HaveOctets) {
    // Larger than the end given to the tests, so that buf + 5 is past that end and still a valid
    // pointer to form.
    uint8_t buf[8];  // the end given is buf + 4
    struct Case {
        const uint8_t* pos;
        size_t n;
        bool have;
    };
    // At the end itself zero octets are available, but beyond it, or from null, even a request for
    // zero is refused.
    const Case cases[] = {
        {buf, 4, true},      {buf, 5, false},     {buf + 4, 0, true},
        {buf + 4, 1, false}, {buf + 5, 0, false}, {nullptr, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(haveOctets(c.pos, buf + 4, c.n), c.have) << "offset " << (c.pos ? c.pos - buf : -1) << " n " << c.n;
    EXPECT_EQ(eOCTET(buf + 5, buf + 4, 0), nullptr);
    // An octet is 0 to 255, so -1 cannot be mistaken for one.
    EXPECT_EQ(dPEEK(buf + 5, buf + 4), -1);
}

struct DecodeCase {
    const char* what;
    std::string in;
    // Takes the position by reference and moves it past the value, which is what `consumed` is
    // compared with.
    std::function<uint32_t(const uint8_t*&, const uint8_t*)> decode;
    uint32_t value;
    // Counts the tag and length octets as well as the content.
    size_t consumed;
};

TEST(Decoders, ValuesAndPositions) {
    // A length of 0 reads as the value 0. The octet 80 gives -128 or 128 depending on the signed
    // argument. The 6-octet Unsigned keeps 03 04 05 06, its last four octets, yet the position
    // moves over all of it: 1 + 1 + 6 = 8.
    const DecodeCase cases[] = {
        {"Unsigned of no octets", "20", dUINT, 0, 1},
        {"Unsigned 256", "22 01 00", dUINT, 256, 3},
        {"Enumerated of 4 octets", "94 01 02 03 04", dENUM, 0x01020304, 5},
        {"Signed -1 sign-extended", "31 FF", [](auto& p, auto e) { return uint32_t(dINT(p, e)); }, 0xFFFFFFFF, 2},
        {"Signed -129", "32 FF 7F", [](auto& p, auto e) { return uint32_t(dINT(p, e)); }, uint32_t(-129), 3},
        {"Signed 128", "32 00 80", [](auto& p, auto e) { return uint32_t(dINT(p, e)); }, 128, 3},
        {"context tag, signed", "39 80", [](auto& p, auto e) { return dCONTEXT(p, e, true); }, uint32_t(-128), 2},
        {"context tag, unsigned", "39 80", [](auto& p, auto e) { return dCONTEXT(p, e, false); }, 128, 2},
        {"extended length keeps the low four octets", "25 06 01 02 03 04 05 06", dUINT, 0x03040506, 8},
        {"BOOLEAN true", "11", dBOOL, 1, 1},
        {"BOOLEAN false", "10", dBOOL, 0, 1},
        {"NULL", "00", dNULL, 0, 1},
        {"REAL", "44 41 AC 00 00", dREAL, 0x41AC0000, 5},
        {"object id instance", "C4 02 00 03 E8",
         [](auto& p, auto e) {
             // Folds both results into the one number the table compares: type 8 and instance 1000
             // give 8 * 1000000 + 1000 = 8001000.
             uint32_t type;
             uint32_t instance = dOBJECTID(p, e, &type);
             return type * 1000000 + instance;
         },
         8001000, 5},
    };
    for (const auto& c : cases) {
        Bytes b = hex(c.in);
        const uint8_t* pos = b.data();
        EXPECT_EQ(c.decode(pos, b.data() + b.size()), c.value) << c.what;
        // Null is how a decoder reports failure, so it is ruled out before the pointer
        // subtraction.
        ASSERT_NE(pos, nullptr) << c.what;
        EXPECT_EQ(static_cast<size_t>(pos - b.data()), c.consumed) << c.what;
    }
}

TEST(Decoders, StringsKeepTheirMaximumAndSkipTheRest) {
    // The length 1F is 31: the character set octet and the 30 characters added below.
    Bytes b = hex("75 1F 00");
    for (int i = 0; i < 30; ++i) b.push_back(static_cast<uint8_t>('a' + i % 26));
    // The start of a following value. The position has to stop right before it, although only 20
    // of the 30 characters were kept.
    b.push_back(0x21);
    uint8_t storage[20];
    frCharString s;
    s.text = storage;
    const uint8_t* pos = b.data();
    dCHARSTRING(pos, b.data() + b.size(), &s, 20);
    EXPECT_EQ(s.length, 20u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 20), "abcdefghijklmnopqrst");
    EXPECT_EQ(pos, b.data() + b.size() - 1);

    // Character set 1 carries a code page; a length below its header
    // gives an empty string.
    b = hex("75 05 01 04 B0 41 42");
    pos = b.data();
    dCHARSTRING(pos, b.data() + b.size(), &s, 20);
    EXPECT_EQ(s.charset, 1);
    EXPECT_EQ(s.codepage, 0x04B0);
    // Of the 5 content octets, 1 is the set and 2 are the code page, which leaves the text 41 42.
    EXPECT_EQ(s.length, 2u);
    // Set 1 needs 3 octets for its header but only 2 are announced. The text is empty, yet the
    // position still moves past the value, so decoding can go on behind it.
    b = hex("72 01 04");
    pos = b.data();
    dCHARSTRING(pos, b.data() + b.size(), &s, 20);
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(pos, b.data() + 3);

    // A two-octet length announced by 254 (and also by 255).
    for (const char* len : {"FE", "FF"}) {
        b = hex(std::string("65 ") + len + " 00 03 01 02 03");
        uint8_t out[12];
        pos = b.data();
        EXPECT_EQ(dOCTETSTRING(pos, b.data() + b.size(), out, 12), 3u) << len;
        EXPECT_EQ(pos, b.data() + b.size()) << len;
    }

    // Length 8 is the unused-bits octet 01 and 7 data octets. The buffer takes the first 4 of the
    // data, the rest is skipped, and the unused-bits octet is not stored.
    b = hex("85 08 01 11 22 33 44 55 66 77");
    uint8_t bits[4];
    pos = b.data();
    EXPECT_EQ(dBITSTRING(pos, b.data() + b.size(), bits, 4), 4u);
    EXPECT_EQ(toHex(bits, 4), "11 22 33 44");
    EXPECT_EQ(pos, b.data() + b.size());
}

TEST(Decoders, DatesAndTimes) {
    Bytes b = hex("A4 7E 01 0F 04 B4 0A 14 1E 00");
    const uint8_t* pos = b.data();
    const uint8_t* end = b.data() + b.size();
    uint32_t year;
    uint8_t month, day, weekday, hour, minute, second, hundredths;
    // The decoder adds 1900 to the year octet, so 7E, 126, comes out as 2026. Both decoders share
    // one position, so the time is read where the date ended.
    dDATESTRING(pos, end, &year, &month, &day, &weekday);
    dTIMESTRING(pos, end, &hour, &minute, &second, &hundredths);
    EXPECT_EQ(year, 2026u);
    EXPECT_EQ(month, 1);
    EXPECT_EQ(day, 15);
    EXPECT_EQ(weekday, 4);
    EXPECT_EQ(hour, 10);
    EXPECT_EQ(minute, 20);
    EXPECT_EQ(second, 30);
    EXPECT_EQ(hundredths, 0);
    EXPECT_EQ(pos, end);
    b = hex("55 08 3F F0 00 00 00 00 00 00");
    pos = b.data();
    double d = 0;
    dDOUBLE(pos, b.data() + b.size(), &d);
    EXPECT_EQ(d, 1.0);
}

// A value whose announced length runs past the data is refused: the
// position becomes null, nothing past the end is read (ASan would see it:
// each input is copied to a buffer of exactly its size).
TEST(Decoders, RefuseValuesCutOffByTheEnd) {
    // Some inputs lack content, others end before the length: 25 and 55 announce a length octet
    // that is not there, 65 FE 00 has half of a two-octet length, and 65 FE 01 00 01 announces 256
    // octets and holds one.
    const char* cut[] = {"",         "22 01",          "44 41 AC 00", "55 08 3F F0", "55",       "75 1F 00 61 62",
                         "65 FE 00", "65 FE 01 00 01", "85 08 01 FF", "C4 02 00",    "A4 7E 01", "B4 0A",
                         "25",       "25 06 01"};
    for (const char* in : cut) {
        Bytes b = hex(in);
        auto* copy = new uint8_t[b.size() ? b.size() : 1];
        if (!b.empty()) std::memcpy(copy, b.data(), b.size());
        const uint8_t* end = copy + b.size();
        uint8_t out[400];
        frCharString s;
        s.text = out;
        const uint8_t* pos = copy;
        // The tag number in the upper half of the first octet picks the decoder. Empty input has
        // no tag and goes to the Unsigned decoder in the default case.
        switch (b.empty() ? 0 : b[0] >> 4) {
            case 4:
                dREAL(pos, end);
                break;
            case 5: {
                double d;
                dDOUBLE(pos, end, &d);
                break;
            }
            case 6:
                dOCTETSTRING(pos, end, out, sizeof out);
                break;
            case 7:
                dCHARSTRING(pos, end, &s, sizeof out);
                // A refused string also gets length 0, so a caller that goes on to use it finds no
                // text.
                EXPECT_EQ(s.length, 0u) << in;
                break;
            case 8:
                dBITSTRING(pos, end, out, sizeof out);
                break;
            case 10: {
                uint32_t y;
                uint8_t m, d, w;
                dDATESTRING(pos, end, &y, &m, &d, &w);
                break;
            }
            case 11: {
                uint8_t h, m, s2, hu;
                dTIMESTRING(pos, end, &h, &m, &s2, &hu);
                break;
            }
            case 12: {
                uint32_t type;
                dOBJECTID(pos, end, &type);
                break;
            }
            default:
                EXPECT_EQ(dUINT(pos, end), 0u) << in;
        }
        EXPECT_EQ(pos, nullptr) << in;
        // Once poisoned, the position stays null.
        EXPECT_EQ(dUINT(pos, end), 0u);
        EXPECT_EQ(pos, nullptr);
        delete[] copy;
    }
}

// ---------------------------------------------------------------------------
// EncodePropertyValue

Bytes encodeValue(frValue& v, int room = 600, int* result = nullptr) {
    // At least one octet is allocated, so the start position is a real address for rooms of 0 and
    // -1 too. The encoder still receives the room as given.
    Bytes buf(static_cast<size_t>(room > 0 ? room : 1));
    uint8_t* pos = buf.data();
    // The encoder moves `pos` only on success. After a failure it is still at the start, and the
    // result below is empty.
    int r = EncodePropertyValue(pos, &v, room);
    if (result) *result = r;
    buf.resize(static_cast<size_t>(pos - buf.data()));
    return buf;
}

// A count of 0 stands for a single value held in `value`; arrays give the number of their elements
// here.
frValue valueOf(uint8_t type, uint32_t value, uint8_t count = 0) {
    frValue v;
    v.type = type;
    v.value = value;
    v.count = count;
    return v;
}

TEST(EncodePropertyValue, EveryValueType) {
    struct Case {
        const char* what;
        frValue v;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"NULL", valueOf(kTagNull, 0), "00"},
        {"BOOLEAN", valueOf(kTagBoolean, 7), "11"},
        {"Unsigned", valueOf(kTagUnsigned, 1476), "22 05 C4"},
        {"Signed", valueOf(kTagSigned, uint32_t(-2)), "31 FE"},
        {"REAL", valueOf(kTagReal, floatBits(1.0f)), "44 3F 80 00 00"},
        {"Enumerated", valueOf(kTagEnumerated, 85), "91 55"},
        {"ObjectIdentifier", valueOf(kTagObjectId, makeObjectId(8, 77)), "C4 02 00 00 4D"},
        {"empty list", valueOf(kValueEmptyList, 0), ""},
    };
    frValue dbl = valueOf(kTagDouble, 0);
    // value2 is the upper word of the Double and value the lower, so 0x3FF00000 and 0 make 1.0.
    dbl.value2 = 0x3FF00000;
    cases.push_back({"Double", dbl, "55 08 3F F0 00 00 00 00 00 00"});
    frValue date = valueOf(kTagDate, 0);
    const uint8_t dateOctets[4] = {126, 13, 15, 4};
    // Copied as octets rather than as a number, so that year, month, day and weekday lie in this
    // order in memory on any byte order.
    std::memcpy(&date.value, dateOctets, 4);
    cases.push_back({"Date with a bad month", date, "A4 7E FF 0F 04"});
    frValue time = valueOf(kTagTime, 0);
    const uint8_t timeOctets[4] = {14, 5, 9, 27};
    std::memcpy(&time.value, timeOctets, 4);
    cases.push_back({"Time", time, "B4 0E 05 09 1B"});
    frValue octets = valueOf(kTagOctetString, 2);
    octets.data[0] = 0xC0;
    octets.data[1] = 0xBA;
    cases.push_back({"Octet String", octets, "62 C0 BA"});
    frValue str = valueOf(kTagCharString, 0);
    setValueCharString(&str, text("abc"));
    cases.push_back({"Character String", str, "74 00 61 62 63"});
    // An array of strings is held as one text divided by commas. With a count of 3, "ab,c" gives
    // ab, c and an empty string, each encoded with its own character set octet.
    frValue strs = valueOf(kTagCharString, 0, 3);
    setValueCharString(&strs, text("ab,c"));
    cases.push_back({"array of strings, the one beyond the text empty", strs, "73 00 61 62 72 00 63 71 00"});
    frValue bits = valueOf(kTagBitString, 4);
    bits.data[0] = 0xF0;
    cases.push_back({"Bit String", bits, "82 04 F0"});
    frValue uarr = valueOf(kTagUnsigned, 0, 3);
    setValueWord(&uarr, 0, 5);
    // An element of all one bits stands for no value and is encoded as NULL, 00, between its
    // neighbours.
    setValueWord(&uarr, 1, 0xFFFFFFFF);
    setValueWord(&uarr, 2, 300);
    cases.push_back({"array of Unsigned with a NULL", uarr, "21 05 00 22 01 2C"});
    frValue ids = valueOf(kValueObjectIdList, 2);
    setValueWord(&ids, 0, makeObjectId(8, 1));
    setValueWord(&ids, 1, makeObjectId(0, 2));
    cases.push_back({"list of object identifiers", ids, "C4 02 00 00 01 C4 00 00 00 02"});
    // Each stamp is 8 octets in the data, four of date and four of time, and is encoded between
    // the opening and closing tag 2 (2E and 2F).
    frValue stamps = valueOf(kValueTimeStampList, 0, 0);
    const uint8_t stamp[8] = {125, 6, 5, 4, 14, 5, 9, 27};
    std::memcpy(stamps.data, stamp, 8);
    cases.push_back({"time stamps, count 0 taken as 1", stamps, "2E A4 7D 06 05 04 B4 0E 05 09 1B 2F"});
    frValue ref = valueOf(kValuePropertyRef, 0);
    setValueWord(&ref, 0, makeObjectId(2, 5));
    setValueWord(&ref, 1, 85);
    // All one bits in the third word means no array index, and the parameter is then left out.
    setValueWord(&ref, 2, 0xFFFFFFFF);
    cases.push_back({"property reference without index", ref, "0C 00 80 00 05 19 55"});
    // Copied from the previous case, so only the type and the index change: the same octets, now
    // with 29 03 for index 3, enclosed by 0E and 0F.
    frValue refc = ref;
    refc.type = kValuePropertyRefContext;
    setValueWord(&refc, 2, 3);
    cases.push_back({"property reference in context tag 0", refc, "0E 0C 00 80 00 05 19 55 29 03 0F"});
    frValue pa = valueOf(kValueRealPriorityArray, 0, 16);
    // kEmptyReal marks a slot without a value and is encoded as NULL. Index 7 is priority 8, so
    // seven NULLs come before the Real and eight after it.
    for (int i = 0; i < 16; ++i) setValueWord(&pa, i, kEmptyReal);
    setValueWord(&pa, 7, floatBits(21.5f));
    cases.push_back(
        {"REAL priority array with slot 8 set", pa, "00 00 00 00 00 00 00 44 41 AC 00 00 00 00 00 00 00 00 00 00"});
    frValue ba = valueOf(kValueBinaryPriorityArray, 0, 3);
    // In the binary array 255 marks the empty slot, and each slot takes one octet of the data.
    ba.data[0] = 255;
    ba.data[1] = 1;
    ba.data[2] = 255;
    cases.push_back({"binary priority array", ba, "00 91 01 00"});
    frValue props = valueOf(kValuePropertyIdList, 2);
    props.data[0] = 85;
    props.data[1] = 111;
    cases.push_back({"list of property identifiers", props, "91 55 91 6F"});

    for (auto& c : cases) {
        int r = -1;
        EXPECT_EQ(toHex(encodeValue(c.v, 600, &r)), c.expected) << c.what;
        EXPECT_EQ(r, 0) << c.what;
    }
    EXPECT_EQ(stamps.count, 0);  // the case copied it; check the write-back itself
    // The table's loop worked on a copy of the record, so the change from count 0 to 1 is checked
    // on a record of its own.
    frValue again = valueOf(kValueTimeStampList, 0, 0);
    encodeValue(again);
    EXPECT_EQ(again.count, 1);
}

TEST(EncodePropertyValue, COVSubscriptionList) {
    // Cleared first, so that fields not set below are zero.
    frCOVSubscription sub{};
    sub.valid = 1;
    sub.network = 0;
    sub.maclen = 6;
    const uint8_t mac[6] = {127, 0, 0, 2, 0xBA, 0xC0};
    std::memcpy(sub.mac, mac, 6);
    sub.processid = 7;
    sub.objid = makeObjectId(0, 1);
    sub.property = 85;
    // -1 means the whole property; no index follows 19 55 in the expected octets.
    sub.arrayindex = -1;
    sub.confirmed = 0;
    sub.hasincrement = 1;
    sub.timeremaining = 300;
    sub.increment = 1.0f;
    frValue v = valueOf(kValueCOVSubscriptionList, 0, 1);
    // The list is not held in the record: `buffer` points at the subscriptions, which must live
    // until the encoding is done.
    v.buffer = &sub;
    // The first group, 0E to 0F, holds the recipient address (network 21 00 and the 6-octet MAC)
    // and the process id 19 07. The second, 1E to 1F, holds the object and property. Then come
    // confirmed 29 00, the 300 seconds left as 3A 01 2C and the increment 1.0 as 4C 3F 80 00 00.
    EXPECT_EQ(toHex(encodeValue(v)),
              "0E 0E 1E 21 00 65 06 7F 00 00 02 BA C0 1F 0F 19 07 0F 1E 0C 00 00 00 01 19 55 1F 29 00 3A 01 2C "
              "4C 3F 80 00 00");
}

TEST(EncodePropertyValue, RoomTooSmallLeavesThePosition) {
    struct Case {
        const char* what;
        frValue v;
        int room;
    };
    frValue str = valueOf(kTagCharString, 0);
    setValueCharString(&str, text("abc"));
    frValue uarr = valueOf(kTagUnsigned, 0, 2);
    setValueWord(&uarr, 0, 1);
    setValueWord(&uarr, 1, 2);
    // The room needed is judged by the largest form and not by the octets in hand: an Unsigned 0
    // takes 2 octets but asks for 5, and abc takes 5 but asks for 3 + 5 = 8. In the array case the
    // first element takes 2 of 6, and the remaining 4 are too few for the second. The position
    // must then be back at the start, not behind the first element.
    const Case cases[] = {
        {"Unsigned in room 4", valueOf(kTagUnsigned, 0), 4},
        {"Double in room 9", valueOf(kTagDouble, 0), 9},
        {"string needs its length + 5", str, 7},
        {"second array element", uarr, 6},
        {"object identifiers need 5 each", valueOf(kValueObjectIdList, 2), 9},
    };
    // Taken by value because the encoder may write to the record, as it does with the count of
    // time stamps.
    for (auto c : cases) {
        int r = -1;
        Bytes out = encodeValue(c.v, c.room, &r);
        EXPECT_EQ(r, kEncodeNoRoom) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    frValue u = valueOf(kTagUnsigned, 0);
    int r = -1;
    EXPECT_EQ(toHex(encodeValue(u, 5, &r)), "21 00");
    EXPECT_EQ(r, 0);
}

// A value type without an encoding is a failure, whatever the room, and
// appends nothing: a reply would otherwise go out without its value.
TEST(EncodePropertyValue, UnknownTypesFail) {
    for (int type : {13, 14, 15, 19, 24, 36, 39, 0xFE, 0xFF}) {
        // With no room at all the answer is still the unknown type, so the type has to be judged
        // before the room.
        for (int room : {600, 0, -1}) {
            frValue v = valueOf(static_cast<uint8_t>(type), 5);
            int r = -1;
            EXPECT_TRUE(encodeValue(v, room, &r).empty()) << type;
            EXPECT_EQ(r, kEncodeUnknownType) << "type " << type << ", room " << room;
        }
    }
}

// ---------------------------------------------------------------------------
// dPRIMITIVE

TEST(DPrimitive, TagsAcceptedAndRefused) {
    // The type and value are compared only where the result is kResultOk; in the rows for refused
    // input they have no effect.
    struct Case {
        std::string in;
        uint16_t result;
        uint8_t type;
        uint32_t value;
        size_t consumed;
    };
    // The refusals fall into three kinds. A wrong length for the type (43, A3, 54 08), a context
    // tag or an opening or closing tag gives kRejectInvalidTag. Tag number 13, which no
    // application type uses, gives kErrInvalidDataType. A sound tag whose content or length octet
    // is missing, and empty input, give kRejectMissingParameter.
    const Case cases[] = {
        {"00", kResultOk, kTagNull, 0, 1},
        {"11", kResultOk, kTagBoolean, 1, 1},
        {"22 01 00", kResultOk, kTagUnsigned, 256, 3},
        {"31 FF", kResultOk, kTagSigned, 0xFFFFFFFF, 2},
        {"30", kResultOk, kTagSigned, 0, 1},
        {"44 41 AC 00 00", kResultOk, kTagReal, 0x41AC0000, 5},
        {"91 03", kResultOk, kTagEnumerated, 3, 2},
        {"C4 02 00 03 E8", kResultOk, kTagObjectId, makeObjectId(8, 1000), 5},
        {"62 01 02", kResultOk, kTagOctetString, 2, 3},
        {"82 04 F0", kResultOk, kTagBitString, 1, 3},
        {"3E", kRejectInvalidTag, 0, 0, 0},
        {"1F", kRejectInvalidTag, 0, 0, 0},
        {"D1 00", kErrInvalidDataType, 13, 0, 0},
        {"54 08 00 00 00 00 00 00 00 00", kRejectInvalidTag, 5, 0, 0},
        {"55 07 00 00 00 00 00 00 00 00", kRejectInvalidTag, 5, 0, 0},
        {"01", kRejectInvalidTag, 0, 0, 0},
        {"12", kRejectInvalidTag, 1, 0, 0},
        {"25 05 00 00 00 00 00", kRejectInvalidTag, 2, 0, 0},
        {"43 00 00 00", kRejectInvalidTag, 4, 0, 0},
        {"A3 00 00 00", kRejectInvalidTag, 10, 0, 0},
        {"", kRejectMissingParameter, 0, 0, 0},
        {"22 01", kRejectMissingParameter, kTagUnsigned, 0, 0},
        {"44 41 AC", kRejectMissingParameter, kTagReal, 0, 0},
        {"55", kRejectMissingParameter, kTagDouble, 0, 0},
        {"75 1F 00 61", kRejectMissingParameter, kTagCharString, 0, 0},
    };
    for (const auto& c : cases) {
        Bytes b = hex(c.in);
        frValue v;
        const uint8_t* pos = b.data();
        EXPECT_EQ(dPRIMITIVE(pos, b.data() + b.size(), &v), c.result) << c.in;
        // After a refusal the position stays where it was. This differs from the single decoders
        // above, which set it to null.
        EXPECT_EQ(static_cast<size_t>(pos - b.data()), c.consumed) << c.in;
        if (c.result == kResultOk) {
            EXPECT_EQ(v.type, c.type) << c.in;
            EXPECT_EQ(v.value, c.value) << c.in;
        }
    }
}

TEST(DPrimitive, DoubleStringAndDate) {
    // Three values back to back, decoded from one position into the same record. The Double ends
    // in 01 rather than 00, which shows that its last four octets land in `value` and its first
    // four in `value2`.
    Bytes b = hex("55 08 3F F0 00 00 00 00 00 01 75 05 00 61 62 63 64 A4 7E 01 0F 04");
    const uint8_t* pos = b.data();
    const uint8_t* end = b.data() + b.size();
    frValue v;
    ASSERT_EQ(dPRIMITIVE(pos, end, &v), kResultOk);
    EXPECT_EQ(v.value2, 0x3FF00000u);
    EXPECT_EQ(v.value, 1u);
    ASSERT_EQ(dPRIMITIVE(pos, end, &v), kResultOk);
    frCharString s = valueCharString(&v);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.text), s.length), "abcd");
    EXPECT_EQ(s.charset, 0);
    ASSERT_EQ(dPRIMITIVE(pos, end, &v), kResultOk);
    EXPECT_EQ(v.type, kTagDate);
    // The record keeps the date octets as sent and encodes them back.
    EXPECT_EQ(toHex(encodeValue(v)), "A4 7E 01 0F 04");
    EXPECT_EQ(pos, end);
}

}  // namespace
