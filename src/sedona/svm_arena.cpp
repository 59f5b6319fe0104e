// The VM's memory arena: image, argument texts, data area and heap behind
// 32-bit offsets, and the field accessors the natives use on it.
#include <cstring>
#include <new>

#include "sedona/svm_arena.h"
#include "sedona/svm_fused.h"

namespace {

constexpr uint32_t kAlign = 8;

// Works in 64 bits so that an offset plus a size cannot wrap before resizeArena compares it with
// the limit. 13 gives (13 + 7) & ~7 = 16, and 16 stays 16.
uint64_t alignUp(uint64_t n) { return (n + kAlign - 1) & ~uint64_t(kAlign - 1); }

// Grows or shrinks the arena to end bytes; new bytes are zero.
bool resizeArena(SvmArena& a, uint64_t end) {
    if (end > kArenaMaxBytes) return false;
    try {
        // Growing may move the storage, so host pointers taken before are stale afterwards; if it
        // throws, the old contents stand.
        a.mem.resize(end);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Drops only the bookkeeping; the bytes stay until the caller cuts a.mem back, as its three
// callers do.
void clearHeap(SvmArena& a) {
    a.used.clear();
    a.freeBlocks.clear();
}

// Takes a fitting block from the free list, splitting off the rest.
uint32_t takeFreeBlock(SvmArena& a, uint32_t size) {
    for (auto it = a.freeBlocks.begin(); it != a.freeBlocks.end(); ++it) {
        if (it->second < size) continue;
        // Copied out first because erase invalidates the iterator. From 32 free bytes at 64, a
        // request for 8 returns 64 and leaves 24 free at 72.
        uint32_t off = it->first, rest = it->second - size;
        a.freeBlocks.erase(it);
        if (rest) a.freeBlocks.emplace(off + size, rest);
        return off;
    }
    return 0;
}

// Puts a block back, merging it with free neighbours; a free run at the top
// of the arena gives its bytes back.
void releaseBlock(SvmArena& a, uint32_t off, uint32_t size) {
    // With 16..24 and 40..48 free, releasing 16 bytes at 24 first absorbs the block at 40 (size
    // 24), then joins the one at 16: a single run of 32 bytes at 16.
    auto next = a.freeBlocks.find(off + size);
    if (next != a.freeBlocks.end()) {
        size += next->second;
        a.freeBlocks.erase(next);
    }
    auto prev = a.freeBlocks.lower_bound(off);
    if (prev != a.freeBlocks.begin()) {
        --prev;
        if (prev->first + prev->second == off) {
            off = prev->first;
            size += prev->second;
            a.freeBlocks.erase(prev);
        }
    }
    // Tested after both merges, so the whole free run at the top goes at once and no free block is
    // left ending at the arena's end.
    if (uint64_t(off) + size == a.mem.size())
        a.mem.resize(off);
    else
        a.freeBlocks.emplace(off, size);
}

const uint8_t* readAt(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t len) {
    if (addr == 0) {
        svmFault(vm, kSvmFaultNull);
        return nullptr;
    }
    // The sum is 64-bit: addr 0xFFFFFFFC with offset 8 must miss the arena, not wrap round to 4.
    // The view is built anew each time because the arena may have moved.
    const uint8_t* p = ArenaView(vm->arena).at(uint64_t(addr) + offset, len);
    if (!p) svmFault(vm, kSvmFaultArena);
    return p;
}

uint8_t* writeAt(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t len) {
    if (addr == 0) {
        svmFault(vm, kSvmFaultNull);
        return nullptr;
    }
    uint8_t* p = ArenaView(vm->arena).atW(uint64_t(addr) + offset, len);
    if (!p) svmFault(vm, kSvmFaultArena);
    return p;
}

}  // namespace

SvmContext::~SvmContext() { svmNativesReset(this); }

void svmReleaseContext(SvmContext* vm) {
    // Has to run while natives and the arena still hold their old state; the next lines overwrite
    // both.
    svmNativesReset(vm);
    vm->natives = SvmNativeState{};
    vm->arena = SvmArena{};
    // Swapping with an empty block gives the memory back, where clear() would keep the capacity.
    SvmBlock<uint16_t>().swap(vm->dispatchCode);
    SvmBlock<Cell>().swap(vm->stackSegment);
    vm->codeBase = vm->codeSize = vm->stackMaxSize = 0;
    vm->stackBase = vm->sp = nullptr;
    vm->args = vm->dataBase = 0;
    vm->argsLen = 0;
    vm->assertCallback = nullptr;
    vm->assertSuccesses = vm->assertFailures = 0;
    vm->nativeTable = nullptr;
    vm->call = nullptr;
    vm->fault = 0;
    vm->callDepth = 0;
}

bool svmAllocStack(SvmContext* vm, uint32_t bytes) {
    // Cleared before the old segment goes, so a failed allocation leaves null pointers and size 0,
    // not pointers into freed memory. On success sp is still null and the caller has to set it.
    vm->stackBase = vm->sp = nullptr;
    vm->stackMaxSize = 0;
    SvmBlock<Cell>().swap(vm->stackSegment);
    try {
        // 4096 bytes take 272 + 1024 + 272 = 1568 cells.
        vm->stackSegment.assign(2 * kStackGuardCells + bytes / 4, zeroCell);
    } catch (const std::bad_alloc&) {
        return false;
    }
    vm->stackBase = vm->stackSegment.data() + kStackGuardCells;
    vm->stackMaxSize = bytes / 4 * 4;
    return true;
}

bool svmArenaSetImage(SvmContext* vm, const uint8_t* bytes, uint32_t size) {
    SvmArena& a = vm->arena;
    // Starting from an empty arena means that a failure below leaves heapBase and readOnlyEnd at
    // 0, which svmMalloc and svmArenaAddConst answer with 0.
    a = SvmArena{};
    // The padding joins the guard: an image ending at offset 21 gives 21 + 8 = 29, rounded to 32,
    // so 11 bytes of 0xFF follow it.
    uint64_t end = alignUp(uint64_t(kArenaImageBase) + size + kImageGuardBytes);
    if (!resizeArena(a, end)) return false;
    if (size) std::memcpy(a.mem.data() + kArenaImageBase, bytes, size);
    std::memset(a.mem.data() + kArenaImageBase + size, 0xFF, end - kArenaImageBase - size);
    a.readOnlyEnd = a.fixedEnd = a.heapBase = uint32_t(end);
    // What the natives placed in the old arena is gone; the files stay.
    auto files = vm->natives.files;
    vm->natives = SvmNativeState{};
    vm->natives.files = files;
    vm->codeBase = kArenaImageBase;
    vm->codeSize = size;
    // Built from the arena's copy and indexed from the image's first byte, not by arena offset.
    vm->dispatchCode = svmDispatchCode(a.mem.data() + kArenaImageBase, size, kImageGuardBytes, vm->fuseSequences);
    vm->args = vm->dataBase = 0;
    vm->argsLen = 0;
    return true;
}

// Appends to the read-only part and discards arguments, data and heap, so constants go in before
// svmArenaSetArgs and svmArenaResetData. Offsets returned earlier stay valid. Returns 0 without an
// image or without room.
uint32_t svmArenaAddConst(SvmContext* vm, const void* bytes, uint32_t size) {
    SvmArena& a = vm->arena;
    if (a.readOnlyEnd == 0) return 0;
    clearHeap(a);
    vm->args = vm->dataBase = 0;
    vm->argsLen = 0;
    a.mem.resize(a.readOnlyEnd);
    a.fixedEnd = a.heapBase = a.readOnlyEnd;
    uint32_t off = a.readOnlyEnd;
    if (!resizeArena(a, alignUp(uint64_t(off) + size))) {
        a.mem.resize(off);
        return 0;
    }
    if (size) std::memcpy(a.mem.data() + off, bytes, size);
    a.readOnlyEnd = a.fixedEnd = a.heapBase = uint32_t(a.mem.size());
    return off;
}

bool svmArenaSetArgs(SvmContext* vm, const std::vector<std::string>& texts) {
    SvmArena& a = vm->arena;
    clearHeap(a);
    vm->args = vm->dataBase = 0;
    vm->argsLen = 0;
    uint64_t textsEnd = a.readOnlyEnd;
    for (const auto& t : texts) textsEnd += t.size() + 1;
    // Texts come first, then the offset array on a 4-byte boundary. With readOnlyEnd 64, "ab" and
    // "cde" end at 64 + 3 + 4 = 71, the array starts at 72 and the fixed part ends at 80.
    uint64_t arrayOff = (textsEnd + 3) & ~uint64_t(3);
    uint64_t end = alignUp(arrayOff + 4 * uint64_t(texts.size()));
    a.mem.resize(a.readOnlyEnd);
    if (!resizeArena(a, end)) {
        a.fixedEnd = a.heapBase = a.readOnlyEnd;
        return false;
    }
    uint32_t pos = a.readOnlyEnd;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::memcpy(a.mem.data() + pos, texts[i].c_str(), texts[i].size() + 1);
        wr32(a.mem.data() + arrayOff + 4 * i, pos);
        pos += uint32_t(texts[i].size() + 1);
    }
    a.fixedEnd = a.heapBase = uint32_t(end);
    vm->args = uint32_t(arrayOff);
    vm->argsLen = int32_t(texts.size());
    return true;
}

bool svmArenaResetData(SvmContext* vm, uint32_t size) {
    SvmArena& a = vm->arena;
    clearHeap(a);
    vm->dataBase = 0;
    // Cutting back before growing makes the whole data area zero again; growing alone would keep
    // the old values.
    a.mem.resize(a.fixedEnd);
    a.heapBase = a.fixedEnd;
    if (!resizeArena(a, alignUp(uint64_t(a.fixedEnd) + size))) return false;
    vm->dataBase = a.fixedEnd;
    a.heapBase = uint32_t(a.mem.size());
    return true;
}

uint32_t svmMalloc(SvmContext* vm, uint32_t size) {
    SvmArena& a = vm->arena;
    if (a.heapBase == 0) return 0;
    uint64_t want = alignUp(size ? size : 1);
    // Must precede the casts to 32 bits: a size of 0xFFFFFFFF rounds up to 2^32, which would
    // become 0.
    if (want > kArenaMaxBytes) return 0;
    uint32_t off = takeFreeBlock(a, uint32_t(want));
    if (!off) {
        uint64_t top = a.mem.size();
        if (!resizeArena(a, top + want)) return 0;
        off = uint32_t(top);
    }
    // A reused block still holds its former contents; only bytes new to the arena are zero
    // already.
    std::memset(a.mem.data() + off, 0, want);
    a.used.emplace(off, uint32_t(want));
    return off;
}

bool svmFree(SvmContext* vm, uint32_t addr) {
    SvmArena& a = vm->arena;
    // Only the exact start of a live block is found, so null, an inner address or a second free
    // returns false and changes nothing.
    auto it = a.used.find(addr);
    if (it == a.used.end()) return false;
    uint32_t size = it->second;
    a.used.erase(it);
    releaseBlock(a, addr, size);
    return true;
}

uint8_t* svmPtr(SvmContext* vm, uint32_t addr, uint32_t len) {
    return addr ? ArenaView(vm->arena).at(addr, len) : nullptr;
}

uint8_t* svmPtrW(SvmContext* vm, uint32_t addr, uint32_t len) {
    return addr ? ArenaView(vm->arena).atW(addr, len) : nullptr;
}

const char* svmText(SvmContext* vm, uint32_t addr) {
    ArenaView v(vm->arena);
    const uint8_t* p = addr ? v.at(addr, 1) : nullptr;
    // The search stops at the arena's end, so a text without a terminator gives null.
    if (!p || !std::memchr(p, 0, v.size - addr)) return nullptr;
    return reinterpret_cast<const char*>(p);
}

void svmFault(SvmContext* vm, int32_t code) {
    // The first fault is kept; later ones, often its consequences, do not replace it.
    if (!vm->fault) vm->fault = code;
}

uint32_t getConst(SvmContext* vm, uint32_t addr, uint32_t offset) {
    // The stored 16-bit number counts 4-byte units from the image's start: 3 means codeBase + 12.
    return vm->codeBase + 4 * getShort(vm, addr, offset);
}

uint32_t getByte(SvmContext* vm, uint32_t addr, uint32_t offset) {
    const uint8_t* p = readAt(vm, addr, offset, 1);
    // A failed read also yields 0, so only vm->fault tells it from a stored 0.
    return p ? *p : 0;
}

uint32_t getShort(SvmContext* vm, uint32_t addr, uint32_t offset) {
    const uint8_t* p = readAt(vm, addr, offset, 2);
    return p ? rd16(p) : 0;
}

int32_t getInt(SvmContext* vm, uint32_t addr, uint32_t offset) {
    const uint8_t* p = readAt(vm, addr, offset, 4);
    return p ? int32_t(rd32(p)) : 0;
}

float getFloat(SvmContext* vm, uint32_t addr, uint32_t offset) { return bitsToF32(uint32_t(getInt(vm, addr, offset))); }

int64_t getWide(SvmContext* vm, uint32_t addr, uint32_t offset) {
    const uint8_t* p = readAt(vm, addr, offset, 8);
    return p ? int64_t(rd64(p)) : 0;
}

uint32_t getRef(SvmContext* vm, uint32_t addr, uint32_t offset) { return uint32_t(getInt(vm, addr, offset)); }

// Only computes the address of an embedded value; no memory is touched and no fault raised.
uint32_t getInline(SvmContext*, uint32_t addr, uint32_t offset) { return addr + offset; }

void setByte(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t value) {
    if (uint8_t* p = writeAt(vm, addr, offset, 1)) *p = uint8_t(value);
}

void setShort(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t value) {
    if (uint8_t* p = writeAt(vm, addr, offset, 2)) wr16(p, value);
}

void setInt(SvmContext* vm, uint32_t addr, uint32_t offset, int32_t value) {
    if (uint8_t* p = writeAt(vm, addr, offset, 4)) wr32(p, uint32_t(value));
}

void setFloat(SvmContext* vm, uint32_t addr, uint32_t offset, float value) {
    setInt(vm, addr, offset, int32_t(f32ToBits(value)));
}

void setWide(SvmContext* vm, uint32_t addr, uint32_t offset, int64_t value) {
    if (uint8_t* p = writeAt(vm, addr, offset, 8)) wr64(p, uint64_t(value));
}

void setRef(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t value) {
    setInt(vm, addr, offset, int32_t(value));
}
