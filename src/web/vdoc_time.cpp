// The "time" document: the controller's local time field by field, today's
// sunrise and sunset and the NTP state; writes set the fields, ask for the
// clock to be set from them, or for the time settings to be reloaded.
#include <cstdio>
#include <ctime>
#include <string>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/util.h"
#include "platform/table.h"
#include "time/time_service.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

// The tags of "time" in position order, the root first.
#define QX_TIME_TAGS(X) \
    X(time)             \
    X(tm_sec)           \
    X(tm_min)           \
    X(tm_hour)          \
    X(tm_wday)          \
    X(tm_mday)          \
    X(tm_mon)           \
    X(tm_year)          \
    X(tm_isdst)         \
    X(tm_sunrise)       \
    X(tm_sunset)        \
    X(tm_set)           \
    X(tm_set_ntp)       \
    X(tm_ntp_status)

enum time_tag_t : uint32_t {
#define QX_TIME_TAG_ID(name) TIME_##name,
    QX_TIME_TAGS(QX_TIME_TAG_ID)
#undef QX_TIME_TAG_ID
};

const char* const timeTags[] = {
#define QX_TIME_TAG_TEXT(name) #name,
    QX_TIME_TAGS(QX_TIME_TAG_TEXT)
#undef QX_TIME_TAG_TEXT
        nullptr,
};

// What the last tm_sec read (and the field writes since) left; used by the
// web thread alone.
time_t utc_time = 0;
struct tm sys_tm {};

// The tags that stand for one field of sys_tm.
struct time_field_t {
    uint32_t tag;
    int tm::*field;
};

const time_field_t kTimeFields[] = {
    {TIME_tm_sec, &tm::tm_sec},   {TIME_tm_min, &tm::tm_min},     {TIME_tm_hour, &tm::tm_hour},
    {TIME_tm_wday, &tm::tm_wday}, {TIME_tm_mday, &tm::tm_mday},   {TIME_tm_mon, &tm::tm_mon},
    {TIME_tm_year, &tm::tm_year}, {TIME_tm_isdst, &tm::tm_isdst},
};

int tm::*fieldOf(uint32_t tag) {
    const time_field_t* f = findRow(kTimeFields, &time_field_t::tag, tag);
    return f ? f->field : nullptr;
}

const char* flag(bool set) { return set ? "1" : "0"; }

// h:mm with AM before noon and PM from noon on; the hour after midnight
// reads 0.
std::string clockText(int64_t when) {
    struct tm local {};
    controllerLocalTime(when, &local);
    int h = local.tm_hour;
    char text[32];
    if (h >= 12)
        std::snprintf(text, sizeof text, "%d:%2.2d PM", h == 12 ? 12 : h - 12, local.tm_min);
    else
        std::snprintf(text, sizeof text, "%d:%2.2d AM", h, local.tm_min);
    return text;
}

void refresh() {
    utc_time = static_cast<time_t>(platEpochSeconds());
    controllerLocalTime(utc_time, &sys_tm);
}

void timeGetText(Element* e, std::string& out) {
    uint32_t tag = vdocTag(e);
    if (vdocPlain(e)) return;
    if (tag == TIME_tm_sec) refresh();
    if (tag == TIME_tm_isdst) {
        out += flag(sys_tm.tm_isdst != 0);
    } else if (int tm::*field = fieldOf(tag)) {
        out += std::to_string(sys_tm.*field);
    } else if (tag == TIME_tm_sunrise) {
        out += clockText(g_utc_sunrise);
    } else if (tag == TIME_tm_sunset) {
        out += clockText(g_utc_sunset);
    } else if (tag == TIME_tm_set || tag == TIME_tm_set_ntp) {
        out += "0";
    } else if (tag == TIME_tm_ntp_status) {
        out += flag(ntp_time_set != 0);
    }
}

// Never refused: set_time itself logs why the clock stays as it is.
int timeSetText(Element* e, const char* text) {
    uint32_t tag = vdocTag(e);
    if (vdocPlain(e)) return 0;
    if (int tm::*field = fieldOf(tag)) {
        sys_tm.*field = decimalInt(text);
    } else if (tag == TIME_tm_set) {
        sys_tm.tm_isdst = -1;
        set_time(static_cast<time_t>(controllerMakeTime(&sys_tm)));
    } else if (tag == TIME_tm_set_ntp) {
        config_changed.fetch_or(kChangedTime);
    }
    return 0;
}

}  // namespace

Document* orvTime_setup() {
    Document* doc = makeVirtualDoc("time", timeTags[TIME_time], timeGetText, timeSetText, nullptr, true);
    doc->m_root->addVirtChildren(timeTags + 1, 0, 1);
    return doc;
}
