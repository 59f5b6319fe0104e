// Present-value reads (clientGetObjData) and commands (bacWritePV) on 600
// points from one and from four threads at once, so that contention on the
// BACnet data lock shows in the operations per second.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "bacnet/bacnet.h"
#include "core/config_docs.h"
#include "core/core.h"
#include "core/data_access.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"

namespace {

constexpr int kPoints = 600;

plat_def_t model;

// 600 analog values in one virtual unit, as many with a retained cell as
// the memory holds.
void buildTable() {
    std::string x = "<orv_cfg instance=\"1\" name=\"Bench\"><unit_cfg type=\"VIRTUAL\">";
    for (int i = 0; i < kPoints; ++i) {
        x += "<chn_cfg name=\"AV" + std::to_string(i) + "\" instance=\"" + std::to_string(i) +
             "\"><bac_type>ANALOG_VALUE</bac_type><chn_type>VIRTUAL</chn_type>"
             "<initial_val>0</initial_val><bac_cov_inc>1</bac_cov_inc></chn_cfg>";
    }
    x += "</unit_cfg></orv_cfg>";
    cfg = new Document(DOC_FILE, "orv_cfg.xml");
    cfg->parseData(x.data(), static_cast<int>(x.size()));
    model.vrt = kPoints;
    model.vrt_rtc = kRtcCells - kRtcFirstPointCell;
    platform = &model;
    mtxInit(&obj_data_mtx);
    loadPointTable();
    rtcFirstStartCheck();
    publishPointTable();
    init_objects(&bacnet_object);
}

void setUp() {
    static std::once_flag once;
    std::call_once(once, buildTable);
}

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
