// The engine's callbacks into the object server: date and time, the object
// list, the database revision, the capability flags, the password rule and
// the hooks this device leaves empty.
#include <strings.h>

#include <cstring>
#include <ctime>

#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "core/data_access.h"
#include "core/point_table.h"
#include "time/time_service.h"

namespace {
uint32_t databaserev = 0;
}  // namespace

int fraGetTimeDate(frTimeDate* td) {
    // The controller's clock, which UTC_Offset describes.
    struct tm t {};
    controllerLocalTime(platEpochSeconds(), &t);
    td->hour = static_cast<uint8_t>(t.tm_hour);
    td->minute = static_cast<uint8_t>(t.tm_min);
    td->second = static_cast<uint8_t>(t.tm_sec);
    td->hundredths = 0;
    td->year = static_cast<uint16_t>(t.tm_year + 1900);
    td->month = static_cast<uint8_t>(t.tm_mon + 1);
    td->day = static_cast<uint8_t>(t.tm_mday);
    td->weekday = static_cast<uint8_t>(t.tm_wday == 0 ? 7 : t.tm_wday);
    td->dst = t.tm_isdst > 0 ? 1 : 0;
    td->utcoffset = frUtcOffset();
    return 1;
}

int fraSetTimeDate(const frTimeDate* td) {
    struct tm t {};
    t.tm_year = td->year - 1900;
    t.tm_mon = td->month - 1;
    t.tm_mday = td->day;
    t.tm_hour = td->hour;
    t.tm_min = td->minute;
    t.tm_sec = td->second;
    t.tm_isdst = -1;
    set_time(mktime(&t));
    return 1;
}

uint32_t fraGetNumberOfObjects() { return static_cast<uint32_t>(client_obj_qty) + 1; }

// Object_List: 1 is the Device, 2 onwards the points in their order; 0 for
// any other position.
uint32_t fraGetObjectAt(uint32_t k) {
    if (k == 1) return makeObjectId(kObjectTypeDevice, di.instance);
    const obj_data_t* point = k >= 2 ? getObjPtr(static_cast<int32_t>(k - 2)) : nullptr;
    return point ? point->obj_id.load() : 0;
}

uint32_t fraGetDatabaseRevision() { return databaserev; }
uint32_t fraIncrementDatabaseRevision() { return ++databaserev; }

int fraCanDoCOV() { return 1; }
int fraCanDoRWPM() { return 1; }
int fraCanDoAlarms() { return 0; }
int fraCanDoFiles() { return 0; }

fr_password_t frCheckPassword(const frCharString* given) {
    uint32_t g = given ? given->length : 0;
    size_t p = std::strlen(di.password);
    if (g == 0) return p == 0 ? kPasswordAccepted : kPasswordMissing;
    if (p == 0 || g != p) return kPasswordWrong;
    return strncasecmp(reinterpret_cast<const char*>(given->text), di.password, g) == 0 ? kPasswordAccepted
                                                                                        : kPasswordWrong;
}

// Nothing is reinitialised: an accepted request is only acknowledged.
int fraReinitDevice(uint32_t, const frCharString* password) {
    return frCheckPassword(password) == kPasswordAccepted ? 0 : -1;
}

// The device has no File objects: a file it does not have is an unknown
// object, so a write is never acknowledged and then lost.
int fraAtomicReadFile(uint32_t, int32_t, uint32_t* count, uint8_t*, uint8_t*) {
    *count = 0;
    return kErrUnknownObject;
}

int fraAtomicWriteFile(uint32_t, int32_t*, uint32_t, const uint8_t*) { return kErrUnknownObject; }

void fraResponse(frValue*) {}
void fraSaveDeviceVars() {}
void fraUnsubscribedCOV(const frCOVNotification*) {}
void fraLog(const char*) {}
