// PDU dispatch: refusals, the confirmed-service table, and the replies
// that complete the device's own waiting requests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "engine_fixture.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;

// An Original-Unicast-NPDU around a local APDU.
Bytes unicast(const std::string& apdu) {
    // The six octets in front are the BVLC header (type, function, two length octets) and a
    // two-octet NPDU, version 01 and control 04, which says that a reply is expected.
    Bytes a = hex(apdu);
    Bytes f = hex("81 0A 00 00 01 04");
    f.insert(f.end(), a.begin(), a.end());
    // The length covers the whole frame, header included, high octet first. The APDU "10 08" makes
    // 8 octets, so the frame starts 81 0A 00 08.
    f[2] = static_cast<uint8_t>(f.size() >> 8);
    f[3] = static_cast<uint8_t>(f.size());
    return f;
}

// The APDU of a reply frame sent to a local requester.
std::string apduOf(const Bytes& reply) {
    // A cut-off frame gets a marked text of its own, so a test that expects "" for no reply fails
    // on it instead of passing.
    if (reply.size() < 6) return reply.empty() ? "" : "short: " + toHex(reply);
    // Six octets is right for a reply on the local network, where the NPDU header is just 01 00. A
    // reply through a router carries a destination as well, and its APDU starts later.
    return toHex(reply.data() + 6, reply.size() - 6);
}

// Shared ground for the tests here: the engine's state is global, so whatever a test changes in it
// must be put back before the next one runs. Requests go in from a peer socket, and what comes
// back to that socket is compared as hex text.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        bactest::startEngine();
        commEnabled = kCommEnabled;
        commEnableTimer = 0;
    }
    // Packets still on confirmq point to a result inside the finished test's Request, which no
    // longer exists. They must be freed before a later test sends a reply that could match one of
    // them.
    void TearDown() override {
        commEnabled = kCommEnabled;
        commEnableTimer = 0;
        while (frPacket* p = GetQ(&confirmq)) npoolFreePacket(p);
    }
    // Returns the reply's APDU, or "" if nothing came within the timeout. A check for silence
    // waits the timeout out, so such callers pass a shorter one.
    std::string ask(const std::string& apdu, int timeoutMs = 500) {
        return apduOf(bactest::exchange(peer, unicast(apdu), timeoutMs));
    }
    bactest::Peer peer;
};

TEST_F(Dispatch, EmptyQueueDoesNothing) {
    // A packet left over from an earlier test would be handled by the call below, and the test
    // would no longer be about an empty queue.
    ASSERT_EQ(alq.count, 0u);
    frMain();
    EXPECT_EQ(alq.count, 0u);
}

TEST_F(Dispatch, OnePacketPerCall) {
    Bytes npdu = hex("01 04 00 05 01 1C");
    Bytes mac = peer.mac();
    // The packets enter at the network layer and not through the socket, so both are queued before
    // the engine runs. The first 6 is the length of the MAC, the second that of the NPDU.
    macReceiveIndicate(0, kPortBip, 6, mac.data(), 6, npdu.data(), 0x0A);
    macReceiveIndicate(0, kPortBip, 6, mac.data(), 6, npdu.data(), 0x0A);
    frMain();
    EXPECT_EQ(alq.count, 1u);
    frMain();
    EXPECT_EQ(alq.count, 0u);
    Bytes got;
    EXPECT_TRUE(peer.receive(&got));
    EXPECT_TRUE(peer.receive(&got));
}

// Confirmed requests that have waited in the arrival queue longer than the
// APDU timeout are dropped unanswered and freed; unconfirmed requests and
// replies are handled whatever their age, and one packet is handled per
// call.
TEST_F(Dispatch, RequestsThatWaitedPastTheApduTimeoutAreDropped) {
    const uint32_t packetsBefore = npoolInUse();
    const uint32_t expiredBefore = frExpiredRequests;
    Bytes mac = peer.mac();
    auto queue = [&](const std::string& npdu, uint32_t waitedMs) {
        Bytes n = hex(npdu);
        macReceiveIndicate(0, kPortBip, 6, mac.data(), static_cast<uint16_t>(n.size()), n.data(), 0x0A);
        // The packet just queued is the tail, so setting its arrival time back makes it look as if
        // it had waited that long, without the test having to sleep.
        alq.tail->queuedms = platTickMs() - waitedMs;
    };
    const uint32_t stale = apduTimeout + 1000;
    queue("01 04 00 05 01 1C", stale);  // unknown service: Reject 9 if answered
    queue("01 00 10 04 09 00", stale);  // UnconfirmedPrivateTransfer: ignored
    queue("01 00 20 09 0F", stale);     // a SimpleACK that completes nothing
    queue("01 04 00 05 02 1C", stale);
    queue("01 04 00 05 03 1C", apduTimeout - 1000);  // still within the timeout
    queue("01 04 00 05 04 1C", 0);
    // First pass: request 1 is dropped and the unconfirmed request behind it is handled in the
    // same call, so 4 of 6 remain. The second takes the SimpleACK. The third drops request 2 and
    // answers request 3, the fourth answers request 4. Drops therefore do not use up a pass.
    frMain();
    EXPECT_EQ(frExpiredRequests - expiredBefore, 1u);
    EXPECT_EQ(alq.count, 4u) << "the unconfirmed request is handled";
    frMain();
    EXPECT_EQ(alq.count, 3u) << "the SimpleACK is handled";
    frMain();
    EXPECT_EQ(frExpiredRequests - expiredBefore, 2u);
    EXPECT_EQ(alq.count, 1u) << "request 3 is answered";
    frMain();
    EXPECT_EQ(alq.count, 0u);
    std::vector<std::string> answers;
    Bytes got;
    while (peer.receive(&got, 300)) answers.push_back(apduOf(got));
    // Requests 1 and 2 are missing although an unknown service would otherwise draw a Reject: a
    // dropped request gets no answer of any kind.
    EXPECT_EQ(answers, (std::vector<std::string>{"60 03 09", "60 04 09"}));
    EXPECT_EQ(npoolInUse(), packetsBefore) << "every dropped packet went back";
}

// More fresh confirmed requests than the passes of half the timeout can
// answer: the oldest go, so the newest is answered in time; the
// unconfirmed ones among them stay.
TEST_F(Dispatch, TheOldestGoWhenMoreWaitThanCanBeAnsweredInTime) {
    const uint32_t packetsBefore = npoolInUse();
    const uint32_t expiredBefore = frExpiredRequests;
    // One packet is handled per pass, so this is how many requests can be answered in half the
    // APDU timeout.
    const uint32_t answerable = apduTimeout / 2 / kEnginePassMs;
    Bytes mac = peer.mac();
    auto queue = [&](const std::string& npdu) {
        Bytes n = hex(npdu);
        macReceiveIndicate(0, kPortBip, 6, mac.data(), static_cast<uint16_t>(n.size()), n.data(), 0x0A);
    };
    queue("01 00 10 04 09 00");  // UnconfirmedPrivateTransfer: never dropped
    for (uint32_t i = 0; i < answerable + 10; ++i) queue("01 04 00 05 01 1C");
    frMain();
    EXPECT_EQ(frExpiredRequests - expiredBefore, 0u) << "the unconfirmed request at the head is handled";
    frMain();
    // If 100 were answerable, 110 confirmed requests would wait here. Dropping 9 leaves 101; one
    // is answered in this call and 100 stay behind it, which is the most that can still be reached
    // in time.
    EXPECT_EQ(frExpiredRequests - expiredBefore, 9u);
    EXPECT_EQ(alq.count, answerable) << "one answered after the drops, as many as can be waiting behind it";
    while (alq.count > 0) frMain();
    Bytes got;
    while (peer.receive(&got, 300)) {
    }
    EXPECT_EQ(npoolInUse(), packetsBefore) << "every dropped packet went back";
}

// In the replies, 60 is a Reject, 50 an Error and 71 an Abort sent as server; the octet after it
// repeats the invoke ID. The IDs differ from row to row, so a late reply to one row cannot pass
// for the answer to another.
TEST_F(Dispatch, ConfirmedServiceTable) {
    struct Case {
        const char* what;
        const char* apdu;
        const char* reply;
    };
    // The minimum lengths count the whole APDU with its four header octets. Where a service has
    // two rows, they sit on either side of the limit: ReadProperty with 10 octets is rejected for
    // a missing parameter, with 11 its handler runs and reports an unknown object.
    const Case cases[] = {
        {"SubscribeCOVProperty", "00 05 01 1C 09 01", "60 01 09"},
        {"AcknowledgeAlarm", "00 05 02 00", "60 02 09"},
        {"ConfirmedPrivateTransfer", "00 05 03 12", "60 03 09"},
        {"a choice above the table", "00 05 04 FF", "60 04 09"},
        {"segmented request", "08 05 05 0C 01 01", "71 05 04"},
        {"ReadProperty of 10 octets", "00 05 06 0C 0C 00 00 00 01 19", "60 06 05"},
        {"ReadProperty of 11 octets reaches its handler", "00 05 07 0C 0C 00 00 00 01 19 55", "50 07 0C 91 01 91 1F"},
        {"WriteProperty of 10 octets", "00 05 08 0F 0C 00 00 00 01 19", "60 08 05"},
        {"ReadPropertyMultiple of 10 octets", "00 05 09 0E 0C 00 00 00 01 1E", "60 09 05"},
        {"WritePropertyMultiple of 10 octets", "00 05 0A 10 0C 00 00 00 01 1E", "60 0A 05"},
        {"SubscribeCOV of 6 octets", "00 05 0B 05 09 01", "60 0B 05"},
        {"SubscribeCOV of 7 octets reaches its handler", "00 05 0C 05 09 01 1C", "60 0C 04"},
        {"AtomicReadFile has no minimum", "00 05 0D 06 0C", "60 0D 04"},
        {"AtomicWriteFile has no minimum", "00 05 0E 07 0C", "60 0E 04"},
        {"Segment-ACK from a client", "40 0F 00 01", "71 0F 02"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.apdu), c.reply) << c.what;
}

// PDU types 8 to 15, a Segment-ACK from a server, replies nobody waits
// for, and APDUs shorter than their PDU type's fixed header are dropped.
TEST_F(Dispatch, DroppedWithoutAnswer) {
    // These reply PDUs are dropped because confirmq is empty; with a matching request waiting they
    // would complete it. The Segment-ACK differs from the one in the service table by its lowest
    // bit, which marks the sender as server: 40 draws an Abort, 41 nothing.
    const char* dropped[] = {"80 05 01 0C", "F0 00 00 00", "41 01 00 01", "20 01 0C", "30 01 0C 00",
                             "50 01 0C 91 02 91 20", "60 01 09", "70 01 04",
                             // cut-off headers
                             "00", "00 05 01", "08 05", "10", "20 01", "30 01", "40", "50 01", "60 01", "70 01"};
    for (const char* apdu : dropped) EXPECT_EQ(ask(apdu, 150), "") << apdu;
}

// ---------------------------------------------------------------------------
// Replies to the device's own requests

class Replies : public Dispatch {
protected:
    // The queued packet keeps a pointer to result, so a Request must stay in place for as long as
    // its packet is on confirmq.
    struct Request {
        frPacket* packet;
        frValue result;
    };
    // Puts a request that waits for its reply on confirmq, as sent to the
    // peer (or to a port-2 device).
    void queue(Request* r, uint8_t invokeid, uint8_t service, uint8_t port = kPortBip) {
        r->packet = npoolGetPacket(100);
        r->packet->peer.port = port;
        r->packet->peer.maclen = 6;
        // The packet carries the peer's own address because a reply is matched by its sender as
        // well as by its invoke ID.
        Bytes mac = peer.mac();
        std::memcpy(r->packet->peer.mac, mac.data(), 6);
        r->packet->invokeid = invokeid;
        r->packet->service = service;
        r->packet->flags = kFlagAwaitingReply;
        r->packet->secondsleft = 3;
        // Status 1 stands for "not completed" in these tests: completion sets 0xFF, so a request
        // that is still 1 was left alone.
        r->result.status = 1;
        r->packet->result = &r->result;
        PutQ(&confirmq, r->packet);
    }
    // Lists the IDs from head to tail, so a comparison also shows that the order of the remaining
    // requests is kept.
    std::vector<uint8_t> waitingIds() {
        std::vector<uint8_t> ids;
        for (frPacket* p = confirmq.head; p; p = p->next) ids.push_back(p->invokeid);
        return ids;
    }
    // Takes every pending post without blocking and returns how many there were. Tests call it
    // first to clear old posts and again to count the new ones.
    static int posts(plat_sem* s) {
        int n = 0;
        while (platSemTryWait(s)) ++n;
        return n;
    }
};

TEST_F(Replies, SimpleAckCompletesOnlyItsRequest) {
    Request r5, r7, r9;
    queue(&r5, 5, 15);
    // The matching request sits between two others, so completing it has to unlink from the middle
    // of the queue.
    queue(&r7, 7, 15);
    queue(&r9, 9, 15);
    posts(&bac_semaphore);
    // Invoke ID 7 is waiting, but for service 15 (0F). This acknowledgement names 12 (0C), so it
    // must not complete it.
    EXPECT_EQ(ask("20 07 0C", 150), "") << "another service";
    EXPECT_EQ(waitingIds(), (std::vector<uint8_t>{5, 7, 9}));
    ask("20 07 0F", 150);
    EXPECT_EQ(waitingIds(), (std::vector<uint8_t>{5, 9}));
    EXPECT_EQ(r7.result.status, 0xFF);
    EXPECT_EQ(r7.result.type, kValueClientAck);
    EXPECT_EQ(r5.result.status, 1);
    EXPECT_EQ(bac_status, 0);
    EXPECT_EQ(posts(&bac_semaphore), 1);
}

TEST_F(Replies, FailuresCarryTheirCodeWhateverTheService) {
    struct Case {
        const char* apdu;
        uint32_t code;
    };
    // For an Error the value is the class times 256 plus the code: class 2, code 32 gives 0x0220,
    // and class 5, code 256 gives 0x0500 + 0x0100 = 0x0600. A Reject gives 0x7E00 plus its reason,
    // an Abort 0x7F00 plus its reason. The second row names service 15 while 12 is waiting and
    // still completes the request.
    const Case cases[] = {
        {"50 01 0C 91 02 91 20", 0x0220},
        {"50 01 0F 91 05 92 01 00", 0x0600},
        {"60 01 09", 0x7E09},
        {"70 01 04", 0x7F04},
        {"71 01 05", 0x7F05},
    };
    for (const auto& c : cases) {
        Request r;
        queue(&r, 1, 12);
        posts(&bac_semaphore);
        ask(c.apdu, 150);
        EXPECT_TRUE(waitingIds().empty()) << c.apdu;
        EXPECT_EQ(r.result.status, 0xFF) << c.apdu;
        EXPECT_EQ(r.result.type, kValueClientFailure) << c.apdu;
        EXPECT_EQ(r.result.value, c.code) << c.apdu;
        EXPECT_EQ(bac_status, 3) << c.apdu;
        EXPECT_EQ(posts(&bac_semaphore), 1) << c.apdu;
    }
}

TEST_F(Replies, CutOffErrorLeavesTheRequestWaiting) {
    Request r;
    queue(&r, 1, 12);
    // The tag 92 announces two octets of error code and one follows. An Error that cannot be read
    // whole does not complete the request.
    ask("50 01 0C 91 02 92 01", 150);
    EXPECT_EQ(waitingIds(), (std::vector<uint8_t>{1}));
    EXPECT_EQ(r.result.status, 1);
}

// A reply from an address the request did not go to is not its reply.
TEST_F(Replies, OnlyTheAddressedDeviceCompletes) {
    Request r;
    queue(&r, 3, 12);
    // The stranger sends the right invoke ID and service, so its address is all that sets its
    // replies apart.
    bactest::Peer stranger("127.0.0.5");
    bactest::exchange(stranger, unicast("20 03 0C"), 150);
    bactest::exchange(stranger, unicast("60 03 09"), 150);
    EXPECT_EQ(waitingIds(), (std::vector<uint8_t>{3}));
    ask("20 03 0C", 150);
    EXPECT_TRUE(waitingIds().empty());
    EXPECT_EQ(r.result.type, kValueClientAck);
}

TEST_F(Replies, ComplexAckAndItsSegmentedForm) {
    Request r;
    queue(&r, 12, 12);
    // 38 is a ComplexACK with the segmented bit set. The device is the client here, so its Abort
    // starts with 70, not 71, and the reason is that segmentation is not supported.
    EXPECT_EQ(ask("38 0C 00 04 0C 0C 00 00 00 01"), "70 0C 04");
    EXPECT_EQ(waitingIds(), (std::vector<uint8_t>{12})) << "left to time out";
    posts(&bac_semaphore);
    ask("30 0C 0C 0C 00 00 00 01 19 55 3E 44 00 00 00 00 3F", 150);
    EXPECT_TRUE(waitingIds().empty());
    EXPECT_EQ(r.result.status, 0xFF);
    EXPECT_EQ(bac_status, 0);
    EXPECT_EQ(posts(&bac_semaphore), 1);
}

TEST_F(Replies, PortTwoHasItsOwnStatusAndSemaphore) {
    Request r;
    queue(&r, 4, 12, kPortMstp);
    // The reply must come from where the request went: a port-2 address.
    frPacket* reply = npoolGetPacket(3);
    reply->peer = r.packet->peer;
    const uint8_t apdu[] = {0x60, 0x04, 0x09};
    std::memcpy(reply->npdu, apdu, 3);
    // The packet holds a bare APDU without a network header, so apdu points at the very start of
    // npdu. It goes straight onto the arrival queue, in the place where the network layer would
    // put it.
    reply->apdu = reply->npdu;
    reply->length = 3;
    PutQ(&alq, reply);
    posts(&bac_semaphore);
    posts(&bac_semaphore_mstp);
    frMain();
    EXPECT_EQ(bac_status_mstp, 3);
    EXPECT_EQ(posts(&bac_semaphore_mstp), 1);
    EXPECT_EQ(posts(&bac_semaphore), 0);
}

// ---------------------------------------------------------------------------
// DeviceCommunicationControl and ReinitializeDevice

constexpr const char* kReadProperty = "00 05 2A 0C 0C 00 00 00 01 19 55";

TEST_F(Dispatch, TimedDisableEndsAfterItsMinutes) {
    // 09 05 is the duration in minutes and 19 01 the state "disable". Five minutes are 5 * 60,000
    // = 300,000 ms.
    EXPECT_EQ(ask("00 05 01 11 09 05 19 01"), "20 01 11");
    EXPECT_EQ(commEnabled, kCommDisabled);
    EXPECT_EQ(commEnableTimer, 300000);
    EXPECT_EQ(ask(kReadProperty, 200), "") << "disabled";
    testing::internal::CaptureStdout();
    // One millisecond short of the limit: the timer stands at 1 and the device must still be
    // silent.
    frWork(299999);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("\r\nfrWork actualelapsed=299999\n"), std::string::npos);
    EXPECT_NE(printed.find("\r\nfrWork commEnableTimer=1\n"), std::string::npos);
    EXPECT_EQ(ask(kReadProperty, 200), "");
    // Runs 4 ms past the end. The timer stops at 0 and does not go negative, since 0 also means
    // that no limit is running.
    frWork(5);
    EXPECT_EQ(commEnabled, kCommEnabled);
    EXPECT_EQ(commEnableTimer, 0);
    EXPECT_EQ(ask(kReadProperty), "50 2A 0C 91 01 91 1F");
}

// 40,000 minutes are 2,400,000,000 ms, beyond 31 bits: still a time limit.
TEST_F(Dispatch, LongDisableKeepsItsLimit) {
    EXPECT_EQ(ask("00 05 01 11 0A 9C 40 19 01"), "20 01 11");
    EXPECT_EQ(commEnableTimer, 2400000000LL);
    testing::internal::CaptureStdout();
    frWork(400000000u);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(commEnableTimer, 2000000000LL);
    EXPECT_EQ(commEnabled, kCommDisabled);
    // 65535 minutes, the longest.
    commEnabled = kCommEnabled;
    // Communication was enabled by hand just before, because a disable that arrives while disabled
    // gets no SimpleACK. 65,535 * 60,000 ms is 3,932,100,000.
    EXPECT_EQ(ask("00 05 02 11 0A FF FF 19 01"), "20 02 11");
    EXPECT_EQ(commEnableTimer, 3932100000LL);
}

TEST_F(Dispatch, DisableWithoutLimitAndEnableAgain) {
    EXPECT_EQ(ask("00 05 01 11 19 01"), "20 01 11");
    frWork(1000000);
    EXPECT_EQ(commEnabled, kCommDisabled) << "no time limit";
    EXPECT_EQ(ask("00 05 02 11 19 01", 200), "") << "a disable while disabled gets no SimpleACK";
    EXPECT_EQ(ask("10 08", 150), "") << "unconfirmed requests are ignored";
    EXPECT_EQ(ask("00 05 03 14 09 01", 200), "") << "ReinitializeDevice is taken, but no answer can go out";
    // Nothing can be sent while disabled, so an enable has to change the state before it
    // acknowledges. A disable has to acknowledge first, or its SimpleACK would be held back by its
    // own effect.
    EXPECT_EQ(ask("00 05 04 11 19 00"), "20 04 11");
    EXPECT_EQ(commEnabled, kCommEnabled);
}

TEST_F(Dispatch, InitiationDisabledAndBack) {
    EXPECT_EQ(ask("00 05 01 11 19 02"), "20 01 11");
    EXPECT_EQ(commEnabled, kCommInitiationDisabled);
    EXPECT_EQ(commEnableTimer, 0);
    EXPECT_EQ(ask(kReadProperty), "50 2A 0C 91 01 91 1F") << "services are answered";
    // The self-initiated I-Am is not sent; the answer to a Who-Is is.
    Bytes mac = peer.mac();
    Bytes got;
    frTransmitIAm(true, mac.data(), kPortBip);
    EXPECT_FALSE(peer.receive(&got, 200));
    frTransmitIAm(false, mac.data(), kPortBip);
    ASSERT_TRUE(peer.receive(&got));
    // Just the first 12 octets are compared: the BVLC header, the NPDU with its global broadcast
    // destination, and the start of the I-Am. What follows describes the device itself.
    EXPECT_EQ(toHex(Bytes(got.begin(), got.begin() + 12)), "81 0A 00 18 01 20 FF FF 00 FF 10 00");
    EXPECT_EQ(ask("00 05 02 11 19 00"), "20 02 11");
    EXPECT_EQ(commEnabled, kCommEnabled);
}

TEST_F(Dispatch, RequestsRefusedBeforeAnyChange) {
    struct Case {
        const char* what;
        const char* apdu;
        const char* reply;
    };
    // The cut-off rows announce more than they carry: 1A promises two octets of state and has one,
    // 2D 06 promises six octets of password and has two. The refusal must come before commEnabled
    // is touched.
    const Case cases[] = {
        {"state 3", "00 05 01 11 19 03", "60 01 06"},
        {"state 3 after a duration", "00 05 02 11 09 01 19 03", "60 02 06"},
        {"a password while none is set", "00 05 03 11 19 01 2D 06 00 61 62 63 64 65", "50 03 11 91 04 91 1A"},
        {"nothing after the duration", "00 05 04 11 09 05", "60 04 05"},
        {"empty request", "00 05 05 11", "60 05 05"},
        {"state cut off", "00 05 06 11 1A 00", "60 06 05"},
        {"password cut off", "00 05 07 11 19 01 2D 06 00 61", "60 07 05"},
        {"Reinitialize state 2", "00 05 08 14 09 02", "60 08 09"},
        {"Reinitialize first tag not 0", "00 05 09 14 19 01", "60 09 04"},
        {"Reinitialize empty", "00 05 0A 14", "60 0A 05"},
        {"Reinitialize state cut off", "00 05 0B 14 0A 00", "60 0B 05"},
        {"Reinitialize password cut off", "00 05 0C 14 09 01 1D 06 00", "60 0C 05"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ask(c.apdu), c.reply) << c.what;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(commEnabled, kCommEnabled) << c.what;
    }
}

TEST_F(Dispatch, DccPrintsItsRequestButNeverThePassword) {
    testing::internal::CaptureStdout();
    ask("00 05 01 11 19 01 2D 06 00 61 62 63 64 65");
    ask("00 05 02 11 09 02 19 00");
    std::string out = testing::internal::GetCapturedStdout();
    // Without a duration t is 4294967295, the largest 32-bit value. The password field is 6 octets
    // long, of which the first names the character set, so splen is 5. This request is refused for
    // its password and is printed all the same.
    EXPECT_NE(out.find("\r\nDCC t=4294967295 ne=1 splen=5"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nDCC t=120000 ne=0 splen=0"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nDCC commEnableTimer=0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("abcde"), std::string::npos);
}

TEST_F(Dispatch, ReinitializeDevice) {
    EXPECT_EQ(ask("00 05 01 14 09 01"), "20 01 14") << "warmstart without password";
    EXPECT_EQ(ask("00 05 02 14 09 00"), "20 02 14") << "coldstart without password";
    EXPECT_EQ(ask("00 05 03 14 09 01 1D 04 00 61 62 63"), "50 03 14 91 04 91 1A") << "any password";
    // The field's single octet is the character set, so the password has length 0 and is treated
    // as absent.
    EXPECT_EQ(ask("00 05 04 14 09 01 1D 01 00"), "20 04 14") << "an empty password is none";
}

// With a device password (none is configured in this system, but the rule
// holds for one): missing, wrong and right, without regard to case.
TEST_F(Dispatch, DevicePasswordRule) {
    // The password is global and TearDown does not clear it, so the last line of this test must.
    // The checks are EXPECT and not ASSERT, so that line is reached even when one of them fails.
    std::strcpy(di.password, "Secret");
    // The two services differ here: DeviceCommunicationControl without a password stays
    // unanswered, while ReinitializeDevice without one gets a password Error.
    EXPECT_EQ(ask("00 05 01 11 19 01", 200), "") << "no password: no answer";
    EXPECT_EQ(commEnabled, kCommEnabled);
    EXPECT_EQ(ask("00 05 02 11 19 01 2D 06 00 73 65 63 72 65"), "50 02 11 91 04 91 1A") << "too short";
    EXPECT_EQ(ask("00 05 03 11 19 01 2D 07 00 73 65 63 72 65 75"), "50 03 11 91 04 91 1A") << "wrong";
    EXPECT_EQ(ask("00 05 04 14 09 01"), "50 04 14 91 04 91 1A") << "Reinitialize without one";
    EXPECT_EQ(ask("00 05 05 14 09 01 1D 07 00 53 45 43 52 45 54"), "20 05 14");
    EXPECT_EQ(ask("00 05 06 11 19 02 2D 07 00 73 65 63 72 65 74"), "20 06 11");
    EXPECT_EQ(commEnabled, kCommInitiationDisabled);
    di.password[0] = 0;
}

TEST_F(Dispatch, OneSecondTickDropsTheRemainder) {
    secondtimer = 1000;
    frWork(600);
    // 1000 - 600 leaves 400. The next 450 ms overshoot by 50, and the timer restarts at 1000, not
    // at 950, so the extra time is not carried over.
    EXPECT_EQ(secondtimer, 400);
    frWork(450);
    EXPECT_EQ(secondtimer, 1000);
}

}  // namespace
