// Controller core: global state, platform model, configuration documents,
// platform utilities, start-up and the main loop.
#pragma once

#include <ctime>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/platform.h"
#include "xml/xml.h"

// ---------------------------------------------------------------------------
// Platform model

enum plat_type_t : int32_t {
    PLAT_KA = 0, PLAT_KB, PLAT_KC, PLAT_KD, PLAT_KE, PLAT_KF, PLAT_KG, PLAT_KH,
    PLAT_KJ, PLAT_KK, PLAT_KL, PLAT_KM, PLAT_KN, PLAT_KP, PLAT_KQ, PLAT_KR,
    PLAT_KS, PLAT_KT, PLAT_KU, PLAT_KV, PLAT_KW, PLAT_KX,
    PLAT_UNKNOWN = 22,
};

struct plat_def_t {
    int32_t type;
    const char* model;  // points into plat_model
    const char* name;   // points into plat_name
    uint8_t wifi;
    uint8_t client;
    int8_t schedule;
    uint8_t mstp;
    uint8_t modbus;
    uint8_t wallsetter;
    uint8_t cloud;
    uint8_t weather;
    uint8_t email;
    uint8_t haystack;
    uint8_t pb_reset;
    uint8_t fram;
    uint8_t rtc;
    uint8_t serial_dev;
    int32_t uip;
    int32_t bip;
    int32_t aop;
    int32_t bop;
    int32_t vrt;
    int32_t uip_rtc;
    int32_t vrt_rtc;
};

// Type of a model code ("KA".."KX"); PLAT_UNKNOWN for null or no match.
int32_t convertType(const char* code);
// The selected model is one of types 10 to 21.
bool isOrvellaPlatform();

// Reads folder + "plat_def.bin" and fills `out` with the definition named
// `name`, its texts stored in plat_model and plat_name. 0, or -1 when the
// platform is unknown ("Unable to open plat_def.bin" is logged at ERROR when
// the file cannot be opened).
int readPlatformModel(const std::string& folder, const std::string& name, plat_def_t* out);
// The same for a definition text already descrambled.
int selectPlatformModel(const std::string& text, const std::string& name, plat_def_t* out);

// The scrambled form of plat_def.bin (shared with tools/platdef): the first
// and the last byte seed the key stream of the bytes between them.
std::string platDefDescramble(const std::string& file);
std::string platDefScramble(const std::string& text);

// ---------------------------------------------------------------------------
// Global state

extern std::string buildParam;
extern std::string platformPath;
extern std::string htmlPath;
extern std::string platformRevision;
extern char platform_id[64];
extern plat_def_t* platform;
extern char plat_model[128];
extern char plat_name[32];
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
extern std::string g_ntp_server;
extern int32_t g_ntp_refresh;
extern int32_t altTime;

// The recovery login, read at a recovery start from QUARVEX_RECOVERY_USER
// and QUARVEX_RECOVERY_PASSWORD ("admin" and "pelto" when unset). The web
// server checks it in recovery mode; it never enters orv_cfg.xml, so no
// save can replace the owner's login with it.
extern std::string recovery_user;
extern std::string recovery_passwd;
void loadRecoveryLogin();

// Document handles; null while not opened.
extern Document* cfg;
extern Document* webc;
extern Document* bacServers;
extern Document* mstpCfg;
extern Document* scheduleCfg;
extern Document* modCfg;
extern Document* wallCfg;
extern Document* cloudCfg;
extern Document* weatherCfg;
extern Document* emailCfg;
extern Document* haystackTags;
extern Document* haystackCfg;
extern Document* chnData;
extern Document* fileList;
extern Document* vdocSys;
extern Document* vdocKit;
extern Document* vdocRtd;
extern Document* vdocSts;
extern Document* vdocTime;
extern Document* vdocWebv;
extern Document* vdocMstp;
extern Document* bacctl;
extern Document* bacobj;

extern plat_thread_t bacnetThreadID;
extern plat_thread_t svmThreadID;
extern plat_thread_t rtcStoreID;

// Request codes of system_reset_flag and bits of config_changed.
constexpr uint32_t kResetRestart = 0xA5A55A5Au;
constexpr uint32_t kResetExit = 0x02490755u;
constexpr uint32_t kChangedChannels = 1u;
constexpr uint32_t kChangedTime = 2u;
constexpr uint32_t kChangedHaystack = 8u;

// ---------------------------------------------------------------------------
// Configuration documents

extern const char orv_cfg_xml[];
extern const char webc_xml[];
extern const char bac_servers_xml[];
extern const char mstp_cfg_xml[];
extern const char schedule_cfg_xml[];
extern const char mod_cfg_xml[];
extern const char wall_cfg_xml[];
extern const char cloud_cfg_xml[];
extern const char weather_cfg_xml[];
extern const char email_cfg_xml[];
extern const char haystack_tags_xml[];
extern const char haystack_cfg_xml[];
extern const char orv_cal_xml[];
extern const char schedule_xml[];

// Opens folder + name, repairing it from its backup or recovery copy; null
// when none of them is usable. The caller lists the document.
Document* checkDoc(const char* name, std::string folder);
// Adds the keys that older main configurations lack (saves when it had to
// add the peer-to-peer block).
void migrateCfg(Document* doc);

// ---------------------------------------------------------------------------
// Platform utilities

typedef plat_mutex* mtx_handle_t;

int64_t msTime();
timespec* futureTimespec(timespec* ts, uint32_t ms);
mtx_handle_t mtxInit(mtx_handle_t* h);
void mtxLock(mtx_handle_t* h);
void mtxUnlock(mtx_handle_t* h);
uint64_t utilAvailableMemory();
int fcopy(const char* from, const char* to);

struct kit_data_c {
    std::string name;
    int32_t checksum;
    std::string version;
};
extern std::vector<kit_data_c> kit_data;
std::vector<kit_data_c>* getKitDataFile(const char* path);
// The kit list of an image in memory; false (kits untouched) without the
// Sedona magic.
bool kitListFromImage(const std::string& image, std::vector<kit_data_c>* kits);

// Fields are read and written whole by the web and Sedona threads.
struct web_component_t {
    std::atomic<int32_t> output_cfg{0};
    std::atomic<float> value{0.0f};
    std::atomic<float> min_value{0.0f};
    std::atomic<float> max_value{100.0f};
    std::atomic<uint8_t> placed{0};
};
extern std::vector<web_component_t> webComponent;
extern web_component_t* client_webc;
extern int32_t client_webc_qty;
// Builds webComponent from the children of doc's root and publishes it.
void buildWebComponents(Document* doc);

// ---------------------------------------------------------------------------
// Point table

enum unit_type_t : int32_t {
    UNIT_PLATFORM = 0,  // the unit of the physical channels
    UNIT_VIRTUAL = 1,   // any other unit
};

struct obj_data_t {
    int32_t bac_type;
    int32_t instance;
    uint32_t obj_id;
    int16_t unit;
    int16_t chn;
    int16_t chn_type;
    int16_t bac_units;
    int16_t rtc_cell;
    uint8_t dirty;
    uint8_t changed;
    uint8_t ws_control;
    uint8_t ws_placed;
    uint8_t mod_control;
    uint8_t fault;
    int32_t val_raw;
    float val_scl;
    float val_svm;
    int32_t inp_level_lo;
    int32_t inp_level_hi;
    uint8_t hoa;
    glv_t override_val;
};

struct unit_data_t {
    std::string type;
    std::vector<obj_data_t> objs;
};

// Filled once at start-up and never resized, so record addresses stay valid.
extern std::vector<unit_data_t> unit_data;
extern std::vector<obj_data_t*> obj_data;
extern std::vector<Element*> obj_ele;
extern obj_data_t** client_obj;
extern int32_t client_obj_qty;
extern std::map<int32_t, int32_t> obj_instance_map;
extern std::map<uint32_t, int32_t> obj_id_map;
extern std::map<std::string, int32_t> obj_name_map;

// The lock of the points' dirty, changed, ws_control and ws_placed flags.
extern mtx_handle_t obj_data_mtx;

// Builds the point table and its maps from the units of cfg.
void loadPointTable();
// Fills rec from its chn_cfg element; k is the channel's place in its unit.
void loadObjData(Element* chn, obj_data_t* rec, unit_type_t kind, int k);
void updateMaps();
// Reloads the records from cfg in the shape they got at start-up.
void reloadPointTable();

// ---------------------------------------------------------------------------
// Retained memory and hardware hooks (0 is success)

constexpr int32_t kRtcCells = 601;
int loadRtcMemory();
int clearRtcMemory();
int saveRtcMemory();
// Thread entry; the argument points to the int32_t eeprom_timeout.
void* RTCstoreThread(void* eepromTimeout);
int rtcSramRead(int32_t n, glv_t* value);
int rtcSramWrite(int32_t n, glv_t* value);
void orvella_reset_accumulator(int32_t channel, int32_t count);
// Gives the virtual points' cells their empty markers on fresh memory.
void rtcFirstStartCheck();

// ---------------------------------------------------------------------------
// Start-up and main loop

int parseArgs(int argc, char** argv);
void showUsage();
// Runs start-up and the main loop: 0 after the loop, 1 after a failure.
int quarvexMain(int argc, char** argv);
// Runs until a restart, exit or kill request.
void mainLoop();
// Writes a launcher marker file holding "1" and a line feed; 0 or -1.
int writeMarker(const char* path);
