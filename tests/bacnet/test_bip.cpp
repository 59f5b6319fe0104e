// The BACnet/IP datalink: frame checks, Forwarded-NPDUs, the refusals of
// BBMD requests and the foreign-device registration, with real UDP on
// loopback.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "bacnet/bip.h"
#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "engine_fixture.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;

// The result stays in network order, the form BACnetIPbbmd is given in these tests.
uint32_t ipOf(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

class Bip : public ::testing::Test {
protected:
    void SetUp() override {
        // startEngine binds the socket once per program, so state left by an earlier test is reset
        // here and in TearDown.
        port = bactest::startEngine();
        commEnabled = kCommEnabled;
        noBbmd();
    }
    // Packets still queued go back to the pool; one left over would upset the next test's
    // alq.count.
    void TearDown() override {
        noBbmd();
        while (frPacket* p = GetQ(&alq)) npoolFreePacket(p);
    }
    // Puts the registration back to its start: timer 0 makes the next fd_second with a BBMD
    // register at once, and 0xFFFF in bvlcreply stands for no result yet.
    static void noBbmd() {
        BACnetIPbbmd = 0;
        BACnetIPbbmdttl = 0;
        fdrstate = kFdrNoBbmd;
        FDRtimer = 0;
        FDRretry = 0;
        bvlcreply = 0xFFFF;
    }
    // The engine's own broadcasts come back to its socket: the next one.
    static bool ownDatagram(Bytes* frame) {
        // Reads bipsock directly, so the engine does not handle its own broadcast and the frame
        // can be compared.
        pollfd p{bipsock, POLLIN, 0};
        if (poll(&p, 1, 500) != 1) return false;
        uint8_t buf[1600];
        ssize_t n = recv(bipsock, buf, sizeof buf, 0);
        if (n < 0) return false;
        frame->assign(buf, buf + n);
        return true;
    }
    uint16_t port = 0;
    bactest::Peer peer;
};

// Port 47808 is BA C0 on the wire and C0 BA in the mac; the second conversion must restore the
// first form.
TEST_F(Bip, MacHoldsThePortLowOctetFirst) {
    Bytes wire = hex("C0 A8 01 14 BA C0");
    uint8_t mac[6];
    bipWireToMac(wire.data(), mac);
    EXPECT_EQ(toHex(mac, 6), "C0 A8 01 14 C0 BA");
    uint8_t back[6];
    bipMacToWire(mac, back);
    EXPECT_EQ(toHex(back, 6), "C0 A8 01 14 BA C0");
    EXPECT_EQ(bipMaxAPDU(), 1476);
    EXPECT_EQ(bipMaxRPDU(), 1475);
}

TEST_F(Bip, InvalidFramesAreIgnored) {
    Bytes src = peer.wire();
    const char* ignored[] = {
        "82 0A 00 08 01 00 10 08",     // not BVLL type 0x81
        "81 0A 00 09 01 00 10 08",     // length field above the datagram
        "81 0A 00 07 01 00 10 08",     // and below it, though well formed otherwise
        "81 0A 00 03",                 // length field below 4
        "81 0A 00 04",                 // no NPDU
        "81 04 00 09 7F 00 00 02 BA",  // Forwarded-NPDU without its NPDU
        "81 0C 00 08 01 00 10 08",     // unknown function
        "81 03 00 08 01 00 10 08",     // Read-BDT-Ack: ignored
    };
    // bipReceive is called without the socket, so the length passed can disagree with the frame's
    // length field.
    for (const char* f : ignored) {
        Bytes frame = hex(f);
        bipReceive(frame.data(), static_cast<int>(frame.size()), src.data());
        EXPECT_EQ(alq.count, 0u) << f;
    }
    Bytes good = hex("81 0B 00 08 01 00 10 08");
    bipReceive(good.data(), static_cast<int>(good.size()), src.data());
    ASSERT_EQ(alq.count, 1u);
    frPacket* p = GetQ(&alq);
    EXPECT_EQ(p->bvlcfunc, kBvlcOriginalBroadcast);
    EXPECT_EQ(toHex(p->peer.mac, 6), toHex(peer.mac()));
    npoolFreePacket(p);
}

TEST_F(Bip, BbmdRequestsAreRefused) {
    struct Case {
        const char* frame;
        const char* reply;
    };
    const Case cases[] = {
        {"81 01 00 0E 7F 00 00 05 BA C0 FF FF FF FF", "81 00 00 06 00 10"},
        {"81 02 00 04", "81 00 00 06 00 20"},
        {"81 05 00 06 00 3C", "81 00 00 06 00 30"},
        {"81 06 00 04", "81 00 00 06 00 40"},
        {"81 08 00 0A 7F 00 00 05 BA C0", "81 00 00 06 00 50"},
        {"81 09 00 08 01 00 10 08", "81 00 00 06 00 60"},
    };
    // Each refusal is a BVLC-Result of 6 octets with the code in the last two:
    // Register-Foreign-Device (05) gets 00 30.
    for (const auto& c : cases) EXPECT_EQ(toHex(bactest::exchange(peer, hex(c.frame))), c.reply) << c.frame;
    // A Result and two Acks: these are answers themselves and get none.
    for (const char* silent : {"81 00 00 06 00 00", "81 03 00 04", "81 07 00 04"})
        EXPECT_TRUE(bactest::exchange(peer, hex(silent), 200).empty()) << silent;
}

// A unicast reply to a forwarded request goes to the originating device of
// octets 4-9, not to the BBMD that forwarded it.
TEST_F(Bip, ForwardedRequestIsAnsweredAtItsOrigin) {
    bactest::Peer origin("127.0.0.4");
    // Length 00 10 is 16: 4 header octets, 6 of origin address and port, 6 of NPDU.
    Bytes frame = hex("81 04 00 10");
    Bytes wire = origin.wire();
    frame.insert(frame.end(), wire.begin(), wire.end());
    Bytes npdu = hex("01 04 00 05 21 1C");  // a confirmed service the device lacks
    frame.insert(frame.end(), npdu.begin(), npdu.end());
    // The peer plays the forwarding BBMD and gets nothing; exchange has already pumped, so the
    // answer is waiting at origin.
    EXPECT_TRUE(bactest::exchange(peer, frame, 300).empty());
    Bytes got;
    ASSERT_TRUE(origin.receive(&got));
    EXPECT_EQ(toHex(got), "81 0A 00 09 01 00 60 21 09");
}

TEST_F(Bip, OversizedDatagramsAreDropped) {
    Bytes request = hex("81 0A 00 0A 01 04 00 05 22 1C");
    // The unpadded request is answered first, so the silence below comes from the size.
    EXPECT_EQ(toHex(bactest::exchange(peer, request)), "81 0A 00 09 01 00 60 22 09");
    // The same request padded to 1600 octets, its length field saying 1600
    // or the 1500 a cut-off receive would keep.
    for (uint16_t field : {1600, 1500}) {
        Bytes big = request;
        big.resize(1600, 0);
        big[2] = static_cast<uint8_t>(field >> 8);
        big[3] = static_cast<uint8_t>(field);
        EXPECT_TRUE(bactest::exchange(peer, big, 300).empty()) << field;
    }
}

// Only the configured BBMD's BVLC-Result counts for the registration.
TEST_F(Bip, RegistrationResultOnlyFromTheBbmd) {
    BACnetIPbbmd = ipOf("127.0.0.3");
    // The BBMD is configured by address alone; registrations go to the engine's own port number,
    // so the socket binds that port on 127.0.0.3.
    bactest::Peer bbmd("127.0.0.3", port);
    bactest::exchange(peer, hex("81 00 00 06 00 00"), 100);
    EXPECT_EQ(bvlcreply, 0xFFFF) << "a stranger's result";
    bactest::exchange(bbmd, hex("81 00 00 06 00 10"), 100);
    EXPECT_EQ(bvlcreply, 0xFFFF) << "a code of no interest";
    // 00 30 is the refusal of a registration and 00 00 is success; these two are stored.
    bactest::exchange(bbmd, hex("81 00 00 06 00 30"), 100);
    EXPECT_EQ(bvlcreply, 0x0030);
    bactest::exchange(bbmd, hex("81 00 00 06 00 00"), 100);
    EXPECT_EQ(bvlcreply, 0x0000);
}

TEST_F(Bip, ForeignDeviceRegistration) {
    BACnetIPbbmd = ipOf("127.0.0.3");
    BACnetIPbbmdttl = 5;
    bactest::Peer bbmd("127.0.0.3", port);
    Bytes got;
    // The first second registers at once (the timer starts at 0).
    fd_second();
    ASSERT_TRUE(bbmd.receive(&got));
    EXPECT_EQ(toHex(got), "81 05 00 06 00 05");
    EXPECT_EQ(fdrstate.load(), kFdrWaiting);
    // A refusal leaves the state waiting until the timer runs out.
    bactest::exchange(bbmd, hex("81 00 00 06 00 30"), 50);
    // Sent in second 1, silent in seconds 2 to 5, sent again in second 6: the 5 s run from the
    // send.
    for (int i = 0; i < 4; ++i) {
        fd_second();
        EXPECT_EQ(fdrstate.load(), kFdrWaiting) << i;
        EXPECT_FALSE(bbmd.receive(&got, 20)) << i;
    }
    fd_second();
    ASSERT_TRUE(bbmd.receive(&got));
    EXPECT_EQ(toHex(got), "81 05 00 06 00 05");
    // Accepted: registered, renewed after the time to live.
    bactest::exchange(bbmd, hex("81 00 00 06 00 00"), 50);
    // The acceptance is taken up in this second, and the 5 s start again from here: four silent
    // seconds, then the renewal.
    fd_second();
    EXPECT_EQ(fdrstate.load(), kFdrRegistered);
    EXPECT_EQ(FDRretry, 0);
    for (int i = 0; i < 4; ++i) {
        fd_second();
        EXPECT_FALSE(bbmd.receive(&got, 20)) << i;
    }
    fd_second();
    ASSERT_TRUE(bbmd.receive(&got));
    EXPECT_EQ(toHex(got), "81 05 00 06 00 05");
}

TEST_F(Bip, UnansweredRegistrationsPauseAfterTen) {
    BACnetIPbbmd = ipOf("127.0.0.3");
    BACnetIPbbmdttl = 1;  // below 3: retried every 3 s
    bactest::Peer bbmd("127.0.0.3", port);
    std::vector<int> sentAt;
    for (int second = 1; second <= 100; ++second) {
        fd_second();
        Bytes got;
        if (bbmd.receive(&got, 5)) sentAt.push_back(second);
    }
    // The first send and ten retries, 3 s apart, end at 31; after a pause of 60 s the series
    // starts again at 91.
    const std::vector<int> expected = {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 91, 94, 97, 100};
    EXPECT_EQ(sentAt, expected);
}

TEST_F(Bip, WithoutBbmdNothingIsRegistered) {
    bactest::Peer bbmd("127.0.0.3", port);
    // Five steps of 255 ms are 1275 ms, enough to pass a full second inside bipWork; fd_second is
    // then also called directly.
    for (int i = 0; i < 5; ++i) bipWork(255);
    for (int i = 0; i < 10; ++i) fd_second();
    EXPECT_EQ(fdrstate.load(), kFdrNoBbmd);
    Bytes got;
    EXPECT_FALSE(bbmd.receive(&got, 100));
}

TEST_F(Bip, OneSecondWorkTakesEightBitElapsedTimes) {
    // 1000 less 750 leaves 250. A step of 251 goes past it, and the count restarts at 1000 and not
    // 999. Then 356 reduced to 8 bits is 100, leaving 900.
    OneSecond = 1000;
    bipWork(250);
    bipWork(250);
    bipWork(250);
    EXPECT_EQ(OneSecond, 250);
    bipWork(251);
    EXPECT_EQ(OneSecond, 1000) << "the remainder is dropped";
    macWork(kPortBip, 256 + 100);  // reduced to 8 bits
    EXPECT_EQ(OneSecond, 900);
}

TEST_F(Bip, BroadcastWhileRegisteredAlsoGoesToTheBbmd) {
    BACnetIPbbmd = ipOf("127.0.0.3");
    bactest::Peer bbmd("127.0.0.3", port);
    const uint8_t npdu[] = {0x01, 0x00, 0x10, 0x08};
    Bytes got;

    bipTransmit(nullptr, sizeof npdu, npdu);
    ASSERT_TRUE(ownDatagram(&got));
    EXPECT_EQ(toHex(got), "81 0B 00 08 01 00 10 08");
    EXPECT_FALSE(bbmd.receive(&got, 100)) << "not registered yet";

    fdrstate = kFdrRegistered;
    bipTransmit(nullptr, sizeof npdu, npdu);
    ASSERT_TRUE(ownDatagram(&got));
    EXPECT_EQ(toHex(got), "81 0B 00 08 01 00 10 08");
    ASSERT_TRUE(bbmd.receive(&got));
    // Function 09 asks the BBMD to distribute the broadcast; only the function octet differs from
    // the local frame.
    EXPECT_EQ(toHex(got), "81 09 00 08 01 00 10 08");

    // A unicast is never copied.
    Bytes mac = peer.mac();
    bipTransmit(mac.data(), sizeof npdu, npdu);
    ASSERT_TRUE(peer.receive(&got));
    EXPECT_EQ(toHex(got), "81 0A 00 08 01 00 10 08");
    EXPECT_FALSE(bbmd.receive(&got, 100));
}

}  // namespace
