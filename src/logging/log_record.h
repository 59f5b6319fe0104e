// One log record and the two line formats it is written in. Private to the
// logging module.
#pragma once

#include <ctime>
#include <string>

#include "logging/logging.h"

struct log_record_t {
    struct tm time;      // local time of the call
    int millis;          // 0..999, truncated
    int level;           // log_level_t; anything outside 1..6 reads "NONE"
    long tid;            // kernel thread id of the writer
    const char* text;    // never NULL
    const char* func;    // logging function that wrote the record
    int line;            // its source line
};

// A record of the current time and thread.
log_record_t log_record_now(int level, const char* text, const char* func, int line);
#define LOG_RECORD(level, text) log_record_now((level), (text), __func__, __LINE__)

const char* log_level_name(int level);

// A file format: the header that starts every new file (after the
// byte-order mark) and the line for one record.
struct log_format_t {
    const char* header;
    std::string (*format)(const log_record_t& rec);
};

std::string log_format_text(const log_record_t& rec);
std::string log_format_csv(const log_record_t& rec);

extern const log_format_t log_text_format;
extern const log_format_t log_csv_format;
