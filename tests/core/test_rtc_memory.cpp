// Retained memory: the cell range, the erased start, the first-start check
// of the virtual points and the store thread.
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/rtc_memory.h"
#include "point_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace qxtest;

glv_t cell(int32_t n) {
    glv_t v(0x5A5A5A5A);
    rtcSramRead(n, &v);
    return v;
}

TEST(RtcMemory, CellRangeAndErasedStart) {
    ASSERT_EQ(clearRtcMemory(), 0);
    glv_t v(7);
    EXPECT_EQ(rtcSramWrite(600, &v), 0);
    EXPECT_EQ(rtcSramRead(600, &v), 0);
    EXPECT_EQ(cell(600).u, 7u);
    EXPECT_EQ(cell(0).u, kRtcErased);
    struct {
        int32_t n;
        int result;
    } rows[] = {{0, 0}, {600, 0}, {601, -1}, {-1, -1}, {INT32_MIN, -1}};
    for (const auto& r : rows) {
        glv_t untouched(0x1234);
        EXPECT_EQ(rtcSramRead(r.n, &untouched), r.result) << r.n;
        EXPECT_EQ(rtcSramWrite(r.n, &untouched), r.result) << r.n;
        if (r.result != 0) {
            EXPECT_EQ(untouched.u, 0x1234u) << "nothing copied for cell " << r.n;
        }
    }
    EXPECT_EQ(loadRtcMemory(), 0);
    EXPECT_EQ(saveRtcMemory(), 0);
    EXPECT_EQ(clearRtcMemory(), 0);
    EXPECT_EQ(cell(600).u, kRtcErased) << "cleared memory is erased";
}

TEST(RtcMemory, StoreThreadEndsAtOnce) {
    int32_t timeout = 30;
    plat_thread_t t;
    ASSERT_EQ(platThreadStart(&t, RTCstoreThread, &timeout), 0);
    EXPECT_EQ(pthread_join(t, nullptr), 0);
}

std::string virtualUnit() {
    return unit("VIRTUAL", {chn("AV", 1, "ANALOG_VALUE", "VIRTUAL"), chn("BV", 2, "BINARY_VALUE", "VIRTUAL"),
                            chn("MSV", 3, "MULTI_STATE_VALUE", "VIRTUAL"), chn("IV", 4, "SCHEDULE", "VIRTUAL"),
                            chn("NOCELL", 5, "BINARY_VALUE", "VIRTUAL")});
}

TEST(RtcMemory, FreshMemoryGivesTheVirtualPointsTheirMarkers) {
    PointFixture f(orvCfgWith({unit("PLATFORM", {chn("UI1", 9, "ANALOG_INPUT", "INPUT_10A")}), virtualUnit()}),
                   pointModel(1, 0, 0, 0, 5, 0, 4));
    EXPECT_EQ(cell(16).u, kEmptyReal);
    EXPECT_EQ(cell(17).u, kEmptyBinary);
    EXPECT_EQ(cell(18).u, kEmptyUnsigned);
    EXPECT_EQ(cell(19).u, kEmptyReal) << "every other kind: the real marker";
    EXPECT_EQ(cell(20).u, kRtcErased) << "the fifth point has no cell";
}

TEST(RtcMemory, UsedMemoryIsLeftAlone) {
    plat_def_t model = pointModel(1, 0, 0, 0, 5, 0, 4);
    std::string xml = orvCfgWith({unit("PLATFORM", {chn("UI1", 9, "ANALOG_INPUT", "INPUT_10A")}), virtualUnit()});
    PointFixture f(xml, model);
    clearRtcMemory();
    glv_t used(0);
    rtcSramWrite(18, &used);
    rtcFirstStartCheck();
    EXPECT_EQ(cell(16).u, kRtcErased);
    EXPECT_EQ(cell(18).u, 0u);
    // Without virtual points nothing is read or written.
    clearRtcMemory();
    model.vrt = 0;
    platform = &model;
    rtcFirstStartCheck();
    for (int n = 16; n < 20; ++n) EXPECT_EQ(cell(n).u, kRtcErased) << n;
}

// A configuration with fewer physical channels than the model: the check
// looks for the virtual points too far on and misses the first one, whose
// cell stays erased. An erased cell commands nothing, whatever the kind,
// so every virtual point presents its relinquish default.
TEST(RtcMemory, AnErasedCellLeavesPriority16Empty) {
    PointFixture f(
        orvCfgWith({unit("PLATFORM", {chn("UI1", 9, "ANALOG_INPUT", "INPUT_10A")}),
                    unit("VIRTUAL", {chn("AV", 1, "ANALOG_VALUE", "VIRTUAL", "<initial_val>21.5</initial_val>"),
                                     chn("BV", 2, "BINARY_VALUE", "VIRTUAL", "<initial_val>1</initial_val>"),
                                     chn("MSO", 3, "MULTI_STATE_OUTPUT", "VIRTUAL", "<initial_val>2</initial_val>"),
                                     chn("AV2", 4, "ANALOG_VALUE", "VIRTUAL")})}),
        pointModel(2, 0, 0, 0, 4, 0, 4));
    ASSERT_EQ(cell(16).u, kRtcErased) << "the first virtual point's cell was missed";
    ASSERT_EQ(cell(17).u, kEmptyBinary);
    glv_t setpoint;
    setpoint.f = 21.5f;
    const struct {
        int index;
        uint32_t relinquish;
    } rows[] = {{1, setpoint.u}, {2, 1u}, {3, 2u}, {4, 0u}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& r : rows) {
            const bac_object_t& o = bacnet_object.objects[r.index];
            EXPECT_EQ(o.prioarray[kPrioritySlots - 1].u, emptyMarker(objectValueType(o.objtype))) << r.index;
            glv_t pv(0);
            if (o.objtype <= kTypeBinaryValue) {
                ASSERT_EQ(bacReadPV(r.index, &pv), 0) << r.index;
                EXPECT_EQ(pv.u, r.relinquish) << r.index;
            }
        }
        // Every kind again from an erased cell, point by point.
        clearRtcMemory();
        for (const auto& r : rows) init_single_object(r.index);
    }
}

// Counts as large as a model definition can give: the sums of the channel
// counts must not overflow, no point lies past the table, and a cell
// number beyond the memory stays beyond it instead of wrapping onto a
// real cell.
TEST(RtcMemory, TheLargestCountsLeaveTheTableAlone) {
    PointFixture f(orvCfgWith({unit("VIRTUAL", {chn("AV", 1, "ANALOG_VALUE", "VIRTUAL")})}),
                   pointModel(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX));
    for (int n = 0; n < kRtcCells; ++n) ASSERT_EQ(cell(n).u, kRtcErased) << n;
    EXPECT_EQ(obj_data[0]->unit, 1);
    EXPECT_GT(obj_data[0]->rtc_cell, 600) << "owned, but outside the memory";
    EXPECT_EQ(clientSramRead(obj_data[0]->rtc_cell).u, kRtcErased);
}

}  // namespace
