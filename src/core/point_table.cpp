// The point table: one record per configured channel, built from the
// chn_cfg elements of orv_cfg.xml, the lookup maps that lead from
// instance, object identifier and name to the object index, and the value
// kinds of the object types.
#include "core/point_table.h"

#include <cstring>

#include "core/config_docs.h"
#include "core/object_id.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/rtc_memory.h"
#include "core/util.h"
#include "core/vocab_tables.h"
#include "platform/table.h"

// Builds the points' records from cfg and keeps three ways to find them. loadUnit fills the
// records of one unit and loadObjData a single record; obj_data and obj_ele then list records and
// elements in the same document order, and that shared position is the object index stored in the
// maps. With units of 3 and 2 channels, the second unit's channel 1 is object 4. The platform
// model must be selected before the load, since it decides unit numbers and retained cells. A
// reload refills the same records in place, and publishPointTable exposes the finished list
// through client_obj.
std::vector<unit_data_t> unit_data;
std::vector<obj_data_t*> obj_data;
std::vector<Element*> obj_ele;
obj_data_t** client_obj = nullptr;
int32_t client_obj_qty = 0;
std::map<int32_t, int32_t> obj_instance_map;
std::map<uint32_t, int32_t> obj_id_map;
std::map<std::string, int32_t> obj_name_map;
mtx_handle_t obj_data_mtx = nullptr;

namespace {

struct type_kind_t {
    uint32_t type;
    value_kind_t kind;
};

// Every type not listed is of the none kind.
const type_kind_t kValueKinds[] = {
    {kTypeAnalogInput, VALUE_REAL},         {kTypeAnalogOutput, VALUE_REAL},
    {kTypeAnalogValue, VALUE_REAL},         {kTypeBinaryInput, VALUE_BINARY},
    {kTypeBinaryOutput, VALUE_BINARY},      {kTypeBinaryValue, VALUE_BINARY},
    {kTypeMultiStateInput, VALUE_UNSIGNED}, {kTypeMultiStateOutput, VALUE_UNSIGNED},
    {kTypeMultiStateValue, VALUE_UNSIGNED}, {kTypePositiveIntegerValue, VALUE_UNSIGNED},
    {kTypeIntegerValue, VALUE_SIGNED},
};

// Indexed by value_kind_t, so the order must follow that enum; the last entry serves VALUE_NONE.
const uint32_t kEmptyMarkers[] = {kEmptyReal, kEmptyBinary, kEmptyUnsigned, kEmptySigned, kEmptyReal};

const char* childText(Element* chn, orv_tag_t tag) { return chn->getChildText(orv_tags[tag]); }

// Gives 0 while no model is selected, so no point then gets a retained cell.
int32_t modelField(int32_t plat_def_t::*field) { return platform ? platform->*field : 0; }

bool hasPhysicalChannels() { return physicalChannelCount(platform) != 0; }

// An erased cell has never counted a pulse.
glv_t pulseCount(int32_t cell) {
    // Starts as erased, so a read that leaves v alone also counts as zero pulses.
    glv_t v(kRtcErased);
    rtcSramRead(cell, &v);
    return v.u == kRtcErased ? glv_t(0) : v;
}

// Cell numbers past the memory stay past it (the hooks refuse them) rather
// than wrapping in 16 bits onto a real cell.
int16_t cellNumber(int64_t cell) { return static_cast<int16_t>(cell > INT16_MAX ? INT16_MAX : cell); }

// Physical channels take the first uip_rtc cells and virtual ones the cells after them: with
// uip_rtc 8, virtual channel 2 gets kRtcFirstPointCell + 10. A pulse input resumes its count from
// the cell, while other physical channels have theirs zeroed. A virtual channel's cell is only
// assigned, not written, so its content survives. Needs chn_type already set; a channel beyond the
// model's counts keeps the caller's -1.
void loadRetainedCell(obj_data_t* rec, unit_type_t kind, int k) {
    int32_t uipRtc = modelField(&plat_def_t::uip_rtc);
    if (kind == UNIT_PLATFORM && k < uipRtc) {
        rec->rtc_cell = cellNumber(static_cast<int64_t>(kRtcFirstPointCell) + k);
        if (rec->chn_type == kChnInputPulse) {
            glv_t count = pulseCount(rec->rtc_cell);
            rec->val_raw = count.i;
            rec->val_scl = static_cast<float>(count.u);
        } else {
            glv_t zero(0);
            rtcSramWrite(rec->rtc_cell, &zero);
        }
    } else if (kind == UNIT_VIRTUAL && k < modelField(&plat_def_t::vrt_rtc)) {
        rec->rtc_cell = cellNumber(static_cast<int64_t>(kRtcFirstPointCell) + uipRtc + k);
    }
}

// A present element gives its value times 100; a missing one leaves it.
void loadLevel(Element* chn, orv_tag_t tag, shared_t<int32_t>* level) {
    Element* e = chn->getChild(orv_tags[tag]);
    // A level of 21.5 is stored as 2150; anything finer than hundredths is cut off.
    if (e) *level = truncToInt32(decimalReal(e->m_text) * 100.0);
}

// The result is a raw word, to be read by the same kind: "1" becomes the integer 1 for a binary
// object but the bits of 1.0f for an analog one. The none kind is read as a float too.
glv_t overrideValue(const char* text, value_kind_t kind) {
    if (!text) return glv_t(0);
    if (kind == VALUE_BINARY || kind == VALUE_UNSIGNED || kind == VALUE_SIGNED) return glv_t(decimalInt(text));
    glv_t v;
    v.f = static_cast<float>(decimalReal(text));
    return v;
}

// The record of every channel of one unit_cfg element, in document order.
unit_data_t loadUnit(Element* unit) {
    unit_data_t u;
    const char* type = unit->getAttrText(orv_tags[TAG_type]);
    u.type = type ? type : "";
    // A unit with any other type, or with none, is treated as virtual.
    unit_type_t kind = u.type == "PLATFORM" ? UNIT_PLATFORM : UNIT_VIRTUAL;
    std::vector<Element*> chns;
    unit->getChildren(chns, orv_tags[TAG_chn_cfg]);
    // Sized once before the loop, so the record addresses handed to loadObjData stay valid while
    // it runs.
    u.objs = std::vector<obj_data_t>(chns.size());
    for (size_t k = 0; k < chns.size(); ++k) {
        loadObjData(chns[k], &u.objs[k], kind, static_cast<int>(k));
        chns[k]->protect();
        obj_ele.push_back(chns[k]);
    }
    return u;
}

}  // namespace

value_kind_t objectValueType(uint32_t type) {
    const type_kind_t* row = findRow(kValueKinds, &type_kind_t::type, type);
    return row ? row->kind : VALUE_NONE;
}

uint32_t emptyMarker(value_kind_t kind) {
    // The range test keeps a value outside the enum from indexing past the table.
    return kind >= VALUE_REAL && kind <= VALUE_NONE ? kEmptyMarkers[kind] : kEmptyReal;
}

// Not interchangeable with emptyMarker: for VALUE_SIGNED this gives kEmptyReal, where emptyMarker
// gives kEmptySigned.
uint32_t retainedMarker(value_kind_t kind) {
    return kind == VALUE_BINARY || kind == VALUE_UNSIGNED ? emptyMarker(kind) : kEmptyReal;
}

// Serves both the first load and a reload, so it leaves run-time fields such as dirty, fault and
// val_svm alone. The order matters: bac_type and instance come before obj_id, and chn_type before
// loadRetainedCell, which reads it.
void loadObjData(Element* chn, obj_data_t* rec, unit_type_t kind, int k) {
    if (!chn || !rec) return;
    DocTreeLock lock(chn->m_doc);
    rec->bac_type = str_to_enum(chk_bac_type, childText(chn, TAG_bac_type));
    rec->instance = decimalInt(chn->getAttrText(orv_tags[TAG_instance]));
    rec->obj_id = makeObjectId(static_cast<uint32_t>(rec->bac_type), static_cast<uint32_t>(rec->instance));
    rec->chn = static_cast<int16_t>(k);
    // Reset first because loadRetainedCell sets the cell only for a channel that has one.
    rec->rtc_cell = -1;
    // Virtual channels are unit 1 only when the model has physical channels; otherwise they take
    // number 0 themselves.
    rec->unit = static_cast<int16_t>(kind == UNIT_PLATFORM || !hasPhysicalChannels() ? 0 : 1);
    rec->chn_type = static_cast<int16_t>(str_to_enum(chk_chn_type, childText(chn, TAG_chn_type)));
    rec->bac_units = static_cast<int16_t>(str_to_enum(chk_bac_units, childText(chn, TAG_bac_units)));
    loadRetainedCell(rec, kind, k);
    loadLevel(chn, TAG_inp_level_lo, &rec->inp_level_lo);
    loadLevel(chn, TAG_inp_level_hi, &rec->inp_level_hi);
    const char* hoa = childText(chn, TAG_hoa_switch);
    rec->hoa = hoa && std::strcmp(hoa, "HAND") == 0 ? 1 : 0;
    // An unknown bac_type (-1) matches no row and so gives VALUE_NONE.
    value_kind_t vk = objectValueType(static_cast<uint32_t>(rec->bac_type.load()));
    rec->override_val = overrideValue(childText(chn, TAG_override_val), vk);
}

void loadPointTable() {
    unit_data.clear();
    obj_data.clear();
    obj_ele.clear();
    client_obj_qty = 0;
    {
        DocTreeLock lock(cfg);
        std::vector<Element*> units;
        if (cfg && cfg->m_root) cfg->m_root->getChildren(units, orv_tags[TAG_unit_cfg]);
        for (Element* unit : units) unit_data.push_back(loadUnit(unit));
    }
    // Pointers are collected only after unit_data is complete, so its growth cannot affect what
    // they point to. The nesting repeats the order in which loadUnit filled obj_ele, which keeps
    // both lists paired.
    for (auto& u : unit_data)
        for (auto& rec : u.objs) obj_data.push_back(&rec);
    client_obj_qty = static_cast<int32_t>(obj_data.size());
    updateMaps();
}

// Records and elements pair by position; the table keeps its start-up
// shape, and run-time fields survive because records are not cleared.
void reloadPointTable() {
    {
        PlatLock data(&bac_data_mtx);
        DocTreeLock lock(cfg);
        std::vector<Element*> units;
        if (cfg && cfg->m_root) cfg->m_root->getChildren(units, orv_tags[TAG_unit_cfg]);
        // Both bounds are needed: units or channels added to cfg since start-up are ignored, and a
        // record whose element is gone keeps its old values.
        for (size_t j = 0; j < unit_data.size() && j < units.size(); ++j) {
            const char* type = units[j]->getAttrText(orv_tags[TAG_type]);
            unit_type_t kind = type && std::strcmp(type, "PLATFORM") == 0 ? UNIT_PLATFORM : UNIT_VIRTUAL;
            std::vector<Element*> chns;
            units[j]->getChildren(chns, orv_tags[TAG_chn_cfg]);
            auto& objs = unit_data[j].objs;
            for (size_t k = 0; k < objs.size() && k < chns.size(); ++k)
                loadObjData(chns[k], &objs[k], kind, static_cast<int>(k));
        }
    }
    // Called after the block has released its locks, since updateMaps takes both itself.
    updateMaps();
}

// Rebuilds the maps from scratch, so keys that no longer apply disappear. Both locks are held
// throughout the refill, so a reader holding bac_data_mtx never sees a half-filled map.
void updateMaps() {
    PlatLock data(&bac_data_mtx);
    obj_instance_map.clear();
    obj_id_map.clear();
    obj_name_map.clear();
    {
        DocTreeLock lock(cfg);
        for (size_t i = 0; i < obj_ele.size() && i < obj_data.size(); ++i) {
            int32_t index = static_cast<int32_t>(i);
            // On a duplicate key the later point wins. Instances may repeat across object types:
            // if analog input 1 is object 0 and binary input 1 is object 3, this map leads 1 to 3,
            // while obj_id_map keeps both.
            obj_instance_map[obj_data[i]->instance] = index;
            obj_id_map[obj_data[i]->obj_id] = index;
            const char* name = obj_ele[i]->getAttrText(orv_tags[TAG_name]);
            // A point without a name attribute can be found only by instance or identifier.
            if (name) obj_name_map[name] = index;
        }
    }
}

void publishPointTable() {
    // Points into obj_data's own storage, so call this after the load, and again if obj_data is
    // ever refilled.
    client_obj = obj_data.data();
    client_obj_qty = static_cast<int32_t>(obj_data.size());
}
