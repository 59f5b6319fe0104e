// The controller's global state: what start-up reads from the command line
// and the main configuration, the modes and feature flags it derives, and
// the request words of the main loop. Filled once at start-up; every
// subsystem reads it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

extern std::string buildParam;
extern std::string platformPath;
extern std::string htmlPath;
extern std::string platformRevision;
extern char platform_id[64];
extern std::string bacnetIP;
extern std::string bacnetPort;
extern std::string bacnetNetmask;
extern std::string proxyIP;
extern int32_t pollDelay;
extern int32_t webPort;
extern bool openBrowser;
extern bool emulatorMode;
extern bool recovery_mode;
extern bool tm640_mode;
extern bool sedona_enabled;
extern bool bacnet_enabled;
extern bool bacnet_listen_enabled;
extern std::atomic<bool> bacnet_initialized;
extern std::atomic<bool> sedona_initialized;
extern bool client_platform;
extern bool client_enabled;
extern bool mstp_platform;
extern bool mstp_enabled;
extern bool modbus_platform;
extern bool wallset_platform;
extern bool wifi_platform;
extern bool schedule_enabled;
extern int32_t bac_dev_instance;
extern int32_t bac_acov;
extern int32_t bac_bcov;
extern int32_t bac_priority_inp;
extern int32_t bac_priority_svm;
extern const std::string emulator_revision;
extern std::string mac_eth0;
extern std::string mac_wlan0;
extern std::atomic<uint32_t> system_reset_flag;
extern std::atomic<uint32_t> config_changed;

// The recovery login, read at a recovery start from QUARVEX_RECOVERY_USER
// and QUARVEX_RECOVERY_PASSWORD ("admin" and "pelto" when unset); empty
// until then. Once set, the web server checks it in place of the
// configured login; it never enters orv_cfg.xml, so no save can replace
// the owner's login with it.
extern std::string recovery_user;
extern std::string recovery_passwd;
void loadRecoveryLogin();

// Called once by the BACnet thread when its engine runs: sets
// bacnet_initialized and ends start-up's wait for it at once.
void setBacnetInitialized();
// Start-up's wait for it.
void waitBacnetInitialized();

// Request codes of system_reset_flag and bits of config_changed.
constexpr uint32_t kResetRestart = 0xA5A55A5Au;
constexpr uint32_t kResetExit = 0x02490755u;
constexpr uint32_t kChangedChannels = 1u;
constexpr uint32_t kChangedTime = 2u;
constexpr uint32_t kChangedHaystack = 8u;
