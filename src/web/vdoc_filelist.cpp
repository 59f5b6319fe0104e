// The "fileList" document: its rpc lists the files of the log, web and
// build folders.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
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

// The log and web folders, or a build folder below platforms.
bool listable(const char* path) {
    bool named = std::strcmp(path, "logs") == 0 || std::strcmp(path, "html") == 0 ||
                 std::strncmp(path, "platforms", std::strlen("platforms")) == 0;
    return named && !hasParentComponent(path);
}

// A folder for what its status says; anything else, or an entry whose
// status cannot be read, a regular file.
uint8_t entryType(const std::string& folder, const char* name) {
    struct stat st {};
    if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kTypeDir;
    return kTypeReg;
}

// The entries in the order the folder yields them.
int fileListRpc(Document* request, std::string& reply) {
    const char* fcn = rpcArg(request, "fcn");
    if (!fcn) return RDOM_TAG_NOT_FOUND;
    if (std::strcmp(fcn, "list") != 0) return RDOM_RPC_NOT_DEFINED;
    const char* path = rpcArg(request, "path");
    if (!path) return RDOM_TAG_NOT_FOUND;
    if (!listable(path)) return RDOM_ILLEGAL_VALUE;
    DIR* dir = opendir(path);
    if (!dir) return RDOM_DATA_READ_ERROR;
    reply += ack_str;
    reply += "<list>";
    while (dirent* entry = readdir(dir)) {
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
