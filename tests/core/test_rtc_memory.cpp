// Retained memory: the cell range, the erased start, the first-start check
// of the virtual points and the store thread.
#include "core/core.h"
#include "bacnet/bacnet.h"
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
