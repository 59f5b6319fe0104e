// The data access layer on a small fixture table: the property table,
// the refusal of bad indices, the configuration and device readers,
// wire-sheet take-over and release, the Sedona scan exchange, the pulse
// preset and the occupancy queries.
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "point_fixture.h"
#include "time/time_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace qxtest;

// The enumerators are table indices in the order of the channels in fixtureCfg(), counted across
// both units: AV1 is 5 although it opens the second unit. kPoints is 8, one past the last valid
// index. A channel added or moved in one list must be added or moved in the other as well.
enum : int { UI1, PULSE, THM, AO10, RLY, AV1, BV1, MSV, kPoints };

// Channel numbers run on across the units, so a point's number is its table index plus one. The
// extra elements feed single tests: the inp_level_lo of 2.5 is read back as "250", in hundredths,
// the initial values serve as relinquish defaults, and the long description is there to be cut.
std::string fixtureCfg() {
    return orvCfgWith(
        {unit("PLATFORM",
              {chn("UI1", 1, "ANALOG_INPUT", "INPUT_10A", "<inp_level_lo>2.5</inp_level_lo>"),
               chn("PULSE", 2, "ANALOG_INPUT", "INPUT_PULSE"), chn("THM", 3, "ANALOG_INPUT", "INPUT_THM_10KT2"),
               chn("AO10", 4, "ANALOG_OUTPUT", "OUTPUT_10A", "<initial_val>1.5</initial_val>"),
               chn("RLY", 5, "BINARY_OUTPUT", "OUTPUT_RLY", "<initial_val>OFF</initial_val>")}),
         unit("VIRTUAL",
              {chn("AV1", 6, "ANALOG_VALUE", "VIRTUAL"),
               chn("BV1", 7, "BINARY_VALUE", "VIRTUAL", "<initial_val>1</initial_val>"),
               chn("MSV", 8, "MULTI_STATE_VALUE", "VIRTUAL", "<bac_desc>a rather long description</bac_desc>")})});
}

class DataAccess : public testing::Test {
protected:
    // The first five counts agree with the channels of the fixture: three analog inputs, none of
    // the second kind, one analog output, one relay output and three virtual points.
    DataAccess() : m_points(fixtureCfg(), pointModel(3, 0, 1, 1, 3, 2, 2)) {}
    static bac_object_t& obj(int i) { return bacnet_object.objects[i]; }
    // The buffer is filled with 'x' and holds no terminator, so even an expected empty text
    // matches only if clientReadProperty() writes the NUL itself.
    static std::string prop(int i, uint32_t id) {
        char buf[kClientTextSize];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(clientReadProperty(i, id, buf), 0) << id;
        return buf;
    }
    // The start value of -99 is one no test expects, so a read that leaves the output alone also
    // fails the caller's comparison.
    static float data(int i) {
        float v = -99.0f;
        EXPECT_EQ(clientGetObjData(i, &v), 0) << i;
        return v;
    }
    PointFixture m_points;
};

// prop() expects a result of 0 for each row, so an id the table does not know, 9999, counts as a
// successful read of empty text. The COV increment also reads as empty here, although
// clientGetCovIncrement() gives 1.0 for the same point.
TEST_F(DataAccess, PropertyReads) {
    struct Row {
        int point;
        uint32_t id;
        const char* text;
    } rows[] = {
        {AV1, kPidCovIncrement, ""},
        {AV1, kPidMaxPresValue, "100"},
        {BV1, kPidObjectType, "5"},
        {AV1, kPidRelinquishDefault, ""},
        {AV1, kPidUnits, "95"},
        {RLY, kPidChannelType, "19"},
        {AV1, kPidTempUnits, "0"},
        {AV1, kPidWireSheet, "0"},
        {UI1, kPidInpLevelLo, "250"},
        {AV1, kPidPlaced, ""},
        {AV1, 9999, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(prop(r.point, r.id), r.text) << "property " << r.id;
    // The wire-sheet property follows the control flag at once. It can be changed this way only by
    // the control function, since clientWriteProperty() refuses the same id in PropertyWrites.
    clientSetWireSheetCtl(AV1, 1);
    EXPECT_EQ(prop(AV1, kPidWireSheet), "1");
    clientSetWireSheetCtl(AV1, 0);
    EXPECT_EQ(prop(AV1, kPidWireSheet), "0");
}

// The rows run in order on the same point, so their effects add up. Units "62" stores
// DEGREES_CELSIUS, and the refused "999" after it must leave exactly that text in place.
TEST_F(DataAccess, PropertyWrites) {
    // This copy of the saved file is compared after the rows, to show that these writes change the
    // document in memory and not the file.
    std::string before = m_points.savedCfg();
    struct Row {
        uint32_t id;
        const char* text;
        int result;
        const char* element;
        const char* stored;  // null: the element keeps its text
    } rows[] = {
        {kPidUnits, "62", 0, "bac_units", "DEGREES_CELSIUS"},  {kPidUnits, "999", -1, "bac_units", nullptr},
        {kPidObjectType, "4", 0, "bac_type", "BINARY_OUTPUT"}, {kPidObjectType, "18", -1, "bac_type", nullptr},
        {kPidMaxPresValue, "55", 0, "limit_hi", "55"},         {kPidChannelType, "19", 0, "chn_type", "OUTPUT_RLY"},
        {kPidChannelType, "25", -1, "chn_type", nullptr},      {kPidTempUnits, "1", 0, "temp_units", "FAHRENHEIT"},
        {kPidTempUnits, "2", -1, "temp_units", nullptr},       {kPidWireSheet, "1", -1, "bac_units", nullptr},
        {kPidInpLevelLo, "1", -1, "inp_level_lo", nullptr},    {4242, "1", -1, "bac_units", nullptr},
    };
    for (const auto& r : rows) {
        // The text is taken just before each write, because an earlier row may have changed the
        // same element. For ids that have no element here, such as 4242, the row watches bac_units
        // to see that a refused write does not spill over into it.
        std::string old = m_points.childText(AV1, r.element);
        EXPECT_EQ(clientWriteProperty(AV1, r.id, r.text), r.result) << r.id << " " << r.text;
        EXPECT_EQ(m_points.childText(AV1, r.element), r.stored ? r.stored : old) << r.id << " " << r.text;
    }
    EXPECT_EQ(obj_data[AV1]->bac_units, 62) << "the record follows the units";
    // Document and record now differ on purpose of the test: bac_type in the document says
    // BINARY_OUTPUT after the write of "4", while the record still holds 2 for an analog value.
    EXPECT_EQ(obj_data[AV1]->bac_type, 2) << "the record keeps its type";
    EXPECT_EQ(m_points.savedCfg(), before) << "none of these saves";
    // The placed flag goes to the record, where ws_placed takes 1 and 0 directly.
    EXPECT_EQ(clientWriteProperty(AV1, kPidPlaced, "1"), 0);
    EXPECT_EQ(obj_data[AV1]->ws_placed, 1);
    EXPECT_EQ(clientWriteProperty(AV1, kPidPlaced, "0"), 0);
    EXPECT_EQ(obj_data[AV1]->ws_placed, 0);
}

// Unlike the properties in PropertyWrites, these two reach the file within the write call, so the
// checks look at the file and not at the document in memory.
TEST_F(DataAccess, CovIncrementAndRelinquishDefaultAreSavedAtOnce) {
    ASSERT_EQ(clientWriteProperty(UI1, kPidCovIncrement, "0.500000"), 0);
    EXPECT_NE(m_points.savedCfg().find("<bac_cov_inc>0.500000</bac_cov_inc>"), std::string::npos);
    ASSERT_EQ(clientWriteProperty(BV1, kPidRelinquishDefault, "0"), 0);
    // The file is parsed into a second document, independent of cfg, which also shows that what
    // was saved is well formed.
    Document saved(m_points.cfgPath().c_str());
    ASSERT_TRUE(saved.m_valid);
    // Path indices count from zero: unit_cfg[1] is the VIRTUAL unit and chn_cfg[1] its second
    // channel, BV1. The path is a std::string because data() gives getElement() writable
    // characters.
    std::string path = "unit_cfg[1]/chn_cfg[1]/initial_val";
    EXPECT_STREQ(saved.getElement(path.data())->m_text, "0");
    // A channel that lost the element gets it back.
    {
        // The tree is changed under its lock, and the inner block gives the lock back before
        // clientWriteProperty() is called.
        DocTreeLock lock(cfg);
        obj_ele[AV1]->getChild("bac_cov_inc")->remove();
    }
    EXPECT_EQ(clientWriteProperty(AV1, kPidCovIncrement, "2.000000"), 0);
    EXPECT_EQ(m_points.childText(AV1, "bac_cov_inc"), "2.000000");
    // A save that cannot be made is no success.
    std::string dir = cfg->m_dir;
    // A folder that does not exist makes the save fail. The real folder is put back at the end, as
    // cfg is shared with the fixture.
    cfg->m_dir = m_points.cfgPath() + ".missing/";
    EXPECT_EQ(clientWriteProperty(AV1, kPidCovIncrement, "3.000000"), -1);
    EXPECT_EQ(clientWriteProperty(BV1, kPidRelinquishDefault, "1"), -1);
    cfg->m_dir = dir;
}

// Each entry passes arguments that are valid except for the index, so a refusal can only come from
// the index. The outputs hold known values beforehand, and the checks after the loop show that a
// refused call wrote nothing into them.
TEST_F(DataAccess, EveryFunctionRefusesAnIndexOutsideTheTable) {
    char buf[kClientTextSize] = "untouched";
    float f = 1.0f, lo = 0.0f, hi = 0.0f;
    uint16_t status = 7;
    glv_t g(5);
    // The failure value differs by function: clientChnChanged() answers 0, the same as for a point
    // that did not change. A null from getObjPtr() is mapped to -1. The two sedona functions give
    // no result to check, so their wrappers return -1 themselves and their effect is checked on
    // the records instead.
    struct Row {
        const char* name;
        std::function<int32_t(int32_t)> call;
        int32_t failure;
    } rows[] = {
        {"clientGetObjName", [&](int32_t i) { return clientGetObjName(i, buf, sizeof buf); }, -1},
        {"clientGetObjDesc", [&](int32_t i) { return clientGetObjDesc(i, buf, sizeof buf); }, -1},
        {"clientGetCovIncrement", [&](int32_t i) { return clientGetCovIncrement(i, &f); }, -1},
        {"clientGetObjRelinquish", [&](int32_t i) { return clientGetObjRelinquish(i, &g); }, -1},
        {"clientGetObjRange", [&](int32_t i) { return clientGetObjRange(i, &lo, &hi); }, -1},
        {"clientReadProperty", [&](int32_t i) { return clientReadProperty(i, kPidUnits, buf); }, -1},
        {"clientWriteProperty", [&](int32_t i) { return clientWriteProperty(i, kPidUnits, "62"); }, -1},
        {"clientGetObjData", [&](int32_t i) { return clientGetObjData(i, &f); }, -1},
        {"clientGetObjStatus", [&](int32_t i) { return clientGetObjStatus(i, &status); }, -1},
        {"clientOverridePV", [&](int32_t i) { return clientOverridePV(i, &f); }, -1},
        {"clientWrScl", [&](int32_t i) { return clientWrScl(i, 3.0f); }, -1},
        {"writeRaw", [&](int32_t i) { return writeRaw(i, 3); }, -1},
        {"clientSetWireSheetCtl", [&](int32_t i) { return clientSetWireSheetCtl(i, 1); }, -1},
        {"clientChnChanged", [&](int32_t i) { return clientChnChanged(i); }, 0},
        {"getObjPtr", [&](int32_t i) { return getObjPtr(i) ? 1 : -1; }, -1},
        {"sedonaSetPlaced",
         [&](int32_t i) {
             sedonaSetPlaced(i, 1);
             return -1;
         },
         -1},
        {"sedonaWrFloat",
         [&](int32_t i) {
             sedonaWrFloat(i, 9.0f);
             return -1;
         },
         -1},
    };
    // The three indices are the one just below the table, the first one past it, 8, and the
    // largest value, where adding anything to the index would overflow.
    for (int32_t bad : {-1, static_cast<int32_t>(kPoints), INT32_MAX}) {
        for (const auto& r : rows) EXPECT_EQ(r.call(bad), r.failure) << r.name << "(" << bad << ")";
    }
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(g.u, 5u);
    EXPECT_EQ(vtResetFlag.load(), 0) << "a refused override sets no flag";
    // A value of 9 from sedonaWrFloat(), had it landed in some record of the table, would show up
    // here.
    for (int i = 0; i < kPoints; ++i) EXPECT_EQ(obj_data[i]->val_svm, 0.0f);
}

TEST_F(DataAccess, ChannelConfiguration) {
    char buf[kClientTextSize];
    ASSERT_EQ(clientGetObjName(MSV, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "MSV");
    // Seven bytes hold six characters and the NUL, so "a rather long description" ends after "a
    // rath". The call still reports success when it cuts.
    char small[7];
    ASSERT_EQ(clientGetObjDesc(MSV, small, sizeof small), 0);
    EXPECT_STREQ(small, "a rath") << "cut to the length, NUL included";
    float inc = 0.0f;
    ASSERT_EQ(clientGetCovIncrement(AV1, &inc), 0);
    EXPECT_EQ(inc, 1.0f);
    // glv_t shows one 32-bit value either as an integer, u, or as a float, f. Which view is
    // meaningful depends on the point: RLY and BV1 answer the integers 0 and 1, while AO10 answers
    // a float, whose 1.5 would read as 0x3FC00000 through u.
    glv_t r;
    ASSERT_EQ(clientGetObjRelinquish(RLY, &r), 0);
    EXPECT_EQ(r.u, 0u) << "OFF";
    ASSERT_EQ(clientGetObjRelinquish(AO10, &r), 0);
    EXPECT_EQ(r.f, 1.5f) << "the bits of 1.5 on an analog point";
    ASSERT_EQ(clientGetObjRelinquish(BV1, &r), 0);
    EXPECT_EQ(r.u, 1u);
    // The outputs have real limits, 0 to 10 for the analog output and 0 to 1 for the binary
    // points. AV1 reports the full float range here although its kPidMaxPresValue property reads
    // "100", so the two must not be taken for the same limit.
    struct Range {
        int point;
        float lo, hi;
    } ranges[] = {{AO10, 0, 10}, {RLY, 0, 1}, {BV1, 0, 1}, {AV1, -FLT_MAX, FLT_MAX}, {UI1, -FLT_MAX, FLT_MAX}};
    for (const auto& g : ranges) {
        float lo = 1, hi = 1;
        ASSERT_EQ(clientGetObjRange(g.point, &lo, &hi), 0);
        EXPECT_EQ(lo, g.lo) << g.point;
        EXPECT_EQ(hi, g.hi) << g.point;
    }
}

// A stored increment or real default that no BACnet write could give
// (written by an older program, or by hand) reads as missing, so the
// object takes its default instead of a value that stops its
// notifications.
TEST_F(DataAccess, StoredValuesNoWriteCouldGiveReadAsMissing) {
    const struct {
        int point;
        uint32_t property;
        const char* text;
        bool usable;
        float value;
    } rows[] = {
        {AV1, kPidCovIncrement, "nan", false, 0},
        {AV1, kPidCovIncrement, "-nan", false, 0},
        {AV1, kPidCovIncrement, "inf", false, 0},
        {AV1, kPidCovIncrement, "-inf", false, 0},
        {AV1, kPidCovIncrement, "-1.500000", false, 0},
        {AV1, kPidCovIncrement, "1e39", false, 0},
        {AV1, kPidCovIncrement, "0.000000", true, 0},
        {AV1, kPidCovIncrement, "2.5", true, 2.5f},
        {AO10, kPidRelinquishDefault, "nan", false, 0},
        {AO10, kPidRelinquishDefault, "-inf", false, 0},
        {AO10, kPidRelinquishDefault, "-3.25", true, -3.25f},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(clientWriteProperty(r.point, r.property, r.text), 0) << r.text;
        float got = 99.0f;
        glv_t bits;
        bits.f = 99.0f;
        int32_t result = r.property == kPidCovIncrement ? clientGetCovIncrement(r.point, &got)
                                                        : clientGetObjRelinquish(r.point, &bits);
        if (r.property != kPidCovIncrement) got = bits.f;
        EXPECT_EQ(result, r.usable ? 0 : -1) << r.text;
        EXPECT_EQ(got, r.usable ? r.value : 99.0f) << r.text << ": unchanged when missing";
    }
}

TEST_F(DataAccess, DeviceAndNetworkSettings) {
    char buf[kClientTextSize];
    // The result is the length of the name, 11 characters, and not the 0 that the other getters in
    // this test return on success.
    EXPECT_EQ(clientGetDevName(buf), 11);
    EXPECT_STREQ(buf, "Test device");
    bac_dev_instance = 77;
    EXPECT_EQ(clientGetDevInstance(), 77);
    // bacnetNetmask is a global that takes precedence when it holds text, so it must be empty for
    // the configuration's value to show. It is cleared again afterwards for the tests that follow.
    bacnetNetmask.clear();
    ASSERT_EQ(clientGetNetmask(buf), 0);
    EXPECT_STREQ(buf, "255.255.0.0") << "from the configuration";
    bacnetNetmask = "255.255.255.0";
    clientGetNetmask(buf);
    EXPECT_STREQ(buf, "255.255.255.0") << "the command line wins";
    bacnetNetmask.clear();
    // The port text may be hexadecimal: 0xBAC0 is 47808. The number comes back in host byte order,
    // whereas the BBMD address below is in network order, as inet_addr() gives it.
    bacnetPort = "0xBAC0";
    uint16_t port = 0;
    ASSERT_EQ(clientGetUdpPort(&port), 0);
    EXPECT_EQ(port, 47808);
    uint32_t bbmd = 0;
    ASSERT_EQ(clientGetBbmdIpAddress(&bbmd), 0);
    EXPECT_EQ(bbmd, inet_addr("192.168.1.20"));
    int32_t ttl = 0;
    ASSERT_EQ(clientGetTTL(&ttl), 0);
    EXPECT_EQ(ttl, 600);
    {
        // Two ways to fail are set up here: an address that does not parse and an element that is
        // gone. Both must give -1, and the caller's address keeps its 5.
        DocTreeLock lock(cfg);
        cfg->m_root->setChildText("bac_bbmd_ip", "not an address");
        cfg->m_root->getChild("bac_ttl")->remove();
    }
    bbmd = 5;
    EXPECT_EQ(clientGetBbmdIpAddress(&bbmd), -1);
    EXPECT_EQ(bbmd, 5u);
    EXPECT_EQ(clientGetTTL(&ttl), -1);
    bacnetPort.clear();
}

// The status is 1 from either of two sources: a scaled value that is not a number, which counts
// for a thermistor only, or the fault flag of the record.
TEST_F(DataAccess, StatusAndValues) {
    uint16_t status = 9;
    ASSERT_EQ(clientGetObjStatus(THM, &status), 0);
    EXPECT_EQ(status, 0);
    obj_data[THM]->val_scl = NAN;
    clientGetObjStatus(THM, &status);
    EXPECT_EQ(status, 1) << "a thermistor reading not a number";
    obj_data[UI1]->val_scl = NAN;
    clientGetObjStatus(UI1, &status);
    EXPECT_EQ(status, 0) << "only thermistors";
    obj_data[UI1]->fault = 1;
    clientGetObjStatus(UI1, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(data(BV1), 1.0f) << "a binary value as a float";
    EXPECT_EQ(data(AO10), 1.5f);
    float raw = 0;
    // The command is put straight into slot 4 of the priority array, so the object does hold a
    // value. The read still fails, which shows that the type refuses it and not an empty array.
    obj(MSV).prioarray[3] = glv_t(4000000000u);
    EXPECT_EQ(clientGetObjData(MSV, &raw), -1) << "type 19 has no present value";
    // writeRaw() sets dirty only when the raw value differs. Writing 0 over 0 changes nothing, so
    // the flag seen next is left from the table build. It is cleared by hand before the same write
    // is tried again.
    EXPECT_EQ(writeRaw(UI1, 0), 0);
    EXPECT_EQ(obj_data[UI1]->dirty, 1) << "from the table build";
    obj_data[UI1]->dirty = 0;
    writeRaw(UI1, 0);
    EXPECT_EQ(obj_data[UI1]->dirty, 0) << "an unchanged raw value";
    writeRaw(UI1, 17);
    EXPECT_EQ(obj_data[UI1]->val_raw, 17);
    EXPECT_EQ(obj_data[UI1]->dirty, 1);
}

// Priorities count from 1 and prioarray from 0, so priority 5 sits at index 4. The Sedona commands
// use priority 3, index 2. Taking over empties slots 1 to 3, since a higher command left there
// would hide the application's value; the 5.0 below stays as the fallback.
TEST_F(DataAccess, WireSheetTakeOverAndRelease) {
    float one = 1.0f, two = 2.0f, five = 5.0f;
    bacWritePV(AV1, &one, 1);
    bacWritePV(AV1, &two, 2);
    bacWritePV(AV1, &five, 5);
    // The flag is set first so that the 0 after the take-over proves the call cleared it.
    vtResetFlag = 1;
    ASSERT_EQ(clientSetWireSheetCtl(AV1, 1), 0);
    EXPECT_EQ(obj_data[AV1]->ws_control, 1);
    EXPECT_EQ(vtResetFlag.load(), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(obj(AV1).prioarray[k].u, kEmptyReal) << "slot " << k + 1;
    EXPECT_EQ(obj(AV1).prioarray[4].f, 5.0f) << "below the Sedona priority stays";
    // The application's value reaches the object at the end of a scan.
    sedonaWrFloat(AV1, 7.0f);
    // sedonaOutput() moves the value from the record into slot 3. Its 7.0 outranks the 5.0 in slot
    // 5, so the present value becomes 7.0, and it falls back to 5.0 once the release empties slot
    // 3.
    sedonaOutput();
    EXPECT_EQ(obj(AV1).prioarray[2].f, 7.0f);
    EXPECT_EQ(data(AV1), 7.0f);
    ASSERT_EQ(clientSetWireSheetCtl(AV1, 0), 0);
    EXPECT_EQ(obj_data[AV1]->ws_control, 0);
    EXPECT_EQ(obj(AV1).prioarray[2].u, kEmptyReal) << "released: the Sedona slot is relinquished";
    EXPECT_EQ(data(AV1), 5.0f);
    // A binary point gets the binary marker.
    float on = 1.0f;
    // An empty slot is a marker value, and the marker depends on the kind of point. Code that
    // tests a slot must compare u with kEmptyReal on analog points and with kEmptyBinary on binary
    // ones.
    bacWritePV(BV1, &on, 1);
    clientSetWireSheetCtl(BV1, 1);
    EXPECT_EQ(obj(BV1).prioarray[0].u, kEmptyBinary);
    clientSetWireSheetCtl(BV1, 2);
    EXPECT_EQ(obj_data[BV1]->ws_control, 1) << "any nonzero control takes the point";
}

// The override writes 8.0 into the slot the application uses and sets vtResetFlag. The first
// release finds the flag set, clears it and leaves the slot; the second finds it clear and empties
// the slot. The flag is a single global, not one for each point.
TEST_F(DataAccess, AnOverrideKeepsItsCommandOverOneRelease) {
    clientSetWireSheetCtl(AV1, 1);
    sedonaWrFloat(AV1, 3.0f);
    sedonaOutput();
    float v = 8.0f;
    ASSERT_EQ(clientOverridePV(AV1, &v), 0);
    EXPECT_EQ(vtResetFlag.load(), 1);
    EXPECT_EQ(obj(AV1).prioarray[2].f, 8.0f);
    clientSetWireSheetCtl(AV1, 0);
    EXPECT_EQ(vtResetFlag.load(), 0);
    EXPECT_EQ(obj(AV1).prioarray[2].f, 8.0f) << "the first release leaves the slot";
    clientSetWireSheetCtl(AV1, 0);
    EXPECT_EQ(obj(AV1).prioarray[2].u, kEmptyReal) << "a second release relinquishes it";
}

TEST_F(DataAccess, SedonaScanExchange) {
    float v = 4.0f;
    bacWritePV(AO10, &v, 8);
    // BACnet allows the present value of an input to be written while the object is out of
    // service, so the flag is set before the write at priority 16.
    obj(UI1).outofservice = 1;
    v = 21.5f;
    bacWritePV(UI1, &v, 16);
    clientSetWireSheetCtl(AV1, 1);
    sedonaWrFloat(AV1, 11.0f);
    // The flag is cleared first, so that the true seen after the output step comes from this
    // exchange.
    sedona_initialized = false;
    // The input half of a scan copies present values into val_svm. AV1 is skipped because the
    // application owns it: its 11.0 has not been sent to the object yet and would otherwise be
    // overwritten.
    sedonaInput();
    EXPECT_NE(g_utc_scan_start.load(), 0);
    EXPECT_EQ(obj_data[AO10]->val_svm, 4.0f);
    EXPECT_EQ(obj_data[UI1]->val_svm, 21.5f);
    EXPECT_EQ(obj_data[BV1]->val_svm, 1.0f) << "binary: the integer as a float";
    EXPECT_EQ(obj_data[AV1]->val_svm, 11.0f) << "under wire-sheet control: the application's value";
    EXPECT_EQ(obj_data[MSV]->val_svm, 0.0f) << "no present value: left alone";
    // Only dirty points under wire-sheet control are written back.
    sedonaWrFloat(AO10, 9.0f);
    // Both AV1 and AO10 are dirty now, but only AV1 is under control. Its 11.0 goes to the Sedona
    // slot and its flag is cleared, while AO10 keeps an empty slot and its flag.
    sedonaOutput();
    EXPECT_EQ(obj(AV1).prioarray[bac_priority_inp - 1].f, 11.0f);
    EXPECT_EQ(obj_data[AV1]->dirty, 0);
    EXPECT_EQ(obj(AO10).prioarray[bac_priority_inp - 1].u, kEmptyReal);
    EXPECT_EQ(obj_data[AO10]->dirty, 1) << "not under control: stays dirty";
    EXPECT_TRUE(sedona_initialized.load());
    // A scan this short may well measure as 0.
    EXPECT_GE(scan_time.load(), 0);
    // A NaN always differs, so it is written again.
    obj_data[AV1]->val_svm = NAN;
    sedonaWrFloat(AV1, NAN);
    EXPECT_EQ(obj_data[AV1]->dirty, 1);
    sedonaWrFloat(AV1, 2.0f);
    // Storing 2.0 made the point dirty, so the flag is cleared by hand before the same value is
    // written again.
    obj_data[AV1]->dirty = 0;
    sedonaWrFloat(AV1, 2.0f);
    EXPECT_EQ(obj_data[AV1]->dirty, 0) << "an unchanged value";
}

int rebuilds = 0;
int refreshes = 0;
Document* countRebuild() {
    ++rebuilds;
    return nullptr;
}
void countRefresh() { ++refreshes; }

// The scan reaches the layers above only through the hooks start-up
// installs; without them it does no more than its own work.
TEST_F(DataAccess, TheScanCallsUpThroughItsHooks) {
    platform->haystack = 1;
    client_enabled = true;
    sedona_initialized = false;
    ASSERT_EQ(clientSetWireSheetCtl(AV1, 1), 0);
    sedonaOutput();
    EXPECT_TRUE(sedona_initialized.load()) << "no hooks installed";
    g_haystack_rebuild = countRebuild;
    g_peer_doc_refresh = countRefresh;
    sedona_initialized = false;
    clientSetWireSheetCtl(AV1, 0);
    sedonaOutput();
    sedonaOutput();
    EXPECT_EQ(rebuilds, 1) << "a change of wire-sheet control";
    EXPECT_EQ(refreshes, 1) << "after the first scan only";
    platform->haystack = 0;
    client_enabled = false;
    sedona_initialized = false;
    clientSetWireSheetCtl(AV1, 1);
    sedonaOutput();
    EXPECT_EQ(rebuilds, 1) << "a model without Haystack tags";
    EXPECT_EQ(refreshes, 1) << "without the peer-to-peer client";
    g_haystack_rebuild = nullptr;
    g_peer_doc_refresh = nullptr;
}

TEST_F(DataAccess, FlagsOfTheApplication) {
    // The query is a one-time notice: the first call hands over the change and clears it, so a
    // second reader would miss it.
    obj_data[THM]->changed = 1;
    EXPECT_EQ(clientChnChanged(THM), 1);
    EXPECT_EQ(clientChnChanged(THM), 0) << "read and cleared";
    sedonaSetPlaced(THM, 1);
    EXPECT_EQ(obj_data[THM]->ws_placed, 1);
    sedonaSetPlaced(THM, 0);
    EXPECT_EQ(obj_data[THM]->ws_placed, 0);
}

// The preset sets the raw count, the scaled value, the object's input value and a retained cell
// together. A pulse point's cell holds a whole count, read through u, while the cell of AV1 holds
// a float, read through f.
TEST_F(DataAccess, APulsePresetReadsBackAfterAReload) {
    ASSERT_EQ(clientWrScl(PULSE, 100.0f), 0);
    EXPECT_EQ(obj_data[PULSE]->val_raw, 100);
    EXPECT_EQ(obj_data[PULSE]->val_scl, 100.0f);
    EXPECT_EQ(obj(PULSE).inputval.f, 100.0f);
    EXPECT_EQ(clientSramRead(17).u, 100u) << "the count as an unsigned integer";
    // The count in the record is spoiled with 3, so the 100 seen after the reload can only have
    // come from the retained cell.
    obj_data[PULSE]->val_raw = 3;
    reloadPointTable();
    EXPECT_EQ(obj_data[PULSE]->val_raw, 100);
    EXPECT_EQ(obj_data[PULSE]->val_scl, 100.0f);
    EXPECT_EQ(clientWrScl(THM, 5.0f), -1) << "no retained cell";
    // A commandable point's cell keeps the value as its saved command.
    ASSERT_EQ(clientWrScl(AV1, 12.5f), 0);
    EXPECT_EQ(clientSramRead(18).f, 12.5f);
    // Cell 600 is the last that can be written; 601 is refused.
    EXPECT_EQ(clientSramWrite(601, glv_t(1)), -1);
    EXPECT_EQ(clientSramWrite(600, glv_t(1)), 0);
    EXPECT_EQ(clientSramRead(600).u, 1u);
}

TEST_F(DataAccess, OccupancyQueries) {
    // The schedules are a global list, emptied here and again at the end. A null name asks for the
    // first schedule, and with none in the list the answer is 0, whereas a name that is not found
    // gives -1.
    schedules.clear();
    EXPECT_EQ(sedonaIsOccupied(nullptr), 0) << "no schedules: the first is unoccupied";
    EXPECT_EQ(sedonaMinutesToOccupied("Office"), -1);
    schedule_t office{};
    office.name = "Office";
    office.occ_start = 1700000000;
    office.unocc_start = 1700030000;
    office.recompute = 1;
    schedules.push_back(office);
    // Minutes are cut, not rounded: 1800 seconds before the start give 30, and 1799 give 29. The
    // start itself is already occupied and the end is not. Once the start has passed, the answer
    // is 1440, the minutes of a full day.
    struct Row {
        int64_t now;
        int32_t occupied;
        int32_t minutes;
    } rows[] = {{1700000000 - 1800, 0, 30},
                {1700000000 - 1799, 0, 29},
                {1700000000, 1, 0},
                {1700000001, 1, 1440},
                {1700030000, 0, 1440}};
    for (const auto& r : rows) {
        // The queries take the present time from the scan start and not from the clock, so each
        // row sets it. Midnight is moved along to stay one hour ahead.
        g_utc_scan_start = r.now;
        g_utc_midnight_tomorrow = r.now + 3600;
        EXPECT_EQ(sedonaIsOccupied("Office"), r.occupied) << r.now;
        EXPECT_EQ(sedonaIsOccupied(nullptr), r.occupied) << r.now;
        EXPECT_EQ(sedonaMinutesToOccupied("Office"), r.minutes) << r.now;
    }
    EXPECT_EQ(sedonaIsOccupied("office"), -1) << "names compare exactly";
    schedules.front().vacant_today = 1;
    EXPECT_EQ(sedonaMinutesToOccupied(nullptr), 1440);
    schedules.clear();
    g_utc_midnight_tomorrow = 0;
}

}  // namespace
