// The controller's global state with its start values. The program ends
// with _exit, so none of it is destroyed while other threads still use it.
#include "core/globals.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {

// Gives the globals the values they hold until other code assigns them, and fills the recovery
// login on request. envOr treats an empty environment variable like an unset one and returns a
// copy, so a later change of the environment does not reach the stored login.
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

// Set once by the BACnet thread when its engine runs; start-up waits for it.
plat_event* bacnetReady() {
    static plat_event* ready = platEventNew();
    return ready;
}

}  // namespace

std::string buildParam;
std::string platformPath;
std::string htmlPath;
std::string platformRevision;
// Static storage starts as zeros, so this is an empty text until it is filled.
char platform_id[64];
std::string bacnetIP;
std::string bacnetPort;
std::string bacnetNetmask;
std::string proxyIP;
int32_t pollDelay = 0;
int32_t webPort = 80;
bool openBrowser = true;
bool emulatorMode = true;
bool recovery_mode = false;
bool tm640_mode = false;
bool sedona_enabled = true;
bool bacnet_enabled = true;
bool bacnet_listen_enabled = true;
std::atomic<bool> bacnet_initialized{false};
std::atomic<bool> sedona_initialized{false};
bool client_platform = false;
bool client_enabled = false;
bool mstp_platform = false;
bool mstp_enabled = false;
bool modbus_platform = false;
bool wallset_platform = false;
bool wifi_platform = false;
bool schedule_enabled = false;
int32_t bac_dev_instance = 0;
int32_t bac_acov = 0;
int32_t bac_bcov = 0;
int32_t bac_priority_inp = 3;
int32_t bac_priority_svm = 3;
const std::string emulator_revision = "1.0.34.1";
std::string mac_eth0 = "BA:D0:BA:D0:BA:D0";
std::string mac_wlan0 = "BA:D0:BA:D0:BA:D0";
// mainLoop compares this word with whole request codes, while config_changed holds independent
// bits, so several reloads can wait at once.
std::atomic<uint32_t> system_reset_flag{0};
std::atomic<uint32_t> config_changed{0};

std::string recovery_user;
std::string recovery_passwd;

void loadRecoveryLogin() {
    recovery_user = envOr("QUARVEX_RECOVERY_USER", "admin");
    recovery_passwd = envOr("QUARVEX_RECOVERY_PASSWORD", "pelto");
}

void setBacnetInitialized() {
    bacnet_initialized = true;
    platEventSet(bacnetReady());
}

void waitBacnetInitialized() { platEventWait(bacnetReady()); }
