// haystack_cfg.xml: the Haystack tagging of the points, made in memory
// from haystack_tags.xml and the channels of orv_cfg.xml. Never saved.
#include <cstdio>
#include <string>
#include <vector>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "core/vocab_tables.h"
#include "logging/logging.h"
#include "platform/table.h"
#include "web/web.h"

namespace {

// The equip texts copied as they are, in output order.
const char* const kEquipTexts[] = {"site_name", "equip_name", "dis"};

// kind by the first letter of bac_type.
struct kind_row_t {
    char letter;
    const char* kind;
};
const kind_row_t kKinds[] = {
    {'A', "Number"},
    {'B', "Bool"},
};

// type by the first letter of chn_type: its own word, or "sensor" while
// the wire sheet drives the point.
struct type_row_t {
    char letter;
    const char* type;
    const char* wire_sheet_type;
};
const type_row_t kTypes[] = {
    {'O', "cmd", "sensor"},
    {'V', "sp", "sensor"},
    {'I', "sensor", "sensor"},
};

char firstLetter(const char* text) { return text ? text[0] : '\0'; }

const char* kindOf(const char* bac_type) {
    const kind_row_t* row = findRow(kKinds, &kind_row_t::letter, firstLetter(bac_type));
    return row ? row->kind : nullptr;
}

const char* typeOf(const char* chn_type, bool wire_sheet) {
    const type_row_t* row = findRow(kTypes, &type_row_t::letter, firstLetter(chn_type));
    return !row ? nullptr : wire_sheet ? row->wire_sheet_type : row->type;
}

// The chn_cfg elements of every unit_cfg, in object-index order.
std::vector<Element*> channels() {
    std::vector<Element*> out, units, chns;
    if (!cfg || !cfg->m_root) return out;
    cfg->m_root->getChildren(units, orv_tags[TAG_unit_cfg]);
    for (Element* unit : units) {
        chns.clear();
        unit->getChildren(chns, orv_tags[TAG_chn_cfg]);
        out.insert(out.end(), chns.begin(), chns.end());
    }
    return out;
}

bool underWireSheet(size_t index) { return index < obj_data.size() && obj_data[index]->ws_control; }

// "point 3 "EnergyMeter": bac_type "MULTI_STATE_INPUT" has no Haystack kind"
std::string unfit(size_t index, Element* chn, const char* key, const char* text, const char* what) {
    const char* name = chn->getAttrText("name");
    std::string reason = "point " + std::to_string(index) + " \"" + (name ? name : "") + "\": ";
    if (!text) return reason + "no " + key;
    return reason + key + " \"" + text + "\" has no Haystack " + what;
}

// One output tag per input tag, each with copies of the input's children.
void copyTags(Element* from, Element* to) {
    std::vector<Element*> tags, items;
    from->getChildren(tags, "tag");
    for (Element* tag : tags) {
        Element* copy = to->addChild("tag");
        items.clear();
        tag->getChildren(items);
        for (Element* item : items) copy->addChild(item->m_name, item->m_text);
    }
}

// A tag document without an equip gets an equip with empty texts.
void addEquip(Element* equip, Element* root) {
    Element* out = root->addChild("equip");
    for (const char* name : kEquipTexts) out->addChild(name, equip ? equip->getChildText(name) : nullptr);
    if (equip) copyTags(equip, out);
}

// Adds the point of a channel: empty, or why the channel has no place in
// the document (its kind or type is unknown).
std::string addPoint(size_t index, Element* chn, Element* tags, Element* root) {
    Element* out = root->addChild("point");
    out->addChild("name", tags->getChildText("name"));
    out->addChild("dis", chn->getChildText(orv_tags[TAG_bac_desc]));
    const char* bac_type = chn->getChildText(orv_tags[TAG_bac_type]);
    const char* kind = kindOf(bac_type);
    if (!kind) {
        std::fputs("createHaystackCfg(): Unknown 'bac_type'\n", stderr);
        return unfit(index, chn, "bac_type", bac_type, "kind");
    }
    out->addChild("kind", kind);
    out->addChild("unit", chn->getChildText(orv_tags[TAG_bac_units]));
    const char* chn_type = chn->getChildText(orv_tags[TAG_chn_type]);
    const char* type = typeOf(chn_type, underWireSheet(index));
    if (!type) {
        std::fputs("createHaystackCfg(): Unknown 'chn_type'\n", stderr);
        return unfit(index, chn, "chn_type", chn_type, "type");
    }
    out->addChild("type", type);
    copyTags(tags, out);
    return "";
}

// The document from the tags and the channels into *built; the reason it
// cannot be made, or empty. Holds the tree lock of orv_cfg.xml, so it
// logs nothing.
std::string build(Document** built) {
    DocTreeLock lock(cfg);
    std::vector<Element*> chns = channels();
    std::vector<Element*> points;
    Element* equip = nullptr;
    if (haystackTags->m_root) {
        haystackTags->m_root->getChildren(points, "point");
        equip = haystackTags->m_root->getChild("equip");
    }
    if (points.size() != chns.size())
        return std::string(haystack_tags_xml) + " has " + std::to_string(points.size()) + " points for " +
               std::to_string(chns.size()) + " channels";
    auto* doc = new Document(DOC_FILE, haystack_cfg_xml);
    *built = doc;
    doc->m_dir = platformPath;
    Element* root = doc->m_root = new Element(doc, "haystack_cfg");
    root->addChild("modified", "1");
    addEquip(equip, root);
    for (size_t i = 0; i < chns.size(); ++i) {
        std::string reason = addPoint(i, chns[i], points[i], root);
        if (!reason.empty()) return reason;
    }
    return "";
}

// Why the last rebuild failed; empty after a success. A reason is logged
// once until it changes or a rebuild succeeds: the scan may ask for a
// rebuild again and again.
std::string lastFailure;

void reportFailure(const std::string& reason) {
    if (reason != lastFailure)
        log_sysf(LOG_ERROR, "Unable to create %s virtual file: %s", haystack_cfg_xml, reason.c_str());
    lastFailure = reason;
}

void replaceDocument(Document* next) {
    delete haystackCfg;
    haystackCfg = next;
    if (next) next->addToList();
}

}  // namespace

// Callers after start-up hold Document::mutex, so no rdom command sees the
// document half built or deleted. Tags that do not fit the channels in
// number keep the previous document; a channel the document cannot show
// leaves none until a rebuild succeeds.
Document* createHaystackCfg() {
    if (!haystackTags) {
        reportFailure(std::string("no usable ") + haystack_tags_xml);
        return nullptr;
    }
    Document* built = nullptr;
    std::string reason = build(&built);
    if (!reason.empty()) {
        reportFailure(reason);
        if (built) {
            delete built;
            replaceDocument(nullptr);
        }
        return nullptr;
    }
    lastFailure.clear();
    replaceDocument(built);
    return built;
}
