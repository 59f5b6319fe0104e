// The configured time zone: its daylight-saving changes, the zone source
// file that platform mode compiles and installs as the system's zone, and
// the controller's local time: the configured zone's, computed here, in
// emulator mode, where the PC keeps its own zone, and the system's in
// platform mode.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "logging/logging.h"
#include "time/time_private.h"

namespace {

const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kMonths = 12;
constexpr int kLastWeek = 5;  // the last such weekday of the month

// The years the zone file gives changes for; before and after them the
// zone keeps its standard time (and after them whatever the last change
// left).
constexpr int kFirstDstYear = 2017;
constexpr int kLastDstYear = 2038;

constexpr char kZoneFolder[] = "./zoneinfo";
constexpr char kZoneSource[] = "./zoneinfo/x.zone";

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int monthLength(int y, int m) {
    static const int kDays[kMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 1 && leapYear(y) ? 29 : kDays[m];
}

int weekdayOf(int y, int m, int d) {
    int64_t days = utcDayStart(y, m, d) / kSecondsPerDay;
    return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

// The day of the month of the week-th dow of month m in year y; a fifth
// that the month lacks is its last one.
int changeDay(int y, int m, int dow, int week) {
    int first = 1 + (dow - weekdayOf(y, m, 1) + 7) % 7;
    int day = first + 7 * (week - 1);
    return day > monthLength(y, m) ? day - 7 : day;
}

// One change of a year: its local wall-clock time, counted as epoch
// seconds as if it were UTC, and whether daylight saving begins.
struct dst_change_t {
    int64_t wall;
    int save;  // hours of daylight saving after the change
};

void changesOf(int y, dst_change_t out[2]) {
    out[0] = {utcDayStart(y, g_dst_on_mon, changeDay(y, g_dst_on_mon, g_dst_on_dow, g_dst_on_wk)) +
                  g_dst_on_hr * kSecondsPerHour,
              1};
    out[1] = {utcDayStart(y, g_dst_off_mon, changeDay(y, g_dst_off_mon, g_dst_off_dow, g_dst_off_wk)) +
                  g_dst_off_hr * kSecondsPerHour,
              0};
    if (out[1].wall < out[0].wall) std::swap(out[0], out[1]);
}

// Hours of daylight saving in force at t: the changes of the rule's years
// in order, each at its wall-clock time of the saving in force before it.
int savingAt(time_t t) {
    int tz = g_timezone;
    int save = 0;
    for (int y = kFirstDstYear; y <= kLastDstYear; ++y) {
        dst_change_t c[2];
        changesOf(y, c);
        for (const dst_change_t& change : c) {
            if (t < change.wall - tz - save * kSecondsPerHour) return save;
            save = change.save;
        }
    }
    return save;
}

int32_t offsetAt(int64_t t) {
    struct tm local {};
    return controllerLocalTime(t, &local);
}

// No zone lies further than this from UTC, so every instant of a local day
// lies within it of the day's wall clock read as UTC.
constexpr int64_t kWidestOffset = 26 * kSecondsPerHour;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string ruleLines() {
    if (!g_dst_enable || !dstRuleUsable(nullptr)) return "Rule QRVX\t1969\tmax\t\t-\t\tJan 1\t0:00\t0:00\tS\n";
    std::string text = "Rule QRVX\t1969\t2016\t-\t\tJan 1\t0:00\t0:00\tS\n";
    for (int y = kFirstDstYear; y <= kLastDstYear; ++y) {
        text += format("Rule\tQRVX\t%d\t\tonly\t-\t\t%s\t%d\t%d:00\t1:00\tD\n", y, months[g_dst_on_mon],
                       changeDay(y, g_dst_on_mon, g_dst_on_dow, g_dst_on_wk), int(g_dst_on_hr));
        text += format("Rule\tQRVX\t%d\t\tonly\t-\t\t%s\t%d\t%d:00\t0:00\tS\n", y, months[g_dst_off_mon],
                       changeDay(y, g_dst_off_mon, g_dst_off_dow, g_dst_off_wk), int(g_dst_off_hr));
    }
    return text;
}

std::string zoneLine() {
    int hours = g_timezone / kSecondsPerHour;
    std::string offset = format("%d:00", hours);
    std::string abbreviation = hours >= 0 ? format("UTC%d%%s", hours) : format("UTCN%d%%s", -hours);
    return "Zone\tQuarvex\t" + offset + "\t\tQRVX\t\t" + abbreviation + "\n";
}

bool writeZoneSource(const std::string& text) {
    FILE* f = std::fopen(kZoneSource, "w");
    if (!f) {
        log_sysf(LOG_ERROR, "Unable to open %s", kZoneSource);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0) written = false;
    if (!written) log_sysf(LOG_ERROR, "Unable to write %s", kZoneSource);
    return written;
}

void runTool(const std::vector<std::string>& argv) {
    int rc = platRunProgram(argv);
    if (rc == 0) return;
    std::string command;
    for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
    log_sysf(LOG_WARN, "%s failed (%d)", command.c_str(), rc);
}

}  // namespace

int64_t utcDayStart(int y, int m, int d) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = m;
    t.tm_mday = d;
    return static_cast<int64_t>(timegm(&t));
}

bool dstRuleUsable(const char** why) {
    const char* fault = nullptr;
    if (g_dst_on_mon >= kMonths || g_dst_off_mon >= kMonths)
        fault = "month outside 0-11";
    else if (g_dst_on_wk < 1 || g_dst_on_wk > kLastWeek || g_dst_off_wk < 1 || g_dst_off_wk > kLastWeek)
        fault = "week outside 1-5";
    if (why) *why = fault;
    return !fault;
}

std::string zoneFileText() { return ruleLines() + zoneLine(); }

void installZoneFile() {
    log_sys(LOG_INFO, "Updating timezone file");
    if (!writeZoneSource(zoneFileText())) return;
    runTool({"zic", "-d", kZoneFolder, kZoneSource});
    runTool({"sudo", "cp", "./zoneinfo/Quarvex", "/usr/share/zoneinfo/."});
    runTool({"sudo", "ln", "-sf", "/usr/share/zoneinfo/Quarvex", "/etc/localtime"});
    tzset();
}

void zoneLocalTime(time_t t, struct tm* out) {
    int save = g_dst_enable && dstRuleUsable(nullptr) ? savingAt(t) : 0;
    long offset = g_timezone + save * kSecondsPerHour;
    time_t local = t + offset;
    gmtime_r(&local, out);
    out->tm_isdst = save;
    out->tm_gmtoff = offset;
    out->tm_zone = "";
}

int32_t controllerLocalTime(int64_t t, struct tm* out) {
    time_t when = static_cast<time_t>(t);
    if (emulatorMode)
        zoneLocalTime(when, out);
    else
        localtime_r(&when, out);
    return static_cast<int32_t>(out->tm_gmtoff);
}

// The offset changes at most once around a day: a rule's changes lie
// months apart.
local_day_t localDay(int y, int m, int d) {
    local_day_t day{};
    day.wall0 = utcDayStart(y, m, d);
    int64_t lo = day.wall0 - kWidestOffset;
    int64_t hi = day.wall0 + kSecondsPerDay + kWidestOffset;
    day.before = offsetAt(lo);
    day.after = offsetAt(hi);
    while (day.before != day.after && hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (offsetAt(mid) == day.before ? lo : hi) = mid;
    }
    day.change = hi;
    return day;
}

int64_t wallClockAt(const local_day_t& day, int64_t seconds) {
    int64_t wall = day.wall0 + seconds;
    int64_t early = wall - day.before;
    if (day.before == day.after) return early;
    int64_t late = wall - day.after;
    bool earlyShown = early < day.change;
    bool lateShown = late >= day.change;
    if (earlyShown && lateShown) return std::min(early, late);
    if (earlyShown) return early;
    if (lateShown) return late;
    return day.change;
}

int64_t controllerMakeTime(struct tm* wall) {
    struct tm fields = *wall;
    fields.tm_isdst = 0;
    int64_t asUtc = static_cast<int64_t>(timegm(&fields));
    local_day_t day = localDay(fields.tm_year + 1900, fields.tm_mon, fields.tm_mday);
    int64_t t = wallClockAt(day, asUtc - day.wall0);
    controllerLocalTime(t, wall);
    return t;
}
