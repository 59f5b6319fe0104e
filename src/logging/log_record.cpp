#include "logging/log_record.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace {

// Indexed by log_level_t.
const char* const kLevelNames[] = {"NONE", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "VERB"};

// The kernel's id, so records match what ps and gdb show for the thread.
long current_tid() { return static_cast<long>(::syscall(SYS_gettid)); }

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a text longer than kMaxRecordText is cut: before the character
// that byte kMaxRecordText falls in (UTF-8 characters are at most 4 bytes).
size_t cut_length(const char* text) {
    size_t len = kMaxRecordText;
    while (len > kMaxRecordText - 3 && utf8_continuation(text[len])) --len;
    return len;
}

}  // namespace

const char* log_level_name(int level) {
    if (level < LOG_FATAL || level > LOG_VERB) return kLevelNames[LOG_NONE];
    return kLevelNames[level];
}

void log_append_text(std::string& out, const char* text) {
    size_t len = ::strnlen(text, kMaxRecordText + 1);
    if (len <= kMaxRecordText) {
        out.append(text, len);
        return;
    }
    out.append(text, cut_length(text));
    out += kCutMark;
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
