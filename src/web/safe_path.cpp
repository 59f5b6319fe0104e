// Paths that clients name stay inside the working folder, and only regular
// files are read, so a folder or a FIFO can never stall the server thread.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "web/web_private.h"

bool hasParentComponent(const char* path) {
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

namespace {

std::string resolved(const char* path) {
    char buf[PATH_MAX];
    return realpath(path, buf) ? std::string(buf) : std::string();
}

}  // namespace

bool isRelativeInside(const char* path) {
    return path && *path && path[0] != '/' && !hasParentComponent(path);
}

bool isServableFile(const char* path) {
    if (!isRelativeInside(path)) return false;
    std::string here = resolved(".");
    std::string target = resolved(path);
    if (here.empty() || target.empty()) return false;
    if (here != "/") here += '/';
    if (target.compare(0, here.size(), here) != 0) return false;
    struct stat st {};
    return stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
