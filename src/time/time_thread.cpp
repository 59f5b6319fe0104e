// The time thread: once a minute it follows the day (midnight, sun times,
// schedules), sends the BACnet time synchronisation and takes the NTP step;
// configure_time restarts it with fresh settings.
#include <cmath>
#include <cstdio>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "logging/logging.h"
#include "time/time_private.h"

std::atomic<int64_t> g_utc_midnight_today{0};
std::atomic<int64_t> g_utc_midnight_tomorrow{0};
std::atomic<int64_t> g_utc_sunrise{0};
std::atomic<int64_t> g_utc_sunset{0};

namespace {
constexpr uint32_t kTimePassMs = 60000;
}  // namespace

std::atomic<uint32_t> g_time_pass_ms{kTimePassMs};
std::atomic<uint8_t> time_thread_running{0};
std::atomic<uint8_t> time_thread_exit{0};
time_t (*g_ntp_query)(const std::string& server) = sntpGetTime;
int (*g_time_sync_send)(int utc, time_link_t link) = nullptr;

namespace {

constexpr char kZoneFile[] = "./zoneinfo/Quarvex";
// NTP retries after a failure: every pass until the third, then every
// tenth.
constexpr int32_t kNtpShortRetries = 3;
constexpr int32_t kNtpLongWait = 10;

plat_event* time_thread_abort = nullptr;
plat_thread_t time_thread_id;
bool time_thread_started = false;  // a thread to join; main thread only

// The day's midnight and the next one as the controller's clock shows them,
// so a day daylight saving begins or ends lasts 23 or 25 hours.
void publishMidnight(const struct tm& local) {
    int y = local.tm_year + 1900;
    g_utc_midnight_today = wallClockAt(localDay(y, local.tm_mon, local.tm_mday), 0);
    g_utc_midnight_tomorrow = wallClockAt(localDay(y, local.tm_mon, local.tm_mday + 1), 0);
}

// The sun's day is the one whose mean noon at the site's longitude comes
// nearest the local date's noon: near the date line, where the zone's date
// runs a day ahead of or behind the sun's, that is the UT date before or
// after the local one. Its hours count from that date's UTC midnight. A day
// the sun does not rise is daytime from midnight to midnight, or not at all.
void publishSunTimes(const struct tm& local, int32_t offset) {
    float lon = g_longitude, lat = g_latitude;
    double daysAhead = (static_cast<double>(lon) * kSecondsPerDay / 360.0 - offset) / kSecondsPerDay;
    time_t sunDay = static_cast<time_t>(utcDayStart(local.tm_year + 1900, local.tm_mon, local.tm_mday) +
                                        std::llround(daysAhead) * kSecondsPerDay);
    struct tm date {};
    gmtime_r(&sunDay, &date);
    float rise = 0, set = 0;
    int r = sunriseSunset(&date, lon, lat, &rise, &set);
    if (r == 0) {
        g_utc_sunrise = sunDay + static_cast<int64_t>(static_cast<double>(rise) / 24.0 * kSecondsPerDay);
        g_utc_sunset = sunDay + static_cast<int64_t>(static_cast<double>(set) / 24.0 * kSecondsPerDay);
        return;
    }
    int64_t midnight = g_utc_midnight_today;
    g_utc_sunrise = midnight;
    g_utc_sunset = r > 0 ? g_utc_midnight_tomorrow.load() : midnight;
}

void sendOn(const char* name, time_link_t link) {
    std::printf("Sending %s %s time sync\n", name, g_tt_utc ? "UTC" : "local");
    std::fflush(stdout);
    if (g_time_sync_send) g_time_sync_send(g_tt_utc, link);
}

void timeSync(time_pass_state_t* s) {
    if (g_time_trans == 0 || !bacnet_enabled || !bacnet_initialized) return;
    if (--s->sync_countdown != 0) return;
    if (g_tt_bip) sendOn("BIP", TIME_LINK_BIP);
    s->sync_countdown = g_time_trans;
    if (g_tt_mstp) sendOn("MS/TP", TIME_LINK_MSTP);
}

// Whether this pass queries, and whether a failure then means the long
// wait.
bool ntpDue(time_pass_state_t* s, bool dayChange, bool* longWait) {
    *longWait = false;
    if (ntp_time_set) return dayChange && --s->ntp_countdown == 0;
    switch (s->ntp_phase) {
        case 0:
            return true;
        case 1:
            if (++s->ntp_retries == kNtpShortRetries) {
                s->ntp_phase = 2;
                *longWait = true;
            }
            return true;
        default:
            if (++s->ntp_retries != kNtpLongWait) return false;
            *longWait = true;
            return true;
    }
}

// The time of a successful query, or -1.
time_t ntpStep(time_pass_state_t* s, bool dayChange) {
    bool longWait = false;
    if (!ntpDue(s, dayChange, &longWait)) return -1;
    time_t t = g_ntp_query(g_ntp_server);
    if (t != -1) {
        log_sys(LOG_INFO, "NTP success; setting system time");
        load_time_settings();
        ntp_time_set = 1;
        s->ntp_retries = 0;
        s->ntp_phase = 0;
        s->ntp_countdown = g_ntp_refresh;
        return t;
    }
    ntp_time_set = 0;
    if (longWait) {
        log_sys(LOG_WARN, "NTP failure: will retry in 10 intervals");
        s->ntp_retries = 0;
    } else {
        log_sys(LOG_WARN, "NTP failure: will retry in 1 interval");
        s->ntp_phase = 1;
    }
    return -1;
}

void* timeThread(void*) {
    time_thread_exit = 0;
    time_pass_state_t s = freshPassState();
    while (time_thread_running) {
        int32_t alt = altTime;
        timeThreadPass(&s, alt == -1 ? static_cast<time_t>(platEpochSeconds()) : alt);
        timespec deadline{};
        futureTimespec(&deadline, g_time_pass_ms);
        if (platEventWaitUntil(time_thread_abort, &deadline)) break;
    }
    time_thread_running = 0;
    time_thread_exit = 1;
    return nullptr;
}

bool zoneFileExists() {
    FILE* f = std::fopen(kZoneFile, "r");
    if (f) std::fclose(f);
    return f != nullptr;
}

void logSystemTime() {
    time_t now = static_cast<time_t>(platEpochSeconds());
    struct tm local {};
    controllerLocalTime(now, &local);
    char text[64] = "";
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    log_sysf(LOG_INFO, "System Time: %s\n", text);
}

}  // namespace

time_t sntpGetTime(const std::string&) { return static_cast<time_t>(platEpochSeconds()); }

time_pass_state_t freshPassState() {
    time_pass_state_t s;
    s.ntp_countdown = g_ntp_refresh;
    return s;
}

void timeThreadPass(time_pass_state_t* s, time_t now) {
    struct tm local {};
    int32_t offset = controllerLocalTime(now, &local);
    bool dayChange = local.tm_wday != s->last_wday;
    s->last_wday = local.tm_wday;
    if (dayChange) publishMidnight(local);
    timeSync(s);
    if (dayChange) publishSunTimes(local, offset);
    time_t queried = g_ntp_enable && !emulatorMode ? ntpStep(s, dayChange) : -1;
    if (dayChange || queried != -1) update_schedule(queried != -1 ? queried : now);
}

void stopTimeThread() {
    if (!time_thread_started) return;
    platEventSet(time_thread_abort);
    platThreadJoin(time_thread_id);
    time_thread_started = false;
}

int configure_time(int force) {
    stopTimeThread();
    load_time_settings();
    const char* why = nullptr;
    if (g_dst_enable && !dstRuleUsable(&why)) log_sysf(LOG_WARN, "Daylight saving rule not applied: %s", why);
    if (!emulatorMode && (!zoneFileExists() || (force & 0xFF) != 0)) installZoneFile();
    logSystemTime();
    if (!time_thread_abort)
        time_thread_abort = platEventNew();
    else
        platEventReset(time_thread_abort);
    // Marked before the thread exists, so that no second caller can miss
    // it and start another.
    time_thread_running = 1;
    int rc = platThreadStart(&time_thread_id, timeThread, nullptr);
    if (rc != 0) {
        time_thread_running = 0;
        log_sysf(LOG_ERROR, "Unable to start time thread (%d)", rc);
        return rc;
    }
    time_thread_started = true;
    return 0;
}
