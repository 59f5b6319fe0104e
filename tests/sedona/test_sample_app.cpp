// The sample application, as the build assembles it, on the sample's own
// configuration and web components: main takes the heating demand under
// wire-sheet control and asks for a 100 ms yield; every scan writes the
// room temperature times 2.5 into it and counts itself in web component 7.
#include <gtest/gtest.h>

#include <cstring>

#include "../core/point_fixture.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "core/web_components.h"
#include "svm_test_util.h"

namespace {

const std::string kSample = std::string(QX_SOURCE_DIR) + "/samples/platforms/2.4.1-OV-1000/";
const std::string kImage = std::string(QX_BINARY_DIR) + "/samples/platforms/2.4.1-OV-1000/kits.scode";
constexpr int64_t kScanPeriodNs = 100000000;
constexpr int kScanCounter = 7;

class SampleApplication : public testing::Test {
protected:
    // Members are built in declaration order, so the points exist before web components and
    // program image are loaded here, and m_vm is destroyed before them.
    SampleApplication() : m_points(qxtest::readFile(kSample + "orv_cfg.xml"), qxtest::pointModel(4, 2, 2, 2, 6, 4, 6)) {
        Document webc((kSample + "webc.xml").c_str());
        buildWebComponents(&webc);
        std::string image = qxtest::readFile(kImage);
        svmtest::load(m_vm, std::vector<uint8_t>(image.begin(), image.end()));
    }
    static float presentValue(int i) {
        // The -1 start gives a defined result if the read fails and leaves v unwritten.
        float v = -1.0f;
        EXPECT_EQ(clientGetObjData(i, &v), 0);
        return v;
    }
    static void setRoomTemp(float t) {
        // A BACnet input takes a written present value only while out of service, so the flag goes
        // first; 16 is the lowest write priority.
        bacnet_object.objects[kRoomTemp].outofservice = 1;
        ASSERT_EQ(bacWritePV(kRoomTemp, &t, 16), 0);
    }
    // RoomTemp and HeatingDemand, BACnet instances 1 and 15.
    static constexpr int kRoomTemp = 0, kHeatingDemand = 14;
    qxtest::PointFixture m_points;
    SvmContext m_vm;
};

TEST_F(SampleApplication, ScalesTheRoomTemperatureIntoTheHeatingDemandEveryScan) {
    ASSERT_EQ(clientGetObjIndexByInstance(1), kRoomTemp);
    ASSERT_EQ(clientGetObjIndexByInstance(15), kHeatingDemand);
    // Cleared so the period checked below can only come from this run.
    yieldNs = 0;
    setRoomTemp(10.0f);
    ASSERT_EQ(vmRun(&m_vm), kSvmYield);
    EXPECT_EQ(yieldNs, kScanPeriodNs);
    EXPECT_EQ(obj_data[kHeatingDemand]->ws_control, 1);
    EXPECT_EQ(obj_data[kHeatingDemand]->ws_placed, 1);
    EXPECT_EQ(presentValue(kHeatingDemand), 25.0f);
    // The array counts from 0, so priority n sits in slot n - 1.
    EXPECT_EQ(bacnet_object.objects[kHeatingDemand].prioarray[bac_priority_svm - 1].f, 25.0f);
    EXPECT_EQ(client_webc[kScanCounter].value.load(), 1.0f);
    // Expects 55, 100 and -10; these products are exact in a float, so plain equality holds. With
    // the first run that makes four scans.
    for (float t : {22.0f, 40.0f, -4.0f}) {
        setRoomTemp(t);
        ASSERT_EQ(vmResume(&m_vm), kSvmYield);
        EXPECT_EQ(presentValue(kHeatingDemand), t * 2.5f) << t;
    }
    EXPECT_EQ(client_webc[kScanCounter].value.load(), 4.0f);
    EXPECT_EQ(presentValue(kRoomTemp), -4.0f) << "the input is only read";
}

TEST_F(SampleApplication, TheScanCountStartsAgainBeforeItLosesPrecision) {
    ASSERT_EQ(vmRun(&m_vm), kSvmYield);
    // The first run comes before this write so that start-up cannot overwrite it. From 9999999 the
    // next scan wraps to 0 and the one after gives 1; floats hold every integer up to 16777216.
    int32_t last = 9999999;
    std::memcpy(svmPtrW(&m_vm, m_vm.dataBase + 8, 4), &last, 4);
    ASSERT_EQ(vmResume(&m_vm), kSvmYield);
    EXPECT_EQ(client_webc[kScanCounter].value.load(), 0.0f);
    ASSERT_EQ(vmResume(&m_vm), kSvmYield);
    EXPECT_EQ(client_webc[kScanCounter].value.load(), 1.0f);
}

}  // namespace
