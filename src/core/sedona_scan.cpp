// The Sedona side of the data access layer: wire-sheet control, the point
// flags the application reads and writes, and the exchange between the
// scan and the BACnet objects at the start and end of every scan.
#include "core/data_access.h"

#include "core/data_access_private.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "platform/platform.h"
#include "xml/xml.h"

using namespace dal;

std::atomic<uint8_t> vtResetFlag{0};
std::atomic<int64_t> scan_begin{0};
std::atomic<int32_t> scan_time{0};
std::atomic<int64_t> g_utc_scan_start{0};
Document* (*g_haystack_rebuild)() = nullptr;
void (*g_peer_doc_refresh)() = nullptr;

namespace {

// Under obj_data_mtx; takes bac_data_mtx through the present-value
// operations, the one nesting the lock order allows.
void handOver(int32_t i, obj_data_t* p, int32_t control) {
    p->ws_control = control != 0 ? 1 : 0;
    glv_t marker(retainedMarker(kindOf(p)));
    if (control == 1) {
        // Empty the slots down to the Sedona priority, so it wins.
        for (int k = 0; k < bac_priority_svm; ++k) bacOverridePA(i, &marker, k);
        vtResetFlag = 0;
    } else if (control == 0) {
        // After a Sedona override the overridden command stays in force.
        if (vtResetFlag.exchange(0) == 0) bacWritePVG(i, &marker, bac_priority_svm);
    } else {
        vtResetFlag = 0;
    }
}

}  // namespace

int32_t clientSetWireSheetCtl(int32_t i, int32_t control) {
    obj_data_t* p = point(i);
    if (!p) return kRefused;
    {
        PlatLock lock(obj_data_mtx);
        handOver(i, p, control);
    }
    if (platform && platform->haystack && g_haystack_rebuild) {
        DocumentLock lock;
        g_haystack_rebuild();
    }
    return 0;
}

int32_t clientChnChanged(int32_t i) {
    obj_data_t* p = point(i);
    if (!p) return 0;
    PlatLock lock(obj_data_mtx);
    int32_t changed = p->changed;
    p->changed = 0;
    return changed;
}

void sedonaSetPlaced(int32_t i, int32_t placed) {
    obj_data_t* p = point(i);
    if (!p) return;
    PlatLock lock(obj_data_mtx);
    p->ws_placed = placed != 0 ? 1 : 0;
}

void sedonaWrFloat(int32_t i, float x) {
    obj_data_t* p = point(i);
    if (!p) return;
    PlatLock lock(obj_data_mtx);
    if (!(x == p->val_svm)) {  // a NaN always differs
        p->val_svm = x;
        p->dirty = 1;
    }
}

// Points under wire-sheet control keep the value the application wrote.
void sedonaInput() {
    g_utc_scan_start = platEpochSeconds();
    scan_begin = msTime();
    for (int32_t i = 0; i < client_obj_qty; ++i) {
        obj_data_t* p = point(i);
        glv_t v;
        if (!p || p->ws_control || bacReadPV(i, &v) != 0) continue;
        p->val_svm = integerKind(kindOf(p)) ? static_cast<float>(v.u) : v.f;
    }
}

void sedonaOutput() {
    for (int32_t i = 0; i < client_obj_qty; ++i) {
        obj_data_t* p = point(i);
        if (!p || !p->dirty || !p->ws_control) continue;
        float x = p->val_svm;
        bacWritePV(i, &x, bac_priority_inp);
        PlatLock lock(obj_data_mtx);
        p->dirty = 0;
    }
    scan_time = static_cast<int32_t>(msTime() - scan_begin);
    if (!sedona_initialized.load()) {
        if (client_enabled && g_peer_doc_refresh) g_peer_doc_refresh();
        sedona_initialized = true;
    }
}
