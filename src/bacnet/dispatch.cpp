// The application-layer entry: one received packet per call, dispatched by
// PDU type; replies to the device's own confirmed requests complete the
// waiting request; confirmed requests go to their service handler.
#include <cstring>

#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "platform/table.h"

namespace {

uint8_t pduType(const frPacket* p) { return static_cast<uint8_t>(p->apdu[0] >> 4); }

// A reply completes a request only when it comes from where the request
// went, so a stranger cannot complete it by guessing the invoke id.
bool sameAddress(const frAddress& a, const frAddress& b) {
    if (a.port != b.port || a.maclen != b.maclen || a.net != b.net) return false;
    if (std::memcmp(a.mac, b.mac, a.maclen < 8 ? a.maclen : 8) != 0) return false;
    return a.net == 0 || (a.rlen == b.rlen && std::memcmp(a.radr, b.radr, a.rlen < 8 ? a.rlen : 8) == 0);
}

struct reply_key_t {
    const frAddress* from;
    uint8_t invokeid;
    int service;  // -1: any service
};

bool matchesReply(const frPacket* request, const void* arg) {
    const auto* k = static_cast<const reply_key_t*>(arg);
    return request->invokeid == k->invokeid && (k->service < 0 || request->service == k->service) &&
           sameAddress(request->peer, *k->from);
}

frPacket* takeRequest(const frPacket* reply, bool withService) {
    reply_key_t key{&reply->peer, reply->apdu[1], withService ? reply->apdu[2] : -1};
    return TakeQ(&confirmq, matchesReply, &key);
}

frPacket* confirmedRequest(frPacket* p) {
    if (p->apdu[0] & kPduSegmented) {
        SendAbort(p, p->apdu[2], kAbortReasonSegmentation);
        return p;
    }
    return HandleConfirmedReq(p);
}

frPacket* unconfirmedRequest(frPacket* p) {
    HandleUnconfirmedReq(p);
    return p;
}

frPacket* simpleAck(frPacket* p) {
    if (frPacket* request = takeRequest(p, true)) {
        if (frValue* v = request->result) {
            v->type = kValueClientAck;
            v->status = 0xFF;
        }
        frcComplete(request, kClientAcknowledged);
    }
    return p;
}

// A segmented ComplexACK gets the client's Abort; its request times out.
frPacket* complexAck(frPacket* p) {
    if (p->apdu[0] & kPduSegmented) {
        const uint8_t abort[] = {kPduAbort << 4, p->apdu[1], kAbortReasonSegmentation};
        frSendReply(p, abort, sizeof abort);
        return p;
    }
    if (frPacket* request = takeRequest(p, true)) {
        if (frValue* v = request->result) {
            HandleCACK(p->apdu, p->length, v);
            v->status = 0xFF;
        }
        frcComplete(request, kClientAcknowledged);
    }
    return p;
}

frPacket* segmentAck(frPacket* p) {
    if (!(p->apdu[0] & kPduSentByServer)) SendAbort(p, p->apdu[1], kAbortReasonInvalidApdu);
    return p;
}

// Error-PDU ::= 0x50, invoke id, service, error class ENUMERATED, error code ENUMERATED
frPacket* errorPdu(frPacket* p) {
    const uint8_t* pos = p->apdu + 3;
    const uint8_t* end = p->apdu + p->length;
    uint32_t errorClass = dENUM(pos, end);
    uint32_t errorCode = dENUM(pos, end);
    if (!pos) return p;  // cut off: the request is left to time out
    if (frPacket* request = takeRequest(p, false)) frcFail(request, (errorClass << 8) + errorCode, kClientFailed);
    return p;
}

frPacket* rejectPdu(frPacket* p) {
    if (frPacket* request = takeRequest(p, false)) frcFail(request, kRejectBase + p->apdu[2], kClientFailed);
    return p;
}

frPacket* abortPdu(frPacket* p) {
    if (frPacket* request = takeRequest(p, false)) frcFail(request, kAbortBase + p->apdu[2], kClientFailed);
    return p;
}

struct pdu_handler_t {
    uint8_t type;
    uint8_t header;  // APDU octets read before the service data
    frPacket* (*handle)(frPacket* p);
};

// PDU types 8 to 15 have no row: they are dropped.
const pdu_handler_t kPduHandlers[] = {
    {kPduConfirmedRequest, 4, confirmedRequest},
    {kPduUnconfirmedRequest, 2, unconfirmedRequest},
    {kPduSimpleAck, 3, simpleAck},
    {kPduComplexAck, 3, complexAck},
    {kPduSegmentAck, 2, segmentAck},
    {kPduError, 3, errorPdu},
    {kPduReject, 3, rejectPdu},
    {kPduAbort, 3, abortPdu},
};

frPacket* dispatch(frPacket* p) {
    if (p->length == 0) return p;
    const pdu_handler_t* h = findRow(kPduHandlers, &pdu_handler_t::type, pduType(p));
    return !h || p->length < h->header ? p : h->handle(p);
}

// A confirmed request that has waited longer than the APDU timeout has
// been retried or given up by its client; answering it would only hold
// up the requests behind it. So is the oldest while more wait than one
// pass each answers in half the timeout, so that a request arriving now is
// still answered in time. Unconfirmed requests and replies are kept.
bool expired(const frPacket* p, uint32_t now, uint32_t waiting) {
    if (p->length == 0 || pduType(p) != kPduConfirmedRequest) return false;
    if (waiting > apduTimeout / 2 / kEnginePassMs) return true;
    return static_cast<int32_t>(now - p->queuedms) > static_cast<int32_t>(apduTimeout);
}

}  // namespace

uint32_t frExpiredRequests = 0;

void frMain() {
    uint32_t now = platTickMs();
    frPacket* p = GetQ(&alq);
    for (; p && expired(p, now, CountQ(&alq)); p = GetQ(&alq)) {
        ++frExpiredRequests;
        npoolFreePacket(p);
    }
    if (!p) return;
    npoolFreePacket(dispatch(p));
}
