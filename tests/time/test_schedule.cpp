// Occupancy schedules: loading schedule_cfg.xml, the daily evaluation with
// calendar rows and first-match events, and the document's test clock.
#include <gtest/gtest.h>

#include <string>

#include "eastern_zone.h"
#include "time_fixture.h"

namespace {

using qxtime::utc;
// 7:30 to 17:00 on weekdays, vacant at the weekend.
std::string week() {
    std::string days = "<default><sun><vacant>1</vacant></sun>";
    for (const char* d : {"mon", "tue", "wed", "thu", "fri"})
        days += std::string("<") + d + "><vacant>0</vacant><occupied>7:30</occupied><unoccupied>17:00</unoccupied></" +
                d + ">";
    return days + "<sat><vacant>1</vacant></sat></default>";
}

std::string schedule(const std::string& name, const std::string& events = "", const std::string& days = week()) {
    return "<schedule><name>" + name + "</name>" + days + events + "</schedule>";
}

std::string numbered(int month, int day, const std::string& times) {
    return "<event><numbered_days>1</numbered_days><month>" + std::to_string(month) + "</month><day_of_month>" +
           std::to_string(day) + "</day_of_month>" + times + "</event>";
}

std::string weekday(int month, const std::string& text, const std::string& times) {
    return "<event><numbered_days>0</numbered_days><month>" + std::to_string(month) + "</month><weekday>" + text +
           "</weekday>" + times + "</event>";
}

const char kVacant[] = "<vacant>1</vacant>";
std::string hours(const char* from, const char* to) {
    return std::string("<vacant>0</vacant><occupied>") + from + "</occupied><unoccupied>" + to + "</unoccupied>";
}

class Schedules : public qxtime::TimeTest {
protected:
    void load(const std::string& body) {
        setScheduleCfg("<schedule_cfg>" + body + "</schedule_cfg>");
        rc = load_schedule();
    }
    // Evaluates for the date of when with today's midnight at M.
    const schedule_t& on(time_t when, size_t k = 0) {
        g_utc_midnight_today = M;
        update_schedule(when);
        return schedules.at(k);
    }
    qxtime::ProcessZone zone{"UTC0"};
    int rc = 0;
    const int64_t M = 1000000000;
};

TEST_F(Schedules, LoadingTheDocument) {
    load(schedule("Office", numbered(11, 25, kVacant) + weekday(4, "MON2", hours("9:00", "12:15"))) + "<other/>" +
         schedule("Hall"));
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(schedules.size(), 2u);
    const schedule_t& s = schedules[0];
    EXPECT_EQ(s.name, "Office");
    EXPECT_EQ(s.days[0].vacant, 1);
    EXPECT_EQ(s.days[1].vacant, 0);
    EXPECT_EQ(s.days[1].occ_hr, 7);
    EXPECT_EQ(s.days[1].occ_min, 30);
    EXPECT_EQ(s.days[1].unocc_hr, 17);
    EXPECT_EQ(s.days[1].unocc_min, 0);
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].month, 11);
    EXPECT_EQ(s.events[0].week, 0);
    EXPECT_EQ(s.events[0].day, 25);
    EXPECT_EQ(s.events[0].times.vacant, 1);
    EXPECT_EQ(s.events[1].month, 4);
    EXPECT_EQ(s.events[1].week, 2) << "the weekday event's row";
    EXPECT_EQ(s.events[1].day, 1) << "Monday";
    EXPECT_EQ(s.events[1].times.occ_hr, 9);
    EXPECT_EQ(s.events[1].times.unocc_min, 15);
    EXPECT_TRUE(schedules[1].events.empty()) << "a schedule without events after one with events";
    EXPECT_EQ(schedules[1].recompute, 0);
    EXPECT_EQ(schedules[1].occ_start, 0) << "not evaluated yet";
}

// A default that lacks a day (or has one too many, or is missing) leaves
// out that schedule alone, named in the log; the later ones load.
TEST_F(Schedules, ADefaultWithoutSevenDaysLeavesOutThatScheduleAlone) {
    for (int n : {6, 8}) {
        std::string days = "<default>";
        for (int k = 0; k < n; ++k) days += "<d><vacant>1</vacant></d>";
        days += "</default>";
        testing::internal::CaptureStdout();
        load(schedule("First") + schedule("Broken", "", days) + schedule("Later", numbered(11, 25, kVacant)));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, -1) << n;
        ASSERT_EQ(schedules.size(), 2u) << n;
        EXPECT_EQ(schedules[0].name, "First");
        EXPECT_EQ(schedules[1].name, "Later");
        EXPECT_EQ(schedules[1].events.size(), 1u);
        EXPECT_NE(out.find("Schedule 2 \"Broken\" left out: its default has " + std::to_string(n) + " days, not 7"),
                  std::string::npos)
            << out;
    }
    testing::internal::CaptureStdout();
    load(schedule("No default", "", "") + schedule("Fine"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0].name, "Fine");
    EXPECT_NE(out.find("Schedule 1 \"No default\" left out: its default has 0 days, not 7"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    load(schedule("A") + schedule("B"));
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("left out"), std::string::npos);
    EXPECT_EQ(rc, 0);
}

// Missing parts: no name is the empty name, no vacant is not vacant, a
// time without minutes is on the hour and a missing time is 0:00.
TEST_F(Schedules, MissingParts) {
    std::string days = "<default><d/><d><occupied>7</occupied><unoccupied>18:45</unoccupied></d>";
    for (int k = 0; k < 5; ++k) days += "<d/>";
    load("<schedule>" + days + "</default></schedule>");
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0].name, "");
    EXPECT_EQ(schedules[0].days[0].vacant, 0);
    EXPECT_EQ(schedules[0].days[0].occ_hr, 0);
    EXPECT_EQ(schedules[0].days[1].occ_hr, 7);
    EXPECT_EQ(schedules[0].days[1].occ_min, 0);
    EXPECT_EQ(schedules[0].days[1].unocc_hr, 18);
    EXPECT_EQ(schedules[0].days[1].unocc_min, 45);
}

// A weekday event needs a weekday text with a known letter and a row of 1
// or more; a weekday event without one, or any event without a month,
// could never match and is left out.
TEST_F(Schedules, EventsThatCouldNeverMatchAreLeftOut) {
    load(schedule("S", weekday(1, "MON0", kVacant) + weekday(1, "XYZ2", kVacant) + weekday(1, "MO", kVacant) +
                           "<event><month>1</month><vacant>1</vacant></event>" +
                           "<event><numbered_days>1</numbered_days><day_of_month>3</day_of_month></event>" +
                           weekday(1, "FRI3", kVacant)));
    ASSERT_EQ(schedules[0].events.size(), 1u);
    EXPECT_EQ(schedules[0].events[0].day, 5);
    EXPECT_EQ(schedules[0].events[0].week, 3);
}

TEST_F(Schedules, TheWeekdayDefault) {
    load(schedule("Office"));
    const schedule_t& monday = on(utc(2021, 9, 6));
    EXPECT_EQ(monday.vacant_today, 0);
    EXPECT_EQ(monday.occ_start, M + 27000);
    EXPECT_EQ(monday.unocc_start, M + 61200);
    EXPECT_EQ(monday.recompute, 1);
    const schedule_t& sunday = on(utc(2021, 9, 5));
    EXPECT_EQ(sunday.vacant_today, 1);
    EXPECT_EQ(sunday.occ_start, 0);
    EXPECT_EQ(sunday.unocc_start, 0);
}

TEST_F(Schedules, ANumberedEventAndTheFirstOfTwoForOneDate) {
    load(schedule("Office", numbered(11, 25, kVacant) + numbered(11, 24, hours("8:00", "12:00")) +
                                numbered(11, 24, hours("9:00", "10:00"))));
    const schedule_t& christmas = on(utc(2021, 12, 25));
    EXPECT_EQ(christmas.vacant_today, 1);
    EXPECT_EQ(christmas.occ_start, 0);
    const schedule_t& eve = on(utc(2021, 12, 24));
    EXPECT_EQ(eve.occ_start, M + 8 * 3600) << "the first event in document order";
    EXPECT_EQ(eve.unocc_start, M + 12 * 3600);
    const schedule_t& other = on(utc(2021, 12, 23));
    EXPECT_EQ(other.occ_start, M + 27000) << "the weekday default";
}

// Rows begin on Sunday and row 1 holds day 1: in September 2021 (the 1st a
// Wednesday) Monday the 6th is in row 2, so the first row has no Monday; in
// August 2021 (the 1st a Sunday) Sunday the 8th is in row 2.
TEST_F(Schedules, CalendarRows) {
    load(schedule("S", weekday(8, "MON1", hours("1:00", "2:00")) + weekday(8, "MON2", hours("3:00", "4:00")) +
                           weekday(7, "SUN2", hours("5:00", "6:00"))));
    for (int day = 1; day <= 30; ++day) {
        int wday = (day - 1 + 3) % 7;
        int64_t expected = day == 6 ? M + 3 * 3600 : (wday == 0 || wday == 6 ? 0 : M + 27000);
        EXPECT_EQ(on(utc(2021, 9, day)).occ_start, expected) << "September " << day;
    }
    EXPECT_EQ(on(utc(2021, 8, 8)).occ_start, M + 5 * 3600);
    EXPECT_EQ(on(utc(2021, 8, 1)).occ_start, 0) << "Sunday the 1st is in row 1";
    // July 2021: the 1st a Thursday, so Saturday the 31st is in row 5.
    load(schedule("S", weekday(6, "SAT5", hours("6:00", "7:00"))));
    EXPECT_EQ(on(utc(2021, 7, 31)).occ_start, M + 6 * 3600);
    EXPECT_EQ(on(utc(2021, 7, 24)).occ_start, 0);
}

// Epoch seconds of h:mm UTC on y-m-d, to write the cases in.
time_t at(int y, int m, int d, int h, int min) { return utc(y, m, d, h, min); }

// A schedule's times are wall-clock times on the days daylight saving
// begins (14 March 2021) and ends (7 November 2021), as on any other day:
// in emulator mode on the configured zone's clock, in platform mode on the
// PC's. A time the spring day skips starts at the change; a time the
// autumn day shows twice counts at its first showing. The thread's first
// pass of the day and one after the change (a restart) agree.
TEST_F(Schedules, WallClockTimesOnBothDaylightSavingChangeDays) {
    const struct {
        const char* what;
        int d, m;  // 2021
        const char *from, *to;
        time_t occ, unocc;
    } cases[] = {
        {"spring, 7:30 EDT to 17:00 EDT", 14, 3, "7:30", "17:00", at(2021, 3, 14, 11, 30), at(2021, 3, 14, 21, 0)},
        {"autumn, 7:30 EST to 17:00 EST", 7, 11, "7:30", "17:00", at(2021, 11, 7, 12, 30), at(2021, 11, 7, 22, 0)},
        {"the day before spring, EST", 13, 3, "7:30", "17:00", at(2021, 3, 13, 12, 30), at(2021, 3, 13, 22, 0)},
        {"the Sunday after spring, EDT", 21, 3, "7:30", "17:00", at(2021, 3, 21, 11, 30), at(2021, 3, 21, 21, 0)},
        {"spring: 2:30 is skipped, 3:30 EDT", 14, 3, "2:30", "3:30", at(2021, 3, 14, 7, 0), at(2021, 3, 14, 7, 30)},
        {"spring: 1:30 EST, 2:00 is skipped", 14, 3, "1:30", "2:00", at(2021, 3, 14, 6, 30), at(2021, 3, 14, 7, 0)},
        {"autumn: 1:30 first as EDT, 2:00 EST", 7, 11, "1:30", "2:00", at(2021, 11, 7, 5, 30), at(2021, 11, 7, 7, 0)},
        {"autumn: 0:00 to 24:00 is 25 hours", 7, 11, "0:00", "24:00", at(2021, 11, 7, 4, 0), at(2021, 11, 8, 5, 0)},
        {"spring: 0:00 to 24:00 is 23 hours", 14, 3, "0:00", "24:00", at(2021, 3, 14, 5, 0), at(2021, 3, 15, 4, 0)},
    };
    for (bool emulator : {true, false}) {
        qxtime::ProcessZone pc(emulator ? "JST-9" : "EST5EDT,M3.2.0,M11.1.0");
        emulatorMode = emulator;
        qxtime::useEasternZone();
        for (const auto& c : cases) {
            std::string every = "<default>";
            for (int k = 0; k < 7; ++k) every += "<d>" + hours(c.from, c.to) + "</d>";
            load(schedule("S", "", every + "</default>"));
            time_t midnight = utc(2021, c.m, c.d, 5);  // EST, and early enough for EDT
            for (time_t pass : {midnight + 60, midnight + 12 * 3600}) {
                time_pass_state_t state = freshPassState();
                timeThreadPass(&state, pass);
                const schedule_t& s = schedules.at(0);
                std::string what = std::string(c.what) + (emulator ? ", emulator" : ", platform") +
                                   (pass == midnight + 60 ? ", first pass" : ", restart at noon");
                EXPECT_EQ(s.occ_start, c.occ) << what;
                EXPECT_EQ(s.unocc_start, c.unocc) << what;
            }
        }
    }
    emulatorMode = true;
}

// The midnights of the change days and the occupancy on them.
TEST_F(Schedules, OccupancyOnTheSpringChangeDay) {
    qxtime::useEasternZone();
    load(schedule("Office", numbered(2, 14, hours("7:30", "17:00"))));
    time_pass_state_t state = freshPassState();
    timeThreadPass(&state, utc(2021, 3, 14, 5, 1));
    EXPECT_EQ(g_utc_midnight_today, utc(2021, 3, 14, 5));
    EXPECT_EQ(g_utc_midnight_tomorrow, utc(2021, 3, 15, 4)) << "a day of 23 hours";
    const time_t start = utc(2021, 3, 14, 11, 30);
    for (time_t now : {start - 1, start, start + 3600, utc(2021, 3, 14, 21) - 1, utc(2021, 3, 14, 21)}) {
        g_utc_scan_start = now;
        EXPECT_EQ(sedonaIsOccupied("Office"), now >= start && now < utc(2021, 3, 14, 21) ? 1 : 0) << now;
    }
    g_utc_scan_start = start - 30 * 60;
    EXPECT_EQ(sedonaMinutesToOccupied("Office"), 30);
}

TEST_F(Schedules, TheOccupancyQueriesReadTheEvaluation) {
    load(schedule("Office") + schedule("Hall", numbered(8, 6, kVacant)));
    g_utc_midnight_tomorrow = M + 86400;
    on(utc(2021, 9, 6));
    g_utc_scan_start = M + 27000;
    EXPECT_EQ(sedonaIsOccupied("Office"), 1);
    EXPECT_EQ(sedonaIsOccupied(nullptr), 1) << "the first schedule";
    EXPECT_EQ(sedonaMinutesToOccupied("Office"), 0);
    g_utc_scan_start = M + 61200;
    EXPECT_EQ(sedonaIsOccupied("Office"), 0) << "the end is no longer occupied";
    EXPECT_EQ(sedonaIsOccupied("Hall"), 0) << "a vacant day";
    EXPECT_EQ(sedonaIsOccupied("Nobody"), -1);
}

TEST_F(Schedules, TheTestClock) {
    Document request(DOC_FILE, "rdom");
    const char kSet[] = "<rdom fcn=\"rpc\" doc=\"schedule_cfg.xml\"><arg>1000000000</arg></rdom>";
    request.parseData(kSet, sizeof kSet - 1);
    std::string reply;
    testing::internal::CaptureStderr();
    EXPECT_EQ(schedule_rpc(&request, reply), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Setting altTime to 1000000000\n");
    EXPECT_EQ(reply, "<rdom rsp=\"ack\"/>\n");
    EXPECT_EQ(altTime, 1000000000);

    const char kReal[] = "<rdom><arg>-1</arg></rdom>";
    request.parseData(kReal, sizeof kReal - 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(schedule_rpc(&request, reply), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(altTime, -1);

    altTime = 5;
    const char kNone[] = "<rdom fcn=\"rpc\" doc=\"schedule_cfg.xml\"/>";
    request.parseData(kNone, sizeof kNone - 1);
    reply.clear();
    EXPECT_EQ(schedule_rpc(&request, reply), 6) << "tag not found";
    EXPECT_EQ(altTime, 5) << "a request without arg leaves the clock";
    EXPECT_EQ(reply, "");
}

}  // namespace
