// GET: a URL becomes a file of html/, logs/ or platforms/, streamed in
// 32768-byte blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// POSIX basename and dirname: basename("/") is "/".
#include <libgen.h>

#include "core/globals.h"
#include "web/http_private.h"
#include "web/web_private.h"

namespace {

const char notFoundPage[] =
    "<html><head><title>File not found</title></head><body><h1>File not found</h1></body></html>";
constexpr size_t kBlockSize = 32768;

struct content_type_t {
    const char* lower;
    const char* upper;
    const char* type;
};

// Each one the base name contains adds its header, in this order.
const content_type_t kContentTypes[] = {
    {"css", "CSS", "text/css"},
    {"svg", "SVG", "image/svg+xml"},
    {"xml", "XML", "text/xml"},
};

std::string baseName(const char* url) {
    std::string copy = url;
    return basename(copy.data());
}

std::string dirName(const char* url) {
    std::string copy = url;
    return dirname(copy.data());
}

// The first rule that matches; the folders of other URLs are ignored.
std::string filePath(const std::string& base, const std::string& folder) {
    if (base == "/" || base == "index.html" || base == "index.htm") return htmlPath + "index.html";
    if (folder == "/logs" || folder == "/html" || folder.compare(0, 10, "/platforms") == 0)
        return folder.substr(1) + "/" + base;
    return htmlPath + base;
}

void addContentTypes(MHD_Response* r, const std::string& base) {
    for (const content_type_t& t : kContentTypes)
        if (base.find(t.lower) != std::string::npos || base.find(t.upper) != std::string::npos)
            MHD_add_response_header(r, "Content-Type", t.type);
}

// A short read means the file shrank under us: the response ends with an
// error rather than asking again for bytes that are not there.
ssize_t file_reader(void* cls, uint64_t pos, char* buf, size_t max) {
    FILE* f = static_cast<FILE*>(cls);
    if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return MHD_CONTENT_READER_END_WITH_ERROR;
    size_t n = std::fread(buf, 1, max, f);
    if (n == 0 || n < max) return MHD_CONTENT_READER_END_WITH_ERROR;
    return static_cast<ssize_t>(n);
}

void file_free_callback(void* cls) { std::fclose(static_cast<FILE*>(cls)); }

MHD_Result queueResponse(MHD_Connection* connection, MHD_Response* r, const std::string& base) {
    addContentTypes(r, base);
    MHD_Result ret = MHD_queue_response(connection, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ret;
}

// A file whose size is not known up front is read to its end.
MHD_Result sendWhole(MHD_Connection* connection, FILE* f, const std::string& base) {
    std::vector<char> data;
    char buf[kBlockSize];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return queueText(connection, MHD_HTTP_NOT_FOUND, notFoundPage, nullptr);
    MHD_Response* r = MHD_create_response_from_buffer(data.size(), data.data(), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    return queueResponse(connection, r, base);
}

// Only a regular file inside the working folder is opened, and without
// blocking, so nothing else can stall the server thread.
FILE* openServable(const std::string& path, struct stat* st) {
    if (!isServableFile(path.c_str())) return nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    FILE* f = fstat(fd, st) == 0 && S_ISREG(st->st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!f) close(fd);
    return f;
}

}  // namespace

MHD_Result sendGetResponse(const char* url, MHD_Connection* connection) {
    if (hasParentComponent(url)) return queueText(connection, MHD_HTTP_NOT_FOUND, notFoundPage, nullptr);
    std::string base = baseName(url);
    struct stat st {};
    FILE* f = openServable(filePath(base, dirName(url)), &st);
    if (!f) return queueText(connection, MHD_HTTP_NOT_FOUND, notFoundPage, nullptr);
    if (st.st_size <= 0) return sendWhole(connection, f, base);
    MHD_Response* r = MHD_create_response_from_callback(static_cast<uint64_t>(st.st_size), kBlockSize, file_reader,
                                                        f, file_free_callback);
    if (!r) {
        std::fclose(f);
        return MHD_NO;
    }
    return queueResponse(connection, r, base);
}
