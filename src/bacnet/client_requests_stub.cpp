// Stand-in until the device's own client requests exist: nothing is sent,
// so nothing is ever queued on confirmq and the timeout pass has nothing
// to do.
#include "bacnet/engine.h"

void frcSecondTimer() {}

void frcDefineDevice(const frDevice*) {}

namespace {

int notSent(frValue* v) {
    v->value = kReasonNoPacket;
    return kRequestNotSent;
}

}  // namespace

int _frcReadProperty(const frDevice*, uint32_t, uint32_t, int32_t, frValue* v) { return notSent(v); }
int _frcWriteProperty(const frDevice*, uint32_t, uint32_t, int32_t, frValue* v) { return notSent(v); }
