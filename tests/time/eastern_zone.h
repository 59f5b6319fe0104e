// The configured zone the time tests and benchmarks use for daylight
// saving: UTC-5, daylight saving from the second Sunday of March to the
// first Sunday of November, at 2:00 both (14 March and 7 November 2021).
#pragma once

#include "time/time_private.h"

namespace qxtime {

inline void useEasternZone() {
    g_timezone = -5 * kSecondsPerHour;
    g_dst_enable = 1;
    g_dst_on_mon = 2;
    g_dst_on_wk = 2;
    g_dst_on_dow = 0;
    g_dst_on_hr = 2;
    g_dst_off_mon = 10;
    g_dst_off_wk = 1;
    g_dst_off_dow = 0;
    g_dst_off_hr = 2;
}

}  // namespace qxtime
