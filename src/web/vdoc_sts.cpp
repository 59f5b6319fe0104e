// The "sts" document: model, revisions and feature flags for the status
// page.
#include <cstdio>
#include <string>

#include "core/globals.h"
#include "core/plat_def.h"
#include "core/util.h"
#include "sedona/sedona.h"
#include "web/web.h"
#include "web/web_private.h"

namespace {

const char* const stsTags[] = {
    "status",           "model",         "name",           "rev",           "release",
    "mac",              "memory",        "log",            "recovery",      "reset_log",
    "bac_client",       "component_count", "client_platform", "mstp_platform", "modbus_platform",
    "wallset_platform", "schedule_enabled", "wifi_platform", "cloud_platform", "weather_platform",
    "email_platform",   "haystack_platform", "rtc_platform", nullptr,
};

constexpr uint32_t kWeatherPlatformTag = 19;
constexpr size_t kNoOutput = 0;

const char* flag(bool set) { return set ? "1" : "0"; }

std::string revision() { return isOrvellaPlatform() ? emulator_revision : platformRevision; }

std::string memory() { return std::to_string(static_cast<unsigned long long>(utilAvailableMemory())); }

// An empty schedule element gives the digit NUL, which ends the text.
std::string scheduleDigit() {
    char digit = static_cast<char>('0' + platform->schedule);
    return digit ? std::string(1, digit) : std::string();
}

// One row per tag, in tag order from position 1.
struct sts_row_t {
    std::string (*text)();
};

const sts_row_t kStsRows[] = {
    {[] { return std::string(platform->model ? platform->model : ""); }},
    {[] { return std::string(platform->name ? platform->name : ""); }},
    {revision},
    {[] { return platformRevision; }},
    {[] { return mac_eth0 + "," + mac_wlan0; }},
    {memory},
    {[] { return std::string(); }},
    {[] { return std::string(flag(recovery_mode)); }},
    {[] { return std::string("0"); }},
    {[] { return std::string(flag(client_enabled)); }},
    {[] { return std::to_string(static_cast<int>(component_count.load())); }},
    {[] { return std::string(flag(client_platform)); }},
    {[] { return std::string(flag(mstp_platform)); }},
    {[] { return std::string(flag(modbus_platform)); }},
    {[] { return std::string(flag(wallset_platform)); }},
    {scheduleDigit},
    {[] { return std::string(flag(wifi_platform)); }},
    {[] { return std::string(flag(platform->cloud)); }},
    {[] { return std::string(flag(platform->weather)); }},
    {[] { return std::string(flag(platform->email)); }},
    {[] { return std::string(flag(platform->haystack)); }},
    {[] { return std::string(flag(platform->rtc)); }},
};
static_assert(sizeof kStsRows / sizeof kStsRows[0] == sizeof stsTags / sizeof stsTags[0] - 2,
              "one row per tag after the root");

void stsGetText(Element* e, std::string& out) {
    uint32_t tag = vdocTag(e);
    if (!platform || tag < 1 || tag > sizeof kStsRows / sizeof kStsRows[0]) return;
    out += kStsRows[tag - 1].text();
}

// The weather configuration is applied by the outside script, named by
// the build folder as one argument that no shell ever reads.
int stsSetText(Element* e, const char*) {
    if (vdocTag(e) != kWeatherPlatformTag) return 0;
    std::string command = "./weather_cfg.py " + buildParam;
    std::printf("Executing: %s\n", command.c_str());
    std::fflush(stdout);
    std::string ignored;
    runOutsideScript({"./weather_cfg.py", buildParam}, kNoOutput, &ignored);
    return 0;
}

}  // namespace

Document* orvSts_setup() {
    Document* doc = makeVirtualDoc("sts", stsTags[0], stsGetText, stsSetText, nullptr, true);
    doc->m_root->addVirtChildren(stsTags + 1, 0, 1);
    return doc;
}
