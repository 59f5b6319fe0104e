// The calls the lower layers make into the higher ones, handed to them at
// start-up, and the rpc hooks of the configuration documents.
#include "app/app.h"

#include "bacnet/bacnet.h"
#include "bacnet/packet.h"
#include "core/data_access.h"
#include "email/email.h"
#include "platform/table.h"
#include "time/time_service.h"
#include "web/web.h"

namespace {

int sendTimeSync(int utc, time_link_t link) {
    return frcTimeSynchronization(utc, link == TIME_LINK_MSTP ? kPortMstp : kPortBip);
}

struct doc_rpc_entry_t {
    Document** doc;
    doc_rpc_t rpc;
};

const doc_rpc_entry_t kDocRpcs[] = {
    {&scheduleCfg, schedule_rpc},
    {&emailCfg, email_rpc},
};

}  // namespace

void installHooks() {
    g_haystack_rebuild = createHaystackCfg;
    g_peer_doc_refresh = bacObjRefresh;
    g_time_sync_send = sendTimeSync;
}

doc_rpc_t configDocRpc(const doc_entry_t& d) {
    const doc_rpc_entry_t* r = findRow(kDocRpcs, &doc_rpc_entry_t::doc, d.doc);
    return r ? r->rpc : nullptr;
}
