// The platform model: the model table and the selection of the build
// folder's model from plat_def.bin.
#include "core/plat_def.h"

#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "platform/table.h"
#include "logging/logging.h"
#include "xml/xml.h"

// Turns the build folder's scrambled definition file into one filled plat_def_t. readPlatformModel
// loads and descrambles the file, selectPlatformModel parses the text and looks for the definition
// with the wanted name, and fillModel copies its elements into the record, driven by the flag and
// count tables. The model and name texts go into the two global buffers here, which every filled
// record points to, so a later selection also changes the texts seen through an earlier one.
// Setting platform is left to the caller; until then the queries on it answer as for no model.
plat_def_t* platform = nullptr;
char plat_model[128];
char plat_name[32];

namespace {

struct plat_map_t {
    int32_t type;
    const char* code;
};

const plat_map_t plat_map[] = {
    {PLAT_KA, "KA"}, {PLAT_KB, "KB"}, {PLAT_KC, "KC"}, {PLAT_KD, "KD"}, {PLAT_KE, "KE"},         {PLAT_KF, "KF"},
    {PLAT_KG, "KG"}, {PLAT_KH, "KH"}, {PLAT_KJ, "KJ"}, {PLAT_KK, "KK"}, {PLAT_KL, "KL"},         {PLAT_KM, "KM"},
    {PLAT_KN, "KN"}, {PLAT_KP, "KP"}, {PLAT_KQ, "KQ"}, {PLAT_KR, "KR"}, {PLAT_KS, "KS"},         {PLAT_KT, "KT"},
    {PLAT_KU, "KU"}, {PLAT_KV, "KV"}, {PLAT_KW, "KW"}, {PLAT_KX, "KX"}, {PLAT_UNKNOWN, nullptr},
};

// Flag fields of plat_def_t and their elements: 1 when the text begins '1'.
struct plat_flag_t {
    const char* element;
    uint8_t plat_def_t::*field;
};

const plat_flag_t plat_flags[] = {
    {"wifi", &plat_def_t::wifi},
    {"client", &plat_def_t::client},
    {"mstp", &plat_def_t::mstp},
    {"modbus", &plat_def_t::modbus},
    {"wallsetter", &plat_def_t::wallsetter},
    {"cloud", &plat_def_t::cloud},
    {"weather", &plat_def_t::weather},
    {"email", &plat_def_t::email},
    {"haystack", &plat_def_t::haystack},
    {"pb_reset", &plat_def_t::pb_reset},
    {"fram", &plat_def_t::fram},
    {"rtc", &plat_def_t::rtc},
    {"serial_dev", &plat_def_t::serial_dev},
};

// Count fields and the value they take when their element is missing.
struct plat_count_t {
    const char* element;
    int32_t plat_def_t::*field;
    int32_t missing;
};

const plat_count_t plat_counts[] = {
    {"uip", &plat_def_t::uip, 1},         {"bip", &plat_def_t::bip, 1}, {"aop", &plat_def_t::aop, 1},
    {"bop", &plat_def_t::bop, 1},         {"vrt", &plat_def_t::vrt, 1}, {"uip_rtc", &plat_def_t::uip_rtc, 0},
    {"vrt_rtc", &plat_def_t::vrt_rtc, 0},
};

// The leading digits of a count; a number beyond 32 bits stays the largest.
int32_t leadingDigits(const char* text) {
    int64_t v = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(v);
}

// The stored text of a present element, "" when it has none.
const char* textOf(Element* e) { return e->m_text ? e->m_text : ""; }

// strncpy writes no terminator when src fills the space, so the last byte is set here; plat_name
// thus keeps at most 31 characters.
void copyCut(char* dst, size_t size, const char* src) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

void fillModel(Element* def, const std::string& name, plat_def_t* out) {
    *out = plat_def_t{};
    out->type = convertType(def->getChildText("type"));
    Element* model = def->getChild("model");
    copyCut(plat_model, sizeof plat_model, model ? textOf(model) : "");
    copyCut(plat_name, sizeof plat_name, name.c_str());
    out->model = plat_model;
    out->name = plat_name;
    for (const auto& f : plat_flags) {
        Element* e = def->getChild(f.element);
        // Only the first character counts: "1" and "10" set the flag, "true", an empty text or a
        // missing element clear it.
        out->*f.field = e && textOf(e)[0] == '1';
    }
    Element* sched = def->getChild("schedule");
    out->schedule = sched ? static_cast<int8_t>(textOf(sched)[0] - '0') : 0;
    for (const auto& c : plat_counts) {
        Element* e = def->getChild(c.element);
        out->*c.field = e ? leadingDigits(textOf(e)) : c.missing;
    }
}

}  // namespace

int32_t convertType(const char* code) {
    const plat_map_t* row = code ? findRow(plat_map, &plat_map_t::code, code) : nullptr;
    return row ? row->type : PLAT_UNKNOWN;
}

// Relies on the order of plat_type_t: a type inserted between PLAT_KL and PLAT_KX would join the
// range.
bool isOrvellaPlatform() { return platform && platform->type >= PLAT_KL && platform->type <= PLAT_KX; }

int64_t physicalChannelCount(const plat_def_t* model) {
    if (!model) return 0;
    // Widening the first operand makes each addition 64-bit; four counts of 2147483647 add up to
    // 8589934588.
    return static_cast<int64_t>(model->uip) + model->bip + model->aop + model->bop;
}

int selectPlatformModel(const std::string& text, const std::string& name, plat_def_t* out) {
    Document defs(DOC_FILE, "platDefs");
    if (!defs.parseData(text.data(), static_cast<int>(text.size())) || !defs.m_root) return -1;
    std::vector<Element*> models;
    defs.m_root->getChildren(models, "platform");
    for (Element* def : models) {
        Element* defName = def->getChild("name");
        // A definition without a name ends the search at once, even if a later one would match. On
        // every -1 `out` is left as it was.
        if (!defName) return -1;
        if (name == textOf(defName)) {
            fillModel(def, name, out);
            return 0;
        }
    }
    return -1;
}

int readPlatformModel(const std::string& folder, const std::string& name, plat_def_t* out) {
    // A file that cannot be read (a folder, say) counts as one that cannot
    // be opened.
    std::string file;
    // The folder is joined as it stands, so it must end with its separator.
    if (platReadFile(folder + "plat_def.bin", &file) != 0) {
        log_sys(LOG_ERROR, "Unable to open plat_def.bin");
        return -1;
    }
    return selectPlatformModel(platDefDescramble(file), name, out);
}
