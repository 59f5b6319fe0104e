// The BACnet thread's writes of COV_Increment and Relinquish_Default into
// the configuration, and its reads of names and descriptions, against a
// web change of the same document: no torn walk, no deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "../core/point_fixture.h"
#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "web/web.h"

namespace {

constexpr int kRounds = 60;

std::string text(frValue* v) {
    frCharString s = valueCharString(v);
    return std::string(reinterpret_cast<const char*>(s.text), s.length);
}

TEST(PointPropertiesThreads, ConfigurationWritesBesideAWebChange) {
    qxtest::PointFixture points(
        qxtest::orvCfgWith({qxtest::unit("VIRTUAL", {qxtest::chn("AV1", 1, "ANALOG_VALUE", "VIRTUAL"),
                                                     qxtest::chn("BV1", 2, "BINARY_VALUE", "VIRTUAL")})}),
        qxtest::pointModel(0, 0, 0, 0, 2));
    const uint32_t av = makeObjectId(2, 1);
    const uint32_t bv = makeObjectId(5, 2);
    std::atomic<bool> failed{false};

    // The BACnet thread: each request under bac_data_mtx, as the engine runs.
    std::thread bacnet([&] {
        for (int i = 0; i < kRounds; ++i) {
            BacDataLock lock;
            frValue v;
            v.type = kTagReal;
            float inc = 0.25f * static_cast<float>(i);
            std::memcpy(&v.value, &inc, 4);
            if (fraWriteProperty(av, kPidCovIncrement, -1, &v) != kResultOk) failed = true;
            v = frValue{};
            v.type = kTagEnumerated;
            v.value = static_cast<uint32_t>(i & 1);
            if (fraWriteProperty(bv, kPidRelinquishDefault, -1, &v) != kResultOk) failed = true;
            v = frValue{};
            if (fraReadProperty(av, kPidObjectName, -1, &v, nullptr) != kResultOk || text(&v) != "AV1") failed = true;
            v = frValue{};
            if (fraReadProperty(av, kPidDescription, -1, &v, nullptr) != kResultOk) failed = true;
        }
    });
    // The web thread: rdom commands on the same document, each holding the
    // document lock and the tree lock for its whole run.
    cfg->addToList();
    const std::string chn = "unit_cfg[0]/chn_cfg[0]";
    std::thread web([&] {
        std::string reply;
        rdomHandler("<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>", reply);
        for (int i = 0; i < kRounds; ++i) {
            const std::string commands[] = {
                "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"" + chn + "/bac_desc\">d" + std::to_string(i) + "</rdom>",
                "<rdom fcn=\"addc\" doc=\"orv_cfg.xml\" path=\"" + chn + "\" name=\"scratch\" text=\"x\"/>",
                "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"/\" mode=\"R\"/>",
                "<rdom fcn=\"dele\" doc=\"orv_cfg.xml\" path=\"" + chn + "/scratch\"/>",
            };
            for (const auto& c : commands) {
                reply.clear();
                if (rdomHandler(c, reply) != 0) failed = true;
            }
        }
    });
    bacnet.join();
    web.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(points.childText(0, "bac_cov_inc"), "14.750000");
    EXPECT_NE(points.savedCfg().find("<bac_cov_inc>14.750000</bac_cov_inc>"), std::string::npos);
    EXPECT_EQ(points.childText(1, "initial_val"), "1");
}

}  // namespace
