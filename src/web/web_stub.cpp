// Stand-in for what later work builds: the generated Haystack document.
#include "core/config_docs.h"
#include "core/globals.h"
#include "web/web.h"
#include "web/web_private.h"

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
