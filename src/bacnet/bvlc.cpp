// BVLC function handling of every valid received frame: the BVLC-Result of
// a registration, and the refusals of what a device without broadcast
// distribution or foreign-device tables cannot do.
#include <cstring>

#include "bacnet/bip.h"

namespace {

struct bvlc_refusal_t {
    uint8_t function;
    uint16_t result;  // the BVLC-Result code of the refusal
};

const bvlc_refusal_t kRefusals[] = {
    {kBvlcWriteBdt, 0x0010}, {kBvlcReadBdt, 0x0020},        {kBvlcRegisterForeignDevice, 0x0030},
    {kBvlcReadFdt, 0x0040},  {kBvlcDeleteFdtEntry, 0x0050}, {kBvlcDistributeBroadcast, 0x0060},
};

constexpr uint16_t kResultSuccess = 0x0000;
constexpr uint16_t kResultRegisterNak = 0x0030;

// Only the BBMD the device registers with can answer its registration.
bool fromBbmd(const uint8_t* source) {
    uint32_t ip;
    uint16_t port;
    std::memcpy(&ip, source, 4);
    std::memcpy(&port, source + 4, 2);
    return BACnetIPbbmd != 0 && ip == BACnetIPbbmd && port == BACnetIPport;
}

// BVLC-Result ::= 0x81 0x00 0x00 0x06, result code
void refuse(const uint8_t* source, uint16_t code) {
    const uint8_t frame[6] = {
        kBvllType, kBvlcResult, 0x00, 0x06, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    bipTransmitBVLC(source, sizeof frame, frame);
}

}  // namespace

void bvlcWork(const uint8_t* frame, uint16_t len, const uint8_t* source) {
    if (frame[1] == kBvlcResult) {
        if (len < 6 || !fromBbmd(source)) return;
        uint16_t code = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
        if (code == kResultSuccess || code == kResultRegisterNak) bvlcreply = code;
        return;
    }
    for (const auto& r : kRefusals)
        if (r.function == frame[1]) refuse(source, r.result);
}
