// Stand-ins for what later work builds: the generated Haystack document,
// and base64 transfer, which refuses every file.
#include "core/config_docs.h"
#include "core/globals.h"
#include "web/web.h"
#include "web/web_private.h"

int saveFile(std::string&, const char*, Document*) { return RDOM_WRITE_ERROR; }
int loadFile(std::string&, const char*) { return RDOM_FILE_NOT_FOUND; }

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
