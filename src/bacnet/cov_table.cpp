// The subscription tables: created at start, one entry per subscriber,
// address, process and object; renewals keep their place, removals close
// the gap.
#include <cstdio>
#include <cstring>

#include "bacnet/cov.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"

// A subscription request is routed by object type to one of two tables, looked up by subscriber
// and object, and then cancelled, renewed or added. Three parallel arrays describe each entry, so
// every move or reset has to treat data, lastvals and laststatus alike. The entries in use are
// always the first count ones. covCreateTables has to run before the first subscription, because
// until then both tables have no room.
cov_table_t covAnalog;
cov_table_t covBinary;

namespace {

constexpr uint8_t kStatusFlagBits = 4;

// Clamps the configured number: -1 gives 0 and 5000 gives 4096. With 0 the table exists but
// refuses every addition.
uint32_t capacity(int32_t configured) {
    if (configured < 0) return 0;
    return static_cast<uint32_t>(configured < kMaxCOVTableEntries ? configured : kMaxCOVTableEntries);
}

// Allocates the full capacity at once. Later code moves entries and changes count but never the
// size of the arrays, so data.size() stays the capacity.
void createTable(cov_table_t& t, int32_t configured, bool analog) {
    uint32_t n = capacity(configured);
    t.analog = analog;
    t.emptyval = analog ? kNoLastAnalog : kNoLastBinary;
    t.data.assign(n, frCOVNotice());
    t.lastvals.assign(n, t.emptyval);
    t.laststatus.assign(n, 0);
    t.count = 0;
}

// The object types are numbered in blocks: 0 to 2 are the analog ones and 3 to 5 the binary ones.
bool isAnalogType(uint32_t type) { return type <= kTypeAnalogValue; }
bool isBinaryType(uint32_t type) { return type >= kTypeBinaryInput && type <= kTypeBinaryValue; }

// The whole subscriber address: port, MAC, network and remote address.
bool sameSubscriber(const frAddress& a, const frAddress& b) {
    // The lengths are compared before the octets, so a.maclen and a.rlen bound both sides. The
    // limit of 8 keeps the comparison within that many octets even for a larger length.
    return a.port == b.port && a.maclen == b.maclen && std::memcmp(a.mac, b.mac, a.maclen < 8 ? a.maclen : 8) == 0 &&
           a.net == b.net && a.rlen == b.rlen && std::memcmp(a.radr, b.radr, a.rlen < 8 ? a.rlen : 8) == 0;
}

// Returns the index of the entry with the same process, address and object, or -1. One process may
// hold several entries for different objects, so the search goes on after a mismatching object.
int findSubscription(const cov_table_t& t, const frCOVNotice& cp) {
    for (uint32_t i = 0; i < t.count; ++i) {
        const frCOVNotice& s = t.data[i];
        if (s.processid != cp.processid || !sameSubscriber(s.addr, cp.addr)) continue;
        if (t.analog)
            std::printf("i=%d covlist.data[i].objid=%08X cp->objid=%d cp->cancel=%s (%d)\n", static_cast<int>(i),
                        s.objid, static_cast<int>(cp.objid), cp.cancel ? "true" : "FALSE", cp.cancel);
        if (s.objid == cp.objid) return static_cast<int>(i);
    }
    return -1;
}

// Makes the values just given to the subscriber the base of the next comparison, so the second
// timer reports only what changes after this point.
void remember(cov_table_t& t, uint32_t i, const frCOVNotice& n) {
    t.lastvals[i] = n.values[0].value;
    t.laststatus[i] = n.values[1].data[0];
}

// Restarts the lifetime in place. Address, process and object are already equal, as the entry was
// found by them. The comparison base is moved to the present values too, which the caller gets
// back in cp.
uint16_t renew(cov_table_t& t, uint32_t i, frCOVNotice* cp, int objIndex) {
    frCOVNotice& s = t.data[i];
    s.lifetime = cp->lifetime;
    // A lifetime of 0 asks for a subscription that never runs out. The flag is needed because a
    // stored 0 otherwise means expired.
    s.indefinite = cp->lifetime == 0;
    s.confirmed = cp->confirmed;  // later notices take the form the renewal asked for
    std::printf("Updated a COV subscription for objid %d - PID=%d Lifetime=%d sec\n", static_cast<int>(cp->objid),
                static_cast<int>(cp->processid), static_cast<int>(cp->lifetime));
    covFillValues(objIndex, t.analog, cp);
    remember(t, i, *cp);
    return 0;
}

// Appends at index count. The caller has checked that there is room and that the object exists.
uint16_t add(cov_table_t& t, frCOVNotice* cp, int objIndex) {
    uint32_t i = t.count;
    cp->indefinite = cp->lifetime == 0;
    if (t.analog)
        std::printf("Received a COV subscription for objid %d- PID=%d Lifetime=%d sec\n", static_cast<int>(cp->objid),
                    static_cast<int>(cp->processid), static_cast<int>(cp->lifetime));
    else
        std::printf("Received a COV subscription for Binary objid %d - PID=%d Lifetime=%d sec %d msec\n",
                    static_cast<int>(cp->objid), static_cast<int>(cp->processid), static_cast<int>(cp->lifetime),
                    static_cast<int>(cp->lifetime));
    covFillValues(objIndex, t.analog, cp);
    // Copied after the indefinite flag and the values are set, so the stored entry has them as
    // well.
    t.data[i] = *cp;
    remember(t, i, *cp);
    ++t.count;
    return 0;
}

}  // namespace

void covCreateTables() {
    createTable(covAnalog, bac_acov, true);
    createTable(covBinary, bac_bcov, false);
}

int covObjectIndex(uint32_t objid) {
    int32_t index = clientGetObjIndexByID(objid);
    return objRecord(index) && getObjPtr(index) ? index : -1;
}

// Builds the two values in fixed places: the present value at 0 and the status flags at 1. The
// change detection and remember rely on that order.
bool covFillValues(int objIndex, bool analog, frCOVNotice* n) {
    glv_t pv;
    uint8_t flags = 0;
    objPresentValue(objIndex, &pv);
    bool flagsRead = objStatusFlags(objIndex, &flags) == kResultOk;
    n->count = 2;
    n->values[0] = frCOVValue();
    n->values[0].property = kPidPresentValue;
    n->values[0].type = analog ? kTagReal : kTagEnumerated;
    // For an analog point these are the bits of the float, not a converted integer.
    n->values[0].value = pv.u;
    n->values[1] = frCOVValue();
    n->values[1].property = kPidStatusFlags;
    n->values[1].type = kTagBitString;
    // For a bit string the value field holds the number of bits, and the bits themselves are in
    // data.
    n->values[1].value = kStatusFlagBits;
    n->values[1].data[0] = flags;
    return flagsRead;
}

// A cancellation is looked at before the table's room: cancelling what
// does not exist succeeds even in a full table.
uint16_t fraSubscribeCOV(frCOVNotice* cp) {
    uint32_t type = objectTypeOf(cp->objid);
    if (!isAnalogType(type) && !isBinaryType(type)) return kErrUnknownObject;
    cov_table_t& t = isAnalogType(type) ? covAnalog : covBinary;
    int i = findSubscription(t, *cp);
    int objIndex = covObjectIndex(cp->objid);
    if (i >= 0) {
        if (cp->cancel) {
            if (t.analog)
                std::printf("Deleted a COV subscription for objid %d - PID=%d idx=%d\n", static_cast<int>(cp->objid),
                            static_cast<int>(cp->processid), i);
            covDelete(t, static_cast<uint32_t>(i));
            return 0;
        }
        if (objIndex < 0) {
            std::printf("COV subscription has wrong instance %d\n", static_cast<int>(cp->objid & kWildcardInstance));
            return kErrUnknownObject;
        }
        return renew(t, static_cast<uint32_t>(i), cp, objIndex);
    }
    if (cp->cancel) return 0;
    if (t.count >= t.data.size()) return kErrResources;
    if (objIndex < 0 || objRecord(objIndex)->objtype != type) return kErrUnknownObject;
    return add(t, cp, objIndex);
}

// Closes the gap in all three arrays. With count 4 and i 1, entries 2 and 3 move to 1 and 2, slot
// 3 is reset and count becomes 3. Indexes above i and references into the table are stale
// afterwards.
void covDelete(cov_table_t& t, uint32_t i) {
    if (i >= t.data.size()) {
        std::printf("Invalid table index\n");
        return;
    }
    // An index within the capacity but beyond the used entries is ignored without a trace.
    if (t.count == 0 || i >= t.count) return;
    for (uint32_t k = i; k + 1 < t.count; ++k) {
        t.data[k] = t.data[k + 1];
        t.lastvals[k] = t.lastvals[k + 1];
        t.laststatus[k] = t.laststatus[k + 1];
    }
    uint32_t last = t.count - 1;
    t.data[last] = frCOVNotice();
    t.lastvals[last] = t.emptyval;
    t.laststatus[last] = 0;
    --t.count;
}

uint32_t fraGetNumberOfCOVSubscriptions() { return covAnalog.count + covBinary.count; }

namespace {

// A B/IP MAC is listed with its port high octet first.
void listEntry(const frCOVNotice& s, bool analog, frCOVSubscription* e) {
    *e = frCOVSubscription();
    e->valid = 1;
    e->network = s.addr.net;
    e->maclen = s.addr.maclen;
    std::memcpy(e->mac, s.addr.mac, sizeof e->mac);
    if (s.addr.maclen == kBipMacLength) {
        e->mac[4] = s.addr.mac[5];
        e->mac[5] = s.addr.mac[4];
    }
    e->processid = s.processid;
    e->objid = s.objid;
    e->property = kPidPresentValue;
    e->arrayindex = -1;
    e->confirmed = s.confirmed;
    e->hasincrement = analog;
    // An indefinite subscription is listed with 0 seconds remaining.
    e->timeremaining = s.indefinite ? 0 : s.lifetime;
    int k = covObjectIndex(s.objid);
    // The increment is read from the object at listing time. It is 0 for binary points and for an
    // analog object that is no longer found.
    e->increment = analog && k >= 0 ? objRecord(k)->covinc : 0.0f;
}

}  // namespace

// Lists the analog entries first and the binary ones after them, at most n in total. The number
// written is not returned, so the caller needs fraGetNumberOfCOVSubscriptions beforehand.
uint16_t fraGetCOVSubscriptions(frCOVSubscription* list, uint32_t n) {
    if (!list) return kResultOk;
    uint32_t at = 0;
    for (uint32_t i = 0; i < covAnalog.count && at < n; ++i) listEntry(covAnalog.data[i], true, &list[at++]);
    for (uint32_t i = 0; i < covBinary.count && at < n; ++i) listEntry(covBinary.data[i], false, &list[at++]);
    return kResultOk;
}
