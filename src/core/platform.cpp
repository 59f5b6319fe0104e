/*
 * Implements threads, recursive mutexes, sleeping, clocks, memory size, file copying and child
 * processes on POSIX calls. Sleeps, reads, writes and waits that a signal interrupts are taken up
 * again instead of being reported as failures. Both ways of running a program share one spawn step
 * and differ in who waits for the child: the caller itself, or a background thread.
 */
#include "core/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

struct plat_mutex {
    pthread_mutex_t m;
};

int platSocketStartup() { return 0; }

int platThreadStart(plat_thread_t* id, void* (*fn)(void*), void* arg) {
    return pthread_create(id, nullptr, fn, arg);
}

plat_mutex* platMutexNew() {
    auto* m = new plat_mutex;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread that already holds the lock may take it again; each lock then needs
    // its own unlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->m, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}

void platMutexLock(plat_mutex* m) { pthread_mutex_lock(&m->m); }
void platMutexUnlock(plat_mutex* m) { pthread_mutex_unlock(&m->m); }

void platSleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left back into ts, so an interrupted sleep goes on with the
    // remainder, not from the start.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

uint32_t platTickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; compare two ticks by
    // unsigned subtraction.
    return static_cast<uint32_t>(ms);
}

int64_t platEpochSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

uint64_t platPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

namespace {

// Copies the open file in to out; 0, kCopyReadError or kCopyWriteError.
int copyFd(int in, int out) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return kCopyReadError;
        }
        // write may take fewer bytes than asked, so the rest of the block is offered again from
        // done onwards.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return kCopyWriteError;
            done += w;
        }
    }
}

}  // namespace

int platCopyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return kCopyOpenError;
    struct stat st{};
    if (fstat(in, &st) != 0) {
        close(in);
        return kCopyOpenError;
    }
    // The copy goes to a temporary file beside the target and replaces it
    // only when complete, so a failed copy leaves the old target as it was.
    std::string tmp = to + ".tmp-XXXXXX";
    // mkstemp replaces the X characters inside tmp, so tmp holds the real name for the rename and
    // unlink below.
    int out = mkstemp(tmp.data());
    if (out < 0) {
        close(in);
        return kCopyOpenError;
    }
    int rc = copyFd(in, out);
    close(in);
    // mkstemp creates the file for its owner only, so the source's permission bits are applied;
    // the mask drops the file type bits.
    if (rc == 0 && fchmod(out, st.st_mode & 07777) != 0) rc = kCopyWriteError;
    // close comes first in the condition so that it runs even after a failed copy; its own error
    // counts only if nothing failed earlier.
    if (close(out) != 0 && rc == 0) rc = kCopyWriteError;
    if (rc == 0 && std::rename(tmp.c_str(), to.c_str()) != 0) rc = kCopyWriteError;
    if (rc != 0) unlink(tmp.c_str());
    return rc;
}

int platRenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

namespace {

pid_t spawnProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which must stay unchanged until the spawn call
    // returns.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

void* reapChild(void* arg) {
    auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

int platRunProgram(const std::vector<std::string>& argv) {
    pid_t pid = spawnProgram(argv);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal has no exit code and gives -1, the same as one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int platStartProgram(const std::vector<std::string>& argv) {
    pid_t pid = spawnProgram(argv);
    if (pid < 0) return -1;
    pthread_t t;
    if (pthread_create(&t, nullptr, reapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0)
        pthread_detach(t);
    return 0;
}
