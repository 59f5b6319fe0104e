// Who-Is: answered with an I-Am when the device's instance lies within the
// limits asked for (or when none are given).
#include "bacnet/bip.h"
#include "bacnet/engine.h"

// Who-Is-Request ::= SEQUENCE { deviceInstanceRangeLowLimit [0] OPTIONAL,
//   deviceInstanceRangeHighLimit [1] OPTIONAL }
// False when the limits are malformed or leave the instance out.
bool frInstanceInLimits(const uint8_t*& pos, const uint8_t* end) {
    int t = dPEEK(pos, end);
    if (t < 0 || (t & 0xF8) != contextTag(0)) return false;
    uint32_t low = dCONTEXT(pos, end, false);
    t = dPEEK(pos, end);
    if (t < 0 || (t & 0xF8) != contextTag(1)) return false;
    uint32_t high = dCONTEXT(pos, end, false);
    return pos && di.instance >= low && di.instance <= high;
}

// A Who-Is sent to the device alone is answered to the asker alone;
// initiation disabled does not stop the answer.
void HandleWhoIs(frPacket* p) {
    if (p->length > 2) {
        const uint8_t* pos = p->apdu + 2;
        if (!frInstanceInLimits(pos, p->apdu + p->length)) return;
    }
    bool unicast = p->bvlcfunc == kBvlcOriginalUnicast;
    frTransmitIAm(false, unicast ? p->peer.mac : nullptr, p->peer.port);
}
