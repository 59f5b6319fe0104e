// The web server's thread against the others: requests that read and
// change points and orv_cfg.xml while a Sedona-like thread writes values
// and configuration and a main-loop-like thread reloads and clears bits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "core/web_components.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxtest::postOnce;

// Checks that requests are answered while two other threads change the same data. Values are not
// compared, since they depend on how the threads happen to interleave.
TEST(WebThreads, RequestsRunBesideTheOtherThreads) {
    qxweb::Controller ctl;
    int port = qxtest::freePort();
    ASSERT_EQ(startWebServer(port), 0);
    postOnce(port, "<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>");

    // Read by both threads and written by this one, so it has to be atomic.
    std::atomic<bool> stop{false};
    std::thread sedona([&] {
        for (int n = 0; !stop; ++n) {
            sedonaWrFloat(4, static_cast<float>(n % 40));
            float v = static_cast<float>(n % 10);
            bacWritePV(2, &v, 8);
            // The text alternates between two values, so each pass writes a different unit from
            // the one before.
            clientWriteProperty(0, kPidUnits, n % 2 ? "62" : "5");
            // Component 0 is also read by the webv request below, so this write and that read meet
            // in the same field.
            client_webc[0].value = static_cast<float>(n);
        }
    });
    std::thread mainLoop([&] {
        while (!stop) {
            if (config_changed.load() & kChangedChannels) {
                reloadPointTable();
                // Clears the channel bit alone and in one atomic step, so bits that the requests
                // set meanwhile are not lost.
                config_changed.fetch_and(~kChangedChannels);
            }
            platSleepMs(1);
        }
    });
    const char* const requests[] = {
        "<rdom fcn=\"gete\" doc=\"rtd\" path=\"/\" mode=\"R\"/>",
        "<rdom fcn=\"set\" doc=\"rtd\" path=\"obj[0]/hoa_val\">3.5</rdom>",
        "<rdom fcn=\"set\" doc=\"rtd\" path=\"obj[2]/val_scl\">4</rdom>",
        "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" mode=\"R\"/>",
        "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[0]/bac_desc\">renamed</rdom>",
        "<rdom fcn=\"set\" doc=\"sys\" path=\"cfg_changed\">1</rdom>",
        "<rdom fcn=\"set\" doc=\"sys\" path=\"chn_data\">1</rdom>",
        "<rdom fcn=\"rpc\" doc=\"chnData\"><unit>0</unit></rdom>",
        "<rdom fcn=\"rpc\" doc=\"sys\"><req>name</req><val>UI1</val></rdom>",
        "<rdom fcn=\"gete\" doc=\"webv\" path=\"/\" mode=\"R\"/>",
    };
    int answered = 0;
    for (int round = 0; round < 20; ++round)
        for (const char* r : requests)
            if (postOnce(port, r).compare(0, 10, "<rdom rsp=") == 0) ++answered;
    // Both loops end only on this flag, so it must be set before the joins. The threads use this
    // function's variables by reference and have to finish before it returns.
    stop = true;
    sedona.join();
    mainLoop.join();
    // Twenty rounds of ten requests make 200 answers, so a single lost reply fails the test.
    EXPECT_EQ(answered, 20 * static_cast<int>(sizeof requests / sizeof requests[0]));
}

}  // namespace
