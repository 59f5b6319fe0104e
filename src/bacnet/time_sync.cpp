// TimeSynchronization received: the date and time handed to the time
// service (which never sets the clock in this system).
#include "bacnet/engine.h"

namespace {
// 10 06, Date A4 and 4 octets, Time B4 and 4 octets.
constexpr uint16_t kTimeSyncLength = 12;
}  // namespace

// TimeSynchronization-Request ::= SEQUENCE { time BACnetDateTime }
// A request too short for its date and time is ignored. The daylight
// saving flag and the UTC offset stay the device's own.
void HandleTimeSynchronization(frPacket* p) {
    if (p->length < kTimeSyncLength) return;
    frTimeDate td;
    if (fraGetTimeDate(&td) == 0) return;
    const uint8_t* a = p->apdu;
    td.year = static_cast<uint16_t>(a[3] + 1900);
    td.month = a[4];
    td.day = a[5];
    td.weekday = a[6];
    td.hour = a[8];
    td.minute = a[9];
    td.second = a[10];
    td.hundredths = a[11];
    fraSetTimeDate(&td);
}
