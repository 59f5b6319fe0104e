// Sedona VM: the host thread that loads and runs the application, the image
// entry calls, the interpreter, the VM's memory arena and the native table.
#pragma once

#include <atomic>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sedona/svm_block.h"

// The VM thread's command line: count, then that many texts (entry 0 is the
// program name). Owned by the starter; valid for the life of the thread.
struct SvmArgs {
    int32_t count;
    const char* const* texts;
};

// Thread entry of the VM host; the argument is a SvmArgs*. Returns null.
void* SvmThread(void* args);

// The number of components of the running application, as the application
// reports it; read by the status page.
extern std::atomic<uint16_t> component_count;

// ---------------------------------------------------------------------------
// Results of the VM entry calls and of image loading. Every other value is the
// application's own result; the host gives 0, 40..99 and 253..255 a meaning.
enum SvmResult : int32_t {
    kSvmNoImageMemory = 1,
    kSvmNoStackMemory = 2,
    kSvmNoDataMemory = 3,
    kSvmCannotOpen = 4,
    kSvmCannotRead = 5,
    kSvmBadMagic = 6,
    kSvmBadVersion = 7,
    kSvmBadBlockSize = 8,
    kSvmBadRefSize = 9,
    kSvmBadImageSize = 10,
    kSvmCompileOnlyOpcode = 11,
    kSvmBadArgCount = 102,

    // A fault inside the VM ends the whole run (also from a nested call) with
    // one of these; the host logs them as "Cannot run VM (%d)".
    kSvmFaultOpcode = 110,     // opcode above 238
    kSvmFaultStack = 111,      // stack segment overflow or underflow
    kSvmFaultDivide = 112,     // integer division by zero or overflow
    kSvmFaultNull = 113,       // field, array or receiver at address 0
    kSvmFaultNative = 114,     // no entry in the native table
    kSvmFaultBlockZero = 115,  // call of method block 0
    kSvmFaultArena = 116,      // access outside the arena, store into the image
    kSvmFaultBudget = 117,     // jump budget spent (only when one is set)

    kSvmQuit = 0,
    kSvmYield = 253,
    kSvmRestart = 254,
    kSvmHibernate = 255,
};

struct SvmFaultInfo {
    int32_t code;
    const char* what;
};
// The fault codes above with their meaning, in code order.
extern const SvmFaultInfo svmFaults[];
extern const int svmFaultCount;

// ---------------------------------------------------------------------------
// One 32-bit stack and argument unit: an int, the bits of a float, or an
// address (an offset into the VM's arena). Longs and doubles take two cells,
// low word first.
union Cell {
    int32_t ival;
    float fval;
    uint32_t aval;
};

extern const Cell zeroCell;    // 0: false, success
extern const Cell oneCell;     // 1: true
extern const Cell negOneCell;  // -1: failure

struct SvmContext;

// Natives get the context and their first parameter cell; a wide native
// returns 64 bits (low word first on the stack).
typedef Cell (*NativeMethod)(SvmContext* vm, Cell* params);
typedef int64_t (*NativeMethodWide)(SvmContext* vm, Cell* params);
struct NativeEntry {
    NativeMethod narrow;    // CallNative and CallNativeVoid
    NativeMethodWide wide;  // CallNativeWide (CallNativeVoid accepts it too)
};
struct NativeKit {
    const NativeEntry* methods;  // by method id; null for a kit without natives
    uint16_t count;
};
constexpr int kNativeKitCount = 117;
// Indexed by kit id; the natives of each kit by method id.
extern const std::array<NativeKit, kNativeKitCount> nativeTable;
// The entry for (kit, method) in a table of kNativeKitCount kits, or null.
const NativeEntry* svmFindNative(const NativeKit* table, uint32_t kit, uint32_t method);

typedef void (*SvmAssertCallback)(const char* text, int32_t line);
typedef int32_t (*SvmCall)(SvmContext* vm, uint16_t method, Cell* args, int32_t argc);

// ---------------------------------------------------------------------------
// The VM's memory: the image, the argument texts, the static data area and
// the heap, addressed by 32-bit offsets. Offset 0 is null. Layout:
// [reserved][image][guard] [args] [data area] [heap...]; the image and its
// guard are read-only to the application.
constexpr uint32_t kArenaMaxBytes = 256u << 20;
constexpr uint32_t kArenaImageBase = 8;
struct SvmArena {
    SvmBlock<uint8_t> mem;
    uint32_t readOnlyEnd = 0;  // stores below this offset fault
    uint32_t fixedEnd = 0;     // end of image and arguments; vmRun frees above
    uint32_t heapBase = 0;
    std::map<uint32_t, uint32_t> used;        // heap blocks: offset -> size
    std::map<uint32_t, uint32_t> freeBlocks;  // free heap blocks below the top
};

// What the natives keep per VM: the arena offsets of the program's own bytes
// they hand out (0 until svmNativesStart placed them) and the files the
// application opened. A file handle is its index in files plus 1, never a
// host pointer; 0 is no file.
constexpr int kSvmMaxOpenFiles = 32;
struct SvmNativeState {
    uint32_t platformType = 0;
    uint32_t platVersion = 0;
    uint32_t platformId = 0;
    uint32_t pmImage = 0;
    uint32_t strbuf = 0;  // the text natives' shared result buffer
    std::array<std::FILE*, kSvmMaxOpenFiles> files{};
};

// The VM instance. The first 13 fields are the VM's context words; the rest
// is the storage behind them and the run's fault state.
struct SvmContext {
    uint32_t codeBase = 0;      // arena offset of the loaded image
    uint32_t codeSize = 0;      // byte size of the loaded file
    Cell* stackBase = nullptr;  // first cell of the stack segment
    uint32_t stackMaxSize = 0;  // byte size of the stack segment
    Cell* sp = nullptr;         // top cell; set before each native call
    uint32_t args = 0;          // arena offset of the argument text array
    int32_t argsLen = 0;
    SvmAssertCallback assertCallback = nullptr;
    uint32_t assertSuccesses = 0;
    uint32_t assertFailures = 0;
    const NativeKit* nativeTable = nullptr;
    SvmCall call = nullptr;
    uint32_t dataBase = 0;  // arena offset of the static data area

    SvmArena arena;
    // The image's opcodes as the interpreter dispatches them, fused runs
    // marked, built when the image is set (never all plain unless
    // fuseSequences was false then); the image itself is not touched.
    SvmBlock<uint16_t> dispatchCode;
    bool fuseSequences = true;
    SvmBlock<Cell> stackSegment;  // the stack with guard cells around it
    int32_t fault = 0;            // sticky fault code of the current run
    int32_t callDepth = 0;        // vmCall invocations in progress (natives nest them)
    uint64_t jumpBudget = 0;      // taken jumps, calls and returns left, nested runs included; 0 unlimited
    SvmNativeState natives;

    SvmContext() = default;
    ~SvmContext();  // closes what the natives left open
    SvmContext(const SvmContext&) = delete;
    SvmContext& operator=(const SvmContext&) = delete;
};

// Releases the image, stack, data area and heap, closes what the natives
// opened and zeroes the context words.
void svmReleaseContext(SvmContext* vm);

// At every VM start, after the image is in the arena and before the
// arguments: closes what the natives left open and places the program's own
// texts and the platform manifest in the arena. False when there is no room.
bool svmNativesStart(SvmContext* vm);
// Closes every file and socket the natives opened for this VM; called at
// each start and when the VM ends.
void svmNativesReset(SvmContext* vm);

// Checks the image and runs its main method with (args, argsLen).
int32_t vmRun(SvmContext* vm);
// Runs the resume method after a yield or hibernate result.
int32_t vmResume(SvmContext* vm);
// Nested runs (natives calling back in) deeper than this end the run with
// kSvmFaultStack, so that a bad image cannot exhaust the thread's own stack.
constexpr int32_t kSvmMaxCallDepth = 64;
// The interpreter: runs the method at block with argc argument cells.
int32_t vmCall(SvmContext* vm, uint16_t method, Cell* args, int32_t argc);

// ---------------------------------------------------------------------------
// Arena services for the host and the natives.

// Replaces the whole arena by a copy of the image; false when it is too large.
bool svmArenaSetImage(SvmContext* vm, const uint8_t* bytes, uint32_t size);
// Appends bytes of the program's own after the image, read-only to the
// application; their offset, or 0 when there is no room. Drops the
// arguments, data area and heap, so it comes before svmArenaSetArgs.
uint32_t svmArenaAddConst(SvmContext* vm, const void* bytes, uint32_t size);
// Places the argument texts and their array after the image and sets args
// and argsLen; frees the data area and heap.
bool svmArenaSetArgs(SvmContext* vm, const std::vector<std::string>& texts);
// Frees the data area and heap and allocates a zero-filled data area of size
// bytes; sets dataBase. False when there is no room.
bool svmArenaResetData(SvmContext* vm, uint32_t size);

// Heap of the malloc natives: a zero-filled block (also when reused), 0 when
// there is no room.
uint32_t svmMalloc(SvmContext* vm, uint32_t size);
// Frees a block from svmMalloc; false (and nothing done) for anything else.
bool svmFree(SvmContext* vm, uint32_t addr);

// Host pointer to len bytes at addr, or null when addr is 0 or the bytes are
// not all inside the arena. svmPtrW also refuses the read-only image. Valid
// only until the next svmMalloc (the arena may move).
uint8_t* svmPtr(SvmContext* vm, uint32_t addr, uint32_t len);
uint8_t* svmPtrW(SvmContext* vm, uint32_t addr, uint32_t len);
// The NUL-terminated text at addr, or null when it does not end in the arena.
const char* svmText(SvmContext* vm, uint32_t addr);
// Ends the current run with code once the running native returns.
void svmFault(SvmContext* vm, int32_t code);

// Field accessors for natives: address + offset, little-endian, unaligned.
// An access outside the arena reads 0, writes nothing and ends the run with
// kSvmFaultArena (kSvmFaultNull for address 0).
uint32_t getConst(SvmContext* vm, uint32_t addr, uint32_t offset);
uint32_t getByte(SvmContext* vm, uint32_t addr, uint32_t offset);
uint32_t getShort(SvmContext* vm, uint32_t addr, uint32_t offset);
int32_t getInt(SvmContext* vm, uint32_t addr, uint32_t offset);
float getFloat(SvmContext* vm, uint32_t addr, uint32_t offset);
int64_t getWide(SvmContext* vm, uint32_t addr, uint32_t offset);
uint32_t getRef(SvmContext* vm, uint32_t addr, uint32_t offset);
uint32_t getInline(SvmContext* vm, uint32_t addr, uint32_t offset);
void setByte(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t value);
void setShort(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t value);
void setInt(SvmContext* vm, uint32_t addr, uint32_t offset, int32_t value);
void setFloat(SvmContext* vm, uint32_t addr, uint32_t offset, float value);
void setWide(SvmContext* vm, uint32_t addr, uint32_t offset, int64_t value);
void setRef(SvmContext* vm, uint32_t addr, uint32_t offset, uint32_t value);

// ---------------------------------------------------------------------------
// Host services (VM thread only).

// Nanoseconds the yield native asks the host to sleep before resuming.
extern int64_t yieldNs;
// Set once the recovery copies were installed; never cleared by the VM.
extern uint8_t recoveryATTEMPT;

void runInPlatformMode();
// Loads the image at path into the context: 0, or 1, 2, 4, 5 (SvmResult).
int commonVmSetup(SvmContext* vm, const char* path);
void checkStaged(const char* path);
void replaceRecovery(const char* path);
// The VM's home folder (ends in a separator), and home path + name in one of
// two buffers; the next call on the same buffer overwrites the result.
const char* svmHomePath();
void svmSetHomePath(const std::string& path);
const char* homePathA(const char* name);
const char* homePathB(const char* name);
void onAssertFailure(const char* text, int32_t line);
// Sleeps whole milliseconds of ns when ns is above 999999; else returns.
void svmSleepNs(int64_t ns);
