// clientReadProperty and clientWriteProperty: the configuration-backed
// properties of a point, one table row per property identifier.
#include "core/data_access.h"

#include <cstdio>

#include "core/config_docs.h"
#include "core/data_access_private.h"
#include "core/point_table.h"
#include "core/util.h"
#include "core/vocab_tables.h"
#include "platform/table.h"

using namespace dal;

namespace {

// Carries each read or write from the two public functions through findProperty to a row function
// of kProperties. The row functions work on two stores: the chn_cfg element, reached through
// helpers that each take cfg's tree lock themselves, and the point's record p. Object type and
// channel type are read from the record but written to the configuration, so a new value is not
// read back until the record takes it over. The public functions check the index first, so the row
// functions use p without a test.
typedef void (*prop_read_t)(int32_t i, obj_data_t* p, std::string* out);
typedef int32_t (*prop_write_t)(int32_t i, obj_data_t* p, const char* text);

struct property_t {
    uint32_t id;
    prop_read_t read;    // null: empty text
    prop_write_t write;  // null: refused
};

std::string decimal(int32_t v) { return std::to_string(v); }

// A child text of the point's chn_cfg, copied out; empty when missing.
std::string childText(int32_t i, orv_tag_t tag) {
    DocTreeLock lock(cfg);
    Element* chn = channel(i);
    const char* t = chn ? chn->getChildText(orv_tags[tag]) : nullptr;
    // The returned string is built before the lock is released, so callers get a copy and no
    // pointer into the tree.
    return t ? t : "";
}

// Lets a reader tell a missing child from an empty text, since childText gives "" for both.
bool childPresent(int32_t i, orv_tag_t tag) {
    DocTreeLock lock(cfg);
    Element* chn = channel(i);
    return chn && chn->getChildText(orv_tags[tag]);
}

// Sets a child text of the point's chn_cfg (adding the child when it is
// missing) and, when asked, saves orv_cfg.xml; -1 when the save fails.
int32_t setChild(int32_t i, orv_tag_t tag, const char* text, bool save) {
    DocTreeLock lock(cfg);
    Element* chn = channel(i);
    if (!chn) return kRefused;
    Element* e = chn->getChild(orv_tags[tag]);
    if (!e) e = chn->addChild(orv_tags[tag]);
    e->setText(text);
    // The save runs with the tree lock still held; without save the new text stays in the tree
    // only.
    if (save && cfg->save() != 0) return kRefused;
    return 0;
}

// The table text of the decimal number in text; null when it has none.
const char* tableText(const enum_entry_t* table, const char* text) { return enum_to_str(table, decimalInt(text)); }

// The configuration holds the table's text, not the number. A number without an entry is refused
// before the tree is touched; a text without leading digits counts as 0.
int32_t setFromTable(int32_t i, orv_tag_t tag, const enum_entry_t* table, const char* text) {
    const char* entry = tableText(table, text);
    return entry ? setChild(i, tag, entry, false) : kRefused;
}

void readLimitHi(int32_t i, obj_data_t*, std::string* out) {
    // The fraction is dropped, so "72.9" reads as 72; a value outside the 32-bit range reads as
    // INT32_MIN. A missing child leaves the text empty.
    if (childPresent(i, TAG_limit_hi)) *out = decimal(truncToInt32(decimalReal(childText(i, TAG_limit_hi).c_str())));
}

void readObjectType(int32_t, obj_data_t* p, std::string* out) { *out = decimal(p->bac_type); }

void readUnits(int32_t i, obj_data_t*, std::string* out) {
    *out =
        decimal(childPresent(i, TAG_bac_units) ? str_to_enum(chk_bac_units, childText(i, TAG_bac_units).c_str()) : -1);
}

void readChannelType(int32_t, obj_data_t* p, std::string* out) { *out = decimal(p->chn_type); }

void readTempUnits(int32_t i, obj_data_t*, std::string* out) {
    *out = decimal(childPresent(i, TAG_temp_units) ? str_to_enum(chk_temp_units, childText(i, TAG_temp_units).c_str())
                                                   : -1);
}

void readWireSheet(int32_t, obj_data_t* p, std::string* out) { *out = p->ws_control ? "1" : "0"; }

void readInpLevelLo(int32_t, obj_data_t* p, std::string* out) { *out = decimal(p->inp_level_lo); }

int32_t writeCovIncrement(int32_t i, obj_data_t*, const char* text) { return setChild(i, TAG_bac_cov_inc, text, true); }

int32_t writeLimitHi(int32_t i, obj_data_t*, const char* text) { return setChild(i, TAG_limit_hi, text, false); }

int32_t writeObjectType(int32_t i, obj_data_t*, const char* text) {
    return setFromTable(i, TAG_bac_type, chk_bac_type, text);
}

int32_t writeRelinquish(int32_t i, obj_data_t*, const char* text) { return setChild(i, TAG_initial_val, text, true); }

int32_t writeUnits(int32_t i, obj_data_t* p, const char* text) {
    if (setFromTable(i, TAG_bac_units, chk_bac_units, text) != 0) return kRefused;
    // Set only after the table accepted the number, so a refused one leaves the record as it was.
    p->bac_units = static_cast<int16_t>(decimalInt(text));
    return 0;
}

int32_t writeChannelType(int32_t i, obj_data_t*, const char* text) {
    return setFromTable(i, TAG_chn_type, chk_chn_type, text);
}

int32_t writeTempUnits(int32_t i, obj_data_t*, const char* text) {
    return setFromTable(i, TAG_temp_units, chk_temp_units, text);
}

int32_t writePlaced(int32_t, obj_data_t* p, const char* text) {
    PlatLock lock(obj_data_mtx);
    // Only the first character counts: "1" and "10" both set the flag, while an empty text clears
    // it.
    p->ws_placed = text[0] == '1' ? 1 : 0;
    return 0;
}

// A null reader still makes a successful read with an empty text; a null writer makes the property
// read-only.
const property_t kProperties[] = {
    {kPidCovIncrement, nullptr, writeCovIncrement},
    {kPidMaxPresValue, readLimitHi, writeLimitHi},
    {kPidObjectType, readObjectType, writeObjectType},
    {kPidRelinquishDefault, nullptr, writeRelinquish},
    {kPidUnits, readUnits, writeUnits},
    {kPidChannelType, readChannelType, writeChannelType},
    {kPidTempUnits, readTempUnits, writeTempUnits},
    {kPidWireSheet, readWireSheet, nullptr},
    {kPidInpLevelLo, readInpLevelLo, nullptr},
    {kPidPlaced, nullptr, writePlaced},
};

const property_t* findProperty(uint32_t id) { return findRow(kProperties, &property_t::id, id); }

}  // namespace

int32_t clientReadProperty(int32_t i, uint32_t prop, char* buf) {
    obj_data_t* p = point(i);
    if (!p || !buf) return kRefused;
    std::string text;
    const property_t* row = findProperty(prop);
    // An identifier without a row is no error here: the caller gets 0 and an empty text.
    if (row && row->read) row->read(i, p, &text);
    copyOut(buf, kClientTextSize, text.c_str());
    return 0;
}

int32_t clientWriteProperty(int32_t i, uint32_t prop, const char* text) {
    obj_data_t* p = point(i);
    const property_t* row = findProperty(prop);
    if (!p || !text || !row || !row->write) return kRefused;
    return row->write(i, p, text);
}
