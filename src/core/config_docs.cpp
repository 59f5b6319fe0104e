// The table of configuration documents, opening them with repair from
// their backup and recovery copies, and the key migration of the main
// configuration.
#include "core/config_docs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "core/plat_def.h"
#include "platform/platform.h"
#include "core/util.h"
#include "logging/logging.h"
#include "platform/table.h"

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

namespace {

// Nothing loads these two; a page that asks to save them is told they are
// not in the document list.
Document* schedule = nullptr;
Document* cal = nullptr;

bool hasClient() { return client_platform; }
bool hasMstp() { return mstp_platform; }
bool hasSchedules() { return schedule_enabled; }
bool hasModbus() { return platform->modbus != 0; }
bool hasWallsetter() { return platform->wallsetter != 0; }
bool hasCloud() { return platform->cloud != 0; }
bool hasWeather() { return platform->weather != 0; }
bool hasEmail() { return platform->email != 0; }
bool hasHaystack() { return platform->haystack != 0; }

}  // namespace

// In start-up's order. The parser makes a tree of almost any bytes, so a
// file whose root is named otherwise is damaged, not a configuration.
const doc_entry_t kConfigDocs[] = {
    {orv_cfg_xml, &cfg, DOC_OPEN_MAIN, nullptr, kChangedChannels, "orv_cfg"},
    {webc_xml, &webc, DOC_OPEN_CONFIG, nullptr, 0, "webc"},
    {bac_servers_xml, &bacServers, DOC_OPEN_CONFIG, hasClient, 0, "bac_servers"},
    {mstp_cfg_xml, &mstpCfg, DOC_OPEN_CONFIG, hasMstp, 0, "mstp_cfg"},
    {schedule_cfg_xml, &scheduleCfg, DOC_OPEN_CONFIG, hasSchedules, 0, "schedule_cfg"},
    {mod_cfg_xml, &modCfg, DOC_OPEN_CONFIG, hasModbus, 0, "mod_cfg"},
    {wall_cfg_xml, &wallCfg, DOC_OPEN_CONFIG, hasWallsetter, 0, "wall_cfg"},
    {cloud_cfg_xml, &cloudCfg, DOC_OPEN_CONFIG, hasCloud, 0, "cloud_cfg"},
    {weather_cfg_xml, &weatherCfg, DOC_OPEN_CONFIG, hasWeather, 0, "weather_cfg"},
    {email_cfg_xml, &emailCfg, DOC_OPEN_CONFIG, hasEmail, 0, "email_cfg"},
    {haystack_tags_xml, &haystackTags, DOC_OPEN_POINTS, hasHaystack, kChangedHaystack, "haystack_tags"},
    {haystack_cfg_xml, &haystackCfg, DOC_OPEN_GENERATED, hasHaystack, 0, nullptr},
    {orv_cal_xml, &cal, DOC_OPEN_NEVER, nullptr, 0, nullptr},
    {schedule_xml, &schedule, DOC_OPEN_NEVER, nullptr, 0, nullptr},
};
const size_t kConfigDocCount = sizeof kConfigDocs / sizeof kConfigDocs[0];

const doc_entry_t* configDoc(const char* file) {
    if (!file) return nullptr;
    return findRow(kConfigDocs, &doc_entry_t::file, file);
}

bool docWanted(const doc_entry_t& d) { return !d.wanted || d.wanted(); }

namespace {

const char* const kBackup = kDocBackupSuffix;
const char kRecovery[] = ".recovery";
const char kDamaged[] = ".damaged";

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name outside the table, or without a root name in it, may have any
// root.
bool hasItsRoot(const Document* doc, const char* name) {
    const doc_entry_t* d = configDoc(name);
    return !d || !d->root || std::strcmp(doc->m_root->m_name, d->root) == 0;
}

// Loads path as the document name; null (nothing kept) when it does not
// parse or is not that document.
Document* load(const std::string& path, const char* name) {
    auto* doc = new Document(path.c_str());
    if (doc->m_valid && hasItsRoot(doc, name)) return doc;
    delete doc;
    return nullptr;
}

// One ERROR line: the text and the reason err (an errno value).
void logFailure(int err, const std::string& text) {
    std::string line = text + ": ";
    errno = err;
    log_perror(LOG_ERROR, line.c_str());
}

// rc of a save of doc, with its failure logged.
int savedOrLogged(const Document* doc, int rc) {
    if (rc == 0) return 0;
    int err = errno;
    logFailure(err, "Unable to save " + doc->m_name);
    return -1;
}

// What saves and copies killed halfway left beside the document's files.
void removeLeftovers(const std::string& folder, const char* name) {
    std::string file = name;
    int removed = platRemoveTemps(folder.empty() ? "." : folder, {file, file + kBackup, file + kRecovery});
    if (removed > 0) log_sysf(LOG_WARN, "Removed unfinished save files of %s: %d", name, removed);
}

// The backup of F, named after F; null when missing or unusable. An
// unusable backup is deleted; a usable one stays until it has replaced F.
Document* fromBackup(const std::string& file, const char* name) {
    std::string bak = file + kBackup;
    if (!exists(bak)) return nullptr;
    Document* doc = load(bak, name);
    if (doc) {
        doc->m_name = name;
        log_sysf(LOG_WARN, "Using backup file %s.bak", name);
    } else {
        log_sysf(LOG_ERROR, "Backup file exists, but unable to open/parse %s.bak", name);
        std::remove(bak.c_str());
    }
    return doc;
}

// A damaged file is set aside rather than deleted, so that what it held can
// still be recovered by hand. False when it is there but cannot be moved:
// then nothing may overwrite it.
bool setAsideDamaged(const std::string& file, const char* name) {
    if (!exists(file) || platRenameFile(file, file + kDamaged) == 0) return true;
    int err = errno;
    logFailure(err, std::string("Unable to set aside damaged ") + name + ", so it is not replaced");
    return false;
}

// F missing or damaged: the backup, else the recovery copy, written over F
// when F could be set aside; null when neither copy is usable.
Document* repair(const std::string& file, const char* name, log_level_t unusable) {
    log_sysf(LOG_ERROR, "Unable to open %s...attempting to open backup and/or recovery file", name);
    bool replaceable = setAsideDamaged(file, name);
    Document* doc = fromBackup(file, name);
    bool fromBak = doc != nullptr;
    if (!doc) {
        doc = load(file + kRecovery, name);
        if (!doc) {
            log_sysf(unusable, "Unable to open %s.recovery", name);
            return nullptr;
        }
        log_sysf(LOG_WARN, "Using recovery file %s.recovery", name);
    }
    if (!replaceable) return doc;
    if (doc->toXml(file.c_str()) != 0) {
        int err = errno;
        logFailure(err, std::string("Unable to replace missing or damaged ") + name);
        return doc;
    }
    log_sysf(LOG_INFO, "Replacing missing or damaged: %s", name);
    if (fromBak) std::remove((file + kBackup).c_str());
    return doc;
}

// The recovery copy is replaced only by a saved file that reads back as
// the same document.
void refreshRecovery(const std::string& file, const char* name) {
    Document* saved = load(file, name);
    if (!saved) {
        log_sysf(LOG_ERROR, "Keeping %s.recovery: the saved file is damaged", name);
        return;
    }
    delete saved;
    fcopy(file.c_str(), (file + kRecovery).c_str());
}

struct migrated_key_t {
    const char* name;
    const char* text;
};

// Inserted before the first unit when enable_p2p is missing, in this order.
const migrated_key_t kPeerKeys[] = {
    {"enable_p2p", "0"},         {"enable_mstp", "0"},         {"bac_timetrans", "0"},     {"enable_ttutc", "0"},
    {"enable_ttbip", "0"},       {"enable_ttmstp", "0"},       {"p2p_server", "0.0.0.0"},  {"p2p_poll_delay", "1000"},
    {"p2p_retry_delay", "10"},   {"p2p_client_timeout", "10"}, {"ss_latitude", "51.4779"},  // default site: Greenwich
    {"ss_longitude", "-0.0015"},
};

// Appended at the end when missing; not saved by themselves.
const migrated_key_t kAppendedKeys[] = {
    {"bac_ife", "WIRED"},
    {"enable_modbus", "0"},
    {"enable_wallset", "0"},
};

}  // namespace

Document* checkDoc(const char* name, std::string folder, log_level_t unusable) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string file = folder + name;
    removeLeftovers(folder, name);
    Document* doc = load(file, name);
    if (!doc) return repair(file, name, unusable);
    std::string bak = file + kBackup;
    if (exists(bak)) {
        log_sysf(LOG_WARN, "Deleting backup file created while saving %s", name);
        log_sysf(LOG_WARN, "Changes to %s were not saved", name);
        std::remove(bak.c_str());
    }
    return doc;
}

int saveDoc(Document* doc) { return savedOrLogged(doc, doc->save()); }

int saveDocWithBackup(Document* doc, save_report_t report) { return savedOrLogged(doc, doc->saveWithBackup(report)); }

void migrateCfg(Document* doc) {
    Element* root = doc->m_root;
    for (const auto& key : kAppendedKeys)
        if (!root->getChild(key.name)) root->addChild(key.name, key.text);
    if (root->getChild("enable_p2p")) return;
    Element* unit = root->getChild("unit_cfg");
    for (const auto& key : kPeerKeys) {
        if (unit)
            unit->addElementBefore(key.name, key.text, false);
        else
            root->addChild(key.name, key.text);
    }
    if (saveDoc(doc) != 0) return;
    refreshRecovery(doc->m_dir + doc->m_name, doc->m_name.c_str());
}
