// Stand-in until the object table and the data access layer land: an
// empty object table, and the lookups and settings the engine reads, taken
// straight from the global state.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bacnet/bacnet.h"
#include "core/core.h"

bac_object_table_t bacnet_object{};
bac_object_table_t* orvio_object = &bacnet_object;

// Copies only the device instance, so bac_dev_instance must hold its value before this runs; the
// table's other fields stay as they are.
void init_objects(bac_object_table_t* table) { table->instance = static_cast<uint32_t>(bac_dev_instance); }

namespace {

// The text is copied while the document lock is held, because the pointer leads into the tree. On
// false, *out keeps what it had, which clientGetNetmask relies on.
bool rootText(const char* key, std::string* out) {
    DocTreeLock lock(cfg);
    const char* t = cfg && cfg->m_root ? cfg->m_root->getChildText(key) : nullptr;
    if (t) *out = t;
    return t != nullptr;
}

// Cuts the text to len - 1 octets and always terminates it, so len must be at least 1. With len 8,
// a 10-character text leaves 7 characters and returns 7.
int32_t copyOut(char* buf, int32_t len, const char* text) {
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(len - 1)) n = static_cast<size_t>(len - 1);
    std::memcpy(buf, text, n);
    buf[n] = 0;
    return static_cast<int32_t>(n);
}

}  // namespace

// Negative indexes give null, so the -1 of a failed lookup can be passed straight in.
obj_data_t* getObjPtr(int32_t i) {
    if (!client_obj || i < 0 || i >= client_obj_qty) return nullptr;
    return client_obj[i];
}

int32_t clientGetObjIndexByID(uint32_t objid) {
    auto it = obj_id_map.find(objid);
    return it == obj_id_map.end() ? -1 : it->second;
}

int32_t clientGetObjIndexByName(const char* name) {
    auto it = obj_name_map.find(name);
    return it == obj_name_map.end() ? -1 : it->second;
}

int32_t clientGetDevInstance() { return bac_dev_instance; }

// Success returns the copied length, not 0 as in the getters below; -1 leaves buf untouched.
int32_t clientGetDevName(char* buf) {
    DocTreeLock lock(cfg);
    const char* t = cfg && cfg->m_root ? cfg->m_root->getAttrText("name") : nullptr;
    return t ? copyOut(buf, kClientTextSize, t) : -1;
}

const char* clientGetPlatformRevision() { return platformRevision.c_str(); }

int32_t clientGetIPAddress(char* buf) {
    copyOut(buf, kClientTextSize, bacnetIP.c_str());
    return 0;
}

// Base 0 takes decimal and 0x-prefixed text alike: "47808" and "0xBAC0" give the same port.
int32_t clientGetUdpPort(uint16_t* port) {
    *port = static_cast<uint16_t>(std::strtol(bacnetPort.c_str(), nullptr, 0));
    return 0;
}

int32_t clientGetNetmask(char* buf) {
    std::string mask = bacnetNetmask;
    // The document is consulted only when the global is empty; if it has no entry either, buf
    // becomes an empty string.
    if (mask.empty()) rootText("netmask", &mask);
    copyOut(buf, kClientTextSize, mask.c_str());
    return 0;
}

// The address is handed over in network byte order, as inet_pton stores it.
int32_t clientGetBbmdIpAddress(uint32_t* addr) {
    std::string t;
    in_addr a{};
    if (!rootText("bac_bbmd_ip", &t) || inet_pton(AF_INET, t.c_str(), &a) != 1) return -1;
    *addr = a.s_addr;
    return 0;
}

int32_t clientGetTTL(int32_t* ttl) {
    std::string t;
    if (!rootText("bac_ttl", &t)) return -1;
    *ttl = std::atoi(t.c_str());
    return 0;
}

int32_t clientGetObjName(int32_t i, char* buf, int32_t len) {
    DocTreeLock lock(cfg);
    // getObjPtr has already refused negative indexes; obj_ele has its own size and needs its own
    // check.
    if (!getObjPtr(i) || i >= static_cast<int32_t>(obj_ele.size())) return -1;
    const char* t = obj_ele[i]->getAttrText("name");
    if (!t) return -1;
    copyOut(buf, len, t);
    return 0;
}
