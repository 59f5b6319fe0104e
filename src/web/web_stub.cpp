// Stand-in until the web server exists: no HTTP server, and virtual
// documents without elements or hooks.
#include "web/web.h"
#include "core/core.h"

namespace {

Document* emptyVirtualDoc(const char* name, const char* root) {
    auto* doc = new Document(DOC_VIRTUAL, name);
    doc->addToList();
    if (root) doc->m_root = new Element(doc, root);
    return doc;
}

}  // namespace

int startWebServer(int) { return 0; }

Document* orvSys_setup() { return emptyVirtualDoc("sys", "sys"); }
Document* orvSts_setup() { return emptyVirtualDoc("sts", "status"); }
Document* chnData_setup() { return emptyVirtualDoc("chnData", nullptr); }
Document* fileList_setup() { return emptyVirtualDoc("fileList", nullptr); }
Document* orvKit_setup() { return emptyVirtualDoc("kits", "kits"); }
Document* orvRtd_setup() { return emptyVirtualDoc("rtd", "rtd"); }
Document* orvTime_setup() { return emptyVirtualDoc("time", "time"); }
Document* orvWebv_setup() { return emptyVirtualDoc("webv", "webv"); }
Document* orvMstp_setup() { return emptyVirtualDoc("mstp_sts", "mstp"); }

Document* createHaystackCfg() {
    if (!haystackTags) return nullptr;
    delete haystackCfg;
    haystackCfg = new Document(DOC_FILE, haystack_cfg_xml);
    haystackCfg->m_dir = platformPath;
    haystackCfg->m_root = new Element(haystackCfg, "haystack_cfg");
    haystackCfg->m_root->addChild("modified", "1");
    haystackCfg->addToList();
    return haystackCfg;
}
