// Retained memory and hardware hooks. The emulator has no retained memory
// hardware: the cells live in memory for the run, starting erased, and the
// hardware I/O hooks do nothing. Cells are atomics because the main,
// BACnet, Sedona and web threads all reach them.
#include "core/rtc_memory.h"

#include <atomic>

#include "core/plat_def.h"
#include "core/point_table.h"

namespace {

struct RtcCells {
    std::atomic<uint32_t> cell[kRtcCells];
    RtcCells() { erase(); }
    void erase() {
        for (auto& c : cell) c.store(kRtcErased);
    }
};

RtcCells& cells() {
    static RtcCells memory;
    return memory;
}

bool validCell(int32_t n) { return n >= 0 && n < kRtcCells; }

}  // namespace

// Nothing survives a run, so there is nothing to load: the cells are erased.
int loadRtcMemory() { return 0; }

int clearRtcMemory() {
    cells().erase();
    return 0;
}

int saveRtcMemory() { return 0; }

void* RTCstoreThread(void*) { return nullptr; }

int rtcSramRead(int32_t n, glv_t* value) {
    if (!validCell(n)) return -1;
    if (value) value->u = cells().cell[n].load();
    return 0;
}

int rtcSramWrite(int32_t n, glv_t* value) {
    if (!validCell(n)) return -1;
    if (value) cells().cell[n].store(value->u);
    return 0;
}

void orvella_reset_accumulator(int32_t, int32_t) {}

// The virtual points follow the physical channels in orv_cfg.xml. Only on
// fresh memory (every virtual cell erased) are their empty markers written.
void rtcFirstStartCheck() {
    if (!platform) return;
    int64_t first = physicalChannelCount(platform);
    int64_t qty = static_cast<int64_t>(obj_data.size());
    int64_t end = first + platform->vrt;
    for (int64_t i = first; i < end && i < qty; ++i) {
        glv_t v(kRtcErased);
        rtcSramRead(obj_data[i]->rtc_cell, &v);
        if (v.u != kRtcErased) return;
    }
    for (int64_t i = first; i < end && i < qty; ++i) {
        glv_t marker(retainedMarker(objectValueType(static_cast<uint32_t>(obj_data[i]->bac_type.load()))));
        rtcSramWrite(obj_data[i]->rtc_cell, &marker);
    }
}
