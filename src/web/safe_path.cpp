// Paths that clients name stay inside the working folder, and only regular
// files are read, so a folder or a FIFO can never stall the server thread.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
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

// Where an open file really is, as the kernel resolved it; empty when
// that cannot be told.
std::string openedPath(int fd) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX];
    ssize_t n = readlink(link, buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A relative path without ".." that crosses no symbolic link cannot lead
// out, so such a path needs no resolving; -1 for any other (or where the
// kernel cannot tell).
int openWithoutLinks(const char* path, int flags) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

bool underWorkingFolder(const std::string& target) {
    std::string here = resolved(".");
    if (here.empty() || target.empty()) return false;
    if (here != "/") here += '/';
    return target.compare(0, here.size(), here) == 0;
}

}  // namespace

bool isRelativeInside(const char* path) { return path && *path && path[0] != '/' && !hasParentComponent(path); }

bool isServableFile(const char* path) {
    if (!isRelativeInside(path)) return false;
    std::string target = resolved(path);
    if (!underWorkingFolder(target)) return false;
    struct stat st {};
    return stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Nothing but a regular file is ever opened, so a device or a FIFO behind
// a link never sees an open. A path through a link is checked on the
// descriptor, by where it really leads, so nothing swapped in between is
// read; the type is checked once more on the descriptor too.
namespace {

int openInside(const char* path, int flags) {
    int fd = openWithoutLinks(path, flags);
    if (fd >= 0) return fd;
    fd = open(path, flags);
    if (fd < 0) return -1;
    std::string target = openedPath(fd);
    if (target.empty()) target = resolved(path);  // no /proc
    if (underWorkingFolder(target)) return fd;
    close(fd);
    return -1;
}

}  // namespace

int openServableFile(const char* path, struct stat* st) {
    if (!isRelativeInside(path) || stat(path, st) != 0 || !S_ISREG(st->st_mode)) return -1;
    int fd = openInside(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, st) == 0 && S_ISREG(st->st_mode)) return fd;
    close(fd);
    return -1;
}

// The folder is held open, so what is created and renamed in it stays
// there even when a link on the way is swapped afterwards.
int openFolderOf(const char* path, std::string* leaf) {
    if (!isRelativeInside(path)) return -1;
    const char* slash = std::strrchr(path, '/');
    *leaf = slash ? slash + 1 : path;
    if (leaf->empty() || *leaf == ".") return -1;
    std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string(".");
    return openInside(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
