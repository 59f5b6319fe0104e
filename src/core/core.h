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
// uip + bip + aop + bop of a model (0 for none): the object index of its
// first virtual point. 64 bits, so the largest counts cannot overflow.
int64_t physicalChannelCount(const plat_def_t* model);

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

// The recovery login, read at a recovery start from QUARVEX_RECOVERY_USER
// and QUARVEX_RECOVERY_PASSWORD ("admin" and "pelto" when unset); empty
// until then. Once set, the web server checks it in place of the
// configured login; it never enters orv_cfg.xml, so no save can replace
// the owner's login with it.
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
// when none of them is usable. A file that does not parse, or whose root is
// not the one that document has, counts as damaged. Temporary files that
// interrupted saves left beside the document go first, so call it only
// while nothing saves (start-up). The caller lists the document.
Document* checkDoc(const char* name, std::string folder);
// Saves the document over its file; when it cannot, one ERROR line names
// the document and the reason. 0 or -1.
int saveDoc(Document* doc);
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
// Numbers

// A float or double to a 32-bit integer, toward zero. NaN and values out
// of range give INT32_MIN, as the controller's processor does.
int32_t truncToInt32(double x);
// The decimal integer at the start of text, kept modulo 2^32; 0 for null
// or a text without a number.
int32_t decimalInt(const char* text);
// The decimal number at the start of text; 0 for null or no number.
double decimalReal(const char* text);

// ---------------------------------------------------------------------------
// Vocabulary tables

// One row of an enumeration table. A table starts with a row without text,
// then its entries, then the end row {-1, nullptr}.
struct enum_entry_t {
    int32_t value;
    const char* text;
};

extern const enum_entry_t chk_bac_type[];    // BACnet object types
extern const enum_entry_t chk_chn_type[];    // channel types
extern const enum_entry_t chk_temp_units[];  // temperature units
extern const enum_entry_t chk_bac_units[];   // engineering units

// The value of the first entry whose text is exactly text; -1 when text is
// null or not found.
int32_t str_to_enum(const enum_entry_t* table, const char* text);
// The text of the first entry with that value; null when there is none.
const char* enum_to_str(const enum_entry_t* table, int32_t value);

// Channel types the code tests by number.
constexpr int32_t kChnInputThm10kT2 = 6;
constexpr int32_t kChnInputThm10kT3 = 7;
constexpr int32_t kChnInputPulse = 9;
constexpr int32_t kChnOutput10A = 16;
constexpr int32_t kChnOutputRelay = 19;
constexpr int32_t kChnVirtual = 22;
constexpr int32_t kChnInputThm20kT4 = 23;
constexpr int32_t kChnInputThm100kA = 24;

// The element and attribute names of the configuration vocabulary. One
// list gives both the names (orv_tags, null-terminated) and their indices
// (TAG_address, TAG_alarm_hi, ...).
#define QX_ORV_TAGS(X)                                                                                   \
    X(address) X(alarm_hi) X(alarm_lo) X(bac_acov) X(bac_bbmd_ip) X(bac_bcov) X(bac_cov_inc) X(bac_desc) \
    X(bac_discnet) X(bac_inst_rem) X(bac_ttl) X(bac_type) X(bac_type_rem) X(bac_udp_port) X(bac_units)   \
    X(orv_cfg) X(orv_poll_delay) X(baudrate) X(boot_protocol) X(cfg_passwd) X(chn_cfg) X(chn_pullup)     \
    X(chn_type) X(device_id) X(dns1) X(dns2) X(dst_enable) X(dst_off_dom) X(dst_off_hr) X(dst_off_mon)   \
    X(dst_on_dom) X(dst_on_hr) X(dst_on_mon) X(enable_bacnet) X(enable_ftp) X(enable_p2p)               \
    X(enable_sedona) X(ftp_passwd) X(ftp_user) X(gateway) X(hoa_switch) X(ifgap) X(initial_val)         \
    X(inp_filter) X(inp_level_hi) X(inp_level_lo) X(instance) X(ip_addr) X(limit_hi) X(limit_lo)        \
    X(low_memory_limit) X(max_apdu) X(mcd_poll_delay) X(name) X(netmask) X(network) X(ntp_enable)       \
    X(ntp_refresh) X(ntp_server) X(ofl_poll_delay) X(override_val) X(p2p_client_timeout)                \
    X(p2p_poll_delay) X(p2p_retry_delay) X(p2p_server) X(parity) X(persistent) X(poll_delay) X(port)    \
    X(protocol) X(pulse_period) X(reg_endian) X(reg_fcn) X(reg_format) X(reg_group_en) X(reg_mask)      \
    X(reg_num) X(reg_restart) X(reg_size) X(scl_dev_hi) X(scl_dev_lo) X(scl_usr_hi) X(scl_usr_lo)       \
    X(slv_addr) X(sys_poll_delay) X(temp_offset) X(temp_units) X(timeout) X(timezone) X(type)           \
    X(unit_cfg) X(web_passwd) X(web_user) X(webc_qty) X(write_priority)

enum orv_tag_t : int32_t {
#define QX_TAG_INDEX(name) TAG_##name,
    QX_ORV_TAGS(QX_TAG_INDEX)
#undef QX_TAG_INDEX
    TAG_COUNT
};
extern const char* const orv_tags[];

// ---------------------------------------------------------------------------
// Point table

enum unit_type_t : int32_t {
    UNIT_PLATFORM = 0,  // the unit of the physical channels
    UNIT_VIRTUAL = 1,   // any other unit
};

// A field of a shared record that threads read and write without a common
// lock (the BACnet, Sedona and web threads and the main loop's reload all
// reach the points). It reads and assigns like the plain value and copies
// by value. Pass it to printf-style functions as .load().
template <class T>
class shared_t {
public:
    constexpr shared_t(T v = T()) : m_v(v) {}
    shared_t(const shared_t& o) : m_v(o.load()) {}
    shared_t& operator=(const shared_t& o) {
        store(o.load());
        return *this;
    }
    shared_t& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return m_v.load(std::memory_order_relaxed); }
    void store(T v) { m_v.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> m_v;
};

// One point; a default-constructed record is all zeros. The flags dirty,
// changed, ws_control and ws_placed change only under obj_data_mtx.
struct obj_data_t {
    shared_t<int32_t> bac_type;   // chk_bac_type value, -1 unknown
    shared_t<int32_t> instance;
    shared_t<uint32_t> obj_id;    // bac_type << 22 plus instance
    shared_t<int16_t> unit;
    shared_t<int16_t> chn;        // place among its unit's channels
    shared_t<int16_t> chn_type;   // chk_chn_type value, -1 unknown
    shared_t<int16_t> bac_units;  // chk_bac_units value, -1 unknown
    shared_t<int16_t> rtc_cell;   // retained cell, -1 none
    shared_t<uint8_t> dirty;
    shared_t<uint8_t> changed;
    shared_t<uint8_t> ws_control;
    shared_t<uint8_t> ws_placed;
    shared_t<uint8_t> mod_control;
    shared_t<uint8_t> fault;
    shared_t<int32_t> val_raw;
    shared_t<float> val_scl;
    shared_t<float> val_svm;
    shared_t<int32_t> inp_level_lo;  // times 100
    shared_t<int32_t> inp_level_hi;  // times 100
    shared_t<uint8_t> hoa;           // hoa_switch is "HAND"
    shared_t<glv_t> override_val;    // integer or float bits by value kind
};

struct unit_data_t {
    std::string type;
    std::vector<obj_data_t> objs;
};

// Filled once at start-up and never resized, so record addresses stay
// valid. The chn_cfg elements of obj_ele (and their unit_cfg elements) are
// protected in cfg, so they live as long as the table; read them under
// cfg's tree lock.
extern std::vector<unit_data_t> unit_data;
extern std::vector<obj_data_t*> obj_data;
extern std::vector<Element*> obj_ele;
extern obj_data_t** client_obj;
extern int32_t client_obj_qty;
// Keyed lookups; read and rebuilt under bac_data_mtx.
extern std::map<int32_t, int32_t> obj_instance_map;
extern std::map<uint32_t, int32_t> obj_id_map;
extern std::map<std::string, int32_t> obj_name_map;

// The lock of the points' dirty, changed, ws_control and ws_placed flags.
// It may be held while bac_data_mtx is taken, never the reverse.
extern mtx_handle_t obj_data_mtx;

// Builds the point table and its maps from the units of cfg.
void loadPointTable();
// Fills rec from its chn_cfg element; k is the channel's place in its
// unit. Fields the element does not name keep their values.
void loadObjData(Element* chn, obj_data_t* rec, unit_type_t kind, int k);
void updateMaps();
// Reloads the records from cfg in the shape they got at start-up.
void reloadPointTable();

// ---------------------------------------------------------------------------
// Data access layer. Every function taking an object index i refuses one
// outside 0 to client_obj_qty - 1 with its failure value (-1 unless said
// otherwise). Buffers without a length hold 128 characters (texts are cut
// to 127). None of them may be called with cfg's tree lock held; only the
// lookups by identifier and by name expect bac_data_mtx held.

// Text buffer size of the functions that take no length.
constexpr int32_t kClientTextSize = 128;

// Point records and lookups.
obj_data_t* getObjPtr(int32_t i);  // null for a bad index
int32_t clientGetObjIndexByInstance(int32_t instance);  // takes bac_data_mtx
int32_t clientGetObjIndexByID(uint32_t objid);          // bac_data_mtx held
int32_t clientGetObjIndexByName(const char* name);      // bac_data_mtx held

// Device and network settings.
int32_t clientGetDevInstance();
int32_t clientGetDevName(char* buf);  // length of the copied name, -1 none
const char* clientGetPlatformRevision();
const char* clientGetBacnetIP();
int32_t clientGetIPAddress(char* buf);
int32_t clientGetUdpPort(uint16_t* port);
int32_t clientGetNetmask(char* buf);
int32_t clientGetBbmdIpAddress(uint32_t* addr);  // network byte order
int32_t clientGetTTL(int32_t* ttl);

// Channel configuration, from the point's chn_cfg element.
int32_t clientGetObjName(int32_t i, char* buf, int32_t len);
int32_t clientGetObjDesc(int32_t i, char* buf, int32_t len);
int32_t clientGetCovIncrement(int32_t i, float* inc);  // unchanged when missing
int32_t clientGetObjRelinquish(int32_t i, glv_t* value);
int32_t clientGetObjRange(int32_t i, float* lo, float* hi);

// Property identifiers of clientReadProperty and clientWriteProperty.
constexpr uint32_t kPropCovIncrement = 22;
constexpr uint32_t kPropMaxPresValue = 65;
constexpr uint32_t kPropObjectType = 79;
constexpr uint32_t kPropRelinquishDefault = 104;
constexpr uint32_t kPropUnits = 117;
constexpr uint32_t kPropChannelType = 0xFF0B;
constexpr uint32_t kPropTempUnits = 0xFF0C;
constexpr uint32_t kPropWireSheet = 0xFF0D;
constexpr uint32_t kPropInpLevelLo = 0xFF0E;
constexpr uint32_t kPropPlaced = 0xFF0F;
// A decimal text into buf (128 characters); 0, or -1 for a bad index.
int32_t clientReadProperty(int32_t i, uint32_t prop, char* buf);
// 0, or -1 when refused (nothing changed). 22 and 104 save orv_cfg.xml.
int32_t clientWriteProperty(int32_t i, uint32_t prop, const char* text);

// Values and status.
int32_t clientGetObjData(int32_t i, float* value);  // the present value
int32_t clientGetObjStatus(int32_t i, uint16_t* status);
int32_t clientOverridePV(int32_t i, float* value);
int32_t clientWrScl(int32_t i, float x);  // presets a pulse accumulator
int32_t writeRaw(int32_t i, int32_t raw);

// Sedona wire sheet and scan.
int32_t clientSetWireSheetCtl(int32_t i, int32_t control);
int32_t clientChnChanged(int32_t i);  // reads and clears; 0 for a bad index
void sedonaSetPlaced(int32_t i, int32_t placed);
void sedonaWrFloat(int32_t i, float x);
void sedonaInput();   // start of a scan: present values into val_svm
void sedonaOutput();  // end of a scan: wire-sheet values to the objects

// Retained memory and schedules.
glv_t clientSramRead(int32_t n);
int32_t clientSramWrite(int32_t n, glv_t value);
int32_t sedonaIsOccupied(const char* schedule);         // null: the first
int32_t sedonaMinutesToOccupied(const char* schedule);  // null: the first

// Module state of the data access layer.
extern std::atomic<uint8_t> vtResetFlag;      // a Sedona override is in force
extern std::atomic<int64_t> scan_begin;       // msTime() at the scan's start
extern std::atomic<int32_t> scan_time;        // last scan, milliseconds
extern std::atomic<int64_t> g_utc_scan_start; // epoch seconds at the scan's start

// ---------------------------------------------------------------------------
// Retained memory and hardware hooks (0 is success). The emulator keeps
// the cells in memory for the run, starting erased (kRtcErased); nothing
// is kept across runs. A pulse input's cell holds its count as an
// unsigned integer.

constexpr int32_t kRtcCells = 601;
constexpr int32_t kRtcFirstPointCell = 16;  // cells below are never a point's
constexpr uint32_t kRtcErased = 0xFFFFFFFFu;
int loadRtcMemory();
int clearRtcMemory();
int saveRtcMemory();
// Thread entry; the argument points to the int32_t eeprom_timeout.
void* RTCstoreThread(void* eepromTimeout);
// Cell n, 0 <= n < kRtcCells; -1 (nothing copied) otherwise.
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
// Called once by the BACnet thread when its engine runs: sets
// bacnet_initialized and ends start-up's wait for it at once.
void setBacnetInitialized();
// Runs until a restart, exit or kill request.
void mainLoop();
// Writes a launcher marker file holding "1" and a line feed; 0 or -1.
int writeMarker(const char* path);
