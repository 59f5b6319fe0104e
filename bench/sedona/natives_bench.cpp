// The cost of a native call from the interpreter: a loop calling Sys.ticks
// (and Sys.floatToBits, a native that does no work) against the same loop
// calling a Sedona method and the loop with no call; and the text natives
// per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_vm.h"
#include "sedona/natives.h"
#include "sedona/svm_arena.h"

namespace {

constexpr int32_t kIterations = 10000000;

// main counts to n; each pass runs call (which leaves nothing behind).
std::string loopImage(const std::string& call) {
    return "data 4\nmain Main\nint n " + std::to_string(kIterations) +
           "\nfloat half 0.5\nmethod Wide 0 0\nLoadL1\nReturnPopWide\nend\n"
           "method Main 2 1\nLoadI0\nStoreLocal0\ntop:\nLoadLocal0\nLoadI1\nIntAdd\nStoreLocal0\n" +
           call + "LoadLocal0\nLoadInt n\nJumpIntLt top\nLoadLocal0\nReturnPop\nend\n";
}

void runLoop(benchmark::State& state, const std::string& call) {
    benchvm::runLoop(state, loopImage(call), kIterations);
}

void BM_LoopWithoutCall(benchmark::State& state) { runLoop(state, ""); }
BENCHMARK(BM_LoopWithoutCall)->Unit(benchmark::kMillisecond);

void BM_LoopCallingSedonaMethod(benchmark::State& state) { runLoop(state, "Call Wide\nPop2\n"); }
BENCHMARK(BM_LoopCallingSedonaMethod)->Unit(benchmark::kMillisecond);

void BM_LoopCallingTicks(benchmark::State& state) { runLoop(state, "CallNativeWide sys::Sys.ticks 0\nPop2\n"); }
BENCHMARK(BM_LoopCallingTicks)->Unit(benchmark::kMillisecond);

void BM_LoopCallingFloatToBits(benchmark::State& state) {
    runLoop(state, "LoadFloat half\nCallNative sys::Sys.floatToBits 1\nPop\n");
}
BENCHMARK(BM_LoopCallingFloatToBits)->Unit(benchmark::kMillisecond);

// Text natives called directly, per call.
void textNative(benchmark::State& state, NativeMethod native, std::vector<Cell> params) {
    SvmContext vm;
    if (!benchvm::load(vm, loopImage(""))) {
        state.SkipWithError("image");
        return;
    }
    std::vector<Cell> cells(params.size() + 1);
    for (auto _ : state) {
        std::copy(params.begin(), params.end(), cells.begin());
        Cell r = native(&vm, cells.data());
        benchmark::DoNotOptimize(r);
    }
}

Cell cell(uint32_t v) {
    Cell c;
    c.aval = v;
    return c;
}
std::vector<Cell> wideCells(uint64_t v) { return {cell(uint32_t(v)), cell(uint32_t(v >> 32))}; }

void BM_IntStr(benchmark::State& s) { textNative(s, sys_Sys_intStr, {cell(uint32_t(-123456789))}); }
void BM_HexStr(benchmark::State& s) { textNative(s, sys_Sys_hexStr, {cell(0xDEADBEEF)}); }
void BM_LongStr(benchmark::State& s) { textNative(s, sys_Sys_longStr, wideCells(uint64_t(-1234567890123456789))); }
void BM_LongHexStr(benchmark::State& s) { textNative(s, sys_Sys_longHexStr, wideCells(0x0123456789ABCDEF)); }
void BM_FloatStr(benchmark::State& s) { textNative(s, sys_Sys_floatStr, {cell(f32ToBits(3.14159f))}); }
void BM_DoubleStr(benchmark::State& s) { textNative(s, sys_Sys_doubleStr, wideCells(f64ToBits(-2718.281828))); }
BENCHMARK(BM_IntStr);
BENCHMARK(BM_HexStr);
BENCHMARK(BM_LongStr);
BENCHMARK(BM_LongHexStr);
BENCHMARK(BM_FloatStr);
BENCHMARK(BM_DoubleStr);

}  // namespace
