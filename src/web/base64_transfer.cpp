// save64 and load64: files uploaded in chunks and downloaded, carried as
// base64 text inside rdom documents.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/safe_path.h"
#include "web/http_private.h"
#include "web/web_private.h"

namespace {

// The upload is collected here, in the working folder, until its last chunk.
const char kCollectFile[] = "tmp_file";
constexpr long kLastChunk = -1;
// Bytes read from a file at once: whole groups of three.
constexpr size_t kReadBlock = 3 * 16384;
// A streamed reply leaves in blocks of this many characters; a block
// starting inside a group of four needs one group more.
constexpr size_t kStreamBlock = 32768;
constexpr size_t kStreamGroups = kStreamBlock / 4 + 1;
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

// Reads up to n bytes at offset, going on after short reads; the count.
size_t readAt(int fd, uint8_t* to, size_t n, off_t offset) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, to + got, n - got, offset + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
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

// Over HTTP the file is handed to the server, which sends it in blocks;
// called in process, the whole text is built here.
int loadFile(std::string& reply, const char* path, rdom_stream_t* stream) {
    struct stat st {};
    int fd = platOpenInside(kWorkingFolder, path, PLAT_OPEN_READ, &st);
    if (fd < 0) return RDOM_FILE_NOT_FOUND;
    reply += ack_str;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (stream) {
        *stream = rdom_stream_t{fd, size, "</rdom>"};
        return RDOM_SUCCESS;
    }
    std::vector<uint8_t> bytes(kReadBlock);
    std::vector<char> text(kReadBlock / 3 * 4);
    for (uint64_t at = 0; at < size;) {
        size_t want = size - at < kReadBlock ? static_cast<size_t>(size - at) : kReadBlock;
        size_t got = readAt(fd, bytes.data(), want, static_cast<off_t>(at));
        reply.append(text.data(), encodeBytes(bytes.data(), got, text.data()));
        if (got < want) break;  // a file cut short while read sends what it held
        at += got;
    }
    close(fd);
    reply += "</rdom>";
    return RDOM_SUCCESS;
}

namespace {

// One load64 reply on its way: its text, the file in base64, the tail.
struct Streamed {
    std::string head;
    rdom_stream_t file;
    uint64_t textSize() const { return (file.size + 2) / 3 * 4; }
    uint64_t total() const { return head.size() + textSize() + file.tail.size(); }
};

size_t copyFrom(const std::string& s, uint64_t at, char* buf, size_t max) {
    size_t n = std::min<uint64_t>(max, s.size() - at);
    std::memcpy(buf, s.data() + at, n);
    return n;
}

// At most max characters of the file's base64 text from character at; 0
// when the file no longer holds the bytes they encode.
size_t encodedAt(const Streamed& s, uint64_t at, char* buf, size_t max) {
    uint8_t raw[kStreamGroups * 3];
    char text[kStreamGroups * 4];
    size_t skip = at % 4;
    uint64_t first = at / 4 * 3;
    size_t groups = std::min<size_t>((skip + max + 3) / 4, kStreamGroups);
    size_t bytes = std::min<uint64_t>(groups * 3, s.file.size - first);
    if (readAt(s.file.fd, raw, bytes, static_cast<off_t>(first)) < bytes) return 0;
    size_t n = std::min(encodeBytes(raw, bytes, text) - skip, max);
    std::memcpy(buf, text + skip, n);
    return n;
}

// The reply is made as the client takes it, so a connection holds one
// block of it however large the file. A file that shrank ends the reply
// with an error: its length has already been announced.
ssize_t streamReader(void* cls, uint64_t pos, char* buf, size_t max) {
    const auto* s = static_cast<const Streamed*>(cls);
    uint64_t textAt = s->head.size(), tailAt = textAt + s->textSize();
    size_t done = 0;
    while (done < max && pos + done < s->total()) {
        uint64_t at = pos + done;
        size_t n = at < textAt   ? copyFrom(s->head, at, buf + done, max - done)
                   : at < tailAt ? encodedAt(*s, at - textAt, buf + done, max - done)
                                 : copyFrom(s->file.tail, at - tailAt, buf + done, max - done);
        if (n == 0) return MHD_CONTENT_READER_END_WITH_ERROR;
        done += n;
    }
    return static_cast<ssize_t>(done);
}

void freeStreamed(void* cls) {
    auto* s = static_cast<Streamed*>(cls);
    close(s->file.fd);
    delete s;
}

}  // namespace

MHD_Response* streamedReply(std::string& text, const rdom_stream_t& stream) {
    auto* s = new Streamed{std::move(text), stream};
    MHD_Response* r = MHD_create_response_from_callback(s->total(), kStreamBlock, streamReader, s, freeStreamed);
    if (!r) freeStreamed(s);
    return r;
}
