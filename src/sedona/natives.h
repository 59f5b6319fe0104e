// What the native kits share: their functions (declared from the native
// list), parameter helpers, the reset hooks of the kits that hold open
// resources, and the clocks tests replace.
#pragma once

#include <cstdint>

#include "sedona/native_list.h"
#include "sedona/sedona.h"

#define SVM_DECLARE_N(fn) Cell fn(SvmContext* vm, Cell* params)
#define SVM_DECLARE_W(fn) int64_t fn(SvmContext* vm, Cell* params)
#define SVM_DECLARE(kit, method, kitName, cls, name, fn, kind) SVM_DECLARE_##kind(fn);
SVM_NATIVES(SVM_DECLARE)
#undef SVM_DECLARE

// The VM's version: logged by the host, given by getPlatVersion.
constexpr const char* kSvmVersion = "Quarvex 4.0.0";

// The embedded platform manifest: a ZIP archive holding
// platformManifest.xml, generated at build time from the native list.
extern const uint8_t pmImage[];
extern const uint32_t pmSize;

// Closing what a kit opened, called by svmNativesReset.
void svmFilesReset(SvmContext* vm);
void svmInetReset(SvmContext* vm);

// ---------------------------------------------------------------------------
// Parameters: a long or double takes two cells, low word first.
inline int64_t wideParam(const Cell* p) { return int64_t(uint64_t(p[0].aval) | uint64_t(p[1].aval) << 32); }
inline Cell intCell(int32_t v) {
    Cell c;
    c.ival = v;
    return c;
}
inline Cell addrCell(uint32_t a) {
    Cell c;
    c.aval = a;
    return c;
}
inline Cell floatCell(float f) {
    Cell c;
    c.fval = f;
    return c;
}

// Host pointer to len (> 0) bytes at array + offset. A null array ends the
// run with kSvmFaultNull, bytes outside the arena (or, for svmBytesW, in the
// image) with kSvmFaultArena; both give null. Valid until the next
// allocation.
uint8_t* svmBytes(SvmContext* vm, uint32_t array, int32_t offset, int32_t len);
uint8_t* svmBytesW(SvmContext* vm, uint32_t array, int32_t offset, int32_t len);
// The NUL-terminated text at addr; null (and the run ends as above) when it
// is 0 or does not end inside the arena.
const char* svmTextParam(SvmContext* vm, uint32_t addr);

// The text natives' result buffer: "%f" of the largest double fits.
constexpr uint32_t kStrBufBytes = 320;

// ---------------------------------------------------------------------------
// Clocks. Tests put their own in place; null restores the platform's.

// A 32-bit millisecond counter that wraps; setting one also forgets the
// readings of the previous clock.
using SvmTickClock = uint32_t (*)();
void svmSetTickClock(SvmTickClock clock);
// Seconds since 1970-01-01T00:00:00Z.
using SvmWallClock = int64_t (*)();
void svmSetWallClock(SvmWallClock clock);
int64_t svmWallClock();
