// Files below a folder, reached race-free. A path stays below its folder
// when it is relative, not empty, holds no ".." component, and every
// symbolic link on its way, its last component included, leads to
// somewhere inside the folder. Where a path leads is judged on the open
// descriptor, so a link swapped in between checking and using cannot lead
// out, and nothing outside is ever opened, created, truncated or renamed.
// Only regular files are opened as files, and never in a way that blocks,
// so a FIFO or a device cannot stall the caller.
//
// Failures set errno: EACCES for a path that leads out (or has not the
// shape above), EISDIR for a folder and ENXIO for anything else that is
// not a regular file where one is wanted, otherwise the system's own.
#pragma once

#include <sys/stat.h>

#include <string>

bool platHasParentComponent(const char* path);
// Relative, not empty, no ".." component: the shape checked before any
// file system access.
bool platIsRelativeInside(const char* path);

enum plat_open_t {
    PLAT_OPEN_READ,    // reading
    PLAT_OPEN_WRITE,   // writing from empty; created when missing
    PLAT_OPEN_UPDATE,  // reading and writing what is there; created when missing
};

// Opens the regular file at path below folder: its descriptor (closed on
// exec), or -1. *st, when given, receives its status. A file is created
// only in a real folder, never through a link.
int platOpenInside(const std::string& folder, const char* path, plat_open_t mode, struct stat* st);

// The status of whatever path names below folder (a folder too); 0 or -1.
int platStatInside(const std::string& folder, const char* path, struct stat* st);

// Opens the folder path names below folder ("" for folder itself), for
// reading its entries and as the folder of the *at calls; -1 when it is
// none.
int platOpenFolderInside(const std::string& folder, const char* path);

// Opens the folder below folder that path (which need not exist) lies in,
// as platOpenFolderInside does; *leaf receives path's last component.
// makeFolders: the missing folders on the way are created first.
int platOpenFolderOf(const std::string& folder, const char* path, std::string* leaf, bool makeFolders);

// Renames from to to, both below folder, replacing an existing to in one
// step; 0 or -1. A name that is a link is renamed itself, and only when it
// leads inside.
int platRenameInside(const std::string& folder, const char* from, const char* to);
