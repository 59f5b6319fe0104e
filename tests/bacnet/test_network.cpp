// The network layer: which NPDUs are queued and what of their header is
// kept, and the replies addressed back along the requester's path.
#include <gtest/gtest.h>

#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "engine_fixture.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;

class NetworkLayer : public ::testing::Test {
protected:
    void SetUp() override {
        bactest::startEngine();
        commEnabled = kCommEnabled;
        drainArrivals();
    }
    void TearDown() override {
        drainArrivals();
        commEnabled = kCommEnabled;
    }
    static void drainArrivals() {
        while (frPacket* p = GetQ(&alq)) npoolFreePacket(p);
    }
    // Hands the NPDU to the network layer as from `mac`; the queued packet
    // or null.
    frPacket* receive(const Bytes& npdu, const Bytes& mac, uint8_t bvlcfunc = 0x0A) {
        macReceiveIndicate(0, kPortBip, 6, mac.data(), static_cast<uint16_t>(npdu.size()), npdu.data(), bvlcfunc);
        return GetQ(&alq);
    }
    bactest::Peer router;
};

TEST_F(NetworkLayer, KeepsTheSourceNetworkAndTheApdu) {
    frPacket* p = receive(hex("01 08 00 05 01 0A 00 05 07 0C"), router.mac());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->peer.net, 5);
    EXPECT_EQ(p->peer.rlen, 1);
    EXPECT_EQ(p->peer.radr[0], 0x0A);
    EXPECT_EQ(p->peer.port, kPortBip);
    EXPECT_EQ(toHex(p->peer.mac, 6), toHex(router.mac()));
    EXPECT_EQ(p->bvlcfunc, 0x0A);
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(toHex(p->apdu, p->length), "00 05 07 0C");
    npoolFreePacket(p);

    // A global broadcast with DNET, SNET and the hop count.
    p = receive(hex("01 28 FF FF 00 00 07 02 AA BB FE 10 08"), router.mac(), 0x0B);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->peer.net, 7);
    EXPECT_EQ(p->peer.rlen, 2);
    EXPECT_EQ(toHex(p->apdu, p->length), "10 08");
    npoolFreePacket(p);
}

TEST_F(NetworkLayer, DropsWhatIsNotForThisNode) {
    const char* dropped[] = {
        "01",                       // length 1
        "02 00 10 08",              // protocol version 2
        "01 80 00 00",              // Who-Is-Router-To-Network, a network-layer message
        "01 20 00 05 00 FF 10 08",  // for network 5 only
        "01 08 00 05",              // SNET cut off
        "01 08 00 05 06 0A 0B",     // SADR runs past the NPDU
        "01 20 FF FF 03 01",        // DADR runs past the NPDU
        "01 20 FF FF 00",           // hop count missing
    };
    for (const char* npdu : dropped) {
        frPacket* p = receive(hex(npdu), router.mac());
        EXPECT_EQ(p, nullptr) << npdu;
        npoolFreePacket(p);
    }
    frPacket* p = receive(hex("01 20 FF FF 00 FF 10 08"), router.mac());
    EXPECT_NE(p, nullptr) << "a global broadcast is taken";
    npoolFreePacket(p);
}

// A flood of datagrams fills the arrival queue to its limit; further ones
// are dropped and the queue stays sound.
TEST_F(NetworkLayer, ArrivalQueueIsBounded) {
    Bytes npdu = hex("01 00 10 08");
    for (uint32_t i = 0; i < kArrivalQueueCapacity + 100; ++i)
        macReceiveIndicate(0, kPortBip, 6, router.mac().data(), static_cast<uint16_t>(npdu.size()), npdu.data(), 0x0A);
    EXPECT_EQ(alq.count, kArrivalQueueCapacity);
    uint32_t n = 0;
    while (frPacket* p = GetQ(&alq)) {
        ++n;
        npoolFreePacket(p);
    }
    EXPECT_EQ(n, kArrivalQueueCapacity);
    EXPECT_EQ(alq.count, 0u);
}

TEST_F(NetworkLayer, RepliesGoBackThroughTheRouter) {
    struct Case {
        const char* what;
        const char* request;
        void (*send)(frPacket*);
        const char* reply;  // the BVLC frame the router gets
    };
    const Case cases[] = {
        {"SimpleACK to network 5, SADR 0A", "01 08 00 05 01 0A 00 05 07 0F", [](frPacket* p) { SendSACK(p, 7, 15); },
         "81 0A 00 0E 01 20 00 05 01 0A FF 20 07 0F"},
        {"SimpleACK on the local network", "01 04 00 05 07 0F", [](frPacket* p) { SendSACK(p, 7, 15); },
         "81 0A 00 09 01 00 20 07 0F"},
        {"Error 2/32", "01 04 00 05 07 0C", [](frPacket* p) { SendError(p, 7, 12, 2, 32); },
         "81 0A 00 0D 01 00 50 07 0C 91 02 91 20"},
        {"Error code 256", "01 04 00 05 07 0C", [](frPacket* p) { SendError(p, 7, 12, 2, 256); },
         "81 0A 00 0E 01 00 50 07 0C 91 02 92 01 00"},
        {"Error class 0", "01 04 00 05 07 0C", [](frPacket* p) { SendError(p, 7, 12, 0, 0); },
         "81 0A 00 0D 01 00 50 07 0C 91 00 91 00"},
        {"Reject", "01 04 00 05 07 1C", [](frPacket* p) { SendReject(p, 7, 9); }, "81 0A 00 09 01 00 60 07 09"},
        {"Abort from the server", "01 04 08 05 07 0C", [](frPacket* p) { SendAbort(p, 7, 4); },
         "81 0A 00 09 01 00 71 07 04"},
        // Only 8 octets of a longer SADR are kept, and the reply names 8.
        {"a source address of 9 octets", "01 08 00 09 09 01 02 03 04 05 06 07 08 09 00 05 07 0F",
         [](frPacket* p) { SendSACK(p, 7, 15); }, "81 0A 00 15 01 20 00 09 08 01 02 03 04 05 06 07 08 FF 20 07 0F"},
    };
    for (const auto& c : cases) {
        router.drain();
        frPacket* p = receive(hex(c.request), router.mac());
        ASSERT_NE(p, nullptr) << c.what;
        c.send(p);
        npoolFreePacket(p);
        Bytes got;
        ASSERT_TRUE(router.receive(&got)) << c.what;
        EXPECT_EQ(toHex(got), c.reply) << c.what;
    }
}

// A reply longer than the request's packet goes out whole, from a packet
// of its own that is freed again; the request stays the caller's.
TEST_F(NetworkLayer, AReplyLargerThanTheRequestGoesOutWhole) {
    frPacket* p = receive(hex("01 08 00 05 01 0A 00 05 07 0C"), router.mac());
    ASSERT_NE(p, nullptr);
    Bytes apdu(600, 0x55);
    apdu[0] = 0x30;
    apdu[1] = 7;
    apdu[2] = 12;
    const uint32_t packets = npoolInUse();
    router.drain();
    frSendReply(p, apdu.data(), static_cast<uint16_t>(apdu.size()));
    EXPECT_EQ(npoolInUse(), packets);
    npoolFreePacket(p);
    Bytes got;
    ASSERT_TRUE(router.receive(&got));
    EXPECT_EQ(toHex(got), "81 0A 02 63 01 20 00 05 01 0A FF " + toHex(apdu));
}

TEST_F(NetworkLayer, NothingIsSentWhileCommunicationIsDisabled) {
    commEnabled = kCommDisabled;
    frPacket* p = receive(hex("01 04 00 05 07 0C"), router.mac());
    ASSERT_NE(p, nullptr);
    SendSACK(p, 7, 12);
    SendError(p, 7, 12, 2, 32);
    SendReject(p, 7, 9);
    SendAbort(p, 7, 4);
    Bytes ack = hex("30 07 0C 0C 00 80 00 01 19 55 3E 00 3F");
    frSendReply(p, ack.data(), static_cast<uint16_t>(ack.size()));
    Bytes large(600, 0x30);
    frSendReply(p, large.data(), static_cast<uint16_t>(large.size()));
    npoolFreePacket(p);
    Bytes got;
    EXPECT_FALSE(router.receive(&got, 300));
}

}  // namespace
