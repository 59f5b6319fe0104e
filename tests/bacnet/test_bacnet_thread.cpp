// The BACnet thread running with its listener, as start-up runs it: the
// I-Am at start, and requests answered while both threads work.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/test_support.h"
#include "bacnet/bacnet.h"
#include "bacnet/engine.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "core/util.h"
#include "engine_fixture.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;

// Receives broadcasts on the device's port (with SO_REUSEADDR, both
// sockets get a copy). Closed before any request is sent, so no unicast
// meant for the device can land here.
int broadcastListener(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

TEST(BacnetThread, AnnouncesItselfAndAnswersWhileTheListenerRuns) {
    uint16_t port = static_cast<uint16_t>(qxtest::freePort());
    if (!obj_data_mtx) mtxInit(&obj_data_mtx);  // start-up creates it before the BACnet thread
    bacnetIP = "127.0.0.1";
    bacnetPort = std::to_string(port);
    bacnetNetmask = "255.0.0.0";
    bac_dev_instance = 4321;
    int observer = broadcastListener(port);

    plat_thread_t thread;
    ASSERT_EQ(platThreadStart(&thread, BacnetThread, nullptr), 0);
    ASSERT_TRUE(qxtest::waitFor(10000, [] { return bacnet_initialized.load(); }));

    uint8_t buf[1500];
    ssize_t n = recv(observer, buf, sizeof buf, 0);
    close(observer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(toHex(buf, static_cast<size_t>(n)),
              "81 0B 00 18 01 20 FF FF 00 FF 10 00 C4 02 00 10 E1 22 05 C4 91 03 21 00");

    bactest::Peer peer;
    auto ask = [&](const std::string& apdu, int timeoutMs = 2000) {
        Bytes frame = hex("81 0A 00 00 01 04 " + apdu);
        frame[3] = static_cast<uint8_t>(frame.size());
        peer.drain();
        peer.sendTo(frame, port);
        Bytes reply;
        peer.receive(&reply, timeoutMs);
        return reply.size() > 6 ? toHex(reply.data() + 6, reply.size() - 6) : std::string();
    };
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ask("00 05 01 1C"), "60 01 09") << i;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ask("00 05 02 11 09 01 19 01"), "20 02 11");
    EXPECT_EQ(ask("00 05 03 1C", 300), "") << "disabled for a minute";
    EXPECT_EQ(ask("00 05 04 11 19 00"), "20 04 11");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frWork commEnableTimer="), std::string::npos) << "the countdown ran between them";
    EXPECT_EQ(ask("00 05 05 1C"), "60 05 09");
}

}  // namespace
