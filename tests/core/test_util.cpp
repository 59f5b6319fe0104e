// Millisecond clock, deadlines, nestable mutex handles, memory size, fcopy.
#include "core/util.h"
#include "../support/test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using qxtest::TempDir;

// The milliseconds are cut to their low 32 bits, read as a signed number and widened: 4294967295
// ms becomes -1, and 4294967296 ms becomes 0.
int64_t expectedMs(const timespec& ts) {
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

TEST(MsTime, WrapsIn32BitsAndDifferencesStayRight) {
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    int64_t t = msTime();
    clock_gettime(CLOCK_REALTIME, &after);
    // Today's milliseconds since 1970 are far beyond 32 bits: msTime is the
    // wrapped value, sign-extended.
    EXPECT_GE(t, INT32_MIN);
    EXPECT_LE(t, INT32_MAX);
    uint32_t lo = static_cast<uint32_t>(expectedMs(before));
    uint32_t hi = static_cast<uint32_t>(expectedMs(after));
    // Both sides are distances from lo modulo 2^32, so the check holds even when the counter wraps
    // between the readings: with lo 0xFFFFFFFE, t 1 and hi 2 it compares 3 with 4.
    EXPECT_LE(static_cast<uint32_t>(static_cast<uint32_t>(t) - lo), hi - lo);

    int64_t a = msTime();
    platSleepMs(30);
    int64_t b = msTime();
    uint32_t diff = static_cast<uint32_t>(b) - static_cast<uint32_t>(a);
    EXPECT_GE(diff, 29u);
    EXPECT_LT(diff, 5000u);
}

TEST(FutureTimespec, AddsMillisecondsWithNanosecondsBelowOneSecond) {
    // Covers no delay, parts of a second, exactly one second and longer. The repeats start from
    // different nanoseconds, so 999 ms nearly always carries into the seconds.
    for (uint32_t ms : {0u, 1u, 999u, 1000u, 1500u, 123456u}) {
        for (int i = 0; i < 200; ++i) {
            // Between ms after a reading of the clock before and one after.
            timespec now{}, deadline{}, after{};
            clock_gettime(CLOCK_REALTIME, &now);
            EXPECT_EQ(futureTimespec(&deadline, ms), &deadline);
            clock_gettime(CLOCK_REALTIME, &after);
            EXPECT_GE(deadline.tv_nsec, 0);
            // POSIX timed waits reject a nanosecond field of a full second or more with EINVAL.
            ASSERT_LT(deadline.tv_nsec, 1000000000L);
            // The nanosecond difference may be negative after a carry: from 5.9 s to 6.4 s it is
            // 1000000000 - 500000000, half a second.
            int64_t d = (deadline.tv_sec - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
            int64_t fromAfter = (deadline.tv_sec - after.tv_sec) * 1000000000LL + (deadline.tv_nsec - after.tv_nsec);
            EXPECT_GE(d, static_cast<int64_t>(ms) * 1000000LL);
            EXPECT_LE(fromAfter, static_cast<int64_t>(ms) * 1000000LL);
        }
    }
}

// Handles live as long as the program, as the controller's do.
mtx_handle_t m = nullptr;

TEST(MutexHandle, NestsForItsOwnerAndExcludesOthers) {
    // The second argument is bound by reference, so m is compared after mtxInit has filled it.
    EXPECT_EQ(mtxInit(&m), m);
    ASSERT_NE(m, nullptr);
    mtxLock(&m);
    mtxLock(&m);  // the owner locks again without blocking
    std::atomic<bool> got{false};
    std::thread other([&] {
        mtxLock(&m);
        got = true;
        mtxUnlock(&m);
    });
    // Gives the other thread time to reach its lock while this one still holds two levels.
    platSleepMs(50);
    mtxUnlock(&m);
    platSleepMs(50);
    EXPECT_FALSE(got.load()) << "one unlock of two must keep the mutex owned";
    mtxUnlock(&m);
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(AvailableMemory, IsThePhysicalMemory) {
    uint64_t mem = utilAvailableMemory();
    EXPECT_GT(mem, 64ull * 1024 * 1024);
    EXPECT_EQ(mem, static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE)));
}

TEST(Fcopy, CopiesBytesAndPermissionBits) {
    TempDir dir;
    // The explicit length keeps the bytes after the embedded NUL, which would otherwise end the
    // string at "a".
    std::string data("a\0b\r\nc\xff", 7);
    qxtest::writeFile(dir / "src", data);
    chmod((dir / "src").c_str(), 0640);
    // The old 26 bytes outnumber the new 7, so a copy that did not drop the old contents would
    // leave a tail.
    qxtest::writeFile(dir / "dst", "old content that is longer");
    EXPECT_EQ(fcopy((dir / "src").c_str(), (dir / "dst").c_str()), 0);
    EXPECT_EQ(qxtest::readFile(dir / "dst"), data);
    struct stat st {};
    ASSERT_EQ(stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Fcopy, FailuresLeaveTheSourceUntouched) {
    TempDir dir;
    qxtest::writeFile(dir / "src", "keep");
    EXPECT_EQ(fcopy((dir / "src").c_str(), (dir / "no/such/dir/dst").c_str()), -1);
    EXPECT_EQ(fcopy((dir / "missing").c_str(), (dir / "dst").c_str()), -1);
    EXPECT_FALSE(qxtest::fileExists(dir / "dst"));
    // A copy that fails part-way leaves the old target and no temporary file.
    qxtest::writeFile(dir / "target", "old");
    // A folder can be opened for reading but read() on it fails, even for root, so the error comes
    // after the open.
    qxtest::makeDirs(dir / "unreadable");
    testing::internal::CaptureStderr();
    EXPECT_EQ(fcopy((dir / "unreadable").c_str(), (dir / "target").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading error");
    EXPECT_EQ(qxtest::readFile(dir / "target"), "old");
    size_t entries = 0;
    // The iterator skips "." and "..", so a leftover temporary file would make the count 4.
    for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it)
        ++entries;
    EXPECT_EQ(entries, 3u) << "src, target and the folder only";
    // Copying a file onto itself must not empty it.
    EXPECT_EQ(fcopy((dir / "src").c_str(), (dir / "./src").c_str()), 0);
    EXPECT_EQ(qxtest::readFile(dir / "src"), "keep");
}

}  // namespace
