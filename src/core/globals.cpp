// The controller's global state with its start values. The program ends
// with _exit, so none of it is destroyed while other threads still use it.
#include "core/core.h"

#include <cstdlib>

namespace {

std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

}  // namespace

std::string buildParam;
std::string platformPath;
std::string htmlPath;
std::string platformRevision;
char platform_id[64];
plat_def_t* platform = nullptr;
char plat_model[128];
char plat_name[32];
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
std::atomic<uint32_t> system_reset_flag{0};
std::atomic<uint32_t> config_changed{0};

std::string recovery_user;
std::string recovery_passwd;

void loadRecoveryLogin() {
    recovery_user = envOr("QUARVEX_RECOVERY_USER", "admin");
    recovery_passwd = envOr("QUARVEX_RECOVERY_PASSWORD", "pelto");
}

Document* cfg = nullptr;
Document* webc = nullptr;
Document* bacServers = nullptr;
Document* mstpCfg = nullptr;
Document* scheduleCfg = nullptr;
Document* modCfg = nullptr;
Document* wallCfg = nullptr;
Document* cloudCfg = nullptr;
Document* weatherCfg = nullptr;
Document* emailCfg = nullptr;
Document* haystackTags = nullptr;
Document* haystackCfg = nullptr;
Document* chnData = nullptr;
Document* fileList = nullptr;
Document* vdocSys = nullptr;
Document* vdocKit = nullptr;
Document* vdocRtd = nullptr;
Document* vdocSts = nullptr;
Document* vdocTime = nullptr;
Document* vdocWebv = nullptr;
Document* vdocMstp = nullptr;
Document* bacctl = nullptr;
Document* bacobj = nullptr;

mtx_handle_t obj_data_mtx = nullptr;

plat_thread_t bacnetThreadID{};
plat_thread_t svmThreadID{};
plat_thread_t rtcStoreID{};

const char orv_cfg_xml[] = "orv_cfg.xml";
const char webc_xml[] = "webc.xml";
const char bac_servers_xml[] = "bac_servers.xml";
const char mstp_cfg_xml[] = "mstp_cfg.xml";
const char schedule_cfg_xml[] = "schedule_cfg.xml";
const char mod_cfg_xml[] = "mod_cfg.xml";
const char wall_cfg_xml[] = "wall_cfg.xml";
const char cloud_cfg_xml[] = "cloud_cfg.xml";
const char weather_cfg_xml[] = "weather_cfg.xml";
const char email_cfg_xml[] = "email_cfg.xml";
const char haystack_tags_xml[] = "haystack_tags.xml";
const char haystack_cfg_xml[] = "haystack_cfg.xml";
const char orv_cal_xml[] = "orv_cal.xml";
const char schedule_xml[] = "schedule.xml";
