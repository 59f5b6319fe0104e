// The device's own requests on loopback: their octets, their outcomes by
// reply and by timeout, the bound of the waiting queue and the device
// table; tshark decodes what is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "engine_fixture.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;

// An object identifier holds the type in its top 10 bits and the instance in the low 22, so 2 <<
// 22 | 5 is analog-value 5. On the wire it is the four octets 00 80 00 05 seen in the expected
// strings.
constexpr uint32_t kAnalogValue5 = 0x00800005;
constexpr uint32_t kPresentValue = 85;
// The IEEE 754 single bits of 21.5, which is 1.34375 times 2 to the 4th. A Real travels through a
// record as this bit pattern, not as a float.
constexpr uint32_t kReal21_5 = 0x41AC0000;

// Plays the remote device with a loopback peer: requests addressed to the record `device` arrive
// at the peer's socket. The engine, its queue, semaphores and status words are globals shared by
// every test, so they are brought back to a known state before and after each one.
class ClientRequests : public ::testing::Test {
protected:
    void SetUp() override {
        bactest::startEngine();
        // Must come before the packet count is taken: a request left in the queue would otherwise
        // be part of the baseline, and its later release would make the comparison in TearDown
        // fail.
        reset();
        packetsBefore = npoolInUse();
        device.instance = 1234;
        device.address.port = kPortBip;
        device.address.maclen = kBipMacLength;
        Bytes mac = peer.mac();
        std::memcpy(device.address.mac, mac.data(), mac.size());
    }
    void TearDown() override {
        reset();
        // Requests still queued were freed by the reset just above, so a difference here means a
        // packet that neither the engine nor the test gave back. A test that takes a packet
        // directly has to free it itself.
        EXPECT_EQ(npoolInUse(), packetsBefore) << "every request is freed";
    }
    // Does not touch nextInvokeID, which runs on from test to test. A test therefore reads it
    // before making a request, or sets it when it needs fixed ids.
    void reset() {
        commEnabled = kCommEnabled;
        while (frPacket* p = GetQ(&confirmq)) npoolFreePacket(p);
        // Semaphore counts outlast a test, so both are taken down to zero. Otherwise posts() would
        // count completions that belong to an earlier request.
        while (platSemTryWait(&bac_semaphore)) {
        }
        while (platSemTryWait(&bac_semaphore_mstp)) {
        }
        // A filler value: a test that then finds a client outcome in a status word knows it was
        // written after the reset.
        bac_status = bac_status_mstp = 0xEE;
    }
    // The next NPDU the peer receives, as hex ("" when none came).
    std::string sent(int timeoutMs = 300) {
        Bytes b;
        // The BACnet/IP header is four octets: type, function and a two-octet length. A datagram
        // shorter than that gives the same empty string as no datagram at all.
        if (!peer.receive(&b, timeoutMs) || b.size() < 4) return "";
        return toHex(b.data() + 4, b.size() - 4);
    }
    // The peer answers with a local APDU.
    void reply(const std::string& apdu) {
        // 81 0A opens an original unicast message, the two zero octets are room for the length,
        // and 01 00 is an NPDU header without addresses.
        Bytes a = hex("81 0A 00 00 01 00 " + apdu);
        // The length goes high octet first and covers the whole datagram, header included. A
        // SimpleACK of 3 octets gives 4 + 2 + 3 = 9, so 00 09.
        a[2] = static_cast<uint8_t>(a.size() >> 8);
        a[3] = static_cast<uint8_t>(a.size());
        // The engine already runs since SetUp; the call is made here for its return value, the UDP
        // port to send to.
        peer.sendTo(a, bactest::startEngine());
        // The callers look at the record straight after reply(), so the engine has to process the
        // datagram before this returns.
        bactest::pump();
    }
    static std::string id(uint8_t invokeid) { return toHex(&invokeid, 1); }
    // Counts by taking, so the semaphore is at zero afterwards and the next call reports only
    // newer posts.
    static int posts(plat_sem* s) {
        int n = 0;
        while (platSemTryWait(s)) ++n;
        return n;
    }

    bactest::Peer peer;
    frDevice device;
    uint32_t packetsBefore = 0;
};

// A priority of 0 means none was given, and the request then carries no priority parameter.
frValue real(uint32_t bits, uint8_t priority) {
    frValue v;
    v.type = kTagReal;
    v.value = bits;
    v.priority = priority;
    return v;
}

struct EncodingCase {
    const char* what;
    // With -1 no index is encoded; an index of 8 appears as the extra parameter 29 08.
    int32_t index;
    std::function<void(frValue*)> value;  // null: a ReadProperty
    const char* parameters;               // after the service choice
};

TEST_F(ClientRequests, RequestOctets) {
    const EncodingCase cases[] = {
        {"read without index", -1, nullptr, "0C 00 80 00 05 19 55"},
        {"read with index", 8, nullptr, "0C 00 80 00 05 19 55 29 08"},
        {"Real at priority 8", -1, [](frValue* v) { *v = real(kReal21_5, 8); },
         "0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F 49 08"},
        {"Real without priority", -1, [](frValue* v) { *v = real(kReal21_5, 0); },
         "0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F"},
        {"Null relinquishes at 16", -1, [](frValue* v) { v->type = kTagNull, v->priority = 16; },
         "0C 00 80 00 05 19 55 3E 00 3F 49 10"},
        {"Boolean of any non-zero word", -1, [](frValue* v) { v->type = kTagBoolean, v->value = 2; },
         "0C 00 80 00 05 19 55 3E 11 3F"},
        {"Unsigned, shortest form", -1, [](frValue* v) { v->type = kTagUnsigned, v->value = 300; },
         "0C 00 80 00 05 19 55 3E 22 01 2C 3F"},
        {"Signed, shortest form", -1, [](frValue* v) { v->type = kTagSigned, v->value = static_cast<uint32_t>(-5); },
         "0C 00 80 00 05 19 55 3E 31 FB 3F"},
        {"Double", -1, [](frValue* v) { v->type = kTagDouble, v->value = 0, v->value2 = 0x3FF00000; },
         "0C 00 80 00 05 19 55 3E 55 08 3F F0 00 00 00 00 00 00 3F"},
        {"OctetString of 5", -1,
         [](frValue* v) {
             v->type = kTagOctetString, v->value = 5;
             for (uint8_t i = 0; i < 5; ++i) v->data[i] = static_cast<uint8_t>(i + 1);
         },
         "0C 00 80 00 05 19 55 3E 65 05 01 02 03 04 05 3F"},
        {"CharacterString, set 0", -1,
         [](frValue* v) {
             v->type = kTagCharString, v->value = 2;
             std::memcpy(v->data, "hi", 2);
         },
         "0C 00 80 00 05 19 55 3E 73 00 68 69 3F"},
        {"CharacterString, set 1 with its code page", -1,
         [](frValue* v) {
             v->type = kTagCharString, v->value = 2, v->value2 = 1u << 16 | 0x04B0;
             std::memcpy(v->data, "hi", 2);
         },
         "0C 00 80 00 05 19 55 3E 75 05 01 04 B0 68 69 3F"},
        {"BitString of 4 bits", -1, [](frValue* v) { v->type = kTagBitString, v->value = 4, v->data[0] = 0xA0; },
         "0C 00 80 00 05 19 55 3E 82 04 A0 3F"},
        {"BitString of 40 bits", -1, [](frValue* v) { v->type = kTagBitString, v->value = 40; },
         "0C 00 80 00 05 19 55 3E 85 06 00 00 00 00 00 00 3F"},
        {"Enumerated", -1, [](frValue* v) { v->type = kTagEnumerated, v->value = 1; },
         "0C 00 80 00 05 19 55 3E 91 01 3F"},
        {"Date", -1, [](frValue* v) { v->type = kTagDate, v->value = 126u | 12u << 8 | 27u << 16 | 7u << 24; },
         "0C 00 80 00 05 19 55 3E A4 7E 0C 1B 07 3F"},
        {"Time with fields out of range", -1,
         [](frValue* v) { v->type = kTagTime, v->value = 25u | 30u << 8 | 0u << 16 | 100u << 24; },
         "0C 00 80 00 05 19 55 3E B4 FF 1E 00 FF 3F"},
        {"ObjectIdentifier", -1, [](frValue* v) { v->type = kTagObjectId, v->value = 0x0200004D; },
         "0C 00 80 00 05 19 55 3E C4 02 00 00 4D 3F"},
        {"list of object identifiers", -1,
         [](frValue* v) {
             v->type = kValueObjectIdList, v->value = 2;
             setValueWord(v, 0, kAnalogValue5);
             setValueWord(v, 1, 1);
         },
         "0C 00 80 00 05 19 55 3E C4 00 80 00 05 C4 00 00 00 01 3F"},
        {"a type without a write form", -1, [](frValue* v) { v->type = kValueRealPriorityArray, v->count = 16; },
         "0C 00 80 00 05 19 55 3E 3F"},
    };
    for (const auto& c : cases) {
        frValue v;
        if (c.value) c.value(&v);
        uint8_t invokeid = nextInvokeID;
        int r = c.value ? frcWriteProperty(&device, kAnalogValue5, kPresentValue, c.index, &v)
                        : frcReadProperty(&device, kAnalogValue5, kPresentValue, c.index, &v);
        ASSERT_EQ(r, kRequestSent) << c.what;
        EXPECT_EQ(v.status, 1) << c.what;
        std::string service = c.value ? "0F " : "0C ";
        EXPECT_EQ(sent(), "01 04 00 05 " + id(invokeid) + " " + service + c.parameters) << c.what;
        EXPECT_EQ(CountQ(&confirmq), 1u) << c.what;
        reset();
    }
}

TEST_F(ClientRequests, RemoteDeviceGoesThroughItsRouter) {
    device.address.net = 5;
    device.address.rlen = 1;
    device.address.radr[0] = 0x0A;
    frValue v;
    uint8_t invokeid = nextInvokeID;
    ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &v), kRequestSent);
    EXPECT_EQ(sent(), "01 24 00 05 01 0A FF 00 05 " + id(invokeid) + " 0C 0C 00 80 00 05 19 55");
}

// Ids 7 and 8 outstanding: the reply for 8 completes the second only; the
// first runs into its own timeout at the second tick.
TEST_F(ClientRequests, ReplyCompletesItsRequestAndTheOtherTimesOut) {
    nextInvokeID = 7;
    frValue first, second;
    ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &first), kRequestSent);
    ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &second), kRequestSent);
    peer.drain();
    reply("30 08 0C 0C 00 80 00 05 19 55 3E 44 41 AC 00 00 3F");
    EXPECT_EQ(second.status, 0xFF);
    EXPECT_EQ(second.type, kTagReal);
    EXPECT_EQ(second.value, kReal21_5);
    EXPECT_EQ(bac_status, kClientAcknowledged);
    EXPECT_EQ(posts(&bac_semaphore), 1);
    EXPECT_EQ(first.status, 1);
    ASSERT_EQ(CountQ(&confirmq), 1u);
    EXPECT_EQ(confirmq.head->invokeid, 7);

    frcSecondTimer();
    EXPECT_EQ(first.status, 1) << "3 seconds left: not at the first tick";
    EXPECT_EQ(posts(&bac_semaphore), 0);
    frcSecondTimer();
    EXPECT_EQ(first.status, 0xFF);
    EXPECT_EQ(first.type, kValueClientFailure);
    EXPECT_EQ(first.value, kOutcomeTimeout);
    EXPECT_EQ(bac_status, kClientTimedOut);
    EXPECT_EQ(posts(&bac_semaphore), 1);
    EXPECT_EQ(CountQ(&confirmq), 0u);
    EXPECT_TRUE(sent(100).empty()) << "no retry";
}

TEST_F(ClientRequests, WriteAcknowledgedBySimpleAck) {
    frValue v = real(kReal21_5, 8);
    uint8_t invokeid = nextInvokeID;
    ASSERT_EQ(frcWriteProperty(&device, kAnalogValue5, kPresentValue, -1, &v), kRequestSent);
    reply("20 " + id(invokeid) + " 0C");
    EXPECT_EQ(v.status, 1) << "an ACK for another service";
    reply("20 " + id(invokeid) + " 0F");
    EXPECT_EQ(v.status, 0xFF);
    EXPECT_EQ(v.type, kValueClientAck);
    EXPECT_EQ(bac_status, kClientAcknowledged);
}

TEST_F(ClientRequests, TimeoutCountsFromTheApduTimeout) {
    uint8_t saved = di.apdutimeout;
    for (uint8_t seconds : {0, 1, 2, 3, 5}) {
        di.apdutimeout = seconds;
        frValue v;
        ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &v), kRequestSent);
        int ticks = 0;
        while (v.status == 1 && ticks < 10) {
            frcSecondTimer();
            ++ticks;
        }
        EXPECT_EQ(ticks, seconds <= 2 ? 1 : seconds - 1) << int(seconds) << " seconds left";
        EXPECT_EQ(v.value, kOutcomeTimeout);
    }
    di.apdutimeout = saved;
}

// The ids run through all 256 values and start again at 0; with 256
// waiting the queue is full and a further request is refused without
// taking an id or a packet.
TEST_F(ClientRequests, InvokeIdsWrapAndTheQueueIsBounded) {
    nextInvokeID = 0;
    std::vector<frValue> records(kConfirmedQueueCapacity + 1);
    std::set<uint8_t> ids;
    for (uint32_t i = 0; i < kConfirmedQueueCapacity; ++i) {
        ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &records[i]), kRequestSent) << i;
        ids.insert(confirmq.tail->invokeid);
    }
    EXPECT_EQ(ids.size(), 256u);
    EXPECT_EQ(nextInvokeID, 0);
    uint32_t packets = npoolInUse();
    frValue& refused = records.back();
    EXPECT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &refused), kRequestNotSent);
    EXPECT_EQ(refused.value, kReasonNoPacket);
    EXPECT_EQ(CountQ(&confirmq), kConfirmedQueueCapacity);
    EXPECT_EQ(npoolInUse(), packets);
    EXPECT_EQ(nextInvokeID, 0);

    frcSecondTimer();
    frcSecondTimer();
    EXPECT_EQ(CountQ(&confirmq), 0u);
    EXPECT_EQ(npoolInUse(), packetsBefore);
    frValue again;
    ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &again), kRequestSent);
    EXPECT_EQ(confirmq.head->invokeid, 0);
    peer.drain();
}

TEST_F(ClientRequests, CommunicationDisabledRefusesInitiationDisabledSends) {
    frValue v;
    commEnabled = kCommDisabled;
    EXPECT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &v), kRequestNotSent);
    EXPECT_EQ(v.value, kReasonCommDisabled);
    frValue w = real(kReal21_5, 8);
    EXPECT_EQ(frcWriteProperty(&device, kAnalogValue5, kPresentValue, -1, &w), kRequestNotSent);
    EXPECT_EQ(w.value, kReasonCommDisabled);
    EXPECT_EQ(CountQ(&confirmq), 0u);
    EXPECT_TRUE(sent(100).empty());

    commEnabled = kCommInitiationDisabled;
    EXPECT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &v), kRequestSent);
    EXPECT_FALSE(sent().empty());
}

// MS/TP has no datalink: the request waits, unsent, with the smaller
// max-APDU octet, and times out on its own status word and semaphore.
TEST_F(ClientRequests, PortTwoIsQueuedNeverSentAndTimesOut) {
    device.address.port = kPortMstp;
    device.address.maclen = 1;
    device.address.mac[0] = 9;
    frValue v;
    ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &v), kRequestSent);
    EXPECT_TRUE(sent(100).empty());
    ASSERT_EQ(CountQ(&confirmq), 1u);
    EXPECT_EQ(toHex(confirmq.head->npdu, 4), "01 04 00 03");
    frcSecondTimer();
    frcSecondTimer();
    EXPECT_EQ(v.value, kOutcomeTimeout);
    EXPECT_EQ(bac_status_mstp, kClientTimedOut);
    EXPECT_EQ(posts(&bac_semaphore_mstp), 1);
    EXPECT_EQ(posts(&bac_semaphore), 0);
}

// The builders only fill in a packet; they neither queue nor send it. The test therefore owns each
// one and frees it, or the count in TearDown would be off.
TEST_F(ClientRequests, HeaderBuilders) {
    uint16_t error = 0;
    frValue v;
    uint8_t invokeid = nextInvokeID;
    frPacket* c = ConfirmedRequestMAC(&device.address, 1, &error, &v);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(npoolNPDUsize(c), 100);
    EXPECT_EQ(toHex(c->npdu, c->length), "01 04 00 05 " + id(invokeid) + " 01");
    // The write position is left directly behind the header, where the service parameters are to
    // be appended.
    EXPECT_EQ(c->apdu, c->npdu + c->length);
    EXPECT_EQ(c->flags, kFlagAwaitingReply);
    EXPECT_EQ(c->secondsleft, di.apdutimeout);
    EXPECT_EQ(c->result, &v);
    npoolFreePacket(c);
    frPacket* u = UnconfirmedRequestMAC(&device.address, 2);
    ASSERT_NE(u, nullptr);
    // An unconfirmed request has control 00 as no reply is expected, then type 10 and the service,
    // with neither a max-APDU octet nor an invoke id.
    EXPECT_EQ(toHex(u->npdu, u->length), "01 00 10 02");
    EXPECT_EQ(u->flags, 0);
    npoolFreePacket(u);
    device.address.net = 5;
    device.address.rlen = 1;
    device.address.radr[0] = 0x0A;
    u = UnconfirmedRequestMAC(&device.address, 2);
    EXPECT_EQ(toHex(u->npdu, u->length), "01 20 00 05 01 0A FF 10 02");
    npoolFreePacket(u);
}

// A record claiming a longer remote address than it holds names only the
// octets it has.
TEST_F(ClientRequests, OversizedRemoteAddressIsCut) {
    device.address.net = 7;
    device.address.rlen = 200;
    std::memset(device.address.radr, 0xAB, sizeof device.address.radr);
    frValue v;
    ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &v), kRequestSent);
    EXPECT_EQ(sent().substr(0, 41), "01 24 00 07 08 AB AB AB AB AB AB AB AB FF");
}

// Replaces the engine's global device table by one of four entries, so that a fifth device is
// enough to make it grow, and puts the original back afterwards.
class DeviceTable : public ::testing::Test {
protected:
    void SetUp() override {
        bactest::startEngine();
        saved = devlist;
        savedCapacity = maxdevices;
        savedQty = devQty;
        devlist = frNewDeviceTable(4);
        maxdevices = 4;
        devQty = 0;
    }
    void TearDown() override {
        // Frees whatever table is current, which after growth is no longer the one allocated in
        // SetUp. The growth code must therefore allocate with array new as well.
        delete[] devlist;
        devlist = saved;
        maxdevices = savedCapacity;
        devQty = savedQty;
    }
    frDevice* saved = nullptr;
    uint32_t savedCapacity = 0;
    uint32_t savedQty = 0;
    static frDevice remote(uint32_t instance) {
        frDevice d;
        d.instance = instance;
        d.maxapdu = 480;
        d.address.port = kPortBip;
        d.address.maclen = 6;
        // The low octet of the instance also marks the address, which shows that a record's
        // address was stored together with its instance.
        d.address.mac[0] = static_cast<uint8_t>(instance);
        return d;
    }
};

TEST_F(DeviceTable, DuplicatesAreIgnoredAndTheFifthGrowsTheTable) {
    for (uint32_t i = 1; i <= 4; ++i) {
        frDevice d = remote(i);
        frcDefineDevice(&d);
    }
    EXPECT_EQ(devQty, 4u);
    frDevice again = remote(2);
    // A different maxapdu makes it visible whether a duplicate overwrites the entry already there.
    again.maxapdu = 50;
    frcDefineDevice(&again);
    EXPECT_EQ(devQty, 4u);
    EXPECT_EQ(devlist[1].maxapdu, 480) << "unchanged";
    // Only the low 22 bits of an instance count.
    frDevice high = remote(3 | 0x01C00000);
    // 0x01C00000 lies wholly above bit 21, so the instance is 3 after masking, and that device is
    // already in the table.
    frcDefineDevice(&high);
    EXPECT_EQ(devQty, 4u);
    EXPECT_EQ(maxdevices, 4u);

    // The upper ten bits are all set. The entry is stored under the masked instance 5, and as the
    // table is full its capacity goes from 4 to 8.
    frDevice fifth = remote(0xFFC00005);
    frcDefineDevice(&fifth);
    EXPECT_EQ(maxdevices, 8u);
    EXPECT_EQ(devQty, 5u);
    EXPECT_EQ(devlist[4].instance, 5u);
    EXPECT_EQ(devlist[4].address.mac[0], 5);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(devlist[i].instance, i + 1) << "kept in place";
    // Unused entries are recognised by these values, so the new part of a grown table has to be
    // initialised like a fresh one.
    for (uint32_t i = 5; i < 8; ++i) {
        EXPECT_EQ(devlist[i].instance, 0xFFFFFFFFu);
        EXPECT_EQ(devlist[i].address.maclen, 0xFF);
    }
}

// What the device sends, as Wireshark's dissector reads it.
TEST_F(ClientRequests, TsharkDecodesTheRequests) {
    ASSERT_EQ(qxtest::run({"tshark", "--version"}, "/", 20000).exitCode, 0)
        << "tshark is required (scripts/deps.sh installs it)";
    std::vector<std::string> frames;
    auto keep = [&] {
        Bytes b;
        ASSERT_TRUE(peer.receive(&b, 1000));
        frames.push_back(toHex(b));
    };
    frValue r, w = real(kReal21_5, 8), s, routed;
    ASSERT_EQ(frcReadProperty(&device, kAnalogValue5, kPresentValue, -1, &r), kRequestSent);
    keep();
    ASSERT_EQ(frcWriteProperty(&device, kAnalogValue5, kPresentValue, -1, &w), kRequestSent);
    keep();
    s.type = kTagCharString;
    s.value = 5;
    std::memcpy(s.data, "hello", 5);
    ASSERT_EQ(frcWriteProperty(&device, 0x0200004D, 77, -1, &s), kRequestSent);
    keep();
    frDevice remote = device;
    remote.address.net = 5;
    remote.address.rlen = 1;
    remote.address.radr[0] = 0x0A;
    ASSERT_EQ(frcReadProperty(&remote, kAnalogValue5, 87, 8, &routed), kRequestSent);
    keep();

    qxtest::TempDir dir;
    std::string text;
    for (const auto& f : frames) text += "0000 " + f + "\n";
    qxtest::writeFile(dir / "frames.txt", text);
    std::string port = std::to_string(bactest::startEngine());
    ASSERT_EQ(qxtest::run({"text2pcap", "-q", "-4", "127.0.0.1,127.0.0.2", "-u",
                           port + "," + std::to_string(peer.port()), dir / "frames.txt", dir / "frames.pcap"},
                          "/", 20000)
                  .exitCode,
              0);
    auto fields = [&](const std::string& filter) {
        qxtest::RunResult res = qxtest::run({"tshark", "-r", dir / "frames.pcap", "-d", "udp.port==" + port + ",bvlc",
                                             "-Y", filter, "-T", "fields", "-e", "_ws.col.Info"},
                                            "/", 60000);
        EXPECT_EQ(res.exitCode, 0) << res.err;
        return res.out;
    };
    EXPECT_EQ(fields("_ws.malformed || _ws.expert.severity == error"), "");
    std::string info = fields("bacapp.type == 0");
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = info.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(info.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << info;
    EXPECT_NE(lines[0].find("readProperty"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("analog-value,5 present-value"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("writeProperty"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("device,77 object-name"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("priority-array"), std::string::npos) << lines[3];
    EXPECT_NE(fields("bacnet.dnet == 5 && bacnet.hopc == 255").find("priority-array"), std::string::npos);
    EXPECT_NE(fields("bacapp.present_value.real == 21.5").find("writeProperty"), std::string::npos);
}

}  // namespace
