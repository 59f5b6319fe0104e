// The platform layer's outside programs, threads, events and file reads.
#include "platform/platform.h"
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "../support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace {

TEST(Platform, ProgramsRunWithAnArgumentVectorNeverThroughAShell) {
    qxtest::TempDir dir;
    std::string marker = dir / "made-by-shell";
    EXPECT_EQ(platRunProgram({"true"}), 0);
    EXPECT_EQ(platRunProgram({"false"}), 1);
    EXPECT_EQ(platRunProgram({"no-such-program-quarvex"}), -1);
    EXPECT_EQ(platRunProgram({}), -1);
    // Shell syntax in an argument stays text.
    EXPECT_EQ(platRunProgram({"test", "-n", "x; touch " + marker + " $(touch " + marker + ")"}), 0);
    // Had a shell read the argument, the semicolon or the substitution would have run touch; test
    // -n succeeds on any non-empty text.
    EXPECT_FALSE(qxtest::fileExists(marker));
}

// The program cannot end before the test lets it (or, should the call
// block, before half a minute): the call returns while it still runs.
TEST(Platform, StartedProgramsDoNotBlockTheCaller) {
    qxtest::TempDir dir;
    const char* script = "i=0; while [ ! -e \"$0\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; touch \"$1\"";
    EXPECT_EQ(platStartProgram({"sh", "-c", script, dir / "go", dir / "done"}), 0);
    EXPECT_FALSE(qxtest::fileExists(dir / "done")) << "the call waited for the program";
    qxtest::writeFile(dir / "go", "");
    EXPECT_TRUE(qxtest::waitFor(20000, [&] { return qxtest::fileExists(dir / "done"); }));
    EXPECT_EQ(platStartProgram({"no-such-program-quarvex"}), -1);
}

std::atomic<int> ran{0};
void* bump(void* arg) {
    ran += *static_cast<int*>(arg);
    return nullptr;
}

TEST(Platform, ThreadsStartWithTheirArgument) {
    int three = 3;
    plat_thread_t t{};
    ASSERT_EQ(platThreadStart(&t, bump, &three), 0);
    // The join keeps three alive for as long as the thread may read it.
    pthread_join(t, nullptr);
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(platSocketStartup(), 0);
}

// -1 means no thread has reported yet; tests poll for a change, as a detached thread cannot be
// joined.
std::atomic<int> detachState{-1};
void* recordDetachState(void*) {
    pthread_attr_t attr;
    int state = -1;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getdetachstate(&attr, &state);
        pthread_attr_destroy(&attr);
    }
    detachState = state;
    return nullptr;
}

TEST(Platform, ServiceThreadsAreNeverJoinable) {
    plat_thread_t t{};
    ASSERT_EQ(platServiceThreadStart(&t, recordDetachState, nullptr), 0);
    ASSERT_TRUE(qxtest::waitFor(10000, [] { return detachState.load() != -1; }));
    EXPECT_EQ(detachState.load(), PTHREAD_CREATE_DETACHED);
}

// A non-zero return refuses the start and becomes the caller's result; 0 lets the thread start.
int refuseBump(void* (*fn)(void*)) { return fn == bump ? EAGAIN : 0; }

TEST(Platform, TheFaultHookRefusesTheThreadsItNames) {
    platThreadStartFault = refuseBump;
    int one = 1;
    plat_thread_t t{};
    int before = ran.load();
    EXPECT_EQ(platThreadStart(&t, bump, &one), EAGAIN);
    EXPECT_EQ(platServiceThreadStart(&t, bump, &one), EAGAIN);
    // An earlier test may have left a state here, and the wait below would then pass at once.
    detachState = -1;
    EXPECT_EQ(platServiceThreadStart(&t, recordDetachState, nullptr), 0) << "other threads still start";
    // The hook is global and would refuse bump in later tests too.
    platThreadStartFault = nullptr;
    EXPECT_TRUE(qxtest::waitFor(10000, [] { return detachState.load() != -1; }));
    EXPECT_EQ(ran.load(), before);
}

plat_event* event = platEventNew();
std::atomic<int> woken{0};
void* awaitEvent(void*) {
    platEventWait(event);
    ++woken;
    return nullptr;
}

TEST(Platform, OneSetOfAnEventReleasesEveryWaiterEarlierAndLater) {
    std::vector<plat_thread_t> waiters(4);
    for (auto& t : waiters) ASSERT_EQ(platThreadStart(&t, awaitEvent, nullptr), 0);
    EXPECT_FALSE(qxtest::waitFor(200, [] { return woken.load() > 0; })) << "nobody passes before the set";
    platEventSet(event);
    for (auto& t : waiters) pthread_join(t, nullptr);
    EXPECT_EQ(woken.load(), 4);
    // Called on the test's own thread: an event that released only the waiters present at the set
    // would hang here.
    awaitEvent(nullptr);
    EXPECT_EQ(woken.load(), 5) << "a wait after the set returns";
}

// The guard holds either kind of mutex for its scope, and no longer.
TEST(Platform, ALockHoldsItsMutexForOneScope) {
    static pthread_mutex_t raw = PTHREAD_MUTEX_INITIALIZER;
    {
        PlatLock lock(&raw);
        // trylock reports EBUSY even to the thread holding this default mutex, where a plain lock
        // would deadlock.
        EXPECT_EQ(pthread_mutex_trylock(&raw), EBUSY);
    }
    ASSERT_EQ(pthread_mutex_trylock(&raw), 0);
    pthread_mutex_unlock(&raw);

    // Static, so that the lambda needs no captures and converts to the plain function pointer
    // platThreadStart takes.
    static plat_mutex* m = platMutexNew();
    static std::atomic<bool> taken{false};
    plat_thread_t t{};
    {
        PlatLock lock(m);
        ASSERT_EQ(platThreadStart(
                      &t,
                      [](void*) -> void* {
                          PlatLock other(m);
                          taken = true;
                          return nullptr;
                      },
                      nullptr),
                  0);
        EXPECT_FALSE(qxtest::waitFor(200, [] { return taken.load(); })) << "held by this scope";
    }
    // Joined only after the scope ends: inside it the thread waits for m and the join would never
    // return.
    pthread_join(t, nullptr);
    EXPECT_TRUE(taken.load());
}

// The microsecond tick counts microseconds: a sleep of 20 ms is at least
// 20000 of them, and no more than the monotonic clock read around it saw.
TEST(Platform, TheMicrosecondTickCountsMicroseconds) {
    auto outerBefore = std::chrono::steady_clock::now();
    uint64_t before = platTickUs();
    platSleepMs(20);
    uint64_t slept = platTickUs() - before;
    auto outer = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - outerBefore);
    EXPECT_GE(slept, 20000u);
    EXPECT_LE(slept, static_cast<uint64_t>(outer.count()) + 1) << "one microsecond of rounding";
}

// A wait with a deadline ends at the deadline, or at once when the event
// is set; a reset event waits again, and its setter's thread is joined.
void* setLater(void* e) {
    platSleepMs(50);
    platEventSet(static_cast<plat_event*>(e));
    return nullptr;
}

plat_event* timed = platEventNew();  // events live as long as the process

TEST(Platform, WaitsUntilADeadlineAndEventsCanBeReset) {
    plat_event* e = timed;
    timespec deadline{};
    uint32_t before = platTickMs();
    EXPECT_FALSE(platEventWaitUntil(e, futureTimespec(&deadline, 100)));
    EXPECT_GE(platTickMs() - before, 90u);
    plat_thread_t setter{};
    ASSERT_EQ(platThreadStart(&setter, setLater, e), 0);
    before = platTickMs();
    EXPECT_TRUE(platEventWaitUntil(e, futureTimespec(&deadline, 120000)));
    EXPECT_LT(platTickMs() - before, 60000u) << "woken by the set, long before the deadline";
    EXPECT_EQ(platThreadJoin(setter), 0);
    platEventReset(e);
    EXPECT_FALSE(platEventWaitUntil(e, futureTimespec(&deadline, 20)));
}

TEST(Platform, ReadingAFileNeverThrows) {
    qxtest::TempDir dir;
    // The explicit length keeps the zero byte and the b; the literal alone would end at a.
    std::string bytes("a\0b", 3);
    bytes += std::string(200000, 'x');
    qxtest::writeFile(dir / "file", bytes);
    qxtest::makeDirs(dir / "folder");
    // Old contents must be replaced, not added to.
    std::string out = "old";
    EXPECT_EQ(platReadFile(dir / "file", &out), 0);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(platReadFile(dir / "missing", &out), kReadOpenError);
    // A folder can be opened for reading on Linux but not read, so it yields the read error and
    // not the open error.
    EXPECT_EQ(platReadFile(dir / "folder", &out), kReadError);
}

// The system's own texts, known numbers and unknown ones alike.
TEST(Platform, ErrorTextsAreTheSystems) {
    EXPECT_EQ(platErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(platErrorText(EADDRNOTAVAIL), "Cannot assign requested address");
    EXPECT_EQ(platErrorText(98765), "Unknown error 98765");
}

}  // namespace
