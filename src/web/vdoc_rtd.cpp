// The "rtd" document: live values of every point, raw and present-value
// writes, and the hand/auto override kept in the point's configuration.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "web/rdom_reply.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

// The tags of "rtd" in position order: the root, the group of one point,
// then the point's own elements.
#define QX_RTD_TAGS(X)              \
    X(RTD_ROOT, "rtd")              \
    X(RTD_OBJ, "obj")               \
    X(RTD_IDX, "idx")               \
    X(RTD_STS, "sts")               \
    X(RTD_VAL_RAW, "val_raw")       \
    X(RTD_VAL_SCL, "val_scl")       \
    X(RTD_HOA_FLG, "hoa_flg")       \
    X(RTD_HOA_VAL, "hoa_val")       \
    X(RTD_WS_CONTROL, "ws_control") \
    X(RTD_WS_PLACED, "ws_placed")   \
    X(RTD_MOD_CONTROL, "mod_control")

enum rtd_tag_t : uint32_t { QX_RTD_TAGS(QX_LIST_ID) };
const char* const rtdTags[] = {QX_RTD_TAGS(QX_LIST_TEXT) nullptr};

// The record an element shows; NULL for the root, the groups and indexes
// beyond the point table.
obj_data_t* pointOf(const Element* e, int32_t* index) {
    if (vdocPlain(e)) return nullptr;
    *index = static_cast<int32_t>(vdocInstance(e));
    return getObjPtr(*index);
}

// Binary and unsigned points show integers; every other kind a real.
bool integerKind(const obj_data_t* p) {
    value_kind_t kind = objectValueType(static_cast<uint32_t>(p->bac_type.load()));
    return kind == VALUE_BINARY || kind == VALUE_UNSIGNED;
}

std::string format(const char* fmt, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

std::string decimal(int64_t value) { return std::to_string(value); }

std::string presentValue(int32_t i, const obj_data_t* p) {
    float value = 0.0f;
    clientGetObjData(i, &value);
    return integerKind(p) ? decimal(truncToInt32(value)) : format("%.03f", value);
}

std::string overrideValue(const obj_data_t* p) {
    if (!p->hoa) return "NULL";
    glv_t v = p->override_val;
    return integerKind(p) ? decimal(v.i) : format("%.03f", v.f);
}

std::string liveText(uint32_t tag, int32_t i, const obj_data_t* p) {
    switch (tag) {
        case RTD_IDX:
            return decimal(i);
        case RTD_STS:
            return decimal(p->fault);
        case RTD_VAL_RAW:
            return decimal(p->val_raw);
        case RTD_VAL_SCL:
            return presentValue(i, p);
        case RTD_HOA_FLG:
            return p->hoa ? "1" : "0";
        case RTD_HOA_VAL:
            return overrideValue(p);
        case RTD_WS_CONTROL:
            return p->ws_control ? "1" : "0";
        case RTD_WS_PLACED:
            return p->ws_placed ? "1" : "0";
        case RTD_MOD_CONTROL:
            return std::string(1, static_cast<char>('0' + p->mod_control));
        default:
            return "0";
    }
}

void rtdGetText(Element* e, std::string& out) {
    int32_t i = 0;
    obj_data_t* p = pointOf(e, &i);
    if (p) out += liveText(vdocTag(e), i, p);
}

// The override is kept in the point's own chn_cfg element: the unit and
// channel numbers of the record do not name a unit_cfg position when there
// are several non-PLATFORM units.
int storeOverride(int32_t i, const std::string& value, bool hand) {
    {
        DocTreeLock tree(cfg);
        Element* chn = i < static_cast<int32_t>(obj_ele.size()) ? obj_ele[static_cast<size_t>(i)] : nullptr;
        Element* val = chn ? chn->getChild("override_val") : nullptr;
        Element* sw = chn ? chn->getChild("hoa_switch") : nullptr;
        if (!val || !sw) return -1;
        val->setText(value.c_str());
        sw->setText(hand ? "HAND" : "AUTO");
    }
    // A change that could not be saved is not reported as done.
    return cfg->save() == 0 ? 0 : -1;
}

int setOverride(int32_t i, obj_data_t* p, const char* text) {
    bool hand = std::string(text) != "NULL";
    bool integer = integerKind(p);
    glv_t v(0);
    std::string stored;
    if (integer) {
        v = glv_t(hand ? decimalInt(text) : 0);
        stored = std::to_string(v.u);
    } else {
        v.f = hand ? static_cast<float>(decimalReal(text)) : 0.0f;
        stored = format("%f", v.f);
    }
    p->override_val = v;
    p->hoa = hand ? 1 : 0;
    return storeOverride(i, stored, hand);
}

int rtdSetText(Element* e, const char* text) {
    int32_t i = 0;
    obj_data_t* p = pointOf(e, &i);
    if (!p) return -1;
    if (!text) text = "";
    switch (vdocTag(e)) {
        case RTD_VAL_RAW:
            return writeRaw(i, decimalInt(text)) == 0 ? 0 : -1;
        case RTD_VAL_SCL: {
            // A command the object refuses (out of range, an input in service)
            // is not reported as done.
            float value = static_cast<float>(decimalReal(text));
            return bacWritePV(i, &value, bac_priority_inp) == 0 ? 0 : -1;
        }
        case RTD_HOA_VAL:
            return setOverride(i, p, text);
        case RTD_HOA_FLG:
        case RTD_WS_CONTROL:
        case RTD_WS_PLACED:
        case RTD_MOD_CONTROL:
            return 0;
        default:
            return -1;
    }
}

void appendPoint(std::string& reply, int32_t i, const obj_data_t* p) {
    reply += "<obj>";
    for (uint32_t tag = RTD_IDX; tag <= RTD_MOD_CONTROL; ++tag) {
        std::string text = tag == RTD_MOD_CONTROL ? decimal(p->mod_control) : liveText(tag, i, p);
        appendTagged(reply, rtdTags[tag], text);
    }
    reply += "</obj>";
}

// unit "0": the physical channels; anything else: the virtual points.
int rtdRpc(Document* request, std::string& reply) {
    const char* unit = rpcArg(request, "unit");
    if (!unit) return RDOM_TAG_NOT_FOUND;
    int64_t physical = physicalChannelCount(platform);
    bool platformUnit = unit[0] == '0';
    int64_t first = platformUnit ? 0 : physical;
    int64_t end =
        std::min<int64_t>(platformUnit ? physical : physical + (platform ? platform->vrt : 0), client_obj_qty);
    reply += "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp>";
    reply += platformUnit ? "<type>platform</type>" : "<type>virtual</type>";
    for (int64_t i = first; i < end; ++i) {
        int32_t index = static_cast<int32_t>(i);
        if (const obj_data_t* p = getObjPtr(index)) appendPoint(reply, index, p);
    }
    reply += "</rpc></rdom>";
    return RDOM_SUCCESS;
}

}  // namespace

Document* orvRtd_setup() {
    Document* doc = makeVirtualDoc("rtd", rtdTags[RTD_ROOT], rtdGetText, rtdSetText, rtdRpc, true);
    DocTreeLock tree(cfg);
    std::vector<Element*> units;
    if (cfg && cfg->m_root) cfg->m_root->getChildren(units, "unit_cfg");
    int index = 0;
    for (Element* unit : units) {
        std::vector<Element*> channels;
        unit->getChildren(channels, "chn_cfg");
        for (size_t k = 0; k < channels.size(); ++k)
            doc->m_root->addChild(rtdTags[RTD_OBJ])->addVirtChildren(rtdTags + RTD_IDX, index++, RTD_IDX);
    }
    return doc;
}
