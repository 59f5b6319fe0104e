// The scheme every virtual document follows (created, listed, a root, the
// hooks and the writable flag) and the handles of those start-up creates.
#include "web/vdoc.h"

#include "web/web.h"

Document* chnData = nullptr;
Document* fileList = nullptr;
Document* vdocSys = nullptr;
Document* vdocKit = nullptr;
Document* vdocRtd = nullptr;
Document* vdocSts = nullptr;
Document* vdocTime = nullptr;
Document* vdocWebv = nullptr;
Document* vdocMstp = nullptr;
Document* bacctl = nullptr;
Document* bacobj = nullptr;

Document* makeVirtualDoc(const char* name, const char* root, doc_get_t get, doc_set_t set, doc_rpc_t rpc,
                         bool writable) {
    auto* doc = new Document(DOC_VIRTUAL, name);
    doc->addToList();
    if (root) doc->m_root = new Element(doc, root);
    doc->m_get = get;
    doc->m_set = set;
    doc->m_rpc = rpc;
    doc->m_writable = writable;
    return doc;
}
