// The configuration documents of the build folder: one table says, for
// each, its file, the global that holds it, when start-up opens it, what a
// save from the web pages asks the main loop to reload, and the name its
// root always has (start-up gives two of them their rpc hooks). Opening
// with repair from the backup and recovery copies, saving, and the key
// migration of orv_cfg.xml.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "logging/logging.h"
#include "xml/xml.h"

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

// When start-up opens a document.
enum doc_open_t : uint8_t {
    DOC_OPEN_MAIN,       // first, in every mode
    DOC_OPEN_CONFIG,     // before the point table, outside TM640 mode
    DOC_OPEN_POINTS,     // after the point table, outside TM640 mode
    DOC_OPEN_GENERATED,  // made from another document, never read from disk
    DOC_OPEN_NEVER,      // nothing loads it
};

struct doc_entry_t {
    const char* file;
    Document** doc;
    doc_open_t open;
    bool (*wanted)();  // the model condition; null: every model
    uint32_t flags;    // OR-ed into config_changed when the web pages save it
    const char* root;  // the name its root always has; null: not checked
};

extern const doc_entry_t kConfigDocs[];
extern const size_t kConfigDocCount;
// The row of a file name; null for a name outside the table.
const doc_entry_t* configDoc(const char* file);
// The model has the document: it has no condition, or its condition holds.
bool docWanted(const doc_entry_t& d);
// The web pages may save it: every document but a generated one, which is
// rebuilt instead.
inline bool pageSaves(const doc_entry_t& d) { return d.open != DOC_OPEN_GENERATED; }

// Opens folder + name, repairing it from its backup or recovery copy; null
// when none of them is usable. A file that does not parse, or whose root is
// not the one that document has, counts as damaged. Temporary files that
// interrupted saves left beside the document go first, so call it only
// while nothing saves (start-up). The caller lists the document. When none
// is usable, the line that says so has the level unusable: FATAL where
// start-up cannot go on without the document.
Document* checkDoc(const char* name, std::string folder, log_level_t unusable = LOG_FATAL);
// Saves the document over its file; when it cannot, one ERROR line names
// the document and the reason. 0 or -1.
int saveDoc(Document* doc);
// The same as a save with backup (Document::saveWithBackup).
int saveDocWithBackup(Document* doc, save_report_t report);
// Adds the keys that older main configurations lack (saves when it had to
// add the peer-to-peer block).
void migrateCfg(Document* doc);
