// What every native kit relies on: the program's own bytes placed in the
// arena at each VM start, the one call that closes what the kits opened, and
// the checked access to a native's array and text parameters.
#include <cstring>
#include <string>

#include "core/globals.h"
#include "sedona/natives.h"
#include "sedona/svm_arena.h"

namespace {

constexpr const char* kPlatformType = "sys::PlatformService";

// Places text and its NUL in the arena and gives the address. The copy in t supplies the NUL,
// which platform_id lacks when it fills its whole array.
uint32_t addText(SvmContext* vm, const char* text, size_t len) {
    std::string t(text, len);
    return svmArenaAddConst(vm, t.c_str(), uint32_t(t.size() + 1));
}

uint8_t* bytesAt(SvmContext* vm, uint32_t array, int32_t offset, int32_t len, bool write) {
    if (array == 0) {
        svmFault(vm, kSvmFaultNull);
        return nullptr;
    }
    // Added in 64 bits, so a sum below 0 or past 32 bits is seen and not wrapped: array 16 with
    // offset -20 gives -4 and ends in kSvmFaultArena.
    int64_t at = int64_t(array) + offset;
    // A negative len counts as 0; converted directly, it would become a huge size.
    uint64_t n = len > 0 ? uint64_t(len) : 0;
    ArenaView v(vm->arena);
    uint8_t* p = at < 0 ? nullptr : write ? v.atW(uint64_t(at), n) : v.at(uint64_t(at), n);
    if (!p) svmFault(vm, kSvmFaultArena);
    return p;
}

}  // namespace

// The reset runs first, closing what an earlier run left open. An address of 0 means that an item
// was not placed: the later ones are still tried, but the start returns false.
bool svmNativesStart(SvmContext* vm) {
    svmNativesReset(vm);
    SvmNativeState& n = vm->natives;
    n.platformType = addText(vm, kPlatformType, std::strlen(kPlatformType));
    n.platVersion = addText(vm, kSvmVersion, std::strlen(kSvmVersion));
    n.platformId = addText(vm, platform_id, strnlen(platform_id, sizeof platform_id));
    n.pmImage = svmArenaAddConst(vm, pmImage, pmSize);
    std::string zeros(kStrBufBytes, '\0');
    n.strbuf = svmArenaAddConst(vm, zeros.data(), kStrBufBytes);
    return n.platformType && n.platVersion && n.platformId && n.pmImage && n.strbuf;
}

void svmNativesReset(SvmContext* vm) {
    svmFilesReset(vm);
    svmInetReset(vm);
}

uint8_t* svmBytes(SvmContext* vm, uint32_t array, int32_t offset, int32_t len) {
    return bytesAt(vm, array, offset, len, false);
}

uint8_t* svmBytesW(SvmContext* vm, uint32_t array, int32_t offset, int32_t len) {
    return bytesAt(vm, array, offset, len, true);
}

const char* svmTextParam(SvmContext* vm, uint32_t addr) {
    if (addr == 0) {
        svmFault(vm, kSvmFaultNull);
        return nullptr;
    }
    const char* t = svmText(vm, addr);
    if (!t) svmFault(vm, kSvmFaultArena);
    return t;
}
