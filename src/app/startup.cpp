// Start-up: the steps from the command line to the main loop, in their
// fixed order. Every failure is logged at FATAL and gives exit code 1.
#include "app/app.h"
#include "core/rtc_memory.h"

#include <cstdio>
#include <cstdlib>

#include "bacnet/bacnet.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/image_files.h"
#include "core/kit_list.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "core/web_components.h"
#include "email/email.h"
#include "logging/logging.h"
#include "sedona/sedona.h"
#include "time/time_service.h"
#include "web/web.h"

plat_thread_t bacnetThreadID{};
plat_thread_t svmThreadID{};
plat_thread_t rtcStoreID{};

namespace {

// The exit code of a start-up that did not reach the main loop.
constexpr int kExitFailure = 1;

// The Sedona thread's command line lives as long as the program.
std::string svm_home;
const char* svm_texts[5];
SvmArgs svm_args{5, svm_texts};

int32_t eeprom_timeout = 0;
plat_def_t selected_model;

int fail(const char* message, bool usage = false) {
    if (usage) showUsage();
    log_sys(LOG_FATAL, message);
    return kExitFailure;
}

void logUnopened(log_level_t level, const char* name) {
    log_sysf(level, "Unable to open %s or %s.recovery", name, name);
}

int failOpen(const char* name) {
    logUnopened(LOG_FATAL, name);
    return kExitFailure;
}

// Service threads run until the process ends and nobody joins them.
int startThread(plat_thread_t* id, void* (*fn)(void*), void* arg, const char* failure) {
    return platServiceThreadStart(id, fn, arg) == 0 ? 0 : fail(failure);
}

bool beginsWith1(const char* text) { return text && text[0] == '1'; }

const char* cfgText(const char* key) {
    const char* t = cfg->m_root->getChildText(key);
    return t ? t : "";
}

// The build folder, its platform manifest, the revision in the folder's
// name and the model it names.
int selectPlatform() {
    if (buildParam.empty()) return fail("Platform not specified", true);
    platformPath = "platforms/" + buildParam + "/";
    htmlPath = "html/";
    Document manifest((platformPath + "platformManifest.xml").c_str());
    if (!manifest.m_valid || !manifest.m_root) return fail("Unable to open platform manifest...missing?", true);
    const char* id = manifest.m_root->getAttrText("platformId");
    if (!id || !*id) return fail("Unable to read platform ID", true);
    std::snprintf(platform_id, sizeof platform_id, "%s", id);

    size_t dash = buildParam.find('-');
    if (dash == std::string::npos) return fail("Bad platform folder name");
    platformRevision = buildParam.substr(0, dash);
    std::string name = buildParam.substr(dash + 1);
    if (readPlatformModel(platformPath, name, &selected_model) != 0) return fail("Unknown platform specified", true);
    platform = &selected_model;
    return 0;
}

// The banner that opens every run's log.
void banner() {
    log_sys(LOG_INFO, "");
    log_sysf(LOG_INFO, "******Tolvanet : %s : %s : %s******", emulator_revision.c_str(), __DATE__, __TIME__);
    log_sys(LOG_INFO, emulatorMode ? "Operating in emulator mode" : "Operating in platform mode");
    if (tm640_mode) log_sys(LOG_INFO, "Operating in TM640 mode");
    log_sysf(LOG_INFO, "%s firmware revision %s", platform->name,
             isOrvellaPlatform() ? emulator_revision.c_str() : platformRevision.c_str());
}

// What uploads and writes of the mail-client file killed halfway left in
// the working folder; the configuration documents clean up their own.
void removeUnfinishedWrites() {
    int removed = removeUnfinishedUpload() + email_remove_unfinished();
    if (removed > 0) log_sysf(LOG_WARN, "Removed unfinished save files of the working folder: %d", removed);
}

int startWeb() {
    if (startWebServer(webPort) != 0) return fail("Unable to start web server");
    log_sysf(LOG_INFO, "Web server running on port %d", webPort);
    return 0;
}

// The enable switches of the main configuration and the feature flags
// the model gives.
void readSwitches() {
    sedona_enabled = beginsWith1(cfgText("enable_sedona"));
    bacnet_enabled = beginsWith1(cfgText("enable_bacnet"));
    if (!sedona_enabled) log_sys(LOG_INFO, "Sedona disabled in configuration");
    if (!bacnet_enabled) log_sys(LOG_INFO, "BACnet disabled in configuration");
    bool p2p = beginsWith1(cfgText("enable_p2p"));
    bool mstp = beginsWith1(cfgText("enable_mstp"));
    client_platform = platform->client;
    client_enabled = p2p && platform->client && !emulatorMode;
    mstp_platform = platform->mstp;
    mstp_enabled = mstp && platform->mstp;
    modbus_platform = platform->modbus;
    wallset_platform = platform->wallsetter;
    wifi_platform = platform->wifi;
    schedule_enabled = platform->schedule > 0;
}

// The Haystack tags feed only the Haystack document: without them the
// controller still starts, so it can be repaired from its pages.
bool optionalAtStart(const doc_entry_t& d) { return d.doc == &haystackTags; }

int openListed(const doc_entry_t& d) {
    *d.doc = checkDoc(d.file, platformPath, optionalAtStart(d) ? LOG_ERROR : LOG_FATAL);
    if (!*d.doc && optionalAtStart(d)) {
        logUnopened(LOG_ERROR, d.file);
        return 0;
    }
    if (!*d.doc) return failOpen(d.file);
    (*d.doc)->addToList();
    if (doc_rpc_t rpc = configDocRpc(d)) (*d.doc)->m_rpc = rpc;
    return 0;
}

// The configuration documents of one stage that the model has, in table
// order. E-mail starts as soon as its document is open.
int openDocs(doc_open_t stage) {
    for (size_t k = 0; k < kConfigDocCount; ++k) {
        const doc_entry_t& d = kConfigDocs[k];
        if (d.open != stage || !docWanted(d)) continue;
        if (openListed(d) != 0) return kExitFailure;
        if (d.doc == &emailCfg && email_init() != 0) return fail("Unable to start email");
    }
    return 0;
}

// haystack_cfg.xml is made from haystack_tags.xml, never read from disk.
// When it cannot be made, the ERROR line says why and start-up goes on
// without it; a later rebuild makes it.
void generateHaystackCfg() {
    if (docWanted(*configDoc(haystack_cfg_xml))) createHaystackCfg();
}

// Documents, retained memory, point table, Haystack and web components,
// in this order: the point table reads the retained cells, and the
// first-start check reads the point table.
int loadConfiguration() {
    if (openDocs(DOC_OPEN_CONFIG) != 0) return kExitFailure;
    chnData = chnData_setup();
    fileList = fileList_setup();
    if (loadRtcMemory() != 0 && clearRtcMemory() != 0) return kExitFailure;
    mtxInit(&obj_data_mtx);
    loadPointTable();
    if (openDocs(DOC_OPEN_POINTS) != 0) return kExitFailure;
    generateHaystackCfg();
    rtcFirstStartCheck();
    buildWebComponents(webc);
    publishPointTable();
    return 0;
}

// The kit list, the virtual documents and the BACnet settings of the
// main configuration.
void setUpDocuments() {
    getKitDataFile((platformPath + kImageName).c_str());
    vdocSys = orvSys_setup();
    vdocKit = orvKit_setup();
    vdocRtd = orvRtd_setup();
    vdocSts = orvSts_setup();
    vdocTime = orvTime_setup();
    vdocWebv = orvWebv_setup();
    if (recovery_mode) loadRecoveryLogin();
    if (mstp_platform) vdocMstp = orvMstp_setup();
    if (bacnetIP.empty()) bacnetIP = cfgText("ip_addr");
    if (bacnetPort.empty()) bacnetPort = cfgText("bac_udp_port");
    bac_acov = std::atoi(cfgText("bac_acov"));
    bac_bcov = std::atoi(cfgText("bac_bcov"));
    const char* instance = cfg->m_root->getAttrText("instance");
    bac_dev_instance = instance ? std::atoi(instance) : 0;
}

// The BACnet thread, or the object table alone when BACnet does not run.
int startBacnet() {
    if (!bacnet_enabled || recovery_mode) {
        bacnetBuildObjects();
        return 0;
    }
    // Waiting for a thread that never started would hang start-up.
    if (startThread(&bacnetThreadID, BacnetThread, nullptr, "Unable to start BACnet thread") != 0) return kExitFailure;
    waitBacnetInitialized();
    return 0;
}

// Peer-to-peer polling, the web server, the browser, the time service
// and the Sedona VM.
int startServices() {
    if (platform->client) {
        bacctl = bacCtlSetup();
        bacobj = bacObjSetup();
        if (client_enabled && !recovery_mode) init_p2p();
    }
    if (startWeb() != 0) return kExitFailure;
    if (openBrowser) {
        std::string url = "http://localhost:" + std::to_string(webPort) + "/index.html";
        if (platStartProgram({"xdg-open", url}) == -1) return fail("Unable to start browser");
    }
    if (recovery_mode) {
        sedona_initialized = true;
        return 0;
    }
    configure_time(0);
    if (!sedona_enabled) {
        sedona_initialized = true;
        return 0;
    }
    svm_home = "--home=" + platformPath;
    svm_texts[0] = "svm";
    svm_texts[1] = "--plat";
    svm_texts[2] = svm_home.c_str();
    svm_texts[3] = kImageName;
    svm_texts[4] = kAppName;
    return startThread(&svmThreadID, SvmThread, &svm_args, "Unable to start Sedona thread");
}

// The retained-memory store thread, then the main loop.
int runMainLoop() {
    eeprom_timeout = std::atoi(cfgText("eeprom_timeout"));
    if (startThread(&rtcStoreID, RTCstoreThread, &eeprom_timeout, "Unable to start retained memory thread") != 0)
        return kExitFailure;
    log_sys(LOG_INFO, "Entering main loop");
    mainLoop();
    return 0;
}

}  // namespace

int quarvexMain(int argc, char** argv) {
    installHooks();
    platOpenStandardDescriptors();
    if (log_init() != 0) {
        std::fputs("Unable to initialize logging", stderr);
        return kExitFailure;
    }
    if (parseArgs(argc, argv) == -1) return fail("Command line parsing error", true);
    if (selectPlatform() != 0) return kExitFailure;
    banner();
    int r = platSocketStartup();
    if (r != 0) {
        log_sysf(LOG_FATAL, "WSAStartup failed with error: %d\n", r);
        return kExitFailure;
    }
    removeUnfinishedWrites();
    if (openDocs(DOC_OPEN_MAIN) != 0) return kExitFailure;
    migrateCfg(cfg);
    if (tm640_mode) {
        vdocSys = orvSys_setup();
        vdocSts = orvSts_setup();
        if (startWeb() != 0) return kExitFailure;
        return runMainLoop();
    }
    readSwitches();
    if (loadConfiguration() != 0) return kExitFailure;
    setUpDocuments();
    if (startBacnet() != 0) return kExitFailure;
    if (startServices() != 0) return kExitFailure;
    return runMainLoop();
}
