// Sending COV notifications to a subscriber. A confirmed notification is a
// confirmed request like any other: queued until its acknowledgement or
// its timeout.
#include <cstdio>

#include "bacnet/cov.h"
#include "bacnet/properties.h"

namespace {

// A filled notice becomes a packet for its subscriber. The confirmed flag picks the path: both
// take a packet, encode the same parameters and transmit, but only the confirmed one leaves the
// packet waiting for an answer. Encoding reports failure by a null position, which is passed up to
// the caller as kErrInvalidDataType.
constexpr uint8_t kServiceConfirmedCOVNotification = 1;
constexpr uint8_t kServiceUnconfirmedCOVNotification = 2;
constexpr uint8_t kStatusDone = 0xFF;

// One value in application-tagged form: the types of a primitive, and the
// empty value as nothing at all.
uint8_t* encodeValue(uint8_t* pos, uint8_t* end, const frCOVValue& c) {
    // Returning pos unchanged leaves the opening and closing tags of the value next to each other,
    // so an empty list is still a valid value.
    if (c.type == kValueEmptyList) return pos;
    if (c.type > kTagObjectId || c.type == kTagCharString) return nullptr;
    frValue v;
    v.type = c.type;
    v.value = c.value;
    v.value2 = c.value2;
    for (size_t i = 0; i < sizeof c.data; ++i) v.data[i] = c.data[i];
    return EncodePropertyValue(pos, &v, static_cast<int>(end - pos)) == kEncodeOk ? pos : nullptr;
}

// Writes one list element: property, optional array index, then the value between tags 2. An index
// of -1 means the whole property and is left out.
uint8_t* encodePropertyValue(uint8_t* pos, uint8_t* end, const frCOVValue& c) {
    pos = eDWORD(pos, end, c.property, contextTag(0), false);
    if (pos && c.index != -1) pos = eDWORD(pos, end, static_cast<uint32_t>(c.index), contextTag(1), false);
    pos = eOCTET(pos, end, openingTag(2));
    if (pos) pos = encodeValue(pos, end, c);
    return eOCTET(pos, end, closingTag(2));
}

// The parameters into p; when they cannot be encoded, the trace and p is
// released.
uint8_t* parameters(frPacket* p, const frCOVNotice& n, const char* failure) {
    // The limit is counted from the start of the NPDU while writing starts at the APDU, so the
    // octets of the network header are taken off the room.
    uint8_t* end = EncodeCOVNotifyParameters(p->apdu, p->npdu + npoolNPDUsize(p), n);
    if (!end) {
        std::printf("%s", failure);
        npoolFreePacket(p);
    }
    return end;
}

uint16_t notifyConfirmed(frCOVNotice* n, frValue* status) {
    uint16_t error = kErrResources;
    frPacket* p = ConfirmedRequestMAC(&n->addr, kServiceConfirmedCOVNotification, &error, status);
    if (!p) {
        std::printf("frcCOVNotify:ConfirmedRequestMAC error\n");
        return error;
    }
    uint8_t* end = parameters(p, *n, "frcCOVNotify:EncodeCOVNotifyParameters error\n");
    // The packet was already released by parameters, so it must not be touched or freed again
    // here.
    if (!end) return kErrInvalidDataType;
    return frcSendConfirmed(p, end) ? 0 : kErrResources;
}

uint16_t notifyUnconfirmed(frCOVNotice* n, frValue* status) {
    frPacket* p = UnconfirmedRequestMAC(&n->addr, kServiceUnconfirmedCOVNotification);
    if (!p) {
        std::printf("frcCOVNotify:UnconfirmedRequest error\n");
        return kErrResources;
    }
    uint8_t* end = parameters(p, *n, "frcCOVNotify:unconfirm EncodeCOVNotifyParameters error\n");
    if (!end) return kErrInvalidDataType;
    // No acknowledgement will come, so the status is completed at once. The failure returns above
    // leave it untouched.
    if (status) status->status = kStatusDone;
    frcTransmit(p, end);
    // Nothing waits on an unconfirmed packet, so it goes back to the pool right after the
    // transmission.
    npoolFreePacket(p);
    return 0;
}

}  // namespace

// COVNotification-Request ::= SEQUENCE { subscriberProcessIdentifier [0],
//   initiatingDeviceIdentifier [1], monitoredObjectIdentifier [2],
//   timeRemaining [3], listOfValues [4] SEQUENCE OF BACnetPropertyValue }
uint8_t* EncodeCOVNotifyParameters(uint8_t* pos, uint8_t* end, const frCOVNotice& n) {
    pos = eDWORD(pos, end, n.processid, contextTag(0), false);
    pos = etagOBJECTID(pos, end, contextTag(1), n.initdevid);
    pos = etagOBJECTID(pos, end, contextTag(2), n.objid);
    // An indefinite subscription is reported with 0 seconds remaining, whatever its lifetime field
    // holds.
    pos = eDWORD(pos, end, n.indefinite ? 0 : n.lifetime, contextTag(3), false);
    pos = eOCTET(pos, end, openingTag(4));
    // The second bound protects the values array should count be larger than it.
    for (uint16_t i = 0; pos && i < n.count && i < kCOVNotificationValues; ++i)
        pos = encodePropertyValue(pos, end, n.values[i]);
    return eOCTET(pos, end, closingTag(4));
}

// Refuses before a packet is taken, so there is nothing to release while communication is
// disabled. The own device identifier is filled in at each send and therefore follows a changed
// instance.
uint16_t frcCOVNotify(frCOVNotice* n, frValue* status) {
    if (commEnabled == kCommDisabled) {
        std::fprintf(stderr, "0\n");
        return kErrServiceRequestDenied;
    }
    n->initdevid = makeObjectId(kObjectTypeDevice, di.instance);
    return n->confirmed ? notifyConfirmed(n, status) : notifyUnconfirmed(n, status);
}
