// GET: a URL becomes a file of html/, logs/ or platforms/. A file of web
// page size goes out whole with its headers, a larger one in blocks.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// POSIX basename and dirname: basename("/") is "/".
#include <libgen.h>

#include "core/globals.h"
#include "platform/safe_path.h"
#include "web/http_private.h"
#include "web/served_folders.h"
#include "web/web_private.h"

namespace {

const char notFoundPage[] =
    "<html><head><title>File not found</title></head><body><h1>File not found</h1></body></html>";

// A file up to this size is read whole and leaves with its headers in one
// write, which is what makes the pages and pictures of the web folder
// quick; and the copy is what the client gets, even when the file is
// rewritten meanwhile. A larger one streams in blocks, so a connection
// never holds more than a block of it. (The library's file-descriptor
// responses are not used: a file that shrinks while one is being sent
// keeps the server thread spinning on it for as long as the client waits.)
constexpr off_t kWholeFileMax = 128 * 1024;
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
    if (folder[0] == '/' && isServedFolder(folder.c_str() + 1)) return folder.substr(1) + "/" + base;
    return htmlPath + base;
}

void addContentTypes(MHD_Response* r, const std::string& base) {
    for (const content_type_t& t : kContentTypes)
        if (base.find(t.lower) != std::string::npos || base.find(t.upper) != std::string::npos)
            MHD_add_response_header(r, "Content-Type", t.type);
}

MHD_Result queueResponse(MHD_Connection* connection, MHD_Response* r, const std::string& base) {
    addContentTypes(r, base);
    MHD_Result ret = MHD_queue_response(connection, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ret;
}

// The file's bytes in one block for the response to free: `size` of them,
// or all to its end when its size is not known (0); a file that shrank
// gives what is left. NULL on a read error.
char* readWhole(int fd, size_t size, size_t* got) {
    size_t cap = size ? size : kBlockSize;
    char* data = static_cast<char*>(std::malloc(cap));
    *got = 0;
    while (data) {
        if (size && *got == size) return data;
        if (*got == cap) {
            char* bigger = static_cast<char*>(std::realloc(data, cap * 2));
            if (!bigger) break;
            data = bigger;
            cap *= 2;
        }
        ssize_t n = read(fd, data + *got, cap - *got);
        if (n == 0) return data;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        *got += static_cast<size_t>(n);
    }
    std::free(data);
    return nullptr;
}

MHD_Result sendWhole(MHD_Connection* connection, int fd, size_t size, const std::string& base) {
    size_t got = 0;
    char* data = readWhole(fd, size, &got);
    close(fd);
    if (!data) return queueText(connection, MHD_HTTP_NOT_FOUND, notFoundPage, nullptr);
    MHD_Response* r = MHD_create_response_from_buffer(got, data, MHD_RESPMEM_MUST_FREE);
    if (!r) {
        std::free(data);
        return MHD_NO;
    }
    return queueResponse(connection, r, base);
}

// A short read means the file shrank under us: the response ends with an
// error rather than asking again for bytes that are not there.
ssize_t file_reader(void* cls, uint64_t pos, char* buf, size_t max) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(cls));
    ssize_t n = pread(fd, buf, max, static_cast<off_t>(pos));
    if (n <= 0 || static_cast<size_t>(n) < max) return MHD_CONTENT_READER_END_WITH_ERROR;
    return n;
}

void file_free_callback(void* cls) { close(static_cast<int>(reinterpret_cast<intptr_t>(cls))); }

// The response owns the descriptor from here and closes it when the
// library is done with it.
MHD_Result sendBlocks(MHD_Connection* connection, int fd, uint64_t size, const std::string& base) {
    MHD_Response* r = MHD_create_response_from_callback(
        size, kBlockSize, file_reader, reinterpret_cast<void*>(static_cast<intptr_t>(fd)), file_free_callback);
    if (!r) {
        close(fd);
        return MHD_NO;
    }
    return queueResponse(connection, r, base);
}

}  // namespace

// Only regular files inside the working folder are opened, without
// blocking, so a folder or a FIFO can never stall the server thread.
MHD_Result sendGetResponse(const char* url, MHD_Connection* connection) {
    if (platHasParentComponent(url)) return queueText(connection, MHD_HTTP_NOT_FOUND, notFoundPage, nullptr);
    std::string base = baseName(url);
    struct stat st {};
    int fd = platOpenInside(kWorkingFolder, filePath(base, dirName(url)).c_str(), PLAT_OPEN_READ, &st);
    if (fd < 0) return queueText(connection, MHD_HTTP_NOT_FOUND, notFoundPage, nullptr);
    if (st.st_size <= kWholeFileMax) return sendWhole(connection, fd, static_cast<size_t>(st.st_size), base);
    return sendBlocks(connection, fd, static_cast<uint64_t>(st.st_size), base);
}
