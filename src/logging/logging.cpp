// The logging functions every subsystem calls: each message is echoed on
// standard output as one line and written as a record to its log.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "logging/log_private.h"
#include "platform/platform.h"
#include "platform/table.h"

std::vector<std::string> log_names;

namespace {

std::atomic<log_appender_t*> g_logs[kMaxNamedLogs + 1];
std::mutex log_mutex;

struct mode_level_t {
    char letter;
    log_level_t level;
};

// First character of a log_msg mode; anything else is LOG_NONE.
const mode_level_t kModeLevels[] = {
    {'F', LOG_FATAL}, {'E', LOG_ERROR}, {'W', LOG_WARN}, {'I', LOG_INFO}, {'D', LOG_DEBUG}, {'V', LOG_VERB},
};

log_level_t mode_level(const char* mode) {
    const mode_level_t* m = mode ? findRow(kModeLevels, &mode_level_t::letter, mode[0]) : nullptr;
    return m ? m->level : LOG_NONE;
}

const char* or_null(const char* text) { return text ? text : "(null)"; }

// As records carry the text, in one stdio call, so lines of different
// threads never mix.
void echo(const char* text) {
    std::string line;
    log_append_text(line, text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Instance of a named log (exact, first match), or 0.
int find_log(const char* name) {
    if (!name) return 0;
    for (size_t i = 0; i < log_names.size(); ++i)
        if (log_names[i] == name) return static_cast<int>(i) + 1;
    return 0;
}

// The text cut to kMaxFormatted, echoed and recorded; func and line name
// the caller in CSV rows.
void write_formatted(int instance, log_level_t level, const char* format, va_list ap, const char* func, int line) {
    char buf[kMaxFormatted + 1];
    std::vsnprintf(buf, sizeof buf, or_null(format), ap);
    echo(buf);
    log_record(instance, log_record_now(level, buf, func, line));
}

}  // namespace

void log_install(int instance, log_appender_t* app) {
    if (instance >= 0 && instance <= kMaxNamedLogs) g_logs[instance].store(app);
}

void log_record(int instance, const log_record_t& rec) {
    if (instance < 0 || instance > kMaxNamedLogs) return;
    log_appender_t* app = g_logs[instance].load();
    if (app) log_appender_write(*app, rec);
}

// A launcher reading a pipe sees each line at once. Whatever was printed
// before goes out first, so the switch loses nothing.
void log_stdout_setup() {
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    signal(SIGPIPE, SIG_IGN);
}

int log_it(int instance, log_level_t level, const char* text) {
    if (instance >= 1 && instance <= kMaxNamedLogs) LOG_WRITE(instance, level, or_null(text));
    return 0;
}

int log_sys(log_level_t level, const char* text) {
    text = or_null(text);
    echo(text);
    LOG_WRITE(0, level, text);
    return 0;
}

int log_sysf(log_level_t level, const char* format, ...) {
    std::lock_guard<std::mutex> hold(log_mutex);
    va_list ap;
    va_start(ap, format);
    write_formatted(0, level, format, ap, __func__, __LINE__);
    va_end(ap);
    return 0;
}

std::string log_errno_text(const char* text, int err) {
    char buf[kMaxFormatted + 1];
    std::snprintf(buf, sizeof buf, "%s%s", or_null(text), platErrorText(err).c_str());
    return buf;
}

int log_perror(log_level_t level, const char* text) { return log_sys(level, log_errno_text(text, errno).c_str()); }

int log_msg(const char* name, const char* mode, const char* text) {
    text = or_null(text);
    echo(text);
    int instance = find_log(name);
    if (instance == 0) {
        std::string note = std::string("Unknown log file: ") + or_null(name);
        LOG_WRITE(0, LOG_ERROR, note.c_str());
        return 3;
    }
    return log_it(instance, mode_level(mode), text);
}

int log_msgf(const char* name, log_level_t level, const char* format, ...) {
    std::lock_guard<std::mutex> hold(log_mutex);
    int instance = find_log(name);
    if (instance == 0) return -1;
    va_list ap;
    va_start(ap, format);
    write_formatted(instance, level, format, ap, __func__, __LINE__);
    va_end(ap);
    return 0;
}
