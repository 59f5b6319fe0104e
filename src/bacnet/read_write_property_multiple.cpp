// ReadPropertyMultiple and WritePropertyMultiple: the request decoder, the
// handler that expands the selectors and hands each property to the Device
// object or the point objects, and the replies built in a work buffer of
// the arrival port's largest reply. A request is answered as a whole or
// refused as a whole.
#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "bacnet/property_request.h"

namespace {

constexpr uint8_t kPduErrorOctet = kPduError << 4;
constexpr size_t kReplyHeader = 3;  // 0x30, invoke id, service
// No property list is longer; the bound only guards the walk.
constexpr int kMaxExpansion = 64;

enum class step_t { kNext, kDone, kAnswered };

struct rpm_t {
    frPacket* p;
    uint8_t invokeid;
    uint8_t service;
    bool write;
    frValue* v;
    const uint8_t* pos;
    const uint8_t* end;
    // The reply: the results go up to limit, one octet before the end of
    // the largest reply, which the object's closing tag needs.
    uint8_t work[kReplyWorkSize];
    uint8_t* out;
    uint8_t* limit;
    uint32_t objid;
    bool headerPending;
};

// --- answers -----------------------------------------------------------------

step_t reject(rpm_t& m, uint8_t reason) {
    SendReject(m.p, m.invokeid, reason);
    return step_t::kAnswered;
}

step_t refuse(rpm_t& m, frDecode d, uint16_t error = kResultOk) {
    frRefuseDecode(m.p, m.invokeid, m.service, d, error);
    return step_t::kAnswered;
}

// WritePropertyMultiple-Error ::= SEQUENCE { errorType [0] Error,
//   firstFailedWriteAttempt [1] BACnetObjectPropertyReference }
step_t sendWriteError(rpm_t& m, uint32_t property, int32_t index, uint16_t result) {
    uint8_t apdu[40];
    uint8_t* end = apdu + sizeof apdu;
    uint8_t* q = apdu;
    q = eOCTET(q, end, kPduErrorOctet);
    q = eOCTET(q, end, m.invokeid);
    q = eOCTET(q, end, kServiceWritePropertyMultiple);
    q = eOCTET(q, end, openingTag(0));
    q = eENUM(q, end, result >> 8);
    q = eENUM(q, end, result & 0xFF);
    q = eOCTET(q, end, closingTag(0));
    q = eOCTET(q, end, openingTag(1));
    q = etagOBJECTID(q, end, contextTag(0), m.objid);
    q = eDWORD(q, end, property, contextTag(1), false);
    if (index != -1) q = eDWORD(q, end, static_cast<uint32_t>(index), contextTag(2), false);
    q = eOCTET(q, end, closingTag(1));
    frSendReply(m.p, apdu, static_cast<uint16_t>(q - apdu));
    return step_t::kAnswered;
}

// --- the ReadPropertyMultiple-ACK ----------------------------------------------

// ReadAccessResult ::= SEQUENCE { objectIdentifier [0], listOfResults [1] ... }
// The object's header is written with its first result, or before its
// closing tag when no result follows, so the reply stays well formed.
bool writeHeader(rpm_t& m) {
    if (!m.headerPending) return true;
    uint8_t* q = etagOBJECTID(m.out, m.limit, contextTag(0), m.objid);
    q = eOCTET(q, m.limit, openingTag(1));
    if (!q) return false;
    m.out = q;
    m.headerPending = false;
    return true;
}

// listOfResults element ::= SEQUENCE { propertyIdentifier [2], propertyArrayIndex [3] OPTIONAL,
//   readResult CHOICE { propertyValue [4], propertyAccessError [5] } }
bool writeResult(rpm_t& m, uint32_t property, int32_t index, uint16_t result) {
    if (!writeHeader(m)) return false;
    uint8_t* q = eDWORD(m.out, m.limit, property, contextTag(2), false);
    if (index != -1) q = eDWORD(q, m.limit, static_cast<uint32_t>(index), contextTag(3), false);
    if (frSucceeded(result)) {
        q = eOCTET(q, m.limit, openingTag(4));
        int encoded = q ? EncodePropertyValue(q, m.v, static_cast<int>(m.limit - q) - 1) : kEncodeNoRoom;
        // Written over as this property's error, the rest of the reply intact.
        if (encoded == kEncodeUnknownType) return writeResult(m, property, index, kErrNotEncodable);
        if (encoded != kEncodeOk) return false;
        q = eOCTET(q, m.limit, closingTag(4));
    } else {
        q = eOCTET(q, m.limit, openingTag(5));
        q = eENUM(q, m.limit, result >> 8);
        q = eENUM(q, m.limit, result & 0xFF);
        q = eOCTET(q, m.limit, closingTag(5));
    }
    if (!q) return false;
    m.out = q;
    return true;
}

uint16_t readOne(rpm_t& m, uint32_t property, int32_t index, int32_t* cursor) {
    *m.v = frValue{};
    return frPropertyCallee(m.p, m.objid, property, index, false, m.v, cursor);
}

// One callee answer into the reply; the value's buffer is freed at once.
step_t result(rpm_t& m, uint32_t property, int32_t index, uint16_t r) {
    if (frIsAbort(r)) {
        frReleaseValue(m.v);
        SendAbort(m.p, m.invokeid, static_cast<uint8_t>(r & 0xFF));
        return step_t::kAnswered;
    }
    bool written = writeResult(m, property, index, r);
    frReleaseValue(m.v);
    return written ? step_t::kNext : reject(m, kRejectReasonBufferOverflow);
}

// A selector reads every property of the object's list in turn; the end
// of the list ends it, and so does an unknown object after its one result.
step_t readSelector(rpm_t& m, uint32_t selector) {
    int32_t cursor = static_cast<int32_t>(selector);
    for (int n = 0; n < kMaxExpansion; ++n) {
        uint16_t r = readOne(m, selector, -1, &cursor);
        if (r == kErrUnknownProperty) break;
        step_t s = result(m, static_cast<uint32_t>(cursor), -1, r);
        if (s != step_t::kNext || r == kErrUnknownObject) return s;
    }
    frReleaseValue(m.v);
    return step_t::kNext;
}

step_t readReference(rpm_t& m, uint32_t property, int32_t index) {
    if (isSelector(property)) {
        if (index != -1) return result(m, property, index, kErrInvalidArrayIndex);
        return readSelector(m, property);
    }
    int32_t cursor = -1;
    uint16_t r = readOne(m, property, index, &cursor);
    return result(m, property, index, r);
}

// --- WritePropertyMultiple ---------------------------------------------------------

// PropertyValue ::= SEQUENCE { propertyIdentifier [0], propertyArrayIndex [1] OPTIONAL,
//   value [2], priority [3] OPTIONAL }
step_t writeReference(rpm_t& m, uint32_t property, int32_t index) {
    if (dPEEK(m.pos, m.end) != openingTag(2)) return refuse(m, kDecodeBadTag);
    ++m.pos;
    uint16_t error = kResultOk;
    *m.v = frValue{};
    frDecode d = decodePrimitives(m.pos, m.end, m.v, closingTag(2), &error);
    if (d == kDecodeOk && dPEEK(m.pos, m.end) != closingTag(2)) d = kDecodeBadTag;
    if (d != kDecodeOk) return refuse(m, d, error);
    ++m.pos;
    d = decodePriority(m.pos, m.end, 3, m.v);
    if (d != kDecodeOk) return refuse(m, d);
    uint16_t r = frPropertyCallee(m.p, m.objid, property, index, true, m.v, nullptr);
    if (frSucceeded(r)) return step_t::kNext;
    if (frIsAbort(r)) {
        SendAbort(m.p, m.invokeid, static_cast<uint8_t>(r & 0xFF));
        return step_t::kAnswered;
    }
    return sendWriteError(m, property, index, r);
}

// --- the request ---------------------------------------------------------------

bool startsReference(const rpm_t& m) {
    int t = dPEEK(m.pos, m.end);
    return t >= 0 && (t >> 4) == 0;
}

// One property reference: its identifier, the optional array index, then
// the read or the write.
step_t reference(rpm_t& m) {
    uint32_t property = 0;
    frDecode d = contextUnsigned(m.pos, m.end, 0, &property);
    if (d != kDecodeOk) return refuse(m, kDecodeBadTag);
    int32_t index = -1;
    int t = dPEEK(m.pos, m.end);
    if (t >= 0 && t != closingTag(1) && (t >> 4) == 1) {
        uint32_t i = 0;
        if (contextUnsigned(m.pos, m.end, 1, &i) != kDecodeOk) return refuse(m, kDecodeBadTag);
        index = static_cast<int32_t>(i);
    }
    return m.write ? writeReference(m, property, index) : readReference(m, property, index);
}

// ReadAccessSpecification / WriteAccessSpecification ::= SEQUENCE {
//   objectIdentifier [0], list [1] of references }
step_t object(rpm_t& m) {
    if (contextUnsigned(m.pos, m.end, 0, &m.objid) != kDecodeOk) return refuse(m, kDecodeBadTag);
    int t = dPEEK(m.pos, m.end);
    if (t != openingTag(1) || m.pos + 1 >= m.end || (m.pos[1] >> 4) != 0) return refuse(m, kDecodeBadTag);
    ++m.pos;
    m.headerPending = true;
    do {
        step_t s = reference(m);
        if (s != step_t::kNext) return s;
    } while (startsReference(m));
    if (dPEEK(m.pos, m.end) != closingTag(1)) return refuse(m, kDecodeBadTag);
    ++m.pos;
    if (!m.write) {
        // The end of the largest reply is kept for this closing tag.
        if (!writeHeader(m)) return reject(m, kRejectReasonBufferOverflow);
        *m.out++ = closingTag(1);
    }
    return m.pos < m.end ? step_t::kNext : step_t::kDone;
}

void answer(rpm_t& m) {
    if (m.write) {
        SendSACK(m.p, m.invokeid, m.service);
        return;
    }
    frSendReply(m.p, m.work, static_cast<uint16_t>(m.out - m.work));
}

}  // namespace

frPacket* HandleReadWritePropertyMultiple(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid,
                                          frValue* v) {
    bool write = v->priority == 0xFF;
    rpm_t m{};
    m.p = p;
    m.invokeid = invokeid;
    m.write = write;
    m.service = write ? kServiceWritePropertyMultiple : kServiceReadPropertyMultiple;
    m.v = v;
    m.pos = req;
    m.end = req + reqlen;
    size_t maxR = macMaxRPDU(p->peer.port);
    if (maxR > kReplyWorkSize) maxR = kReplyWorkSize;
    if (maxR < kReplyHeader + 1) return frRejected(p, invokeid, kRejectReasonBufferOverflow);
    m.out = m.work;
    m.limit = m.work + maxR - 1;
    *m.out++ = kPduComplexAckOctet;
    *m.out++ = invokeid;
    *m.out++ = m.service;
    step_t s;
    do {
        s = object(m);
    } while (s == step_t::kNext);
    if (s == step_t::kDone) answer(m);
    return p;
}
