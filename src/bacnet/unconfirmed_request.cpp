// The unconfirmed requests that reach the device, dispatched by service
// choice; every choice without a row is ignored.
#include "bacnet/engine.h"
#include "platform/table.h"

namespace {

enum fr_unconfirmed_service_t : uint8_t {
    kServiceIAm = 0,
    kServiceIHave = 1,
    kServiceUnconfirmedCOVNotification = 2,
    kServiceUnconfirmedEventNotification = 3,
    kServiceUnconfirmedPrivateTransfer = 4,
    kServiceUnconfirmedTextMessage = 5,
    kServiceTimeSynchronization = 6,
    kServiceWhoHas = 7,
    kServiceWhoIs = 8,
};

struct unconfirmed_entry_t {
    uint8_t choice;
    void (*handle)(frPacket* p);
};

const unconfirmed_entry_t kUnconfirmed[] = {
    {kServiceIAm, HandleIAm},
    {kServiceUnconfirmedCOVNotification, HandleUnconfirmedCOVNotification},
    {kServiceTimeSynchronization, HandleTimeSynchronization},
    {kServiceWhoHas, HandleWhoHas},
    {kServiceWhoIs, HandleWhoIs},
};

}  // namespace

void HandleUnconfirmedReq(frPacket* p) {
    if (commEnabled == kCommDisabled || p->length < 2) return;
    const unconfirmed_entry_t* e = findRow(kUnconfirmed, &unconfirmed_entry_t::choice, p->apdu[1]);
    if (e) e->handle(p);
}
