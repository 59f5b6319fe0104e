// Rolling log file: opened at its first record, appended to, rolled into
// numbered files when it has grown past its maximum size.
#pragma once

#include <mutex>
#include <string>

#include "logging/log_record.h"

struct log_appender_t {
    std::string path;
    const log_format_t* format = nullptr;
    long long max_size = 1000;
    int bkp_qty = 0;  // files kept, the current one included; <= 0 never rolls

    std::mutex lock;       // one record at a time
    bool started = false;  // the first record has been handled
    int fd = -1;
    long long size = -1;  // bytes in the current file; -1 when it could not be opened
};

// Values below 1000 (negative ones too) give a maximum of 1000.
void log_appender_setup(log_appender_t& app, const std::string& path, const log_format_t& format, int file_size,
                        int bkp_qty);
void log_appender_write(log_appender_t& app, const log_record_t& rec);

// "logs/a.csv" with n 2 gives "logs/a.2.csv"; n 0 gives the path itself.
std::string log_numbered_name(const std::string& path, int n);
