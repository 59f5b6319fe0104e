// Present-value reads (clientGetObjData) and commands (bacWritePV) on 600
// points from one and from four threads at once, so that contention on the
// BACnet data lock shows in the operations per second.
#include <benchmark/benchmark.h>

#include "bench_table.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/point_table.h"

namespace {

using benchpoints::kPoints;
using benchpoints::setUp;

// Each thread walks the points from its own start.
int firstPoint(const benchmark::State& state) { return (state.thread_index() * kPoints / 4) % kPoints; }

void BM_clientGetObjData(benchmark::State& state) {
    setUp();
    int i = firstPoint(state);
    for (auto _ : state) {
        float v;
        benchmark::DoNotOptimize(clientGetObjData(i, &v));
        i = i + 1 == kPoints ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_bacWritePV(benchmark::State& state) {
    setUp();
    int i = firstPoint(state);
    float v = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bacWritePV(i, &v, 8));
        i = i + 1 == kPoints ? 0 : i + 1;
        v += 0.5f;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_clientGetObjData)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_bacWritePV)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
