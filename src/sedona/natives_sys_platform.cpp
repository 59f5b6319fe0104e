// Kit sys: standard output (StdOutStream), texts from byte arrays (Str) and
// the platform service, whose sedonaInput and sedonaOutput are the start and
// the end of every scan of the application.
#include <cstdio>

#include "core/data_access.h"
#include "sedona/natives.h"

namespace {
constexpr int64_t kNativeMemAvailable = 314159265;
}

// A line feed also flushes, so whole lines reach the output as they end.
Cell sys_StdOutStream_doWrite(SvmContext*, Cell* p) {
    int c = int(p[0].aval & 0xFF);
    std::fputc(c, stdout);
    if (c == '\n') std::fflush(stdout);
    return oneCell;
}

Cell sys_StdOutStream_doWriteBytes(SvmContext* vm, Cell* p) {
    int32_t len = p[2].ival;
    const uint8_t* b = len > 0 ? svmBytes(vm, p[0].aval, p[1].ival, len) : nullptr;
    if (b) std::fwrite(b, 1, size_t(len), stdout);
    return oneCell;
}

Cell sys_StdOutStream_doFlush(SvmContext*, Cell*) {
    std::fflush(stdout);
    return zeroCell;
}

Cell sys_Str_fromBytes(SvmContext*, Cell* p) { return addrCell(p[0].aval + p[1].aval); }

Cell sys_PlatformService_doPlatformId(SvmContext* vm, Cell*) { return addrCell(vm->natives.platformId); }

Cell sys_PlatformService_getPlatVersion(SvmContext* vm, Cell*) { return addrCell(vm->natives.platVersion); }

int64_t sys_PlatformService_getNativeMemAvailable(SvmContext*, Cell*) { return kNativeMemAvailable; }

Cell sys_PlatformService_sedonaInput(SvmContext*, Cell*) {
    sedonaInput();
    return zeroCell;
}

Cell sys_PlatformService_sedonaOutput(SvmContext*, Cell*) {
    sedonaOutput();
    return zeroCell;
}
