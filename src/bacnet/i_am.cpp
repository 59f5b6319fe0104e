// I-Am: the device's own, at start as a self-initiated broadcast and as
// the answer to a Who-Is; and a received one, which binds the address of a
// remote device entered in the device table.
#include <cstring>

#include "bacnet/engine.h"
#include "bacnet/properties.h"

namespace {
constexpr uint16_t kDeviceIdEnd = 7;  // 10 00 C4 and the 4 octets
constexpr uint16_t kIAmPacketSize = 100;
// Global broadcast network (DNET 0xFFFF, DLEN 0, hop count 255), then the
// Unconfirmed-Request header of I-Am.
constexpr uint8_t kIAmHeader[] = {0x01, 0x20, 0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x00};
}  // namespace

// I-Am-Request ::= SEQUENCE { iAmDeviceIdentifier, maxAPDULengthAccepted Unsigned,
//   segmentationSupported ENUMERATED, vendorID Unsigned }
void frTransmitIAm(bool selfInitiated, const uint8_t* mac, uint8_t port) {
    uint8_t state = commEnabled;
    if (state == kCommDisabled || (state == kCommInitiationDisabled && selfInitiated)) return;
    frPacket* p = npoolGetPacket(kIAmPacketSize);
    if (!p) {
        fraLog("UnconfirmedRequest failure");
        return;
    }
    uint8_t* end = p->npdu + kIAmPacketSize;
    std::memcpy(p->npdu, kIAmHeader, sizeof kIAmHeader);
    uint8_t* q = p->npdu + sizeof kIAmHeader;
    q = etagOBJECTID(q, end, kTagOctetObjectId - 4, makeObjectId(kObjectTypeDevice, di.instance));
    q = eUINT(q, end, macMaxAPDU(port));
    q = eENUM(q, end, kNoSegmentation);
    q = eUINT(q, end, di.vendor);
    if (q) macTransmit(port, selfInitiated ? nullptr : mac, static_cast<uint16_t>(q - p->npdu), p->npdu);
    npoolFreePacket(p);
}

namespace {

frDevice* knownDevice(uint32_t instance) {
    for (uint32_t i = 0; devlist && i < maxdevices; ++i)
        if (devlist[i].instance == instance) return &devlist[i];
    return nullptr;
}

void bindAddress(frAddress* to, const frAddress& from) {
    to->port = from.port;
    to->maclen = from.maclen < 8 ? from.maclen : 8;
    std::memcpy(to->mac, from.mac, to->maclen);
    to->net = from.net;
    to->rlen = from.rlen < 8 ? from.rlen : 8;
    std::memcpy(to->radr, from.radr, to->rlen);
}

}  // namespace

// The device learns nothing about devices not entered before; a
// malformed I-Am changes nothing.
void HandleIAm(frPacket* p) {
    if (p->length < kDeviceIdEnd) return;
    const uint8_t* pos = p->apdu + 2;
    const uint8_t* end = p->apdu + p->length;
    uint32_t type;
    frDevice* d = knownDevice(dOBJECTID(pos, end, &type));
    if (!d) return;
    uint32_t maxapdu = dUINT(pos, end);
    dENUM(pos, end);
    uint32_t vendor = dUINT(pos, end);
    if (!pos) return;
    bindAddress(&d->address, p->peer);
    d->maxapdu = static_cast<uint16_t>(maxapdu);
    d->vendor = static_cast<uint16_t>(vendor);
}
