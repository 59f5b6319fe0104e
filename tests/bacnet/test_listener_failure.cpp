// A BACnet thread whose listener cannot be started ends after announcing
// the stack, and says that it has ended, so nobody waits for it.
#include <gtest/gtest.h>

#include <thread>

#include "../support/test_support.h"
#include "bacnet/bacnet.h"
#include "bacnet/engine.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "core/util.h"

namespace {

int noThread(plat_thread_t*, void* (*)(void*), void*) { return 11; }

TEST(BacnetThread, EndsWhenItsListenerCannotStart) {
    if (!obj_data_mtx) mtxInit(&obj_data_mtx);  // start-up creates it before the BACnet thread
    bacnetIP = "127.0.0.1";
    bacnetPort = std::to_string(qxtest::freePort());
    bacnetNetmask = "255.0.0.0";
    frStartListener = noThread;
    testing::internal::CaptureStdout();
    std::thread t([] { BacnetThread(nullptr); });
    t.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bacnet_initialized.load()) << "start-up does not wait for ever";
    EXPECT_TRUE(bacnet_thread_ended.load());
    EXPECT_NE(out.find("bipInit: failed to create listener thread"), std::string::npos) << out;
}

}  // namespace
