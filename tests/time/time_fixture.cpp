/*
 * Puts the time module's global settings at known values around each test and gives the module
 * documents parsed from memory. SetUp resets the globals, points platform at the fixture's own
 * model and parses a configuration built from the default keys; TearDown stops the time thread,
 * resets again and frees the documents. The globals belong to the whole process, so a test that
 * changes them relies on this pair.
 */
#include "time_fixture.h"

#include <cstdlib>
#include <ctime>

namespace qxtime {

Keys allKeys() {
    return {{"ntp_enable", "0"},         {"timezone", "0"},      {"ntp_server", "pool.ntp.org"},
            {"ntp_refresh", "86400000"}, {"dst_enable", "0"},    {"dst_on_mon", "2"},
            {"dst_on_dom", "SUN2"},      {"dst_on_hr", "2"},     {"dst_off_mon", "10"},
            {"dst_off_dom", "SUN1"},     {"dst_off_hr", "2"},    {"ss_latitude", "0"},
            {"ss_longitude", "0"},       {"bac_timetrans", "0"}, {"enable_ttutc", "0"},
            {"enable_ttbip", "0"},       {"enable_ttmstp", "0"}};
}

std::string cfgWith(const Keys& keys) {
    std::string xml = "<orv_cfg>\n";
    for (const auto& k : keys) xml += "\t<" + k.first + ">" + k.second + "</" + k.first + ">\n";
    return xml + "</orv_cfg>\n";
}

namespace {

void replace(Document** doc, const char* name, const std::string& xml) {
    delete *doc;
    *doc = new Document(DOC_FILE, name);
    (*doc)->parseData(xml.c_str(), static_cast<int>(xml.size()));
}

}  // namespace

void resetTimeState() {
    g_ntp_enable = 0;
    ntp_time_set = 0;
    g_timezone = 0;
    g_ntp_server = "pool.ntp.org";
    g_ntp_refresh = 86400000;
    g_dst_enable = 0;
    for (auto* v : {&g_dst_on_mon, &g_dst_off_mon, &g_dst_on_wk, &g_dst_off_wk, &g_dst_on_dow, &g_dst_off_dow,
                    &g_dst_on_hr, &g_dst_off_hr, &g_tt_utc, &g_tt_bip, &g_tt_mstp})
        *v = 0;
    g_latitude = 0.0f;
    g_longitude = 0.0f;
    g_time_trans = 0;
    altTime = -1;
    g_utc_midnight_today = 0;
    g_utc_midnight_tomorrow = 0;
    g_utc_sunrise = 0;
    g_utc_sunset = 0;
    g_ntp_query = sntpGetTime;
    g_time_pass_ms = 60000;
    pthread_mutex_lock(&time_mutex);
    schedules.clear();
    pthread_mutex_unlock(&time_mutex);
}

time_t utc(int y, int m, int d, int h, int min) {
    struct tm t {};
    t.tm_year = y - 1900;
    // The struct counts years from 1900 and months from 0: July 2021 becomes tm_year 121 and
    // tm_mon 6. timegm then reads it as UTC, whatever TZ says.
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = min;
    return timegm(&t);
}

ProcessZone::ProcessZone(const std::string& tz) {
    // The old value is copied because setenv may invalidate the text getenv returned. m_had tells
    // an unset TZ from an empty one, so the destructor can restore either.
    if (const char* old = std::getenv("TZ")) {
        m_old = old;
        m_had = true;
    }
    setenv("TZ", tz.c_str(), 1);
    tzset();
}

ProcessZone::~ProcessZone() {
    if (m_had)
        setenv("TZ", m_old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

void TimeTest::SetUp() {
    resetTimeState();
    m_model = plat_def_t{};
    platform = &m_model;
    emulatorMode = true;
    setCfg(cfgWith(allKeys()));
}

void TimeTest::TearDown() {
    // The thread stops first, so it cannot run while the settings are reset and the documents
    // deleted.
    stopTimeThread();
    resetTimeState();
    delete cfg;
    cfg = nullptr;
    delete scheduleCfg;
    scheduleCfg = nullptr;
    platform = nullptr;
    emulatorMode = true;
}

void TimeTest::setCfg(const std::string& xml) { replace(&cfg, "orv_cfg.xml", xml); }
void TimeTest::setScheduleCfg(const std::string& xml) { replace(&scheduleCfg, "schedule_cfg.xml", xml); }

}  // namespace qxtime
