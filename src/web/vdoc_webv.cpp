// The "webv" document: the web components that pages and the Sedona
// application exchange values through.
#include <cstdio>

#include "core/util.h"
#include "core/web_components.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

// Shows each web component as a "c" group whose virtual children read and write the component's
// fields directly. An element's number holds the component index and a tag, the tag being the
// name's position in this array, so the array and the enum must change together. The get and set
// hooks both go through componentOf, which keeps the index within client_webc.
const char* const webvTags[] = {"webv", "c", "ctl", "val", "min", "max", "placed", nullptr};

enum webv_tag_t : uint32_t {
    WEBV_CTL = 2,
    WEBV_VAL = 3,
    WEBV_MIN = 4,
    WEBV_MAX = 5,
    WEBV_PLACED = 6,
};

// The component an element shows; NULL for the root, the groups and
// numbers beyond the components.
web_component_t* componentOf(const Element* e) {
    if (vdocPlain(e) || !client_webc || vdocInstance(e) >= static_cast<uint32_t>(client_webc_qty)) return nullptr;
    return &client_webc[vdocInstance(e)];
}

void appendReal(std::string& out, float value) {
    char buf[64];
    // Three decimals, so 21.5 reads 21.500; even the largest float needs fewer than 64 characters.
    std::snprintf(buf, sizeof buf, "%.03f", static_cast<double>(value));
    out += buf;
}

void webvGetText(Element* e, std::string& out) {
    web_component_t* c = componentOf(e);
    if (!c) return;
    switch (vdocTag(e)) {
        case WEBV_CTL:
            out += c->output_cfg.load() != 0 ? "1" : "0";
            break;
        case WEBV_VAL:
            appendReal(out, c->value.load());
            break;
        case WEBV_MIN:
            appendReal(out, c->min_value.load());
            break;
        case WEBV_MAX:
            appendReal(out, c->max_value.load());
            break;
        case WEBV_PLACED:
            out += c->placed.load() ? "1" : "0";
            break;
        default:
            out += "0";
            break;
    }
}

int webvSetText(Element* e, const char* text) {
    web_component_t* c = componentOf(e);
    if (!c) return -1;
    if (!text) text = "";
    if (vdocTag(e) == WEBV_VAL) c->value.store(static_cast<float>(decimalReal(text)));
    // Only the first character counts: "0" clears the mark, while "1" and an empty text set it.
    if (vdocTag(e) == WEBV_PLACED) c->placed.store(text[0] != '0' ? 1 : 0);
    return 0;
}

}  // namespace

Document* orvWebv_setup() {
    Document* doc = makeVirtualDoc("webv", webvTags[0], webvGetText, webvSetText, nullptr, true);
    // The component count must be known before this runs, as the groups are created once, here.
    // Tags start at 2 because "ctl" is entry 2.
    for (int32_t k = 0; k < client_webc_qty; ++k)
        doc->m_root->addChild(webvTags[1])->addVirtChildren(webvTags + 2, k, 2);
    return doc;
}
