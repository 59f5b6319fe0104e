// The data access layer: point lookups, device and network settings, the
// channel configuration, present values, status and the retained memory.
// Configuration texts are read under cfg's tree lock and copied out.
#include "core/data_access.h"

#include <arpa/inet.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/config_docs.h"
#include "core/data_access_private.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "core/rtc_memory.h"
#include "core/util.h"
#include "core/vocab_tables.h"

namespace dal {

// Serves points by index and settings by name to the other subsystems. The lookups turn an
// instance, id or name into an index, which the remaining point calls check through point() before
// touching a record. obj_ele runs parallel to the point records and gives a point's configuration
// element, to be used while cfg's tree lock is held. Texts pass through rootText or channelText
// into a local string and are converted or cut to the caller's buffer after the lock is released.
// Bad input gives kRefused in these calls, while the lookups return the index itself on success.
Element* channel(int32_t i) {
    if (!point(i) || i >= static_cast<int32_t>(obj_ele.size())) return nullptr;
    return obj_ele[i];
}

int32_t copyOut(char* buf, int32_t len, const char* text) {
    if (!buf || len < 1) return 0;
    size_t n = std::strlen(text);
    // Cuts the text to leave room for the terminator: "Main Street" with len 5 stores "Main" and
    // returns 4. The cast is sound because len is at least 1 here.
    if (n > static_cast<size_t>(len - 1)) n = static_cast<size_t>(len - 1);
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return static_cast<int32_t>(n);
}

}  // namespace dal

using namespace dal;

namespace {

// A text of the main configuration's root, copied out; false when missing.
bool rootText(orv_tag_t tag, std::string* out) {
    DocTreeLock lock(cfg);
    const char* t = cfg && cfg->m_root ? cfg->m_root->getChildText(orv_tags[tag]) : nullptr;
    // out stays untouched when the text is missing; clientGetNetmask relies on that to keep its
    // empty string.
    if (!t) return false;
    *out = t;
    return true;
}

// A text of point i's chn_cfg element (a child, or an attribute when
// attr), copied out; false for a bad index or a missing text.
bool channelText(int32_t i, orv_tag_t tag, std::string* out, bool attr = false) {
    // Taken before channel() so that the element and its text stay under the lock until the copy
    // is made.
    DocTreeLock lock(cfg);
    Element* chn = channel(i);
    if (!chn) return false;
    const char* t = attr ? chn->getAttrText(orv_tags[tag]) : chn->getChildText(orv_tags[tag]);
    if (!t) return false;
    *out = t;
    return true;
}

int32_t channelTextOut(int32_t i, orv_tag_t tag, bool attr, char* buf, int32_t len) {
    std::string text;
    // A len below 1 is refused here, since copyOut would only return 0. A text that had to be cut
    // still counts as success.
    if (len < 1 || !channelText(i, tag, &text, attr)) return kRefused;
    copyOut(buf, len, text.c_str());
    return 0;
}

// The types for which clientGetObjStatus treats a NaN scaled value as a fault.
bool isThermistor(int32_t chnType) {
    return chnType == kChnInputThm10kT2 || chnType == kChnInputThm10kT3 || chnType == kChnInputThm20kT4 ||
           chnType == kChnInputThm100kA;
}

}  // namespace

// Point records and lookups ------------------------------------------------

obj_data_t* getObjPtr(int32_t i) {
    // Returns the live record, not a copy, so writes through it change the point table.
    if (!client_obj || i < 0 || i >= client_obj_qty) return nullptr;
    return client_obj[i];
}

int32_t clientGetObjIndexByInstance(int32_t instance) {
    PlatLock lock(&bac_data_mtx);
    // The lock lasts until the index has been read from the iterator.
    auto it = obj_instance_map.find(instance);
    return it == obj_instance_map.end() ? kRefused : it->second;
}

int32_t clientGetObjIndexByID(uint32_t objid) {
    // find, not [], so that asking for an unknown id adds no entry to the map.
    auto it = obj_id_map.find(objid);
    return it == obj_id_map.end() ? kRefused : it->second;
}

int32_t clientGetObjIndexByName(const char* name) {
    if (!name) return kRefused;
    auto it = obj_name_map.find(name);
    return it == obj_name_map.end() ? kRefused : it->second;
}

// Device and network settings ----------------------------------------------

int32_t clientGetDevInstance() { return bac_dev_instance; }

int32_t clientGetDevName(char* buf) {
    std::string name;
    {
        DocTreeLock lock(cfg);
        const char* t = cfg && cfg->m_root ? cfg->m_root->getAttrText(orv_tags[TAG_name]) : nullptr;
        if (!t) return kRefused;
        // Copied inside the block, because t points into the tree and the lock ends with the
        // block.
        name = t;
    }
    // Returns the length of the name, not 0 as the other text getters do. buf must hold
    // kClientTextSize bytes.
    return copyOut(buf, kClientTextSize, name.c_str());
}

const char* clientGetPlatformRevision() { return platformRevision.c_str(); }

// The pointer belongs to the global string and is good only until that string changes.
const char* clientGetBacnetIP() { return bacnetIP.c_str(); }

int32_t clientGetIPAddress(char* buf) {
    copyOut(buf, kClientTextSize, bacnetIP.c_str());
    return 0;
}

int32_t clientGetUdpPort(uint16_t* port) {
    // Base 0 must match portInRange in the command line, so that "0xBAC0" is read as 47808 in both
    // places.
    if (port) *port = static_cast<uint16_t>(std::strtol(bacnetPort.c_str(), nullptr, 0));
    return 0;
}

int32_t clientGetNetmask(char* buf) {
    std::string mask = bacnetNetmask;
    // A mask given on the command line wins over the configured one. With neither, the caller gets
    // an empty string and still 0.
    if (mask.empty()) rootText(TAG_netmask, &mask);
    copyOut(buf, kClientTextSize, mask.c_str());
    return 0;
}

int32_t clientGetBbmdIpAddress(uint32_t* addr) {
    std::string text;
    in_addr a{};
    // addr is written only after inet_pton accepts the text as a dotted IPv4 address; the result
    // is in network byte order.
    if (!addr || !rootText(TAG_bac_bbmd_ip, &text) || inet_pton(AF_INET, text.c_str(), &a) != 1) return kRefused;
    *addr = a.s_addr;
    return 0;
}

int32_t clientGetTTL(int32_t* ttl) {
    std::string text;
    if (!ttl || !rootText(TAG_bac_ttl, &text)) return kRefused;
    *ttl = decimalInt(text.c_str());
    return 0;
}

// Channel configuration ----------------------------------------------------

int32_t clientGetObjName(int32_t i, char* buf, int32_t len) { return channelTextOut(i, TAG_name, true, buf, len); }

int32_t clientGetObjDesc(int32_t i, char* buf, int32_t len) { return channelTextOut(i, TAG_bac_desc, false, buf, len); }

bool usableCovIncrement(float inc) { return std::isfinite(inc) && inc >= 0.0f; }

int32_t clientGetCovIncrement(int32_t i, float* inc) {
    std::string text;
    if (!inc || !channelText(i, TAG_bac_cov_inc, &text)) return kRefused;
    float stored = static_cast<float>(decimalReal(text.c_str()));
    if (!usableCovIncrement(stored)) return kRefused;
    *inc = stored;
    return 0;
}

int32_t clientGetObjRelinquish(int32_t i, glv_t* value) {
    std::string text;
    if (!value || !channelText(i, TAG_initial_val, &text)) return kRefused;
    if (text == "OFF") {
        *value = glv_t(0);
    } else if (integerKind(kindOf(point(i)))) {
        *value = glv_t(decimalInt(text.c_str()));
    } else {
        float stored = static_cast<float>(decimalReal(text.c_str()));
        if (!std::isfinite(stored)) return kRefused;
        value->f = stored;
    }
    return 0;
}

int32_t clientGetObjRange(int32_t i, float* lo, float* hi) {
    obj_data_t* p = point(i);
    if (!p || !lo || !hi) return kRefused;
    int32_t type = p->chn_type;
    int32_t bacType = p->bac_type;
    bool binaryVirtual = type == kChnVirtual && (bacType == 4 || bacType == 5);
    // Relays and binary virtual points span 0 to 1 and 10A outputs 0 to 10. Any other type gets
    // the widest finite range, so a limit check against it passes every finite value.
    if (type == kChnOutputRelay || binaryVirtual) {
        *lo = 0.0f;
        *hi = 1.0f;
    } else if (type == kChnOutput10A) {
        *lo = 0.0f;
        *hi = 10.0f;
    } else {
        *lo = -FLT_MAX;
        *hi = FLT_MAX;
    }
    return 0;
}

// Values and status --------------------------------------------------------

int32_t clientGetObjData(int32_t i, float* value) {
    obj_data_t* p = point(i);
    glv_t v;
    // The arguments are checked before the read, and value is left alone on refusal. Integer kinds
    // are converted to float, which is exact only up to 16777216; 16777217 comes back as 16777216.
    if (!p || !value || bacReadPV(i, &v) != 0) return kRefused;
    *value = integerKind(kindOf(p)) ? static_cast<float>(v.u) : v.f;
    return 0;
}

int32_t clientGetObjStatus(int32_t i, uint16_t* status) {
    obj_data_t* p = point(i);
    if (!p || !status) return kRefused;
    *status = p->fault || (isThermistor(p->chn_type) && std::isnan(p->val_scl.load())) ? 1 : 0;
    return 0;
}

int32_t clientOverridePV(int32_t i, float* value) {
    if (!point(i) || !value) return kRefused;
    // Raised before the override is tried, so it stays set even when bacOverridePV fails.
    vtResetFlag = 1;
    return bacOverridePV(i, value);
}

// A pulse input's cell keeps its count as an unsigned integer, which is
// what the point table reads back at start and on a reload; any other
// point's cell keeps the value as a word of its kind, as a saved command.
int32_t clientWrScl(int32_t i, float x) {
    obj_data_t* p = point(i);
    // A cell of -1 means the point has no retained memory, and the write is refused before
    // anything changes.
    if (!p || p->rtc_cell == -1) return kRefused;
    int32_t count = truncToInt32(x);
    orvella_reset_accumulator(i, count);
    glv_t cell(count);
    // The cell starts as the truncated integer and is replaced by the float for real kinds.
    // Writing 72.5 to a real point stores 72.5 in the cell and 72 in val_raw; writing 12.7 to a
    // pulse input stores 12 in both, while val_scl keeps 12.7.
    if (p->chn_type != kChnInputPulse && !integerKind(kindOf(p)) && kindOf(p) != VALUE_SIGNED) cell.f = x;
    rtcSramWrite(p->rtc_cell, &cell);
    p->val_raw = count;
    p->val_scl = x;
    return bacWrInputPV(i, &x);
}

int32_t writeRaw(int32_t i, int32_t raw) {
    obj_data_t* p = point(i);
    if (!p) return kRefused;
    // An unchanged value returns early, so dirty is set only by a real change.
    if (raw == p->val_raw) return 0;
    PlatLock lock(obj_data_mtx);
    p->val_raw = raw;
    p->dirty = 1;
    return 0;
}

// Retained memory ------------------------------------------------------------

glv_t clientSramRead(int32_t n) {
    // rtcSramRead copies nothing for an index outside 0 to 600, so such a read returns kRtcErased,
    // just like an erased cell.
    glv_t v(kRtcErased);
    rtcSramRead(n, &v);
    return v;
}

// Passes on rtcSramWrite's result, so an index outside the cells gives -1.
int32_t clientSramWrite(int32_t n, glv_t value) { return rtcSramWrite(n, &value); }
