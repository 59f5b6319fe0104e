#include "point_fixture.h"

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/rtc_memory.h"
#include "core/util.h"

namespace qxtest {

namespace {

// Every key a chn_cfg carries, with the text a channel gets unless the
// test names the key.
const char* const kDefaults[][2] = {
    {"bac_units", "NO_UNITS"}, {"temp_units", "CELSIUS"}, {"inp_level_lo", "0"}, {"inp_level_hi", "0"},
    {"hoa_switch", "AUTO"},    {"override_val", "0"},     {"initial_val", "0"},  {"bac_cov_inc", "1.0"},
    {"bac_desc", "a channel"}, {"limit_hi", "100"},
};

}  // namespace

plat_def_t pointModel(int uip, int bip, int aop, int bop, int vrt, int uipRtc, int vrtRtc) {
    plat_def_t m{};
    m.type = PLAT_KA;
    m.model = "Point test model";
    m.name = "PT";
    m.uip = uip;
    m.bip = bip;
    m.aop = aop;
    m.bop = bop;
    m.vrt = vrt;
    m.uip_rtc = uipRtc;
    m.vrt_rtc = vrtRtc;
    return m;
}

std::string chn(const std::string& name, int instance, const std::string& bacType, const std::string& chnType,
                const std::string& extra) {
    std::string x = "<chn_cfg name=\"" + name + "\" instance=\"" + std::to_string(instance) + "\">";
    x += "<bac_type>" + bacType + "</bac_type><chn_type>" + chnType + "</chn_type>";
    // A default is left out when its exact opening tag occurs in extra: "<limit_hi>50</limit_hi>"
    // drops the 100. A tag written with attributes would not match, and both elements would
    // appear.
    for (const auto& d : kDefaults)
        if (extra.find(std::string("<") + d[0] + ">") == std::string::npos)
            x += std::string("<") + d[0] + ">" + d[1] + "</" + d[0] + ">";
    return x + extra + "</chn_cfg>";
}

std::string unit(const std::string& type, const std::vector<std::string>& channels) {
    std::string x = "<unit_cfg type=\"" + type + "\">";
    for (const auto& c : channels) x += c;
    return x + "</unit_cfg>";
}

std::string orvCfgWith(const std::vector<std::string>& units) {
    std::string x =
        "<orv_cfg instance=\"77\" name=\"Test device\"><netmask>255.255.0.0</netmask>"
        "<bac_bbmd_ip>192.168.1.20</bac_bbmd_ip><bac_ttl>600</bac_ttl>";
    for (const auto& u : units) x += u;
    return x + "</orv_cfg>";
}

// platform points at the fixture's own copy of the model, so a temporary from pointModel may be
// passed in.
PointFixture::PointFixture(const std::string& cfgXml, const plat_def_t& model) : m_model(model) {
    writeFile(cfgPath(), cfgXml);
    cfg = new Document(cfgPath().c_str());
    platform = &m_model;
    // Created once and kept: the destructor leaves the mutex for the next fixture.
    if (!obj_data_mtx) mtxInit(&obj_data_mtx);
    clearRtcMemory();
    vtResetFlag = 0;
    loadPointTable();
    rtcFirstStartCheck();
    publishPointTable();
    init_objects(&bacnet_object);
}

PointFixture::~PointFixture() {
    delete[] bacnet_object.objects;
    bacnet_object = bac_object_table_t{0, nullptr, 0};
    client_obj = nullptr;
    client_obj_qty = 0;
    obj_ele.clear();
    obj_data.clear();
    unit_data.clear();
    updateMaps();
    delete cfg;
    cfg = nullptr;
    platform = nullptr;
}

std::string PointFixture::savedCfg() const { return readFile(cfgPath()); }

// The text is copied into the result while the tree lock is still held. An index out of range
// makes at() throw.
std::string PointFixture::childText(int i, const char* name) const {
    DocTreeLock lock(cfg);
    const char* t = obj_ele.at(i)->getChildText(name);
    return t ? t : "";
}

}  // namespace qxtest
