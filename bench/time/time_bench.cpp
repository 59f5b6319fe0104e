// The time service's daily work: evaluating the schedules of the largest
// schedule document a page can send (one rdom request body, 4 MiB), on an
// ordinary day and on a daylight-saving change day, and one sunrise and
// sunset computation, in microseconds each.
#include <benchmark/benchmark.h>

#include <string>

#include "../../tests/time/eastern_zone.h"
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "time/time_private.h"
#include "web/http_private.h"

namespace {

// One schedule: seven days and twenty events, half numbered, half weekday.
std::string schedule(int k) {
    std::string s = "<schedule><name>Zone " + std::to_string(k) + "</name><default>";
    for (const char* d : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        s += std::string("<") + d + "><vacant>0</vacant><occupied>7:30</occupied><unoccupied>17:45</unoccupied></" + d +
             ">";
    s += "</default>";
    // Odd e gives a numbered day, even e a weekday. Months count from 0 and wrap after 11, so e =
    // 12 is month 0 again. Odd e makes the days 2, 4 and so on to 20, which exist in any month.
    // For example, e = 7 gives month 7, day 8, and e = 6 gives month 6, MON2.
    for (int e = 0; e < 20; ++e) {
        std::string month = std::to_string(e % 12);
        if (e % 2)
            s += "<event><numbered_days>1</numbered_days><month>" + month + "</month><day_of_month>" +
                 std::to_string(1 + e) + "</day_of_month><vacant>1</vacant></event>";
        else
            s += "<event><numbered_days>0</numbered_days><month>" + month + "</month><weekday>MON" +
                 std::to_string(1 + e % 5) +
                 "</weekday><vacant>0</vacant><occupied>9:00</occupied><unoccupied>12:00</unoccupied></event>";
    }
    return s + "</schedule>";
}

// As many schedules as fit in one request body.
std::string largestDocument(int* count) {
    std::string doc = "<schedule_cfg>";
    const std::string end = "</schedule_cfg>";
    // Room for the closing tag is reserved before a schedule is added, so the finished document
    // never exceeds kMaxRequestBody. Sizes are checked one by one because names grow with the
    // number, from Zone 9 to Zone 10. On leaving, *count is the number of schedules added, not
    // counting the one that did not fit.
    for (*count = 0;; ++*count) {
        std::string next = schedule(*count);
        if (doc.size() + next.size() + end.size() > kMaxRequestBody) break;
        doc += next;
    }
    return doc + end;
}

// Argument 1: the evaluation on the day daylight saving begins (UTC-5,
// from the second Sunday of March), whose change is searched for.
void BM_EvaluateLargestScheduleDocument(benchmark::State& state) {
    int count = 0;
    std::string xml = largestDocument(&count);
    scheduleCfg = new Document(DOC_FILE, "schedule_cfg.xml");
    scheduleCfg->parseData(xml.c_str(), static_cast<int>(xml.size()));
    load_schedule();
    time_t when = 1640995200;  // 1 January 2022, the first event's month
    if (state.range(0)) {
        qxtime::useEasternZone();
        when = 1647244800;  // 13 March 2022, 03:00 EST: the change day
    }
    for (auto _ : state) benchmark::DoNotOptimize(update_schedule(when));
    g_timezone = 0;
    g_dst_enable = 0;
    state.counters["schedules"] = static_cast<double>(schedules.size());
    state.counters["events"] = static_cast<double>(schedules.size() * 20);
    state.counters["bytes"] = static_cast<double>(xml.size());
    delete scheduleCfg;
    scheduleCfg = nullptr;
}
BENCHMARK(BM_EvaluateLargestScheduleDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LoadLargestScheduleDocument(benchmark::State& state) {
    int count = 0;
    std::string xml = largestDocument(&count);
    scheduleCfg = new Document(DOC_FILE, "schedule_cfg.xml");
    scheduleCfg->parseData(xml.c_str(), static_cast<int>(xml.size()));
    // The document is parsed once, before timing, so this measures building the schedules without
    // the XML parsing.
    for (auto _ : state) benchmark::DoNotOptimize(load_schedule());
    state.counters["schedules"] = count;
    delete scheduleCfg;
    scheduleCfg = nullptr;
}
BENCHMARK(BM_LoadLargestScheduleDocument)->Unit(benchmark::kMicrosecond);

void BM_SunriseSunset(benchmark::State& state) {
    // Starts with all fields zero. tm_year counts from 1900 and tm_mon from 0, so the values below
    // mean 21 June 2021.
    struct tm date {};
    date.tm_year = 121;
    date.tm_mon = 5;
    date.tm_mday = 21;
    float rise = 0, set = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sunriseSunset(&date, -0.0015f, 51.4779f, &rise, &set));
        benchmark::DoNotOptimize(rise);
    }
}
BENCHMARK(BM_SunriseSunset)->Unit(benchmark::kMicrosecond);

}  // namespace
