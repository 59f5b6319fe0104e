// haystack_cfg.xml: the Haystack tagging of the points, made in memory
// from haystack_tags.xml and the channels of orv_cfg.xml. Never saved.
#include <cstdio>
#include <vector>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "core/vocab_tables.h"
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
    for (const auto& row : kKinds)
        if (row.letter == firstLetter(bac_type)) return row.kind;
    return nullptr;
}

const char* typeOf(const char* chn_type, bool wire_sheet) {
    for (const auto& row : kTypes)
        if (row.letter == firstLetter(chn_type)) return wire_sheet ? row.wire_sheet_type : row.type;
    return nullptr;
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

// false, after the message, when a vocabulary letter is unknown.
bool addPoint(Element* chn, Element* tags, bool wire_sheet, Element* root) {
    Element* out = root->addChild("point");
    out->addChild("name", tags->getChildText("name"));
    out->addChild("dis", chn->getChildText(orv_tags[TAG_bac_desc]));
    const char* kind = kindOf(chn->getChildText(orv_tags[TAG_bac_type]));
    if (!kind) {
        std::fputs("createHaystackCfg(): Unknown 'bac_type'\n", stderr);
        return false;
    }
    out->addChild("kind", kind);
    out->addChild("unit", chn->getChildText(orv_tags[TAG_bac_units]));
    const char* type = typeOf(chn->getChildText(orv_tags[TAG_chn_type]), wire_sheet);
    if (!type) {
        std::fputs("createHaystackCfg(): Unknown 'chn_type'\n", stderr);
        return false;
    }
    out->addChild("type", type);
    copyTags(tags, out);
    return true;
}

}  // namespace

// Callers after start-up hold Document::mutex, so no rdom command sees the
// document half built or deleted.
Document* createHaystackCfg() {
    if (!haystackTags) return nullptr;
    DocTreeLock lock(cfg);
    std::vector<Element*> chns = channels();
    std::vector<Element*> points;
    Element* equip = nullptr;
    if (haystackTags->m_root) {
        haystackTags->m_root->getChildren(points, "point");
        equip = haystackTags->m_root->getChild("equip");
    }
    if (points.size() != chns.size()) return nullptr;

    delete haystackCfg;
    haystackCfg = new Document(DOC_FILE, haystack_cfg_xml);
    haystackCfg->m_dir = platformPath;
    Element* root = haystackCfg->m_root = new Element(haystackCfg, "haystack_cfg");
    root->addChild("modified", "1");
    addEquip(equip, root);
    for (size_t i = 0; i < chns.size(); ++i)
        if (!addPoint(chns[i], points[i], underWireSheet(i), root)) return nullptr;
    haystackCfg->addToList();
    return haystackCfg;
}
