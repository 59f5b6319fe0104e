// The time settings of orv_cfg.xml, the UTC offset and the requests to set
// the clock, which this system never carries out.
#include <cstdlib>
#include <cstring>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/util.h"
#include "logging/log_repeat.h"
#include "logging/logging.h"
#include "time/time_private.h"

// Until the keys are read, NTP and daylight saving are off and both change weeks are 0, a week
// dstRuleUsable refuses.
std::atomic<uint8_t> g_ntp_enable{0};
std::atomic<uint8_t> ntp_time_set{0};
std::atomic<int32_t> g_timezone{0};
std::string g_ntp_server = "pool.ntp.org";
std::atomic<int32_t> g_ntp_refresh{86400000};
std::atomic<uint8_t> g_dst_enable{0};
std::atomic<uint8_t> g_dst_on_mon{0}, g_dst_off_mon{0};
std::atomic<uint8_t> g_dst_on_wk{0}, g_dst_off_wk{0};
std::atomic<uint8_t> g_dst_on_dow{0}, g_dst_off_dow{0};
std::atomic<uint8_t> g_dst_on_hr{0}, g_dst_off_hr{0};
std::atomic<float> g_latitude{0.0f}, g_longitude{0.0f};
// Counts time thread passes between two synchronisations; 0 turns them off in timeSync.
std::atomic<int32_t> g_time_trans{0};
std::atomic<uint8_t> g_tt_utc{0}, g_tt_bip{0}, g_tt_mstp{0};
std::atomic<int32_t> altTime{-1};

// The first letter picks the weekday, the second only parts SU from SA and TU from TH, and the
// fourth character is the week: "SUN2" gives weekday 0, week 2. Text without that digit sets the
// week to 0 and leaves *dow alone.
bool decodeDayText(const char* text, uint8_t* dow, uint8_t* week) {
    if (!text || std::strlen(text) < 4 || text[3] < '0' || text[3] > '9') {
        *week = 0;
        return false;
    }
    *week = static_cast<uint8_t>(text[3] - '0');
    switch (text[0]) {
        case 'F':
            *dow = 5;
            break;
        case 'M':
            *dow = 1;
            break;
        case 'S':
            *dow = text[1] == 'U' ? 0 : 6;
            break;
        case 'T':
            *dow = text[1] == 'U' ? 2 : 4;
            break;
        case 'W':
            *dow = 3;
            break;
        // Any other first letter, lower case included, keeps the caller's *dow but still returns
        // true with the week stored.
        default:
            break;
    }
    return true;
}

namespace {

// "ON" exactly, or any text beginning with 1.
uint8_t onText(const char* t) { return t && (std::strcmp(t, "ON") == 0 || t[0] == '1') ? 1 : 0; }
// Unlike onText, "ON" gives 0 here.
uint8_t oneText(const char* t) { return t && t[0] == '1' ? 1 : 0; }
// Only the low eight bits stay, so -1 becomes 255, which as a month dstRuleUsable refuses.
uint8_t byteText(const char* t) { return static_cast<uint8_t>(decimalInt(t)); }
float floatText(const char* t) { return static_cast<float>(decimalReal(t)); }

// Starts from the stored weekday, so unreadable text keeps it while the week falls to 0; the rule
// is then unusable and standard time stays in force.
void storeDayText(const char* t, std::atomic<uint8_t>* dow, std::atomic<uint8_t>* week) {
    uint8_t d = dow->load();
    uint8_t w = 0;
    decodeDayText(t, &d, &w);
    dow->store(d);
    week->store(w);
}

// The keys in the order they are read; each row stores its text.
struct time_key_t {
    const char* key;
    void (*store)(const char* text);
};

const time_key_t kTimeKeys[] = {
    {"ntp_enable", [](const char* t) { g_ntp_enable = onText(t); }},
    {"timezone", [](const char* t) { g_timezone = decimalInt(t) * kSecondsPerHour; }},
    {"ntp_server", [](const char* t) { g_ntp_server = t ? t : ""; }},
    {"ntp_refresh", [](const char* t) { g_ntp_refresh = decimalInt(t); }},
    {"dst_enable", [](const char* t) { g_dst_enable = onText(t); }},
    {"dst_on_mon", [](const char* t) { g_dst_on_mon = byteText(t); }},
    {"dst_on_dom", [](const char* t) { storeDayText(t, &g_dst_on_dow, &g_dst_on_wk); }},
    {"dst_on_hr", [](const char* t) { g_dst_on_hr = byteText(t); }},
    {"dst_off_mon", [](const char* t) { g_dst_off_mon = byteText(t); }},
    {"dst_off_dom", [](const char* t) { storeDayText(t, &g_dst_off_dow, &g_dst_off_wk); }},
    {"dst_off_hr", [](const char* t) { g_dst_off_hr = byteText(t); }},
    {"ss_latitude", [](const char* t) { g_latitude = floatText(t); }},
    {"ss_longitude", [](const char* t) { g_longitude = floatText(t); }},
    {"bac_timetrans", [](const char* t) { g_time_trans = decimalInt(t); }},
    {"enable_ttutc", [](const char* t) { g_tt_utc = oneText(t); }},
    {"enable_ttbip", [](const char* t) { g_tt_bip = oneText(t); }},
    {"enable_ttmstp", [](const char* t) { g_tt_mstp = oneText(t); }},
};

// True when every key was there.
bool readTimeKeys() {
    if (!cfg || !cfg->m_root) return false;
    DocTreeLock tree(cfg);
    for (const time_key_t& k : kTimeKeys) {
        Element* e = cfg->m_root->getChild(k.key);
        // A missing key ends the reading: rows above it have already stored their new values, rows
        // below keep the old ones.
        if (!e) return false;
        k.store(e->m_text);
    }
    return true;
}

}  // namespace

void load_time_settings() {
    // ntpStep sets the flag to 1 only after calling this function, because this line clears it in
    // platform mode.
    ntp_time_set = emulatorMode ? 1 : 0;
    // An incomplete set of keys leaves the schedules as they were.
    if (readTimeKeys() && platform && platform->schedule > 0) load_schedule();
}

// A negative tm_isdst also adds the hour. With g_timezone at -18000 and the flag set, the result
// is -14400.
int getGmtOffsetSeconds(const struct tm* t) { return g_timezone.load() + (t->tm_isdst != 0 ? kSecondsPerHour : 0); }

// Any peer may broadcast a TimeSynchronization many times a second.
void set_time(time_t) {
    static RepeatedLog refusals(LOG_WARN);
    // When both conditions hold, the NTP message is the one written; when neither does, the
    // request is dropped without a message.
    if (g_ntp_enable)
        refusals.write("Cannot set system time if NTP enabled");
    else if (emulatorMode)
        refusals.write("Cannot set system time in emulator mode");
}
