// The confirmed-service dispatcher: the communication-disable gate, the
// minimum request lengths and the table of service handlers.
#include "bacnet/engine.h"
#include "platform/table.h"

namespace {

constexpr uint8_t kConfirmedHeader = 4;  // type, max segments/APDU, invoke id, service

struct service_entry_t {
    uint8_t choice;
    uint8_t minimum;    // APDU octets, header included; shorter: Reject 5
    uint8_t writeflag;  // of the value record: 0 read, 0xFF write
    frServiceHandler handler;
};

// Every service without a row is answered with Reject unrecognized-service.
const service_entry_t kServices[] = {
    {kServiceSubscribeCOV, 7, 0, HandleSubscribeCOV},
    {kServiceAtomicReadFile, 0, 0, HandleAtomicFileRead},
    {kServiceAtomicWriteFile, 0, 0, HandleAtomicFileWrite},
    {kServiceReadProperty, 11, 0, HandleReadWriteProperty},
    {kServiceReadPropertyMultiple, 11, 0, HandleReadWritePropertyMultiple},
    {kServiceWriteProperty, 11, 0xFF, HandleReadWriteProperty},
    {kServiceWritePropertyMultiple, 11, 0xFF, HandleReadWritePropertyMultiple},
    {kServiceDeviceCommunicationControl, 0, 0, HandleDeviceCommunicationControl},
    {kServiceReinitializeDevice, 0, 0, HandleReinitializeDevice},
};

const service_entry_t* findService(uint8_t choice) { return findRow(kServices, &service_entry_t::choice, choice); }

}  // namespace

frPacket* frRejected(frPacket* p, uint8_t invokeid, uint8_t reason) {
    SendReject(p, invokeid, reason);
    return p;
}

bool frOptionalPassword(const uint8_t*& pos, const uint8_t* end, unsigned tagNumber, frCharString* out) {
    int tag = dPEEK(pos, end);
    if (tag < 0 || static_cast<unsigned>(tag >> 4) != tagNumber) return false;
    dCHARSTRING(pos, end, out, kMaxPassword);
    return true;
}

frPacket* HandleConfirmedReq(frPacket* p) {
    uint8_t invokeid = p->apdu[2];
    uint8_t choice = p->apdu[3];
    // While communication is disabled only these two are even looked at.
    if (commEnabled == kCommDisabled && choice != kServiceDeviceCommunicationControl &&
        choice != kServiceReinitializeDevice)
        return p;
    const service_entry_t* s = findService(choice);
    if (!s) return frRejected(p, invokeid, kRejectReasonUnrecognizedService);
    if (p->length < s->minimum) return frRejected(p, invokeid, kRejectReasonMissingParameter);
    frValue value;
    value.priority = s->writeflag;
    return s->handler(p, p->apdu + kConfirmedHeader, static_cast<uint16_t>(p->length - kConfirmedHeader), invokeid,
                      &value);
}
