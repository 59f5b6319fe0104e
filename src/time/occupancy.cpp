// The occupancy queries of the Sedona schedule natives, on the evaluated
// schedules. "Now" is the start of the current scan.
#include "core/data_access.h"
#include "time/time_service.h"

namespace {

constexpr int32_t kUnknownSchedule = -1;
constexpr int32_t kNoOccupancySoon = 1440;  // minutes

// Null: the first schedule. Called with time_mutex held.
schedule_t* findSchedule(const char* name) {
    if (!name) return schedules.empty() ? nullptr : &schedules.front();
    for (auto& s : schedules)
        if (s.name == name) return &s;
    return nullptr;
}

// The answer for an empty list: 0 for the first schedule, -1 for a name.
int32_t noSchedule(const char* name) { return name ? kUnknownSchedule : 0; }

int32_t isOccupied(schedule_t& s, int64_t now) {
    if (now < g_utc_midnight_tomorrow.load() || s.recompute) {
        s.recompute = 0;
        s.cached_occupied = !s.vacant_today && s.occ_start <= now && now < s.unocc_start ? 1 : 0;
    }
    return s.cached_occupied;
}

int32_t minutesToOccupied(const schedule_t& s, int64_t now) {
    if (s.occ_start < now || s.vacant_today) return kNoOccupancySoon;
    return static_cast<int32_t>((s.occ_start - now) / 60);
}

// One answer under time_mutex.
template <class Answer>
int32_t query(const char* name, Answer answer) {
    PlatLock lock(&time_mutex);
    schedule_t* s = findSchedule(name);
    return s ? answer(*s, g_utc_scan_start.load()) : noSchedule(name);
}

}  // namespace

int32_t sedonaIsOccupied(const char* name) { return query(name, isOccupied); }

int32_t sedonaMinutesToOccupied(const char* name) { return query(name, minutesToOccupied); }
