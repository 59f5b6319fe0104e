// The configuration documents of the build folder: their file names and
// handles, opening with repair from the backup and recovery copies,
// saving, and the key migration of orv_cfg.xml.
#pragma once

#include <cstdint>
#include <string>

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
