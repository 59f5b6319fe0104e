// DeviceCommunicationControl: disables communication (for a time or until
// the next request), disables initiation, or enables both again.
#include <cinttypes>
#include <cstdio>

#include "bacnet/engine.h"

namespace {

constexpr int64_t kMsPerMinute = 60000;

void changeState(uint8_t state, int64_t durationMs) {
    commEnabled = state;
    commEnableTimer = state == kCommDisabled && durationMs > 0 ? durationMs : 0;
}

// Exactly one SimpleACK, sent while the device may still transmit: before
// a disable, after an enable.
void accept(frPacket* p, uint8_t invokeid, uint8_t state, int64_t durationMs) {
    if (commEnabled != kCommDisabled) {
        SendSACK(p, invokeid, kServiceDeviceCommunicationControl);
        changeState(state, durationMs);
    } else {
        changeState(state, durationMs);
        SendSACK(p, invokeid, kServiceDeviceCommunicationControl);
    }
}

}  // namespace

// DeviceCommunicationControl-Request ::= SEQUENCE { timeDuration [0] Unsigned16 OPTIONAL,
//   enable-disable [1] ENUMERATED, password [2] CharacterString OPTIONAL }
frPacket* HandleDeviceCommunicationControl(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid,
                                           frValue*) {
    const uint8_t* pos = req;
    const uint8_t* end = req + reqlen;
    int64_t durationMs = -1;
    int tag = dPEEK(pos, end);
    if (tag >= 0 && (tag >> 4) == 0) durationMs = static_cast<int64_t>(dCONTEXT(pos, end, false)) * kMsPerMinute;

    // The enable/disable value's tag number is not checked.
    if (dPEEK(pos, end) < 0) return frRejected(p, invokeid, kRejectReasonMissingParameter);
    uint8_t state = static_cast<uint8_t>(dCONTEXT(pos, end, false));
    if (!pos) return frRejected(p, invokeid, kRejectReasonMissingParameter);
    if (state > kCommInitiationDisabled) return frRejected(p, invokeid, kRejectReasonOutOfRange);

    uint8_t text[kMaxPassword];
    frCharString password;
    password.text = text;
    frOptionalPassword(pos, end, 2, &password);
    if (!pos) return frRejected(p, invokeid, kRejectReasonMissingParameter);

    std::printf("\r\nDCC t=%" PRIu64 " ne=%u splen=%u", durationMs < 0 ? UINT64_C(4294967295) : uint64_t(durationMs),
                unsigned(state), unsigned(password.length));
    switch (frCheckPassword(&password)) {
        case kPasswordAccepted:
            accept(p, invokeid, state, durationMs);
            break;
        case kPasswordWrong:
            SendError(p, invokeid, kServiceDeviceCommunicationControl, kErrorClassSecurity, kErrorCodePasswordFailure);
            break;
        case kPasswordMissing:
            break;
    }
    std::printf("\r\nDCC commEnableTimer=%" PRId64 "\n", commEnableTimer);
    return p;
}
