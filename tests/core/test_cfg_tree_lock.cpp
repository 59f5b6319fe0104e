// The tree lock of orv_cfg.xml under load: the BACnet side saves a COV
// increment through the data access layer (holding bac_data_mtx, as the
// engine's callbacks do) while the web side changes and reads the same
// elements the way rdom commands do (under Document::mutex), and the main
// loop reloads the table. No data race, no deadlock.
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "point_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace qxtest;

constexpr int kRounds = 200;

// One rdom command: the document lock for the whole command, the tree
// lock around the tree access.
template <class F>
void rdomCommand(F body) {
    pthread_mutex_lock(&Document::mutex);
    {
        DocTreeLock lock(cfg);
        body();
    }
    pthread_mutex_unlock(&Document::mutex);
}

Element* at(const char* path) {
    std::string p = path;
    return cfg->getElement(p.data());
}

TEST(CfgTreeLock, SavesReadsAndChangesRunTogether) {
    PointFixture f(orvCfgWith({unit("VIRTUAL", {chn("AV1", 1, "ANALOG_VALUE", "VIRTUAL"),
                                                chn("AV2", 2, "ANALOG_VALUE", "VIRTUAL")})}),
                   pointModel(0, 0, 0, 0, 2));
    std::atomic<bool> stop{false};
    std::thread bacnet([&] {
        for (int n = 0; n < kRounds; ++n) {
            std::string inc = std::to_string(n) + ".500000";
            pthread_mutex_lock(&bac_data_mtx);
            EXPECT_EQ(clientWriteProperty(0, kPidCovIncrement, inc.c_str()), 0);
            char name[kClientTextSize];
            EXPECT_EQ(clientGetObjName(1, name, sizeof name), 0);
            pthread_mutex_unlock(&bac_data_mtx);
        }
        stop = true;
    });
    std::thread web([&] {
        std::string longText(200, 'd');
        for (int n = 0; !stop; ++n) {
            rdomCommand([&] { at("unit_cfg[0]/chn_cfg[1]/bac_desc")->setText(n % 2 ? longText.c_str() : "d"); });
            rdomCommand([&] { at("unit_cfg[0]/chn_cfg[0]")->addChild("note", "x"); });
            rdomCommand([&] { at("unit_cfg[0]/chn_cfg[0]/note")->remove(); });
            rdomCommand([&] {
                std::string out;
                at("unit_cfg[0]")->output(out, true);
                EXPECT_NE(out.find("AV1"), std::string::npos);
            });
            rdomCommand([&] { EXPECT_EQ(at("unit_cfg[0]/chn_cfg[0]")->remove(), at("unit_cfg[0]/chn_cfg[0]")); });
        }
    });
    std::thread sedona([&] {
        char desc[kClientTextSize];
        float inc;
        while (!stop) {
            clientGetObjDesc(1, desc, sizeof desc);
            clientGetCovIncrement(0, &inc);
            clientSetWireSheetCtl(1, 1);
            clientSetWireSheetCtl(1, 0);
        }
    });
    while (!stop) {
        reloadPointTable();
        platSleepMs(1);
    }
    bacnet.join();
    web.join();
    sedona.join();
    float inc = 0;
    ASSERT_EQ(clientGetCovIncrement(0, &inc), 0);
    EXPECT_EQ(inc, kRounds - 1 + 0.5f);
    EXPECT_NE(f.savedCfg().find("<bac_cov_inc>199.500000</bac_cov_inc>"), std::string::npos);
}

}  // namespace
