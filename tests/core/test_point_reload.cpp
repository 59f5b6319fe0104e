// The main loop's reload of the point table (bit 1 of config_changed):
// configuration fields and maps follow the document, run-time fields
// survive, and the table keeps its start-up shape.
#include "core/config_docs.h"
#include "app/app.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "point_fixture.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace qxtest;

// The channel order gives the indices used below: UI1 is point 0, VP1 point 1 and VP2 point 2. The
// path unit_cfg[1]/chn_cfg[0] therefore leads to the element behind obj_data[1].
std::string fixtureCfg() {
    return orvCfgWith(
        {unit("PLATFORM", {chn("UI1", 1, "ANALOG_INPUT", "INPUT_10A")}),
         unit("VIRTUAL", {chn("VP1", 2, "ANALOG_VALUE", "VIRTUAL"), chn("VP2", 3, "BINARY_VALUE", "VIRTUAL")})});
}

// Runs the main loop in a temporary folder until a pass has acted on the
// reload and time bits among bits, then asks it to exit.
void runLoopOnce(uint32_t bits) {
    // Declared before the rest so that it is destroyed last, after the working directory has been
    // changed back to old.
    qxtest::TempDir dir;
    char old[4096];
    ASSERT_EQ(getcwd(old, sizeof old), old);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    system_reset_flag = 0;
    config_changed = bits;
    // mainLoop blocks this thread, so a second one watches the bits. It sets the exit flag
    // whatever waitFor returns, and the callers' checks of config_changed then show whether the
    // bits were cleared.
    std::thread exiter([] {
        qxtest::waitFor(20000, [] { return (config_changed.load() & (kChangedChannels | kChangedTime)) == 0; });
        system_reset_flag = kResetExit;
    });
    testing::internal::CaptureStdout();
    mainLoop();
    testing::internal::GetCapturedStdout();
    // Joined before the flag is cleared, so the thread cannot set it again afterwards; destroying
    // a std::thread that is still joinable would also end the program.
    exiter.join();
    system_reset_flag = 0;
    ASSERT_EQ(chdir(old), 0);
}

void setText(const char* path, const char* text) {
    DocTreeLock lock(cfg);
    std::string p = path;
    Element* e = cfg->getElement(p.data());
    ASSERT_NE(e, nullptr) << path;
    e->setText(text);
}

TEST(PointReload, FollowsTheDocumentAndKeepsRunTimeFields) {
    PointFixture f(fixtureCfg(), pointModel(1, 0, 0, 0, 2));
    // This reference is taken before the reload and read after it, so the test depends on the
    // reload filling the same record in place.
    obj_data_t& vp1 = *obj_data[1];
    vp1.val_svm = 6.5f;
    vp1.ws_control = 1;
    vp1.ws_placed = 1;
    vp1.val_raw = 12;
    setText("unit_cfg[1]/chn_cfg[0]/bac_units", "DEGREES_CELSIUS");
    setText("unit_cfg[1]/chn_cfg[0]/hoa_switch", "HAND");
    setText("unit_cfg[1]/chn_cfg[0]/override_val", "18.5");
    setText("unit_cfg[1]/chn_cfg[0]:instance", "20");
    setText("unit_cfg[1]/chn_cfg[0]:name", "Renamed");
    {
        DocTreeLock lock(cfg);
        std::string p = "unit_cfg[1]";
        cfg->getElement(p.data())->addChild("chn_cfg")->addElement("name", "Late", true);
    }
    EXPECT_EQ(vp1.bac_units, 95) << "nothing changes before the reload";

    runLoopOnce(kChangedChannels | kChangedTime);
    EXPECT_EQ(config_changed.load(), 0u) << "both bits acted on and cleared";
    EXPECT_EQ(vp1.bac_units, 62);
    EXPECT_EQ(vp1.hoa, 1);
    EXPECT_EQ(vp1.override_val.load().f, 18.5f);
    EXPECT_EQ(vp1.instance, 20);
    // The identifier is rebuilt with the instance: type 2 shifted left by 22 bits plus 20 gives
    // 8388628.
    EXPECT_EQ(vp1.obj_id, (2u << 22) + 20u);
    EXPECT_EQ(vp1.val_svm, 6.5f) << "run-time fields survive";
    EXPECT_EQ(vp1.ws_control, 1);
    EXPECT_EQ(vp1.ws_placed, 1);
    EXPECT_EQ(vp1.val_raw, 12);
    EXPECT_EQ(client_obj_qty, 3) << "a channel added later gets no record";
    EXPECT_EQ(clientGetObjIndexByInstance(20), 1);
    EXPECT_EQ(clientGetObjIndexByInstance(2), -1);
    pthread_mutex_lock(&bac_data_mtx);
    EXPECT_EQ(clientGetObjIndexByName("Renamed"), 1);
    EXPECT_EQ(clientGetObjIndexByName("VP1"), -1);
    EXPECT_EQ(clientGetObjIndexByName("Late"), -1);
    pthread_mutex_unlock(&bac_data_mtx);
    // The BACnet object keeps its record until the web pages rebuild it.
    EXPECT_EQ(bacnet_object.objects[1].units, 95);
    glv_t v;
    ASSERT_EQ(bacReadPV(1, &v), 0);
    EXPECT_EQ(v.f, 18.5f) << "the override is read from the point";
}

TEST(PointReload, OnlyBit1Reloads) {
    PointFixture f(fixtureCfg(), pointModel(1, 0, 0, 0, 2));
    setText("unit_cfg[0]/chn_cfg[0]/bac_units", "PERCENT");
    // The time bit gives the exiter thread something to wait for. With 4 alone its condition would
    // hold at once, and the loop could be told to exit before it had made a pass.
    runLoopOnce(4 | kChangedTime);
    EXPECT_EQ(config_changed.load(), 4u) << "bit 4 is never acted on";
    EXPECT_EQ(obj_data[0]->bac_units, 95);
    // runLoopOnce overwrites config_changed, so the 4 left by the first run is gone and 0 is the
    // right result here. The PERCENT text set earlier takes effect only now.
    runLoopOnce(kChangedChannels);
    EXPECT_EQ(config_changed.load(), 0u);
    EXPECT_EQ(obj_data[0]->bac_units, 98);
}

}  // namespace
