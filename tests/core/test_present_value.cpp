// The object table and the present-value operations: record building,
// the present-value rule, commanding and relinquishing, the retained cell
// of a commandable point, and the checks by kind and channel type.
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "point_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace qxtest;

// These names are indices into the table and must follow the order of the channels in fixtureCfg.
// kPoints comes last, so it is their number, 10, and also the first index past the table.
enum : int { AI, BI, AO10, AORAW, BO, AV, BV, MSI, MSO, AVH, kPoints };

// The initial_val texts become the relinquish defaults, 0 for AV1 and 1 for BV1. AVH starts in
// HAND with 42.5, which hides its initial value of 3.
std::string fixtureCfg() {
    return orvCfgWith(
        {unit("PLATFORM", {chn("UI1", 1, "ANALOG_INPUT", "INPUT_10A"), chn("BI1", 2, "BINARY_INPUT", "INPUT_5D"),
                           chn("AO1", 3, "ANALOG_OUTPUT", "OUTPUT_10A"), chn("AO2", 4, "ANALOG_OUTPUT", "OUTPUT_RAW"),
                           chn("BO1", 5, "BINARY_OUTPUT", "OUTPUT_RLY")}),
         unit("VIRTUAL", {chn("AV1", 6, "ANALOG_VALUE", "VIRTUAL", "<initial_val>0</initial_val>"),
                          chn("BV1", 7, "BINARY_VALUE", "VIRTUAL", "<initial_val>1</initial_val>"),
                          chn("MSI1", 8, "MULTI_STATE_INPUT", "VIRTUAL", "<bac_units>PERCENT</bac_units>"),
                          chn("MSO1", 9, "MULTI_STATE_OUTPUT", "VIRTUAL"),
                          chn("AVH", 10, "ANALOG_VALUE", "VIRTUAL",
                              "<hoa_switch>HAND</hoa_switch><override_val>42.5</override_val>"
                              "<initial_val>3</initial_val>")})});
}

class PresentValue : public testing::Test {
protected:
    // The trailing 0 and 4 give no retained cell to the platform points and one each to the first
    // four virtual points, AV to MSO. AVH has none, so cell() is of use only for those four.
    PresentValue() : m_points(fixtureCfg(), pointModel(1, 1, 2, 1, 5, 0, 4)) {}
    static bac_object_t& obj(int i) { return bacnet_object.objects[i]; }
    static glv_t pv(int i) {
        glv_t v(0xDEADBEEF);
        EXPECT_EQ(bacReadPV(i, &v), 0) << "point " << i;
        return v;
    }
    static glv_t cell(int i) { return clientSramRead(obj_data[i]->rtc_cell); }
    static glv_t real(float f) {
        glv_t v;
        v.f = f;
        return v;
    }
    // write hands over a number, which is converted for a binary point, while writeG hands over
    // the raw 32 bits. The markers of integer kinds need writeG: 255 relinquishes a binary slot
    // there.
    static int write(int i, float f, int priority) { return bacWritePV(i, &f, priority); }
    static int writeG(int i, glv_t v, int priority) { return bacWritePVG(i, &v, priority); }
    PointFixture m_points;
};

TEST_F(PresentValue, TheRealMarkerIsTheFloatNotTheDouble) {
    EXPECT_EQ(real(kEmptyRealF).u, kEmptyReal);
    // Widening the float to double keeps its rounding error, so a comparison with the double
    // constant would not recognise an empty slot.
    EXPECT_NE(static_cast<double>(kEmptyRealF), 2.55e-23) << "the float 2.55e-23 is not the double";
    EXPECT_TRUE(slotEmpty(VALUE_REAL, glv_t(kEmptyReal)));
    EXPECT_FALSE(slotEmpty(VALUE_REAL, glv_t(0)));
    EXPECT_TRUE(slotEmpty(VALUE_BINARY, glv_t(255)));
    EXPECT_TRUE(slotEmpty(VALUE_UNSIGNED, glv_t(0xFFFFFFFFu)));
    EXPECT_TRUE(slotEmpty(VALUE_SIGNED, glv_t(0x80000000u)));
    // All ones is -1 here, an ordinary signed value; the signed marker is the lowest one,
    // 0x80000000.
    EXPECT_FALSE(slotEmpty(VALUE_SIGNED, glv_t(0xFFFFFFFFu)));
}

TEST_F(PresentValue, RecordsAreBuiltByKind) {
    EXPECT_EQ(bacnet_object.count, kPoints);
    EXPECT_EQ(obj(AO10).objid, (1u << 22) + 3u);
    EXPECT_EQ(obj(MSI).units, 98);
    EXPECT_EQ(obj(MSI).covinc, 1.0f);
    for (int k = 0; k < kPrioritySlots; ++k) {
        EXPECT_EQ(obj(MSI).prioarray[k].u, 0u) << "multi-state input: no priority array";
        EXPECT_EQ(obj(MSO).prioarray[k].u, kEmptyUnsigned);
        EXPECT_EQ(obj(BO).prioarray[k].u, kEmptyBinary);
        EXPECT_EQ(obj(AV).prioarray[k].u, kEmptyReal);
    }
    EXPECT_EQ(obj(BV).relinquish.u, 1u);
    EXPECT_EQ(pv(BV).u, 1u) << "all slots empty: the relinquish default";
    EXPECT_EQ(obj_data[AV]->dirty, 1) << "a rebuilt point is written again by the next output scan";
}

TEST_F(PresentValue, ARetainedCommandComesBackAtPriority16) {
    struct Row {
        float retained;
        bool slot16Used;
        float presented;
    } rows[] = {{21.5f, true, 21.5f},       {0.0f, false, 0.0f},
                {kEmptyRealF, false, 0.0f}, {NAN, false, 0.0f},  // no write takes a value that is no number or infinite
                {INFINITY, false, 0.0f},    {-INFINITY, false, 0.0f}};
    for (const auto& r : rows) {
        // The cell holds a value without its priority, and a rebuild puts it back in the lowest
        // slot, index 15. A retained 0.0 leaves that slot empty; the presented 0.0 is then the
        // relinquish default, so the slot has to be checked as well as the value.
        clientSramWrite(obj_data[AV]->rtc_cell, real(r.retained));
        init_single_object(AV);
        for (int k = 0; k < 15; ++k) EXPECT_EQ(obj(AV).prioarray[k].u, kEmptyReal);
        EXPECT_EQ(!slotEmpty(VALUE_REAL, obj(AV).prioarray[15]), r.slot16Used) << r.retained;
        EXPECT_EQ(pv(AV).f, r.presented) << r.retained;
    }
}

TEST_F(PresentValue, OverrideBeatsInputBeatsSlotsBeatsRelinquish) {
    EXPECT_EQ(pv(AVH).f, 42.5f) << "HAND: the override value with every slot empty";
    write(AVH, 7.0f, 1);
    EXPECT_EQ(pv(AVH).f, 42.5f) << "HAND: the override value over priority 1";
    // An input takes writes only while out of service, so this must come before the write. The
    // write lands in the input value, which is why the priority 1 slot set by hand next has no
    // effect.
    obj(AI).outofservice = 1;
    write(AI, 12.5f, 8);
    obj(AI).prioarray[0] = real(99.0f);  // an input presents its input value, whatever its slots say
    EXPECT_EQ(pv(AI).f, 12.5f);
    EXPECT_EQ(pv(AV).f, 0.0f) << "relinquish default";
    write(AV, 5.0f, 16);
    EXPECT_EQ(pv(AV).f, 5.0f);
    write(AV, 6.0f, 9);
    EXPECT_EQ(pv(AV).f, 6.0f) << "the first used slot wins";
    uint8_t flags = 0;
    BacDataLock lock;
    ASSERT_EQ(objStatusFlags(AVH, &flags), kResultOk);
    EXPECT_EQ(flags, kStatusOverridden);
    ASSERT_EQ(objStatusFlags(AI, &flags), kResultOk);
    EXPECT_EQ(flags, kStatusOutOfService);
}

TEST_F(PresentValue, WriteAndRelinquishAtEachPriorityWithTheCellFollowing) {
    // Counting down makes each write the new winner, and afterwards the slot of priority p holds
    // the number p. Relinquishing from 1 upwards then uncovers p + 1 each time: after 3 is given
    // up, 4 is presented and retained.
    for (int p = 16; p >= 1; --p) {
        ASSERT_EQ(write(AV, static_cast<float>(p), p), 0) << p;
        EXPECT_EQ(pv(AV).f, static_cast<float>(p));
        EXPECT_EQ(cell(AV).f, static_cast<float>(p)) << "the retained cell keeps the winning value";
    }
    for (int p = 1; p <= 16; ++p) {
        ASSERT_EQ(writeG(AV, glv_t(kEmptyReal), p), 0) << p;
        float next = p < 16 ? static_cast<float>(p + 1) : 0.0f;
        EXPECT_EQ(pv(AV).f, next) << "after relinquishing " << p;
        // The last step is left out because the presented value falls to the default 0.0 while the
        // cell gets the marker.
        if (p < 16) {
            EXPECT_EQ(cell(AV).f, next);
        }
    }
    EXPECT_EQ(cell(AV).u, kEmptyReal) << "no command left: the marker";
    EXPECT_EQ(winningSlot(obj(AV)), -1);
}

TEST_F(PresentValue, WrittenThenRelinquishedOutputReturnsToItsDefault) {
    ASSERT_EQ(write(BV, 0.0f, 3), 0);
    EXPECT_EQ(pv(BV).u, 0u);
    EXPECT_EQ(cell(BV).u, 0u);
    // Priority 5 loses to the 0 at priority 3, so this 1 stays hidden until slot 3 is
    // relinquished; only then does it reach the cell.
    ASSERT_EQ(write(BV, 1.0f, 5), 0);
    ASSERT_EQ(writeG(BV, glv_t(255), 3), 0) << "the marker relinquishes in service";
    EXPECT_EQ(obj(BV).prioarray[2].u, kEmptyBinary);
    EXPECT_EQ(cell(BV).u, 1u) << "the next winning value is saved";
    ASSERT_EQ(writeG(BV, glv_t(255), 5), 0);
    EXPECT_EQ(cell(BV).u, kEmptyBinary) << "none left";
    EXPECT_EQ(pv(BV).u, obj(BV).relinquish.u);
}

TEST_F(PresentValue, BinaryWritesTruncateAndCheck) {
    struct Row {
        float value;
        bool outOfService;
        int result;
        uint32_t stored;
    } rows[] = {
        {0.7f, false, 0, 0},
        {1.9f, false, 0, 1},
        {-1.0f, false, -1, kEmptyBinary},
        {2.0f, false, -1, kEmptyBinary},
        {NAN, false, -1, kEmptyBinary},
        {5.0f, true, 0, 5},
    };
    // A refused value leaves the marker in index 3, the slot of priority 4. Out of service the 0
    // to 1 check is skipped, so 5 is stored as it is.
    for (const auto& r : rows) {
        // The rebuild empties the slots and also puts the point back in service, so outofservice
        // must be set after it.
        init_single_object(BO);
        obj(BO).outofservice = r.outOfService;
        EXPECT_EQ(write(BO, r.value, 4), r.result) << r.value;
        EXPECT_EQ(obj(BO).prioarray[3].u, r.stored) << r.value;
    }
    // The last row left the point out of service, where the 2 below would not be refused.
    obj(BO).outofservice = 0;
    EXPECT_EQ(writeG(BO, glv_t(2), 4), -1);
    EXPECT_EQ(write(BI, 1.0f, 4), -1) << "an input in service";
    obj(BI).outofservice = 1;
    EXPECT_EQ(write(BI, 1.0f, 4), 0);
    EXPECT_EQ(pv(BI).u, 1u);
}

TEST_F(PresentValue, PriorityOutsideTheArrayBecomes16) {
    for (int p : {0, 17, -3}) {
        // Each round starts with empty slots, so a value in index 15 can only come from this
        // write.
        init_single_object(AORAW);
        ASSERT_EQ(write(AORAW, 2.5f, p), 0) << p;
        EXPECT_EQ(obj(AORAW).prioarray[15].f, 2.5f) << p;
        EXPECT_EQ(winningSlot(obj(AORAW)), 15) << p;
    }
}

TEST_F(PresentValue, AnalogChecksByChannelTypeAndService) {
    EXPECT_EQ(write(AO10, 12.0f, 8), -1) << "above the 0 to 10 of OUTPUT_10A";
    EXPECT_EQ(write(AO10, -0.5f, 8), -1);
    EXPECT_EQ(winningSlot(obj(AO10)), -1) << "array unchanged";
    EXPECT_EQ(write(AO10, 10.0f, 8), 0);
    // Ordered comparisons with a NaN are false, so it counts as neither below 0 nor above 10.
    EXPECT_EQ(write(AO10, NAN, 7), 0) << "a NaN passes the range test";
    EXPECT_EQ(write(AORAW, 1e30f, 8), 0) << "any finite value on OUTPUT_RAW";
    obj(AO10).outofservice = 1;
    EXPECT_EQ(write(AO10, 12.0f, 6), 0) << "out of service: no range check";
    EXPECT_EQ(write(AI, 3.0f, 8), -1) << "an analog input in service";
    obj(AI).outofservice = 1;
    EXPECT_EQ(write(AI, 3.0f, 8), 0);
    EXPECT_EQ(pv(AI).f, 3.0f);
    EXPECT_EQ(write(MSO, 1.0f, 8), -1) << "unsigned kind";
    // Priority 6 held the 12.0 written out of service. The marker empties index 5, while the
    // commands at 7 and 8 stay.
    EXPECT_EQ(write(AO10, kEmptyRealF, 6), 0) << "the marker relinquishes";
    EXPECT_TRUE(slotEmpty(VALUE_REAL, obj(AO10).prioarray[5]));
}

TEST_F(PresentValue, OverrideReplacesTheWinningCommand) {
    write(AORAW, 8.0f, 8);
    write(AORAW, 16.0f, 16);
    float v = 4.25f;
    EXPECT_EQ(bacOverridePV(AORAW, &v), 0);
    EXPECT_EQ(obj(AORAW).prioarray[7].f, 4.25f);
    EXPECT_EQ(obj(AORAW).prioarray[15].f, 16.0f);
    write(AV, 8.0f, 8);
    EXPECT_EQ(bacOverridePV(AV, &v), 0);
    EXPECT_EQ(cell(AV).f, 4.25f) << "kept in the retained cell";
    init_single_object(BV);
    float one = 1.0f;
    EXPECT_EQ(bacOverridePV(BV, &one), 0);
    EXPECT_EQ(winningSlot(obj(BV)), -1) << "no command in force: nothing changes";
    EXPECT_EQ(pv(BV).u, 1u);
}

TEST_F(PresentValue, OverridePAAndInputValue) {
    glv_t v(0);
    // The last argument is a slot index from 0, not a priority: 0 means priority 1. The 16 tried
    // below, valid as a priority in bacWritePV, is already outside the array here.
    EXPECT_EQ(bacOverridePA(BV, &v, 0), 0);
    EXPECT_EQ(obj(BV).prioarray[0].u, 0u);
    EXPECT_EQ(cell(BV).u, kEmptyBinary) << "nothing saved";
    glv_t before[kPrioritySlots];
    std::memcpy(before, obj(BV).prioarray, sizeof before);
    bacOverridePA(BV, &v, 16);
    bacOverridePA(BV, &v, -1);
    EXPECT_EQ(std::memcmp(before, obj(BV).prioarray, sizeof before), 0) << "only k 0 to 15 names a slot";
    float x = 2.9f;
    // bacWrInputPV sets the input value of a point in service, where bacWritePV refuses, and
    // applies no 0 to 1 check to a binary point: 2.9 is stored as 2.
    EXPECT_EQ(bacWrInputPV(AI, &x), 0);
    EXPECT_EQ(obj(AI).inputval.f, 2.9f);
    EXPECT_EQ(bacWrInputPV(BI, &x), 0);
    EXPECT_EQ(obj(BI).inputval.u, 2u) << "integer kinds truncate";
}

// An input has no priority array, so a Sedona override commands nothing
// there; its retained cell (a pulse input's count) stays as it was.
TEST(PresentValueOfInputs, AnOverrideLeavesTheInputAndItsCellAlone) {
    PointFixture points(orvCfgWith({unit("PLATFORM", {chn("UI1", 1, "ANALOG_INPUT", "INPUT_PULSE"),
                                                      chn("BI1", 2, "BINARY_INPUT", "INPUT_5D")})}),
                        pointModel(1, 1, 0, 0, 0, 2));
    for (int i : {0, 1}) {
        ASSERT_NE(obj_data[i]->rtc_cell, -1) << i;
        clientSramWrite(obj_data[i]->rtc_cell, glv_t(1234));
        // The integer 1 is stored even for the analog input, so the result is compared as raw bits
        // through u. The override of 5.0 would change them if it reached the input value.
        bacnet_object.objects[i].inputval = glv_t(1);
        float v = 5.0f;
        EXPECT_EQ(bacOverridePV(i, &v), 0) << i;
        EXPECT_EQ(clientSramRead(obj_data[i]->rtc_cell).u, 1234u) << i;
        glv_t now(0);
        EXPECT_EQ(bacReadPV(i, &now), 0);
        EXPECT_EQ(now.u, 1u) << i;
    }
}

TEST_F(PresentValue, ReadsOfObjectsWithoutPresentValue) {
    glv_t v(0x1234);
    EXPECT_EQ(bacReadPV(MSI, &v), -1);
    EXPECT_EQ(v.u, 0x1234u) << "left alone";
    EXPECT_EQ(bacReadPV(kPoints, &v), -1);
    EXPECT_EQ(bacReadPV(-1, &v), -1);
}

TEST_F(PresentValue, RebuildingOnePointResetsIt) {
    obj(AO10).outofservice = 1;
    write(AO10, 3.0f, 2);
    write(AORAW, 3.0f, 2);
    init_single_object(AO10);
    EXPECT_EQ(obj(AO10).outofservice, 0);
    // AO10 has no retained cell, so no command comes back into index 15 and the whole array is
    // empty. The same priority 2 command on AORAW remains in index 1.
    EXPECT_EQ(winningSlot(obj(AO10)), -1);
    EXPECT_EQ(winningSlot(obj(AORAW)), 1) << "only that record";
}

}  // namespace
