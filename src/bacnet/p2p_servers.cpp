// The servers of bac_servers.xml and the poll timing of orv_cfg.xml, read
// once at start-up; the timing again when the pages ask for it.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "bacnet/p2p.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "logging/logging.h"

std::vector<server_t*> server_list;
std::vector<server_obj_t*> server_obj_vect;
std::atomic<uint32_t> poll_delay{kDefaultPollDelayMs};
std::atomic<uint32_t> retry_delay{kDefaultRetryDelayS};

namespace {

constexpr size_t kIpv4Octets = 4;
constexpr size_t kRemoteBipOctets = 6;

// The children of a "server" element, all required.
struct server_element_t {
    const char* name;
    std::string p2p_server_texts_t::*text;
};
const server_element_t kServerElements[] = {
    {"name", &p2p_server_texts_t::name},
    {"deviceInstance", &p2p_server_texts_t::deviceInstance},
    {"localIP", &p2p_server_texts_t::localIP},
    {"routed", &p2p_server_texts_t::routed},
    {"mstp", &p2p_server_texts_t::mstp},
    {"network", &p2p_server_texts_t::network},
    {"remoteAddr", &p2p_server_texts_t::remoteAddr},
};

bool isYes(const std::string& text) { return !text.empty() && text[0] == '1'; }

// Decimal numbers separated by dots, each kept modulo 256, up to the
// first character that continues neither; how many there were (all of
// them, also beyond the room in out).
size_t dottedNumbers(const std::string& text, uint8_t* out, size_t room) {
    size_t count = 0;
    const char* p = text.c_str();
    while (*p >= '0' && *p <= '9') {
        unsigned v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + static_cast<unsigned>(*p - '0')) % 256;
        if (count < room) out[count] = static_cast<uint8_t>(v);
        ++count;
        if (*p != '.') break;
        ++p;
    }
    return count;
}

uint16_t ownBacnetPort() { return static_cast<uint16_t>(std::strtol(bacnetPort.c_str(), nullptr, 0)); }

// The remote address of a device on a remote B/IP network: six numbers,
// or four (an IPv4 address on the default BACnet port). More numbers than
// the address holds leave the server out.
int remoteBipAddress(frAddress& a, const std::string& text, const std::string& server) {
    size_t n = dottedNumbers(text, a.radr, sizeof a.radr);
    if (n > sizeof a.radr) {
        log_sysf(LOG_ERROR, "Error processing p2p remote address %s: more than %zu numbers, server %s skipped",
                 text.c_str(), sizeof a.radr, server.c_str());
        return -1;
    }
    if (n == kIpv4Octets) {
        a.radr[4] = static_cast<uint8_t>(kDefaultBacnetPort >> 8);
        a.radr[5] = static_cast<uint8_t>(kDefaultBacnetPort & 0xFF);
        n = kRemoteBipOctets;
    }
    a.rlen = static_cast<uint8_t>(n);
    if (n != kRemoteBipOctets) {
        log_sys(LOG_ERROR, "Error processing p2p remote address");
        return 0;
    }
    log_sysf(LOG_INFO, "P2P Remote address: %d.%d.%d.%d.%d.%d", a.radr[0], a.radr[1], a.radr[2], a.radr[3], a.radr[4],
             a.radr[5]);
    return 0;
}

// Reached through localIP on the device's own UDP port; a routed server
// sits behind the router there.
int bipRecord(server_t* s, const p2p_server_texts_t& e) {
    in_addr ip{};
    if (inet_pton(AF_INET, e.localIP.c_str(), &ip) != 1) return -1;
    frAddress& a = s->device.address;
    s->device.maxapdu = kBipMaxApdu;
    a.port = kPortBip;
    a.maclen = kBipMacLength;
    std::memcpy(a.mac, &ip, kIpv4Octets);
    uint16_t port = ownBacnetPort();
    a.mac[4] = static_cast<uint8_t>(port & 0xFF);
    a.mac[5] = static_cast<uint8_t>(port >> 8);
    if (!isYes(e.routed)) return 0;
    a.net = static_cast<uint16_t>(decimalInt(e.network.c_str()));
    if (!isYes(e.mstp)) return remoteBipAddress(a, e.remoteAddr, e.name);
    a.rlen = 1;
    a.radr[0] = static_cast<uint8_t>(decimalInt(e.remoteAddr.c_str()));
    return 0;
}

void mstpRecord(server_t* s, const p2p_server_texts_t& e) {
    frAddress& a = s->device.address;
    s->device.maxapdu = kMstpMaxApdu;
    a.port = kPortMstp;
    a.maclen = 1;
    a.mac[0] = static_cast<uint8_t>(decimalInt(e.remoteAddr.c_str()));
}

// The integer of a root child of orv_cfg.xml, when it is there.
bool cfgInteger(const char* key, uint32_t* out) {
    DocTreeLock lock(cfg);
    const char* text = cfg && cfg->m_root ? cfg->m_root->getChildText(key) : nullptr;
    if (!text) return false;
    *out = static_cast<uint32_t>(decimalInt(text));
    return true;
}

// The texts of every "server" element, copied out under the tree lock
// (the pages may change the document meanwhile); false for a server that
// lacks one of them.
std::vector<std::pair<bool, p2p_server_texts_t>> readServerElements() {
    std::vector<std::pair<bool, p2p_server_texts_t>> out;
    if (!bacServers) return out;
    DocTreeLock lock(bacServers);
    if (!bacServers->m_root) return out;
    std::vector<Element*> servers;
    bacServers->m_root->getChildren(servers, "server");
    for (Element* server : servers) {
        p2p_server_texts_t texts;
        bool complete = true;
        for (const server_element_t& el : kServerElements) {
            const char* t = server->getChildText(el.name);
            if (t)
                texts.*el.text = t;
            else
                complete = false;
        }
        out.emplace_back(complete, texts);
    }
    return out;
}

}  // namespace

int init_server_t(server_t* s, const p2p_server_texts_t& e) {
    s->name = e.name;
    s->device = frDevice{};
    s->device.instance = static_cast<uint32_t>(decimalInt(e.deviceInstance.c_str()));
    s->device.vendor = kVendorIdentifier;
    s->active = 0;
    s->retry_time = 0;
    s->objs.clear();
    if (isYes(e.mstp) && !isYes(e.routed)) {
        mstpRecord(s, e);
        return 0;
    }
    return bipRecord(s, e) == 0 ? 0 : -1;
}

void updateBacnetTiming() {
    uint32_t v = 0;
    if (cfgInteger("p2p_poll_delay", &v)) poll_delay = v;
    if (cfgInteger("p2p_retry_delay", &v)) retry_delay = v;
}

void p2pClearServers() {
    for (server_t* s : server_list) {
        for (server_obj_t* o : s->objs) delete o;
        delete s;
    }
    server_list.clear();
    server_obj_vect.clear();
}

// A halt that the BACnet thread leaves unanswered keeps its request set:
// the servers are still added (a BACnet thread that wakes later halts
// before it touches the list) and the pollers released once the list is
// complete.
int init_p2p() {
    updateBacnetTiming();
    p2pClearServers();
    bool stuck = false;
    for (auto& [complete, texts] : readServerElements()) {
        if (!complete) {
            log_sys(LOG_ERROR, "Missing element in bac_servers.xml");
            continue;
        }
        if (server_list.size() >= kMaxP2PServers) {
            log_sysf(LOG_ERROR, "More than %zu servers in bac_servers.xml; server %s skipped", kMaxP2PServers,
                     texts.name.c_str());
            continue;
        }
        auto* s = new server_t;
        if (init_server_t(s, texts) != 0) {
            delete s;
            continue;
        }
        if (stuck) {
            server_list.push_back(s);
            continue;
        }
        bool halted = haltPolling();
        server_list.push_back(s);
        if (halted)
            releasePolling();
        else
            stuck = true;
    }
    if (stuck) releasePolling();
    return 0;
}
