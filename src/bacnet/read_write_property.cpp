// ReadProperty and WriteProperty: the request decoder, the handler that
// hands the property to the Device object or the point objects, and the
// ReadProperty ComplexACK.
#include <cstring>

#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "bacnet/property_request.h"

namespace {

// Request ::= SEQUENCE { objectIdentifier [0], propertyIdentifier [1],
//   propertyArrayIndex [2] OPTIONAL, propertyValue [3] (write),
//   priority [4] Unsigned (1..16) OPTIONAL (write) }
struct rw_request_t {
    uint32_t objid = 0;
    uint32_t property = 0;
    int32_t index = -1;
};

// The value of a WriteProperty from its opening tag on; the priority after
// its closing tag. A request that ends before the closing tag is written
// as it stands.
frDecode decodeWriteValue(const uint8_t*& pos, const uint8_t* end, frValue* v, uint16_t* error) {
    if (dPEEK(pos, end) < 0) return kDecodeMissing;
    if (dPEEK(pos, end) != openingTag(3)) return kDecodeBadTag;
    ++pos;
    frDecode d = decodePrimitives(pos, end, v, closingTag(3), error);
    if (d != kDecodeOk) return d;
    if (dPEEK(pos, end) < 0) {
        v->priority = 0;
        return kDecodeOk;
    }
    ++pos;
    return decodePriority(pos, end, 4, v);
}

frDecode decodeRequest(const uint8_t*& pos, const uint8_t* end, bool write, rw_request_t* r, frValue* v,
                       uint16_t* error) {
    frDecode d = contextUnsigned(pos, end, 0, &r->objid);
    if (d == kDecodeOk) d = contextUnsigned(pos, end, 1, &r->property);
    if (d != kDecodeOk) return d;
    int tag = dPEEK(pos, end);
    if (tag >= 0 && (tag >> 4) == 2) {
        uint32_t index = 0;
        d = contextUnsigned(pos, end, 2, &index);
        if (d != kDecodeOk) return d;
        r->index = static_cast<int32_t>(index);
    }
    return write ? decodeWriteValue(pos, end, v, error) : kDecodeOk;
}

// The acknowledged identifier: the wildcard instance stands for the Device.
uint32_t acknowledgedId(uint32_t objid) {
    return (objid & kWildcardInstance) == kWildcardInstance ? makeObjectId(kObjectTypeDevice, di.instance) : objid;
}

}  // namespace

frPacket* HandleReadWriteProperty(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue* v) {
    bool write = v->priority == 0xFF;
    uint8_t service = write ? kServiceWriteProperty : kServiceReadProperty;
    const uint8_t* pos = req;
    rw_request_t r;
    uint16_t error = kResultOk;
    frDecode d = decodeRequest(pos, req + reqlen, write, &r, v, &error);
    if (d != kDecodeOk) return frRefuseDecode(p, invokeid, service, d, error);
    if (isSelector(r.property)) {
        SendError(p, invokeid, service, kErrUnknownProperty >> 8, kErrUnknownProperty & 0xFF);
        return p;
    }
    uint16_t result = frPropertyCallee(p, r.objid, r.property, r.index, write, v, nullptr);
    if (!frSucceeded(result))
        frSendFailure(p, invokeid, service, result);
    else if (write)
        SendSACK(p, invokeid, service);
    else
        SendCACK(p, invokeid, acknowledgedId(r.objid), r.property, r.index, v);
    frReleaseValue(v);
    return p;
}

namespace {

// ReadProperty-ACK ::= SEQUENCE { objectIdentifier [0], propertyIdentifier [1],
//   propertyArrayIndex [2] OPTIONAL, propertyValue [3] }
// Everything before the value, its opening tag included.
uint8_t* readAckHead(uint8_t* pos, uint8_t* end, uint8_t invokeid, uint32_t objid, uint32_t property, int32_t index) {
    pos = eOCTET(pos, end, kPduComplexAckOctet);
    pos = eOCTET(pos, end, invokeid);
    pos = eOCTET(pos, end, kServiceReadProperty);
    pos = etagOBJECTID(pos, end, contextTag(0), objid);
    pos = eDWORD(pos, end, property, contextTag(1), false);
    if (index != -1) pos = eDWORD(pos, end, static_cast<uint32_t>(index), contextTag(2), false);
    return eOCTET(pos, end, openingTag(3));
}

// The reply may be as large as the arrival port's largest reply, whatever
// the value, so a long name or a whole priority array reaches a routed peer.
size_t readAckSize(uint8_t port) {
    size_t maxR = macMaxRPDU(port);
    return maxR < kReplyWorkSize ? maxR : kReplyWorkSize;
}

}  // namespace

int frReadAckValueRoom(uint8_t port, uint32_t property, int32_t index) {
    uint8_t head[kReplyWorkSize];
    uint8_t* end = head + readAckSize(port);
    uint8_t* pos = readAckHead(head, end, 0, 0, property, index);
    return pos ? static_cast<int>(end - pos) - 1 : -1;  // less the closing tag
}

void SendCACK(frPacket* p, uint8_t invokeid, uint32_t objid, uint32_t property, int32_t index, frValue* v) {
    uint8_t apdu[kReplyWorkSize];
    uint8_t* end = apdu + readAckSize(p->peer.port);
    uint8_t* pos = readAckHead(apdu, end, invokeid, objid, property, index);
    int encoded = pos ? EncodePropertyValue(pos, v, static_cast<int>(end - pos) - 1) : kEncodeNoRoom;
    if (encoded == kEncodeOk) pos = eOCTET(pos, end, closingTag(3));
    if (encoded == kEncodeOk && pos)
        frSendReply(p, apdu, static_cast<uint16_t>(pos - apdu));
    else if (encoded == kEncodeUnknownType)
        frSendFailure(p, invokeid, kServiceReadProperty, kErrNotEncodable);
    else
        SendReject(p, invokeid, kRejectReasonOther);
}
