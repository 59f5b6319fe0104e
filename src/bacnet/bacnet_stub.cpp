// Stand-in until the BACnet stack exists: the thread reports a running
// stack at once and the peer documents are empty.
#include "bacnet/bacnet.h"
#include "core/core.h"

void* BacnetThread(void* arg) {
    init_objects(&bacnet_object);
    if (!arg) bacnet_initialized = true;
    return nullptr;
}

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
