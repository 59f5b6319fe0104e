// Kit sys, class Sys: memory, byte arrays, text formatting, bit casts, the
// tick clock and sleep.
#include <clocale>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <random>

#include "platform/platform.h"
#include "sedona/natives.h"
#include "sedona/svm_arena.h"

namespace {

// Formats into the shared result buffer with the C locale, whatever locale
// the process runs with; its address, or null before svmNativesStart.
template <typename... A>
Cell formatted(SvmContext* vm, const char* format, A... args) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    uint32_t at = vm->natives.strbuf;
    // Natives write the buffer the application only reads.
    char* buf = at ? reinterpret_cast<char*>(ArenaView(vm->arena).at(at, kStrBufBytes)) : nullptr;
    if (!buf) return zeroCell;
    locale_t previous = cLocale ? uselocale(cLocale) : locale_t(0);
    std::snprintf(buf, kStrBufBytes, format, args...);
    if (cLocale) uselocale(previous);
    return addrCell(at);
}

// Tick state: the last reading of the 32-bit millisecond counter and the
// wraps seen so far.
struct TickState {
    SvmTickClock clock = nullptr;  // null: the platform's
    uint32_t last = 0;
    int64_t wraps = 0;  // milliseconds added by wraps
};
TickState ticks;

// The tick lock, made at its first use.
plat_mutex* tickMutex() {
    static plat_mutex* const m = platMutexNew();
    return m;
}

// Applies op to len bytes of an array parameter; nothing for len <= 0.
template <typename Op>
Cell eachByte(SvmContext* vm, const Cell* p, Op op) {
    int32_t len = p[3].ival;
    if (len <= 0) return zeroCell;
    uint8_t* b = svmBytesW(vm, p[1].aval, p[2].ival, len);
    uint8_t v = uint8_t(p[0].aval);
    if (b)
        for (int32_t i = 0; i < len; ++i) b[i] = op(b[i], v);
    return zeroCell;
}

}  // namespace

void svmSetTickClock(SvmTickClock clock) {
    PlatLock hold(tickMutex());
    ticks = TickState{};
    ticks.clock = clock;
}

Cell sys_Sys_platformType(SvmContext* vm, Cell*) { return addrCell(vm->natives.platformType); }

Cell sys_Sys_copy(SvmContext* vm, Cell* p) {
    int32_t len = p[4].ival;
    if (len <= 0) return zeroCell;
    const uint8_t* from = svmBytes(vm, p[0].aval, p[1].ival, len);
    uint8_t* to = from ? svmBytesW(vm, p[2].aval, p[3].ival, len) : nullptr;
    if (to) std::memmove(to, from, size_t(len));
    return zeroCell;
}

// A negative size is one no arena holds.
Cell sys_Sys_malloc(SvmContext* vm, Cell* p) { return addrCell(svmMalloc(vm, p[0].aval)); }

Cell sys_Sys_free(SvmContext* vm, Cell* p) {
    if (p[0].aval) svmFree(vm, p[0].aval);
    return zeroCell;
}

Cell sys_Sys_intStr(SvmContext* vm, Cell* p) { return formatted(vm, "%d", p[0].ival); }
Cell sys_Sys_hexStr(SvmContext* vm, Cell* p) { return formatted(vm, "%x", p[0].aval); }
Cell sys_Sys_longStr(SvmContext* vm, Cell* p) { return formatted(vm, "%" PRId64, wideParam(p)); }
Cell sys_Sys_longHexStr(SvmContext* vm, Cell* p) { return formatted(vm, "%" PRIx64, uint64_t(wideParam(p))); }
Cell sys_Sys_floatStr(SvmContext* vm, Cell* p) { return formatted(vm, "%f", double(p[0].fval)); }
Cell sys_Sys_doubleStr(SvmContext* vm, Cell* p) { return formatted(vm, "%f", bitsToF64(uint64_t(wideParam(p)))); }

Cell sys_Sys_floatToBits(SvmContext*, Cell* p) { return p[0]; }
int64_t sys_Sys_doubleToBits(SvmContext*, Cell* p) { return wideParam(p); }
Cell sys_Sys_bitsToFloat(SvmContext*, Cell* p) { return p[0]; }
int64_t sys_Sys_bitsToDouble(SvmContext*, Cell* p) { return wideParam(p); }

// Nanoseconds of a millisecond counter that does not wrap: each time the
// 32-bit reading goes backwards it has wrapped once more.
int64_t sys_Sys_ticks(SvmContext*, Cell*) {
    PlatLock hold(tickMutex());
    uint32_t now = ticks.clock ? ticks.clock() : platTickMs();
    if (now < ticks.last) ticks.wraps += int64_t(1) << 32;
    ticks.last = now;
    return (ticks.wraps + now) * 1000000;
}

Cell sys_Sys_sleep(SvmContext*, Cell* p) {
    svmSleepNs(wideParam(p));
    return zeroCell;
}

// Unsigned bytes up to the first difference.
Cell sys_Sys_compareBytes(SvmContext* vm, Cell* p) {
    int32_t len = p[4].ival;
    if (len <= 0) return zeroCell;
    const uint8_t* a = svmBytes(vm, p[0].aval, p[1].ival, len);
    const uint8_t* b = a ? svmBytes(vm, p[2].aval, p[3].ival, len) : nullptr;
    if (!b) return zeroCell;
    for (int32_t i = 0; i < len; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? negOneCell : oneCell;
    return zeroCell;
}

Cell sys_Sys_setBytes(SvmContext* vm, Cell* p) {
    return eachByte(vm, p, [](uint8_t, uint8_t v) { return v; });
}
Cell sys_Sys_andBytes(SvmContext* vm, Cell* p) {
    return eachByte(vm, p, [](uint8_t b, uint8_t v) { return uint8_t(b & v); });
}
Cell sys_Sys_orBytes(SvmContext* vm, Cell* p) {
    return eachByte(vm, p, [](uint8_t b, uint8_t v) { return uint8_t(b | v); });
}

Cell sys_Sys_scodeAddr(SvmContext* vm, Cell*) { return addrCell(vm->codeBase); }

// Non-negative 31-bit numbers; each VM thread has its own generator.
Cell sys_Sys_rand(SvmContext*, Cell*) {
    thread_local std::mt19937 generator{std::random_device{}()};
    return intCell(int32_t(generator() >> 1));
}
