// Clock, deadlines, mutex handles, memory size and file copy.
#include "core/util.h"

#include <cstdio>

int64_t msTime() {
    timespec ts{};
    if (!platWallClock(&ts)) return 0;
    // 32-bit arithmetic on purpose: callers take differences of the low
    // 32 bits, which stay right across the wrap.
    uint32_t ms = static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
    return static_cast<int64_t>(static_cast<int32_t>(ms));
}

timespec* futureTimespec(timespec* ts, uint32_t ms) {
    platWallClock(ts);
    ts->tv_sec += static_cast<time_t>(ms / 1000u);
    ts->tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
    if (ts->tv_nsec >= 1000000000L) {
        ts->tv_sec += 1;
        ts->tv_nsec -= 1000000000L;
    }
    return ts;
}

mtx_handle_t mtxInit(mtx_handle_t* h) {
    *h = platMutexNew();
    return *h;
}

void mtxLock(mtx_handle_t* h) { platMutexLock(*h); }
void mtxUnlock(mtx_handle_t* h) { platMutexUnlock(*h); }

uint64_t utilAvailableMemory() { return platPhysicalMemory(); }

int fcopy(const char* from, const char* to) {
    int rc = platCopyFile(from, to);
    if (rc == kCopyReadError) std::fputs("Reading error", stderr);
    return rc == 0 ? 0 : -1;
}
