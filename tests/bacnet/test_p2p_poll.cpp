// The pollers against stand-in client requests: the walk over servers and
// components, what a completion stores, servers going offline and coming
// back, the poll delay, and the halt that abandons a wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bacnet/p2p.h"
#include "core/globals.h"

namespace {

// One request the pollers made.
struct Sent {
    bool write;
    uint32_t instance;  // of the device
    // Object type in the upper 10 bits and instance in the lower 22, the packing that component()
    // produces.
    uint32_t objid;
    uint8_t type;
    uint32_t value;
    uint8_t priority;
};

std::vector<Sent> sent;
// What the next requests answer: kRequestSent, or a reason of a request
// that was not sent. Empty: sent.
std::vector<uint32_t> answers;

int request(bool write, const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v) {
    EXPECT_EQ(property, 85u);
    EXPECT_EQ(index, -1);
    sent.push_back({write, d->instance, objid, v->type, v->value, v->priority});
    uint32_t answer = kRequestSent;
    if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
    }
    // A request that was not sent returns its reason in the value word and leaves the status
    // alone, so no completion follows it.
    if (answer != kRequestSent) {
        v->value = answer;
        return kRequestNotSent;
    }
    v->status = 1;  // as the engine leaves it until the outcome arrives
    return kRequestSent;
}
int fakeRead(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v) {
    return request(false, d, objid, property, index, v);
}
int fakeWrite(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v) {
    return request(true, d, objid, property, index, v);
}

// val_io holds a raw 32-bit word, so REALs are compared by their bit pattern: 21.5 is 0x41AC0000.
uint32_t bits(float f) {
    glv_t g;
    g.f = f;
    return g.u;
}

// The time in seconds that tests pass to each step. As it is fixed, retry times can be checked to
// the second.
constexpr uint32_t kNow = 1000000;

class P2PPoll : public ::testing::Test {
protected:
    void SetUp() override {
        sent.clear();
        answers.clear();
        p2pReadProperty = fakeRead;
        p2pWriteProperty = fakeWrite;
        npoolInit();
        frQueueInit(&confirmq, 0);
        platSemInit(&bac_semaphore);
        platSemInit(&bac_semaphore_mstp);
        emulatorMode = false;
        mstp_enabled = false;
        poll_delay = 0;
        retry_delay = 10;
        deadlineWaiting = 0;
        pollHaltFlag = 0;
        initBacnetClientPolling();
    }
    void TearDown() override {
        while (frPacket* p = GetQ(&confirmq)) npoolFreePacket(p);
        p2pClearServers();
        p2pReadProperty = frcReadProperty;
        p2pWriteProperty = frcWriteProperty;
        emulatorMode = true;
        mstp_enabled = false;
        poll_delay = kDefaultPollDelayMs;
        retry_delay = kDefaultRetryDelayS;
    }

    static server_t* server(const char* name, uint8_t port, uint32_t instance) {
        auto* s = new server_t;
        s->name = name;
        s->device.instance = instance;
        s->device.address.port = port;
        s->active = 1;
        server_list.push_back(s);
        for (poll_data_t& p : pollData) p.server = static_cast<int32_t>(server_list.size());
        return s;
    }
    static server_obj_t* component(server_t* s, int32_t type, int32_t inst, bool write = false) {
        auto* o = new server_obj_t;
        o->owner = s;
        o->name = s->name + "." + std::to_string(inst);
        o->objtype = type;
        o->objinst = inst;
        o->objid = (static_cast<uint32_t>(type) << 22) + static_cast<uint32_t>(inst);
        o->write = write;
        o->write_idle = 0;
        s->objs.push_back(o);
        server_obj_vect.push_back(o);
        return o;
    }
    // The engine's completion of the outstanding request of a poller.
    static void complete(int poller, uint8_t type, uint32_t value) {
        frValue& v = pollData[poller].value;
        v.status = 0xFF;
        v.type = type;
        v.value = value;
        platSemPost(poller == 1 ? &bac_semaphore_mstp : &bac_semaphore);
    }
    static void acknowledge(int poller = 0) { complete(poller, kValueClientAck, 0); }
    // The objects the requests went to, in order, cleared after.
    static std::string objects() {
        std::string out;
        for (const Sent& s : sent)
            out += (out.empty() ? "" : " ") + std::to_string(s.instance) + ":" + std::to_string(s.objid & 0x3FFFFF);
        sent.clear();
        return out;
    }
    // Steps until the B/IP poller has ended a cycle, acknowledging each
    // request; the requests of that cycle.
    static std::string cycle(uint32_t now = kNow) {
        for (int n = 0; n < 100; ++n) {
            bacnetClientPolling(now);
            if (pollData[0].state == kPollerIdle) break;
            acknowledge();
        }
        return objects();
    }
};

TEST_F(P2PPoll, ACycleVisitsEveryComponentOfThePortsActiveServersInOrder) {
    server_t* a = server("a", kPortBip, 1);
    component(a, 2, 1);
    component(a, 2, 2);
    server_t* b = server("b", kPortMstp, 2);
    component(b, 2, 1);
    server("c", kPortBip, 3);  // no components
    server_t* d = server("d", kPortBip, 4);
    component(d, 0, 7);
    EXPECT_EQ(cycle(), "1:1 1:2 4:7");
    EXPECT_EQ(pollData[1].state, kPollerIdle) << "without mstp_enabled the MS/TP poller stays still";
    EXPECT_EQ(cycle(), "1:1 1:2 4:7") << "the next cycle starts over";

    mstp_enabled = true;
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1 2:1") << "each poller sends for its own port";
}

TEST_F(P2PPoll, WithoutComponentsACycleEndsAtOnce) {
    server("a", kPortBip, 1);
    poll_delay = 500;
    bacnetClientPolling(kNow);
    EXPECT_EQ(pollData[0].state, kPollerIdle);
    // The delay is set in the step that ends the cycle, so nothing has been taken off the 500 yet.
    EXPECT_EQ(pollData[0].delay, 500u);
    EXPECT_TRUE(sent.empty());
}

TEST_F(P2PPoll, ACompletionStoresTheValueByTheRemoteType) {
    struct Case {
        int32_t objtype;
        uint8_t type;     // of the response
        uint32_t value;   // its value word
        uint32_t val_io;  // what is stored
    } const cases[] = {
        {0, kTagReal, bits(21.5f), bits(21.5f)},
        {1, kTagReal, bits(-3.25f), bits(-3.25f)},
        {2, kTagReal, bits(0.5f), bits(0.5f)},
        {3, kTagEnumerated, 1, bits(1.0f)},
        {4, kTagEnumerated, 7, bits(1.0f)},
        {5, kTagEnumerated, 0, bits(0.0f)},
        {13, kTagUnsigned, 3, 3},
        {14, kTagUnsigned, 2, 2},
        {19, kTagUnsigned, 9, 9},
        {23, kTagUnsigned, 123456, 123456},
        {8, kTagUnsigned, 5, 0xDEAD},  // nothing is stored for other types
    };
    for (const Case& c : cases) {
        server_t* s = server("s", kPortBip, 1);
        server_obj_t* o = component(s, c.objtype, 1);
        o->val_io = 0xDEAD;
        bacnetClientPolling(kNow);
        ASSERT_EQ(pollData[0].state, kPollerWaiting) << c.objtype;
        complete(0, c.type, c.value);
        bacnetClientPolling(kNow);
        EXPECT_EQ(o->val_io.load(), c.val_io) << c.objtype;
        EXPECT_EQ(o->status, 1) << c.objtype;
        EXPECT_EQ(pollData[0].state, kPollerIdle) << c.objtype;
        p2pClearServers();
    }
}

TEST_F(P2PPoll, AWriteSendsTheValueByTheRemoteTypeAndTheEmptyMarkerAsNull) {
    struct Case {
        int32_t objtype;
        uint32_t val_io;
        uint8_t type;  // sent
        uint32_t value;
    } const cases[] = {
        {1, bits(21.5f), kTagReal, bits(21.5f)},
        {2, bits(-4.0f), kTagReal, bits(-4.0f)},
        {3, bits(1.0f), kTagReal, bits(1.0f)},  // a binary input is written as a REAL
        {4, bits(1.0f), kTagEnumerated, 1},
        {5, bits(0.9f), kTagEnumerated, 0},  // truncated toward zero
        {14, 3, kTagUnsigned, 3},
        {23, 70000, kTagUnsigned, 70000},
        {1, kEmptyReal, kTagNull, 0},
        {2, kEmptyReal, kTagNull, 0},
        {4, kEmptyReal, kTagNull, 0},
        {5, kEmptyBinary, kTagNull, 0},
        {13, kEmptyUnsigned, kTagNull, 0},
        {19, kEmptyUnsigned, kTagNull, 0},
    };
    for (const Case& c : cases) {
        server_t* s = server("s", kPortBip, 1);
        server_obj_t* o = component(s, c.objtype, 1, true);
        o->priority = 8;
        o->val_io = c.val_io;
        bacnetClientPolling(kNow);
        ASSERT_EQ(sent.size(), 1u) << c.objtype << " " << c.val_io;
        EXPECT_TRUE(sent[0].write);
        EXPECT_EQ(sent[0].type, c.type) << c.objtype << " " << c.val_io;
        EXPECT_EQ(sent[0].value, c.value) << c.objtype << " " << c.val_io;
        EXPECT_EQ(sent[0].priority, 8);
        acknowledge();
        bacnetClientPolling(kNow);
        EXPECT_EQ(o->val_io.load(), c.val_io) << "an acknowledged write stores nothing";
        EXPECT_EQ(o->status, 1);
        sent.clear();
        p2pClearServers();
    }
}

TEST_F(P2PPoll, AWriteWithoutAValueSendsNothing) {
    server_t* s = server("s", kPortBip, 1);
    server_obj_t* idle = component(s, 2, 1, true);
    idle->write_idle = 1;
    component(s, 2, 2);
    EXPECT_EQ(cycle(), "1:2");
}

TEST_F(P2PPoll, ARequestThatIsNotSentKeepsItsReasonAndTheWalkGoesOn) {
    server_t* s = server("s", kPortBip, 1);
    server_obj_t* first = component(s, 2, 1);
    server_obj_t* second = component(s, 2, 2);
    first->status = 1;
    answers = {kReasonCommDisabled};
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1 1:2") << "in the same step";
    EXPECT_EQ(first->error, static_cast<int32_t>(kReasonCommDisabled));
    EXPECT_EQ(first->status, 1) << "unchanged";
    EXPECT_EQ(pollData[0].state, kPollerWaiting);
    acknowledge();
    bacnetClientPolling(kNow);
    EXPECT_EQ(second->status, 1);
    EXPECT_EQ(second->error, 0);
}

TEST_F(P2PPoll, AnErrorTakesTheServerOfflineUntilTheRetryDelayHasPassed) {
    retry_delay = 30;
    server_t* s = server("s", kPortBip, 1);
    server_obj_t* first = component(s, 2, 1);
    server_obj_t* second = component(s, 2, 2);
    second->status = 1;
    server_t* other = server("t", kPortBip, 2);
    component(other, 2, 1);

    bacnetClientPolling(kNow);
    complete(0, kValueClientFailure, 0x0220);  // Error: object, unknown-property
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1 2:1") << "the walk leaves the offline server";
    EXPECT_EQ(first->status, 0);
    EXPECT_EQ(first->error, 0x0220);
    EXPECT_EQ(second->status, 0) << "every component of the server";
    EXPECT_EQ(s->active, 0);
    EXPECT_EQ(s->retry_time, kNow + 30);
    acknowledge();
    bacnetClientPolling(kNow);
    EXPECT_EQ(pollData[0].state, kPollerIdle);

    EXPECT_EQ(cycle(kNow + 29), "2:1") << "still offline";
    EXPECT_EQ(cycle(kNow + 30), "1:1 1:2 2:1") << "back, from its first component";
    EXPECT_EQ(s->active, 1);
}

TEST_F(P2PPoll, ATimeOutAndAnAbortAreFailuresToo) {
    struct Case {
        uint32_t word;
        int32_t error;
    } const cases[] = {{kOutcomeTimeout, 0}, {0x7F04, 0x7F04}, {0x7E09, 0x7E09}};
    for (const Case& c : cases) {
        server_t* s = server("s", kPortBip, 1);
        server_obj_t* o = component(s, 2, 1);
        bacnetClientPolling(kNow);
        complete(0, kValueClientFailure, c.word);
        bacnetClientPolling(kNow);
        EXPECT_EQ(o->status, 0) << c.word;
        EXPECT_EQ(o->error, c.error) << c.word;
        EXPECT_EQ(s->active, 0) << c.word;
        p2pClearServers();
    }
}

TEST_F(P2PPoll, AReplyThatTakesMoreThanSixStepsTakesTheServerOffline) {
    server_t* s = server("s", kPortBip, 1);
    server_obj_t* o = component(s, 2, 1);
    o->status = 1;
    bacnetClientPolling(kNow);  // sends
    for (int n = 0; n < 6; ++n) {
        bacnetClientPolling(kNow);
        EXPECT_EQ(s->active, 1) << n;
    }
    bacnetClientPolling(kNow);
    EXPECT_EQ(s->active, 0);
    EXPECT_EQ(o->status, 0);
    EXPECT_EQ(s->retry_time, kNow + 10);
    EXPECT_EQ(pollData[0].state, kPollerWaiting) << "the engine still completes the request";
    platSemPost(&bac_semaphore);
    bacnetClientPolling(kNow);
    EXPECT_EQ(pollData[0].state, kPollerWaiting) << "a post while the record is pending is no completion";
    complete(0, kTagReal, bits(4.0f));
    bacnetClientPolling(kNow);
    EXPECT_EQ(o->status, 1);
    EXPECT_EQ(o->val_io.load(), bits(4.0f));
    EXPECT_EQ(pollData[0].state, kPollerIdle);
}

TEST_F(P2PPoll, TheNextCycleStartsThePollDelayAfterTheEndOfTheLast) {
    server_t* s = server("s", kPortBip, 1);
    component(s, 2, 1);
    poll_delay = 300;
    EXPECT_EQ(cycle(), "1:1");
    EXPECT_EQ(pollData[0].delay, 300u);
    bacnetClientPolling(kNow);
    EXPECT_TRUE(sent.empty());
    EXPECT_GT(pollData[0].delay, 0u);
    platSleepMs(400);
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1");

    poll_delay = 0;
    acknowledge();
    bacnetClientPolling(kNow);
    EXPECT_EQ(pollData[0].state, kPollerIdle);
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1") << "with no delay the next step starts a cycle";
}

TEST_F(P2PPoll, AHaltAbandonsTheWaitAndTheReleaseStartsAtTheFirstServer) {
    server_t* a = server("a", kPortBip, 1);
    component(a, 2, 1);
    server_t* b = server("b", kPortBip, 2);
    component(b, 2, 1);
    bacnetClientPolling(kNow);
    acknowledge();
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1 2:1");
    // The engine's queue holds the request for b until its reply comes.
    frPacket* request = npoolGetPacket(100);
    request->result = &pollData[0].value;
    PutQ(&confirmq, request);
    uint32_t inUse = npoolInUse();

    pollHaltFlag = 1;
    bacnetClientPolling(kNow);
    EXPECT_EQ(pollState, kPollHalted);
    EXPECT_EQ(pollHalted, 1);
    EXPECT_EQ(bipHalted, 1);
    EXPECT_EQ(mstpHalted, 1);
    EXPECT_EQ(pollData[0].state, kPollerIdle);
    EXPECT_EQ(deadlineWaiting, 0);
    EXPECT_EQ(CountQ(&confirmq), 0u) << "no late reply can complete into the next request";
    EXPECT_EQ(npoolInUse(), inUse - 1);
    for (int n = 0; n < 3; ++n) bacnetClientPolling(kNow);
    EXPECT_TRUE(sent.empty()) << "halted";

    pollHaltFlag = 0;
    bacnetClientPolling(kNow);
    EXPECT_EQ(pollState, kPollRunning);
    EXPECT_EQ(pollHalted, 0);
    EXPECT_TRUE(sent.empty()) << "the release step only restarts";
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1") << "at the first server";
}

TEST_F(P2PPoll, ACompletionLeftFromAnAbandonedRequestIsNotTakenForTheNext) {
    server_t* a = server("a", kPortBip, 1);
    server_obj_t* first = component(a, 2, 1);
    bacnetClientPolling(kNow);
    complete(0, kTagReal, bits(99.0f));  // arrives just before the halt
    pollHaltFlag = 1;
    bacnetClientPolling(kNow);
    pollHaltFlag = 0;
    bacnetClientPolling(kNow);
    bacnetClientPolling(kNow);
    EXPECT_EQ(objects(), "1:1 1:1");
    bacnetClientPolling(kNow);
    EXPECT_EQ(pollData[0].state, kPollerWaiting) << "the new request waits for its own reply";
    complete(0, kTagReal, bits(5.0f));
    bacnetClientPolling(kNow);
    EXPECT_EQ(first->val_io.load(), bits(5.0f));
}

}  // namespace
