// Kit sys, class Sys, called directly on a VM's arena: text formatting in
// any process locale, byte arrays as unsigned bytes, references that leave
// the arena ending the run, the tick clock across wraps of its counter.
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <set>

#include "platform/platform.h"
#include "sedona/natives.h"
#include "svm_test_util.h"
#include "../support/test_support.h"

namespace {

using svmtest::A;
using svmtest::F;
using svmtest::hi;
using svmtest::I;
using svmtest::lo;

// One call and the text it must produce. The parameters are cells in the order the native takes
// them, so a 64-bit argument fills two entries of the list.
struct TextRow {
    const char* name;
    NativeMethod native;
    std::vector<Cell> params;
    std::string text;
};

std::vector<TextRow> textRows() {
    // Sedona's null float is a NaN, and its text is expected to be a plain "nan" without a sign.
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Several values are picked so that half an argument would show. The low word of 1 << 40 is 0,
    // so a native that ignored the high word would print "0" instead of 1099511627776.
    // 0x123456789A has digits in both words, and the zeros in front are left out.
    return {
        {"intStr of -5", sys_Sys_intStr, {I(-5)}, "-5"},
        {"intStr of the most negative int", sys_Sys_intStr, {I(INT32_MIN)}, "-2147483648"},
        {"hexStr of -1", sys_Sys_hexStr, {I(-1)}, "ffffffff"},
        {"hexStr in lower case without prefix", sys_Sys_hexStr, {I(0xBEEF)}, "beef"},
        {"longStr of the most negative long", sys_Sys_longStr, {lo(INT64_MIN), hi(INT64_MIN)}, "-9223372036854775808"},
        {"longStr above 32 bits", sys_Sys_longStr, {lo(int64_t(1) << 40), hi(int64_t(1) << 40)}, "1099511627776"},
        {"longHexStr of -1", sys_Sys_longHexStr, {lo(int64_t(-1)), hi(int64_t(-1))}, "ffffffffffffffff"},
        {"longHexStr of both words",
         sys_Sys_longHexStr,
         {lo(int64_t(0x123456789A)), hi(int64_t(0x123456789A))},
         "123456789a"},
        {"floatStr of 1.5", sys_Sys_floatStr, {F(1.5f)}, "1.500000"},
        {"floatStr of -0.0", sys_Sys_floatStr, {F(-0.0f)}, "-0.000000"},
        {"floatStr of the null float", sys_Sys_floatStr, {F(nan)}, "nan"},
        {"floatStr of the largest float, longer than 31 characters",
         sys_Sys_floatStr,
         {F(FLT_MAX)},
         "340282346638528859811704183484516925440.000000"},
        {"doubleStr of -0.25", sys_Sys_doubleStr, {lo(-0.25), hi(-0.25)}, "-0.250000"},
        {"doubleStr rounds to six places", sys_Sys_doubleStr, {lo(2.0 / 3.0), hi(2.0 / 3.0)}, "0.666667"},
    };
}

class SysNatives : public ::testing::Test {
protected:
    svmtest::NativeVm n;
};

TEST_F(SysNatives, TextNativesFormatIntoTheSharedBuffer) {
    for (const TextRow& row : textRows()) {
        SCOPED_TRACE(row.name);
        Cell r = n.call(row.native, row.params);
        // The natives return the same buffer each time, so a text lasts only until the next of
        // these calls. It has to be read or copied before then, as the next line does.
        EXPECT_EQ(r.aval, n.vm.natives.strbuf);
        EXPECT_EQ(n.textAt(r.aval), row.text);
        EXPECT_EQ(n.vm.fault, 0);
    }
}

// "%f" of the largest double is 316 characters and its sign: all of it
// arrives, and the argument texts placed after the buffer stay intact.
TEST_F(SysNatives, TheLongestDoubleTextFitsTheBuffer) {
    Cell r = n.call(sys_Sys_doubleStr, {lo(-DBL_MAX), hi(-DBL_MAX)});
    std::string t = n.textAt(r.aval);
    // 317 is the sign, 309 digits before the point, the point itself and six decimals.
    EXPECT_EQ(t.size(), 317u);
    EXPECT_EQ(t.substr(0, 18), "-17976931348623157");
    EXPECT_EQ(t.substr(t.size() - 7), ".000000");
    EXPECT_EQ(n.textAt(getRef(&n.vm, n.vm.args, 0)), "app.sab");
}

// A locale with a decimal comma, compiled for this test only.
class CommaLocale {
public:
    CommaLocale() {
        // localedef writes the compiled locale into a temporary folder, so the test does not
        // depend on which locales the machine has installed.
        int rc = platRunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8", dir_ / "de_DE.UTF-8"});
        (void)rc;  // warnings give 1; the locale is there all the same
        // The C library looks in LOCPATH when setlocale loads a locale, so the variable has to be
        // set before the call below.
        setenv("LOCPATH", dir_.path().c_str(), 1);
        ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // The locale belongs to the whole process. If it stayed, later tests would print floats with a
    // comma. The folder is a member and is still there while this body runs, so the locale is
    // dropped before its files go.
    ~CommaLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    // False when setlocale did not find the locale; the caller must check it, because the
    // formatting tests would then run in the old locale and prove nothing.
    bool ok() const { return ok_; }

private:
    qxtest::TempDir dir_;
    bool ok_ = false;
};

TEST_F(SysNatives, FloatTextsUseTheCLocaleWhateverTheProcessUses) {
    CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "localedef could not build de_DE.UTF-8";
    // A plain snprintf has to give "1,5" first. This shows that the comma is in force, so the
    // points in the texts below come from the natives and not from a locale that failed to apply.
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    ASSERT_STREQ(check, "1,5");
    EXPECT_EQ(n.textAt(n.call(sys_Sys_floatStr, {F(1.5f)}).aval), "1.500000");
    EXPECT_EQ(n.textAt(n.call(sys_Sys_doubleStr, {lo(-0.25), hi(-0.25)}).aval), "-0.250000");
    // German also groups thousands, so an integer text is checked for having no separators.
    EXPECT_EQ(n.textAt(n.call(sys_Sys_intStr, {I(-1234567)}).aval), "-1234567");
}

// Bit casts keep every bit, a signalling NaN's payload included.
// The same natives from Sedona code, in an image assembled from its source.
TEST(SysNativesInAnImage, TextsArriveWhole) {
    SvmContext vm;
    testing::internal::CaptureStdout();
    // Here the arguments come from the interpreter's own stack and not from cells laid out by the
    // test. Among the expected lines, 2540be400 is ten thousand million in hex, a value that needs
    // both words, and 3fc00000 and bfd0000000000000 are the bits of 1.5 and -0.25.
    EXPECT_EQ(svmtest::run(vm, svmtest::imageSource("text_natives.sasm")), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-5\nffffffff\n-9223372036854775808\n2540be400\n1.500000\nnan\n-0.250000\n3fc00000\n"
              "bfd0000000000000\nllo\nsys::PlatformService\nQuarvex 4.0.0\n");
}

TEST_F(SysNatives, BitCastsPassTheBitsUnchanged) {
    // In this pattern the quiet bit is clear. Code that treated the value as a float on the way
    // could set it and return 0x7FC00001, so the value is passed and compared as an integer
    // throughout.
    const uint32_t snan = 0x7F800001u;
    EXPECT_EQ(n.call(sys_Sys_floatToBits, {A(snan)}).aval, snan);
    EXPECT_EQ(n.call(sys_Sys_bitsToFloat, {A(snan)}).aval, snan);
    const int64_t dsnan = 0x7FF0000000000001;
    EXPECT_EQ(n.callWide(sys_Sys_doubleToBits, {lo(dsnan), hi(dsnan)}), dsnan);
    EXPECT_EQ(n.callWide(sys_Sys_bitsToDouble, {lo(dsnan), hi(dsnan)}), dsnan);
}

TEST_F(SysNatives, CompareBytesComparesUnsignedBytesUpToTheFirstDifference) {
    // 0x80 against 0x7F tells unsigned from signed bytes: as signed chars they are -128 and 127,
    // and the sign of the result would flip. With offsets 1 and 0 the bytes compared are 5, 6 and
    // 5, 7, so the result is -1. A length of 0 or less compares nothing and gives 0.
    const struct {
        const char* name;
        std::vector<uint8_t> a, b;
        int32_t aOff, bOff, len, result;
    } rows[] = {
        {"0x80 against 0x7F", {0x80}, {0x7F}, 0, 0, 1, 1},
        {"0x7F against 0x80", {0x7F}, {0x80}, 0, 0, 1, -1},
        {"equal", {1, 2, 3}, {1, 2, 3}, 0, 0, 3, 0},
        {"the first difference decides", {1, 9, 0}, {1, 2, 255}, 0, 0, 3, 1},
        {"a difference past the length", {1, 2}, {1, 3}, 0, 0, 1, 0},
        {"with offsets", {0, 5, 6}, {5, 7}, 1, 0, 2, -1},
        {"length 0", {1}, {2}, 0, 0, 0, 0},
        {"a negative length", {1}, {2}, 0, 0, -4, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t a = n.bytes(row.a), b = n.bytes(row.b);
        EXPECT_EQ(n.call(sys_Sys_compareBytes, {A(a), I(row.aOff), A(b), I(row.bOff), I(row.len)}).ival, row.result);
        EXPECT_EQ(n.vm.fault, 0);
    }
}

TEST_F(SysNatives, SetAndOrBytesUseTheLowByteOfTheValue) {
    // The value passed is 0x13C, of which 0x3C is used. On the two middle bytes, AND gives 0x0F &
    // 0x3C = 0x0C and 0xFF & 0x3C = 0x3C, while OR gives 0x3F and 0xFF.
    const std::vector<uint8_t> start = {0xF0, 0x0F, 0xFF, 0x00};
    const struct {
        const char* name;
        NativeMethod native;
        int32_t len;
        std::vector<uint8_t> after;
    } rows[] = {
        {"setBytes", sys_Sys_setBytes, 2, {0xF0, 0x3C, 0x3C, 0x00}},
        {"andBytes", sys_Sys_andBytes, 2, {0xF0, 0x0C, 0x3C, 0x00}},
        {"orBytes", sys_Sys_orBytes, 2, {0xF0, 0x3F, 0xFF, 0x00}},
        {"setBytes of length 0", sys_Sys_setBytes, 0, start},
        {"andBytes of a negative length", sys_Sys_andBytes, -1, start},
        {"orBytes of a negative length", sys_Sys_orBytes, -8, start},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t arr = n.bytes(start);
        // Offset 1 with a length of 2 leaves the first and last bytes as guards; if either
        // changes, the native wrote outside its range.
        EXPECT_EQ(n.call(row.native, {I(0x13C), A(arr), I(1), I(row.len)}).ival, 0);
        EXPECT_EQ(n.bytesAt(arr, 4), row.after);
    }
}

TEST_F(SysNatives, CopyAllowsOverlapInBothDirections) {
    uint32_t a = n.text("abcdef");
    // The source comes before the destination. Moving "abcd" two places up must read each byte
    // before it is overwritten; a simple loop from the front would give "ababab".
    n.call(sys_Sys_copy, {A(a), I(0), A(a), I(2), I(4)});
    EXPECT_EQ(n.textAt(a), "ababcd");
    uint32_t b = n.text("abcdef");
    // This is the opposite case: moving down, a loop from the back would give "efefef". Both
    // results need a copy that allows for overlap, as memmove does.
    n.call(sys_Sys_copy, {A(b), I(2), A(b), I(0), I(4)});
    EXPECT_EQ(n.textAt(b), "cdefef");
    // Nothing to copy: the references are not looked at.
    EXPECT_EQ(n.call(sys_Sys_copy, {A(0), I(0), A(0), I(0), I(0)}).ival, 0);
    EXPECT_EQ(n.vm.fault, 0);
}

// What the natives do with references the application got wrong: the run
// ends with the interpreter's own fault codes, nothing outside the arena is
// touched.
TEST_F(SysNatives, BadReferencesEndTheRun) {
    uint32_t arr = n.bytes({1, 2, 3, 4});
    uint32_t image = n.vm.codeBase;
    // The size of the arena, taken as an address, is the first byte that no longer belongs to it.
    uint32_t past = uint32_t(n.vm.arena.mem.size());
    // A null reference and one that is out of range give different fault codes. The program image
    // lies inside the arena but may not be written, so copying into it is an arena fault too. In
    // the row before the arena, the offset -arr - 1 brings the address to -1.
    const struct {
        const char* name;
        NativeMethod native;
        std::vector<Cell> params;
        int32_t fault;
    } rows[] = {
        {"copy from null", sys_Sys_copy, {A(0), I(0), A(arr), I(0), I(1)}, kSvmFaultNull},
        {"copy into null", sys_Sys_copy, {A(arr), I(0), A(0), I(0), I(1)}, kSvmFaultNull},
        {"copy into the image", sys_Sys_copy, {A(arr), I(0), A(image), I(0), I(4)}, kSvmFaultArena},
        {"copy past the arena", sys_Sys_copy, {A(arr), I(0), A(arr), I(0), I(0x7FFFFFFF)}, kSvmFaultArena},
        {"setBytes before the arena", sys_Sys_setBytes, {I(0), A(arr), I(-int32_t(arr) - 1), I(1)}, kSvmFaultArena},
        {"orBytes past the arena", sys_Sys_orBytes, {I(0), A(past), I(0), I(1)}, kSvmFaultArena},
        {"compareBytes of null", sys_Sys_compareBytes, {A(arr), I(0), A(0), I(0), I(1)}, kSvmFaultNull},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The copy is taken after the parameters are in place, so the comparison below catches a
        // single byte changed by the refused call, including a part written before the bad address
        // was reached.
        auto before = n.vm.arena.mem;
        n.call(row.native, row.params);
        EXPECT_EQ(n.vm.fault, row.fault);
        EXPECT_EQ(n.vm.arena.mem, before);
    }
}

TEST_F(SysNatives, MallocGivesZeroFilledBlocksOfTheArenaAndFreeTakesThemBack) {
    uint32_t a = n.call(sys_Sys_malloc, {I(16)}).aval;
    ASSERT_NE(a, 0u);
    EXPECT_EQ(n.bytesAt(a, 16), std::vector<uint8_t>(16, 0));
    // The block is filled with 0xFF before it is freed. When malloc hands the same block out
    // again, zeros in it prove that malloc clears it rather than that it was never used.
    n.call(sys_Sys_setBytes, {I(0xFF), A(a), I(0), I(16)});
    EXPECT_EQ(n.call(sys_Sys_free, {A(a)}).ival, 0);
    uint32_t b = n.call(sys_Sys_malloc, {I(16)}).aval;
    // Getting the same address back shows that free really returned the block to the heap.
    EXPECT_EQ(b, a);
    EXPECT_EQ(n.bytesAt(b, 16), std::vector<uint8_t>(16, 0));
    // A negative size gives null instead of being taken as a huge unsigned one.
    EXPECT_EQ(n.call(sys_Sys_malloc, {I(-1)}).aval, 0u);
    // Not heap blocks: nothing happens.
    n.call(sys_Sys_free, {A(0)});
    n.call(sys_Sys_free, {A(n.vm.codeBase)});
    EXPECT_EQ(n.vm.fault, 0);
}

TEST_F(SysNatives, PlatformTypeAndScodeAddr) {
    EXPECT_EQ(n.textAt(n.call(sys_Sys_platformType).aval), "sys::PlatformService");
    EXPECT_EQ(n.call(sys_Sys_scodeAddr).aval, n.vm.codeBase);
}

TEST_F(SysNatives, RandGivesNonNegativeNumbersThatVary) {
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        int32_t r = n.call(sys_Sys_rand).ival;
        EXPECT_GE(r, 0);
        seen.insert(r);
    }
    // The limit is well below 200, so a few repeated numbers do not fail the test, while a
    // generator stuck on one value or a short cycle does.
    EXPECT_GT(seen.size(), 150u);
}

// A tick clock that gives the readings of a list.
std::vector<uint32_t> readings;
size_t nextReading = 0;
// The index wraps round, so a reading more than the list holds starts again from the front instead
// of running past its end.
uint32_t listClock() { return readings[nextReading++ % readings.size()]; }

TEST(SysTicks, KeepIncreasingAcrossWrapsOfTheMillisecondCounter) {
    // A reading lower than the one before counts as one wrap of 32 bits. So 5 after 0xFFFFFFFF
    // becomes 2^32 + 5, the repeated 10 adds nothing, and 3 after 10 means a second wrap, giving 2
    // * 2^32 + 3.
    readings = {0xFFFFFF00u, 0xFFFFFFFFu, 5, 10, 10, 3};
    nextReading = 0;
    svmSetTickClock(listClock);
    svmtest::NativeVm n;
    const int64_t wrap = int64_t(1) << 32;
    const int64_t expectMs[] = {0xFFFFFF00, 0xFFFFFFFF, wrap + 5, wrap + 10, wrap + 10, 2 * wrap + 3};
    for (int64_t ms : expectMs) EXPECT_EQ(n.callWide(sys_Sys_ticks), ms * 1000000);
    // The list clock is set for the whole process and has to be taken out again, since the next
    // test measures real time.
    svmSetTickClock(nullptr);
}

TEST(SysTicks, FollowTheMonotonicClockInNanoseconds) {
    svmtest::NativeVm n;
    // The clock is read around both ticks, so they lie inside what it
    // measured: at most a millisecond more, as ticks are whole ones.
    auto start = std::chrono::steady_clock::now();
    int64_t a = n.callWide(sys_Sys_ticks);
    platSleepMs(30);
    int64_t b = n.callWide(sys_Sys_ticks);
    auto took = std::chrono::steady_clock::now() - start;
    // One millisecond less than the sleep is accepted as slack for the two clocks involved.
    EXPECT_GE(b - a, 29 * 1000000);
    EXPECT_LE(b - a, std::chrono::duration_cast<std::chrono::nanoseconds>(took).count() + 1000000);
    EXPECT_EQ(a % 1000000, 0);
}

TEST(SysSleep, SleepsWholeMillisecondsOfALong) {
    svmtest::NativeVm n;
    // Measures one sleep. The nanoseconds are passed as the two words of a long, and the native
    // answers 0 whatever the length.
    auto took = [&n](int64_t ns) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(n.call(sys_Sys_sleep, {lo(ns), hi(ns)}).ival, 0);
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_GE(took(40000000), std::chrono::milliseconds(40));
    // The high word counts: read alone, the low word would be 1.9 s.
    EXPECT_LT(took(int64_t(0xFFFFFFFF70000000ull)), std::chrono::milliseconds(1000));
    // Less than a millisecond is cut to no sleep at all, and a negative time returns at once too.
    // The bounds are wide so that a busy machine does not fail the test.
    EXPECT_LT(took(999999), std::chrono::milliseconds(500));
    EXPECT_LT(took(-1), std::chrono::milliseconds(500));
}

}  // namespace
