// The time settings of orv_cfg.xml, the day texts, the UTC offset and the
// requests to set the clock.
#include <gtest/gtest.h>

#include "time_fixture.h"

namespace {

using qxtime::allKeys;
using qxtime::cfgWith;
using qxtime::Keys;

// Adds nothing to the shared fixture but a suite name. The settings under test are process-wide
// globals, so the tests preset and check them directly.
class TimeSettings : public qxtime::TimeTest {};

TEST_F(TimeSettings, EveryKeyIsReadIntoItsSetting) {
    // All 17 keys are given because the load stops at the first one it misses, which would leave
    // the later globals unread.
    setCfg(cfgWith({{"ntp_enable", "ON"},
                    {"timezone", "-5"},
                    {"ntp_server", "time.example"},
                    {"ntp_refresh", "3"},
                    {"dst_enable", "1"},
                    {"dst_on_mon", "2"},
                    {"dst_on_dom", "SUN2"},
                    {"dst_on_hr", "2"},
                    {"dst_off_mon", "10"},
                    {"dst_off_dom", "SAT1"},
                    {"dst_off_hr", "3"},
                    {"ss_latitude", "40.7"},
                    {"ss_longitude", "-74.0"},
                    {"bac_timetrans", "5"},
                    {"enable_ttutc", "1"},
                    {"enable_ttbip", "1x"},
                    {"enable_ttmstp", "1"}}));
    load_time_settings();
    EXPECT_EQ(g_ntp_enable, 1);
    // The file holds hours, the global holds seconds: -5 becomes -18000.
    EXPECT_EQ(g_timezone, -5 * 3600);
    EXPECT_EQ(g_ntp_server, "time.example");
    EXPECT_EQ(g_ntp_refresh, 3);
    EXPECT_EQ(g_dst_enable, 1);
    // Months count from 0 and are stored as written, so 2 is March and 10 is November.
    EXPECT_EQ(g_dst_on_mon, 2);
    // One day text fills two globals: SUN2 gives weekday 0 and week 2, and SAT1 below gives
    // weekday 6 and week 1.
    EXPECT_EQ(g_dst_on_dow, 0);
    EXPECT_EQ(g_dst_on_wk, 2);
    EXPECT_EQ(g_dst_on_hr, 2);
    EXPECT_EQ(g_dst_off_mon, 10);
    EXPECT_EQ(g_dst_off_dow, 6);
    EXPECT_EQ(g_dst_off_wk, 1);
    EXPECT_EQ(g_dst_off_hr, 3);
    EXPECT_FLOAT_EQ(g_latitude, 40.7f);
    EXPECT_FLOAT_EQ(g_longitude, -74.0f);
    EXPECT_EQ(g_time_trans, 5);
    EXPECT_EQ(g_tt_utc, 1);
    EXPECT_EQ(g_tt_bip, 1);
    EXPECT_EQ(g_tt_mstp, 1);
}

// ON must match exactly, capitals and length included, while for a 1 the rest of the text is
// ignored: "1x" is on, but "ONE" and "ON " are off.
TEST_F(TimeSettings, OnlyOnOrALeadingOneSwitchesOn) {
    const struct {
        const char* text;
        uint8_t on;
    } cases[] = {{"ON", 1}, {"1x", 1}, {"1", 1}, {"on", 0}, {"On", 0}, {"ON ", 0}, {"ONE", 0}, {"0", 0}, {"", 0}};
    for (const auto& c : cases) {
        Keys keys = allKeys();
        // Keys are picked by position: 0 is ntp_enable and 4 is dst_enable, so a change in the
        // order of allKeys() breaks these tests.
        keys[0].second = c.text;
        keys[4].second = c.text;
        setCfg(cfgWith(keys));
        load_time_settings();
        EXPECT_EQ(g_ntp_enable, c.on) << "ntp_enable " << c.text;
        EXPECT_EQ(g_dst_enable, c.on) << "dst_enable " << c.text;
    }
}

// The first missing key ends the reading: it and every later key keep
// their values, and the schedules are not reloaded.
TEST_F(TimeSettings, TheFirstMissingKeyEndsTheReading) {
    // With the feature on and a schedule of seven default days in place, an empty list further
    // down can only come from the incomplete reading.
    setScheduleFeature(1);
    setScheduleCfg(
        "<schedule_cfg><schedule><name>Office</name><default><d/><d/><d/><d/><d/><d/><d/></default>"
        "</schedule></schedule_cfg>");
    // Marker values set before the load; month 7 differs from the 2 that the full set of keys
    // gives.
    g_dst_on_mon = 7;
    g_latitude = 12.5f;
    Keys keys = allKeys();
    keys[1].second = "3";
    keys.erase(keys.begin() + 4);  // dst_enable
    setCfg(cfgWith(keys));
    load_time_settings();
    EXPECT_EQ(g_timezone, 3 * 3600) << "keys before the missing one are read";
    EXPECT_EQ(g_dst_on_mon, 7) << "keys after it keep their values";
    EXPECT_FLOAT_EQ(g_latitude, 12.5f);
    EXPECT_TRUE(schedules.empty()) << "an incomplete reading does not reload the schedules";

    setCfg(cfgWith(allKeys()));
    load_time_settings();
    EXPECT_EQ(g_dst_on_mon, 2);
    ASSERT_EQ(schedules.size(), 1u) << "a complete one does";
    EXPECT_EQ(schedules[0].name, "Office");

    // The list still holds Office from the load above, so it is emptied first, under the mutex;
    // otherwise the last check could not show that nothing was loaded.
    setScheduleFeature(0);
    pthread_mutex_lock(&time_mutex);
    schedules.clear();
    pthread_mutex_unlock(&time_mutex);
    load_time_settings();
    EXPECT_TRUE(schedules.empty()) << "a model without schedules never loads them";
}

TEST_F(TimeSettings, TheTimeCountsAsSetInEmulatorModeOnly) {
    load_time_settings();
    EXPECT_EQ(ntp_time_set, 1);
    // Outside emulator mode a load puts the flag back to 0, here from the 1 left by the load
    // before.
    emulatorMode = false;
    load_time_settings();
    EXPECT_EQ(ntp_time_set, 0);
}

TEST_F(TimeSettings, DayTexts) {
    const struct {
        const char* text;
        uint8_t dow;
        uint8_t week;
    } cases[] = {{"SUN2", 0, 2}, {"SAT1", 6, 1}, {"THU3", 4, 3}, {"TUE4", 2, 4},
                 {"WED1", 3, 1}, {"MON5", 1, 5}, {"FRI2", 5, 2}};
    for (const auto& c : cases) {
        // 9 is neither a weekday (0 to 6) nor a week (1 to 5), so a value left unwritten shows up.
        uint8_t dow = 9, week = 9;
        EXPECT_TRUE(decodeDayText(c.text, &dow, &week)) << c.text;
        EXPECT_EQ(dow, c.dow) << c.text;
        EXPECT_EQ(week, c.week) << c.text;
    }
    uint8_t dow = 4, week = 9;
    // The digit alone decides success: the call returns true and sets week 1 though the weekday
    // stays at its preset 4.
    EXPECT_TRUE(decodeDayText("XYZ1", &dow, &week));
    EXPECT_EQ(dow, 4) << "an unknown letter keeps the weekday";
    EXPECT_EQ(week, 1);
}

// A text too short for its digit, or without one, was read past its end;
// now it is refused with week 0, the weekday kept.
TEST_F(TimeSettings, ShortDayTextsAreRefused) {
    // The cast gives the null the same type as the other texts; a bare nullptr would stop the
    // list's type from being deduced.
    for (const char* text : {"", "S", "SU", "SUN", "SUNX", "SUN-", static_cast<const char*>(nullptr)}) {
        uint8_t dow = 3, week = 2;
        EXPECT_FALSE(decodeDayText(text, &dow, &week)) << (text ? text : "null");
        EXPECT_EQ(week, 0) << (text ? text : "null");
        EXPECT_EQ(dow, 3) << (text ? text : "null");
    }
    Keys keys = allKeys();
    // Position 6 is dst_on_dom. The refused text arrives as week 0, which dstRuleUsable() rejects
    // as outside 1-5, so the zone gets no daylight saving.
    keys[6].second = "SU";
    setCfg(cfgWith(keys));
    load_time_settings();
    EXPECT_EQ(g_dst_on_wk, 0);
}

TEST_F(TimeSettings, TheUtcOffsetAddsAnHourForDaylightSaving) {
    g_timezone = -5 * 3600;
    // Zeroed, so tm_isdst starts at 0 and the first result is the plain zone offset; with the flag
    // at 1 it goes from -18000 to -14400.
    struct tm t {};
    EXPECT_EQ(getGmtOffsetSeconds(&t), -5 * 3600);
    t.tm_isdst = 1;
    EXPECT_EQ(getGmtOffsetSeconds(&t), -4 * 3600);
}

TEST_F(TimeSettings, TheClockIsNeverSet) {
    const struct {
        bool emulator;
        uint8_t ntp;
        const char* line;
    } cases[] = {{true, 1, "Cannot set system time if NTP enabled"},
                 {true, 0, "Cannot set system time in emulator mode"},
                 {false, 1, "Cannot set system time if NTP enabled"},
                 {false, 0, nullptr}};  // no line twice in a row: a repeat within a minute is only counted
    for (const auto& c : cases) {
        emulatorMode = c.emulator;
        g_ntp_enable = c.ntp;
        time_t before = std::time(nullptr);
        testing::internal::CaptureStdout();
        // Asks for 1 January 1970. Had the clock taken it, the second reading would fall far below
        // the one in before.
        set_time(0);
        std::string out = testing::internal::GetCapturedStdout();
        if (c.line)
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
        EXPECT_GE(std::time(nullptr), before) << "the clock stays where it was";
    }
}

}  // namespace
