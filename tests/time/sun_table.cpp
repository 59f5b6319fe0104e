// Prints sun times for the independent comparison, which feeds it one
// case a line on standard input.
//
// Without arguments: "year month day latitude longitude", answered with
// the model's "result rise set" in hours UT of that date.
//
// With the argument "day": "year month day latitude longitude zone", the
// zone in whole hours east of UTC, optionally followed by a daylight-saving
// rule as orv_cfg.xml gives it ("2 SUN2 2 10 SUN1 2": start month from 0,
// day text, hour, then the end's). Answered with the sunrise and sunset the
// time thread publishes for that local date, in epoch seconds, as the
// controller in emulator mode finds them at the date's noon.
#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "time/time_private.h"

namespace {

void modelHours(const char* line) {
    int year = 0, month = 0, day = 0;
    double lat = 0, lon = 0;
    if (std::sscanf(line, "%d %d %d %lf %lf", &year, &month, &day, &lat, &lon) != 5) return;
    struct tm date {};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    float rise = 0, set = 0;
    int r = sunriseSunset(&date, static_cast<float>(lon), static_cast<float>(lat), &rise, &set);
    std::printf("%d %.6f %.6f\n", r, rise, set);
}

void setRule(int onMon, const char* onDom, int onHr, int offMon, const char* offDom, int offHr) {
    uint8_t dow = 0, week = 0;
    g_dst_enable = 1;
    g_dst_on_mon = static_cast<uint8_t>(onMon);
    decodeDayText(onDom, &dow, &week);
    g_dst_on_dow = dow;
    g_dst_on_wk = week;
    g_dst_on_hr = static_cast<uint8_t>(onHr);
    g_dst_off_mon = static_cast<uint8_t>(offMon);
    decodeDayText(offDom, &dow, &week);
    g_dst_off_dow = dow;
    g_dst_off_wk = week;
    g_dst_off_hr = static_cast<uint8_t>(offHr);
}

void publishedDay(const char* line) {
    int year = 0, month = 0, day = 0, zone = 0, onMon = 0, onHr = 0, offMon = 0, offHr = 0;
    double lat = 0, lon = 0;
    char onDom[8] = "", offDom[8] = "";
    int n = std::sscanf(line, "%d %d %d %lf %lf %d %d %7s %d %d %7s %d", &year, &month, &day, &lat, &lon, &zone, &onMon,
                        onDom, &onHr, &offMon, offDom, &offHr);
    if (n != 6 && n != 12) return;
    emulatorMode = true;
    g_timezone = zone * 3600;
    g_dst_enable = 0;
    if (n == 12) setRule(onMon, onDom, onHr, offMon, offDom, offHr);
    g_latitude = static_cast<float>(lat);
    g_longitude = static_cast<float>(lon);
    // Noon of standard time: in summer time 13:00, the same date.
    int64_t noon = utcDayStart(year, month - 1, day) + 12 * 3600 - zone * 3600;
    time_pass_state_t s = freshPassState();
    timeThreadPass(&s, static_cast<time_t>(noon));
    std::printf("%lld %lld\n", static_cast<long long>(g_utc_sunrise.load()),
                static_cast<long long>(g_utc_sunset.load()));
}

}  // namespace

int main(int argc, char** argv) {
    bool day = argc > 1 && std::strcmp(argv[1], "day") == 0;
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        if (day)
            publishedDay(line);
        else
            modelHours(line);
    }
    return 0;
}
