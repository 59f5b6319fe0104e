// The halt handshake between the thread that changes the server list and
// the BACnet thread that steps the pollers: with a loop that answers, with
// a BACnet thread that has ended, and with one that never answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../support/test_support.h"
#include "bacnet/bacnet.h"
#include "bacnet/p2p.h"
#include "bacnet_test_util.h"
#include "engine_fixture.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"

namespace {

// Builds a server list with n entries that differ only in their names, s0, s1 and so on. The tests
// need the number of entries, not distinct devices.
std::string servers(int n) {
    std::string xml = "<bac_servers>";
    for (int k = 0; k < n; ++k)
        xml += "<server><name>s" + std::to_string(k) +
               "</name><deviceInstance>1</deviceInstance><localIP>127.0.0.2</localIP><routed>0</routed>"
               "<mstp>0</mstp><network>0</network><remoteAddr>0</remoteAddr></server>";
    return xml + "</bac_servers>";
}

// Answers every request at once with an acknowledgement.
int sentAndAcknowledged(const frDevice*, uint32_t, uint32_t, int32_t, frValue* v) {
    // The record is filled before the semaphore is posted, so a poller that takes the post finds a
    // finished outcome. The call runs inside the polling step itself, hence no other thread is
    // needed to answer.
    v->status = 0xFF;
    v->type = kValueClientAck;
    platSemPost(&bac_semaphore);
    return kRequestSent;
}

class P2PHalt : public ::testing::Test {
protected:
    // Switches the process to client operation with an empty configuration. These are globals, so
    // TearDown puts them back.
    void SetUp() override {
        emulatorMode = false;
        client_enabled = true;
        bacnetPort = "47809";
        cfg = bactest::parsedDocument("orv_cfg.xml", "<orv_cfg/>");
    }
    void TearDown() override {
        p2pClearServers();
        for (Document** d : {&cfg, &bacServers}) {
            delete *d;
            *d = nullptr;
        }
        emulatorMode = true;
        client_enabled = false;
        // Both flags are process-wide. Left set, they would tell the next test's init_p2p about a
        // BACnet thread that is not there.
        bacnet_initialized = false;
        bacnet_thread_ended = false;
    }
    // init_p2p's run time in milliseconds, with what it logged.
    static int64_t timedInit(std::string* out) {
        // Output is captured around the call, so a test can check both how long init_p2p took and
        // whether it complained.
        testing::internal::CaptureStdout();
        int64_t start = msTime();
        init_p2p();
        int64_t took = msTime() - start;
        *out = testing::internal::GetCapturedStdout();
        return took;
    }
};

TEST_F(P2PHalt, EachServerIsAddedInsideAHaltOfARunningLoop) {
    platSemInit(&bac_semaphore);
    p2pReadProperty = sentAndAcknowledged;
    initBacnetClientPolling();
    bacnet_initialized = true;
    std::atomic<bool> stop{false};
    std::atomic<int> halts{0};
    std::thread loop([&] {
        while (!stop) {
            bool halted = pollState == kPollHalted;
            bacnetClientPolling(static_cast<uint32_t>(platEpochSeconds()));
            if (!halted && pollState == kPollHalted) ++halts;
            platSleepMs(kEnginePassMs);
        }
    });
    bacServers = bactest::parsedDocument("bac_servers.xml", servers(5));
    std::string out;
    timedInit(&out);
    EXPECT_EQ(server_list.size(), 5u);
    EXPECT_EQ(halts, 5);
    EXPECT_EQ(pollHaltFlag, 0);
    EXPECT_EQ(pollHalted, 0) << "released";

    EXPECT_TRUE(haltPolling());
    EXPECT_EQ(halts, 6);
    releasePolling();
    EXPECT_EQ(pollHalted, 0);
    stop = true;
    loop.join();
    EXPECT_EQ(out, "");
    p2pReadProperty = frcReadProperty;
}

TEST_F(P2PHalt, ABacnetThreadThatHasEndedIsNotWaitedFor) {
    bactest::runBacnetThreadWithoutListener();
    ASSERT_TRUE(bacnet_initialized.load());
    ASSERT_TRUE(bacnet_thread_ended.load());

    bacServers = bactest::parsedDocument("bac_servers.xml", servers(3));
    std::string out;
    EXPECT_LT(timedInit(&out), static_cast<int64_t>(kHandshakeTimeoutMs)) << "no handshake time-out";
    EXPECT_EQ(server_list.size(), 3u);
    EXPECT_EQ(out, "");
}

TEST_F(P2PHalt, AHaltThatIsNeverAnsweredGivesUpOnceAndTheServersAreStillRead) {
    bacnet_initialized = true;  // and no BACnet thread steps the pollers
    bacServers = bactest::parsedDocument("bac_servers.xml", servers(3));
    std::string out;
    int64_t took = timedInit(&out);
    EXPECT_GE(took, static_cast<int64_t>(kHandshakeTimeoutMs));
    EXPECT_LT(took, 2 * static_cast<int64_t>(kHandshakeTimeoutMs)) << "one time-out, not one per server";
    EXPECT_EQ(out, "P2P polling did not halt within 5000 ms\n");
    EXPECT_EQ(server_list.size(), 3u);
    EXPECT_EQ(pollHaltFlag, 0) << "the complete list is left to the pollers";
}

}  // namespace
