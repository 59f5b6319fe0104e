// Kit Brevkit_Natives: the controller's own natives. The application reads
// and writes points by index, their configuration properties as text, the
// retained cells, the web components the pages show, the scan time and its
// component count, occupancy and the sun times. Points go through the data
// access layer; the exchange with the BACnet objects is the platform
// service's sedonaInput and sedonaOutput. The classes this platform has no
// use for accept every call and answer 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/data_access.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/rtc_memory.h"
#include "core/util.h"
#include "core/web_components.h"
#include "sedona/natives.h"
#include "time/time_service.h"

std::atomic<uint16_t> component_count{0};

namespace {

constexpr int32_t kSecondsPerMinute = 60;
// Where a schedule component keeps its name.
constexpr uint32_t kScheduleNameOffset = 4;
// "%f" of the largest float with its sign and NUL, with room to spare.
constexpr size_t kFloatTextBytes = 64;
// "%d" of any int with its sign and NUL.
constexpr size_t kIntTextBytes = 16;

int32_t indexParam(const Cell* p) { return p[0].ival; }
bool boolParam(const Cell& c) { return c.ival != 0; }

// The record of a valid point index, else null.
obj_data_t* pointParam(const Cell* p) { return getObjPtr(indexParam(p)); }

// The web component of a valid index, else null.
web_component_t* componentParam(const Cell* p) {
    int32_t i = indexParam(p);
    return client_webc && i >= 0 && i < client_webc_qty ? &client_webc[i] : nullptr;
}

// Minutes from the start of the scan until event, whole minutes dropped;
// a whole day once it has passed. Epoch seconds stay 64-bit here, so the
// answer is right across 2038 too.
Cell minutesUntil(int64_t event) {
    int64_t now = g_utc_scan_start.load();
    if (now >= event) return intCell(kMinutesPerDay);
    return intCell(static_cast<int32_t>(std::min<int64_t>((event - now) / kSecondsPerMinute, INT32_MAX)));
}

// The name inside the schedule component at p0; null, and the run ends, for
// a null reference or a name that does not end inside the arena.
const char* scheduleName(SvmContext* vm, const Cell* p) {
    uint32_t component = p[0].aval;
    if (component == 0 || component > UINT32_MAX - kScheduleNameOffset) {
        svmFault(vm, component == 0 ? kSvmFaultNull : kSvmFaultArena);
        return nullptr;
    }
    return svmTextParam(vm, component + kScheduleNameOffset);
}

Cell cellOf(int32_t v) { return intCell(v); }
Cell cellOf(float v) { return floatCell(v); }
int32_t valueOf(const Cell& c, int32_t) { return c.ival; }
float valueOf(const Cell& c, float) { return c.fval; }

// One field of a web component, each access whole: the web thread reads
// and writes the same fields without a lock.
template <class T>
Cell readComponent(const Cell* p, std::atomic<T> web_component_t::*field, Cell invalid) {
    web_component_t* c = componentParam(p);
    return c ? cellOf((c->*field).load()) : invalid;
}

template <class T>
Cell writeComponent(const Cell* p, std::atomic<T> web_component_t::*field) {
    web_component_t* c = componentParam(p);
    if (!c) return negOneCell;
    (c->*field).store(valueOf(p[1], T()));
    return zeroCell;
}

}  // namespace

// ---------------------------------------------------------------------------
// OrvFcn, kit 99: the platform's identity and memory, as the platform
// service gives them.

Cell Brevkit_Natives_OrvFcn_doPlatformId(SvmContext* vm, Cell* p) { return sys_PlatformService_doPlatformId(vm, p); }

int64_t Brevkit_Natives_OrvFcn_getFreeMem(SvmContext* vm, Cell* p) {
    return sys_PlatformService_getNativeMemAvailable(vm, p);
}

// ---------------------------------------------------------------------------
// OrvFcn, kit 100: points. Those that touch the record themselves check the
// index first; the others leave that to the data access layer.

Cell Brevkit_Natives_OrvFcn_idxGet(SvmContext*, Cell* p) { return intCell(clientGetObjIndexByInstance(p[0].ival)); }

// A NaN is not 0.0, and -0.0 is.
Cell Brevkit_Natives_OrvFcn_chnRdBool(SvmContext*, Cell* p) {
    obj_data_t* point = pointParam(p);
    return point && point->val_svm.load() != 0.0f ? oneCell : zeroCell;
}

Cell Brevkit_Natives_OrvFcn_chnWrBool(SvmContext*, Cell* p) {
    if (!pointParam(p)) return oneCell;
    sedonaWrFloat(indexParam(p), boolParam(p[1]) ? 1.0f : 0.0f);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_chnRdFloat(SvmContext*, Cell* p) {
    obj_data_t* point = pointParam(p);
    return point ? floatCell(point->val_svm.load()) : floatCell(0.0f);
}

Cell Brevkit_Natives_OrvFcn_chnWrFloat(SvmContext*, Cell* p) {
    if (!pointParam(p)) return oneCell;
    sedonaWrFloat(indexParam(p), p[1].fval);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_chnRdPropI(SvmContext*, Cell* p) {
    char text[kClientTextSize];
    if (clientReadProperty(indexParam(p), p[1].aval, text) != 0) return negOneCell;
    return intCell(decimalInt(text));
}

// The property writes report nothing.
Cell Brevkit_Natives_OrvFcn_chnWrPropI(SvmContext*, Cell* p) {
    char text[kIntTextBytes];
    std::snprintf(text, sizeof text, "%d", p[1].ival);
    clientWriteProperty(indexParam(p), p[2].aval, text);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_chnWrPropF(SvmContext*, Cell* p) {
    char text[kFloatTextBytes];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(p[1].fval));
    clientWriteProperty(indexParam(p), p[2].aval, text);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_onlineGet(SvmContext*, Cell* p) {
    uint16_t status = 1;
    return clientGetObjStatus(indexParam(p), &status) == 0 && status == 0 ? oneCell : zeroCell;
}

Cell Brevkit_Natives_OrvFcn_setWireSheetCtl(SvmContext*, Cell* p) {
    clientSetWireSheetCtl(indexParam(p), p[1].ival);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_chnChanged(SvmContext*, Cell* p) { return intCell(clientChnChanged(indexParam(p)) & 0xFF); }

Cell Brevkit_Natives_OrvFcn_heapOk(SvmContext*, Cell*) { return oneCell; }

// A retained cell is 32 bits, an int's or a float's alike.
Cell Brevkit_Natives_OrvFcn_sramReadInt(SvmContext*, Cell* p) { return addrCell(clientSramRead(p[0].ival).u); }

Cell Brevkit_Natives_OrvFcn_sramWriteInt(SvmContext*, Cell* p) {
    clientSramWrite(p[0].ival, glv_t(p[1].aval));
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_sramReadFloat(SvmContext* vm, Cell* p) { return Brevkit_Natives_OrvFcn_sramReadInt(vm, p); }

Cell Brevkit_Natives_OrvFcn_sramWriteFloat(SvmContext* vm, Cell* p) {
    return Brevkit_Natives_OrvFcn_sramWriteInt(vm, p);
}

// Presets a channel: its retained cell and accumulator, then its input
// value.
Cell Brevkit_Natives_OrvFcn_chnWrScl(SvmContext*, Cell* p) {
    if (!pointParam(p)) return oneCell;
    int32_t i = indexParam(p);
    float x = p[1].fval;
    clientWrScl(i, x);
    orvella_reset_accumulator(i, truncToInt32(x));
    return intCell(bacWrInputPV(i, &x));
}

Cell Brevkit_Natives_OrvFcn_setPlaced(SvmContext*, Cell* p) {
    if (!pointParam(p)) return negOneCell;
    sedonaSetPlaced(indexParam(p), boolParam(p[1]) ? 1 : 0);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_setObjData(SvmContext*, Cell* p) {
    if (!pointParam(p)) return oneCell;
    float x = p[1].fval;
    clientOverridePV(indexParam(p), &x);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_scanTime(SvmContext*, Cell*) { return intCell(scan_time.load()); }

Cell Brevkit_Natives_OrvFcn_setComponentCount(SvmContext*, Cell* p) {
    component_count = static_cast<uint16_t>(p[0].aval);
    return zeroCell;
}

Cell Brevkit_Natives_OrvFcn_getIsOccupied(SvmContext*, Cell*) { return intCell(sedonaIsOccupied(nullptr)); }

Cell Brevkit_Natives_OrvFcn_getMinutesToOccupied(SvmContext*, Cell*) {
    return intCell(sedonaMinutesToOccupied(nullptr));
}

Cell Brevkit_Natives_OrvFcn_getIsDaytime(SvmContext*, Cell*) {
    int64_t now = g_utc_scan_start.load();
    return g_utc_sunrise.load() <= now && now < g_utc_sunset.load() ? oneCell : zeroCell;
}

Cell Brevkit_Natives_OrvFcn_getMinutesToSunrise(SvmContext*, Cell*) { return minutesUntil(g_utc_sunrise.load()); }

Cell Brevkit_Natives_OrvFcn_getMinutesToSunset(SvmContext*, Cell*) { return minutesUntil(g_utc_sunset.load()); }

// ---------------------------------------------------------------------------
// WebFcn, kit 101: the web components.

Cell Brevkit_Natives_WebFcn_wcRead(SvmContext*, Cell* p) {
    return readComponent(p, &web_component_t::value, floatCell(0.0f));
}

Cell Brevkit_Natives_WebFcn_wcWrite(SvmContext*, Cell* p) { return writeComponent(p, &web_component_t::value); }

Cell Brevkit_Natives_WebFcn_heapOk(SvmContext*, Cell*) { return oneCell; }

Cell Brevkit_Natives_WebFcn_getWcOutputCfg(SvmContext*, Cell* p) {
    return readComponent(p, &web_component_t::output_cfg, negOneCell);
}

Cell Brevkit_Natives_WebFcn_getWcMinValue(SvmContext*, Cell* p) {
    return readComponent(p, &web_component_t::min_value, floatCell(0.0f));
}

Cell Brevkit_Natives_WebFcn_getWcMaxValue(SvmContext*, Cell* p) {
    return readComponent(p, &web_component_t::max_value, floatCell(0.0f));
}

Cell Brevkit_Natives_WebFcn_setWcOutputCfg(SvmContext*, Cell* p) {
    return writeComponent(p, &web_component_t::output_cfg);
}

Cell Brevkit_Natives_WebFcn_setWcMinValue(SvmContext*, Cell* p) {
    return writeComponent(p, &web_component_t::min_value);
}

Cell Brevkit_Natives_WebFcn_setWcMaxValue(SvmContext*, Cell* p) {
    return writeComponent(p, &web_component_t::max_value);
}

Cell Brevkit_Natives_WebFcn_setPlaced(SvmContext*, Cell* p) {
    web_component_t* c = componentParam(p);
    if (!c) return negOneCell;
    c->placed.store(boolParam(p[1]) ? 1 : 0);
    return zeroCell;
}

// ---------------------------------------------------------------------------
// SchedFcn, kit 104: occupancy of a schedule named by the application. An
// unknown name, and any name while there are no schedules, answers -1.

Cell Brevkit_Natives_SchedFcn_isOccupied(SvmContext* vm, Cell* p) {
    const char* name = scheduleName(vm, p);
    return name ? intCell(sedonaIsOccupied(name)) : negOneCell;
}

Cell Brevkit_Natives_SchedFcn_minutesToOccupied(SvmContext* vm, Cell* p) {
    const char* name = scheduleName(vm, p);
    return name ? intCell(sedonaMinutesToOccupied(name)) : negOneCell;
}

// ---------------------------------------------------------------------------
// NetvFcn, EmailFcn, FramFcn, ModvFcn and WallsetFcn: no such hardware or
// service here.

#define SVM_PLACEHOLDER(kit, method, kitName, cls, name, fn, kind) \
    Cell fn(SvmContext*, Cell*) { return zeroCell; }
SVM_NATIVES_BREVKIT_NETV(SVM_PLACEHOLDER)
SVM_NATIVES_BREVKIT_EMAIL(SVM_PLACEHOLDER)
SVM_NATIVES_BREVKIT_FRAM(SVM_PLACEHOLDER)
SVM_NATIVES_BREVKIT_MODV(SVM_PLACEHOLDER)
SVM_NATIVES_BREVKIT_WALLSET(SVM_PLACEHOLDER)
#undef SVM_PLACEHOLDER
