// Stand-in until COV subscriptions exist: SubscribeCOV is answered as an
// unrecognized service and the one-second COV work does nothing.
#include "bacnet/engine.h"

frPacket* HandleSubscribeCOV(frPacket* p, const uint8_t*, uint16_t, uint8_t invokeid, frValue*) {
    return frRejected(p, invokeid, kRejectReasonUnrecognizedService);
}

void fraSecondTimer() {}
