/*
 * Generates a configuration as XML text, parses it from memory and runs the core's loading calls
 * on it, leaving the result in the core's globals.
 */
#include "bench_table.h"

#include <mutex>
#include <string>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/rtc_memory.h"
#include "core/util.h"

namespace benchpoints {

namespace {

// Static storage, because platform still points here after buildTable returns.
plat_def_t model;

// 600 analog values in one virtual unit, as many with a retained cell as
// the memory holds.
void buildTable() {
    std::string x = "<orv_cfg instance=\"1\" name=\"Bench\"><unit_cfg type=\"VIRTUAL\">";
    for (int i = 0; i < kPoints; ++i) {
        // Name and instance both follow the index, from AV0 with instance 0 to AV599 with instance
        // 599.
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

}  // namespace

void setUp() {
    static std::once_flag once;
    // Benchmark threads call this concurrently; latecomers block until the first has finished
    // building, so none goes on with a half-built table.
    std::call_once(once, buildTable);
}

}  // namespace benchpoints
