// Opening configuration documents with repair from their backup and
// recovery copies, and the key migration of the main configuration.
#include "core/core.h"
#include "logging/logging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads path; null (nothing kept) when it does not parse.
Document* load(const std::string& path) {
    auto* doc = new Document(path.c_str());
    if (doc->m_valid) return doc;
    delete doc;
    return nullptr;
}

// The backup of F, named after F; null when missing or unusable. The
// backup file is gone afterwards either way.
Document* fromBackup(const std::string& file, const char* name) {
    std::string bak = file + ".bak";
    if (!exists(bak)) return nullptr;
    Document* doc = load(bak);
    if (doc) {
        doc->m_name = name;
        log_sysf(LOG_WARN, "Using backup file %s.bak", name);
    } else {
        log_sysf(LOG_ERROR, "Backup file exists, but unable to open/parse %s.bak", name);
    }
    std::remove(bak.c_str());
    return doc;
}

// A damaged file is set aside rather than deleted, so that what it held can
// still be recovered by hand when no copy replaces it.
void setAsideDamaged(const std::string& file) {
    if (exists(file)) platRenameFile(file, file + ".damaged");
}

struct migrated_key_t {
    const char* name;
    const char* text;
};

// Inserted before the first unit when enable_p2p is missing, in this order.
const migrated_key_t kPeerKeys[] = {
    {"enable_p2p", "0"},
    {"enable_mstp", "0"},
    {"bac_timetrans", "0"},
    {"enable_ttutc", "0"},
    {"enable_ttbip", "0"},
    {"enable_ttmstp", "0"},
    {"p2p_server", "0.0.0.0"},
    {"p2p_poll_delay", "1000"},
    {"p2p_retry_delay", "10"},
    {"p2p_client_timeout", "10"},
    {"ss_latitude", "51.4779"},   // default site: Greenwich
    {"ss_longitude", "-0.0015"},
};

// Appended at the end when missing; not saved by themselves.
const migrated_key_t kAppendedKeys[] = {
    {"bac_ife", "WIRED"},
    {"enable_modbus", "0"},
    {"enable_wallset", "0"},
};

}  // namespace

Document* checkDoc(const char* name, std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::string file = folder + name;
    Document* doc = load(file);
    if (!doc) {
        setAsideDamaged(file);
        log_sysf(LOG_ERROR, "Unable to open %s...attempting to open backup and/or recovery file", name);
        doc = fromBackup(file, name);
        if (!doc) {
            doc = load(file + ".recovery");
            if (!doc) {
                log_sysf(LOG_FATAL, "Unable to open %s.recovery", name);
                return nullptr;
            }
            log_sysf(LOG_WARN, "Using recovery file %s.recovery", name);
        }
        log_sysf(LOG_INFO, "Replacing missing or damaged: %s", name);
        doc->toXml(file.c_str());
    }
    std::string bak = file + ".bak";
    if (exists(bak)) {
        log_sysf(LOG_WARN, "Deleting backup file created while saving %s", name);
        log_sysf(LOG_WARN, "Changes to %s were not saved", name);
        std::remove(bak.c_str());
    }
    return doc;
}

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
    if (doc->save() != 0) return;
    std::string file = doc->m_dir + doc->m_name;
    fcopy(file.c_str(), (file + ".recovery").c_str());
}
