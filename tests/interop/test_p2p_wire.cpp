// The peer-to-peer client against real devices on loopback: the BACnet
// thread runs as start-up runs it, the pollers read and write a second
// device that answers, a third device never answers, and tshark decodes
// every request the client sends.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../bacnet/bacnet_test_util.h"
#include "../bacnet/engine_fixture.h"
#include "../support/test_support.h"
#include "bacnet/bacnet.h"
#include "bacnet/p2p.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "wire_capture.h"

namespace {

using bactest::Bytes;
using bactest::toHex;

uint32_t bits(float f) {
    glv_t g;
    g.f = f;
    return g.u;
}

// A BACnet device at ip on the client's own UDP port: answers a
// ReadProperty of Present_Value with a REAL and a WriteProperty with a
// SimpleACK, and keeps the APDUs it was sent.
class Responder {
public:
    // held: every answer waits until release().
    Responder(const char* ip, uint16_t port, float value, bool held = false)
        : m_peer(ip, port), m_port(port), m_value(value), m_held(held) {
        m_thread = std::thread([this] { serve(); });
    }
    ~Responder() {
        m_stop = true;
        m_thread.join();
    }
    std::vector<std::string> apdus() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_apdus;
    }
    void release() { m_held = false; }
    int answered() const { return m_answered; }

private:
    void serve() {
        while (!m_stop) {
            Bytes frame;
            if (!m_peer.receive(&frame, 50)) continue;
            // BVLC Original-Unicast-NPDU, NPDU 01 04, then the confirmed request.
            if (frame.size() < 10 || frame[0] != 0x81 || frame[1] != 0x0A || frame[4] != 0x01 || frame[5] != 0x04)
                continue;
            const uint8_t* apdu = frame.data() + 6;
            size_t apdulen = frame.size() - 6;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_apdus.push_back(toHex(apdu, apdulen));
            }
            Bytes reply = {0x81, 0x0A, 0x00, 0x00, 0x01, 0x00};
            uint8_t invokeid = apdu[2];
            if (apdu[3] == 15) {
                for (uint8_t o : {uint8_t(0x20), invokeid, uint8_t(15)}) reply.push_back(o);
            } else if (apdu[3] == 12 && apdulen >= 11) {
                for (uint8_t o : {uint8_t(0x30), invokeid, uint8_t(12)}) reply.push_back(o);
                reply.insert(reply.end(), apdu + 4, apdu + 11);  // object identifier and property
                uint32_t v = bits(m_value);
                for (uint8_t o : {uint8_t(0x3E), uint8_t(0x44), uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                  uint8_t(v), uint8_t(0x3F)})
                    reply.push_back(o);
            } else {
                continue;
            }
            reply[3] = static_cast<uint8_t>(reply.size());
            while (m_held && !m_stop) platSleepMs(1);
            m_peer.sendTo(reply, m_port);
            ++m_answered;
        }
    }

    bactest::Peer m_peer;
    uint16_t m_port;
    float m_value;
    std::atomic<bool> m_held;
    std::atomic<int> m_answered{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_apdus;
    std::thread m_thread;
};

std::string server(const std::string& name, const std::string& instance, const std::string& ip) {
    return "<server><name>" + name + "</name><deviceInstance>" + instance + "</deviceInstance><localIP>" + ip +
           "</localIP><routed>0</routed><mstp>0</mstp><network>0</network><remoteAddr>0</remoteAddr></server>";
}

server_obj_t* component(server_t* s, int32_t type, int32_t inst, bool write, uint32_t io) {
    auto* o = new server_obj_t;
    o->owner = s;
    o->name = s->name + std::to_string(inst);
    o->objtype = type;
    o->objinst = inst;
    o->objid = (static_cast<uint32_t>(type) << 22) + static_cast<uint32_t>(inst);
    o->write = write;
    o->write_idle = 0;
    o->priority = write ? 8 : 16;
    o->val_io = io;
    s->objs.push_back(o);
    server_obj_vect.push_back(o);
    return o;
}

// Reads a server's state while the pollers are halted.
template <class F>
auto halted(F f) {
    EXPECT_TRUE(haltPolling());
    auto r = f();
    releasePolling();
    return r;
}

// The client as start-up leaves it, on the port, with the servers (each on
// the port too) read from bac_servers.xml; the BACnet thread runs.
void startClient(uint16_t port, const std::string& servers) {
    if (!obj_data_mtx) mtxInit(&obj_data_mtx);  // start-up creates it before the BACnet thread
    bacnetIP = "127.0.0.1";
    bacnetPort = std::to_string(port);
    bacnetNetmask = "255.0.0.0";
    emulatorMode = false;
    client_enabled = true;
    cfg = bactest::parsedDocument(
        "orv_cfg.xml", "<orv_cfg><p2p_poll_delay>100</p2p_poll_delay><p2p_retry_delay>60</p2p_retry_delay></orv_cfg>");
    bacServers = bactest::parsedDocument("bac_servers.xml", "<bac_servers>" + servers + "</bac_servers>");
    plat_thread_t thread;
    ASSERT_EQ(platThreadStart(&thread, BacnetThread, nullptr), 0);
    ASSERT_TRUE(qxtest::waitFor(10000, [] { return bacnet_initialized.load(); }));
    init_p2p();
}

class P2PWire : public ::testing::Test {
protected:
    // The pollers stay halted and the lists go: the BACnet thread runs on
    // while the test program ends.
    void TearDown() override {
        if (!bacnet_initialized) return;
        EXPECT_TRUE(haltPolling());
        p2pClearServers();
    }
};

TEST_F(P2PWire, ReadsAndWritesADeviceAndTakesASilentOneOffline) {
    ASSERT_TRUE(qxwire::haveTshark()) << "tshark is required for these tests (scripts/deps.sh installs it)";
    uint16_t port = static_cast<uint16_t>(qxtest::freePort());
    qxtest::TempDir tmp;
    qxwire::Capture capture(tmp, port);
    Responder device("127.0.0.2", port, 42.25f);
    bactest::Peer silentDevice("127.0.0.3", port);  // keeps the requests from reaching the client itself
    startClient(port, server("plant", "260001", "127.0.0.2") + server("silent", "260002", "127.0.0.3"));
    ASSERT_EQ(server_list.size(), 2u);
    server_t* plant = server_list[0];
    server_t* silent = server_list[1];
    server_obj_t *read, *write, *relinquish, *unanswered;
    halted([&] {
        read = component(plant, 2, 5, false, 0);
        write = component(plant, 1, 1, true, bits(21.5f));
        relinquish = component(plant, 4, 2, true, kEmptyReal);
        unanswered = component(silent, 0, 3, false, 0);
        unanswered->status = 1;
        return 0;
    });

    // The walk reads, writes, then relinquishes: the last answer is waited for too.
    EXPECT_TRUE(qxtest::waitFor(
        20000, [&] { return read->val_io == bits(42.25f) && write->status == 1 && relinquish->status == 1; }));
    EXPECT_EQ(read->status, 1);
    EXPECT_EQ(relinquish->status, 1);
    // Each halt would restart the walk, so the server states are read
    // once the components tell.
    EXPECT_TRUE(qxtest::waitFor(30000, [&] { return unanswered->status == 0; })) << "the silent device goes offline";
    // Once the engine has timed the request out, the walk goes on: the
    // next cycle reads and writes the device again and passes the silent
    // one over.
    EXPECT_TRUE(qxtest::waitFor(30000, [&] { return device.apdus().size() >= 6; }));
    EXPECT_EQ(unanswered->error, 0) << "a time-out has no error code";
    EXPECT_EQ(halted([&] { return std::make_pair(plant->active, silent->active); }),
              std::make_pair(uint8_t(1), uint8_t(0)));

    std::vector<std::string> apdus = device.apdus();
    ASSERT_GE(apdus.size(), 3u);
    // ReadProperty of analog-value 5, Present_Value; WriteProperty of 21.5
    // to analog-output 1 at priority 8; a Null relinquishes binary-output 2.
    EXPECT_EQ(apdus[0].substr(0, 6) + apdus[0].substr(9), "00 05 0C 0C 00 80 00 05 19 55");
    EXPECT_EQ(apdus[1].substr(0, 6) + apdus[1].substr(9), "00 05 0F 0C 00 40 00 01 19 55 3E 44 41 AC 00 00 3F 49 08");
    EXPECT_EQ(apdus[2].substr(0, 6) + apdus[2].substr(9), "00 05 0F 0C 01 00 00 02 19 55 3E 00 3F 49 08");

    std::string requests = capture.frames("bacapp.type == 0");
    EXPECT_NE(requests.find("127.0.0.2"), std::string::npos) << requests;
    EXPECT_NE(requests.find("127.0.0.3"), std::string::npos) << requests;
    EXPECT_EQ(capture.frames("ip.src == 127.0.0.1 && ip.dst == 127.0.0.1"), "") << "the client never talks to itself";
    EXPECT_GE(qxwire::lines(capture.frames("bacapp.confirmed_service == 12 && ip.dst == 127.0.0.2")), 1u);
    EXPECT_GE(qxwire::lines(capture.frames("bacapp.confirmed_service == 15 && ip.dst == 127.0.0.2")), 4u) << requests;
    EXPECT_EQ(capture.frames("_ws.malformed || _ws.expert.severity == error"), "");
}

// A halt abandons the wait for a slow device; its answer, when it comes,
// must not complete the request the walk has sent to the next device
// meanwhile with the same record. Both devices hold their answers until
// the test lets them go, so the late answer lands while the next request
// waits, however loaded the machine.
TEST_F(P2PWire, ALateAnswerToAnAbandonedRequestIsNotTakenForTheNext) {
    uint16_t port = static_cast<uint16_t>(qxtest::freePort());
    Responder slow("127.0.0.2", port, 1.0f, true);
    Responder plant("127.0.0.3", port, 42.25f, true);
    startClient(port, server("slow", "260001", "127.0.0.2") + server("plant", "260002", "127.0.0.3"));
    ASSERT_EQ(server_list.size(), 2u);
    server_obj_t *late, *next;
    halted([&] {
        late = component(server_list[0], 2, 1, false, 0);
        next = component(server_list[1], 2, 2, false, 0);
        return 0;
    });
    ASSERT_TRUE(qxtest::waitFor(20000, [&] { return slow.apdus().size() == 1; }));
    halted([] { return 0; });  // while the poller still waits for the slow device
    ASSERT_TRUE(qxtest::waitFor(20000, [&] { return plant.apdus().size() == 1; }));
    slow.release();
    // The walk may have asked the slow device again meanwhile: that one is
    // answered right behind the late one.
    ASSERT_TRUE(qxtest::waitFor(20000, [&] { return slow.answered() >= 1; }));
    plant.release();
    EXPECT_TRUE(qxtest::waitFor(20000, [&] { return next->status == 1; }));
    EXPECT_EQ(next->val_io.load(), bits(42.25f)) << "the plant's own answer, not the slow device's";
    EXPECT_EQ(late->val_io.load(), 0u);
}

}  // namespace
