// The CSV row: "2022/03/05;14:07:09.045;WARN;812;0;log_it@40;"message"".
#include <algorithm>
#include <cstdio>

#include "logging/log_record.h"

namespace {

const size_t kMaxHead = 160;

// Quotes doubled, the longest row still fits the longest line a log holds.
static_assert(kMaxHead + 2 * (kMaxRecordText + sizeof kCutMark) + 3 <= 64 * 1024,
              "a CSV row of a cut record must stay under 64 KiB");

// Cut first, then quotes doubled, the whole in quotes.
void append_quoted(std::string& out, const char* text) {
    std::string message;
    log_append_text(message, text);
    out += '"';
    for (char c : message) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string log_format_csv(const log_record_t& rec) {
    char head[kMaxHead];
    const struct tm& t = rec.time;
    int n = std::snprintf(head, sizeof head, "%d/%02d/%02d;%02d:%02d:%02d.%03d;%s;%ld;0;%s@%d;", t.tm_year + 1900,
                          t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, rec.millis, log_level_name(rec.level),
                          rec.tid, rec.func ? rec.func : "", rec.line);
    std::string row(head, n > 0 ? std::min(static_cast<size_t>(n), sizeof head - 1) : 0);
    append_quoted(row, rec.text);
    row += '\n';
    return row;
}

const log_format_t log_csv_format = {"Date;Time;Severity;TID;This;Function;Message\n", log_format_csv};
