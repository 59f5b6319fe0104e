// SubscribeCOV through the engine: the answers, the notifications on the
// wire, the table's rules and the Device's list of subscriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bacnet/cov.h"
#include "bacnet/engine.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "service_fixture.h"

namespace {

using bactest::AV1;
using bactest::BV1;
using bactest::kObjectHex;

// A SimpleACK (20) for invoke id 1 and service 5, the ids that subscribe() and cancel() put in
// their requests.
const std::string kAck = "20 01 05";

class Cov : public bactest::Services {
protected:
    void SetUp() override {
        Services::SetUp();
        // The tables hold nothing unless they are given a size; four of each kind are enough for
        // these tests, and a test that needs another size calls tables() again.
        tables(4, 4);
        // An increment of 1.0 around a value of 20.0 is the starting point that the expected
        // notices and thresholds below rely on.
        bacnet_object.objects[AV1].covinc = 1.0f;
        setAnalog(20.0f);
        bacnet_object.objects[BV1].relinquish = glv_t(0);
    }
    void TearDown() override {
        while (frPacket* p = GetQ(&confirmq)) npoolFreePacket(p);
        tables(0, 0);
        Services::TearDown();
    }
    static void tables(int32_t analog, int32_t binary) {
        // The sizes are globals that covCreateTables() takes no argument for, so both must be set
        // before it is called.
        bac_acov = analog;
        bac_bcov = binary;
        covCreateTables();
    }
    // With no priority commanded, the relinquish default is the present value, so changing it
    // moves the value without a WriteProperty request.
    static void setAnalog(float f) { bacnet_object.objects[AV1].relinquish.f = f; }
    // SubscribeCOV of process 7 with lifetime 300, unconfirmed.
    static std::string subscribe(const std::string& object, const std::string& confirmed = "00",
                                 const std::string& lifetime = "3A 01 2C") {
        // 09 07 is the process, 1C the object, 29 the confirmed flag and 3A 01 2C a lifetime of
        // 300 in two octets. A lifetime below 256 is passed with its own tag, as in "39 02".
        return "00 05 01 05 09 07 1C " + object + " 29 " + confirmed + " " + lifetime;
    }
    // The same request without flag and lifetime; leaving out both is what makes it a
    // cancellation.
    static std::string cancel(const std::string& object) { return "00 05 01 05 09 07 1C " + object; }
    // The next datagram to the peer as NPDU hex ("" when none came).
    std::string next(int timeoutMs = 300) {
        bactest::Bytes b;
        // The first four octets are the B/IP header, which is cut off below. Anything shorter than
        // that counts as no datagram.
        if (!peer.receive(&b, timeoutMs) || b.size() < 4) return "";
        return bactest::toHex(b.data() + 4, b.size() - 4);
    }
    // Runs one second of the engine's timer and returns what it sent. Each call also takes a
    // second off the lifetimes, so the number of ticks before a notice decides the remaining time
    // expected in it.
    std::string tick() {
        fraSecondTimer();
        return next();
    }
};

// Notification parameters of process 7 from Device 77 about AV1, with the
// time remaining and the present value (REAL octets).
std::string analogNotice(const std::string& remaining, const std::string& real, const std::string& flags = "00") {
    // Context tags 0 to 3 hold the process, the Device, the object and the time left. 4E to 4F
    // bracket the two values, Present_Value (55) as a REAL and Status_Flags (6F) as a bit string.
    return "09 07 1C 02 00 00 4D 2C " + std::string(kObjectHex[AV1]) + " " + remaining + " 4E 09 55 2E 44 " + real +
           " 2F 09 6F 2E 82 04 " + flags + " 2F 4F";
}

TEST_F(Cov, FirstNotificationComesRightAfterTheAck) {
    EXPECT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    // 01 00 is the network header with no reply expected, 10 an unconfirmed request and 02 its
    // service. No tick has run, so the time left is still the full 300.
    EXPECT_EQ(next(), "01 00 10 02 " + analogNotice("3A 01 2C", "41 A0 00 00"));
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 1u);
}

TEST_F(Cov, ConfirmedSubscriptionSendsAConfirmedRequest) {
    EXPECT_EQ(ask(subscribe(kObjectHex[AV1], "01")), kAck);
    std::string n = next();
    // substr() throws when its start lies behind the end of the string, so a missing notice has to
    // stop the test here.
    ASSERT_GE(n.size(), 18u);
    // Control octet 04 says that a reply is expected. The invoke id that follows, characters 12
    // and 13, is the engine's choice and is skipped; the service 01 starts at 15.
    EXPECT_EQ(n.substr(0, 12), "01 04 00 05 ");
    EXPECT_EQ(n.substr(15), "01 " + analogNotice("3A 01 2C", "41 A0 00 00"));
}

// A confirmed notification waits on confirmq: the subscriber's SimpleACK
// completes it; one never acknowledged times out and is freed, unsent
// again.
TEST_F(Cov, ConfirmedNotificationWaitsForItsAck) {
    // The count before the subscription is the baseline: a queued notification that was not
    // returned to the pool would show up as a difference later.
    uint32_t packets = npoolInUse();
    EXPECT_EQ(ask(subscribe(kObjectHex[AV1], "01")), kAck);
    std::string n = next();
    ASSERT_GE(n.size(), 18u);
    ASSERT_EQ(CountQ(&confirmq), 1u);
    EXPECT_EQ(confirmq.head->service, 1);
    EXPECT_EQ(bactest::toHex(&confirmq.head->invokeid, 1), n.substr(12, 2));
    // The acknowledgement repeats the invoke id taken from the notice and its service 01. Nothing
    // is sent in return, hence the shorter wait.
    EXPECT_EQ(ask("20 " + n.substr(12, 2) + " 01", 150), "");
    EXPECT_EQ(CountQ(&confirmq), 0u);
    EXPECT_EQ(npoolInUse(), packets);

    setAnalog(25.0f);
    n = tick();
    EXPECT_EQ(n.substr(0, 12), "01 04 00 05 ");
    ASSERT_EQ(CountQ(&confirmq), 1u);
    // It takes no more than two of these seconds for the unacknowledged notification to leave the
    // queue, and its packet must go back to the pool with it.
    frcSecondTimer();
    frcSecondTimer();
    EXPECT_EQ(CountQ(&confirmq), 0u);
    EXPECT_EQ(npoolInUse(), packets);
    EXPECT_EQ(next(100), "") << "no retry";
}

// A renewal that asks for the other form gets it from then on, not only
// in its first notification.
TEST_F(Cov, ARenewalChangesTheFormOfLaterNotifications) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    EXPECT_EQ(next().substr(0, 12), "01 00 10 02 ");
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1], "01")), kAck);
    EXPECT_EQ(next().substr(0, 12), "01 04 00 05 ");
    // Still one entry: the renewal changed the subscription in place, so the subscriber does not
    // get both forms side by side.
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 1u);
    setAnalog(25.0f);
    EXPECT_EQ(tick().substr(0, 12), "01 04 00 05 ");
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    EXPECT_EQ(next().substr(0, 12), "01 00 10 02 ");
    setAnalog(30.0f);
    EXPECT_EQ(tick().substr(0, 12), "01 00 10 02 ");
}

TEST_F(Cov, ConfirmedNotificationsBeyondTheQueueAreDropped) {
    EXPECT_EQ(ask(subscribe(kObjectHex[AV1], "01")), kAck);
    next();
    std::vector<frPacket*> filler;
    // The first notification is already on the queue, so the loop runs up to the capacity and not
    // for a fixed count. The packets belong to the queue from then on, and TearDown() frees them.
    while (CountQ(&confirmq) < kConfirmedQueueCapacity) {
        filler.push_back(npoolGetPacket(10));
        PutQ(&confirmq, filler.back());
    }
    setAnalog(25.0f);
    EXPECT_EQ(tick(), "") << "not sent";
    EXPECT_EQ(CountQ(&confirmq), kConfirmedQueueCapacity);
}

TEST_F(Cov, AnalogChangesAddUpToTheIncrement) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    next();
    // 20.4 and 20.8 are each less than 1.0 away from the 20.0 last notified. 21.0 reaches the
    // increment exactly, and that is enough. Measured from second to second, none of these steps
    // would.
    setAnalog(20.4f);
    EXPECT_EQ(tick(), "");
    setAnalog(20.8f);
    EXPECT_EQ(tick(), "");
    setAnalog(21.0f);
    // Three ticks have run, so 297 seconds are left (01 29). The tick after this one is silent,
    // because 21.0 is now the value that changes are measured from.
    EXPECT_EQ(tick(), "01 00 10 02 " + analogNotice("3A 01 29", "41 A8 00 00"));
    EXPECT_EQ(tick(), "");
}

// An increment of 0 notifies every change of value, and only changes.
TEST_F(Cov, AnIncrementOfZeroNotifiesEveryChangeAndNothingElse) {
    bacnet_object.objects[AV1].covinc = 0.0f;
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    next();
    EXPECT_EQ(tick(), "") << "the same value";
    EXPECT_EQ(tick(), "");
    setAnalog(20.001f);
    EXPECT_EQ(tick(), "01 00 10 02 " + analogNotice("3A 01 29", "41 A0 02 0C"));
    EXPECT_EQ(tick(), "");
}

TEST_F(Cov, OutOfServiceNotifiesTheFlags) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    next();
    // The value stays at 20.0: the changed flag alone causes the notice, with out-of-service as 10
    // in the flags.
    bacnet_object.objects[AV1].outofservice = 1;
    EXPECT_EQ(tick(), "01 00 10 02 " + analogNotice("3A 01 2B", "41 A0 00 00", "10"));
}

TEST_F(Cov, BinaryChangeIsNotified) {
    // A lifetime of 0 does not run out. After two ticks the subscription still notifies, and the
    // time left is still reported as 0.
    ASSERT_EQ(ask(subscribe(kObjectHex[BV1], "00", "39 00")), kAck);
    next();
    EXPECT_EQ(tick(), "");
    bacnet_object.objects[BV1].relinquish = glv_t(1);
    EXPECT_EQ(tick(), "01 00 10 02 09 07 1C 02 00 00 4D 2C " + std::string(kObjectHex[BV1]) +
                          " 39 00 4E 09 55 2E 91 01 2F 09 6F 2E 82 04 00 2F 4F");
}

TEST_F(Cov, LifetimeRunsOut) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1], "00", "39 02")), kAck);
    next();
    fraSecondTimer();
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 1u);
    // The second tick uses up the lifetime of 2 and removes the entry, so the change that follows
    // has no one to go to.
    fraSecondTimer();
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 0u);
    setAnalog(30.0f);
    EXPECT_EQ(tick(), "");
}

TEST_F(Cov, CancellationRemovesAndIsAcknowledged) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    next();
    EXPECT_EQ(ask(cancel(kObjectHex[AV1])), kAck);
    // A cancellation is followed by no last notification, unlike a subscription, whose first one
    // comes right after its acknowledgement.
    EXPECT_EQ(next(), "");
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 0u);
    setAnalog(30.0f);
    EXPECT_EQ(tick(), "");
}

// A full table (capacity 0 by default) refuses new subscriptions, but the
// cancellation of one that does not exist is still acknowledged.
TEST_F(Cov, FullTableStillAcknowledgesACancellation) {
    tables(0, 0);
    EXPECT_EQ(ask(cancel(kObjectHex[AV1])), kAck);
    EXPECT_EQ(ask(subscribe(kObjectHex[AV1])), "50 01 05 91 03 91 00");
}

TEST_F(Cov, RequestErrors) {
    const struct {
        const char* what;
        std::string apdu;
        std::string reply;
    } cases[] = {
        {"a multi-state object", subscribe("03 40 00 07"), "50 01 05 91 01 91 1F"},
        {"an unknown analog value", subscribe("00 80 00 63"), "50 01 05 91 01 91 1F"},
        {"the first tag is not 0", "00 05 01 05 19 07 1C " + std::string(kObjectHex[AV1]), "60 01 04"},
        {"no lifetime after the confirmed flag", "00 05 01 05 09 07 1C " + std::string(kObjectHex[AV1]) + " 29 00",
         "60 01 04"},
    };
    // The objects that cannot be subscribed to get 1/31, the malformed requests a Reject with
    // reason 04. None of them may leave an entry in the table.
    for (const auto& c : cases) EXPECT_EQ(ask(c.apdu), c.reply) << c.what;
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 0u);
}

// A confirmed flag that is there but cut short or too long is a malformed
// request, not a cancellation: the subscription stays.
TEST_F(Cov, AMalformedConfirmedFlagCancelsNothing) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    next();
    const std::string head = "00 05 01 05 09 07 1C " + std::string(kObjectHex[AV1]);
    // The first flag announces one octet and ends there; the second announces five through the
    // extended length of 2D. Read as absent, either would look like a cancellation.
    for (const char* flag : {"29", "2D 05 00 00 00 00 01 3A 01 2C"})
        EXPECT_EQ(ask(head + " " + flag), "60 01 04") << flag;
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 1u);
}

// Same process and object from another port, or from behind a router,
// is another subscriber; from the same address it is a renewal.
TEST_F(Cov, SubscribersDifferByTheirWholeAddress) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1], "00", "3A 02 58")), kAck);
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 1u);
    // 02 58 is 600: the renewal starts the lifetime anew instead of adding to the 300.
    EXPECT_EQ(covAnalog.data[0].lifetime, 600u);
    bactest::Peer other("127.0.0.2");
    bactest::exchange(other, bactest::unicastFrame("01 04 " + subscribe(kObjectHex[AV1])));
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 2u);
    // The third subscription comes from the same peer, but with a source network and address in
    // its header, and that makes it a subscriber of its own.
    EXPECT_EQ(askRouted(subscribe(kObjectHex[AV1])), "01 20 00 05 01 0A FF " + kAck);
    EXPECT_EQ(fraGetNumberOfCOVSubscriptions(), 3u);
}

TEST_F(Cov, ActiveSubscriptionsListTheSubscriber) {
    ASSERT_EQ(ask(subscribe(kObjectHex[AV1])), kAck);
    next();
    const bactest::Bytes w = peer.wire();
    std::string reply = ask("00 05 02 0C 0C " + std::string(bactest::kDeviceHex) + " 19 98");
    // The recipient is an address: network 0 (21 00) for the local one, then an octet string with
    // the peer's six octets. Process, object and property, the confirmed flag, the time left and
    // the increment 1.0 (3F 80 00 00) follow.
    EXPECT_EQ(reply, "30 02 0C 0C " + std::string(bactest::kDeviceHex) + " 19 98 3E 0E 0E 1E 21 00 65 06 " +
                         bactest::toHex(w) + " 1F 0F 19 07 0F 1E 0C " + kObjectHex[AV1] +
                         " 19 55 1F 29 00 3A 01 2C 4C 3F 80 00 00 3F");
}

// Active_COV_Subscriptions is answered whole while it fits one reply: an
// entry of this subscriber (process 1 to 255, lifetime 300) takes 37
// octets, so 39 of them fit a B/IP reply of 1475 octets beside the 12 of
// the ReadProperty-ACK; the 40th would need segmentation.
TEST_F(Cov, ActiveSubscriptionsAreListedWholeWhileTheyFitOneReply) {
    constexpr size_t kEntry = 37;
    constexpr int kFit = 39;
    // One more than fits a reply, so that the 40th subscription is accepted and just the reading
    // of the list fails.
    tables(kFit + 1, 0);
    const std::string readList = "00 05 02 0C 0C " + std::string(bactest::kDeviceHex) + " 19 98";
    const std::string readListMultiple = "00 05 03 0E 0C " + std::string(bactest::kDeviceHex) + " 1E 09 98 1F";
    for (int k = 1; k <= kFit + 1; ++k) {
        char pid[3];
        // Two hex digits and the terminating zero fill the array; the highest process, 40, prints
        // as 28.
        std::snprintf(pid, sizeof pid, "%02X", k);
        ASSERT_EQ(ask("00 05 01 05 09 " + std::string(pid) + " 1C " + kObjectHex[AV1] + " 29 00 3A 01 2C"), kAck);
        next();
        std::string reply = ask(readList);
        bactest::Bytes apdu = bactest::hex(reply);
        if (k <= kFit) {
            // At 39 entries this is 12 + 1443 = 1455 octets. A 40th would make 1492, above 1475.
            EXPECT_EQ(apdu.size(), 12 + kEntry * k) << k << " subscriptions: " << reply;
            EXPECT_EQ(reply.substr(reply.size() - 2), "3F") << k;
        } else {
            // 71 is an Abort sent by the server, with reason 04; the client gets no shortened list
            // that it could take for the whole one.
            EXPECT_EQ(reply, "71 02 04") << "segmentation not supported";
        }
    }
    EXPECT_EQ(ask(readListMultiple), "71 03 04") << "ReadPropertyMultiple too";
    ASSERT_EQ(ask("00 05 01 05 09 01 1C " + std::string(kObjectHex[AV1])), kAck) << "cancel process 1";
    // With one entry gone the list fits again, so the refusal depended on the size at that moment
    // and left nothing behind.
    EXPECT_EQ(bactest::hex(ask(readList)).size(), 12 + kEntry * kFit);
    std::vector<std::string> rpm = bactest::rpmResults(ask(readListMultiple));
    ASSERT_EQ(rpm.size(), 2u);
    // Each octet prints as two digits and a space, except that the last one has no space: 3 * 1443
    // - 1 characters after the "152 = ".
    EXPECT_EQ(rpm[1].size(), std::string("152 = ").size() + 3 * kEntry * kFit - 1) << "the whole list";
}

TEST(CovEncoding, NotificationParameters) {
    frCOVNotice n;
    n.processid = 1;
    n.initdevid = makeObjectId(8, 1000);
    n.objid = makeObjectId(2, 3);
    n.lifetime = 300;
    n.count = 2;
    float pv = 21.5f;
    n.values[0].property = 85;
    n.values[0].type = kTagReal;
    std::memcpy(&n.values[0].value, &pv, 4);
    n.values[1].property = 111;
    n.values[1].type = kTagBitString;
    // The 4 comes out as the octets 04 00: four unused bits, and none of the flags set.
    n.values[1].value = 4;
    uint8_t buf[64];
    uint8_t* end = EncodeCOVNotifyParameters(buf, buf + sizeof buf, n);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(bactest::toHex(buf, end - buf),
              "09 01 1C 02 00 03 E8 2C 00 80 00 03 3A 01 2C 4E 09 55 2E 44 41 AC 00 00 2F 09 6F 2E 82 04 00 2F 4F");
    // A character string has no encoding in a notice. The encoder reports that with a null pointer
    // instead of an end, so a caller must check it before working out the length.
    n.values[1].type = kTagCharString;
    EXPECT_EQ(EncodeCOVNotifyParameters(buf, buf + sizeof buf, n), nullptr);
}

}  // namespace
