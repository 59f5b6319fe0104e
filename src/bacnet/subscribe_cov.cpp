// SubscribeCOV: the request decoder, the subscription and the reply; an
// added or renewed subscription gets its first notification right after
// the SimpleACK.
#include "bacnet/cov.h"

namespace {

constexpr uint8_t kMaxFieldOctets = 4;

bool tagged(const uint8_t* pos, const uint8_t* end, unsigned tag) { return pos < end && (*pos >> 4) == tag; }

// A context-tagged field of that number, up to 4 octets high octet first;
// false for another tag or a field that runs past end.
bool field(const uint8_t*& pos, const uint8_t* end, unsigned tag, uint32_t* out) {
    if (!tagged(pos, end, tag)) return false;
    uint8_t n = *pos & 7;
    if (n > kMaxFieldOctets || end - pos < 1 + n) return false;
    ++pos;
    uint32_t v = 0;
    for (uint8_t i = 0; i < n; ++i) v = v << 8 | *pos++;
    *out = v;
    return true;
}

// SubscribeCOV-Request ::= SEQUENCE { subscriberProcessIdentifier [0],
//   monitoredObjectIdentifier [1], issueConfirmedNotifications [2] OPTIONAL,
//   lifetime [3] OPTIONAL }; without [2] it is a cancellation.
bool decode(const uint8_t* req, uint16_t reqlen, frCOVNotice* cp) {
    const uint8_t* pos = req;
    const uint8_t* end = req + reqlen;
    if (!field(pos, end, 0, &cp->processid) || !field(pos, end, 1, &cp->objid)) return false;
    // Only a request without the flag cancels; a flag cut short or too long
    // is malformed.
    if (!tagged(pos, end, 2)) {
        cp->cancel = 1;
        return true;
    }
    uint32_t confirmed = 0;
    if (!field(pos, end, 2, &confirmed)) return false;
    cp->confirmed = confirmed == 1;
    return field(pos, end, 3, &cp->lifetime);
}

}  // namespace

frPacket* HandleSubscribeCOV(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue*) {
    frCOVNotice cp;
    if (!decode(req, reqlen, &cp)) return frRejected(p, invokeid, kRejectReasonInvalidTag);
    cp.addr = p->peer;
    cp.count = 0;
    uint16_t r = fraSubscribeCOV(&cp);
    if (r != 0) {
        SendError(p, invokeid, kServiceSubscribeCOV, r >> 8, r & 0xFF);
        return p;
    }
    SendSACK(p, invokeid, kServiceSubscribeCOV);
    if (cp.count != 0) frcCOVNotify(&cp, nullptr);
    return p;
}
