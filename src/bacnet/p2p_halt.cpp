// The halt handshake: another thread asks the BACnet thread to halt the
// pollers before it changes the server or component lists, and lets them
// go again afterwards. The BACnet thread answers in its next pass.
#include "bacnet/bacnet.h"
#include "bacnet/p2p.h"
#include "core/globals.h"
#include "logging/logging.h"

std::atomic<uint8_t> pollHaltFlag{0};
std::atomic<uint8_t> pollHalted{0};

namespace {

// Only a running BACnet thread steps the pollers.
bool handshakeApplies() { return bacnet_initialized && !emulatorMode; }

// Waits until the BACnet thread has answered, or has ended (then nothing
// steps the pollers any more); false after kHandshakeTimeoutMs.
bool waitForAnswer(bool halted) {
    for (uint32_t waited = 0;; waited += kHandshakeStepMs) {
        if ((pollHalted != 0) == halted || bacnet_thread_ended) return true;
        if (waited >= kHandshakeTimeoutMs) return false;
        platSleepMs(kHandshakeStepMs);
    }
}

}  // namespace

bool haltPolling() {
    if (!handshakeApplies()) return true;
    pollHaltFlag = 1;
    if (waitForAnswer(true)) return true;
    log_sysf(LOG_ERROR, "P2P polling did not halt within %u ms", kHandshakeTimeoutMs);
    return false;
}

void releasePolling() {
    if (!handshakeApplies()) return;
    pollHaltFlag = 0;
    if (!waitForAnswer(false)) log_sysf(LOG_ERROR, "P2P polling did not restart within %u ms", kHandshakeTimeoutMs);
}
