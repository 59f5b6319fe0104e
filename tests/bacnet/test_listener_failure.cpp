// A BACnet thread whose listener cannot be started ends after announcing
// the stack, and says that it has ended, so nobody waits for it.
#include <gtest/gtest.h>

#include "bacnet/bacnet.h"
#include "core/globals.h"
#include "engine_fixture.h"

namespace {

TEST(BacnetThread, EndsWhenItsListenerCannotStart) {
    std::string out = bactest::runBacnetThreadWithoutListener();
    EXPECT_TRUE(bacnet_initialized.load()) << "start-up does not wait for ever";
    EXPECT_TRUE(bacnet_thread_ended.load());
    EXPECT_NE(out.find("bipInit: failed to create listener thread"), std::string::npos) << out;
}

}  // namespace
