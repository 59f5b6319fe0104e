// Time synchronisation sent: local dates turned into UTC, and the frames
// the device broadcasts as the network's time master.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "bacnet/bacnet.h"
#include "bacnet/engine.h"
#include "engine_fixture.h"
#include "platform/platform.h"
#include "time/time_service.h"

namespace {

using bactest::Bytes;
using bactest::toHex;

// Seconds and hundredths are fixed at 42 and 7. The offset is in whole minutes, so each converted
// time must still end in 42.07.
frTimeDate at(uint16_t year, uint8_t month, uint8_t day, uint8_t weekday, uint8_t hour, uint8_t minute, int32_t offset,
              uint8_t dst = 0) {
    frTimeDate td;
    td.year = year;
    td.month = month;
    td.day = day;
    td.weekday = weekday;
    td.hour = hour;
    td.minute = minute;
    td.second = 42;
    td.hundredths = 7;
    td.utcoffset = offset;
    td.dst = dst;
    return td;
}

// Puts the fields in one line, so that a failure shows the whole date; weekdays run from 1 for
// Monday to 7 for Sunday.
std::string text(const frTimeDate& td) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u wd%u %02u:%02u:%02u.%02u", td.year, td.month, td.day, td.weekday,
                  td.hour, td.minute, td.second, td.hundredths);
    return buf;
}

// The offset is minutes west of UTC in standard time; daylight saving
// adds its hour to the local clock, so UTC is local + offset - 60.
TEST(TimeSync, LocalTimeToUtc) {
    // Most cases cross midnight, where day, month, year and weekday must move together. From 23:30
    // on 31 December, 60 minutes lead to 00:30 on 1 January, and weekday 2 becomes 3.
    const struct {
        const char* what;
        frTimeDate local;
        const char* utc;
    } cases[] = {
        {"UTC+1 in winter: noon is 11:00", at(2025, 1, 15, 3, 12, 0, -60), "2025-01-15 wd3 11:00:42.07"},
        {"UTC+1 in summer: noon is 10:00", at(2025, 7, 15, 2, 12, 0, -60, 1), "2025-07-15 wd2 10:00:42.07"},
        {"UTC-2 in summer: noon is 13:00", at(2025, 7, 15, 2, 12, 0, 120, 1), "2025-07-15 wd2 13:00:42.07"},
        {"into the new year", at(2024, 12, 31, 2, 23, 30, 60), "2025-01-01 wd3 00:30:42.07"},
        {"back into the old year", at(2025, 1, 1, 3, 0, 30, -60), "2024-12-31 wd2 23:30:42.07"},
        {"back to 29 February", at(2024, 3, 1, 5, 0, 10, -30), "2024-02-29 wd4 23:40:42.07"},
        {"back to 28 February", at(2023, 3, 1, 3, 0, 10, -30), "2023-02-28 wd2 23:40:42.07"},
        {"Sunday to Monday", at(2025, 6, 8, 7, 22, 0, 180), "2025-06-09 wd1 01:00:42.07"},
        {"Monday back to Sunday", at(2025, 6, 9, 1, 1, 0, -120), "2025-06-08 wd7 23:00:42.07"},
        {"end of April", at(2025, 4, 30, 3, 23, 0, 300), "2025-05-01 wd4 04:00:42.07"},
        {"UTC+14", at(2025, 6, 9, 1, 10, 0, -840), "2025-06-08 wd7 20:00:42.07"},
    };
    for (const auto& c : cases) {
        frTimeDate td = c.local;
        // The conversion works in place, hence the copy of the constant case.
        MakeLocalTimeUTC(&td);
        EXPECT_EQ(text(td), c.utc) << c.what;
    }
}

// Listens on the loopback broadcast address at the engine's own port and hands each test the frame
// that one call sends.
class TimeSyncSend : public ::testing::Test {
protected:
    void SetUp() override {
        port = bactest::startEngine();
        broadcasts = std::make_unique<bactest::Peer>("127.255.255.255", port);
        broadcasts->drain();
        // Seconds east of UTC, so 3600 is UTC+1. The utcoffset of the cases above has the opposite
        // sign and counts minutes.
        g_timezone = 3600;
    }
    // Both are globals that outlive the test, so they are put back for whatever runs next.
    void TearDown() override {
        commEnabled = kCommEnabled;
        g_timezone = 0;
    }
    // The NPDU of the broadcast sent by one call, and its result.
    std::string send(int utc, int* rc, int sendPort = 1) {
        // Discards earlier broadcasts, so that the frame received below belongs to this call.
        broadcasts->drain();
        *rc = frcTimeSynchronization(utc, sendPort);
        Bytes frame;
        if (!broadcasts->receive(&frame, 300)) return "";
        // The length 16 hex is 22 octets: 4 of this header, 8 up to the service and 10 of date and
        // time.
        EXPECT_EQ(toHex(Bytes(frame.begin(), frame.begin() + 4)), "81 0B 00 16") << "Original-Broadcast-NPDU";
        return toHex(Bytes(frame.begin() + 4, frame.end()));
    }
    // The octets of a date and time.
    static std::string dateTime(const struct tm& t) {
        char buf[64];
        int weekday = t.tm_wday == 0 ? 7 : t.tm_wday;
        // tm_year already counts from 1900, as the date octet does, but tm_mon starts at 0 and
        // Sunday is 0 instead of 7. The hundredths are expected to be 00.
        std::snprintf(buf, sizeof buf, "A4 %02X %02X %02X %02X B4 %02X %02X %02X 00", t.tm_year, t.tm_mon + 1,
                      t.tm_mday, weekday, t.tm_hour, t.tm_min, t.tm_sec);
        return buf;
    }
    uint16_t port = 0;
    std::unique_ptr<bactest::Peer> broadcasts;
};

// The local form is the configured zone's time (UTC+1 here, whatever the
// process's own zone), the UTC form true UTC. The clock is read as the
// code reads it: time() lags it by up to a tick, so its two readings can
// agree while the code has already seen the next second.
TEST_F(TimeSyncSend, BroadcastsTheConfiguredLocalTimeOrUtc) {
    for (int tries = 0; tries < 10; ++tries) {
        time_t now = static_cast<time_t>(platEpochSeconds());
        time_t local = now + 3600;
        struct tm utcTm {
        }, localTm{};
        gmtime_r(&now, &utcTm);
        gmtime_r(&local, &localTm);
        int rc = -1;
        std::string localFrame = send(0, &rc);
        EXPECT_EQ(rc, 0);
        std::string utcFrame = send(1, &rc);
        EXPECT_EQ(rc, 0);
        if (platEpochSeconds() != now) continue;  // a second boundary in between
        EXPECT_EQ(localFrame, "01 20 FF FF 00 FF 10 06 " + dateTime(localTm));
        EXPECT_EQ(utcFrame, "01 20 FF FF 00 FF 10 09 " + dateTime(utcTm));
        EXPECT_EQ(send(0x100, &rc).substr(0, 23), "01 20 FF FF 00 FF 10 06") << "only the low byte counts";
        return;
    }
    FAIL() << "the clock kept crossing seconds";
}

TEST_F(TimeSyncSend, CommunicationControl) {
    int rc = -1;
    // With communication disabled the call sends nothing and says so in its result.
    commEnabled = kCommDisabled;
    EXPECT_EQ(send(0, &rc), "");
    EXPECT_EQ(rc, 0x51D);
    commEnabled = kCommInitiationDisabled;
    EXPECT_NE(send(0, &rc), "") << "initiation disabled does not stop it";
    EXPECT_EQ(rc, 0);
    commEnabled = kCommEnabled;
    // Communication is enabled again first, so the silence is due to port 2 alone. Unlike the
    // disabled case, the result is still 0.
    EXPECT_EQ(send(1, &rc, 2), "") << "nothing goes out on MS/TP";
    EXPECT_EQ(rc, 0);
}

}  // namespace
