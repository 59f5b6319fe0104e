// One log record and the two line formats it is written in. Private to the
// logging module.
#pragma once

#include <ctime>
#include <string>

#include "logging/logging.h"

struct log_record_t {
    struct tm time;    // local time of the call
    int millis;        // 0..999, truncated
    int level;         // log_level_t; anything outside 1..6 reads "NONE"
    long tid;          // kernel thread id of the writer
    const char* text;  // never NULL
    const char* func;  // logging function that wrote the record
    int line;          // its source line
};

// A record of the current time and thread.
log_record_t log_record_now(int level, const char* text, const char* func, int line);
#define LOG_RECORD(level, text) log_record_now((level), (text), __func__, __LINE__)

const char* log_level_name(int level);

// Longest message text a record carries, in the files and on standard
// output; a longer one is cut there and ends in kCutMark. Every line, a CSV
// row with each quote doubled included, stays under 64 KiB, so a file
// outgrows its rolling size by at most one such line.
const size_t kMaxRecordText = 32000;
const char kCutMark[] = "...";

// Appends the text as records carry it: whole, or cut to kMaxRecordText
// bytes (less when that would split a UTF-8 character) and marked.
void log_append_text(std::string& out, const char* text);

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
