/*
 * Turns program text or image bytes into a VM context ready for vmRun and times counting loops on
 * it. load assembles the text and hands the bytes to loadImage; runLoop loads once, runs main once
 * per benchmark iteration on that same context, and gives its start time to report.
 */
#include "bench_vm.h"

#include <vector>

#include "scode_builder.h"
#include "sedona/svm_arena.h"

namespace benchvm {

bool load(SvmContext& vm, const std::string& text) {
    std::vector<uint8_t> img;
    std::string error;
    return scodeasm::assemble(text, img, error) && loadImage(vm, img);
}

bool loadImage(SvmContext& vm, const std::vector<uint8_t>& img) {
    if (!svmArenaSetImage(&vm, img.data(), uint32_t(img.size())) || !svmAllocStack(&vm, 16384)) return false;
    vm.nativeTable = nativeTable.data();
    vm.call = vmCall;
    return svmNativesStart(&vm) && svmArenaSetArgs(&vm, {"app.sab"});
}

void report(benchmark::State& state, std::chrono::steady_clock::time_point start, double iterations) {
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // The divisor is the total number of passes: 10 iterations of 100000000 passes taking 2 s in
    // all give 2 ns.
    state.counters["ns_per_iteration"] = ns / (iterations * double(state.iterations()));
}

void runLoop(benchmark::State& state, const std::string& image, int32_t n) {
    SvmContext vm;
    if (!load(vm, image)) {
        state.SkipWithError("image");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int32_t r = vmRun(&vm);
        if (r != n) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(r);
    }
    report(state, start, double(n));
}

}  // namespace benchvm
