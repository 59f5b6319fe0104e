// Stand-in until the unconfirmed services exist: received unconfirmed
// requests are ignored (no Who-Is or Who-Has is answered, no I-Am bound)
// and no I-Have is sent.
#include "bacnet/engine.h"

void HandleUnconfirmedReq(frPacket*) {}

int frTransmitIHave(uint16_t, uint32_t, const frCharString&, uint8_t) { return 0; }
