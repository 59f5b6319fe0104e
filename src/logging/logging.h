// System log and named rolling logs. Every message is echoed on standard
// output as one line and written as a record to its log file.
#pragma once

enum log_level_t : int {
    LOG_NONE = 0,
    LOG_FATAL = 1,
    LOG_ERROR = 2,
    LOG_WARN = 3,
    LOG_INFO = 4,
    LOG_DEBUG = 5,
    LOG_VERB = 6,
};

// Reads logs/log_cfg.xml and opens the logs: 0, or -1 when the
// configuration cannot be loaded or names more than ten logs.
int log_init();

int log_sys(log_level_t level, const char* text);
int log_sysf(log_level_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int log_perror(log_level_t level, const char* text);

// Named logs: 0, or 3 for an unknown name (the rdom result code).
int log_msg(const char* name, const char* mode, const char* text);
int log_msgf(const char* name, log_level_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
