// The engine's device record and the device's own strings, filled once at
// engine start from the configuration.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "bacnet/engine.h"
#include "core/data_access.h"
#include "time/time_service.h"

namespace {

// Object types 0 to 5 and 8 (the Device).
constexpr uint8_t kObjectTypesSupported[7] = {0xFC, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};

constexpr uint8_t kApduRetries = 1;
// Seconds here; apduTimeout, which is set from it, counts milliseconds.
constexpr uint8_t kApduTimeoutSeconds = 3;

constexpr size_t kDeviceNameSize = 64;
constexpr size_t kTextSize = 88;

// Static storage behind the strings below. The device record keeps pointers to those strings, so
// the text has to outlive the call that fills it.
uint8_t devicenameText[kDeviceNameSize];
uint8_t vendornameText[kTextSize];
uint8_t modelnameText[kTextSize];
uint8_t firmwarerevText[kTextSize];
uint8_t appverText[kTextSize];
uint8_t descriptionText[kTextSize];

// Copies the text into its storage, cut to fit: a 64-octet buffer takes at most 63 characters and
// the terminating zero. The length leaves the zero out.
void setText(frCharString* s, uint8_t* storage, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(storage, text, n);
    storage[n] = 0;
    s->text = storage;
    s->length = static_cast<uint32_t>(n);
    s->charset = 0;
    s->codepage = 0;
}

// A dotted IPv4 address in network order; anything else counts as 0.0.0.0.
uint32_t ipv4(const char* text) {
    in_addr a{};
    return inet_pton(AF_INET, text, &a) == 1 ? a.s_addr : 0;
}

void fillStrings() {
    char name[kClientTextSize] = "";
    // A failed lookup may leave anything in the buffer, so the name is made empty.
    if (clientGetDevName(name) < 0) name[0] = 0;
    setText(&ourdevicename, devicenameText, sizeof devicenameText, name);
    setText(&ourvendorname, vendornameText, sizeof vendornameText, "Brevant, Inc.");
    setText(&ourmodelname, modelnameText, sizeof modelnameText, "Quarvex");
    setText(&ourfirmwarerev, firmwarerevText, sizeof firmwarerevText, revision_string);
    setText(&ourappver, appverText, sizeof appverText, bacnet_revision);
    setText(&ourdescription, descriptionText, sizeof descriptionText, "BAcnet controller");
}

}  // namespace

frCharString ourdevicename;
frCharString ourvendorname;
frCharString ourmodelname;
frCharString ourfirmwarerev;
frCharString ourappver;
frCharString ourdescription;

// Turns seconds into minutes and flips the sign: 18000 becomes -300 and -3600 becomes 60.
int16_t frUtcOffset() { return static_cast<int16_t>(-(g_timezone.load() / 60)); }

// Resets the whole record before filling it, so a setting whose lookup fails keeps the record's
// default. It also sets apduTimeout and the global strings, not just info.
void fraGetDeviceInfo(frDeviceInfo* info) {
    *info = frDeviceInfo{};
    info->instance = static_cast<uint32_t>(clientGetDevInstance());
    info->vendor = kVendorIdentifier;
    std::memcpy(info->objecttypes, kObjectTypesSupported, sizeof kObjectTypesSupported);
    info->apduretries = kApduRetries;
    info->apdutimeout = kApduTimeoutSeconds;
    apduTimeout = kApduTimeoutSeconds * 1000;
    clientGetUdpPort(&info->udpport);
    info->utcoffset = frUtcOffset();

    char ip[kClientTextSize] = "";
    char mask[kClientTextSize] = "";
    clientGetIPAddress(ip);
    clientGetNetmask(mask);
    info->ipaddress = ipv4(ip);
    // Sets every host bit of the address. A mask that cannot be parsed counts as 0, which makes
    // the broadcast address all ones.
    info->broadcast = info->ipaddress | ~ipv4(mask);
    uint32_t bbmd = 0;
    if (clientGetBbmdIpAddress(&bbmd) == 0) info->bbmd = bbmd;
    int32_t ttl = 0;
    // Only a positive value is taken over, since a negative one would turn into a huge unsigned
    // lifetime.
    if (clientGetTTL(&ttl) == 0 && ttl > 0) info->bbmdttl = static_cast<uint32_t>(ttl);

    fillStrings();
    // The record points to the global strings and does not own them.
    info->devicename = &ourdevicename;
    info->vendorname = &ourvendorname;
    info->modelname = &ourmodelname;
    info->firmwarerev = &ourfirmwarerev;
    info->appversion = &ourappver;
    info->description = &ourdescription;
    std::printf("BACnet using %s\n", ip);
}
