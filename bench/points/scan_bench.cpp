// One Sedona scan over the 600 points: the exchange alone (sedonaInput and
// sedonaOutput) with 0, 300 or all of them under wire-sheet control and
// changed every scan, and the whole scan of the sample application (its
// resume method: the exchange, its natives and the interpreter).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_table.h"
#include "bench_vm.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "core/web_components.h"
#include "sedona/sedona.h"
#include "xml/xml.h"

namespace {

using benchpoints::kPoints;

// The sample's web components: its scan counter is the eighth.
void buildComponents() {
    static const std::string webc = "<webc><c/><c/><c/><c/><c/><c/><c/><c/></webc>";
    Document doc(DOC_FILE, "webc.xml");
    doc.parseData(webc.data(), static_cast<int>(webc.size()));
    buildWebComponents(&doc);
}

void takePoints(int controlled, int control) {
    for (int i = 0; i < controlled; ++i) clientSetWireSheetCtl(i, control);
}

double secondsOf(void (*step)()) {
    auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Microseconds of sedonaInput and sedonaOutput only; what the application
// writes between them is not timed.
void BM_ScanExchange(benchmark::State& state) {
    benchpoints::setUp();
    int controlled = static_cast<int>(state.range(0));
    takePoints(controlled, 1);
    float v = 0.0f;
    for (auto _ : state) {
        double seconds = secondsOf(sedonaInput);
        v += 1.0f;
        for (int i = 0; i < controlled; ++i) sedonaWrFloat(i, v);
        seconds += secondsOf(sedonaOutput);
        state.SetIterationTime(seconds);
    }
    takePoints(controlled, 0);
}
BENCHMARK(BM_ScanExchange)->Arg(0)->Arg(kPoints / 2)->Arg(kPoints)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The image the build assembles for the sample working folder.
bool loadSample(SvmContext& vm) {
    std::ifstream in(QX_BINARY_DIR "/samples/platforms/2.4.1-OV-1000/kits.scode", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !image.empty() && benchvm::loadImage(vm, image);
}

// Its main takes one point and runs the first scan; each resume is one
// scan, whose yield the benchmark does not sleep.
void BM_SampleApplicationScan(benchmark::State& state) {
    benchpoints::setUp();
    buildComponents();
    SvmContext vm;
    if (!loadSample(vm) || vmRun(&vm) != kSvmYield) {
        state.SkipWithError("the sample image does not run");
        return;
    }
    for (auto _ : state) {
        if (vmResume(&vm) != kSvmYield) state.SkipWithError("the scan did not yield");
    }
    clientSetWireSheetCtl(clientGetObjIndexByInstance(15), 0);
}
BENCHMARK(BM_SampleApplicationScan)->Unit(benchmark::kMicrosecond);

}  // namespace
