// The folders of the working folder whose files GET serves and the file
// list lists: the logs, the web pages, and the build folders below
// platforms.
#pragma once

#include <cstring>

#include "platform/table.h"

struct served_folder_t {
    const char* name;
    bool prefix;  // every folder whose name begins so
};

constexpr served_folder_t kServedFolders[] = {
    {"logs", false},
    {"html", false},
    {"platforms", true},
};

// A folder named from the working folder, without a leading slash.
inline bool isServedFolder(const char* folder) {
    auto serves = [&](const served_folder_t& f) {
        return f.prefix ? std::strncmp(folder, f.name, std::strlen(f.name)) == 0 : std::strcmp(folder, f.name) == 0;
    };
    return findRow(kServedFolders, serves) != nullptr;
}
