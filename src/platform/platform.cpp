/*
 * Wraps the POSIX calls for threads, events, locks, clocks, files and child processes behind small
 * functions that report failure through their return value or a zero result. Both thread starters
 * go through startThread, and both program starters through spawnProgram, differing in whether the
 * caller waits for the child. Events pair a flag with a condition variable, and the flag, not the
 * wakeup, decides when a waiter may go on.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

struct plat_mutex {
    pthread_mutex_t m;
};

// Setting is sticky: set stays true until platEventReset, so a wait that begins after platEventSet
// returns at once.
struct plat_event {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t c = PTHREAD_COND_INITIALIZER;
    bool set = false;
};

// When set, startThread asks it first; a nonzero result is returned as the error and no thread is
// created.
int (*platThreadStartFault)(void* (*fn)(void*)) = nullptr;

int platSocketStartup() { return 0; }

// Fills closed descriptors among 0, 1 and 2, so that a file or socket opened later cannot land
// there and receive what is printed to standard output.
void platOpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself, as those below it are open.
        int n = open("/dev/null", O_RDWR);
        if (n > fd) {
            dup2(n, fd);
            close(n);
        }
    }
}

namespace {

// Works with both the GNU and the XSI strerror_r.
[[maybe_unused]] const char* errorTextOf(int rc, const char* buf) { return rc == 0 ? buf : "Unknown error"; }
// Overload resolution on the return type of strerror_r picks the variant; the GNU one may return a
// text that is not in buf.
[[maybe_unused]] const char* errorTextOf(const char* msg, const char*) { return msg; }

}  // namespace

std::string platErrorText(int err) {
    char buf[256];
    std::string text = errorTextOf(strerror_r(err, buf, sizeof buf), buf);
    return text.substr(0, text.find_first_of("\r\n"));
}

namespace {

// Returns 0 or an error number, as pthread_create does; errno is not the place to look.
int startThread(plat_thread_t* id, void* (*fn)(void*), void* arg, int detachState) {
    if (platThreadStartFault) {
        int fault = platThreadStartFault(fn);
        if (fault != 0) return fault;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, detachState);
    int rc = pthread_create(id, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    return rc;
}

}  // namespace

int platThreadStart(plat_thread_t* id, void* (*fn)(void*), void* arg) {
    return startThread(id, fn, arg, PTHREAD_CREATE_JOINABLE);
}

// The thread is detached, so its id must not be passed to platThreadJoin.
int platServiceThreadStart(plat_thread_t* id, void* (*fn)(void*), void* arg) {
    return startThread(id, fn, arg, PTHREAD_CREATE_DETACHED);
}

int platThreadJoin(plat_thread_t id) { return pthread_join(id, nullptr); }

plat_event* platEventNew() { return new plat_event; }

void platEventSet(plat_event* e) {
    pthread_mutex_lock(&e->m);
    // Changed under the mutex, so a waiter cannot miss it between testing the flag and going to
    // sleep.
    e->set = true;
    pthread_cond_broadcast(&e->c);
    pthread_mutex_unlock(&e->m);
}

// The flag is tested again after each wakeup, which covers spurious ones; a reset that gets in
// before a woken thread has the mutex sends it back to waiting.
void platEventWait(plat_event* e) {
    pthread_mutex_lock(&e->m);
    while (!e->set) pthread_cond_wait(&e->c, &e->m);
    pthread_mutex_unlock(&e->m);
}

// The deadline is an absolute CLOCK_REALTIME time, the default clock of a condition variable, not
// a duration.
bool platEventWaitUntil(plat_event* e, const timespec* deadline) {
    pthread_mutex_lock(&e->m);
    int rc = 0;
    while (!e->set && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&e->c, &e->m, deadline);
    // Read after the loop, so an event set just as the time ran out still counts as set.
    bool set = e->set;
    pthread_mutex_unlock(&e->m);
    return set;
}

void platEventReset(plat_event* e) {
    pthread_mutex_lock(&e->m);
    e->set = false;
    pthread_mutex_unlock(&e->m);
}

// Recursive: the owning thread may lock again, and must unlock as many times before another thread
// gets in.
plat_mutex* platMutexNew() {
    auto* m = new plat_mutex;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->m, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}

void platMutexLock(plat_mutex* m) { pthread_mutex_lock(&m->m); }
void platMutexUnlock(plat_mutex* m) { pthread_mutex_unlock(&m->m); }

namespace {

void sleepFor(timespec ts) {
    // nanosleep writes the remaining time back into ts, so a signal does not lengthen the total
    // sleep.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

// Split because nanosleep wants nanoseconds below one second: 1500 ms becomes 1 s and 500000000
// ns.
void platSleepMs(uint32_t ms) { sleepFor({static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L}); }

void platSleepUs(uint32_t us) {
    sleepFor({static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L});
}

// Unaffected by changes of the wall clock, but wraps to 0 after 2^32 ms, about 49.7 days; compare
// ticks by unsigned difference, not by size.
uint32_t platTickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint64_t platTickUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void platSemInit(plat_sem* s) { sem_init(s, 0, 0); }
void platSemPost(plat_sem* s) { sem_post(s); }
bool platSemTryWait(plat_sem* s) { return sem_trywait(s) == 0; }

// On failure the time is zeroed, which platEpochSeconds then returns as 0.
bool platWallClock(timespec* ts) {
    if (clock_gettime(CLOCK_REALTIME, ts) == 0) return true;
    *ts = timespec{};
    return false;
}

int64_t platEpochSeconds() {
    timespec ts{};
    platWallClock(&ts);
    return static_cast<int64_t>(ts.tv_sec);
}

uint64_t platPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    // Widened before multiplying, so the product does not overflow where long has 32 bits.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

// Raises the soft limit to the hard one and returns the soft limit in force, which is the old one
// if raising fails; 0 means it could not be read.
uint64_t platRaiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 0;
    if (rl.rlim_cur < rl.rlim_max) {
        rlimit raised{rl.rlim_max, rl.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    return static_cast<uint64_t>(rl.rlim_cur);
}

// If opening fails, out keeps its old content; after a read error it holds the bytes read so far.
int platReadFile(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kReadOpenError;
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return kReadError;
        }
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}

int platRenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

namespace {

// The pointers borrow the strings of argv, which need to live only until posix_spawnp returns. No
// shell is involved, so arguments arrive unsplit and unexpanded.
pid_t spawnProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Waits for the child so that it does not stay a zombie; the pid travels inside the pointer
// itself, so there is nothing to free.
void* reapChild(void* arg) {
    auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

// Blocks until the program ends. The result is its exit code, or -1 if it could not be started or
// waited for, or was ended by a signal.
int platRunProgram(const std::vector<std::string>& argv) {
    pid_t pid = spawnProgram(argv);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns 0 as soon as the child is started; its exit code is not reported.
int platStartProgram(const std::vector<std::string>& argv) {
    pid_t pid = spawnProgram(argv);
    if (pid < 0) return -1;
    pthread_t t;
    if (pthread_create(&t, nullptr, reapChild, reinterpret_cast<void*>(static_cast<intptr_t>(pid))) == 0)
        pthread_detach(t);
    return 0;
}
