// The scode image header checks and the two VM entry calls.
#include "sedona/svm_arena.h"

const Cell zeroCell = {0};
const Cell oneCell = {1};
const Cell negOneCell = {-1};

const SvmFaultInfo svmFaults[] = {
    {kSvmFaultOpcode, "opcode above 238"},
    {kSvmFaultStack, "stack segment overflow or underflow"},
    {kSvmFaultDivide, "integer or long division or remainder by zero, most negative value divided by -1"},
    {kSvmFaultNull, "field, array, virtual call or receiver at address 0"},
    {kSvmFaultNative, "native call without an entry in the native table"},
    {kSvmFaultBlockZero, "call of method block 0"},
    {kSvmFaultArena, "access outside the VM's memory, store into the image"},
    {kSvmFaultBudget, "jump budget spent (only when a budget is set)"},
};
const int svmFaultCount = sizeof svmFaults / sizeof svmFaults[0];

namespace {

// ScodeHeader, at byte 0 of the image.
constexpr uint32_t kHeaderSize = 26;
constexpr uint32_t kMagic = 0x5ED0BA07;
constexpr uint32_t kOffMagic = 0, kOffMajor = 4, kOffMinor = 5, kOffBlockSize = 6, kOffRefSize = 7, kOffImageSize = 8,
                   kOffDataSize = 12, kOffMain = 16, kOffResume = 24;

// Takes a fresh view on each call, so no header pointer is kept between steps. The result goes
// unchecked in vmRun and enter, which therefore need checkHeader to have passed first.
const uint8_t* header(SvmContext* vm) { return ArenaView(vm->arena).at(vm->codeBase, kHeaderSize); }

// The first failing check's code, or 0.
int32_t checkHeader(SvmContext* vm) {
    const uint8_t* h = vm->codeSize >= kHeaderSize ? header(vm) : nullptr;
    // A file shorter than its own header claims more than it holds.
    if (!h) return kSvmBadImageSize;
    if (rd32(h + kOffMagic) != kMagic) return kSvmBadMagic;
    if (h[kOffMajor] != 1 || h[kOffMinor] != 5) return kSvmBadVersion;
    if (h[kOffBlockSize] != 4) return kSvmBadBlockSize;
    if (h[kOffRefSize] != 4) return kSvmBadRefSize;
    // The claim may be smaller than the loaded bytes but not larger: with 120 bytes loaded, 100
    // passes and 121 fails.
    if (rd32(h + kOffImageSize) > vm->codeSize) return kSvmBadImageSize;
    return 0;
}

// An empty stack whose first cell, -1, is what a void main returns.
bool resetStack(SvmContext* vm) {
    if (!vm->stackBase) return false;
    vm->sp = vm->stackBase;
    // The entry frame starts above this cell. With two arguments they land in cells 1 and 2, and a
    // void return reads the cell below the first one, which is this -1.
    vm->stackBase[0] = negOneCell;
    return true;
}

// The u16 at headerOffset is a method block index, and block 0 faults in the interpreter. The
// method must declare exactly two parameters, or interpret returns kSvmBadArgCount.
int32_t enter(SvmContext* vm, uint32_t headerOffset) {
    Cell args[2];
    args[0].aval = vm->args;
    args[1].ival = vm->argsLen;
    SvmCall call = vm->call ? vm->call : vmCall;
    return call(vm, uint16_t(rd16(header(vm) + headerOffset)), args, 2);
}

}  // namespace

int32_t vmRun(SvmContext* vm) {
    if (int32_t bad = checkHeader(vm)) return bad;
    if (!svmArenaResetData(vm, rd32(header(vm) + kOffDataSize))) return kSvmNoDataMemory;
    vm->assertSuccesses = 0;
    vm->assertFailures = 0;
    // interpret returns at once while a fault is set, so one left by an earlier run would stop
    // this one before its first opcode.
    vm->fault = 0;
    if (!resetStack(vm)) return kSvmNoStackMemory;
    return enter(vm, kOffMain);
}

// Unlike vmRun, leaves the data segment and the assert counters alone, so both carry over; only
// the fault and the stack start afresh.
int32_t vmResume(SvmContext* vm) {
    if (int32_t bad = checkHeader(vm)) return bad;
    vm->fault = 0;
    if (!resetStack(vm)) return kSvmNoStackMemory;
    return enter(vm, kOffResume);
}
