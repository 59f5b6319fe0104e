// MAC-port dispatch. Each datalink is a row of functions; MS/TP has no
// datalink in this system, so its row sends nothing and does no work, but
// keeps its APDU limits.
#include "bacnet/bip.h"
#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "core/util.h"
#include "platform/table.h"

mtx_handle_t bac_mutex = nullptr;

namespace {

// A null init, transmit or work means the datalink does nothing there. The two limit functions are
// called without a check, so every row must supply them.
struct frTransport {
    uint8_t port;
    int (*init)(const frDeviceInfo* di);
    void (*transmit)(const uint8_t* mac, uint16_t len, const uint8_t* npdu);
    void (*work)(uint8_t elapsed);
    uint16_t (*maxapdu)();
    uint16_t (*maxrpdu)();
};

uint16_t mstpMaxAPDU() { return kMstpMaxApdu; }
uint16_t mstpMaxRPDU() { return 501; }

const frTransport kTransports[] = {
    {kPortBip, bipInit, bipTransmit, bipWork, bipMaxAPDU, bipMaxRPDU},
    {kPortMstp, nullptr, nullptr, nullptr, mstpMaxAPDU, mstpMaxRPDU},
};

const frTransport* transport(uint8_t port) { return findRow(kTransports, &frTransport::port, port); }

}  // namespace

// 1 means the row's init was called, 0 that there was none to call, as for MS/TP.
int macInit(uint8_t port, const frDeviceInfo* di) {
    const frTransport* t = transport(port);
    if (!t || !t->init) return 0;
    t->init(di);
    return 1;
}

// bac_mutex is held across the whole datalink call, so transmits from different threads do not
// interleave. A null mac reaches the row unchanged; frTransmitIAm passes it for a broadcast.
void macTransmit(uint8_t port, const uint8_t* mac, uint16_t len, const uint8_t* npdu) {
    PlatLock lock(bac_mutex);
    const frTransport* t = transport(port);
    if (t && t->transmit) t->transmit(mac, len, npdu);
}

// The rows take elapsed as 8 bits, so callers must stay within 255: 300 would arrive as 44.
void macWork(uint8_t port, uint32_t elapsed) {
    const frTransport* t = transport(port);
    if (t && t->work) t->work(static_cast<uint8_t>(elapsed));
}

// An unknown port yields 0, while MS/TP still reports its limit although it sends nothing.
uint16_t macMaxAPDU(uint8_t port) {
    const frTransport* t = transport(port);
    return t ? t->maxapdu() : 0;
}

uint16_t macMaxRPDU(uint8_t port) {
    const frTransport* t = transport(port);
    return t ? t->maxrpdu() : 0;
}
