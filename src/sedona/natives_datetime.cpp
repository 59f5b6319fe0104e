// Kit datetimeStd: the clock as nanoseconds since 2000-01-01T00:00:00Z and
// the configured UTC offset. The clock is never set from here.
#include <ctime>

#include "platform/platform.h"
#include "sedona/natives.h"
#include "time/time_service.h"

namespace {

constexpr int64_t kEpoch2000 = 946684800;  // 2000-01-01T00:00:00Z in Unix seconds
constexpr int64_t kNsPerSecond = 1000000000;

SvmWallClock wallClock = nullptr;  // null: the platform's

}  // namespace

void svmSetWallClock(SvmWallClock clock) { wallClock = clock; }

int64_t svmWallClock() { return wallClock ? wallClock() : platEpochSeconds(); }

// Whole seconds.
int64_t datetimeStd_DateTimeServiceStd_doNow(SvmContext*, Cell*) {
    return (svmWallClock() - kEpoch2000) * kNsPerSecond;
}

Cell datetimeStd_DateTimeServiceStd_doSetClock(SvmContext*, Cell*) { return zeroCell; }

// The standard offset, plus an hour while the local time of now is daylight
// saving time.
Cell datetimeStd_DateTimeServiceStd_doGetUtcOffset(SvmContext*, Cell*) {
    struct tm local {};
    controllerLocalTime(svmWallClock(), &local);
    return intCell(getGmtOffsetSeconds(&local));
}
