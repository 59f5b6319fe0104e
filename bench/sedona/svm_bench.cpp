// Interpreter speed: a counting loop of 10^8 iterations (load local, add,
// store local, compare and jump back: 7 opcodes an iteration) against the
// same loop in C++, and the cost of a call and return.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_vm.h"
#include "sedona/svm_arena.h"
#include "sedona/svm_fused.h"

namespace {

constexpr int32_t kLoopIterations = 100000000;
constexpr int32_t kCallIterations = 10000000;
constexpr int kOpsPerIteration = 7;

std::string loopImage(int32_t n, bool withCall) {
    return "data 4\nmain Main\nint n " + std::to_string(n) +
           "\nmethod E 0 0\nReturnVoid\nend\n"
           "method Main 2 1\nLoadI0\nStoreLocal0\ntop:\nLoadLocal0\nLoadI1\nIntAdd\nStoreLocal0\n" +
           (withCall ? "Call E\n" : "") + "LoadLocal0\nLoadInt n\nJumpIntLt top\nLoadLocal0\nReturnPop\nend\n";
}

void runLoop(benchmark::State& state, int32_t n, bool withCall) { benchvm::runLoop(state, loopImage(n, withCall), n); }

void BM_VmLoop(benchmark::State& state) {
    runLoop(state, kLoopIterations, false);
    state.counters["ns_per_opcode"] = state.counters["ns_per_iteration"] / kOpsPerIteration;
}
BENCHMARK(BM_VmLoop)->Unit(benchmark::kMillisecond);

// The same loop compiled; DoNotOptimize keeps the counter in a register or
// memory on every pass so the loop cannot be folded away.
void BM_CxxLoop(benchmark::State& state) {
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int32_t n = kLoopIterations;
        benchmark::DoNotOptimize(n);
        int32_t i = 0;
        while (i < n) {
            i = i + 1;
            benchmark::DoNotOptimize(i);
        }
        benchmark::DoNotOptimize(i);
    }
    benchvm::report(state, start, double(kLoopIterations));
}
BENCHMARK(BM_CxxLoop)->Unit(benchmark::kMillisecond);

// Call and return of an empty method: the difference of the two per
// iteration figures.
void BM_VmLoopWithCall(benchmark::State& state) { runLoop(state, kCallIterations, true); }
BENCHMARK(BM_VmLoopWithCall)->Unit(benchmark::kMillisecond);

void BM_VmLoopWithoutCall(benchmark::State& state) { runLoop(state, kCallIterations, false); }
BENCHMARK(BM_VmLoopWithoutCall)->Unit(benchmark::kMillisecond);

// The load-time cost of the dispatch code: a 256 KiB image made of the
// counting loop's code over and over, a fused run at every few bytes.
void BM_DispatchCodeOf256KiB(benchmark::State& state) {
    const uint8_t loop[] = {kOpLoadLocal0, kOpLoadI1, kOpIntAdd, kOpStoreLocal0, kOpLoadLocal0,
                            kOpLoadInt,    7,         0,         kOpJumpIntLt,   0xF7};
    std::vector<uint8_t> image;
    while (image.size() < (256u << 10)) image.insert(image.end(), loop, loop + sizeof loop);
    for (auto _ : state) {
        SvmBlock<uint16_t> code = svmDispatchCode(image.data(), uint32_t(image.size()), kImageGuardBytes, true);
        benchmark::DoNotOptimize(code.data());
    }
}
BENCHMARK(BM_DispatchCodeOf256KiB)->Unit(benchmark::kMillisecond);

}  // namespace
