// A small point table built in-process: a configuration text saved in a
// temporary build folder becomes cfg, a model becomes platform, and the
// point table, the first-start check, the published client_obj and the
// object table are built as start-up builds them.
#pragma once

#include <string>
#include <vector>

#include "core/plat_def.h"
#include "../support/test_support.h"

namespace qxtest {

// A model with these channel counts and retained counts.
plat_def_t pointModel(int uip, int bip, int aop, int bop, int vrt, int uipRtc = 0, int vrtRtc = 0);

// One chn_cfg element: name and instance attributes, the bac_type and
// chn_type texts, every other key with a neutral default unless `extra`
// gives the element itself (extra children replace the defaults).
std::string chn(const std::string& name, int instance, const std::string& bacType, const std::string& chnType,
                const std::string& extra = "");
std::string unit(const std::string& type, const std::vector<std::string>& channels);
// A main configuration with the given units after a few device keys.
std::string orvCfgWith(const std::vector<std::string>& units);

class PointFixture {
public:
    PointFixture(const std::string& cfgXml, const plat_def_t& model);
    ~PointFixture();
    PointFixture(const PointFixture&) = delete;
    PointFixture& operator=(const PointFixture&) = delete;
    // The saved orv_cfg.xml.
    std::string savedCfg() const;
    std::string cfgPath() const { return m_dir / "orv_cfg.xml"; }
    // The chn_cfg child text of point i in memory ("" when missing).
    std::string childText(int i, const char* name) const;

private:
    TempDir m_dir;
    plat_def_t m_model;
};

}  // namespace qxtest
