// The device's I-Am: at start as a self-initiated broadcast, and as the
// answer to a Who-Is.
#include <cstring>

#include "bacnet/engine.h"

namespace {
constexpr uint32_t kObjectTypeDevice = 8;
constexpr uint32_t kNoSegmentation = 3;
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
