// The model table and the selection of a model from its definitions.
#include "core/plat_def.h"
#include "../support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Wraps the given definitions in the root element that the selection expects.
std::string defs(const std::string& body) { return "<platforms>" + body + "</platforms>"; }

TEST(ModelTable, CodesMapToTheirTypesAndOthersAreUnknown) {
    const char* codes[] = {"KA", "KB", "KC", "KD", "KE", "KF", "KG", "KH", "KJ", "KK", "KL",
                           "KM", "KN", "KP", "KQ", "KR", "KS", "KT", "KU", "KV", "KW", "KX"};
    for (int t = 0; t < 22; ++t) EXPECT_EQ(convertType(codes[t]), t) << codes[t];
    for (const char* other : {"KI", "KO", "ka", "K", "KAX", ""}) EXPECT_EQ(convertType(other), 22) << other;
    EXPECT_EQ(convertType(nullptr), 22);
}

// An element with another tag is passed over even if its name matches. Of the two platforms named
// B the first is taken, so the type is 2 for KC and not 3 for KD.
TEST(ModelSelection, TheFirstDefinitionOfTheNameWins) {
    plat_def_t m{};
    ASSERT_EQ(selectPlatformModel(defs("<platform><name>A</name><type>KB</type></platform>"
                                       "<other><name>B</name></other>"
                                       "<platform><name>B</name><type>KC</type><uip>5</uip></platform>"
                                       "<platform><name>B</name><type>KD</type></platform>"),
                                  "B", &m),
              0);
    EXPECT_EQ(m.type, 2);
    EXPECT_EQ(m.uip, 5);
    EXPECT_STREQ(m.name, "B");
}

// A definition with nothing but a name is still a valid selection. The five point counts default
// to 1, while the retained counts, the schedule and the flags default to 0, and the type is the
// unknown 22.
TEST(ModelSelection, MissingElementsTakeTheirDefaults) {
    plat_def_t m{};
    ASSERT_EQ(selectPlatformModel(defs("<platform><name>N</name></platform>"), "N", &m), 0);
    EXPECT_EQ(m.type, 22);
    EXPECT_STREQ(m.model, "");
    for (int32_t c : {m.uip, m.bip, m.aop, m.bop, m.vrt}) EXPECT_EQ(c, 1);
    EXPECT_EQ(m.uip_rtc, 0);
    EXPECT_EQ(m.vrt_rtc, 0);
    EXPECT_EQ(m.schedule, 0);
    for (uint8_t f : {m.wifi, m.client, m.mstp, m.modbus, m.wallsetter, m.cloud, m.weather, m.email, m.haystack,
                      m.pb_reset, m.fram, m.rtc, m.serial_dev})
        EXPECT_EQ(f, 0);
}

// A flag is 1 for a text such as "10", not just for "1", and 0 for "yes", which has no number. A
// count takes the digits up to the first other character: "8x" gives 8 and "x8" gives 0. An
// element that is present but empty gives 0, whereas the missing bop keeps its default of 1.
TEST(ModelSelection, TextsBecomeFlagsNumbersAndCounts) {
    plat_def_t m{};
    ASSERT_EQ(selectPlatformModel(defs("<platform><name>N</name><type>KX</type><model>M1</model>"
                                       "<wifi>1</wifi><client>10</client><mstp>yes</mstp><email>0</email>"
                                       "<schedule>2</schedule><uip>8x</uip><bip>x8</bip><aop/><vrt>12</vrt>"
                                       "<uip_rtc>3</uip_rtc></platform>"),
                                  "N", &m),
              0);
    EXPECT_EQ(m.type, 21);
    EXPECT_STREQ(m.model, "M1");
    EXPECT_EQ(m.wifi, 1);
    EXPECT_EQ(m.client, 1);
    EXPECT_EQ(m.mstp, 0);
    EXPECT_EQ(m.email, 0);
    EXPECT_EQ(m.schedule, 2);
    EXPECT_EQ(m.uip, 8);
    EXPECT_EQ(m.bip, 0);
    EXPECT_EQ(m.aop, 0) << "an element without text has no digits";
    EXPECT_EQ(m.bop, 1);
    EXPECT_EQ(m.vrt, 12);
    EXPECT_EQ(m.uip_rtc, 3);
}

// Only leading digits count: a sign is no digit, and a number beyond 32 bits
// stays the largest count rather than wrapping to a negative one.
TEST(ModelSelection, CountsAreTheirLeadingDigits) {
    // Each text goes into two counts with different defaults, 1 for vrt and 0 for uip_rtc. A 0 in
    // vrt for "-5" thus shows that the text was evaluated and the default not used. The last row
    // is too large even for 64 bits.
    struct Row {
        const char* text;
        int32_t count;
    } rows[] = {{"-5", 0},
                {"+3", 0},
                {"007", 7},
                {"2147483647", INT32_MAX},
                {"3000000000", INT32_MAX},
                {"99999999999999999999", INT32_MAX}};
    for (const auto& r : rows) {
        plat_def_t m{};
        ASSERT_EQ(selectPlatformModel(defs(std::string("<platform><name>N</name><vrt>") + r.text + "</vrt><uip_rtc>" +
                                           r.text + "</uip_rtc></platform>"),
                                      "N", &m),
                  0);
        EXPECT_EQ(m.vrt, r.count) << r.text;
        EXPECT_EQ(m.uip_rtc, r.count) << r.text;
    }
}

// The storage is 32 bytes for the name and 128 for the model, each with its NUL, which leaves 31
// and 127 characters. The search still finds the full name of 40 letters, so the comparison uses
// the uncut text.
TEST(ModelSelection, LongTextsAreCutToTheirStorage) {
    plat_def_t m{};
    std::string longName(40, 'n');
    std::string longModel(200, 'm');
    ASSERT_EQ(
        selectPlatformModel(defs("<platform><name>" + longName + "</name><model>" + longModel + "</model></platform>"),
                            longName, &m),
        0);
    EXPECT_EQ(std::string(m.name), longName.substr(0, 31));
    EXPECT_EQ(std::string(m.model), longModel.substr(0, 127));
}

// Each of these gives -1. The last row does contain the wanted N, but the nameless definition
// before it stops the search.
TEST(ModelSelection, NoSelection) {
    plat_def_t m{};
    struct Row {
        std::string text;
        const char* what;
    } rows[] = {
        {"", "empty text"},
        {"<platforms", "does not parse"},
        {defs(""), "no platform children"},
        {defs("<platform><name>A</name></platform>"), "no such name"},
        {defs("<platform><type>KA</type></platform><platform><name>N</name></platform>"),
         "a definition without name ends the search"},
    };
    for (const auto& row : rows) EXPECT_EQ(selectPlatformModel(row.text, "N", &m), -1) << row.what;
}

TEST(ModelSelection, IsOrvellaForTypes10To21) {
    plat_def_t m{};
    // The check reads the global platform, which is pointed at a local model here and so must be
    // put back before the test ends. The loop covers both edges of the range, 9 and 10 as well as
    // 21 and 22.
    plat_def_t* saved = platform;
    platform = &m;
    for (int t = 0; t <= 22; ++t) {
        m.type = t;
        EXPECT_EQ(isOrvellaPlatform(), t >= 10 && t <= 21) << t;
    }
    platform = saved;
}

// The tool's encoder and the program's reader must agree on the file format, so the real tool is
// run. Decoding must then return the original text byte for byte.
TEST(ModelSelection, ReadsAFileWrittenByThePlatdefTool) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir / "defs.xml", defs("<platform><name>KA-X</name><type>KE</type></platform>"));
    qxtest::RunResult r = qxtest::run({QX_PLATDEF_BIN, "encode", dir / "defs.xml", dir / "plat_def.bin"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    plat_def_t m{};
    // The reader takes a folder with its trailing slash and adds the file name plat_def.bin
    // itself, so the tool's output has to bear that name.
    EXPECT_EQ(readPlatformModel(dir.path() + "/", "KA-X", &m), 0);
    EXPECT_EQ(m.type, 4);
    r = qxtest::run({QX_PLATDEF_BIN, "decode", dir / "plat_def.bin", dir / "back.xml"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qxtest::readFile(dir / "back.xml"), qxtest::readFile(dir / "defs.xml"));
    // A folder that does not exist gives -1, the same result as a name that is not found.
    EXPECT_EQ(readPlatformModel(dir.path() + "/missing/", "KA-X", &m), -1);
}

}  // namespace
