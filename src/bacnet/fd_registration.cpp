// Registration as a foreign device with a BBMD, renewed every time to live
// while accepted, and the BBMD copy of each broadcast while registered.
#include <cstring>

#include "bacnet/bip.h"

uint32_t BACnetIPbbmd = 0;
uint32_t BACnetIPbbmdttl = 0;
int32_t OneSecond = 1000;
std::atomic<uint16_t> fdrstate{kFdrNoBbmd};
uint16_t bvlcreply = 0xFFFF;
int32_t FDRtimer = 0;
uint16_t FDRretry = 0;

namespace {

constexpr int32_t kMinRetrySeconds = 3;
constexpr uint16_t kMaxRetries = 10;
constexpr int32_t kPauseSeconds = 60;

// Both values are copied as they lie in memory, so they must already be in network byte order.
void bbmdAddress(uint8_t* wire) {
    std::memcpy(wire, &BACnetIPbbmd, 4);
    std::memcpy(wire + 4, &BACnetIPport, 2);
}

// Register-Foreign-Device ::= 0x81 0x05 0x00 0x06, time to live
void registerNow() {
    // The wait for an answer is the time to live, but at least 3 seconds: 1 gives 3, 60 gives 60.
    FDRtimer = BACnetIPbbmdttl < static_cast<uint32_t>(kMinRetrySeconds) ? kMinRetrySeconds
                                                                         : static_cast<int32_t>(BACnetIPbbmdttl);
    // The eleventh attempt in a row without acceptance is still sent, but the next one then waits
    // 60 seconds and the count restarts.
    if (++FDRretry > kMaxRetries) {
        FDRtimer = kPauseSeconds;
        FDRretry = 0;
    }
    // Cleared before sending, so that an earlier 0x0000 is not taken as the answer to this
    // request.
    bvlcreply = 0xFFFF;
    const uint8_t frame[6] = {kBvllType,
                              kBvlcRegisterForeignDevice,
                              0x00,
                              0x06,
                              static_cast<uint8_t>(BACnetIPbbmdttl >> 8),
                              static_cast<uint8_t>(BACnetIPbbmdttl)};
    uint8_t to[6];
    bbmdAddress(to);
    bipTransmitBVLC(to, sizeof frame, frame);
    fdrstate = kFdrWaiting;
}

}  // namespace

void fd_second() {
    if (bipsock == -1) return;
    if (BACnetIPbbmd == 0) {
        fdrstate = kFdrNoBbmd;
        FDRretry = 0;
        return;
    }
    // The timer runs in both the waiting and the registered state, so its expiry serves as retry
    // and as renewal. It starts at 0, so the first tick with a BBMD registers at once.
    if (--FDRtimer <= 0) fdrstate = kFdrRegisterNow;
    if (fdrstate == kFdrRegisterNow) {
        registerNow();
    } else if (fdrstate == kFdrWaiting && bvlcreply == 0x0000) {
        fdrstate = kFdrRegistered;
        FDRretry = 0;
        FDRtimer = static_cast<int32_t>(BACnetIPbbmdttl);
    }
}

// Distribute-Broadcast-To-Network: the same frame with function 0x09.
void fd_transmit(uint16_t len, uint8_t* frame) {
    // The function octet is overwritten in the caller's buffer, so the original broadcast must be
    // sent before this call.
    if (frame[1] != kBvlcOriginalBroadcast || fdrstate != kFdrRegistered || BACnetIPbbmd == 0) return;
    frame[1] = kBvlcDistributeBroadcast;
    uint8_t to[6];
    bbmdAddress(to);
    bipTransmitBVLC(to, len, frame);
}

void bipWork(uint8_t elapsed) {
    if (!bipinitialized) return;
    OneSecond -= elapsed;
    if (OneSecond <= 0) {
        OneSecond = 1000;
        fd_second();
    }
}
