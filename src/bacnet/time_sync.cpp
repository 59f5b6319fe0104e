// TimeSynchronization and UTCTimeSynchronization: received, the date and
// time are handed to the time service (which never sets the clock in this
// system); sent, the device broadcasts its own date and time as the
// network's time master.
#include <cstring>

#include "bacnet/bacnet.h"
#include "bacnet/engine.h"
#include "time/time_service.h"

namespace {
// 10 06, Date A4 and 4 octets, Time B4 and 4 octets.
constexpr uint16_t kTimeSyncLength = 12;

constexpr uint8_t kServiceTimeSynchronization = 6;
constexpr uint8_t kServiceUtcTimeSynchronization = 9;
constexpr uint16_t kTimeSyncPacketSize = 100;
// Global broadcast network (DNET 0xFFFF, DLEN 0, hop count 255), then the
// Unconfirmed-Request PDU type; the service choice follows.
constexpr uint8_t kTimeSyncHeader[] = {0x01, 0x20, 0xFF, 0xFF, 0x00, 0xFF, 0x10};
constexpr uint8_t kDateTag = 0xA4;
constexpr uint8_t kTimeTag = 0xB4;
constexpr uint8_t kUnspecified = 0xFF;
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

namespace {

// February has 29 days in every fourth year.
uint8_t daysInMonth(uint16_t year, uint8_t month) {
    static const uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) return year % 4 == 0 ? 29 : 28;
    return month >= 1 && month <= 12 ? kDays[month - 1] : 31;
}

void nextDay(frTimeDate* td) {
    td->weekday = td->weekday >= 7 ? 1 : td->weekday + 1;
    if (++td->day <= daysInMonth(td->year, td->month)) return;
    td->day = 1;
    if (++td->month <= 12) return;
    td->month = 1;
    ++td->year;
}

void previousDay(frTimeDate* td) {
    td->weekday = td->weekday <= 1 ? 7 : td->weekday - 1;
    if (td->day > 1) {
        --td->day;
        return;
    }
    if (td->month <= 1) {
        td->month = 12;
        --td->year;
    } else {
        --td->month;
    }
    td->day = daysInMonth(td->year, td->month);
}

uint8_t below(uint32_t v, uint32_t limit) { return v < limit ? static_cast<uint8_t>(v) : kUnspecified; }
uint8_t within(uint32_t v, uint32_t lo, uint32_t hi) {
    return v >= lo && v <= hi ? static_cast<uint8_t>(v) : kUnspecified;
}

// BACnetDateTime ::= SEQUENCE { date Date, time Time }, application-tagged.
uint8_t* encodeDateTime(uint8_t* q, const frTimeDate& td) {
    *q++ = kDateTag;
    *q++ = td.year >= 1900 ? below(td.year - 1900u, 256) : kUnspecified;
    *q++ = within(td.month, 1, 12);
    *q++ = within(td.day, 1, 31);
    *q++ = within(td.weekday, 1, 7);
    *q++ = kTimeTag;
    *q++ = below(td.hour, 24);
    *q++ = below(td.minute, 60);
    *q++ = below(td.second, 60);
    *q++ = below(td.hundredths, 100);
    return q;
}

}  // namespace

// The offset is BACnet's: minutes west of UTC in standard time, so UTC is
// the local time plus the offset, less the hour of daylight saving.
void MakeLocalTimeUTC(frTimeDate* td) {
    int16_t m = static_cast<int16_t>(td->hour * 60 + td->minute + td->utcoffset - (td->dst ? 60 : 0));
    if (m >= kMinutesPerDay) {
        m = static_cast<int16_t>(m - kMinutesPerDay);
        nextDay(td);
    } else if (m < 0) {
        m = static_cast<int16_t>(m + kMinutesPerDay);
        previousDay(td);
    }
    td->hour = static_cast<uint8_t>(m / 60);
    td->minute = static_cast<uint8_t>(m % 60);
}

// TimeSynchronization-Request ::= SEQUENCE { time BACnetDateTime }
// UTCTimeSynchronization-Request ::= SEQUENCE { time BACnetDateTime }
int frcTimeSynchronization(int utc, int port) {
    if (commEnabled == kCommDisabled) return kErrServiceRequestDenied;
    frTimeDate td;
    fraGetTimeDate(&td);
    frPacket* p = npoolGetPacket(kTimeSyncPacketSize);
    if (!p) return kErrResources;
    bool asUtc = (utc & 0xFF) != 0;
    if (asUtc) MakeLocalTimeUTC(&td);
    uint8_t* q = p->npdu;
    std::memcpy(q, kTimeSyncHeader, sizeof kTimeSyncHeader);
    q += sizeof kTimeSyncHeader;
    *q++ = asUtc ? kServiceUtcTimeSynchronization : kServiceTimeSynchronization;
    q = encodeDateTime(q, td);
    macTransmit(static_cast<uint8_t>(port), nullptr, static_cast<uint16_t>(q - p->npdu), p->npdu);
    npoolFreePacket(p);
    return 0;
}
