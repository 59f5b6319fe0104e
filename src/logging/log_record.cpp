#include "logging/log_record.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Indexed by log_level_t.
const char* const kLevelNames[] = {"NONE", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "VERB"};

// The kernel's id, so records match what ps and gdb show for the thread.
long current_tid() { return static_cast<long>(::syscall(SYS_gettid)); }

}  // namespace

const char* log_level_name(int level) {
    if (level < LOG_FATAL || level > LOG_VERB) return kLevelNames[LOG_NONE];
    return kLevelNames[level];
}

log_record_t log_record_now(int level, const char* text, const char* func, int line) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    log_record_t rec{};
    time_t secs = now.tv_sec;
    localtime_r(&secs, &rec.time);
    rec.millis = static_cast<int>(now.tv_nsec / 1000000);
    rec.level = level;
    rec.tid = current_tid();
    rec.text = text ? text : "(null)";
    rec.func = func;
    rec.line = line;
    return rec;
}
