// What start-up hands the lower layers: the scan's calls into the web
// documents, the time thread's time synchronisation through the BACnet
// stack, and the rpc hooks of the configuration documents.
#include <gtest/gtest.h>

#include <string>

#include "../bacnet/bacnet_test_util.h"
#include "../bacnet/engine_fixture.h"
#include "app/app.h"
#include "core/config_docs.h"
#include "core/data_access.h"
#include "email/email.h"
#include "time/time_service.h"
#include "web/web.h"

namespace {

TEST(Hooks, TheScanRebuildsAndRefreshesTheWebDocuments) {
    installHooks();
    EXPECT_EQ(g_haystack_rebuild, &createHaystackCfg);
    EXPECT_EQ(g_peer_doc_refresh, &bacObjRefresh);
}

// The NPDU up to the service choice of the broadcast one send gives on
// B/IP ("" when nothing came), and the send's result.
std::string sendTimeSync(const bactest::Peer& broadcasts, int utc, time_link_t link, int* rc) {
    broadcasts.drain();
    *rc = g_time_sync_send(utc, link);
    bactest::Bytes frame;
    if (!broadcasts.receive(&frame, 300)) return "";
    std::string hex = bactest::toHex(frame);
    return hex.substr(hex.size() < 12 ? 0 : 12, 23);
}

TEST(Hooks, TheTimeThreadSendsThroughTheBacnetStack) {
    installHooks();
    bactest::Peer broadcasts("127.255.255.255", bactest::startEngine());
    int rc = -1;
    EXPECT_EQ(sendTimeSync(broadcasts, 0, TIME_LINK_BIP, &rc), "01 20 FF FF 00 FF 10 06") << "TimeSynchronization";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sendTimeSync(broadcasts, 1, TIME_LINK_BIP, &rc), "01 20 FF FF 00 FF 10 09") << "UTCTimeSynchronization";
    EXPECT_EQ(sendTimeSync(broadcasts, 0, TIME_LINK_MSTP, &rc), "") << "MS/TP goes to its own port";
    EXPECT_EQ(rc, 0);
}

TEST(Hooks, TwoConfigurationDocumentsAnswerRpc) {
    for (size_t k = 0; k < kConfigDocCount; ++k) {
        const doc_entry_t& d = kConfigDocs[k];
        doc_rpc_t expected = d.doc == &scheduleCfg ? schedule_rpc : d.doc == &emailCfg ? email_rpc : nullptr;
        EXPECT_EQ(configDocRpc(d), expected) << d.file;
    }
}

}  // namespace
