// The text line: "2022-03-05 14:07:09.045 WARN  [812] message".
#include <algorithm>
#include <cstdio>

#include "logging/log_record.h"

std::string log_format_text(const log_record_t& rec) {
    char head[96];
    const struct tm& t = rec.time;
    int n =
        std::snprintf(head, sizeof head, "%d-%02d-%02d %02d:%02d:%02d.%03d %-5s [%ld] ", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, rec.millis, log_level_name(rec.level), rec.tid);
    // snprintf returns the length it wanted, not the length it stored, so n is capped at 95, the
    // characters head can hold. A negative n gives an empty prefix and the message still follows.
    std::string line(head, n > 0 ? std::min(static_cast<size_t>(n), sizeof head - 1) : 0);
    log_append_text(line, rec.text);
    line += '\n';
    return line;
}

const log_format_t log_text_format = {"", log_format_text};
