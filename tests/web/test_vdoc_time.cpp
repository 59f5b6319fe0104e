// The time document: the local time field by field, sunrise and sunset as
// the pages show them, the NTP state, and writes that never set the clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "../time/eastern_zone.h"
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "time/time_private.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

std::string ack(const std::string& text) { return "<rdom rsp=\"ack\">" + text + "</rdom>"; }
std::string get(const std::string& path) { return rdom("<rdom fcn=\"get\" doc=\"time\" path=\"" + path + "\"/>"); }
std::string set(const std::string& path, const std::string& text) {
    return rdom("<rdom fcn=\"set\" doc=\"time\" path=\"" + path + "\">" + text + "</rdom>");
}

class VdocTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz) m_tz = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
        vdocTime = orvTime_setup();
    }
    void TearDown() override {
        delete vdocTime;
        vdocTime = nullptr;
        g_utc_sunrise = 0;
        g_utc_sunset = 0;
        ntp_time_set = 0;
        g_timezone = 0;
        g_dst_enable = 0;
        config_changed = 0;
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    qxweb::Controller ctl;

private:
    std::string m_tz;
    bool m_hadTz = false;
};

TEST_F(VdocTime, TheFieldsOfTheLastSecondsRead) {
    for (int tries = 0; tries < 10; ++tries) {
        time_t now = static_cast<time_t>(platEpochSeconds());  // the code's clock, not time()'s coarser one
        struct tm t {};
        localtime_r(&now, &t);
        std::string sec = get("tm_sec");
        if (platEpochSeconds() != now) continue;
        EXPECT_EQ(sec, ack(std::to_string(t.tm_sec)));
        EXPECT_EQ(get("tm_year"), ack(std::to_string(t.tm_year))) << "years since 1900";
        EXPECT_EQ(get("tm_mon"), ack(std::to_string(t.tm_mon))) << "January is 0";
        EXPECT_EQ(get("tm_mday"), ack(std::to_string(t.tm_mday)));
        EXPECT_EQ(get("tm_wday"), ack(std::to_string(t.tm_wday)));
        EXPECT_EQ(get("tm_hour"), ack(std::to_string(t.tm_hour)));
        EXPECT_EQ(get("tm_isdst"), ack("0"));
        EXPECT_EQ(get("tm_set"), ack("0"));
        EXPECT_EQ(get("tm_set_ntp"), ack("0"));
        return;
    }
    FAIL() << "the clock kept crossing seconds";
}

TEST_F(VdocTime, TheWholeDocumentReadsTheSecondsFirst) {
    time_t before = static_cast<time_t>(platEpochSeconds());
    std::string doc = rdom("<rdom fcn=\"gete\" doc=\"time\" path=\"/\" mode=\"R\"/>");
    time_t after = static_cast<time_t>(platEpochSeconds());
    struct tm a {
    }, b{};
    localtime_r(&before, &a);
    localtime_r(&after, &b);
    EXPECT_TRUE(doc.find("<tm_year>" + std::to_string(a.tm_year) + "</tm_year>") != std::string::npos ||
                doc.find("<tm_year>" + std::to_string(b.tm_year) + "</tm_year>") != std::string::npos)
        << doc;
    EXPECT_NE(doc.find("<time><tm_sec>"), std::string::npos) << doc;
}

TEST_F(VdocTime, SunriseAndSunsetOnTheClock) {
    const int64_t day = 1624233600;  // 2021-06-21 00:00 UTC, the process's zone here
    // The hour is shown on a twelve-hour clock without a leading zero, the minutes with two
    // digits. 18:07 becomes 18 - 12 = 6:07 PM, 12:30 keeps its 12 and turns to PM, and the hour
    // after midnight is shown as 0.
    const struct {
        int64_t at;
        const char* text;
    } cases[] = {{day + 6 * 3600 + 5 * 60, "6:05 AM"},    {day + 12 * 3600 + 30 * 60, "12:30 PM"},
                 {day + 18 * 3600 + 7 * 60, "6:07 PM"},   {day + 15 * 60, "0:15 AM"},
                 {day + 11 * 3600 + 59 * 60, "11:59 AM"}, {day + 23 * 3600 + 1 * 60, "11:01 PM"}};
    for (const auto& c : cases) {
        g_utc_sunrise = c.at;
        g_utc_sunset = c.at;
        EXPECT_EQ(get("tm_sunrise"), ack(c.text));
        EXPECT_EQ(get("tm_sunset"), ack(c.text));
    }
    EXPECT_EQ(set("tm_sunrise", "5"), "<rdom rsp=\"ack\"/>");
    // The loop left the time of its last case in the global, and the acknowledged write must not
    // have changed it.
    EXPECT_EQ(g_utc_sunrise, cases[5].at) << "ignored";
}

// The page reads the controller's clock: in emulator mode the configured
// zone's (here UTC-5 with summer time from the second Sunday of March),
// whatever the PC's (UTC here); in platform mode the PC's.
TEST_F(VdocTime, TheControllersClock) {
    const int64_t noon = 1624276800;  // 2021-06-21 12:00 UTC
    qxtime::useEasternZone();
    g_utc_sunrise = noon - 2 * 3600 + 5 * 60;
    EXPECT_EQ(get("tm_sunrise"), ack("6:05 AM")) << "EDT";
    get("tm_sec");
    EXPECT_EQ(set("tm_year", "121"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(set("tm_mon", "2"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(set("tm_mday", "14"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(set("tm_hour", "2"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(set("tm_min", "30"), "<rdom rsp=\"ack\"/>");
    testing::internal::CaptureStdout();
    EXPECT_EQ(set("tm_set", "1"), "<rdom rsp=\"ack\"/>");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(get("tm_hour"), ack("3")) << "2:30 is skipped on the day summer time begins";
    EXPECT_EQ(get("tm_min"), ack("0"));
    EXPECT_EQ(get("tm_isdst"), ack("1"));
    emulatorMode = false;
    EXPECT_EQ(get("tm_sunrise"), ack("10:05 AM")) << "the PC's zone, UTC";
    emulatorMode = true;
}

TEST_F(VdocTime, NtpStatusAndReload) {
    EXPECT_EQ(get("tm_ntp_status"), ack("0"));
    ntp_time_set = 1;
    EXPECT_EQ(get("tm_ntp_status"), ack("1"));
    EXPECT_EQ(set("tm_set_ntp", "anything"), "<rdom rsp=\"ack\"/>");
    // Only the one bit is tested, so other pending requests would not disturb the check.
    EXPECT_EQ(config_changed.load() & kChangedTime, kChangedTime) << "the main loop reloads the time settings";
}

// Field writes followed by tm_set ask for the clock to be set from the
// fields, normalised; in emulator mode the request is only logged.
TEST_F(VdocTime, SettingTheClockNeverSetsIt) {
    get("tm_sec");
    EXPECT_EQ(set("tm_year", "121"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(set("tm_mon", "0"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(set("tm_mday", "32"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(get("tm_mday"), ack("32")) << "as written, not refreshed";
    time_t before = std::time(nullptr);
    emulatorMode = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(set("tm_set", "1"), "<rdom rsp=\"ack\"/>");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Cannot set system time in emulator mode"), std::string::npos) << out;
    EXPECT_EQ(get("tm_mon"), ack("1")) << "32 January is 1 February";
    EXPECT_EQ(get("tm_mday"), ack("1"));
    EXPECT_GE(std::time(nullptr), before);
    EXPECT_LT(std::time(nullptr) - before, 3600) << "the clock stays where it was, not in 2021";
    EXPECT_EQ(get("/"), ack("")) << "the root has no text";
}

}  // namespace
