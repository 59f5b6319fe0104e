// The CSV row: "2022/03/05;14:07:09.045;WARN;812;0;log_it@40;"message"".
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "logging/log_record.h"

namespace {

const size_t kMaxMessage = 32000;

// Cut to kMaxMessage bytes, quotes doubled, the whole in quotes.
void append_quoted(std::string& out, const char* text) {
    size_t len = std::strlen(text);
    bool cut = len > kMaxMessage;
    if (cut) len = kMaxMessage;
    out += '"';
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == '"') out += '"';
        out += text[i];
    }
    if (cut) out += "...";
    out += '"';
}

}  // namespace

std::string log_format_csv(const log_record_t& rec) {
    char head[160];
    const struct tm& t = rec.time;
    int n = std::snprintf(head, sizeof head, "%d/%02d/%02d;%02d:%02d:%02d.%03d;%s;%ld;0;%s@%d;",
                          t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                          t.tm_sec, rec.millis, log_level_name(rec.level), rec.tid,
                          rec.func ? rec.func : "", rec.line);
    std::string row(head, n > 0 ? std::min(static_cast<size_t>(n), sizeof head - 1) : 0);
    append_quoted(row, rec.text);
    row += '\n';
    return row;
}

const log_format_t log_csv_format = {"Date;Time;Severity;TID;This;Function;Message\n",
                                     log_format_csv};
