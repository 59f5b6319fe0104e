// The unconfirmed services: Who-Is and Who-Has answered with I-Am and
// I-Have (to the asker, or as broadcasts), and I-Am binding the address
// of a device entered in the device table.
#include <gtest/gtest.h>

#include <string>

#include "bacnet/engine.h"
#include "service_fixture.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;

// The device's I-Am (instance 77, 1476 octets, no segmentation, vendor 0).
const std::string kIAm = "01 20 FF FF 00 FF 10 00 C4 02 00 00 4D 22 05 C4 91 03 21 00";

class Unconfirmed : public bactest::Services {
protected:
    void SetUp() override {
        Services::SetUp();
        // Broadcasts go to 127.255.255.255 on the engine's port; a socket
        // bound there with address reuse gets them too.
        broadcasts = std::make_unique<bactest::Peer>("127.255.255.255", bactest::startEngine());
        broadcasts->drain();
    }
    // Sends an unconfirmed NPDU (as Original-Unicast or -Broadcast) and
    // returns what came back to the peer and what was broadcast.
    void send(const std::string& npdu, bool broadcast = false) {
        Bytes frame = bactest::unicastFrame(npdu);
        if (broadcast) frame[1] = 0x0B;
        peer.drain();
        broadcasts->drain();
        peer.sendTo(frame, bactest::startEngine());
        bactest::pump();
        direct.clear();
        broadcast_.clear();
        if (peer.receive(&direct, 300)) direct.erase(direct.begin(), direct.begin() + 4);
        if (broadcasts->receive(&broadcast_, 300)) broadcast_.erase(broadcast_.begin(), broadcast_.begin() + 4);
    }
    std::unique_ptr<bactest::Peer> broadcasts;
    Bytes direct;
    Bytes broadcast_;
};

TEST_F(Unconfirmed, WhoIsIsAnsweredToTheAskerOrByBroadcast) {
    send("01 00 10 08");
    EXPECT_EQ(toHex(direct), kIAm) << "a unicast Who-Is";
    EXPECT_EQ(toHex(broadcast_), "");
    send("01 00 10 08", true);
    EXPECT_EQ(toHex(direct), "");
    EXPECT_EQ(toHex(broadcast_), kIAm) << "a broadcast Who-Is";
}

TEST_F(Unconfirmed, WhoIsLimits) {
    const char* cases[][2] = {
        {"09 00 19 4C", ""},                // 0..76
        {"09 4D 19 4D", "answered"},        // 77..77
        {"09 00 1B 3F FF FF", "answered"},  // 0..4194303
        {"09 4E 1A 01 00", ""},             // 78..256
        {"09 00", ""},                      // no high limit
        {"19 00 09 FF", ""},                // limits in the wrong order
        {"09 00 1B 3F FF", ""},             // cut off
    };
    for (const auto& c : cases) {
        send(std::string("01 00 10 08 ") + c[0]);
        EXPECT_EQ(direct.empty() ? "" : "answered", std::string(c[1])) << c[0];
    }
}

TEST_F(Unconfirmed, CommunicationStates) {
    commEnabled = kCommInitiationDisabled;
    send("01 00 10 08");
    EXPECT_EQ(toHex(direct), kIAm) << "initiation disabled still answers";
    commEnabled = kCommDisabled;
    send("01 00 10 08");
    EXPECT_TRUE(direct.empty());
    send("01 00 10 07 3D 04 00 41 56 31");
    EXPECT_TRUE(broadcast_.empty()) << "no I-Have either";
}

TEST_F(Unconfirmed, WhoHas) {
    struct Case {
        const char* what;
        std::string npdu;
        std::string ihave;  // the broadcast NPDU, empty: none
    };
    const std::string dev = "C4 02 00 00 4D ";
    const Case cases[] = {
        {"by name", "01 00 10 07 3D 04 00 41 56 31", "01 00 10 01 " + dev + "C4 00 80 00 03 74 00 41 56 31"},
        {"by identifier", "01 00 10 07 2C 01 00 00 05", "01 00 10 01 " + dev + "C4 01 00 00 05 74 00 42 4F 31"},
        {"the Device by its name", "01 00 10 07 3D 0C 00 54 65 73 74 20 64 65 76 69 63 65",
         "01 00 10 01 " + dev + dev + "75 0C 00 54 65 73 74 20 64 65 76 69 63 65"},
        {"within limits", "01 00 10 07 09 00 19 4D 2C 01 00 00 05",
         "01 00 10 01 " + dev + "C4 01 00 00 05 74 00 42 4F 31"},
        {"outside limits", "01 00 10 07 09 00 19 4C 2C 01 00 00 05", ""},
        {"an unknown name", "01 00 10 07 3D 04 00 58 58 58", ""},
        {"a name in another character set", "01 00 10 07 3D 04 04 41 56 31", ""},
        {"an unknown identifier", "01 00 10 07 2C 00 00 00 63", ""},
        {"an identifier cut off", "01 00 10 07 2C 01 00 00", ""},
        {"from network 7", "01 08 00 07 01 0A 10 07 2C 01 00 00 05",
         "01 20 00 07 00 FF 10 01 " + dev + "C4 01 00 00 05 74 00 42 4F 31"},
    };
    for (const auto& c : cases) {
        send(c.npdu);
        EXPECT_EQ(toHex(broadcast_), c.ihave) << c.what;
        EXPECT_TRUE(direct.empty()) << c.what;
    }
}

// Only devices entered in the table are bound, with the address the I-Am
// came from (through a router here).
TEST_F(Unconfirmed, IAmBindsAKnownDevice) {
    ASSERT_NE(devlist, nullptr);
    frDevice saved = devlist[0];
    devlist[0] = frDevice{};
    devlist[0].instance = 55;
    send("01 08 00 05 01 0A 10 00 C4 02 00 00 37 22 01 E0 91 03 22 01 04");
    EXPECT_EQ(devlist[0].address.port, kPortBip);
    EXPECT_EQ(devlist[0].address.maclen, 6);
    EXPECT_EQ(Bytes(devlist[0].address.mac, devlist[0].address.mac + 6), peer.mac());
    EXPECT_EQ(devlist[0].address.net, 5);
    EXPECT_EQ(devlist[0].address.rlen, 1);
    EXPECT_EQ(devlist[0].address.radr[0], 0x0A);
    EXPECT_EQ(devlist[0].maxapdu, 480);
    EXPECT_EQ(devlist[0].vendor, 260);

    frDevice before = devlist[0];
    send("01 00 10 00 C4 02 00 00 38 22 05 C4 91 03 21 07");
    send("01 00 10 00 C4 02 00 00 37 22 05");  // cut off: changes nothing
    EXPECT_EQ(devlist[0].maxapdu, before.maxapdu);
    EXPECT_EQ(devlist[0].address.net, 5);
    for (uint32_t i = 1; i < maxdevices; ++i) EXPECT_EQ(devlist[i].instance, 0xFFFFFFFFu);
    devlist[0] = saved;
}

// Requests the device ignores, and malformed ones, get no answer.
TEST_F(Unconfirmed, IgnoredWithoutAnswer) {
    const char* cases[] = {
        "01 00 10 01 C4 02 00 00 37 C4 00 00 00 01 71 00",  // I-Have
        "01 00 10 09 A4 7E 01 0F 04 B4 0A 14 1E 00",        // UTC-TimeSynchronization
        "01 00 10 06 A4 7E 01 0F 04 B4 0A 14 1E 00",        // TimeSynchronization
        "01 00 10 06 A4 7E",                                // cut off
        "01 00 10 02 09 01 1C 02 00 00 37 2C 00 00 00 01 39 00 4E 09 55 2E 44 00 00 00 00 2F 4F",
        "01 00 10 02 09 01 1C 02 00 00 37 2C 00 00 00 01 39 00 4E 09 55 2E 75 02 00 41 2F 4F",
        "01 00 10 02 09 01 1C 02 00 00 37",  // cut off
        "01 00 10 05 09",                    // UnconfirmedTextMessage
        "01 00 10 2A",                       // no such service
        "01 00 10",                          // no service choice
    };
    for (const char* c : cases) {
        send(c);
        EXPECT_TRUE(direct.empty()) << c;
        EXPECT_TRUE(broadcast_.empty()) << c;
    }
}

}  // namespace
