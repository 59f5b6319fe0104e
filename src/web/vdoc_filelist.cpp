// The "fileList" document: its rpc lists the files of the log, web and
// build folders.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "platform/safe_path.h"
#include "web/rdom_reply.h"
#include "web/served_folders.h"
#include "web/vdoc.h"
#include "web/web.h"
#include "web/web_private.h"

namespace {

// Entry types by their directory-entry code; the row 255 ends the table.
struct file_type_t {
    uint8_t code;
    const char* name;
};

constexpr uint8_t kTypeDir = 4;
constexpr uint8_t kTypeReg = 8;
constexpr uint8_t kTypeEnd = 255;

const file_type_t file_type[] = {
    {0, "DT_UNKNOWN"}, {1, "DT_FIFO"}, {2, "DT_CHR"},   {4, "DT_DIR"},      {6, "DT_BLK"},
    {8, "DT_REG"},     {10, "DT_LNK"}, {12, "DT_SOCK"}, {kTypeEnd, "NULL"},
};

const char* typeName(uint8_t code) {
    const file_type_t* t = file_type;
    while (t->code != code && t->code != kTypeEnd) ++t;
    return t->name;
}

// A served folder that no ".." component leads out of.
bool listable(const char* path) { return isServedFolder(path) && !platHasParentComponent(path); }

// A folder inside the working folder for what its status says ("." and
// ".." of a listed folder always are); anything else, a link leading out
// or an entry whose status cannot be read, a regular file.
uint8_t entryType(const std::string& folder, const char* name) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return kTypeDir;
    struct stat st {};
    if (platStatInside(kWorkingFolder, (folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kTypeDir;
    return kTypeReg;
}

// The length of the UTF-8 character at p that XML can carry (no control
// character, no surrogate, no U+FFFE or U+FFFF, nothing past U+10FFFF, no
// overlong form); 0 for anything else.
size_t xmlCharLength(const unsigned char* p) {
    struct lead_t {
        unsigned char mask, bits;
        size_t length;
        uint32_t least;
    };
    static const lead_t kLeads[] = {
        {0x80, 0x00, 1, 0x20}, {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
    for (const lead_t& l : kLeads) {
        if ((p[0] & l.mask) != l.bits) continue;
        uint32_t c = p[0] & static_cast<unsigned char>(~l.mask);
        for (size_t i = 1; i < l.length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return 0;  // a NUL ends the text here too
            c = c << 6 | (p[i] & 0x3Fu);
        }
        bool carried = c >= l.least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
        return carried ? l.length : 0;
    }
    return 0;
}

// A name XML cannot carry would make the whole reply unreadable.
bool xmlCarries(const char* name) {
    for (auto* p = reinterpret_cast<const unsigned char*>(name); *p;) {
        size_t n = xmlCharLength(p);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

// The entries in the order the folder yields them; the folder is opened
// as GET would, so a link out of the working folder lists nothing.
int fileListRpc(Document* request, std::string& reply) {
    const char* fcn = rpcArg(request, "fcn");
    if (!fcn) return RDOM_TAG_NOT_FOUND;
    if (std::strcmp(fcn, "list") != 0) return RDOM_RPC_NOT_DEFINED;
    const char* path = rpcArg(request, "path");
    if (!path) return RDOM_TAG_NOT_FOUND;
    if (!listable(path)) return RDOM_ILLEGAL_VALUE;
    int fd = platOpenFolderInside(kWorkingFolder, path);
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        if (fd >= 0) close(fd);
        return RDOM_DATA_READ_ERROR;
    }
    reply += ack_str;
    reply += "<list>";
    while (dirent* entry = readdir(dir)) {
        if (!xmlCarries(entry->d_name)) continue;
        reply += "<file>";
        appendTagged(reply, "type", typeName(entryType(path, entry->d_name)));
        reply += "<name>";
        // A name holding <, & and the like still reads back as itself.
        appendEscaped(reply, entry->d_name);
        reply += "</name></file>";
    }
    closedir(dir);
    reply += "</list></rdom>";
    return RDOM_SUCCESS;
}

}  // namespace

Document* fileList_setup() { return makeVirtualDoc("fileList", nullptr, nullptr, nullptr, fileListRpc, false); }
