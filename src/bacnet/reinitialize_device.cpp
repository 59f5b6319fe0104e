// ReinitializeDevice: checked and acknowledged; the device restarts
// nothing.
#include "bacnet/engine.h"

namespace {
// Highest state accepted: 0 and 1 go on to fraReinitDevice, 2 and above are rejected.
constexpr uint32_t kWarmstart = 1;
}  // namespace

// ReinitializeDevice-Request ::= SEQUENCE { reinitializedStateOfDevice [0] ENUMERATED,
//   password [1] CharacterString OPTIONAL }
frPacket* HandleReinitializeDevice(frPacket* p, const uint8_t* req, uint16_t reqlen, uint8_t invokeid, frValue*) {
    const uint8_t* pos = req;
    const uint8_t* end = req + reqlen;
    int tag = dPEEK(pos, end);
    if (tag < 0) return frRejected(p, invokeid, kRejectReasonMissingParameter);
    if ((tag >> 4) != 0) return frRejected(p, invokeid, kRejectReasonInvalidTag);
    // A failed decode shows as a null pos, so pos has to be tested before state is used or the
    // password is read.
    uint32_t state = dCONTEXT(pos, end, false);
    if (!pos) return frRejected(p, invokeid, kRejectReasonMissingParameter);
    if (state > kWarmstart) return frRejected(p, invokeid, kRejectReasonUnrecognizedService);

    uint8_t text[kMaxPassword];
    frCharString password;
    password.text = text;
    // An absent password leaves pos usable and given null, which passes the request on without
    // one. A null pos means the field was there but could not be decoded. The text stays in the
    // local buffer, which has to live until fraReinitDevice returns.
    const frCharString* given = frOptionalPassword(pos, end, 1, &password) ? &password : nullptr;
    if (!pos) return frRejected(p, invokeid, kRejectReasonMissingParameter);

    int r = fraReinitDevice(state, given);
    if (r == 0)
        SendSACK(p, invokeid, kServiceReinitializeDevice);
    else if (r == -1)
        SendError(p, invokeid, kServiceReinitializeDevice, kErrorClassSecurity, kErrorCodePasswordFailure);
    else
        SendError(p, invokeid, kServiceReinitializeDevice, kErrorClassServices, kErrorCodeServiceRequestDenied);
    return p;
}
