#include "platform/safe_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

bool platHasParentComponent(const char* path) {
    for (const char* p = path; *p;) {
        const char* end = std::strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

bool platIsRelativeInside(const char* path) { return path && *path && path[0] != '/' && !platHasParentComponent(path); }

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Tries of a step that a change of the folder at the same moment can defeat.
constexpr int kRetries = 8;

int fail(int err) {
    errno = err;
    return -1;
}

// The kernel's link to an open descriptor's very file.
struct ProcLink {
    explicit ProcLink(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
    char text[32];
};

// Where an open descriptor really is; empty when that cannot be told.
std::string fdPath(int fd) {
    char buf[PATH_MAX];
    ssize_t n = readlink(ProcLink(fd).text, buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool below(int fd, int root) {
    std::string real = fdPath(fd), top = fdPath(root);
    if (real.empty() || top.empty()) return false;
    if (real == top) return true;
    if (top != "/") top += '/';
    return real.compare(0, top.size(), top) == 0;
}

int openRoot(const std::string& folder) {
    return open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The kernel walks path beneath root and stops at any step out of it, an
// absolute link included (EXDEV).
int openBeneath(int root, const char* path, int flags) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int i = 0;; ++i) {
        int fd = static_cast<int>(syscall(SYS_openat2, root, path, &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN || i == kRetries) return fd;
    }
}

// A path the kernel would not walk beneath root (an absolute link, or a
// link out and back in) is followed as usual and judged by where it led;
// what does not resolve then counts as leading out. flags must be such
// that the open itself touches nothing: O_PATH, or a folder.
int openChecked(int root, const char* path, int flags) {
    int fd = openBeneath(root, path, flags);
    if (fd >= 0 || (errno != EXDEV && errno != ENOSYS)) return fd;
    bool escaped = errno == EXDEV;
    fd = openat(root, path, flags | O_CLOEXEC);
    if (fd < 0) return escaped ? fail(EACCES) : -1;
    if (below(fd, root)) return fd;
    close(fd);
    return fail(EACCES);
}

int notRegular(const struct stat& st) { return fail(S_ISDIR(st.st_mode) ? EISDIR : ENXIO); }

// The regular file path names below root, opened with flags (without
// O_CREAT). It is found and typed first, then opened as the very file
// found, so nothing else is opened at all, not even a FIFO for a moment.
int openRegular(int root, const char* path, int flags) {
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Fd found(openChecked(root, path, O_PATH));
    struct stat st {};
    if (found.get() < 0 || fstat(found.get(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) return notRegular(st);
    int fd = open(ProcLink(found.get()).text, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    // Without /proc: opened again by path, and kept only when it is the
    // file found.
    fd = openBeneath(root, path, flags);
    struct stat now {};
    if (fd < 0 || (fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)) return fd;
    close(fd);
    return fail(EAGAIN);
}

int openFolder(int root, const std::string& path) {
    return openChecked(root, path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY);
}

// The folder of path and its last component; a path ending in '/' or
// "." names a folder, not a file in one.
int folderOf(int root, const char* path, std::string* leaf) {
    const char* slash = std::strrchr(path, '/');
    *leaf = slash ? slash + 1 : path;
    if (leaf->empty() || *leaf == ".") return fail(EISDIR);
    return openFolder(root, slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string());
}

// Each folder is made inside the one before it, as that one was found.
void makeFolders(int root, const char* path) {
    for (const char* slash = std::strchr(path, '/'); slash; slash = std::strchr(slash + 1, '/')) {
        std::string part(path, static_cast<size_t>(slash - path)), leaf;
        Fd parent(folderOf(root, part.c_str(), &leaf));
        if (parent.get() >= 0) mkdirat(parent.get(), leaf.c_str(), 0777);
    }
}

// A name that is a link must lead inside; a missing name is no link.
bool leafInside(int root, int folder, const std::string& leaf, const char* path) {
    struct stat st {};
    if (fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    Fd target(openChecked(root, path, O_PATH));
    return target.get() >= 0;
}

int accessFlags(plat_open_t mode) {
    switch (mode) {
        case PLAT_OPEN_READ:
            return O_RDONLY;
        case PLAT_OPEN_WRITE:
            return O_WRONLY;
        case PLAT_OPEN_UPDATE:
            break;
    }
    return O_RDWR;
}

// Created in the real folder only; what is there already is opened as
// openRegular opens it: a link only when it leads inside, never created
// through.
int openOrCreate(int root, const char* path, int flags) {
    std::string leaf;
    Fd folder(folderOf(root, path, &leaf));
    if (folder.get() < 0) return -1;
    for (int i = 0; i < kRetries; ++i) {
        int fd = openat(folder.get(), leaf.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
        fd = openRegular(root, path, flags);
        if (fd >= 0 || errno != ENOENT) return fd;  // ENOENT: gone meanwhile, or a dangling link
    }
    return -1;
}

}  // namespace

int platOpenInside(const std::string& folder, const char* path, plat_open_t mode, struct stat* st) {
    if (!platIsRelativeInside(path)) return fail(EACCES);
    Fd root(openRoot(folder));
    if (root.get() < 0) return -1;
    int flags = accessFlags(mode);
    Fd fd(mode == PLAT_OPEN_READ ? openRegular(root.get(), path, flags) : openOrCreate(root.get(), path, flags));
    struct stat own {};
    if (!st) st = &own;
    if (fd.get() < 0 || fstat(fd.get(), st) != 0) return -1;
    if (!S_ISREG(st->st_mode)) return notRegular(*st);
    // Emptied only now that it is known to be a regular file inside.
    if (mode == PLAT_OPEN_WRITE) {
        if (ftruncate(fd.get(), 0) != 0) return -1;
        st->st_size = 0;
    }
    return fd.release();
}

int platStatInside(const std::string& folder, const char* path, struct stat* st) {
    if (!platIsRelativeInside(path)) return fail(EACCES);
    Fd root(openRoot(folder));
    if (root.get() < 0) return -1;
    Fd found(openChecked(root.get(), path, O_PATH));
    return found.get() >= 0 ? fstat(found.get(), st) : -1;
}

int platOpenFolderInside(const std::string& folder, const char* path) {
    if (!path || path[0] == '/' || platHasParentComponent(path)) return fail(EACCES);
    Fd root(openRoot(folder));
    return root.get() < 0 ? -1 : openFolder(root.get(), path);
}

int platOpenFolderOf(const std::string& folder, const char* path, std::string* leaf, bool make) {
    if (!platIsRelativeInside(path)) return fail(EACCES);
    Fd root(openRoot(folder));
    if (root.get() < 0) return -1;
    if (make) makeFolders(root.get(), path);
    return folderOf(root.get(), path, leaf);
}

int platRenameInside(const std::string& folder, const char* from, const char* to) {
    if (!platIsRelativeInside(from) || !platIsRelativeInside(to)) return fail(EACCES);
    Fd root(openRoot(folder));
    std::string fromLeaf, toLeaf;
    Fd fromFolder(root.get() < 0 ? -1 : folderOf(root.get(), from, &fromLeaf));
    Fd toFolder(fromFolder.get() < 0 ? -1 : folderOf(root.get(), to, &toLeaf));
    if (toFolder.get() < 0) return -1;
    if (!leafInside(root.get(), fromFolder.get(), fromLeaf, from) ||
        !leafInside(root.get(), toFolder.get(), toLeaf, to))
        return fail(EACCES);
    return renameat(fromFolder.get(), fromLeaf.c_str(), toFolder.get(), toLeaf.c_str());
}
