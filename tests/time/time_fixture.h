// The time tests' controller: orv_cfg.xml holding the time keys, a model
// with or without schedules, schedule_cfg.xml, and every time setting back
// at its start value afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "time/time_private.h"

namespace qxtime {

// The seventeen time keys in their order, with a text each.
using Keys = std::vector<std::pair<std::string, std::string>>;
Keys allKeys();
// The keys as children of orv_cfg, one per line.
std::string cfgWith(const Keys& keys);

class TimeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Replaces orv_cfg.xml (or schedule_cfg.xml) in memory.
    void setCfg(const std::string& xml);
    void setScheduleCfg(const std::string& xml);
    // The model's schedule value.
    void setScheduleFeature(int value) { m_model.schedule = static_cast<int8_t>(value); }

private:
    plat_def_t m_model{};
};

// The process's own zone set to a TZ text (such as "JST-9" or ":/path"),
// for one scope.
class ProcessZone {
public:
    explicit ProcessZone(const std::string& tz);
    ~ProcessZone();
    ProcessZone(const ProcessZone&) = delete;
    ProcessZone& operator=(const ProcessZone&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

// Epoch seconds of a date and time in UTC (month 1-12).
time_t utc(int y, int m, int d, int h = 0, int min = 0);

// Every setting, the published times, the schedules and the test clock at
// their start values.
void resetTimeState();

}  // namespace qxtime
