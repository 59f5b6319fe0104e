// The "sts" document: model, revisions and feature flags for the status
// page.
#include <cstdio>
#include <string>

#include "core/globals.h"
#include "core/plat_def.h"
#include "core/util.h"
#include "sedona/sedona.h"
#include "web/outside_script.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

constexpr size_t kNoOutput = 0;

// Gives the digit as text, so a page reads a feature flag as "1" or "0".
const char* flag(bool set) { return set ? "1" : "0"; }

// Serves the "rev" tag, which can therefore differ from "release": that one shows platformRevision
// on either kind of platform.
std::string revision() { return isOrvellaPlatform() ? emulator_revision : platformRevision; }

std::string memory() { return std::to_string(static_cast<unsigned long long>(utilAvailableMemory())); }

// An empty schedule element gives the digit NUL, which ends the text.
std::string scheduleDigit() {
    // The sum is a single character, so a schedule of 2 gives "2", and just 0 to 9 come out as
    // digits. The platform pointer is used unchecked here; stsGetText tests it first.
    char digit = static_cast<char>('0' + platform->schedule);
    return digit ? std::string(1, digit) : std::string();
}

// The tags of "sts" in position order, each with the text it shows.
#define QX_STS_TAGS(X)                                                                                  \
    X(STS_ROOT, "status", std::string())                                                                \
    X(STS_MODEL, "model", std::string(platform->model ? platform->model : ""))                          \
    X(STS_NAME, "name", std::string(platform->name ? platform->name : ""))                              \
    X(STS_REV, "rev", revision())                                                                       \
    X(STS_RELEASE, "release", platformRevision)                                                         \
    X(STS_MAC, "mac", mac_eth0 + "," + mac_wlan0)                                                       \
    X(STS_MEMORY, "memory", memory())                                                                   \
    X(STS_LOG, "log", std::string())                                                                    \
    X(STS_RECOVERY, "recovery", flag(recovery_mode))                                                    \
    X(STS_RESET_LOG, "reset_log", "0")                                                                  \
    X(STS_BAC_CLIENT, "bac_client", flag(client_enabled))                                               \
    X(STS_COMPONENT_COUNT, "component_count", std::to_string(static_cast<int>(component_count.load()))) \
    X(STS_CLIENT_PLATFORM, "client_platform", flag(client_platform))                                    \
    X(STS_MSTP_PLATFORM, "mstp_platform", flag(mstp_platform))                                          \
    X(STS_MODBUS_PLATFORM, "modbus_platform", flag(modbus_platform))                                    \
    X(STS_WALLSET_PLATFORM, "wallset_platform", flag(wallset_platform))                                 \
    X(STS_SCHEDULE_ENABLED, "schedule_enabled", scheduleDigit())                                        \
    X(STS_WIFI_PLATFORM, "wifi_platform", flag(wifi_platform))                                          \
    X(STS_CLOUD_PLATFORM, "cloud_platform", flag(platform->cloud))                                      \
    X(STS_WEATHER_PLATFORM, "weather_platform", flag(platform->weather))                                \
    X(STS_EMAIL_PLATFORM, "email_platform", flag(platform->email))                                      \
    X(STS_HAYSTACK_PLATFORM, "haystack_platform", flag(platform->haystack))                             \
    X(STS_RTC_PLATFORM, "rtc_platform", flag(platform->rtc))

// These three take one column each from a row of QX_STS_TAGS: the number, the name and the case
// that returns the text.
#define QX_STS_ID(id, name, text) id,
#define QX_STS_NAME(id, name, text) name,
#define QX_STS_CASE(id, name, text) \
    case id:                        \
        return text;

// Numbers follow the row order, STS_ROOT being 0 and STS_MODEL 1, and stsTags is built from the
// same rows. A row put in the middle shifts both alike.
enum sts_tag_t : uint32_t { QX_STS_TAGS(QX_STS_ID) };
const char* const stsTags[] = {QX_STS_TAGS(QX_STS_NAME) nullptr};

// Needs the platform; anything but a tag of the list shows nothing.
std::string stsText(uint32_t tag) {
    switch (tag) {
        // Only the expression of the requested tag runs, so values are as fresh as the read and
        // reading "model" does not ask for the memory figure.
        QX_STS_TAGS(QX_STS_CASE)
        default:
            return std::string();
    }
}

void stsGetText(Element* e, std::string& out) {
    // Many rows read through platform, so without one no tag shows text, not even those that do
    // not need it, such as "mac".
    if (platform) out += stsText(vdocTag(e));
}

// The weather configuration is applied by the outside script, named by
// the build folder as one argument that no shell ever reads.
int stsSetText(Element* e, const char*) {
    // A text set on another tag is dropped and still gives 0. For the weather tag the text itself
    // does not matter either: the set alone starts the script.
    if (vdocTag(e) != STS_WEATHER_PLATFORM) return 0;
    // This joined form is for the printed line only; the run below passes the script and
    // buildParam as separate arguments, so a blank in buildParam does not split it.
    std::string command = "./weather_cfg.py " + buildParam;
    std::printf("Executing: %s\n", command.c_str());
    // Pushes the line out before the script starts, as stdout may be buffered when it is not a
    // terminal.
    std::fflush(stdout);
    std::string ignored;
    // What the script prints is not used, and the set gives 0 however the script ends.
    runOutsideScript({"./weather_cfg.py", buildParam}, kNoOutput, &ignored);
    return 0;
}

}  // namespace

Document* orvSts_setup() {
    // Writable from the start, so cmdSet gets as far as the set hook without a mode command first.
    Document* doc = makeVirtualDoc("sts", stsTags[STS_ROOT], stsGetText, stsSetText, nullptr, true);
    // STS_MODEL serves twice: as the offset that skips the root's name and as the number of the
    // first child, so the tags match the cases in stsText.
    doc->m_root->addVirtChildren(stsTags + STS_MODEL, 0, STS_MODEL);
    return doc;
}
