// Opening the main configuration through the real program: the repair
// chain with its log lines in order, and the key migration.
#include "../support/work_folder.h"

#include <gtest/gtest.h>

namespace {

using qxtest::StartResult;
using qxtest::WorkFolder;
using Records = std::vector<std::pair<std::string, std::string>>;

const char kRepairNeedle[] = "orv_cfg.xml";

StartResult start(const WorkFolder& wf) {
    return qxtest::startProgram(wf, {"-build=3.1.0-KA-X"});
}

// A usable main configuration told apart from the default by its instance.
std::string variant(const char* instance) {
    std::string text = qxtest::orvCfg();
    text.replace(text.find("instance=\"77\""), 13, std::string("instance=\"") + instance + "\"");
    return text;
}

// One repair case: the files of the build folder before the start (a null
// content means absent), the log lines about orv_cfg.xml in order, the exit
// code and the files afterwards.
struct RepairRow {
    const char* what;
    std::vector<std::pair<std::string, const char*>> before;
    Records log;
    int exitCode;
    std::vector<std::pair<std::string, const char*>> after;
};

const char kDamaged[] = "<orv_cfg instance=\"9\"><unit_cfg>";
const std::string kBackup = variant("5");
const std::string kRecovery = variant("6");
const std::string kDefault = qxtest::orvCfg();

const char kUnableMain[] = "Unable to open orv_cfg.xml...attempting to open backup and/or recovery file";
const char kReplacing[] = "Replacing missing or damaged: orv_cfg.xml";

const RepairRow kRepairs[] = {
    {"usable file with a stale backup: the backup goes, the file stays",
     {{"orv_cfg.xml.bak", kBackup.c_str()}},
     {{"WARN", "Deleting backup file created while saving orv_cfg.xml"},
      {"WARN", "Changes to orv_cfg.xml were not saved"}},
     0,
     {{"orv_cfg.xml", kDefault.c_str()}, {"orv_cfg.xml.bak", nullptr}}},
    {"missing file, usable backup: rewritten from the backup",
     {{"orv_cfg.xml", nullptr}, {"orv_cfg.xml.bak", kBackup.c_str()}},
     {{"ERROR", kUnableMain}, {"WARN", "Using backup file orv_cfg.xml.bak"}, {"INFO", kReplacing}},
     0,
     {{"orv_cfg.xml", kBackup.c_str()}, {"orv_cfg.xml.bak", nullptr}, {"orv_cfg.xml.damaged", nullptr}}},
    {"damaged file and backup: rewritten from the recovery copy, which stays; the damaged file is set aside",
     {{"orv_cfg.xml", kDamaged}, {"orv_cfg.xml.bak", ""}, {"orv_cfg.xml.recovery", kRecovery.c_str()}},
     {{"ERROR", kUnableMain},
      {"ERROR", "Backup file exists, but unable to open/parse orv_cfg.xml.bak"},
      {"WARN", "Using recovery file orv_cfg.xml.recovery"},
      {"INFO", kReplacing}},
     0,
     {{"orv_cfg.xml", kRecovery.c_str()}, {"orv_cfg.xml.bak", nullptr},
      {"orv_cfg.xml.recovery", kRecovery.c_str()}, {"orv_cfg.xml.damaged", kDamaged}}},
    {"nothing usable: start-up stops, the damaged file is kept aside",
     {{"orv_cfg.xml", "not xml"}, {"orv_cfg.xml.recovery", "<orv_cfg"}},
     {{"ERROR", kUnableMain},
      {"FATAL", "Unable to open orv_cfg.xml.recovery"},
      {"FATAL", "Unable to open orv_cfg.xml or orv_cfg.xml.recovery"}},
     1,
     {{"orv_cfg.xml", nullptr}, {"orv_cfg.xml.damaged", "not xml"}, {"orv_cfg.xml.recovery", "<orv_cfg"}}},
};

TEST(CheckDoc, RepairChainOfTheMainConfiguration) {
    for (const auto& row : kRepairs) {
        WorkFolder wf;
        for (const auto& f : row.before) {
            if (f.second)
                wf.writeCfg(f.first, f.second);
            else
                wf.removeCfg(f.first);
        }
        StartResult r = start(wf);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.what;
        EXPECT_EQ(qxtest::only(r.log, {kRepairNeedle}), row.log) << row.what;
        for (const auto& f : row.after) {
            if (f.second)
                EXPECT_EQ(qxtest::readFile(wf.cfgPath(f.first)), f.second) << row.what << ": " << f.first;
            else
                EXPECT_FALSE(qxtest::fileExists(wf.cfgPath(f.first))) << row.what << ": " << f.first;
        }
    }
}

TEST(CheckDoc, OtherDocumentsUseTheSameChain) {
    WorkFolder wf;
    wf.removeCfg("webc.xml");
    wf.writeCfg("webc.xml.recovery", "<webc>\n\t<c>3</c>\n</webc>\n");
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qxtest::only(r.log, {"webc.xml"}),
              (Records{{"ERROR", "Unable to open webc.xml...attempting to open backup and/or recovery file"},
                       {"WARN", "Using recovery file webc.xml.recovery"},
                       {"INFO", "Replacing missing or damaged: webc.xml"}}));
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("webc.xml")), "<webc>\n\t<c>3</c>\n</webc>\n");
}

const char kPeerBlock[] =
    "\t<enable_p2p>0</enable_p2p>\n\t<enable_mstp>0</enable_mstp>\n\t<bac_timetrans>0</bac_timetrans>\n"
    "\t<enable_ttutc>0</enable_ttutc>\n\t<enable_ttbip>0</enable_ttbip>\n\t<enable_ttmstp>0</enable_ttmstp>\n"
    "\t<p2p_server>0.0.0.0</p2p_server>\n\t<p2p_poll_delay>1000</p2p_poll_delay>\n"
    "\t<p2p_retry_delay>10</p2p_retry_delay>\n\t<p2p_client_timeout>10</p2p_client_timeout>\n"
    "\t<ss_latitude>51.4779</ss_latitude>\n\t<ss_longitude>-0.0015</ss_longitude>\n";

std::string without(std::string keys, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        size_t at = keys.find("\t<" + n + ">");
        size_t end = keys.find('\n', at);
        keys.erase(at, end - at + 1);
    }
    return keys;
}

TEST(Migration, APeerlessConfigurationGainsTheTwelveKeysBeforeTheFirstUnit) {
    WorkFolder wf;
    std::string keys = without(qxtest::defaultKeys(), {"enable_p2p", "enable_mstp"});
    wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(keys));
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    std::string saved = qxtest::readFile(wf.cfgPath("orv_cfg.xml"));
    EXPECT_EQ(saved, qxtest::orvCfg(keys + kPeerBlock));
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml.recovery")), saved);
}

TEST(Migration, WithoutUnitsEverythingIsAppendedInOrder) {
    WorkFolder wf;
    std::string keys = without(qxtest::defaultKeys(), {"bac_ife", "enable_modbus", "enable_wallset", "enable_p2p",
                                                       "enable_mstp"});
    wf.writeCfg("orv_cfg.xml", "<orv_cfg instance=\"77\">\n" + keys + "</orv_cfg>\n");
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml")),
              "<orv_cfg instance=\"77\">\n" + keys +
                  "\t<bac_ife>WIRED</bac_ife>\n\t<enable_modbus>0</enable_modbus>\n"
                  "\t<enable_wallset>0</enable_wallset>\n" + kPeerBlock + "</orv_cfg>\n");
}

TEST(Migration, OnlyAppendedKeysMissingIsNotSaved) {
    WorkFolder wf;
    std::string text = qxtest::orvCfg(without(qxtest::defaultKeys(), {"bac_ife"}));
    wf.writeCfg("orv_cfg.xml", text);
    StartResult r = start(wf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml")), text);
    EXPECT_FALSE(qxtest::fileExists(wf.cfgPath("orv_cfg.xml.recovery")));
}

}  // namespace
