// The time-zone file: its text byte for byte, compiled by the system's
// zone compiler and read back with zdump; the local time of the configured
// zone against the compiled file; and platform mode's installation, with
// stand-ins for sudo (and zic) first on PATH, so no test touches the
// machine's zone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../support/test_support.h"
#include "time_fixture.h"

namespace {

using qxtest::readFile;
using qxtest::TempDir;
using qxtest::writeFile;
using qxtime::Keys;

std::string fixture(const std::string& name) {
    return readFile(std::string(QX_SOURCE_DIR) + "/tests/time/fixtures/" + name);
}

struct Rule {
    const char* fixture;
    time_t until;  // the end of the comparison with the compiled file
    int changes;   // of the daylight-saving flag from 2015 until then
    int timezone;  // hours
    uint8_t on_mon, on_dow, on_wk, on_hr;
    uint8_t off_mon, off_dow, off_wk, off_hr;
};

constexpr time_t kLastDay2038 = 2177366400;
constexpr time_t kYear2041 = 2240611200;

// The second Sunday of March to the first of November; the last Sunday of
// March to the last of October (week 5, which some years lack); the first
// Sunday of October to the first of April, across the year's end.
const Rule kRules[] = {
    {"us_eastern.zone", kYear2041, 44, -5, 2, 0, 2, 2, 10, 0, 1, 2},
    {"eu_central.zone", kYear2041, 44, 1, 2, 0, 5, 2, 9, 0, 5, 3},
    {"au_eastern.zone", kLastDay2038, 43, 10, 9, 0, 1, 2, 3, 0, 1, 3},
};

void apply(const Rule& r) {
    g_timezone = r.timezone * 3600;
    g_dst_enable = 1;
    g_dst_on_mon = r.on_mon;
    g_dst_on_dow = r.on_dow;
    g_dst_on_wk = r.on_wk;
    g_dst_on_hr = r.on_hr;
    g_dst_off_mon = r.off_mon;
    g_dst_off_dow = r.off_dow;
    g_dst_off_wk = r.off_wk;
    g_dst_off_hr = r.off_hr;
}

// Compiles text with the system's zic into dir; the compiled file's path.
std::string compile(const TempDir& dir, const std::string& text) {
    writeFile(dir / "x.zone", text);
    qxtest::RunResult r = qxtest::run({"zic", "-d", dir.path(), dir / "x.zone"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir / "Quarvex";
}

class TimeZone : public qxtime::TimeTest {};

TEST_F(TimeZone, FilesByteForByte) {
    for (const Rule& r : kRules) {
        apply(r);
        EXPECT_EQ(zoneFileText(), fixture(r.fixture)) << r.fixture;
    }
    g_dst_enable = 0;
    EXPECT_EQ(zoneFileText(),
              "Rule QRVX\t1969\tmax\t\t-\t\tJan 1\t0:00\t0:00\tS\n"
              "Zone\tQuarvex\t10:00\t\tQRVX\t\tUTC10%s\n");
    const struct {
        int hours;
        const char* line;
    } zones[] = {{0, "Zone\tQuarvex\t0:00\t\tQRVX\t\tUTC0%s\n"},
                 {-5, "Zone\tQuarvex\t-5:00\t\tQRVX\t\tUTCN5%s\n"},
                 {-12, "Zone\tQuarvex\t-12:00\t\tQRVX\t\tUTCN12%s\n"},
                 {14, "Zone\tQuarvex\t14:00\t\tQRVX\t\tUTC14%s\n"}};
    for (const auto& z : zones) {
        g_timezone = z.hours * 3600;
        std::string text = zoneFileText();
        EXPECT_EQ(text.substr(text.find("Zone")), z.line) << z.hours;
    }
}

// A month past December read the month names out of range; a week of 0,
// above 5 or without its digit wrote a day the compiler rejects. Such a
// rule is refused: the file has no daylight saving.
TEST_F(TimeZone, AnUnusableRuleGivesStandardTimeOnly) {
    const struct {
        const char* what;
        uint8_t on_mon, on_wk, off_mon, off_wk;
        const char* why;
    } cases[] = {{"start month 12", 12, 2, 10, 1, "month outside 0-11"},
                 {"end month 255", 2, 2, 255, 1, "month outside 0-11"},
                 {"start week 0", 2, 0, 10, 1, "week outside 1-5"},
                 {"end week 6", 2, 2, 10, 6, "week outside 1-5"}};
    for (const auto& c : cases) {
        apply(kRules[0]);
        g_dst_on_mon = c.on_mon;
        g_dst_on_wk = c.on_wk;
        g_dst_off_mon = c.off_mon;
        g_dst_off_wk = c.off_wk;
        const char* why = nullptr;
        EXPECT_FALSE(dstRuleUsable(&why)) << c.what;
        EXPECT_STREQ(why, c.why) << c.what;
        EXPECT_EQ(zoneFileText(),
                  "Rule QRVX\t1969\tmax\t\t-\t\tJan 1\t0:00\t0:00\tS\n"
                  "Zone\tQuarvex\t-5:00\t\tQRVX\t\tUTCN5%s\n")
            << c.what;
        struct tm t {};
        zoneLocalTime(1626350400, &t);  // 2021-07-15 12:00 UTC
        EXPECT_EQ(t.tm_isdst, 0) << c.what;
        EXPECT_EQ(t.tm_hour, 7) << c.what;
    }
    // configure_time says why, once per reload.
    Keys keys = qxtime::allKeys();
    keys[4].second = "1";   // dst_enable
    keys[5].second = "12";  // dst_on_mon
    setCfg(qxtime::cfgWith(keys));
    testing::internal::CaptureStdout();
    EXPECT_EQ(configure_time(0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Daylight saving rule not applied: month outside 0-11"), std::string::npos) << out;
}

// The fifth Sunday of March 2021 does not exist: the last one, the 28th.
TEST_F(TimeZone, AFifthWeekdayIsTheLastOfTheMonth) {
    apply(kRules[1]);
    std::string text = zoneFileText();
    EXPECT_NE(text.find("Rule\tQRVX\t2021\t\tonly\t-\t\tMar\t28\t2:00\t1:00\tD\n"), std::string::npos);
    EXPECT_NE(text.find("Rule\tQRVX\t2021\t\tonly\t-\t\tOct\t31\t3:00\t0:00\tS\n"), std::string::npos);
    g_dst_on_dow = 1;  // Mondays of March 2021: 1, 8, 15, 22, 29
    EXPECT_NE(zoneFileText().find("\t2021\t\tonly\t-\t\tMar\t29\t"), std::string::npos);
}

TEST_F(TimeZone, TheCompilerTakesTheFilesAndZdumpShowsTheChanges) {
    const struct {
        const Rule& rule;
        const char* changes[2];
    } cases[] = {
        {kRules[0],
         {"Sun Mar 14 07:00:00 2021 UT = Sun Mar 14 03:00:00 2021 UTCN5D isdst=1 gmtoff=-14400",
          "Sun Nov  7 06:00:00 2021 UT = Sun Nov  7 01:00:00 2021 UTCN5S isdst=0 gmtoff=-18000"}},
        {kRules[1],
         {"Sun Mar 28 01:00:00 2021 UT = Sun Mar 28 03:00:00 2021 UTC1D isdst=1 gmtoff=7200",
          "Sun Oct 31 01:00:00 2021 UT = Sun Oct 31 02:00:00 2021 UTC1S isdst=0 gmtoff=3600"}},
        {kRules[2],
         {"Sat Apr  3 16:00:00 2021 UT = Sun Apr  4 02:00:00 2021 UTC10S isdst=0 gmtoff=36000",
          "Sat Oct  2 16:00:00 2021 UT = Sun Oct  3 03:00:00 2021 UTC10D isdst=1 gmtoff=39600"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        apply(c.rule);
        std::string zone = compile(dir, zoneFileText());
        qxtest::RunResult r = qxtest::run({"zdump", "-v", "-c", "2021,2022", zone}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const char* change : c.changes) EXPECT_NE(r.out.find(change), std::string::npos) << r.out;
    }
}

bool sameLocal(time_t t) {
    struct tm sys {
    }, own{};
    localtime_r(&t, &sys);
    zoneLocalTime(t, &own);
    return sys.tm_isdst == own.tm_isdst && sys.tm_gmtoff == own.tm_gmtoff && sys.tm_hour == own.tm_hour &&
           sys.tm_mday == own.tm_mday && sys.tm_min == own.tm_min;
}

// The zone computed here is the compiled file's, before, across and after
// the years of the rule, at every change to the second. A zone whose last
// change begins daylight saving keeps it for good; the C library reads that
// from the compiled file with a gap at each new year, so the comparison of
// that zone ends on the last day of 2038. Its first change of 2017, an end of daylight
// saving that never began, changes nothing.
TEST_F(TimeZone, TheConfiguredZoneIsTheCompiledOne) {
    const time_t from = 1420070400;  // 2015-01-01
    for (const Rule& rule : kRules) {
        TempDir dir;
        apply(rule);
        qxtime::ProcessZone zone(":" + compile(dir, zoneFileText()));
        int changes = 0;
        time_t prev = from;
        for (time_t t = from; t < rule.until; t += 7 * 3600) {
            ASSERT_TRUE(sameLocal(t)) << rule.fixture << " at " << t;
            struct tm a {
            }, b{};
            localtime_r(&prev, &a);
            localtime_r(&t, &b);
            if (a.tm_isdst != b.tm_isdst) {
                time_t lo = prev, hi = t;  // the change lies in (lo, hi]
                while (hi - lo > 1) {
                    time_t mid = lo + (hi - lo) / 2;
                    struct tm m {};
                    localtime_r(&mid, &m);
                    (m.tm_isdst == a.tm_isdst ? lo : hi) = mid;
                }
                EXPECT_TRUE(sameLocal(lo) && sameLocal(hi)) << rule.fixture << " change at " << hi;
                ++changes;
            }
            prev = t;
        }
        EXPECT_EQ(changes, rule.changes) << rule.fixture;
    }
}

// The working folder with its zoneinfo folder and stand-ins for sudo and
// zic that note their arguments.
class Install : public qxtime::TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        m_oldCwd = getcwd(m_buf, sizeof m_buf) ? m_buf : ".";
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        qxtest::makeDirs(work / "zoneinfo");
        stub("sudo", 0);
        setenv("PATH", (bin.path() + ":" + m_oldPath).c_str(), 1);
        emulatorMode = false;
    }
    void TearDown() override {
        stopTimeThread();
        setenv("PATH", m_oldPath.c_str(), 1);
        if (chdir(m_oldCwd.c_str()) != 0) {
        }
        TimeTest::TearDown();
    }
    // A program that appends its name and arguments to calls and exits
    // with rc.
    void stub(const std::string& name, int rc) {
        std::string path = bin / name;
        writeFile(path, "#!/bin/sh\necho \"" + name + " $*\" >> '" + (work / "calls") + "'\nexit " +
                            std::to_string(rc) + "\n");
        chmod(path.c_str(), 0755);
    }
    std::string calls() { return readFile(work / "calls"); }

    TempDir work;
    TempDir bin;

private:
    std::string m_oldPath;
    std::string m_oldCwd;
    char m_buf[4096];
};

TEST_F(Install, TheFileIsWrittenCompiledAndInstalled) {
    apply(kRules[0]);
    testing::internal::CaptureStdout();
    installZoneFile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(work / "zoneinfo/x.zone"), fixture("us_eastern.zone"));
    EXPECT_TRUE(qxtest::fileExists(work / "zoneinfo/Quarvex")) << "compiled by the system's zic";
    EXPECT_EQ(calls(),
              "sudo cp ./zoneinfo/Quarvex /usr/share/zoneinfo/.\n"
              "sudo ln -sf /usr/share/zoneinfo/Quarvex /etc/localtime\n");
    EXPECT_NE(out.find("Updating timezone file"), std::string::npos) << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
}

TEST_F(Install, AFailingToolIsLoggedAndTheOthersStillRun) {
    stub("zic", 3);
    stub("sudo", 1);
    testing::internal::CaptureStdout();
    installZoneFile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(calls(),
              "zic -d ./zoneinfo ./zoneinfo/x.zone\n"
              "sudo cp ./zoneinfo/Quarvex /usr/share/zoneinfo/.\n"
              "sudo ln -sf /usr/share/zoneinfo/Quarvex /etc/localtime\n");
    EXPECT_NE(out.find("zic -d ./zoneinfo ./zoneinfo/x.zone failed (3)"), std::string::npos) << out;
    EXPECT_NE(out.find("sudo cp ./zoneinfo/Quarvex /usr/share/zoneinfo/. failed (1)"), std::string::npos) << out;
    EXPECT_NE(out.find("sudo ln -sf /usr/share/zoneinfo/Quarvex /etc/localtime failed (1)"), std::string::npos) << out;
}

TEST_F(Install, WithoutTheZoneFolderNothingRuns) {
    stub("zic", 0);
    rmdir((work / "zoneinfo").c_str());
    testing::internal::CaptureStdout();
    installZoneFile();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unable to open ./zoneinfo/x.zone"), std::string::npos) << out;
    EXPECT_EQ(calls(), "");
}

// At start an installed zone is kept; a reload writes it again. Emulator
// mode never writes one.
TEST_F(Install, AnInstalledZoneIsRewrittenOnlyWhenForced) {
    stub("zic", 0);
    writeFile(work / "zoneinfo/Quarvex", "compiled");
    EXPECT_EQ(configure_time(0), 0);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(configure_time(1), 0);
    EXPECT_EQ(calls().find("zic -d ./zoneinfo ./zoneinfo/x.zone\n"), 0u) << calls();
    unlink((work / "calls").c_str());
    unlink((work / "zoneinfo/Quarvex").c_str());
    EXPECT_EQ(configure_time(0), 0);
    EXPECT_NE(calls(), "") << "a missing zone is written at start";
    unlink((work / "calls").c_str());
    unlink((work / "zoneinfo/x.zone").c_str());
    emulatorMode = true;
    EXPECT_EQ(configure_time(1), 0);
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(qxtest::fileExists(work / "zoneinfo/x.zone"));
}

}  // namespace
