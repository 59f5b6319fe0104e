// The controller's native kit on a small fixture point table and three web
// components: bad indexes answered without a change, the Sedona values and
// flags of points, their properties as text, the retained cells, the web
// components, the sun times and the occupancy queries.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <sstream>

#include "../core/point_fixture.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "core/web_components.h"
#include "sedona/natives.h"
#include "svm_test_util.h"
#include "time/time_service.h"

namespace {

using svmtest::A;
using svmtest::bitsOf;
using svmtest::F;
using svmtest::I;
using namespace qxtest;

// The enumerators are positions in obj_data and bacnet_object.objects, so their order must match
// the order of the channels in fixtureCfg. kPoints comes last and so is both the number of points
// and the first index past the table.
enum : int { UI1, PULSE, AV1, BV1, kPoints };
constexpr int kComponents = 3;

// The channel numbers 11 to 14 differ on purpose from the indexes 0 to 3, so a native that mixes
// up the two cannot pass. UI1 gets a limit_hi with a fraction, which the property test needs to
// show how a text becomes an integer.
std::string fixtureCfg() {
    return orvCfgWith(
        {unit("PLATFORM", {chn("UI1", 11, "ANALOG_INPUT", "INPUT_10A", "<limit_hi>12.5</limit_hi>"),
                           chn("PULSE", 12, "ANALOG_INPUT", "INPUT_PULSE")}),
         unit("VIRTUAL", {chn("AV1", 13, "ANALOG_VALUE", "VIRTUAL"), chn("BV1", 14, "BINARY_VALUE", "VIRTUAL")})});
}

class ControllerNatives : public testing::Test {
protected:
    // The point table is built first, by the initializer of m_points; the body then parses three
    // web components from memory, whose values are 1.5, 2 and 3. The schedules are process-wide,
    // so the list is emptied to let each test start without any.
    ControllerNatives() : m_points(fixtureCfg(), pointModel(2, 0, 0, 0, 2, 2, 2)) {
        Document doc(DOC_FILE, "webc.xml");
        const std::string webc = "<webc><c>1.5</c><c>2</c><c>3</c></webc>";
        doc.parseData(webc.data(), static_cast<int>(webc.size()));
        buildWebComponents(&doc);
        schedules.clear();
    }
    // These are globals that outlive the fixture. Sun times, midnight, schedules or a component
    // count left behind would reach the next test in the same process.
    ~ControllerNatives() override {
        schedules.clear();
        g_utc_sunrise = 0;
        g_utc_sunset = 0;
        g_utc_midnight_tomorrow = 0;
        component_count = 0;
    }
    static bac_object_t& obj(int i) { return bacnet_object.objects[i]; }
    // Everything a native may change, as text.
    static std::string state() {
        // Floats are written as their bits rather than as numbers, so a change from 0.0 to -0.0
        // shows in the text and a NaN that stays the same compares equal.
        std::ostringstream s;
        for (int i = 0; i < kPoints; ++i) {
            const obj_data_t& p = *obj_data[i];
            s << bitsOf(p.val_svm.load()) << ' ' << int(p.dirty) << int(p.changed) << int(p.ws_control)
              << int(p.ws_placed) << ' ' << p.val_raw << ' ' << obj(i).inputval.u;
            // The whole priority array goes in as raw words, so a value written to or cleared from
            // any slot counts as a change, not just one that wins.
            for (const glv_t& slot : obj(i).prioarray) s << ' ' << slot.u;
            s << '\n';
        }
        for (int k = 0; k < client_webc_qty; ++k) {
            const web_component_t& c = client_webc[k];
            s << c.output_cfg << ' ' << bitsOf(c.value.load()) << ' ' << bitsOf(c.min_value.load()) << ' '
              << bitsOf(c.max_value.load()) << ' ' << int(c.placed) << '\n';
        }
        return s.str();
    }
    static void clearDirty() {
        for (int i = 0; i < kPoints; ++i) obj_data[i]->dirty = 0;
    }
    PointFixture m_points;
    svmtest::NativeVm m_vm;
};

// Each row pairs a native with valid parameters after the index, so the index is the one thing
// that can cause the refusal. The answers differ by native: writes of point values give 1,
// property writes 0, and several web component natives -1, which is why the expected answer is
// part of the row.
TEST_F(ControllerNatives, ABadIndexIsAnsweredAndChangesNothing) {
    struct Row {
        const char* name;
        NativeMethod native;
        std::vector<Cell> after;  // the parameters after the index
        int32_t bad;              // the answer's bits for a bad index
        int end;                  // the first index past the table
    } rows[] = {
        {"chnRdBool", Brevkit_Natives_OrvFcn_chnRdBool, {}, 0, kPoints},
        {"chnWrBool", Brevkit_Natives_OrvFcn_chnWrBool, {I(1)}, 1, kPoints},
        {"chnRdFloat", Brevkit_Natives_OrvFcn_chnRdFloat, {}, 0, kPoints},
        {"chnWrFloat", Brevkit_Natives_OrvFcn_chnWrFloat, {F(4.0f)}, 1, kPoints},
        {"chnRdPropI", Brevkit_Natives_OrvFcn_chnRdPropI, {I(kPidMaxPresValue)}, -1, kPoints},
        {"chnWrPropI", Brevkit_Natives_OrvFcn_chnWrPropI, {I(62), I(kPidUnits)}, 0, kPoints},
        {"chnWrPropF", Brevkit_Natives_OrvFcn_chnWrPropF, {F(2.0f), I(kPidMaxPresValue)}, 0, kPoints},
        {"onlineGet", Brevkit_Natives_OrvFcn_onlineGet, {}, 0, kPoints},
        {"setWireSheetCtl", Brevkit_Natives_OrvFcn_setWireSheetCtl, {I(1)}, 0, kPoints},
        {"chnChanged", Brevkit_Natives_OrvFcn_chnChanged, {}, 0, kPoints},
        {"chnWrScl", Brevkit_Natives_OrvFcn_chnWrScl, {F(5.0f)}, 1, kPoints},
        {"OrvFcn.setPlaced", Brevkit_Natives_OrvFcn_setPlaced, {I(1)}, -1, kPoints},
        {"setObjData", Brevkit_Natives_OrvFcn_setObjData, {F(6.0f)}, 1, kPoints},
        {"wcRead", Brevkit_Natives_WebFcn_wcRead, {}, 0, kComponents},
        {"wcWrite", Brevkit_Natives_WebFcn_wcWrite, {F(7.0f)}, -1, kComponents},
        {"getWcOutputCfg", Brevkit_Natives_WebFcn_getWcOutputCfg, {}, -1, kComponents},
        {"getWcMinValue", Brevkit_Natives_WebFcn_getWcMinValue, {}, 0, kComponents},
        {"getWcMaxValue", Brevkit_Natives_WebFcn_getWcMaxValue, {}, 0, kComponents},
        {"setWcOutputCfg", Brevkit_Natives_WebFcn_setWcOutputCfg, {I(9)}, -1, kComponents},
        {"setWcMinValue", Brevkit_Natives_WebFcn_setWcMinValue, {F(1.0f)}, -1, kComponents},
        {"setWcMaxValue", Brevkit_Natives_WebFcn_setWcMaxValue, {F(1.0f)}, -1, kComponents},
        {"WebFcn.setPlaced", Brevkit_Natives_WebFcn_setPlaced, {I(1)}, -1, kComponents},
    };
    // One snapshot covers all the rows and is compared after the last call. A native that wrote
    // somewhere fails the comparison, but the failure does not say which row did it.
    std::string saved = m_points.savedCfg();
    std::string before = state();
    for (const Row& r : rows) {
        // The values next to the table are the ones an off-by-one check lets through: -1, and 4
        // for points or 3 for web components. The two extremes catch index arithmetic that
        // overflows before it is compared.
        for (int32_t bad : {-1, r.end, INT32_MAX, INT32_MIN}) {
            std::vector<Cell> params{I(bad)};
            params.insert(params.end(), r.after.begin(), r.after.end());
            EXPECT_EQ(m_vm.call(r.native, params).ival, r.bad) << r.name << "(" << bad << ")";
            EXPECT_EQ(m_vm.vm.fault, 0) << r.name;
        }
    }
    EXPECT_EQ(state(), before);
    EXPECT_EQ(m_points.savedCfg(), saved);
    // A setObjData with a valid index raises this flag, as the wire sheet test shows, so a zero
    // here means the refused calls returned before that step.
    EXPECT_EQ(vtResetFlag.load(), 0);
}

TEST_F(ControllerNatives, SedonaValuesOfPoints) {
    // Building the table may leave points marked dirty; with the flags at 0, the 1 expected below
    // can come only from the write.
    clearDirty();
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrFloat, {I(AV1), F(4.5f)}).ival, 0);
    EXPECT_EQ(obj_data[AV1]->val_svm, 4.5f);
    EXPECT_EQ(obj_data[AV1]->dirty, 1);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdFloat, {I(AV1)}).fval, 4.5f);
    EXPECT_EQ(obj(AV1).prioarray[bac_priority_inp - 1].u, kEmptyReal) << "the object waits for the output scan";
    // A Sedona bool is any int, and it is stored as exactly 1.0 or 0.0: the 2 written here becomes
    // 1.0, not 2.0.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrBool, {I(BV1), I(2)}).ival, 0);
    EXPECT_EQ(obj_data[BV1]->val_svm, 1.0f);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrBool, {I(BV1), I(0)}).ival, 0);
    EXPECT_EQ(obj_data[BV1]->val_svm, 0.0f);
    // The answer is that of a comparison with zero, not of a cast to int. So 0.25 is true although
    // it truncates to 0, NaN is true because it is unequal to zero, and -0.0 is false because it
    // equals 0.0.
    struct {
        float svm;
        int32_t result;
    } const bools[] = {{NAN, 1}, {-0.0f, 0}, {0.0f, 0}, {0.25f, 1}, {-3.0f, 1}, {INFINITY, 1}};
    for (const auto& b : bools) {
        obj_data[UI1]->val_svm = b.svm;
        EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdBool, {I(UI1)}).ival, b.result) << b.svm;
    }
    // idxGet goes from the channel number in the configuration to the table index: 13 is the third
    // channel and gives AV1, which is 2. A number that no channel has gives -1.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_idxGet, {I(13)}).ival, AV1);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_idxGet, {I(99)}).ival, -1);
}

TEST_F(ControllerNatives, PropertiesAsText) {
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdPropI, {I(UI1), I(kPidMaxPresValue)}).ival, 12)
        << "limit_hi 12.5: the integer at the start";
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdPropI, {I(AV1), I(kPidCovIncrement)}).ival, 0) << "an empty text";
    // 5 is the number BACnet gives the binary value object type, so the property is answered from
    // what kind of object the point is.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdPropI, {I(BV1), I(kPidObjectType)}).ival, 5);
    // The unit goes in as a number and is kept as a name: 62 is saved as DEGREES_CELSIUS, and the
    // read below turns the name back into 62.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrPropI, {I(AV1), I(62), I(kPidUnits)}).ival, 0);
    EXPECT_EQ(m_points.childText(AV1, "bac_units"), "DEGREES_CELSIUS");
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdPropI, {I(AV1), I(kPidUnits)}).ival, 62);
    // 999 is not accepted as a unit, yet the answer is the same 0 as for a good write. The saved
    // text is therefore checked again, as it alone shows that the old unit was kept.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrPropI, {I(AV1), I(999), I(kPidUnits)}).ival, 0)
        << "a refused write is not reported";
    EXPECT_EQ(m_points.childText(AV1, "bac_units"), "DEGREES_CELSIUS");
    // The "%f" text of the largest float is longer than 32 characters.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrPropF, {I(AV1), F(-FLT_MAX), I(kPidMaxPresValue)}).ival, 0);
    // This text has 47 characters: the sign, 39 digits, the point and six decimals. A shorter work
    // buffer would cut it or be overrun.
    EXPECT_EQ(m_points.childText(AV1, "limit_hi"), "-340282346638528859811704183484516925440.000000");
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrPropF, {I(AV1), F(0.5f), I(kPidCovIncrement)}).ival, 0);
    EXPECT_NE(m_points.savedCfg().find("<bac_cov_inc>0.500000</bac_cov_inc>"), std::string::npos);
}

TEST_F(ControllerNatives, WireSheetControlAndFlags) {
    float two = 2.0f;
    // The 2.0 is written at priority 1, which is slot 0 of the array, so that taking wire sheet
    // control has something above the Sedona priority to empty.
    bacWritePV(AV1, &two, 1);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_setWireSheetCtl, {I(AV1), I(1)}).ival, 0);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdPropI, {I(AV1), I(kPidWireSheet)}).ival, 1);
    EXPECT_EQ(obj(AV1).prioarray[0].u, kEmptyReal) << "slots above the Sedona priority emptied";
    m_vm.call(Brevkit_Natives_OrvFcn_chnWrFloat, {I(AV1), F(8.0f)});
    // chnWrFloat leaves the value in the point's Sedona side; it is sedonaOutput that carries it
    // into the priority array. Without this call the slot would not hold 8.0 yet.
    sedonaOutput();
    EXPECT_EQ(obj(AV1).prioarray[bac_priority_inp - 1].f, 8.0f);
    // Unlike chnWrFloat, setObjData reaches the priority slot at once, with no output scan
    // between: 9.0 replaces 8.0 directly. It also raises vtResetFlag.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_setObjData, {I(AV1), F(9.0f)}).ival, 0);
    EXPECT_EQ(obj(AV1).prioarray[bac_priority_inp - 1].f, 9.0f) << "the winning slot overridden";
    EXPECT_EQ(vtResetFlag.load(), 1);
    // Giving up control normally concerns the Sedona slot, so the order matters here: the release
    // comes after the override, and the 9.0 has to survive it.
    m_vm.call(Brevkit_Natives_OrvFcn_setWireSheetCtl, {I(AV1), I(0)});
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnRdPropI, {I(AV1), I(kPidWireSheet)}).ival, 0);
    EXPECT_EQ(obj(AV1).prioarray[bac_priority_inp - 1].f, 9.0f) << "after an override the release keeps it";

    // The flag holds 0 or 1 whatever nonzero int is passed, so 7 is read back as 1.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_setPlaced, {I(BV1), I(7)}).ival, 0);
    EXPECT_EQ(obj_data[BV1]->ws_placed, 1);
    m_vm.call(Brevkit_Natives_OrvFcn_setPlaced, {I(BV1), I(0)});
    EXPECT_EQ(obj_data[BV1]->ws_placed, 0);
    // The flag is set by hand because the native both reports and clears it. The second call
    // therefore answers 0, and two callers polling the same point would take changes from each
    // other.
    obj_data[BV1]->changed = 1;
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnChanged, {I(BV1)}).ival, 1);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnChanged, {I(BV1)}).ival, 0) << "read and cleared";

    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_onlineGet, {I(UI1)}).ival, 1);
    // The online state is the point's fault flag turned round, looked up at the time of the call,
    // so raising the flag is enough to change the answer from 1 to 0.
    obj_data[UI1]->fault = 1;
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_onlineGet, {I(UI1)}).ival, 0);
}

TEST_F(ControllerNatives, RetainedCellsAndThePulsePreset) {
    // 600 is the highest cell that works here. A write to 601 also answers 0 but stores nothing,
    // and the read that follows gives kRtcErased, so a caller learns of a bad cell by reading
    // back, not from the write.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_sramWriteInt, {I(600), I(-7)}).ival, 0);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_sramReadInt, {I(600)}).ival, -7);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_sramWriteFloat, {I(599), F(2.75f)}).ival, 0);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_sramReadFloat, {I(599)}).fval, 2.75f);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_sramWriteInt, {I(601), I(1)}).ival, 0) << "not reported";
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_sramReadInt, {I(601)}).aval, kRtcErased);

    // A preset of a pulse input lands in three places. The present value keeps the fraction as
    // 250.9, while the raw count and the retained cell hold the whole pulses, 250; it is cut, not
    // rounded to 251.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_chnWrScl, {I(PULSE), F(250.9f)}).ival, 0);
    EXPECT_EQ(obj(PULSE).inputval.f, 250.9f);
    EXPECT_EQ(obj_data[PULSE]->val_raw, 250);
    EXPECT_EQ(clientSramRead(obj_data[PULSE]->rtc_cell).u, 250u) << "the count";
}

TEST_F(ControllerNatives, WebComponents) {
    // The 1.5 comes from the first element of the XML the fixture parsed, which shows that the
    // components keep the order of the document.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_wcRead, {I(0)}).fval, 1.5f);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_wcWrite, {I(2), F(-4.25f)}).ival, 0);
    // The table is read directly rather than through wcRead, so a write and a read that were wrong
    // in the same way could not hide each other.
    EXPECT_EQ(client_webc[2].value.load(), -4.25f);
    // The fixture's XML gives no limits, so 100 is the upper limit a component starts with.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_getWcMaxValue, {I(1)}).fval, 100.0f);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_setWcMinValue, {I(1), F(-10.0f)}).ival, 0);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_setWcMaxValue, {I(1), F(10.0f)}).ival, 0);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_getWcMinValue, {I(1)}).fval, -10.0f);
    EXPECT_EQ(client_webc[1].max_value.load(), 10.0f);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_setWcOutputCfg, {I(0), I(-5)}).ival, 0);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_getWcOutputCfg, {I(0)}).ival, -5);
    // As with points, any nonzero int is kept as 1, here 3.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_setPlaced, {I(0), I(3)}).ival, 0);
    EXPECT_EQ(client_webc[0].placed.load(), 1);
    m_vm.call(Brevkit_Natives_WebFcn_setPlaced, {I(0), I(0)});
    EXPECT_EQ(client_webc[0].placed.load(), 0);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_WebFcn_heapOk).ival, 1);
}

TEST_F(ControllerNatives, SunTimes) {
    // Sunset is 36000 s after sunrise, which is exactly 600 minutes, so the expected minutes can
    // be worked out by hand.
    constexpr int64_t rise = 1700000000, set = rise + 36000;
    // Minutes are cut to whole ones: 90 s before sunrise gives 1, and 36090 s before sunset gives
    // 601. An event that has passed or is not known gives 1440, the minutes of a day. Daytime
    // includes the second of sunrise and excludes that of sunset.
    struct Row {
        // The times are 64 bits wide because the last row passes the 32-bit limit: from INT32_MAX
        // - 60 to INT32_MAX + 60 is 120 s, so 2 minutes. Narrowed to 32 bits, that sunrise would
        // turn negative and seem long past.
        int64_t now, sunrise, sunset;
        int32_t daytime, toSunrise, toSunset;
        const char* what;
    } rows[] = {
        {rise - 90, rise, set, 0, 1, 601, "90 s before sunrise"},
        {rise - 1, rise, set, 0, 0, 600, "a second before"},
        {rise, rise, set, 1, 1440, 600, "at sunrise"},
        {set - 1, rise, set, 1, 1440, 0, "a second before sunset"},
        {set, rise, set, 0, 1440, 1440, "at the sunset second"},
        {rise, 0, 0, 0, 1440, 1440, "no sun times computed yet"},
        {INT32_MAX - 60, INT32_MAX + int64_t(60), INT32_MAX + int64_t(3600), 0, 2, 61, "sunrise past 2038"},
    };
    for (const Row& r : rows) {
        // The natives measure from the time stored for the scan, not from the system clock, so
        // setting this global is all it takes to move the present.
        g_utc_scan_start = r.now;
        g_utc_sunrise = r.sunrise;
        g_utc_sunset = r.sunset;
        EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_getIsDaytime).ival, r.daytime) << r.what;
        EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_getMinutesToSunrise).ival, r.toSunrise) << r.what;
        EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_getMinutesToSunset).ival, r.toSunset) << r.what;
    }
}

TEST_F(ControllerNatives, ScanTimeAndComponentCount) {
    scan_time = 37;
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_scanTime).ival, 37);
    // The count keeps the low 16 bits of the int: 70000 - 65536 = 4464. The call still answers 0.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_setComponentCount, {I(70000)}).ival, 0);
    EXPECT_EQ(component_count.load(), 4464);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_heapOk).ival, 1);
    EXPECT_EQ(m_vm.callWide(Brevkit_Natives_OrvFcn_getFreeMem), 314159265);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_doPlatformId).aval, m_vm.vm.natives.platformId);
}

TEST_F(ControllerNatives, OccupancyOfTheFirstAndOfANamedSchedule) {
    // A schedule is passed as a reference to an object whose name starts four bytes in. The
    // nonzero bytes before "Office" would spoil the match if the native read the name from the
    // start of the object.
    uint32_t office = m_vm.bytes({0xAA, 0xBB, 0xCC, 0xDD, 'O', 'f', 'f', 'i', 'c', 'e', 0});
    // It has the same layout as the other object, but no schedule carries this name.
    uint32_t hall = m_vm.bytes({0, 0, 0, 0, 'H', 'a', 'l', 'l', 0});
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_getIsOccupied).ival, 0) << "no schedules";
    EXPECT_EQ(m_vm.call(Brevkit_Natives_SchedFcn_isOccupied, {A(office)}).ival, -1)
        << "a name with no schedules is unknown";
    schedule_t s{};
    s.name = "Office";
    s.occ_start = 1700000000;
    s.unocc_start = 1700030000;
    s.recompute = 1;
    schedules.push_back(s);
    // 1800 s before the start of occupancy makes the expected answer 30 minutes. Midnight is then
    // placed 3600 s ahead, so the start falls before it.
    g_utc_scan_start = 1700000000 - 1800;
    g_utc_midnight_tomorrow = g_utc_scan_start + 3600;
    // The query without a name uses the first schedule in the list. As there is just one, it must
    // agree with the query by name.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_getMinutesToOccupied).ival, 30);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_SchedFcn_minutesToOccupied, {A(office)}).ival, 30);
    // At the very second of occ_start the schedule already counts as occupied.
    g_utc_scan_start = 1700000000;
    EXPECT_EQ(m_vm.call(Brevkit_Natives_SchedFcn_isOccupied, {A(office)}).ival, 1);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_OrvFcn_getIsOccupied).ival, 1);
    // With a schedule in the list, an unknown name still gives -1, so a caller can tell it from an
    // unoccupied schedule, which would give 0. It is an ordinary answer and raises no fault.
    EXPECT_EQ(m_vm.call(Brevkit_Natives_SchedFcn_isOccupied, {A(hall)}).ival, -1);
    EXPECT_EQ(m_vm.call(Brevkit_Natives_SchedFcn_minutesToOccupied, {A(hall)}).ival, -1);
    EXPECT_EQ(m_vm.vm.fault, 0);
}

TEST_F(ControllerNatives, ANullScheduleIsNotRead) {
    for (NativeMethod f : {Brevkit_Natives_SchedFcn_isOccupied, Brevkit_Natives_SchedFcn_minutesToOccupied}) {
        m_vm.call(f, {A(0)});
        EXPECT_EQ(m_vm.vm.fault, kSvmFaultNull);
        // Four bytes further on, where the name starts, a 32-bit address wraps round from
        // 0xFFFFFFFE to 2. The reference must be reported as outside the arena instead of being
        // followed to that low address.
        m_vm.call(f, {A(0xFFFFFFFE)});
        EXPECT_EQ(m_vm.vm.fault, kSvmFaultArena);
    }
}

}  // namespace
