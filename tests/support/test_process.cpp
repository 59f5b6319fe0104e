// Programs run by the tests: ended with their whole group, and under
// faketime without leaving its semaphore and shared memory behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string semOf(int pid) { return "/dev/shm/sem.faketime_sem_" + std::to_string(pid); }
std::string shmOf(int pid) { return "/dev/shm/faketime_shm_" + std::to_string(pid); }

std::vector<std::string> underFakeClock(std::vector<std::string> argv) {
    std::vector<std::string> full = qxtest::fakeClock("2025-01-15 11:00:00");
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

// A process id that runs nothing: a child that has ended and been reaped.
int endedPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

TEST(Process, AProgramUnderFaketimeEndsWithoutLeftovers) {
    qxtest::TempDir dir;
    qxtest::Process p(underFakeClock({"sleep", "30"}), dir.path());
    int wrapper = p.pid();
    ASSERT_TRUE(qxtest::waitFor(20000, [&] { return qxtest::fileExists(shmOf(wrapper)); }));
    p.kill();
    EXPECT_FALSE(p.running());
    EXPECT_FALSE(qxtest::fileExists(semOf(wrapper)));
    EXPECT_FALSE(qxtest::fileExists(shmOf(wrapper)));
}

TEST(Process, ARunPastItsTimeLimitUnderFaketimeEndsWithoutLeftovers) {
    qxtest::TempDir dir;
    // The wrapper's process id is not returned: its child prints it.
    qxtest::RunResult r = qxtest::run(underFakeClock({"sh", "-c", "echo $PPID; exec sleep 30"}), dir.path(), 2000);
    EXPECT_TRUE(r.timedOut);
    int wrapper = std::atoi(r.out.c_str());
    ASSERT_GT(wrapper, 0) << r.out << r.err;
    EXPECT_FALSE(qxtest::fileExists(semOf(wrapper)));
    EXPECT_FALSE(qxtest::fileExists(shmOf(wrapper)));
}

// What a killed wrapper left is removed before the next one starts; a
// running wrapper's objects stay.
TEST(Process, FaketimeLeftoversAreRemovedAndLiveObjectsKept) {
    int dead = endedPid();
    qxtest::writeFile(semOf(dead), "");
    qxtest::writeFile(shmOf(dead), "");
    qxtest::TempDir dir;
    qxtest::Process live(underFakeClock({"sleep", "30"}), dir.path());
    ASSERT_TRUE(qxtest::waitFor(20000, [&] { return qxtest::fileExists(shmOf(live.pid())); }));
    qxtest::fakeClock("2025-01-15 11:00:00");
    EXPECT_FALSE(qxtest::fileExists(semOf(dead)));
    EXPECT_FALSE(qxtest::fileExists(shmOf(dead)));
    EXPECT_TRUE(qxtest::fileExists(semOf(live.pid())));
    EXPECT_TRUE(qxtest::fileExists(shmOf(live.pid())));
}

// A program that started children of its own is ended with all of them.
TEST(Process, KillEndsTheWholeGroup) {
    qxtest::TempDir dir;
    std::string pidFile = dir / "child";
    qxtest::Process p({"sh", "-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile}, dir.path());
    ASSERT_TRUE(qxtest::waitFor(20000, [&] { return !qxtest::readFile(pidFile).empty(); }));
    std::string child = "/proc/" + std::to_string(std::atoi(qxtest::readFile(pidFile).c_str())) + "/cmdline";
    p.kill();
    EXPECT_TRUE(qxtest::waitFor(10000, [&] {
        return qxtest::readFile(child) != std::string(
                                              "sleep\0"
                                              "30\0",
                                              9);
    }));
}

}  // namespace
