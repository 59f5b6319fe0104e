// The point table: records loaded from chn_cfg elements, retained cells,
// the lookup maps, and the protection of the elements the table keeps.
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "core/rtc_memory.h"
#include "point_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qxtest;

obj_data_t& rec(int i) { return *obj_data.at(i); }

// A published table is reached through its indices, and through no index
// past it; a table built by hand needs nothing else.
TEST(PointTable, PublishingMakesExactlyTheTableReachable) {
    std::vector<obj_data_t> recs(2);
    obj_data = {&recs[0], &recs[1]};
    publishPointTable();
    EXPECT_EQ(getObjPtr(0), &recs[0]);
    EXPECT_EQ(getObjPtr(1), &recs[1]);
    EXPECT_EQ(getObjPtr(2), nullptr);
    EXPECT_EQ(getObjPtr(-1), nullptr);
    // obj_data holds plain pointers into recs, a local vector, so the table is emptied and
    // published again before the records go; this also shows that an empty table makes index 0
    // unreachable.
    obj_data.clear();
    publishPointTable();
    EXPECT_EQ(getObjPtr(0), nullptr);
}

TEST(PointTable, EachFieldFollowsItsText) {
    PointFixture f(
        orvCfgWith({unit(
            "PLATFORM",
            {
                chn("A", 5, "ANALOG", "INPUT_10A"),
                chn("B", 6, "ANALOG_INPUT", "INPUT_5D",
                    "<hoa_switch>HAND </hoa_switch><inp_level_lo>12.345</inp_level_lo>"
                    "<inp_level_hi>-0.019</inp_level_hi><bac_units>DEGREES_CELSIUS</bac_units>"),
                chn("C", 7, "ANALOG_VALUE", "VIRTUAL",
                    "<hoa_switch>HAND</hoa_switch><override_val>12.5</override_val>"),
                chn("D", 8, "BINARY_VALUE", "VIRTUAL", "<hoa_switch>hand</hoa_switch><override_val>1</override_val>"),
                chn("E", 9, "MULTI_STATE_VALUE", "VIRTUAL",
                    "<override_val>4294967295</override_val><bac_units>PERCENT</bac_units>"),
                chn("F", 10, "SCHEDULE", "NOT_A_TYPE", "<override_val>3.5</override_val>"),
            })}),
        pointModel(1, 1, 1, 1, 2));
    ASSERT_EQ(client_obj_qty, 6);
    EXPECT_EQ(rec(0).bac_type, -1) << "unknown type text";
    // Type -1 is all ones, so shifted left by 22 bits it leaves 0xFFC00000, and instance 5 is
    // still added to it.
    EXPECT_EQ(rec(0).obj_id, 0xFFC00005u);
    EXPECT_EQ(rec(1).obj_id, (0u << 22) + 6u);
    EXPECT_EQ(rec(2).obj_id, (2u << 22) + 7u);
    EXPECT_EQ(rec(1).hoa, 0) << "HAND followed by a blank";
    EXPECT_EQ(rec(2).hoa, 1);
    EXPECT_EQ(rec(3).hoa, 0) << "hand in lower case";
    // Levels are kept in hundredths and cut towards zero: 12.345 gives 1234.5 and then 1234, and
    // -0.019 gives -1.9 and then -1, where rounding down would give -2.
    EXPECT_EQ(rec(1).inp_level_lo, 1234);
    EXPECT_EQ(rec(1).inp_level_hi, -1);
    EXPECT_EQ(rec(1).bac_units, 62);
    EXPECT_EQ(rec(4).bac_units, 98);
    EXPECT_EQ(rec(5).chn_type, -1);
    // The kind decides how the same 32 bits are filled. The text 1 in a binary point must become
    // the integer 1, not the bits of 1.0f, and 4294967295 needs the full unsigned range.
    EXPECT_EQ(rec(2).override_val.load().f, 12.5f) << "real kind: a float";
    EXPECT_EQ(rec(3).override_val.load().u, 1u) << "binary kind: an integer";
    EXPECT_EQ(rec(4).override_val.load().u, 0xFFFFFFFFu) << "unsigned kind: an integer";
    EXPECT_EQ(rec(5).override_val.load().f, 3.5f) << "none kind: a float";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rec(i).unit, 0) << "platform unit";
        EXPECT_EQ(rec(i).chn, i);
        EXPECT_EQ(rec(i).rtc_cell, -1) << "the model retains nothing";
    }
}

TEST(PointTable, UnitNumberAndChannelPositions) {
    std::string xml = orvCfgWith(
        {unit("PLATFORM", {chn("P0", 1, "ANALOG_INPUT", "INPUT_10A")}),
         unit("VIRTUAL", {chn("V0", 2, "ANALOG_VALUE", "VIRTUAL"), chn("V1", 3, "ANALOG_VALUE", "VIRTUAL")})});
    {
        // The inner block destroys this fixture before the next is built from the same text, so
        // the two do not fill the global table at the same time.
        PointFixture f(xml, pointModel(1, 0, 0, 0, 2));
        EXPECT_EQ(rec(0).unit, 0);
        EXPECT_EQ(rec(1).unit, 1);
        EXPECT_EQ(rec(2).chn, 1) << "counted within its unit";
        EXPECT_EQ(unit_data.at(1).type, "VIRTUAL");
    }
    // With 0 as the first argument both units load as unit 0, though the text still has a PLATFORM
    // and a VIRTUAL unit.
    PointFixture f(xml, pointModel(0, 0, 0, 0, 3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rec(i).unit, 0) << "a model without physical channels";
}

TEST(PointTable, RetainedCellsByUnitAndPlace) {
    glv_t count(1234);
    std::string platformUnit =
        unit("PLATFORM", {chn("UI1", 1, "ANALOG_INPUT", "INPUT_10A"), chn("PULSE", 2, "ANALOG_INPUT", "INPUT_PULSE"),
                          chn("UI3", 3, "ANALOG_INPUT", "INPUT_10A")});
    std::vector<std::string> points;
    for (int k = 0; k < 4; ++k) points.push_back(chn("V" + std::to_string(k), 10 + k, "ANALOG_VALUE", "VIRTUAL"));
    std::string xml = orvCfgWith({platformUnit, unit("VIRTUAL", points), unit("MORE", points)});
    // The pulse count and the cell of UI1 as a previous run left them.
    clearRtcMemory();
    // The last two arguments, 2 and 3, bound the retained cells: two for the platform unit from
    // 16, then three for each later unit from 18. The third unit starts at 18 again, so it shares
    // cells with the second, and points past the bound get -1.
    PointFixture f(xml, pointModel(3, 0, 0, 0, 4, 2, 3));
    // Written after the fixture has loaded the table once, so that the reload below is what meets
    // these values. Both cells get the same 1234, which leaves the channel type to decide which
    // one survives.
    rtcSramWrite(16, &count);
    rtcSramWrite(17, &count);
    reloadPointTable();
    int16_t expected[] = {16, 17, -1, 18, 19, 20, -1, 18, 19, 20, -1};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(rec(i).rtc_cell, expected[i]) << "point " << i;
    glv_t cell;
    rtcSramRead(16, &cell);
    EXPECT_EQ(cell.u, 0u) << "a non-pulse channel's cell is zeroed";
    EXPECT_EQ(rec(1).val_raw, 1234) << "the pulse count comes back";
    EXPECT_EQ(rec(1).val_scl, 1234.0f);
}

TEST(PointTable, AnErasedPulseCellCountsNothing) {
    PointFixture f(orvCfgWith({unit("PLATFORM", {chn("PULSE", 1, "ANALOG_INPUT", "INPUT_PULSE")})}),
                   pointModel(1, 0, 0, 0, 0, 1, 0));
    EXPECT_EQ(rec(0).val_raw, 0);
    EXPECT_EQ(rec(0).val_scl, 0.0f);
}

TEST(PointTable, MapsLeadToTheLaterOfTwoAlikeKeys) {
    PointFixture f(orvCfgWith({unit(
                       "VIRTUAL", {chn("Same", 4, "ANALOG_VALUE", "VIRTUAL"), chn("Same", 4, "BINARY_VALUE", "VIRTUAL"),
                                   chn("Other", 9, "BINARY_VALUE", "VIRTUAL")})}),
                   pointModel(0, 0, 0, 0, 3));
    // Points 0 and 1 share instance 4 and their name, and the later one takes both map entries.
    // Their types differ, so the identifier lookup below still tells them apart: type 2 leads to
    // point 0, type 5 to point 1.
    EXPECT_EQ(clientGetObjIndexByInstance(4), 1) << "instance alone is the key";
    EXPECT_EQ(clientGetObjIndexByInstance(5), -1);
    // Name and identifier lookups are made with bac_data_mtx held; the instance lookups above are
    // not.
    pthread_mutex_lock(&bac_data_mtx);
    EXPECT_EQ(clientGetObjIndexByName("Same"), 1);
    EXPECT_EQ(clientGetObjIndexByName("Other"), 2);
    EXPECT_EQ(clientGetObjIndexByName("other"), -1);
    EXPECT_EQ(clientGetObjIndexByName(nullptr), -1);
    EXPECT_EQ(clientGetObjIndexByID((2u << 22) + 4u), 0);
    EXPECT_EQ(clientGetObjIndexByID((5u << 22) + 4u), 1);
    EXPECT_EQ(clientGetObjIndexByID((5u << 22) + 5u), -1);
    pthread_mutex_unlock(&bac_data_mtx);
}

// The rdom "dele" of a channel the table points into: without the
// protection the next name lookup would read freed memory.
TEST(PointTable, ElementsOfTheTableCannotBeRemoved) {
    PointFixture f(orvCfgWith({unit("PLATFORM", {chn("UI1", 1, "ANALOG_INPUT", "INPUT_10A")}),
                               unit("VIRTUAL", {chn("VP1", 2, "ANALOG_VALUE", "VIRTUAL")})}),
                   pointModel(1, 0, 0, 0, 1));
    // The unit is tried as well as the channel, because removing it would take its channels along.
    const char* paths[] = {"unit_cfg[1]/chn_cfg[0]", "unit_cfg[0]"};
    for (const char* path : paths) {
        // Document::mutex is taken before the tree lock and given up after it, since the inner
        // block ends first. Keep this order: threads that take two locks in opposite orders can
        // deadlock.
        pthread_mutex_lock(&Document::mutex);
        {
            DocTreeLock lock(cfg);
            std::string p = path;
            Element* e = cfg->getElement(p.data());
            ASSERT_NE(e, nullptr) << path;
            EXPECT_TRUE(e->isProtected()) << path;
            EXPECT_EQ(e->remove(), e) << path << " stays";
        }
        pthread_mutex_unlock(&Document::mutex);
    }
    // A child of a channel may go; its reader then finds nothing.
    {
        DocTreeLock lock(cfg);
        std::string p = "unit_cfg[1]/chn_cfg[0]/bac_desc";
        Element* desc = cfg->getElement(p.data());
        ASSERT_NE(desc, nullptr);
        EXPECT_FALSE(desc->isProtected());
        desc->remove();
    }
    char buf[128];
    EXPECT_EQ(clientGetObjDesc(1, buf, sizeof buf), -1);
    // The maps are built again after the attempted removals, and the name must still be found both
    // from the record and through the map.
    updateMaps();
    ASSERT_EQ(clientGetObjName(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "VP1");
    pthread_mutex_lock(&bac_data_mtx);
    EXPECT_EQ(clientGetObjIndexByName("VP1"), 1);
    pthread_mutex_unlock(&bac_data_mtx);
}

}  // namespace
