// Kit sys, class FileStore: the application's files below the VM's home
// folder. Handles index the context's table of open files. A name that
// could reach outside the home folder (empty, absolute, a ".." component, a
// backslash, or a symbolic link leading out) is answered as a failed open,
// size or rename; so is a name that is not a regular file, which could
// block the VM thread (a FIFO). Names are resolved race-free on open
// descriptors, so a link swapped in meanwhile cannot lead out either.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/safe_path.h"
#include "sedona/natives.h"

namespace {

// A NUL ends the name, so none can hide inside it.
bool nameAllowed(const char* name) { return platIsRelativeInside(name) && !std::strchr(name, '\\'); }

FILE* fileOf(SvmContext* vm, const Cell& handle) {
    int32_t h = handle.ival;
    return h >= 1 && h <= kSvmMaxOpenFiles ? vm->natives.files[size_t(h - 1)] : nullptr;
}

int freeSlot(SvmContext* vm) {
    for (int i = 0; i < kSvmMaxOpenFiles; ++i)
        if (!vm->natives.files[size_t(i)]) return i;
    return -1;
}

Cell openFailed(const char* path, const char* mode, int err) {
    std::printf("fopen('%s', '%s') failed, errno=%d (%s)\n", path, mode, err, platErrorText(err).c_str());
    std::fflush(stdout);
    return zeroCell;
}

}  // namespace

void svmFilesReset(SvmContext* vm) {
    for (FILE*& f : vm->natives.files) {
        if (f) std::fclose(f);
        f = nullptr;
    }
}

Cell sys_FileStore_doSize(SvmContext* vm, Cell* p) {
    const char* name = svmTextParam(vm, p[0].aval);
    struct stat st {};
    if (!name || !nameAllowed(name) || platStatInside(svmHomePath(), name, &st) != 0) return negOneCell;
    return addrCell(uint32_t(uint64_t(st.st_size)));
}

// Modes: "r" reads, "w" writes from empty (its missing folders made
// first), "m" reads and writes what is there (created when missing, in a
// folder that exists).
Cell sys_FileStore_doOpen(SvmContext* vm, Cell* p) {
    const char* name = svmTextParam(vm, p[0].aval);
    const char* mode = name ? svmTextParam(vm, p[1].aval) : nullptr;
    if (!mode || std::strlen(mode) != 1) return zeroCell;
    const char* how = mode[0] == 'r' ? "rb" : mode[0] == 'w' ? "wb" : mode[0] == 'm' ? "r+b" : nullptr;
    if (!how) return zeroCell;
    const char* path = homePathA(name);
    if (!nameAllowed(name)) return openFailed(path, how, EACCES);
    int slot = freeSlot(vm);
    if (slot < 0) return openFailed(path, how, EMFILE);
    std::string home = svmHomePath();
    if (mode[0] == 'w') {
        std::string leaf;
        int folder = platOpenFolderOf(home, name, &leaf, true);
        if (folder >= 0) close(folder);
    }
    plat_open_t open = mode[0] == 'r' ? PLAT_OPEN_READ : mode[0] == 'w' ? PLAT_OPEN_WRITE : PLAT_OPEN_UPDATE;
    int fd = platOpenInside(home, name, open, nullptr);
    FILE* f = fd >= 0 ? fdopen(fd, how) : nullptr;
    if (!f) {
        int err = errno;
        if (fd >= 0) close(fd);
        return openFailed(path, how, err);
    }
    vm->natives.files[size_t(slot)] = f;
    return intCell(slot + 1);
}

Cell sys_FileStore_doRead(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    int c = f ? std::fgetc(f) : EOF;
    return c == EOF ? negOneCell : intCell(c);
}

Cell sys_FileStore_doReadBytes(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    if (!f || std::feof(f) || std::ferror(f)) return negOneCell;
    int32_t len = p[3].ival;
    if (len <= 0) return zeroCell;
    uint8_t* to = svmBytesW(vm, p[1].aval, p[2].ival, len);
    return to ? intCell(int32_t(std::fread(to, 1, size_t(len), f))) : zeroCell;
}

// 1 when the write reports the value itself, so one outside 0..255 gives 0.
Cell sys_FileStore_doWrite(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    if (!f) return negOneCell;
    return std::fputc(int(p[1].aval & 0xFF), f) == p[1].ival ? oneCell : zeroCell;
}

Cell sys_FileStore_doWriteBytes(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    if (!f) return negOneCell;
    int32_t len = p[3].ival;
    if (len <= 0) return len == 0 ? oneCell : zeroCell;
    const uint8_t* from = svmBytes(vm, p[1].aval, p[2].ival, len);
    return from && std::fwrite(from, 1, size_t(len), f) == size_t(len) ? oneCell : zeroCell;
}

Cell sys_FileStore_doTell(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    return f ? intCell(int32_t(std::ftell(f))) : negOneCell;
}

Cell sys_FileStore_doSeek(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    if (!f) return negOneCell;
    return std::fseek(f, long(p[1].ival), SEEK_SET) == 0 ? oneCell : zeroCell;
}

Cell sys_FileStore_doFlush(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    if (!f) return negOneCell;
    std::fflush(f);
    return zeroCell;
}

Cell sys_FileStore_doClose(SvmContext* vm, Cell* p) {
    FILE* f = fileOf(vm, p[0]);
    if (!f) return negOneCell;
    vm->natives.files[size_t(p[0].ival - 1)] = nullptr;
    if (std::fclose(f) == 0) return oneCell;
    std::printf("ERROR: Cannot close file\n");
    std::fflush(stdout);
    return zeroCell;
}

// The rename replaces an existing new name in one step, so a failed rename
// never loses it.
Cell sys_FileStore_rename(SvmContext* vm, Cell* p) {
    const char* from = svmTextParam(vm, p[0].aval);
    const char* to = from ? svmTextParam(vm, p[1].aval) : nullptr;
    if (!to || !nameAllowed(from) || !nameAllowed(to)) return zeroCell;
    return platRenameInside(svmHomePath(), from, to) == 0 ? oneCell : zeroCell;
}
