// COV subscriptions: the two subscription tables (analog and binary
// points), subscribing, the once-a-second change detection and the
// notifications. Everything here runs with bac_data_mtx held.
#pragma once

#include <cstdint>
#include <vector>

#include "bacnet/engine.h"

// A SubscribeCOV request, a stored subscription and an outgoing
// notification alike.
struct frCOVNotice {
    frAddress addr;  // the subscriber: the request's source
    uint32_t processid = 0;
    uint32_t initdevid = 0;  // set when a notification is sent
    uint32_t objid = 0;
    uint32_t lifetime = 0;  // request: seconds; stored: seconds left; notification: time remaining
    uint8_t indefinite = 0;
    uint8_t cancel = 0;
    uint8_t confirmed = 0;
    uint16_t count = 0;  // values used
    frCOVValue values[kCOVNotificationValues];
};

// Each table holds at most this many subscriptions, whatever the
// configured capacity.
constexpr int32_t kMaxCOVTableEntries = 4096;
// The last reported value before the first report.
constexpr uint32_t kNoLastAnalog = 0x19F69EF1;
constexpr uint8_t kNoLastBinary = 255;

struct cov_table_t {
    std::vector<frCOVNotice> data;   // capacity entries, the first count in use
    std::vector<uint32_t> lastvals;  // f32 bits (analog) or 0/1 (binary)
    std::vector<uint8_t> laststatus;
    uint32_t count = 0;
    uint32_t emptyval = 0;
    bool analog = false;
};
extern cov_table_t covAnalog;
extern cov_table_t covBinary;

// (Re)creates both tables with their configured capacities.
void covCreateTables();
// Adds, renews or cancels: 0, kErrUnknownObject or kErrResources. On an add
// or renewal fills the request's values with the object's present ones.
uint16_t fraSubscribeCOV(frCOVNotice* cp);
// Removes entry i of a table.
void covDelete(cov_table_t& t, uint32_t i);
// Present value and status flags of an object index into n's two values:
// false when the flags cannot be read.
bool covFillValues(int objIndex, bool analog, frCOVNotice* n);
// The object index of a monitored object, -1 when it is no point.
int covObjectIndex(uint32_t objid);

// Sends one notification: 0, kErrServiceRequestDenied, kErrResources or
// kErrInvalidDataType. A confirmed one waits on confirmq for its
// acknowledgement or timeout, which complete status (when given; it must
// stay valid until then); an unconfirmed one sets status to 0xFF.
uint16_t frcCOVNotify(frCOVNotice* n, frValue* status);
// The notification's service parameters from pos; null when a value
// cannot be encoded or there is no room.
uint8_t* EncodeCOVNotifyParameters(uint8_t* pos, uint8_t* end, const frCOVNotice& n);
