// The device's own requests: the request headers to a peer, invoke ids,
// ReadProperty and WriteProperty, the confirmed-request queue's outcomes
// and timeouts, and the remote device table.
#include <cstring>
#include <new>

#include "bacnet/engine.h"
#include "bacnet/packet.h"

uint8_t nextInvokeID = 0;

namespace {

constexpr uint16_t kRequestHeaderPacketSize = 100;
constexpr uint16_t kPropertyRequestPacketSize = 1500;
constexpr uint32_t kDeviceTableGrowth = 4;

// Max segments 0; max APDU 480 octets on MS/TP, 1476 on every other port.
uint8_t maxApduOctet(uint8_t port) { return port == kPortMstp ? 0x03 : 0x05; }

// A packet of that size whose network header addresses `to`; apdu and
// length stand after it.
frPacket* requestPacket(const frAddress& to, bool confirmed, uint16_t size) {
    frPacket* p = npoolGetPacket(size);
    if (!p) return nullptr;
    p->peer = to;
    p->apdu = frNetworkHeader(p->npdu, to, confirmed);
    return p;
}

void appendHeader(frPacket* p, const uint8_t* octets, uint16_t n) {
    std::memcpy(p->apdu, octets, n);
    p->apdu += n;
    p->length = static_cast<uint16_t>(p->apdu - p->npdu);
}

// Confirmed-Request ::= 0x00, max segments / max APDU, invoke id, service choice
frPacket* confirmedRequest(const frAddress& to, uint8_t service, uint16_t* error, frValue* result, uint16_t size) {
    frPacket* p = CountQ(&confirmq) < kConfirmedQueueCapacity ? requestPacket(to, true, size) : nullptr;
    if (!p) {
        if (error) *error = kErrResources;
        return nullptr;
    }
    const uint8_t header[] = {kPduConfirmedRequest << 4, maxApduOctet(to.port), nextInvokeID++, service};
    appendHeader(p, header, sizeof header);
    p->invokeid = header[2];
    p->service = service;
    p->result = result;
    p->secondsleft = di.apdutimeout;
    p->flags = kFlagAwaitingReply;
    return p;
}

// The value types a write carries, encoded as for a reply; any other type
// sends nothing between the opening and closing tags.
const uint8_t kWriteValueTypes[] = {
    kTagNull,       kTagBoolean,   kTagUnsigned,   kTagSigned, kTagReal, kTagDouble,   kTagOctetString,
    kTagCharString, kTagBitString, kTagEnumerated, kTagDate,   kTagTime, kTagObjectId, kValueObjectIdList,
};

uint8_t* encodeWriteValue(uint8_t* pos, uint8_t* end, const frValue& v) {
    for (uint8_t type : kWriteValueTypes) {
        if (type != v.type) continue;
        frValue one = v;
        one.count = 0;  // a single value, never an array
        return EncodePropertyValue(pos, &one, static_cast<int>(end - pos)) == kEncodeOk ? pos : nullptr;
    }
    return pos;
}

// ReadProperty-Request ::= SEQUENCE { objectIdentifier [0], propertyIdentifier [1],
//   propertyArrayIndex [2] OPTIONAL }
// WriteProperty-Request adds { propertyValue [3], priority [4] OPTIONAL }.
uint8_t* propertyParameters(uint8_t* pos, uint8_t* end, uint32_t objid, uint32_t property, int32_t index,
                            const frValue* write) {
    pos = etagOBJECTID(pos, end, contextTag(0), objid);
    pos = eDWORD(pos, end, property, contextTag(1), false);
    if (index != -1) pos = eDWORD(pos, end, static_cast<uint32_t>(index), contextTag(2), false);
    if (!write) return pos;
    pos = eOCTET(pos, end, openingTag(3));
    if (pos) pos = encodeWriteValue(pos, end, *write);
    pos = eOCTET(pos, end, closingTag(3));
    if (write->priority != 0) pos = eDWORD(pos, end, write->priority, contextTag(4), false);
    return pos;
}

int notSent(frValue* v, uint32_t reason) {
    v->value = reason;
    return kRequestNotSent;
}

int propertyRequest(const frDevice* d, uint8_t service, uint32_t objid, uint32_t property, int32_t index, frValue* v,
                    bool write) {
    if (commEnabled == kCommDisabled) return notSent(v, kReasonCommDisabled);
    frPacket* p = confirmedRequest(d->address, service, nullptr, v, kPropertyRequestPacketSize);
    if (!p) return notSent(v, kReasonNoPacket);
    uint8_t* end = propertyParameters(p->apdu, p->npdu + npoolNPDUsize(p), objid, property, index, write ? v : nullptr);
    if (!end) {
        npoolFreePacket(p);
        return notSent(v, kReasonNoPacket);
    }
    return frcSendConfirmed(p, end) ? kRequestSent : notSent(v, kReasonNoPacket);
}

void semaphorePost(uint8_t port, uint8_t statusWord) {
    if (port == kPortMstp) {
        bac_status_mstp = statusWord;
        platSemPost(&bac_semaphore_mstp);
    } else {
        bac_status = statusWord;
        platSemPost(&bac_semaphore);
    }
}

bool timedOut(frPacket* p) { return p->secondsleft == 0 || --p->secondsleft <= 1; }

}  // namespace

frPacket* ConfirmedRequestMAC(const frAddress* to, uint8_t service, uint16_t* error, frValue* result) {
    return confirmedRequest(*to, service, error, result, kRequestHeaderPacketSize);
}

// Unconfirmed-Request ::= 0x10, service choice
frPacket* UnconfirmedRequestMAC(const frAddress* to, uint8_t service) {
    frPacket* p = requestPacket(*to, false, kRequestHeaderPacketSize);
    if (!p) return nullptr;
    const uint8_t header[] = {kPduUnconfirmedRequest << 4, service};
    appendHeader(p, header, sizeof header);
    return p;
}

void frcTransmit(frPacket* p, const uint8_t* end) {
    p->length = static_cast<uint16_t>(end - p->npdu);
    macTransmit(p->peer.port, p->peer.mac, p->length, p->npdu);
}

// Queued before it is sent: a reply is taken on this same thread, so it
// cannot overtake the queueing.
bool frcSendConfirmed(frPacket* p, const uint8_t* end) {
    if (p->result) p->result->status = kStatusPending;
    if (!PutQ(&confirmq, p)) {
        npoolFreePacket(p);
        return false;
    }
    frcTransmit(p, end);
    return true;
}

int frcReadProperty(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v) {
    return propertyRequest(d, kServiceReadProperty, objid, property, index, v, false);
}

int frcWriteProperty(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v) {
    return propertyRequest(d, kServiceWriteProperty, objid, property, index, v, true);
}

void frcComplete(frPacket* request, uint8_t statusWord) {
    if (request->result) fraResponse(request->result);
    semaphorePost(request->peer.port, statusWord);
    npoolFreePacket(request);
}

void frcFail(frPacket* request, uint32_t code, uint8_t statusWord) {
    if (frValue* v = request->result) {
        v->status = kStatusCompleted;
        v->type = kValueClientFailure;
        v->value = code;
    }
    frcComplete(request, statusWord);
}

// One pass over the requests queued when it begins, in their order; those
// still waiting go back to the tail.
void frcSecondTimer() {
    for (uint32_t n = CountQ(&confirmq); n > 0; --n) {
        frPacket* p = GetQ(&confirmq);
        if (!p) return;
        if (timedOut(p) || !PutQ(&confirmq, p)) frcFail(p, kOutcomeTimeout, kClientTimedOut);
    }
}

frDevice* frNewDeviceTable(uint32_t n) {
    auto* table = new (std::nothrow) frDevice[n];
    if (table)
        for (uint32_t i = 0; i < n; ++i) table[i].address.maclen = kUnboundMac;
    return table;
}

void frcDefineDevice(const frDevice* d) {
    uint32_t instance = d->instance & kWildcardInstance;
    for (uint32_t i = 0; i < maxdevices; ++i)
        if (devlist[i].instance == instance) return;
    if (devQty >= maxdevices) {
        frDevice* grown = frNewDeviceTable(maxdevices + kDeviceTableGrowth);
        if (!grown) return;
        for (uint32_t i = 0; i < maxdevices; ++i) grown[i] = devlist[i];
        delete[] devlist;
        devlist = grown;
        maxdevices += kDeviceTableGrowth;
    }
    for (uint32_t i = 0; i < maxdevices; ++i) {
        if (devlist[i].instance != kEmptyDeviceInstance) continue;
        devlist[i] = *d;
        devlist[i].instance = instance;
        ++devQty;
        return;
    }
}
