// The network layer of a non-routing node: accepts local traffic and
// global broadcasts, remembers the router path of remote requesters and
// addresses the replies back along it.
#include <cstring>

#include "bacnet/engine.h"
#include "bacnet/packet.h"

namespace {

constexpr uint8_t kNpduVersion = 1;
constexpr uint8_t kControlNetworkMessage = 0x80;
constexpr uint8_t kControlDnet = 0x20;
constexpr uint8_t kControlSnet = 0x08;
constexpr uint8_t kControlExpectingReply = 0x04;
constexpr uint8_t kHopCount = 0xFF;
constexpr uint16_t kGlobalNetwork = 0xFFFF;

struct npci_t {
    uint16_t snet = 0;
    uint8_t slen = 0;
    const uint8_t* sadr = nullptr;
    uint16_t length = 0;  // header octets
};

// NPCI ::= version, control, [DNET, DLEN, DADR], [SNET, SLEN, SADR], [hop count]
// False for what the device does not take: a network-layer message, traffic
// for one remote network, or a header that runs past the NPDU.
bool parseHeader(const uint8_t* npdu, uint16_t len, npci_t* h) {
    if (len <= 1 || npdu[0] != kNpduVersion) return false;
    uint8_t control = npdu[1];
    if (control & kControlNetworkMessage) return false;
    uint32_t at = 2;
    if (control & kControlDnet) {
        if (at + 3 > len || wordAt(npdu + at) != kGlobalNetwork) return false;
        at += 3 + npdu[at + 2];
    }
    if (control & kControlSnet) {
        if (at + 3 > len) return false;
        h->snet = wordAt(npdu + at);
        h->slen = npdu[at + 2];
        h->sadr = npdu + at + 3;
        at += 3 + h->slen;
    }
    if (control & kControlDnet) ++at;
    if (at > len) return false;
    h->length = static_cast<uint16_t>(at);
    return true;
}

void fillPeer(frAddress* peer, uint8_t port, uint8_t maclen, const uint8_t* mac, const npci_t& h) {
    peer->port = port;
    peer->maclen = maclen;
    std::memcpy(peer->mac, mac, maclen < 8 ? maclen : 8);
    peer->net = h.snet;
    // Only the first 8 octets of a remote address are kept, and the reply
    // names no more than it can repeat.
    peer->rlen = h.slen < 8 ? h.slen : 8;
    if (h.sadr) std::memcpy(peer->radr, h.sadr, peer->rlen);
}

// The reply network header in p's buffer, p->apdu after it and p->length
// its length.
void replyHeader(frPacket* p) {
    p->apdu = frNetworkHeader(p->npdu, p->peer, false);
    p->length = static_cast<uint16_t>(p->apdu - p->npdu);
}

void transmitReply(frPacket* p, const uint8_t* apdu, uint16_t len) {
    std::memmove(p->apdu, apdu, len);
    p->length = static_cast<uint16_t>(p->length + len);
    macTransmit(p->peer.port, p->peer.mac, p->length, p->npdu);
}

}  // namespace

// Local peer: 01 00. Remote: 01 20, DNET = its network, DLEN, DADR, hop
// count 255. Expecting a reply adds 04 to the control octet.
uint8_t* frNetworkHeader(uint8_t* q, const frAddress& to, bool expectingReply) {
    uint8_t control = expectingReply ? kControlExpectingReply : 0;
    *q++ = kNpduVersion;
    if (to.net == 0) {
        *q++ = control;
        return q;
    }
    *q++ = control | kControlDnet;
    *q++ = static_cast<uint8_t>(to.net >> 8);
    *q++ = static_cast<uint8_t>(to.net);
    // A caller's record may claim more than the 8 octets it holds.
    uint8_t rlen = to.rlen < sizeof to.radr ? to.rlen : sizeof to.radr;
    *q++ = rlen;
    std::memcpy(q, to.radr, rlen);
    q += rlen;
    *q++ = kHopCount;
    return q;
}

void macReceiveIndicate(uint8_t awaitingReply, uint8_t port, uint8_t maclen, const uint8_t* mac, uint16_t npdulen,
                        const uint8_t* npdu, uint8_t bvlcfunc) {
    npci_t h;
    if (!parseHeader(npdu, npdulen, &h)) return;
    frPacket* p = npoolGetPacket(npdulen);
    if (!p) return;
    p->bvlcfunc = bvlcfunc;
    p->flags = awaitingReply ? kFlagAwaitingReply : 0;
    fillPeer(&p->peer, port, maclen, mac, h);
    std::memcpy(p->npdu, npdu, npdulen);
    p->apdu = p->npdu + h.length;
    p->length = static_cast<uint16_t>(npdulen - h.length);
    p->queuedms = platTickMs();
    if (!PutQ(&alq, p)) npoolFreePacket(p);
}

void frSendReply(frPacket* p, const uint8_t* apdu, uint16_t len) {
    if (commEnabled == kCommDisabled) return;
    replyHeader(p);
    uint32_t need = static_cast<uint32_t>(p->length) + len;
    if (need <= static_cast<uint32_t>(npoolNPDUsize(p)) + kPacketSpare) return transmitReply(p, apdu, len);
    frPacket* q = npoolGetPacket(static_cast<uint16_t>(need));
    if (!q) return SendReject(p, apdu[1], kRejectReasonBufferOverflow);  // every reply has its invoke id there
    q->peer = p->peer;
    replyHeader(q);
    transmitReply(q, apdu, len);
    npoolFreePacket(q);
}

void SendSACK(frPacket* p, uint8_t invokeid, uint8_t service) {
    const uint8_t apdu[] = {kPduSimpleAck << 4, invokeid, service};
    frSendReply(p, apdu, sizeof apdu);
}

// Error-PDU ::= 0x50, invoke id, service, error class ENUMERATED, error code ENUMERATED
void SendError(frPacket* p, uint8_t invokeid, uint8_t service, uint16_t errorClass, uint16_t errorCode) {
    uint8_t apdu[13] = {kPduError << 4, invokeid, service};
    uint8_t* end = apdu + sizeof apdu;
    uint8_t* q = eENUM(apdu + 3, end, errorClass);
    q = eENUM(q, end, errorCode);
    frSendReply(p, apdu, static_cast<uint16_t>(q - apdu));
}

void SendReject(frPacket* p, uint8_t invokeid, uint8_t reason) {
    const uint8_t apdu[] = {kPduReject << 4, invokeid, reason};
    frSendReply(p, apdu, sizeof apdu);
}

void SendAbort(frPacket* p, uint8_t invokeid, uint8_t reason) {
    const uint8_t apdu[] = {kPduAbort << 4 | kPduSentByServer, invokeid, reason};
    frSendReply(p, apdu, sizeof apdu);
}
