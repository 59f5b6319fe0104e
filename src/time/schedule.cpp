// Occupancy schedules: loaded from schedule_cfg.xml, evaluated once a day
// into today's occupied start and end, and the document's test clock.
#include <cstdio>
#include <cstring>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "logging/logging.h"
#include "time/time_private.h"
#include "xml/xml.h"

std::vector<schedule_t> schedules;
pthread_mutex_t time_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr size_t kWeekDays = 7;
constexpr size_t kTimeTextLength = 16;  // characters of a time looked at
constexpr uint8_t kNoWeekday = 0xFF;

bool beginsWithOne(Element* parent, const char* name) {
    const char* t = parent->getChildText(name);
    return t && t[0] == '1';
}

// "H:MM", such as 7:30 or 17:05; without a colon the minutes are 0.
void readTime(Element* parent, const char* name, uint8_t* hr, uint8_t* min) {
    char text[kTimeTextLength + 1] = "";
    if (const char* t = parent->getChildText(name)) std::strncat(text, t, kTimeTextLength);
    const char* colon = std::strchr(text, ':');
    *hr = static_cast<uint8_t>(decimalInt(text));
    *min = static_cast<uint8_t>(colon ? decimalInt(colon + 1) : 0);
}

// An element without vacant is not vacant; one without its times is
// occupied from 0:00 to 0:00, that is never.
day_sched_t readDay(Element* e) {
    day_sched_t d{};
    d.vacant = beginsWithOne(e, "vacant") ? 1 : 0;
    if (!d.vacant) {
        readTime(e, "occupied", &d.occ_hr, &d.occ_min);
        readTime(e, "unoccupied", &d.unocc_hr, &d.unocc_min);
    }
    return d;
}

// A numbered event names a day of the month; any other carries its
// weekday and calendar row in weekday ("MON2"). False for an event that
// could never match: no month, or no usable weekday text.
bool readEvent(Element* e, event_sched_t* ev) {
    const char* month = e->getChildText("month");
    if (!month) return false;
    ev->month = static_cast<uint8_t>(decimalInt(month));
    if (beginsWithOne(e, "numbered_days")) {
        ev->week = 0;
        ev->day = static_cast<uint8_t>(decimalInt(e->getChildText("day_of_month")));
    } else {
        ev->day = kNoWeekday;
        if (!decodeDayText(e->getChildText("weekday"), &ev->day, &ev->week)) return false;
        if (ev->day == kNoWeekday || ev->week == 0) return false;
    }
    ev->times = readDay(e);
    return true;
}

// False for a default without exactly seven days; *days says how many it
// had.
bool readSchedule(Element* e, schedule_t* s, size_t* days) {
    *s = schedule_t{};
    if (const char* name = e->getChildText("name")) s->name = name;
    std::vector<Element*> week;
    if (Element* def = e->getChild("default")) def->getChildren(week);
    *days = week.size();
    if (week.size() != kWeekDays) return false;
    for (size_t k = 0; k < kWeekDays; ++k) s->days[k] = readDay(week[k]);
    std::vector<Element*> events;
    e->getChildren(events, "event");
    for (Element* ev : events) {
        event_sched_t rec{};
        if (readEvent(ev, &rec)) s->events.push_back(rec);
    }
    return true;
}

// A schedule left out of the list, and why.
struct left_out_t {
    size_t position;  // 1 for the document's first schedule
    std::string name;
    size_t days;
};

// The schedules of the document, but those whose default lacks or adds a
// day: one such schedule must not take the others with it.
void readSchedules(std::vector<schedule_t>* out, std::vector<left_out_t>* faulty) {
    if (!scheduleCfg || !scheduleCfg->m_root) return;
    DocTreeLock tree(scheduleCfg);
    std::vector<Element*> list;
    scheduleCfg->m_root->getChildren(list, "schedule");
    for (size_t k = 0; k < list.size(); ++k) {
        schedule_t s;
        size_t days = 0;
        if (readSchedule(list[k], &s, &days))
            out->push_back(std::move(s));
        else
            faulty->push_back({k + 1, s.name, days});
    }
}

void logLeftOut(const left_out_t& f) {
    log_sysf(LOG_ERROR, "Schedule %zu \"%s\" left out: its default has %zu days, not %zu", f.position, f.name.c_str(),
             f.days, kWeekDays);
}

// Rows of the month's calendar begin on Sunday; row 1 holds day 1.
int calendarRow(const struct tm& date) {
    int firstWeekday = ((date.tm_wday - (date.tm_mday - 1)) % 7 + 7) % 7;
    return (date.tm_mday - 1 + firstWeekday) / 7 + 1;
}

bool matches(const event_sched_t& ev, const struct tm& date) {
    if (ev.month != date.tm_mon) return false;
    if (ev.week == 0) return ev.day == date.tm_mday;
    return ev.day == date.tm_wday && ev.week == calendarRow(date);
}

const day_sched_t& timesOf(const schedule_t& s, const struct tm& date) {
    for (const event_sched_t& ev : s.events)
        if (matches(ev, date)) return ev.times;
    return s.days[date.tm_wday];
}

// The day being evaluated: its date, the clock's 0:00 of it, and the day's
// midnight the occupied times count from.
struct eval_day_t {
    struct tm date;
    local_day_t clock;
    int64_t clockMidnight;
    int64_t midnight;
};

// A schedule's time is a wall-clock time: on the days daylight saving
// begins or ends it lies an hour more or less after midnight.
int64_t at(const eval_day_t& day, uint8_t hr, uint8_t min) {
    return day.midnight + wallClockAt(day.clock, hr * kSecondsPerHour + min * 60) - day.clockMidnight;
}

void evaluate(schedule_t* s, const eval_day_t& day) {
    const day_sched_t& d = timesOf(*s, day.date);
    s->vacant_today = d.vacant;
    s->occ_start = d.vacant ? 0 : at(day, d.occ_hr, d.occ_min);
    s->unocc_start = d.vacant ? 0 : at(day, d.unocc_hr, d.unocc_min);
    s->recompute = 1;
}

}  // namespace

// The document is read outside time_mutex, so the occupancy queries never
// wait for its tree; the new list replaces the old one in one step.
int load_schedule() {
    std::vector<schedule_t> fresh;
    std::vector<left_out_t> faulty;
    readSchedules(&fresh, &faulty);
    {
        PlatLock lock(&time_mutex);
        schedules.swap(fresh);
    }
    for (const left_out_t& f : faulty) logLeftOut(f);
    return faulty.empty() ? 0 : -1;
}

// The local time and the day's clock are worked out before the lock: the
// occupancy queries wait for nothing but the evaluation.
int update_schedule(time_t when) {
    eval_day_t day{};
    controllerLocalTime(when, &day.date);
    day.clock = localDay(day.date.tm_year + 1900, day.date.tm_mon, day.date.tm_mday);
    day.clockMidnight = wallClockAt(day.clock, 0);
    day.midnight = g_utc_midnight_today;
    {
        PlatLock lock(&time_mutex);
        for (schedule_t& s : schedules) evaluate(&s, day);
    }
    return 0;
}

// A request without arg leaves the clock as it is.
int schedule_rpc(Document* request, std::string& response) {
    const char* arg = request && request->m_root ? request->m_root->getChildText("arg") : nullptr;
    if (!arg) return RDOM_TAG_NOT_FOUND;
    altTime = decimalInt(arg);
    std::fprintf(stderr, "Setting altTime to %d\n", altTime.load());
    response += "<rdom rsp=\"ack\"/>\n";
    return 0;
}
