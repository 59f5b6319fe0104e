// What the files of the time subsystem share, and what its tests drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "time/time_service.h"

constexpr int32_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerDay = 86400;

// ---------------------------------------------------------------------------
// Time settings, read from orv_cfg.xml by load_time_settings. Written by
// the main thread (and the time thread after an NTP success), read by the
// other threads without a lock.

extern std::atomic<uint8_t> g_ntp_enable;
extern std::string g_ntp_server;            // the time thread's alone while it runs
extern std::atomic<int32_t> g_ntp_refresh;  // day changes between queries
extern std::atomic<uint8_t> g_dst_enable;
extern std::atomic<uint8_t> g_dst_on_mon, g_dst_off_mon;  // 0 = January
extern std::atomic<uint8_t> g_dst_on_wk, g_dst_off_wk;    // 1 = first; 0 = refused
extern std::atomic<uint8_t> g_dst_on_dow, g_dst_off_dow;  // 0 = Sunday
extern std::atomic<uint8_t> g_dst_on_hr, g_dst_off_hr;
extern std::atomic<float> g_latitude, g_longitude;  // degrees, north and east positive
extern std::atomic<int32_t> g_time_trans;           // minutes between sends; 0 none
extern std::atomic<uint8_t> g_tt_utc, g_tt_bip, g_tt_mstp;

// Reads the time keys of orv_cfg.xml in their order; the first missing
// key ends the reading, and only a complete reading reloads the schedules.
void load_time_settings();

// A day text such as "SUN2": three weekday letters and a week digit. The
// week is the digit; the weekday comes from the letters and stays as it
// was for an unknown first letter. A text shorter than four characters,
// or without the digit, sets the week to 0 (refused) and returns false.
bool decodeDayText(const char* text, uint8_t* dow, uint8_t* week);

// ---------------------------------------------------------------------------
// Time zone

// Epoch seconds of the UTC midnight that begins y-m-d (m 0-11).
int64_t utcDayStart(int y, int m, int d);

// The broken-down local time of t in the configured zone, whatever the
// process's own zone; tm_isdst and tm_gmtoff say which offset applies.
// Everything else asks controllerLocalTime, which picks the zone.
void zoneLocalTime(time_t t, struct tm* out);

// One local calendar day of the controller's clock with its change of UTC
// offset, if it has one, for turning its wall-clock times into instants.
struct local_day_t {
    int64_t wall0;   // the day's 0:00 counted as if it were UTC
    int32_t before;  // the UTC offsets before and after the change
    int32_t after;
    int64_t change;  // epoch second of the change, when before != after
};
// The day y-m-d (m 0-11; a day past the month's end is the next month's).
local_day_t localDay(int y, int m, int d);
// The epoch second at which the clock reads 0:00 of the day plus seconds
// (24:00 is the next midnight): a skipped time is the change, a time shown
// twice its first showing.
int64_t wallClockAt(const local_day_t& day, int64_t seconds);

// The daylight-saving rule can be applied: months 0-11, weeks 1-5. When it
// cannot, *why names the fault.
bool dstRuleUsable(const char** why);
// The time-zone source file for the configured offset and rule.
std::string zoneFileText();
// Writes ./zoneinfo/x.zone, compiles it and installs the result as the
// system's zone (each tool's failure is logged), then rereads the zone.
void installZoneFile();

// ---------------------------------------------------------------------------
// Sunrise and sunset, hours UT of a date.

// The sun's upper limb at the horizon (refraction included) on the
// calendar date of date: 0 and both outputs written; +1 (always above) or
// -1 (always below) with the outputs untouched.
int sunriseSunset(const struct tm* date, float lon, float lat, float* rise, float* set);
// The times at which the sun (its upper limb when upper_limb is set)
// passes altit degrees: 0, or +1 / -1 as above, the outputs written always.
int sunriset(int year, int month, int day, double lon, double lat, double altit, int upper_limb, double* rise,
             double* set);

// ---------------------------------------------------------------------------
// The time thread

// The NTP query: this system makes no network exchange and answers the
// local clock; -1 would be a failure.
time_t sntpGetTime(const std::string& server);
// The query the time thread makes: sntpGetTime; tests put a failing one
// in its place.
extern time_t (*g_ntp_query)(const std::string& server);

// What the thread keeps from one pass to the next.
struct time_pass_state_t {
    int last_wday = -1;  // weekday of the previous pass
    int32_t sync_countdown = 1;
    int32_t ntp_countdown = 0;  // g_ntp_refresh at the thread's start
    int ntp_phase = 0;          // 0, 1 or 2
    int32_t ntp_retries = 0;
};
time_pass_state_t freshPassState();
// One pass of the thread at the epoch time now.
void timeThreadPass(time_pass_state_t* s, time_t now);

// Milliseconds between two passes (60000); tests shorten it.
extern std::atomic<uint32_t> g_time_pass_ms;
extern std::atomic<uint8_t> time_thread_running;
extern std::atomic<uint8_t> time_thread_exit;
// Ends a running time thread and waits for it (main thread).
void stopTimeThread();
