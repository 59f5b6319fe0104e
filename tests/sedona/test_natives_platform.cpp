// Standard output, the platform service, the yield request, the embedded
// manifest and the date and time natives, called on an arena: what they
// hand out by address is the program's own bytes copied into the arena,
// read-only to the application.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/data_access.h"
#include "core/globals.h"
#include "sedona/natives.h"
#include "svm_test_util.h"
#include "time/time_private.h"
#include "time/time_service.h"

namespace {

using svmtest::A;
using svmtest::hi;
using svmtest::I;
using svmtest::lo;

// Each test builds its own svmtest::NativeVm, passes parameters as cells and reads either the
// 32-bit cell from call or the 64-bit value from callWide; a returned address is turned into text
// or bytes with textAt and bytesAt. The rest of the state belongs to the process and not to the
// VM: platform_id, g_utc_scan_start, yieldNs, the wall clock hook, TZ and the time zone settings.
// Tests therefore set these before the call under test, and SavedPlatformId, Zone and the
// DateTimeNatives fixture put values back when a test ends.
TEST(StdOutNatives, WriteBytesAndSingleBytes) {
    svmtest::NativeVm n;
    uint32_t arr = n.text("abcdef");
    testing::internal::CaptureStdout();
    // Just the low byte of the int is written: 0x141 gives 0x41, the "A" that opens the expected
    // output.
    EXPECT_EQ(n.call(sys_StdOutStream_doWrite, {I(0x141)}).ival, 1);
    // Offset 1 and length 3 pick "bcd". Length 0 in the next call writes nothing and still reports
    // success with 1.
    EXPECT_EQ(n.call(sys_StdOutStream_doWriteBytes, {A(arr), I(1), I(3)}).ival, 1);
    EXPECT_EQ(n.call(sys_StdOutStream_doWriteBytes, {A(arr), I(0), I(0)}).ival, 1);
    EXPECT_EQ(n.call(sys_StdOutStream_doWrite, {I('\n')}).ival, 1);
    EXPECT_EQ(n.call(sys_StdOutStream_doFlush).ival, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Abcd\n");
}

TEST(StrNatives, FromBytesIsTheAddressOfTheOffset) {
    svmtest::NativeVm n;
    uint32_t arr = n.text("abcdef");
    EXPECT_EQ(n.call(sys_Str_fromBytes, {A(arr), I(3)}).aval, arr + 3);
    EXPECT_EQ(n.textAt(arr + 3), "def");
}

// Keeps the whole buffer with memcpy and not strcpy, because a full platform id has no NUL to stop
// at. Declared ahead of the VM in a test, it is destroyed after it, so the old id comes back when
// the VM is gone.
class SavedPlatformId {
public:
    SavedPlatformId() { std::memcpy(saved_, platform_id, sizeof saved_); }
    ~SavedPlatformId() { std::memcpy(platform_id, saved_, sizeof saved_); }

private:
    char saved_[sizeof platform_id];
};

TEST(PlatformServiceNatives, TheProgramsTextsAndNumbers) {
    SavedPlatformId keep;
    // The id is written before the VM is built, so a copy made during construction already carries
    // it.
    std::strcpy(platform_id, "qx-test-platform");
    svmtest::NativeVm n;
    EXPECT_EQ(n.textAt(n.call(sys_PlatformService_doPlatformId).aval), "qx-test-platform");
    EXPECT_EQ(n.textAt(n.call(sys_PlatformService_getPlatVersion).aval), "Quarvex 4.0.0");
    EXPECT_EQ(n.callWide(sys_PlatformService_getNativeMemAvailable), 314159265);
}

// A platform id of the full 64 characters has no NUL of its own.
TEST(PlatformServiceNatives, AFullPlatformIdIsCutAtItsBuffer) {
    SavedPlatformId keep;
    std::memset(platform_id, 'p', sizeof platform_id);
    svmtest::NativeVm n;
    EXPECT_EQ(n.textAt(n.call(sys_PlatformService_doPlatformId).aval), std::string(sizeof platform_id, 'p'));
}

TEST(PlatformServiceNatives, SedonaInputStartsAScan) {
    svmtest::NativeVm n;
    // Cleared first, so a value above 0 can come from sedonaInput alone and not from an earlier
    // test.
    g_utc_scan_start = 0;
    EXPECT_EQ(n.call(sys_PlatformService_sedonaInput).ival, 0);
    EXPECT_GT(g_utc_scan_start.load(), 0);
    EXPECT_EQ(n.call(sys_PlatformService_sedonaOutput).ival, 0);
}

TEST(ProgramBytes, AreReadOnlyAndOutliveARun) {
    svmtest::NativeVm n;
    uint32_t type = n.call(sys_Sys_platformType).aval;
    uint32_t pm = n.call(platWin32_PlatformManifestServer_getPmBytes).aval;
    uint32_t text = n.call(sys_Sys_intStr, {I(42)}).aval;
    for (uint32_t at : {type, pm, text, n.call(sys_PlatformService_getPlatVersion).aval}) {
        SCOPED_TRACE(at);
        // setByte is called directly here, so the fault is cleared by hand; otherwise the code
        // from the previous address would satisfy the check.
        n.vm.fault = 0;
        setByte(&n.vm, at, 0, 'X');
        EXPECT_EQ(n.vm.fault, kSvmFaultArena);
    }
    // A run starts a new data area and heap; the texts stay where they are.
    EXPECT_EQ(vmRun(&n.vm), 0);
    EXPECT_EQ(n.call(sys_Sys_platformType).aval, type);
    EXPECT_EQ(n.textAt(type), "sys::PlatformService");
    EXPECT_EQ(n.textAt(n.call(sys_Sys_intStr, {I(7)}).aval), "7");
}

TEST(ManifestNatives, SizeAndBytesOfTheEmbeddedArchive) {
    svmtest::NativeVm n;
    int32_t size = n.call(platWin32_PlatformManifestServer_getPmSize).ival;
    EXPECT_EQ(uint32_t(size), pmSize);
    uint32_t at = n.call(platWin32_PlatformManifestServer_getPmBytes).aval;
    EXPECT_EQ(n.bytesAt(at, pmSize), std::vector<uint8_t>(pmImage, pmImage + pmSize));
}

TEST(YieldNatives, DoYieldLeavesTheNanosecondsForTheHost) {
    svmtest::NativeVm n;
    yieldNs = 0;
    // 7 << 33 has a low word of 0 and a high word of 14, so a native that dropped the high word
    // would leave 0 in yieldNs.
    const int64_t ns = int64_t(7) << 33;
    EXPECT_EQ(n.call(platWin32_Win32YieldPlatformService_doYield, {lo(ns), hi(ns)}).ival, 0);
    EXPECT_EQ(yieldNs, ns);
    yieldNs = 0;
}

int64_t clockNow = 0;
// Reads clockNow at each call, so a test moves the time by assigning the variable, in seconds
// since 1970, without installing the hook again.
int64_t fixedClock() { return clockNow; }

// A time zone for the test, restored afterwards.
class Zone {
public:
    explicit Zone(const char* tz) {
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // from getenv. had_ keeps an unset TZ apart from one set to an empty text.
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library takes up a changed TZ for certain only through tzset, so it follows the
        // restore as well as the change.
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

class DateTimeNatives : public ::testing::Test {
protected:
    void SetUp() override { svmSetWallClock(fixedClock); }
    void TearDown() override {
        // The hook is process-wide: left in place, it would give later tests the frozen time.
        svmSetWallClock(nullptr);
        g_timezone = 0;
    }
    svmtest::NativeVm n;
};

TEST_F(DateTimeNatives, NowCountsWholeSecondsSince2000InNanoseconds) {
    clockNow = 946684810;  // 2000-01-01T00:00:10Z
    EXPECT_EQ(n.callWide(datetimeStd_DateTimeServiceStd_doNow), 10000000000);
    clockNow = 946684800 - 1;
    EXPECT_EQ(n.callWide(datetimeStd_DateTimeServiceStd_doNow), -1000000000);
    // The seconds since 2000 are 3155760000, which no longer fit 32 bits, while their nanoseconds,
    // about 3.2e18, still fit a signed 64-bit value.
    clockNow = 4102444800;  // 2100-01-01, past 32-bit seconds
    EXPECT_EQ(n.callWide(datetimeStd_DateTimeServiceStd_doNow), (4102444800 - 946684800) * 1000000000);
}

TEST_F(DateTimeNatives, SetClockChangesNothing) {
    clockNow = 1000;
    EXPECT_EQ(n.call(datetimeStd_DateTimeServiceStd_doSetClock, {lo(int64_t(5)), hi(int64_t(5))}).ival, 0);
    EXPECT_EQ(svmWallClock(), 1000);
}

// The configured zone counts, not the process's.
TEST_F(DateTimeNatives, TheUtcOffsetAddsAnHourInDaylightSavingTime) {
    // JST-9 is nine hours east of UTC, so an answer taken from the process's zone would be 32400
    // and match no row.
    Zone zone("JST-9");
    g_timezone = 3600;
    g_dst_enable = 1;  // last Sunday of March 2:00 to the last of October 3:00
    // Months count from 0, so 2 is March and 9 is October; week 5 selects the last one of the
    // month and day 0 is Sunday.
    g_dst_on_mon = 2, g_dst_on_wk = 5, g_dst_on_dow = 0, g_dst_on_hr = 2;
    g_dst_off_mon = 9, g_dst_off_wk = 5, g_dst_off_dow = 0, g_dst_off_hr = 3;
    // The change is at 2:00 local standard time, which at an offset of 3600 is 01:00 UTC:
    // 1679792400 already gives 7200, one second earlier still 3600.
    const struct {
        const char* name;
        int64_t when;
        int32_t offset;
    } rows[] = {
        {"winter", 1672574400, 3600},                             // 2023-01-01T12:00:00Z
        {"summer", 1688212800, 7200},                             // 2023-07-01T12:00:00Z
        {"the last second before the change", 1679792399, 3600},  // 2023-03-26T00:59:59Z
        {"the change", 1679792400, 7200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clockNow = row.when;
        EXPECT_EQ(n.call(datetimeStd_DateTimeServiceStd_doGetUtcOffset).ival, row.offset);
    }
    g_timezone = -5 * 3600;
    clockNow = 1672574400;
    EXPECT_EQ(n.call(datetimeStd_DateTimeServiceStd_doGetUtcOffset).ival, -5 * 3600);
    // The July instant that gave an hour extra above now gives the plain offset. This also leaves
    // the switch off for later tests, as TearDown resets g_timezone only.
    g_dst_enable = 0;
    clockNow = 1688212800;
    EXPECT_EQ(n.call(datetimeStd_DateTimeServiceStd_doGetUtcOffset).ival, -5 * 3600) << "no daylight saving";
}

}  // namespace
