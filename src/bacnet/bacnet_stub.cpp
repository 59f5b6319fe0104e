// Stand-in until the peer-to-peer client exists: nothing is polled and the
// peer documents are empty.
#include "bacnet/bacnet.h"
#include "bacnet/engine.h"

namespace {

Document* emptyVirtualDoc(const char* name) {
    auto* doc = new Document(DOC_VIRTUAL, name);
    doc->addToList();
    doc->m_root = new Element(doc, name);
    return doc;
}

}  // namespace

Document* bacCtlSetup() { return emptyVirtualDoc("bacctl"); }
Document* bacObjSetup() { return emptyVirtualDoc("bacobj"); }

// No peer points are polled yet, so the document stays as it is.
void bacObjRefresh() {}

int init_p2p() { return 0; }

void initBacnetClientPolling() {}
void bacnetClientPolling(uint32_t) {}
