// The ComplexACK of the device's own ReadProperty: the first primitive of
// its value into the waiting request's record; anything malformed leaves
// the record as it was.
#include <gtest/gtest.h>

#include "bacnet/engine.h"
#include "bacnet_test_util.h"

namespace {

TEST(ComplexAck, FirstPrimitiveOfTheValue) {
    struct Case {
        const char* what;
        const char* apdu;
        uint8_t type;  // expected record type (0xEE: left as it was)
        uint32_t value;
    };
    const Case cases[] = {
        {"a REAL", "30 07 0C 0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F", kTagReal, 0x41AC0000},
        {"with an array index", "30 07 0C 0C 00 80 00 05 19 57 29 08 3E 00 3F", kTagNull, 0},
        {"the first of several", "30 07 0C 0C 00 80 00 05 19 57 3E 21 05 21 06 3F", kTagUnsigned, 5},
        {"an ENUMERATED", "30 07 0C 0C 01 00 00 05 19 55 3E 91 01 3F", kTagEnumerated, 1},
        {"no value bracket", "30 07 0C 0C 00 80 00 05 19 55 44 41 AC 00 00", 0xEE, 7},
        {"no object identifier", "30 07 19 55 3E 44 41 AC 00 00 3F", 0xEE, 7},
        {"cut inside the identifier", "30 07 0C 0C 00", 0xEE, 7},
        {"cut after the bracket", "30 07 0C 0C 00 80 00 05 19 55 3E", 0xEE, 7},
        {"a value cut off", "30 07 0C 0C 00 80 00 05 19 55 3E 44 41 AC", 0xEE, 7},
        {"an opening tag as the value", "30 07 0C 0C 00 80 00 05 19 55 3E 4E 3F", 0xEE, 7},
        {"header only", "30 07", 0xEE, 7},
    };
    for (const auto& c : cases) {
        bactest::Bytes apdu = bactest::hex(c.apdu);
        frValue record;
        record.type = 0xEE;
        record.value = 7;
        HandleCACK(apdu.data(), static_cast<uint16_t>(apdu.size()), &record);
        EXPECT_EQ(record.type, c.type) << c.what;
        EXPECT_EQ(record.value, c.value) << c.what;
    }
}

}  // namespace
