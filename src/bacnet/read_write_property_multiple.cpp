// Stand-in until the property services exist: ReadPropertyMultiple and
// WritePropertyMultiple are answered as an unrecognized service.
#include "bacnet/engine.h"

frPacket* HandleReadWritePropertyMultiple(frPacket* p, const uint8_t*, uint16_t, uint8_t invokeid, frValue*) {
    return frRejected(p, invokeid, kRejectReasonUnrecognizedService);
}
