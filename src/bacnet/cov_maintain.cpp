// The once-a-second COV work: ages the subscriptions and notifies the
// changes, analog table first. A removal ends that table's scan for the
// second.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bacnet/cov.h"
#include "core/object_table.h"

namespace {

// Each second both tables are walked: an entry is aged first, then the object's present value and
// flags are read into a fresh notice, compared with what was last reported, and sent if they
// differ enough. The tables' lastvals and laststatus arrays are the memory between passes. Analog
// values are stored as raw float bits, which have to be turned back into a float before any
// arithmetic.
float asFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// False when the subscription's time ran out and it was removed.
bool age(cov_table_t& t, uint32_t i) {
    frCOVNotice& s = t.data[i];
    if (s.indefinite) return true;
    if (s.lifetime > 0) --s.lifetime;
    if (!t.analog) std::printf("idx=%d TTL=%d\n", static_cast<int>(i), static_cast<int>(s.lifetime));
    if (s.lifetime > 0) return true;
    std::printf(t.analog ? "Deleted a COV subscription for objid %d - PID=%d\n"
                         : "Deleted a Binary COV subscription for objid %d - PID=%d\n",
                static_cast<int>(s.objid), static_cast<int>(s.processid));
    // The trace above comes first because s refers to slot i, which holds another subscription or
    // a blank one after the removal.
    covDelete(t, i);
    return false;
}

// Small analog changes add up: the last value stays until the increment
// is reached. A value that stays where it was is no change, whatever the
// increment (0 included).
bool analogChanged(const cov_table_t& t, uint32_t i, const frCOVNotice& now, float covinc) {
    float value = asFloat(now.values[0].value);
    float last = asFloat(t.lastvals[i]);
    uint8_t status = now.values[1].data[0];
    bool statusChanged = status != t.laststatus[i];
    bool valueChanged = !(value == last);
    if (!valueChanged && !statusChanged) return false;
    std::printf("COV Note: i=%d, covlist.dlastvals[i]=%f, status=0x%x\n", static_cast<int>(i),
                static_cast<double>(last), status);
    return (valueChanged && std::fabs(value - last) >= covinc) || statusChanged;
}

// Combines the subscriber's fields with the values already in now. The last value and flags are
// recorded before the send, whatever its outcome, so the next comparison starts from this report.
void notify(cov_table_t& t, uint32_t i, frCOVNotice& now) {
    const frCOVNotice& s = t.data[i];
    now.addr = s.addr;
    now.processid = s.processid;
    now.objid = s.objid;
    now.confirmed = s.confirmed;
    now.lifetime = s.lifetime;
    now.indefinite = s.indefinite;
    t.lastvals[i] = now.values[0].value;
    t.laststatus[i] = now.values[1].data[0];
    if (frcCOVNotify(&now, nullptr) != 0) std::printf("frcCOVNotify failure in %u", s.processid);
}

void maintain(cov_table_t& t) {
    for (uint32_t i = 0; i < t.count; ++i) {
        if (!age(t, i)) return;
        int k = covObjectIndex(t.data[i].objid);
        if (k < 0) continue;
        frCOVNotice now;
        if (!covFillValues(k, t.analog, &now)) return;
        bool changed;
        if (t.analog) {
            std::printf("maintainCOV: status_flag=0x%x, tmpFloat=%f\n", now.values[1].data[0],
                        static_cast<double>(asFloat(now.values[0].value)));
            changed = analogChanged(t, i, now, objRecord(k)->covinc);
        } else {
            // With 1 stored as the last value, a raw 5 becomes 1 here and is no change.
            now.values[0].value = now.values[0].value != 0 ? 1 : 0;
            changed = now.values[0].value != t.lastvals[i] || now.values[1].data[0] != t.laststatus[i];
        }
        if (changed) notify(t, i, now);
    }
}

}  // namespace

void fraSecondTimer() {
    maintain(covAnalog);
    maintain(covBinary);
}
