// save64 and load64: files uploaded in chunks and downloaded, carried as
// base64 text inside rdom documents.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/safe_path.h"
#include "web/base64.h"
#include "web/http_private.h"
#include "web/rdom_reply.h"
#include "web/web_private.h"

namespace {

// The upload is collected here, in the working folder, until its last chunk.
const char kCollectFile[] = "tmp_file";
// While the collected bytes replace a target, this link beside the
// collecting file names the target, so that start-up finds the temporary
// file a kill left beside it.
const char kTargetRecord[] = "tmp_file.target";
constexpr long kLastChunk = -1;
// Bytes read from a file at once: whole groups of three.
constexpr size_t kReadBlock = 3 * 16384;
// A streamed reply leaves in blocks of this many characters; a block
// starting inside a group of four needs one group more.
constexpr size_t kStreamBlock = 32768;
constexpr size_t kStreamGroups = kStreamBlock / 4 + 1;

int cur_file = -1;  // the collecting file of the upload in progress

void endUpload() {
    if (cur_file >= 0) close(cur_file);
    cur_file = -1;
}

// Always a fresh regular file: whatever held the name before (a link, a
// file a kill left) is gone first, and nothing is opened through a link.
int startUpload() {
    unlink(kCollectFile);
    return open(kCollectFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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

// The collected bytes into the temporary file of the replacement.
int copyCollected(int to) {
    std::vector<uint8_t> buf(kReadBlock);
    for (off_t at = 0;;) {
        ssize_t r = pread(cur_file, buf.data(), buf.size(), at);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        if (int err = platWriteAll(to, buf.data(), static_cast<size_t>(r))) return err;
        at += r;
    }
}

// The collecting file and its record in the working folder are the
// upload's own: an upload onto them would be lost.
bool ownFile(int folder, const std::string& leaf) {
    if (leaf != kCollectFile && leaf != kTargetRecord) return false;
    struct stat here {
    }, there{};
    return stat(kWorkingFolder, &here) != 0 || fstat(folder, &there) != 0 ||
           (here.st_dev == there.st_dev && here.st_ino == there.st_ino);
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
    bool ok = (existed ? S_ISREG(st.st_mode) : errno == ENOENT) && !ownFile(folder, leaf);
    if (ok) {
        unlink(kTargetRecord);
        // A replaced file keeps who may read it.
        int mode = existed ? static_cast<int>(st.st_mode & 07777) : kReplaceDefault;
        ok = symlink(path, kTargetRecord) == 0 && platReplaceAt(folder, leaf, mode, copyCollected) == 0;
        unlink(kTargetRecord);
    }
    close(folder);
    return ok;
}

bool isLastChunk(const char* idx) {
    char* end = nullptr;
    long n = std::strtol(idx, &end, 10);
    return end != idx && n == kLastChunk;
}

// The text of the request's root as the request carries it. The tree
// leaves out a text that begins with white space (the indentation of a
// pretty-printed request), which the decoder skips anyway.
std::string rootText(const std::string& body) {
    struct Walk {
        int depth = 0;
        std::string text;
    } walk;
    xmlparser_data_t data{};
    data.avail = body.size() > INT_MAX ? 0 : static_cast<int>(body.size());
    data.cur = body.data();
    data.user = &walk;
    data.handler = [](xmlparser_data_t* d, xmlparser_event_t event) {
        auto* w = static_cast<Walk*>(d->user);
        if (event == XML_EVENT_START) ++w->depth;
        if (event == XML_EVENT_END) --w->depth;
        if (event == XML_EVENT_TEXT && w->depth == 1) w->text = d->value;
        return 0;
    };
    xmlParse(&data);
    return walk.text;
}

}  // namespace

int saveFile(std::string& reply, const char* path, Document* request, const std::string& body) {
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
    base64asc2bin(bytes, root->m_text ? root->m_text : rootText(body).c_str());
    // A chunk that did not land whole would leave a hole in the file.
    bool ok = platWriteAll(cur_file, bytes.data(), bytes.size()) == 0;
    bool last = isLastChunk(idx);
    if (ok && last) ok = replaceTarget(path);
    if (!ok || last) {
        endUpload();
        unlink(kCollectFile);
    }
    if (!ok) return RDOM_WRITE_ERROR;
    return respond_ack(reply);
}

int removeUnfinishedUpload() {
    int removed = 0;
    char target[PATH_MAX];
    ssize_t n = readlink(kTargetRecord, target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        std::string leaf;
        int folder = platOpenFolderOf(kWorkingFolder, target, &leaf, false);
        if (folder >= 0) {
            removed += platRemoveTempsAt(folder, {leaf});
            close(folder);
        }
        unlink(kTargetRecord);
    }
    struct stat st {};
    if (lstat(kCollectFile, &st) == 0 && S_ISREG(st.st_mode) && unlink(kCollectFile) == 0) ++removed;
    return removed;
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
