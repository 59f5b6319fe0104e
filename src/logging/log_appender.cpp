#include "logging/log_appender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

const long long kMinMaxSize = 1000;
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// One write() call, continued only when the kernel takes less; the bytes
// that reached the file, or -1.
long long write_all(int fd, const std::string& data) {
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? static_cast<long long>(done) : -1;
        done += static_cast<size_t>(n);
    }
    return static_cast<long long>(done);
}

void count_written(log_appender_t& app, long long n) {
    if (n > 0 && app.size >= 0) app.size += n;
}

// A failed open leaves size at -1, which stops both writing and rolling.
void open_file(log_appender_t& app) {
    app.fd = ::open(app.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    app.size = app.fd < 0 ? -1 : static_cast<long long>(::lseek(app.fd, 0, SEEK_END));
    if (app.size != 0) return;
    std::string start = kByteOrderMark;
    start += app.format->header;
    count_written(app, write_all(app.fd, start));
}

// Oldest numbered file goes, the others move up one, the current file
// becomes number 1. Failures to delete or rename leave files as they are.
void roll_files(log_appender_t& app) {
    ::close(app.fd);
    app.fd = -1;
    std::remove(log_numbered_name(app.path, app.bkp_qty - 1).c_str());
    for (int k = app.bkp_qty - 2; k >= 0; --k)
        std::rename(log_numbered_name(app.path, k).c_str(), log_numbered_name(app.path, k + 1).c_str());
    open_file(app);
}

}  // namespace

std::string log_numbered_name(const std::string& path, int n) {
    if (n <= 0) return path;
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string stem = has_ext ? path.substr(0, dot) : path;
    std::string ext = has_ext ? path.substr(dot) : std::string();
    return stem + "." + std::to_string(n) + ext;
}

void log_appender_setup(log_appender_t& app, const std::string& path, const log_format_t& format, int file_size,
                        int bkp_qty) {
    app.path = path;
    app.format = &format;
    app.max_size = file_size < kMinMaxSize ? kMinMaxSize : file_size;
    app.bkp_qty = bkp_qty;
}

void log_appender_write(log_appender_t& app, const log_record_t& rec) {
    std::string line = app.format->format(rec);
    std::lock_guard<std::mutex> hold(app.lock);
    if (!app.started) {
        app.started = true;
        open_file(app);
    } else if (app.bkp_qty > 0 && app.size > app.max_size) {
        roll_files(app);
    }
    if (app.size < 0) return;
    count_written(app, write_all(app.fd, line));
}
