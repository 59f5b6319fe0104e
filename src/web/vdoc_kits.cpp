// The "kits" document: the kits of the loaded Sedona image, read-only.
#include <cstdio>

#include "core/kit_list.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

// An entry's position is its tag number, so the values of kit_tag_t must move with this list;
// nullptr ends it.
const char* const kitTags[] = {"kits", "kit", "name", "checksum", "version", nullptr};

enum kit_tag_t : uint32_t {
    KIT_NAME = 2,
    KIT_CHECKSUM = 3,
    KIT_VERSION = 4,
};

void kitsGetText(Element* e, std::string& out) {
    // The instance is the kit's index in kit_data, given at setup; the check comes before the
    // indexing, so with 3 kits an instance of 3 adds no text.
    if (vdocPlain(e) || vdocInstance(e) >= kit_data.size()) return;
    const kit_data_c& kit = kit_data[vdocInstance(e)];
    char buf[16];
    switch (vdocTag(e)) {
        case KIT_NAME:
            out += kit.name;
            break;
        case KIT_CHECKSUM:
            std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(kit.checksum));
            out += buf;
            break;
        case KIT_VERSION:
            out += kit.version;
            break;
        default:
            break;
    }
}

// Drops the text and gives 0, the same result rtdSetText gives for a tag it accepts without
// change.
int kitsSetText(Element*, const char*) { return 0; }

}  // namespace

Document* orvKit_setup() {
    Document* doc = makeVirtualDoc("kits", kitTags[0], kitsGetText, kitsSetText, nullptr, false);
    // Index k becomes the instance of the children, which is how kitsGetText finds the record
    // again.
    for (size_t k = 0; k < kit_data.size(); ++k)
        doc->m_root->addChild(kitTags[1])->addVirtChildren(kitTags + 2, static_cast<int>(k), 2);
    return doc;
}
