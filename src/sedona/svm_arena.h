// The one place where arena offsets become host pointers, and the
// little-endian loads and stores the VM uses on them.
#pragma once

#include <cstdint>
#include <cstring>

#include "sedona/sedona.h"

// For the small functions the interpreter calls in every handler: inlined
// into its one big function whatever its size, so that its registers stay
// in machine registers.
#define SVM_INLINE inline __attribute__((always_inline))

// A snapshot of the arena's extent. Taken again after anything that may
// allocate (a native call), since the arena may then move.
struct ArenaView {
    uint8_t* base;
    uint64_t size;
    uint32_t readOnlyEnd;

    SVM_INLINE explicit ArenaView(SvmArena& a) : base(a.mem.data()), size(a.mem.size()), readOnlyEnd(a.readOnlyEnd) {}

    // Host pointer to len bytes at off, or null when they leave the arena.
    SVM_INLINE uint8_t* at(uint64_t off, uint64_t len) const { return off + len <= size ? base + off : nullptr; }
    // The same for a store: the image and its guard are read-only.
    SVM_INLINE uint8_t* atW(uint64_t off, uint64_t len) const {
        return off >= readOnlyEnd && off + len <= size ? base + off : nullptr;
    }
    // The offset of a pointer that at() gave.
    SVM_INLINE uint64_t offsetOf(const uint8_t* p) const { return uint64_t(p - base); }
};

// Bytes of 0xFF (a bad opcode) after the image, more than the operands of
// any opcode, so that running off the end faults.
constexpr uint32_t kImageGuardBytes = 8;

// Cells around the stack segment, more than any single opcode reaches past
// sp or fp (a u8 parameter or local index, a few operand cells), so that the
// interpreter only has to keep sp and fp inside the segment.
constexpr uint32_t kStackGuardCells = 272;
// Allocates a stack segment of bytes (a multiple of 4) with its guards and
// sets stackBase and stackMaxSize; false when there is no memory.
bool svmAllocStack(SvmContext* vm, uint32_t bytes);

// The VM's numbers are little-endian like the host, so each read is one
// unaligned load (small enough to be inlined into every handler).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the VM's numbers are the host's own");
SVM_INLINE uint32_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
SVM_INLINE uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
SVM_INLINE uint64_t rd64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
SVM_INLINE void wr16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
SVM_INLINE void wr32(uint8_t* p, uint32_t v) {
    wr16(p, v);
    wr16(p + 2, v >> 16);
}
SVM_INLINE void wr64(uint8_t* p, uint64_t v) {
    wr32(p, uint32_t(v));
    wr32(p + 4, uint32_t(v >> 32));
}

// The same bits read as another type of the same size.
template <typename To, typename From>
SVM_INLINE To bitCast(From v) {
    static_assert(sizeof(To) == sizeof(From), "a bit cast keeps the size");
    To t;
    std::memcpy(&t, &v, sizeof t);
    return t;
}
SVM_INLINE float bitsToF32(uint32_t b) { return bitCast<float>(b); }
SVM_INLINE uint32_t f32ToBits(float f) { return bitCast<uint32_t>(f); }
SVM_INLINE double bitsToF64(uint64_t b) { return bitCast<double>(b); }
SVM_INLINE uint64_t f64ToBits(double d) { return bitCast<uint64_t>(d); }
