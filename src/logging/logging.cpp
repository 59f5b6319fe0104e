// Until the log files exist every message is only echoed.
#include "logging/logging.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

int log_init() { return -1; }

int log_sys(log_level_t, const char* text) {
    std::printf("%s\n", text ? text : "(null)");
    return 0;
}

int log_sysf(log_level_t level, const char* format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return log_sys(level, buf);
}

int log_perror(log_level_t level, const char* text) {
    int err = errno;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s%s", text ? text : "(null)", std::strerror(err));
    return log_sys(level, buf);
}

int log_msg(const char*, const char*, const char* text) {
    log_sys(LOG_NONE, text);
    return 3;
}

int log_msgf(const char*, log_level_t, const char*, ...) { return -1; }
