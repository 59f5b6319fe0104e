// Stand-in until the property services exist: ReadProperty and
// WriteProperty are answered as an unrecognized service.
#include "bacnet/engine.h"

frPacket* HandleReadWriteProperty(frPacket* p, const uint8_t*, uint16_t, uint8_t invokeid, frValue*) {
    return frRejected(p, invokeid, kRejectReasonUnrecognizedService);
}
