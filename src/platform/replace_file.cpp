// Files replaced in one step: written beside the old one, synced, renamed
// over it; file copies; and what killed replacements leave behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/platform.h"

namespace {

constexpr size_t kTempRandom = 6;  // the X's of kTempSuffix
// Length of the part before the X's: 12 bytes with the terminating null, less 1, less 6, gives 5,
// the ".tmp-" that tempName copies and isTempOf compares.
constexpr size_t kTempFixed = sizeof kTempSuffix - 1 - kTempRandom;
constexpr int kTempNameTries = 32;
constexpr char kTempLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string tempName(const std::string& leaf) {
    static unsigned serial = 0;
    unsigned char bits[kTempRandom];
    // GRND_NONBLOCK makes the call fail rather than wait while the kernel's random pool is not
    // ready, for instance early in boot.
    if (getrandom(bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // No entropy yet: the process and a serial keep names apart.
        unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + serial++ * 40503u;
        for (unsigned char& b : bits) b = static_cast<unsigned char>(v >>= 5);
    }
    std::string name = leaf + std::string(kTempSuffix, kTempFixed);
    // The remainder by 62 picks a letter or digit: byte 200 gives index 14, 'O'. isTempOf accepts
    // only such characters, so both must change together.
    for (unsigned char b : bits) name += kTempLetters[b % (sizeof kTempLetters - 1)];
    return name;
}

// A fresh file beside leaf, never through a link: its descriptor and name.
int createTemp(int folder, const std::string& leaf, mode_t mode, std::string* temp) {
    // Only a name already taken earns another try; other errors end the loop at once. After the
    // last try errno is still EEXIST.
    for (int i = 0; i < kTempNameTries; ++i) {
        *temp = tempName(leaf);
        int fd = openat(folder, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// For target "a.txt", "a.txt.tmp-Ab3xY9" matches: 5 + 11 characters, the same start, the fixed
// part, then six letters or digits. The length test comes first, so the later offsets stay within
// name.
bool isTempOf(const std::string& name, const std::string& target) {
    if (name.size() != target.size() + sizeof kTempSuffix - 1) return false;
    if (name.compare(0, target.size(), target) != 0) return false;
    if (name.compare(target.size(), kTempFixed, kTempSuffix, kTempFixed) != 0) return false;
    for (size_t i = target.size() + kTempFixed; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool isTempOfAny(const std::string& name, const std::vector<std::string>& targets) {
    for (const auto& t : targets)
        if (isTempOf(name, t)) return true;
    return false;
}

}  // namespace

int platWriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        // Without this a write that takes nothing would loop forever.
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int platReplaceAt(int folder, const std::string& leaf, int mode, const plat_writer_t& write) {
    std::string temp;
    // With exact bits wanted, the file stays at 0600 while it is filled, so nobody else can open
    // the unfinished contents under wider permissions.
    int fd = createTemp(folder, leaf, mode == kReplaceDefault ? 0666 : 0600, &temp);
    if (fd < 0) return -1;
    int err = write(fd);
    // fchmod ignores the umask, so the bits come out exactly as given; the two negative modes keep
    // what creation gave.
    if (!err && mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) err = errno;
    // Synced before the rename, or a crash could leave the final name on contents that never
    // reached the disk.
    if (!err && fsync(fd) != 0) err = errno;
    // Closed on failure too, but an earlier error is the one reported.
    if (close(fd) != 0 && !err) err = errno;
    if (!err && renameat(folder, temp.c_str(), folder, leaf.c_str()) != 0) err = errno;
    if (err) {
        unlinkat(folder, temp.c_str(), 0);
        // Set again because unlinkat may have changed it.
        errno = err;
        return -1;
    }
    fsync(folder);  // the rename itself reaches the disk
    return 0;
}

int platReplaceFile(const std::string& path, int mode, const plat_writer_t& write) {
    size_t slash = path.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" (the substring would be empty), and "/x/a.txt" gives
    // "/x".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = platReplaceAt(fd, slash == std::string::npos ? path : path.substr(slash + 1), mode, write);
    int err = errno;
    close(fd);
    errno = err;
    return rc;
}

namespace {

// Copies the open file in to out: 0, kCopyReadError or kCopyWriteError,
// with the errno value of the failure in *err.
int copyFd(int in, int out, int* err) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            return kCopyReadError;
        }
        *err = platWriteAll(out, buf, static_cast<size_t>(n));
        if (*err) return kCopyWriteError;
    }
}

}  // namespace

int platCopyFile(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return kCopyOpenError;
    struct stat st {};
    if (fstat(in, &st) != 0) {
        close(in);
        return kCopyOpenError;
    }
    // The callback overwrites this only once the temporary file is open, so a target that cannot
    // be created reports an open error.
    int rc = kCopyOpenError;  // until the temporary file is there
    bool written = platReplaceFile(to, static_cast<int>(st.st_mode & 07777), [&](int out) {
                       int err = 0;
                       rc = copyFd(in, out, &err);
                       return err;
                   }) == 0;
    close(in);
    if (written) return 0;
    return rc == 0 ? kCopyWriteError : rc;  // copied, but not put in place
}

int platRemoveTempsAt(int folder, const std::vector<std::string>& targets) {
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open.
    int own = dup(folder);
    DIR* dir = own < 0 ? nullptr : fdopendir(own);
    if (!dir) {
        if (own >= 0) close(own);
        return 0;
    }
    rewinddir(dir);  // the copy shares the caller's position
    int removed = 0;
    while (dirent* ent = readdir(dir)) {
        if (!isTempOfAny(ent->d_name, targets)) continue;
        struct stat st {};
        // Links are not followed, so a link or folder with a matching name is left alone.
        if (fstatat(folder, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            unlinkat(folder, ent->d_name, 0) == 0)
            ++removed;
    }
    closedir(dir);
    return removed;
}

int platRemoveTemps(const std::string& folder, const std::vector<std::string>& targets) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened counts as nothing removed.
    if (fd < 0) return 0;
    int removed = platRemoveTempsAt(fd, targets);
    close(fd);
    return removed;
}
