// AtomicReadFile and AtomicWriteFile with stream access: the request
// decoders, the handlers that hand the octets to the application's file
// callbacks, and the acknowledgements. A request names a File object by
// its instance only; what backs it is the application's business.
#include "bacnet/engine.h"
#include "bacnet/property_request.h"

namespace {

constexpr uint8_t kStreamAccess = openingTag(0);

// The octets of an AtomicReadFile-ACK around its data: 0x30, invoke id,
// service, end-of-file, opening tag, start (at most 5), octet-string
// header (at most 4), closing tag. A read asks for at most the arrival
// port's largest reply less these.
constexpr uint32_t kReadAckOverhead = 15;
constexpr uint32_t kMaxReadCount = kReplyWorkSize - kReadAckOverhead;

struct file_request_t {
    uint32_t instance = 0;
    int32_t start = 0;
    uint32_t count = 0;             // AtomicReadFile: octets asked for
    const uint8_t* data = nullptr;  // AtomicWriteFile: octets to store, in the request
    uint32_t length = 0;
};

// --- decoders ------------------------------------------------------------------

// The part both requests share: fileIdentifier ObjectIdentifier, then
// streamAccess [0] SEQUENCE { fileStartPosition INTEGER, ... }.
frDecode decodeFileStart(const uint8_t*& pos, const uint8_t* end, file_request_t* r, uint16_t* error) {
    int tag = dPEEK(pos, end);
    if (tag < 0) return kDecodeMissing;
    if (tag != kTagOctetObjectId) return kDecodeBadTag;
    uint32_t type = 0;
    r->instance = dOBJECTID(pos, end, &type);
    if (!pos) return kDecodeMissing;
    if (type != kObjectTypeFile) {
        *error = kErrInconsistentParameters;
        return kDecodeError;
    }

    tag = dPEEK(pos, end);
    if (tag < 0) return kDecodeMissing;
    if (tag != kStreamAccess) {
        *error = kErrInvalidFileAccessMethod;  // record access is not served
        return kDecodeError;
    }
    ++pos;

    r->start = dINT(pos, end);
    return pos ? kDecodeOk : kDecodeMissing;
}

frDecode decodeStreamEnd(const uint8_t* pos, const uint8_t* end) {
    int tag = dPEEK(pos, end);
    if (tag < 0) return kDecodeMissing;
    return tag == closingTag(0) ? kDecodeOk : kDecodeBadTag;
}

// AtomicReadFile-Request ::= SEQUENCE { fileIdentifier BACnetObjectIdentifier,
//   accessMethod CHOICE { streamAccess [0] SEQUENCE { fileStartPosition INTEGER,
//   requestedOctetCount Unsigned }, recordAccess [1] ... } }
frDecode decodeReadRequest(const uint8_t* req, uint16_t reqlen, file_request_t* r, uint16_t* error) {
    const uint8_t* pos = req;
    const uint8_t* end = req + reqlen;
    frDecode d = decodeFileStart(pos, end, r, error);
    if (d != kDecodeOk) return d;

    r->count = dUINT(pos, end);
    if (!pos) return kDecodeMissing;

    return decodeStreamEnd(pos, end);
}

// AtomicWriteFile-Request ::= SEQUENCE { fileIdentifier BACnetObjectIdentifier,
//   accessMethod CHOICE { streamAccess [0] SEQUENCE { fileStartPosition INTEGER,
//   fileData OCTET STRING }, recordAccess [1] ... } }
frDecode decodeWriteRequest(const uint8_t* req, uint16_t reqlen, file_request_t* r, uint16_t* error) {
    const uint8_t* pos = req;
    const uint8_t* end = req + reqlen;
    frDecode d = decodeFileStart(pos, end, r, error);
    if (d != kDecodeOk) return d;

    r->data = dOCTETSPAN(pos, end, &r->length);
    if (!pos) return kDecodeMissing;

    return decodeStreamEnd(pos, end);
}

// The most a read may ask for on the port the request came in on.
uint32_t maxReadCount(const frPacket* p) {
    uint32_t maxR = macMaxRPDU(p->peer.port);
    uint32_t most = maxR > kReadAckOverhead ? maxR - kReadAckOverhead : 0;
    return most < kMaxReadCount ? most : kMaxReadCount;
}

void sendReadAck(frPacket* p, uint8_t invokeid, uint8_t endOfFile, int32_t start, const uint8_t* data, uint32_t count);
void sendWriteAck(frPacket* p, uint8_t invokeid, int32_t start);

}  // namespace

// --- handlers ------------------------------------------------------------------

frPacket* HandleAtomicFileRead(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue*) {
    file_request_t r;
    uint16_t error = kResultOk;
    frDecode d = decodeReadRequest(req, reqlen, &r, &error);
    if (d != kDecodeOk) return frRefuseDecode(p, invokeid, kServiceAtomicReadFile, d, error);
    if (r.count > maxReadCount(p)) return frRejected(p, invokeid, kRejectReasonOutOfRange);

    uint8_t data[kMaxReadCount];
    uint32_t count = r.count;
    uint8_t endOfFile = 0;
    int result = fraAtomicReadFile(r.instance, r.start, &count, data, &endOfFile);
    if (result != 0) {
        SendError(p, invokeid, kServiceAtomicReadFile, (result >> 8) & 0xFF, result & 0xFF);
        return p;
    }
    if (count > r.count) count = r.count;  // never more than the buffer was given
    sendReadAck(p, invokeid, endOfFile, r.start, data, count);
    return p;
}

frPacket* HandleAtomicFileWrite(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue*) {
    file_request_t r;
    uint16_t error = kResultOk;
    frDecode d = decodeWriteRequest(req, reqlen, &r, &error);
    if (d != kDecodeOk) return frRefuseDecode(p, invokeid, kServiceAtomicWriteFile, d, error);

    int32_t start = r.start;
    int result = fraAtomicWriteFile(r.instance, &start, r.length, r.data);
    if (result != 0) {
        SendError(p, invokeid, kServiceAtomicWriteFile, (result >> 8) & 0xFF, result & 0xFF);
        return p;
    }
    sendWriteAck(p, invokeid, start);
    return p;
}

// --- replies -------------------------------------------------------------------

namespace {

// AtomicReadFile-ACK ::= SEQUENCE { endOfFile BOOLEAN, accessMethod CHOICE {
//   streamAccess [0] SEQUENCE { fileStartPosition INTEGER, fileData OCTET STRING } } }
void sendReadAck(frPacket* p, uint8_t invokeid, uint8_t endOfFile, int32_t start, const uint8_t* data, uint32_t count) {
    uint8_t apdu[kReplyWorkSize];
    uint8_t* end = apdu + sizeof apdu;
    uint8_t* pos = eOCTET(apdu, end, kPduComplexAckOctet);
    pos = eOCTET(pos, end, invokeid);
    pos = eOCTET(pos, end, kServiceAtomicReadFile);
    pos = eBOOL(pos, end, endOfFile);
    pos = eOCTET(pos, end, kStreamAccess);
    pos = eINT(pos, end, start);
    pos = eOCTETSTRING(pos, end, data, count);
    pos = eOCTET(pos, end, closingTag(0));
    if (!pos) return SendReject(p, invokeid, kRejectReasonBufferOverflow);
    frSendReply(p, apdu, static_cast<uint16_t>(pos - apdu));
}

// AtomicWriteFile-ACK ::= CHOICE { fileStartPosition [0] INTEGER, fileStartRecord [1] INTEGER }
void sendWriteAck(frPacket* p, uint8_t invokeid, int32_t start) {
    uint8_t apdu[8];
    uint8_t* end = apdu + sizeof apdu;
    uint8_t* pos = eOCTET(apdu, end, kPduComplexAckOctet);
    pos = eOCTET(pos, end, invokeid);
    pos = eOCTET(pos, end, kServiceAtomicWriteFile);
    pos = eDWORD(pos, end, static_cast<uint32_t>(start), contextTag(0), true);
    frSendReply(p, apdu, static_cast<uint16_t>(pos - apdu));
}

}  // namespace
