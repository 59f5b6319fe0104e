// The time thread: its passes (day changes, midnight and sun times,
// schedules, time synchronisation, the NTP retry rule) driven one by one,
// and the thread itself started, restarted and steered by the test clock.
#include <dirent.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/test_support.h"
#include "time_fixture.h"

namespace {

using qxtime::allKeys;
using qxtime::cfgWith;
using qxtime::Keys;
using qxtime::utc;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The time synchronisations handed to the send hook: utc and link.
using Sends = std::vector<std::pair<int, time_link_t>>;
Sends sent;
int recordSend(int utc, time_link_t link) {
    sent.emplace_back(utc, link);
    return 0;
}

class TimePasses : public qxtime::TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        s = freshPassState();
        sent.clear();
        g_time_sync_send = recordSend;
        bacnet_enabled = true;
        bacnet_initialized = true;
    }
    void TearDown() override {
        g_time_sync_send = nullptr;
        bacnet_initialized = false;
        TimeTest::TearDown();
    }
    // Runs passes and returns what they printed.
    std::string passes(time_t from, int n, int step = 60) {
        testing::internal::CaptureStdout();
        for (int k = 0; k < n; ++k) timeThreadPass(&s, from + k * step);
        return testing::internal::GetCapturedStdout();
    }
    time_pass_state_t s;
    qxtime::ProcessZone zone{"UTC0"};
};

// Only a change of the weekday is a day change: a jump by whole weeks is
// not one.
TEST_F(TimePasses, MidnightFollowsTheWeekday) {
    time_t now = utc(2021, 6, 21, 13, 5);
    passes(now, 1);
    EXPECT_EQ(g_utc_midnight_today, utc(2021, 6, 21));
    EXPECT_EQ(g_utc_midnight_tomorrow, utc(2021, 6, 22));
    g_utc_midnight_today = 1;
    passes(now + 60, 1);
    passes(now + 7 * 86400, 1);
    EXPECT_EQ(g_utc_midnight_today, 1) << "the same weekday a week later";
    passes(utc(2021, 6, 29, 0, 1), 1);
    EXPECT_EQ(g_utc_midnight_today, utc(2021, 6, 29));
}

// The first pass of a thread is a day change: midnight, sun times and
// schedules at once.
TEST_F(TimePasses, TheFirstPassComputesEverything) {
    setScheduleCfg("<s><schedule><name>A</name><default><d/><d/><d/><d/><d/><d/><d/></default></schedule></s>");
    load_schedule();
    g_latitude = 51.4779f;
    passes(utc(2021, 6, 21, 13), 1);
    EXPECT_NE(g_utc_midnight_today, 0);
    EXPECT_NE(g_utc_sunrise, 0);
    EXPECT_EQ(schedules[0].recompute, 1);
}

// Greenwich, 21 June 2021: sunrise 03:43 and sunset 20:21 UTC. They are
// the same instants whatever zone the process runs in (they were hours
// off when it was not the configured one).
TEST_F(TimePasses, SunTimesAreInstantsWhateverTheProcesssZone) {
    g_latitude = 51.4779f;
    g_longitude = -0.0015f;
    for (const char* tz : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0", "NZST-12"}) {
        qxtime::ProcessZone process(tz);
        s = freshPassState();
        // Noon at Greenwich is the 21st in each of these zones.
        passes(utc(2021, 6, 21, 11), 1);
        EXPECT_NEAR(g_utc_sunrise, utc(2021, 6, 21, 3, 43), 60) << tz;
        EXPECT_NEAR(g_utc_sunset, utc(2021, 6, 21, 20, 21), 60) << tz;
    }
}

// Where the zone's date runs a day ahead of the sun's (or behind it), the
// sunrise and sunset are still the local date's: at local noon it is
// daytime, and both lie on that date. They were tomorrow's at the sites
// below but Greenwich.
TEST_F(TimePasses, SunTimesOfTheLocalDateNearTheDateLine) {
    const struct {
        const char* site;
        float lat, lon;
        int hours;  // the zone, east of UTC
        int y, m, d;
    } cases[] = {
        {"Apia, Samoa", -13.83f, -171.76f, 13, 2024, 6, 21},
        {"Nuku'alofa, Tonga", -21.14f, -175.2f, 13, 2024, 1, 10},
        {"Kiritimati", 1.87f, -157.4f, 14, 2024, 3, 1},
        {"Suva, Fiji, in October", -18.14f, 178.44f, 12, 2024, 10, 15},
        {"Anadyr, in November", 64.73f, 177.5f, 12, 2024, 11, 1},
        {"Greenwich", 51.48f, 0.0f, 0, 2024, 6, 21},
    };
    for (const auto& c : cases) {
        g_latitude = c.lat;
        g_longitude = c.lon;
        g_timezone = c.hours * 3600;
        s = freshPassState();
        time_t noon = utc(c.y, c.m, c.d, 12) - c.hours * 3600;
        passes(noon, 1);
        EXPECT_LE(g_utc_sunrise, noon) << c.site << ": daytime at noon";
        EXPECT_GT(g_utc_sunset, noon) << c.site;
        for (int64_t event : {g_utc_sunrise.load(), g_utc_sunset.load()}) {
            time_t local = static_cast<time_t>(event + c.hours * 3600);
            struct tm date {};
            gmtime_r(&local, &date);
            EXPECT_EQ(date.tm_mday, c.d) << c.site << ": on the local date";
            EXPECT_EQ(date.tm_mon, c.m - 1) << c.site;
        }
    }
}

// A day the sun does not rise has no daytime; one it does not set is
// daytime from midnight to midnight.
TEST_F(TimePasses, PolarDays) {
    g_latitude = 78.0f;
    g_longitude = 10.0f;
    passes(utc(2021, 12, 21, 12), 1);
    EXPECT_EQ(g_utc_sunrise, utc(2021, 12, 21));
    EXPECT_EQ(g_utc_sunset, utc(2021, 12, 21));
    s = freshPassState();
    passes(utc(2021, 6, 21, 12), 1);
    EXPECT_EQ(g_utc_sunrise, utc(2021, 6, 21));
    EXPECT_EQ(g_utc_sunset, utc(2021, 6, 22));
}

// Every fifth pass from the first; with only MS/TP on the countdown runs
// all the same.
TEST_F(TimePasses, TimeSynchronisationCountsPasses) {
    g_time_trans = 5;
    g_tt_bip = 1;
    std::string out = passes(utc(2021, 6, 21, 12), 11);
    EXPECT_EQ(count(out, "Sending BIP local time sync\n"), 3u) << out;
    EXPECT_EQ(count(out, "MS/TP"), 0u);
    EXPECT_EQ(sent, Sends(3, {0, TIME_LINK_BIP}));
    s = freshPassState();
    sent.clear();
    g_tt_bip = 0;
    g_tt_mstp = 1;
    g_tt_utc = 1;
    out = passes(utc(2021, 6, 21, 12), 6);
    EXPECT_EQ(out, "Sending MS/TP UTC time sync\nSending MS/TP UTC time sync\n");
    EXPECT_EQ(sent, Sends(2, {1, TIME_LINK_MSTP}));
    s = freshPassState();
    bacnet_initialized = false;
    EXPECT_EQ(passes(utc(2021, 6, 21, 12), 3), "") << "not before the stack runs";
    bacnet_initialized = true;
    g_time_trans = 0;
    EXPECT_EQ(passes(utc(2021, 6, 21, 12), 3), "") << "0 sends nothing";
}

int queries = 0;
time_t failingQuery(const std::string&) {
    ++queries;
    return -1;
}
time_t succeedingQuery(const std::string&) {
    ++queries;
    return utc(2021, 6, 21, 12);
}

// Once lost, the time is asked for in four passes in a row, the fourth
// failure announcing the long wait, then in every tenth pass.
TEST_F(TimePasses, NtpRetries) {
    emulatorMode = false;
    g_ntp_enable = 1;
    g_ntp_query = failingQuery;
    queries = 0;
    std::string out;
    std::vector<int> asked;
    for (int pass = 1; pass <= 25; ++pass) {
        int before = queries;
        out += passes(utc(2021, 6, 21, 12) + pass * 60, 1);
        if (queries != before) asked.push_back(pass);
    }
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4, 14, 24}));
    EXPECT_EQ(count(out, "NTP failure: will retry in 1 interval"), 3u) << out;
    EXPECT_EQ(count(out, "NTP failure: will retry in 10 intervals"), 3u) << out;
    EXPECT_EQ(ntp_time_set, 0);
}

// A success reloads the settings and counts the time as set; the next
// query comes after ntp_refresh day changes, and with 0 never.
TEST_F(TimePasses, NtpRefresh) {
    emulatorMode = false;
    Keys keys = allKeys();
    keys[0].second = "1";  // ntp_enable
    keys[3].second = "2";  // ntp_refresh
    setCfg(cfgWith(keys));
    load_time_settings();
    s = freshPassState();
    g_ntp_query = succeedingQuery;
    queries = 0;
    g_timezone = 7;
    std::string out = passes(utc(2021, 6, 21, 12), 3);
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(g_timezone, 0) << "the settings were read again";
    EXPECT_EQ(ntp_time_set, 1);
    EXPECT_NE(out.find("NTP success; setting system time"), std::string::npos) << out;
    for (int day = 1; day <= 4; ++day) passes(utc(2021, 6, 21 + day, 12), 1);
    EXPECT_EQ(queries, 3) << "every second day change";

    keys[3].second = "0";
    setCfg(cfgWith(keys));
    load_time_settings();
    s = freshPassState();
    queries = 0;
    for (int day = 0; day < 10; ++day) passes(utc(2021, 7, 1 + day, 12), 1);
    EXPECT_EQ(queries, 1) << "refresh 0: once set, never again";
    emulatorMode = true;
    queries = 0;
    s = freshPassState();
    passes(utc(2021, 7, 1, 12), 3);
    EXPECT_EQ(queries, 0) << "no NTP in emulator mode";
}

int threadCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

class TimeThread : public qxtime::TimeTest {
protected:
    qxtime::ProcessZone zone{"UTC0"};
};

// Quick restarts leave exactly one time thread, each new one started only
// after the old one has ended.
TEST_F(TimeThread, RestartsLeaveOneThread) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(configure_time(0), 0);
    int running = threadCount();  // taken after the first start: a sanitizer adds its own then
    for (int k = 0; k < 19; ++k) EXPECT_EQ(configure_time(0), 0);
    EXPECT_EQ(threadCount(), running);
    EXPECT_EQ(time_thread_running, 1);
    stopTimeThread();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(threadCount(), running - 1);
    EXPECT_EQ(time_thread_running, 0);
    EXPECT_EQ(time_thread_exit, 1);
    EXPECT_EQ(count(out, "System Time: "), 20u);
}

// The test clock set through the schedule document steers the next pass;
// -1 returns the thread to the real clock. Each step lands on another
// weekday than the one before, or it would be no day change.
TEST_F(TimeThread, TheTestClock) {
    g_time_pass_ms = 20;
    auto steer = [](int64_t arg) {
        Document request(DOC_FILE, "rdom");
        std::string body = "<rdom><arg>" + std::to_string(arg) + "</arg></rdom>";
        request.parseData(body.c_str(), static_cast<int>(body.size()));
        std::string reply;
        testing::internal::CaptureStderr();
        schedule_rpc(&request, reply);
        testing::internal::GetCapturedStderr();
    };
    const int64_t sunday = 1000000000;  // 9 September 2001, 01:46:40 UTC
    time_t now = std::time(nullptr);
    int64_t today = now - now % 86400;
    int todayWeekday = static_cast<int>((today / 86400 + 4) % 7);
    int64_t other = sunday + 86400;  // neither today's weekday nor Sunday
    while ((other / 86400 + 4) % 7 == todayWeekday) other += 86400;
    int64_t otherMidnight = other - other % 86400;

    testing::internal::CaptureStdout();
    ASSERT_EQ(configure_time(0), 0);
    EXPECT_TRUE(qxtest::waitFor(5000, [&] { return g_utc_midnight_today == today; }));
    steer(other);
    EXPECT_TRUE(qxtest::waitFor(5000, [&] { return g_utc_midnight_today == otherMidnight; }));
    steer(sunday);
    EXPECT_TRUE(qxtest::waitFor(5000, [] { return g_utc_midnight_today == 999993600; }));
    steer(other);
    EXPECT_TRUE(qxtest::waitFor(5000, [&] { return g_utc_midnight_today == otherMidnight; }));
    steer(-1);
    EXPECT_TRUE(qxtest::waitFor(5000, [&] { return g_utc_midnight_today >= today; }));
    stopTimeThread();
    testing::internal::GetCapturedStdout();
}

}  // namespace
