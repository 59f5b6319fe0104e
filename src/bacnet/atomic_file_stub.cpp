// Stand-in until the file services exist: AtomicReadFile and
// AtomicWriteFile are answered as an unrecognized service.
#include "bacnet/engine.h"

frPacket* HandleAtomicFileRead(frPacket* p, const uint8_t*, uint16_t, uint8_t invokeid, frValue*) {
    return frRejected(p, invokeid, kRejectReasonUnrecognizedService);
}

frPacket* HandleAtomicFileWrite(frPacket* p, const uint8_t*, uint16_t, uint8_t invokeid, frValue*) {
    return frRejected(p, invokeid, kRejectReasonUnrecognizedService);
}
