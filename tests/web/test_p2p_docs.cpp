// The peer documents through the web server with curl: "bacctl" re-reads
// the poll timing on a write and releases halted pollers on an rpc;
// "bacobj" shows one "obj" per occupied component slot with its values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bacnet/p2p.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "web/web.h"
#include "web_fixture.h"
#include "web_process.h"

namespace {

// The text goes in unescaped, so callers write markup and entities exactly as the server sends
// them. An empty text still gives a start and an end tag, which differs from the self-closed kAck.
std::string ack(const std::string& text) { return "<rdom rsp=\"ack\">" + text + "</rdom>"; }
std::string nak(const std::string& text) { return "<rdom rsp=\"nak\">" + text + "</rdom>"; }
const char kAck[] = "<rdom rsp=\"ack\"/>";

// Stores the float and reads the same 32 bits back as an integer, the raw form in which
// component() fills the values of an analog slot.
uint32_t bits(float f) {
    glv_t g;
    g.f = f;
    return g.u;
}

class P2PDocs : public ::testing::Test {
protected:
    void SetUp() override {
        bacctl = bacCtlSetup();
        bacobj = bacObjSetup();
        m_port = qxtest::freePort();
        ASSERT_EQ(startWebServer(m_port), 0);
    }
    void TearDown() override {
        {
            DocumentLock lock;
            p2pClearServers();
        }
        for (Document** d : {&bacctl, &bacobj}) {
            DocumentLock lock;
            delete *d;
            *d = nullptr;
        }
    }
    std::string rdom(const std::string& body) {
        return qxweb::curl(
                   {"--data-binary", body, "-u", "owner:secret", "http://127.0.0.1:" + std::to_string(m_port) + "/"})
            .body;
    }
    static server_obj_t* component(server_t* s, int32_t type, int32_t inst, uint32_t io, uint32_t ws) {
        auto* o = new server_obj_t;
        o->owner = s;
        o->name = "c" + std::to_string(inst);
        o->objtype = type;
        o->objinst = inst;
        o->priority = 9;
        o->status = 1;
        o->val_io = io;
        o->val_ws = ws;
        s->objs.push_back(o);
        return o;
    }
    qxweb::Controller m_ctl;
    int m_port = 0;
};

TEST_F(P2PDocs, BacctlReadsNothingAndRereadsTheTimingOnceWritable) {
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"bacctl\" path=\"/\" mode=\"R\"/>"),
              ack("<bacctl><server_update/></bacctl>"));
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"bacctl\" path=\"server_update\"/>"), nak("missing text"));
    {
        // The web thread may read the same tree, so the new keys go in under its lock.
        DocTreeLock lock(cfg);
        cfg->m_root->addChild("p2p_poll_delay", "2500");
        cfg->m_root->addChild("p2p_retry_delay", "45");
    }
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"bacctl\" path=\"server_update\">1</rdom>"), nak("write error"));
    EXPECT_EQ(poll_delay, kDefaultPollDelayMs) << "refused before the mode command";
    EXPECT_EQ(rdom("<rdom fcn=\"mode\" doc=\"bacctl\" mode=\"W\"/>"), kAck);
    // The text does not matter; the write itself makes the timing be read again.
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"bacctl\" path=\"server_update\">anything</rdom>"), kAck);
    EXPECT_EQ(poll_delay, 2500u);
    EXPECT_EQ(retry_delay, 45u);
    // The timing is global and outlives the fixture, so later tests need the defaults back.
    poll_delay = kDefaultPollDelayMs;
    retry_delay = kDefaultRetryDelayS;
}

TEST_F(P2PDocs, BacctlRpcAnswersIllegalOperationAndReleasesAHalt) {
    emulatorMode = false;
    bacnet_initialized = true;
    initBacnetClientPolling();
    std::atomic<bool> stop{false};
    // Stands in for the program's poll loop, so that there is a running poller to halt and
    // release.
    std::thread loop([&] {
        while (!stop) {
            bacnetClientPolling(1000);
            platSleepMs(kEnginePassMs);
        }
    });
    ASSERT_TRUE(haltPolling());
    // The rpc does its work and still answers nak, so only the two flags below show the release.
    EXPECT_EQ(rdom("<rdom fcn=\"rpc\" doc=\"bacctl\"/>"), nak("illegal operation"));
    EXPECT_EQ(pollHaltFlag, 0);
    EXPECT_EQ(pollHalted, 0) << "the pollers run again";
    // Must come before join, which would otherwise wait forever.
    stop = true;
    loop.join();
    emulatorMode = true;
    bacnet_initialized = false;
}

TEST_F(P2PDocs, BacobjShowsTheOccupiedSlotsWithTheirValues) {
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"bacobj\" path=\"/\" mode=\"R\"/>"), ack("<bacobj/>"));
    auto* s = new server_t;
    s->name = "Plant & boiler";
    s->device.instance = 260001;
    server_list.push_back(s);
    server_obj_t* analog = component(s, 2, 5, bits(21.5f), bits(-1.25f));
    server_obj_t* multi = component(s, 19, 3, 3, 4000000000u);
    multi->write = 1;
    multi->status = 0;
    {
        // The web thread reads the slot table under the document lock.
        DocumentLock lock;
        server_obj_vect = {analog, nullptr, multi};
    }
    bacObjRefresh();
    EXPECT_EQ(rdom("<rdom fcn=\"gete\" doc=\"bacobj\" path=\"/\" mode=\"R\"/>"),
              ack("<bacobj><obj><server>Plant &amp; boiler</server><name>c5</name><devinst>260001</devinst>"
                  "<objinst>5</objinst><objtype>2</objtype><write>0</write><priority>9</priority><status>1</status>"
                  "<val_io>21.500000</val_io><val_ws>-1.250000</val_ws></obj>"
                  "<obj><server>Plant &amp; boiler</server><name>c3</name><devinst>260001</devinst>"
                  "<objinst>3</objinst><objtype>19</objtype><write>1</write><priority>9</priority>"
                  "<status>0</status><val_io>3</val_io><val_ws>4000000000</val_ws></obj></bacobj>"));
    std::vector<Element*> objs;
    bacobj->m_root->getChildren(objs, "obj");
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0]->m_children.front()->m_glv.u, 0u << 16 | 2u) << "slot 0, tag server";
    EXPECT_EQ(objs[1]->m_children.back()->m_glv.u, 2u << 16 | 11u) << "slot 2, tag val_ws";

    analog->val_io = bits(19.0f);
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"bacobj\" path=\"obj[0]/val_io\"/>"), ack("19.000000")) << "live";
    EXPECT_EQ(rdom("<rdom fcn=\"mode\" doc=\"bacobj\" mode=\"W\"/>"), kAck);
    EXPECT_EQ(rdom("<rdom fcn=\"set\" doc=\"bacobj\" path=\"obj[0]/val_io\">7</rdom>"), kAck);
    EXPECT_EQ(analog->val_io.load(), bits(19.0f)) << "a write changes nothing";

    {
        DocumentLock lock;
        server_obj_vect.resize(1);  // slot 2 gone: its elements read nothing
    }
    EXPECT_EQ(rdom("<rdom fcn=\"get\" doc=\"bacobj\" path=\"obj[1]/name\"/>"), ack(""));
}

}  // namespace
