// Time and schedules: the time settings and thread, the configured time
// zone, the occupancy schedules and the published day, sun and occupancy
// times.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "xml/xml.h"

constexpr int32_t kMinutesPerDay = 1440;

// Stops a running time thread, reloads the settings and starts a new one;
// the low byte of force rewrites the time-zone file. 0 on success.
int configure_time(int force);

// Rebuilds the schedules from scheduleCfg; a schedule whose default lacks
// seven days is left out with an ERROR, and the result is then -1, else 0.
int load_schedule();
// Evaluates every schedule for the local date of the epoch time when; 0.
int update_schedule(time_t when);

// UTC offset of standard time in seconds, east positive.
extern std::atomic<int32_t> g_timezone;
// The configured offset plus an hour when t's daylight-saving flag is set.
int getGmtOffsetSeconds(const struct tm* t);
// The controller's local time of the epoch second t, which every local
// time of the controller follows: in emulator mode the configured zone's
// (offset and daylight-saving rule), whatever the PC's own; in platform
// mode the system's, where the configured zone is installed. Returns the
// UTC offset in seconds, east positive, as tm_gmtoff also holds it.
int32_t controllerLocalTime(int64_t t, struct tm* out);
// The epoch second at which the controller's clock reads the date and time
// of *wall (normalised as mktime does; tm_isdst is not looked at), and
// *wall rewritten as that local time. A time the clock skips when daylight
// saving begins is the moment of the change; a time it shows twice when
// daylight saving ends is its first showing.
int64_t controllerMakeTime(struct tm* wall);
// A request to set the system clock; the clock is never changed.
void set_time(time_t t);

// The data links the time thread sends the time synchronisation on.
enum time_link_t : int32_t {
    TIME_LINK_BIP,
    TIME_LINK_MSTP,
};
// Broadcasts the time synchronisation on a link (UTC when the low byte of
// utc is set). Installed by app at start-up (the BACnet stack's); null:
// the time thread sends nothing.
extern int (*g_time_sync_send)(int utc, time_link_t link);

// The time counts as set (by NTP in platform mode); shown by the time
// document.
extern std::atomic<uint8_t> ntp_time_set;
// Test clock of the time thread in epoch seconds; -1: the real clock.
extern std::atomic<int32_t> altTime;

// rpc hook of schedule_cfg.xml: sets the test clock.
int schedule_rpc(Document* request, std::string& response);

// ---------------------------------------------------------------------------
// Occupancy schedules and the published time values, as the occupancy
// queries read them.

struct day_sched_t {
    uint8_t occ_hr;
    uint8_t occ_min;
    uint8_t unocc_hr;
    uint8_t unocc_min;
    uint8_t vacant;
};

struct event_sched_t {
    uint8_t month;  // 0-11
    uint8_t week;   // 0: day is a day of the month; else the calendar row
    uint8_t day;    // day of the month, or the weekday (0 = Sunday)
    day_sched_t times;
};

struct schedule_t {
    std::string name;
    day_sched_t days[7];  // Sunday first
    std::vector<event_sched_t> events;
    uint8_t recompute;
    uint8_t vacant_today;
    int64_t occ_start;    // epoch seconds; 0 when vacant
    int64_t unocc_start;  // epoch seconds; 0 when vacant
    uint8_t cached_occupied;
};

// The schedules in document order, and the lock of the list and of every
// field of its records.
extern std::vector<schedule_t> schedules;
extern pthread_mutex_t time_mutex;

// Epoch seconds published by the time thread, read without a lock.
extern std::atomic<int64_t> g_utc_midnight_today;
extern std::atomic<int64_t> g_utc_midnight_tomorrow;
extern std::atomic<int64_t> g_utc_sunrise;
extern std::atomic<int64_t> g_utc_sunset;

// The occupancy queries of the Sedona schedule natives, "now" being the
// start of the current scan (g_utc_scan_start).
int32_t sedonaIsOccupied(const char* schedule);         // null: the first
int32_t sedonaMinutesToOccupied(const char* schedule);  // null: the first
