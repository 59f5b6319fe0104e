// Stand-in until the schedules and the time thread exist: no schedule is
// loaded and no time value has been computed yet (all 0).
#include "time/time_service.h"

std::vector<schedule_t> schedules;
pthread_mutex_t time_mutex = PTHREAD_MUTEX_INITIALIZER;

std::atomic<int64_t> g_utc_midnight_today{0};
std::atomic<int64_t> g_utc_midnight_tomorrow{0};
std::atomic<int64_t> g_utc_sunrise{0};
std::atomic<int64_t> g_utc_sunset{0};
