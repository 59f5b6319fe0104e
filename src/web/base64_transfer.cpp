// save64 and load64: files uploaded in chunks and downloaded, carried as
// base64 text inside rdom documents.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/safe_path.h"
#include "web/web_private.h"

namespace {

// The upload is collected here, in the working folder, until its last chunk.
const char kCollectFile[] = "tmp_file";
constexpr long kLastChunk = -1;
// load64 holds the whole reply in memory: a file larger than this is refused.
constexpr off_t kMaxDownloadBytes = 64 << 20;
constexpr int kTempNameTries = 16;

int cur_file = -1;  // the collecting file of the upload in progress

void endUpload() {
    if (cur_file >= 0) close(cur_file);
    cur_file = -1;
}

// Never through a link, and only ever a regular file.
int startUpload() {
    int fd = open(kCollectFile, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool copyAll(int from, int to) {
    if (lseek(from, 0, SEEK_SET) != 0) return false;
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
        ssize_t r = read(from, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        if (!writeAll(to, buf.data(), static_cast<size_t>(r))) return false;
    }
}

// A fresh file in the folder; *name receives its name there.
int createTemp(int folder, mode_t mode, std::string* name) {
    static unsigned serial = 0;
    for (int i = 0; i < kTempNameTries; ++i) {
        *name = std::string(kCollectFile) + "." + std::to_string(getpid()) + "." + std::to_string(serial++);
        int fd = openat(folder, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The collected bytes replace the target in one rename inside the
// target's folder, so the target is either the old file or the whole new
// one. A target that is not a regular file (a folder, a link) is left alone.
bool replaceTarget(const char* path) {
    std::string leaf;
    int folder = platOpenFolderOf(kWorkingFolder, path, &leaf, false);
    if (folder < 0) return false;
    struct stat st {};
    bool existed = fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool ok = existed ? S_ISREG(st.st_mode) : errno == ENOENT;
    std::string temp;
    int fd = ok ? createTemp(folder, 0666, &temp) : -1;
    if (fd >= 0) {
        // A replaced file keeps who may read it.
        ok = (!existed || fchmod(fd, st.st_mode & 07777) == 0) && copyAll(cur_file, fd) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && renameat(folder, temp.c_str(), folder, leaf.c_str()) == 0;
        if (!ok) unlinkat(folder, temp.c_str(), 0);
    } else {
        ok = false;
    }
    close(folder);
    return ok;
}

bool isLastChunk(const char* idx) {
    char* end = nullptr;
    long n = std::strtol(idx, &end, 10);
    return end != idx && n == kLastChunk;
}

}  // namespace

int saveFile(std::string& reply, const char* path, Document* request) {
    if (!platIsRelativeInside(path)) return RDOM_WRITE_ERROR;
    Element* root = request->m_root;
    const char* idx = root->getAttrText("idx");
    if (!idx) {
        endUpload();
        return RDOM_ATTRIBUTE_NOT_FOUND;
    }
    if (cur_file < 0) cur_file = startUpload();
    if (cur_file < 0) return RDOM_WRITE_ERROR;
    std::vector<uint8_t> bytes;
    base64asc2bin(bytes, root->m_text);
    // A chunk that did not land whole would leave a hole in the file.
    bool ok = writeAll(cur_file, bytes.data(), bytes.size());
    bool last = isLastChunk(idx);
    if (ok && last) ok = replaceTarget(path);
    if (!ok || last) {
        endUpload();
        unlink(kCollectFile);
    }
    if (!ok) return RDOM_WRITE_ERROR;
    return respond_ack(reply);
}

int loadFile(std::string& reply, const char* path) {
    struct stat st {};
    int fd = platOpenInside(kWorkingFolder, path, PLAT_OPEN_READ, &st);
    if (fd < 0) return RDOM_FILE_NOT_FOUND;
    if (st.st_size > kMaxDownloadBytes) {
        close(fd);
        return RDOM_BUFFER_OVERFLOW;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t have = 0;
    while (have < bytes.size()) {
        ssize_t r = read(fd, bytes.data() + have, bytes.size() - have);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        have += static_cast<size_t>(r);
    }
    close(fd);
    bytes.resize(have);  // a file cut short while read sends what it held
    reply += ack_str;
    reply.reserve(reply.size() + (have + 2) / 3 * 4 + 8);
    char group[4];
    for (size_t i = 0; i < have; i += 3) {
        int n = have - i >= 3 ? 3 : static_cast<int>(have - i);
        encodeblock(bytes.data() + i, group, n);
        reply.append(group, 4);
    }
    reply += "</rdom>";
    return RDOM_SUCCESS;
}
