// The "chnData" document: by rpc, the configured data of the channels of
// one unit.
#include <vector>

#include "core/config_docs.h"
#include "web/rdom_reply.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

// The chn_cfg children shown for each channel, in reply order.
const char* const kChannelFields[] = {"chn_type", "bac_type", "inp_level_lo", "temp_units"};

// Stored texts are escaped, so a channel name with '<' or '&' keeps the
// reply well formed.
void appendField(std::string& reply, const char* tag, const char* text) {
    std::string escaped;
    appendEscaped(escaped, text);
    appendTagged(reply, tag, escaped);
}

void appendChannel(std::string& reply, Element* chn) {
    reply += "<obj>";
    appendField(reply, "name", chn->getAttrText("name"));
    for (const char* field : kChannelFields) appendField(reply, field, chn->getChildText(field));
    reply += "</obj>";
}

int chnDataRpc(Document* request, std::string& reply) {
    const char* unit = rpcArg(request, "unit");
    if (!unit) return RDOM_TAG_NOT_FOUND;
    DocTreeLock tree(cfg);
    std::vector<Element*> units;
    if (cfg && cfg->m_root) cfg->m_root->getChildren(units, "unit_cfg");
    int d = unit[0] - '0';
    if (d < 0 || d >= static_cast<int>(units.size())) return RDOM_ILLEGAL_VALUE;
    std::vector<Element*> channels;
    units[static_cast<size_t>(d)]->getChildren(channels, "chn_cfg");
    reply += "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp>";
    for (Element* chn : channels) appendChannel(reply, chn);
    reply += "</rpc></rdom>";
    return RDOM_SUCCESS;
}

}  // namespace

Document* chnData_setup() { return makeVirtualDoc("chnData", nullptr, nullptr, nullptr, chnDataRpc, false); }
