// Sending COV notifications to a subscriber. A confirmed notification goes
// out as a confirmed request with its own invoke id; nothing waits for its
// acknowledgement.
#include <cstdio>

#include "bacnet/cov.h"
#include "bacnet/properties.h"

namespace {

constexpr uint8_t kServiceConfirmedCOVNotification = 1;
constexpr uint8_t kServiceUnconfirmedCOVNotification = 2;
// Max segments 0, max APDU 1476 octets.
constexpr uint8_t kMaxApduAccepted = 0x05;
constexpr uint16_t kNotifyPacketSize = 600;
constexpr uint8_t kStatusPending = 1;
constexpr uint8_t kStatusDone = 0xFF;

uint8_t nextInvokeId = 0;

// One value in application-tagged form: the types of a primitive, and the
// empty value as nothing at all.
uint8_t* encodeValue(uint8_t* pos, uint8_t* end, const frCOVValue& c) {
    if (c.type == kValueEmptyList) return pos;
    if (c.type > kTagObjectId || c.type == kTagCharString) return nullptr;
    frValue v;
    v.type = c.type;
    v.value = c.value;
    v.value2 = c.value2;
    for (size_t i = 0; i < sizeof c.data; ++i) v.data[i] = c.data[i];
    return EncodePropertyValue(pos, &v, static_cast<int>(end - pos)) == kEncodeOk ? pos : nullptr;
}

uint8_t* encodePropertyValue(uint8_t* pos, uint8_t* end, const frCOVValue& c) {
    pos = eDWORD(pos, end, c.property, contextTag(0), false);
    if (pos && c.index != -1) pos = eDWORD(pos, end, static_cast<uint32_t>(c.index), contextTag(1), false);
    pos = eOCTET(pos, end, openingTag(2));
    if (pos) pos = encodeValue(pos, end, c);
    return eOCTET(pos, end, closingTag(2));
}

}  // namespace

// COVNotification-Request ::= SEQUENCE { subscriberProcessIdentifier [0],
//   initiatingDeviceIdentifier [1], monitoredObjectIdentifier [2],
//   timeRemaining [3], listOfValues [4] SEQUENCE OF BACnetPropertyValue }
uint8_t* EncodeCOVNotifyParameters(uint8_t* pos, uint8_t* end, const frCOVNotice& n) {
    pos = eDWORD(pos, end, n.processid, contextTag(0), false);
    pos = etagOBJECTID(pos, end, contextTag(1), n.initdevid);
    pos = etagOBJECTID(pos, end, contextTag(2), n.objid);
    pos = eDWORD(pos, end, n.indefinite ? 0 : n.lifetime, contextTag(3), false);
    pos = eOCTET(pos, end, openingTag(4));
    for (uint16_t i = 0; pos && i < n.count && i < kCOVNotificationValues; ++i)
        pos = encodePropertyValue(pos, end, n.values[i]);
    return eOCTET(pos, end, closingTag(4));
}

uint16_t frcCOVNotify(frCOVNotice* n, uint8_t* status) {
    if (commEnabled == kCommDisabled) {
        std::fprintf(stderr, "0\n");
        return kErrServiceRequestDenied;
    }
    n->initdevid = makeObjectId(kObjectTypeDevice, di.instance);
    frPacket* p = npoolGetPacket(kNotifyPacketSize);
    if (!p) {
        std::printf(n->confirmed ? "frcCOVNotify:ConfirmedRequestMAC error\n" : "frcCOVNotify:UnconfirmedRequest error\n");
        return kErrResources;
    }
    uint8_t* q = frNetworkHeader(p->npdu, n->addr, n->confirmed);
    if (n->confirmed) {
        *q++ = kPduConfirmedRequest << 4;
        *q++ = kMaxApduAccepted;
        *q++ = nextInvokeId++;
        *q++ = kServiceConfirmedCOVNotification;
    } else {
        *q++ = kPduUnconfirmedRequest << 4;
        *q++ = kServiceUnconfirmedCOVNotification;
    }
    uint8_t* end = EncodeCOVNotifyParameters(q, p->npdu + kNotifyPacketSize, *n);
    if (!end) {
        std::printf(n->confirmed ? "frcCOVNotify:EncodeCOVNotifyParameters error\n"
                                 : "frcCOVNotify:unconfirm EncodeCOVNotifyParameters error\n");
        npoolFreePacket(p);
        return kErrInvalidDataType;
    }
    if (status) *status = n->confirmed ? kStatusPending : kStatusDone;
    macTransmit(n->addr.port, n->addr.mac, static_cast<uint16_t>(end - p->npdu), p->npdu);
    npoolFreePacket(p);
    return 0;
}
