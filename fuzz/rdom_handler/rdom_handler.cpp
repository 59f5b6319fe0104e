// Arbitrary request bodies through the rdom handler, over a small
// configuration and the virtual documents start-up creates. Every input
// starts from the same documents, since commands change them.
#include <cstdint>
#include <cstdio>
#include <string>

#include "../../tests/support/controller_state.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "web/web.h"

namespace {

const char kOrvCfg[] =
    "<orv_cfg instance=\"7\" name=\"Fuzz\"><web_user>u</web_user><web_passwd>p</web_passwd>"
    "<unit_cfg type=\"PLATFORM\">"
    "<chn_cfg name=\"UI1\" instance=\"1\"><bac_type>ANALOG_INPUT</bac_type><chn_type>INPUT_10A</chn_type>"
    "<hoa_switch>AUTO</hoa_switch><override_val>0</override_val><initial_val>0</initial_val></chn_cfg>"
    "<chn_cfg name=\"BO1\" instance=\"2\"><bac_type>BINARY_OUTPUT</bac_type><chn_type>OUTPUT_RLY</chn_type>"
    "<hoa_switch>AUTO</hoa_switch><override_val>0</override_val><initial_val>0</initial_val></chn_cfg>"
    "</unit_cfg><unit_cfg type=\"VIRTUAL\">"
    "<chn_cfg name=\"AV &amp; 1\" instance=\"3\"><bac_type>ANALOG_VALUE</bac_type><chn_type>VIRTUAL</chn_type>"
    "<hoa_switch>AUTO</hoa_switch><override_val>0</override_val><initial_val>1.5</initial_val>"
    "<bac_desc>a&lt;b</bac_desc></chn_cfg></unit_cfg></orv_cfg>";
const char kWebc[] = "<webc><c>1</c><c>2</c></webc>";

plat_def_t model;

Document* parsed(const char* name, const char* text) {
    auto* doc = new Document(DOC_FILE, name);
    doc->parseData(text, static_cast<int>(std::char_traits<char>::length(text)));
    // Saves fail at once: nothing is written while fuzzing.
    doc->m_dir = "no-such-folder/";
    doc->addToList();
    return doc;
}

void rebuild() {
    qxtest::forgetControllerDocuments();
    cfg = parsed("orv_cfg.xml", kOrvCfg);
    webc = parsed("webc.xml", kWebc);
    qxtest::buildControllerState({{"sys", 0x1234, "1.0"}});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The handler and the documents print progress lines; the fuzzer's
    // own output goes to standard error.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    model.type = PLAT_KA;
    model.model = "Fuzz model";
    model.name = "F";
    model.uip = 1;
    model.bop = 1;
    model.vrt = 1;
    platform = &model;
    buildParam = "1.0-F";
    mtxInit(&obj_data_mtx);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    rebuild();
    std::string body(reinterpret_cast<const char*>(data), size);
    std::string reply;
    rdomHandler(body, reply);
    system_reset_flag = 0;
    config_changed = 0;
    return 0;
}
