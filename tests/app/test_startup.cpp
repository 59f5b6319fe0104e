// The real program in a temporary working folder: every start-up failure
// with its message, level and exit code, the echo of options, the modes,
// and the main loop's kill marker.
#include "app/app.h"
#include "core/globals.h"
#include "../support/work_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>

namespace {

using qxtest::StartResult;
using qxtest::WorkFolder;
using Records = std::vector<std::pair<std::string, std::string>>;

std::string usageText() {
    testing::internal::CaptureStdout();
    showUsage();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

void expectCleanKill(const WorkFolder& wf, const StartResult& r) {
    EXPECT_TRUE(r.reachedMainLoop) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(qxtest::fileExists(wf / "emu-kill"));
    EXPECT_FALSE(qxtest::fileExists(wf / "emu-restart"));
    EXPECT_FALSE(qxtest::fileExists(wf / "emu-exit"));
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back(), (std::pair<std::string, std::string>("INFO", "Quarvex killed: exiting...")));
}

struct FailureRow {
    const char* what;
    const char* build;
    std::function<void(const WorkFolder&)> setup;
    std::vector<std::string> args;  // -build=<build> comes first unless the row says otherwise
    const char* message;
    bool usage;
};

const FailureRow kFailures[] = {
    {"bad option", "3.1.0-KA-X", nullptr, {"-bogus"}, "Command line parsing error", true},
    {"no build folder", nullptr, nullptr, {}, "Platform not specified", true},
    {"manifest missing",
     "3.1.0-KA-X",
     [](const WorkFolder& wf) { wf.removeCfg("platformManifest.xml"); },
     {},
     "Unable to open platform manifest...missing?",
     true},
    {"manifest unparsable",
     "3.1.0-KA-X",
     [](const WorkFolder& wf) { wf.writeCfg("platformManifest.xml", "<platformManifest platformId=\"x\""); },
     {},
     "Unable to open platform manifest...missing?",
     true},
    {"empty platform id",
     "3.1.0-KA-X",
     [](const WorkFolder& wf) { wf.writeCfg("platformManifest.xml", "<platformManifest platformId=\"\"/>"); },
     {},
     "Unable to read platform ID",
     true},
    {"no platform id",
     "3.1.0-KA-X",
     [](const WorkFolder& wf) { wf.writeCfg("platformManifest.xml", "<platformManifest/>"); },
     {},
     "Unable to read platform ID",
     true},
    {"folder name without dash", "310KAX", nullptr, {}, "Bad platform folder name", false},
    {"2-byte plat_def.bin",
     "3.1.0-KA-X",
     [](const WorkFolder& wf) { wf.writeCfg("plat_def.bin", "\x01\x02"); },
     {},
     "Unknown platform specified",
     true},
    {"no model of that name", "3.1.0-NOPE", nullptr, {}, "Unknown platform specified", true},
    {"model names are case-sensitive", "3.1.0-ka-x", nullptr, {}, "Unknown platform specified", true},
    {"main configuration unusable",
     "3.1.0-KA-X",
     [](const WorkFolder& wf) { wf.writeCfg("orv_cfg.xml", "<orv_cfg>"); },
     {},
     "Unable to open orv_cfg.xml or orv_cfg.xml.recovery",
     false},
    {"webc.xml missing",
     "3.1.0-KA-X",
     [](const WorkFolder& wf) { wf.removeCfg("webc.xml"); },
     {},
     "Unable to open webc.xml or webc.xml.recovery",
     false},
};

TEST(StartupFailure, EachEndsWithItsFatalLineAndExitCode1) {
    for (const auto& row : kFailures) {
        WorkFolder wf(row.build ? row.build : "3.1.0-KA-X");
        if (row.setup) row.setup(wf);
        std::vector<std::string> args = row.args;
        if (row.build) args.insert(args.begin(), std::string("-build=") + row.build);
        StartResult r = qxtest::startProgram(wf, args);
        EXPECT_EQ(r.exitCode, 1) << row.what;
        ASSERT_FALSE(r.log.empty()) << row.what << "\n" << r.out;
        EXPECT_EQ(r.log.back(), (std::pair<std::string, std::string>("FATAL", row.message))) << row.what;
        size_t usageAt = r.out.find(usageText());
        size_t messageAt = r.out.find(std::string(row.message) + "\n");
        EXPECT_NE(messageAt, std::string::npos) << row.what;
        if (row.usage)
            EXPECT_LT(usageAt, messageAt) << row.what << ": the usage text comes first";
        else
            EXPECT_EQ(r.out.find("Usage: Quarvex"), std::string::npos) << row.what;
    }
}

// All but the Haystack tags, which only the Haystack document needs: the
// controller starts without them.
TEST(StartupFailure, EachOptionalDocumentOfTheModelIsRequired) {
    for (size_t i = 0; i < qxtest::kFullModelDocCount; ++i) {
        std::string name = qxtest::kFullModelDocs[i];
        WorkFolder wf("1.0-FULL");
        wf.removeCfg(name);
        StartResult r = qxtest::startProgram(wf, {"-build=1.0-FULL"});
        if (name == "haystack_tags.xml") {
            expectCleanKill(wf, r);
            EXPECT_EQ(
                qxtest::only(r.log, {" or haystack_tags.xml.recovery", "haystack_cfg"}),
                (Records{{"ERROR", "Unable to open haystack_tags.xml or haystack_tags.xml.recovery"},
                         {"ERROR", "Unable to create haystack_cfg.xml virtual file: no usable haystack_tags.xml"}}));
            for (const auto& record : r.log) EXPECT_NE(record.first, "FATAL") << record.second;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << name;
        ASSERT_FALSE(r.log.empty()) << name;
        EXPECT_EQ(r.log.back(), (std::pair<std::string, std::string>(
                                    "FATAL", "Unable to open " + name + " or " + name + ".recovery")));
    }
}

TEST(StartupFailure, MissingOrUnreadablePlatDefIsAnErrorThenUnknownPlatform) {
    for (bool folder : {false, true}) {
        WorkFolder wf;
        wf.removeCfg("plat_def.bin");
        if (folder) qxtest::makeDirs(wf.cfgPath("plat_def.bin"));
        StartResult r = qxtest::startProgram(wf, {"-build=3.1.0-KA-X"});
        EXPECT_EQ(r.exitCode, 1) << folder;
        EXPECT_EQ(qxtest::only(r.log, {"plat_def", "Unknown platform"}),
                  (Records{{"ERROR", "Unable to open plat_def.bin"}, {"FATAL", "Unknown platform specified"}}))
            << folder;
    }
}

TEST(StartupFailure, BrowserThatCannotBeStarted) {
    WorkFolder wf;
    qxtest::makeDirs(wf / "emptybin");
    StartResult r = qxtest::startProgram(wf, {"-build=3.1.0-KA-X", "-web_port=" + std::to_string(qxtest::freePort())},
                                         false, {"PATH=" + (wf / "emptybin")});
    EXPECT_EQ(r.exitCode, 1);
    // The BACnet listener announces itself from its own thread, maybe after
    // the main thread's last line.
    EXPECT_EQ(qxtest::only(r.log, {"Unable to start", "Entering main loop"}),
              (Records{{"FATAL", "Unable to start browser"}}));
}

TEST(StartupFailure, LoggingThatCannotStartIsReportedOnStandardError) {
    WorkFolder wf;
    std::remove((wf / "logs/log_cfg.xml").c_str());
    qxtest::RunResult r = qxtest::run({QX_QUARVEX_BIN, "-build=3.1.0-KA-X", "-no_browser"}, wf.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Unable to initialize logging");
    EXPECT_EQ(r.out, "");
}

TEST(Startup, EchoesOptionsShowsTheBannerAndEntersTheMainLoop) {
    WorkFolder wf;
    int webPort = qxtest::freePort();
    int bacPort = qxtest::freePort();
    std::string bacIp = "127.0.0.1:" + std::to_string(bacPort);
    StartResult r = qxtest::startProgram(wf,
                                         {"-build=3.1.0-KA-X", "stray", "--bac_ip", bacIp, "-bac_m=255.0.0.0",
                                          "-web_port=" + std::to_string(webPort), "-no_b"},
                                         false);
    expectCleanKill(wf, r);
    EXPECT_EQ(r.out.rfind("-build=3.1.0-KA-X\n-bac_ip=" + bacIp +
                              "\n-bac_mask=255.0.0.0\n-web_port=" + std::to_string(webPort) + "\n-no_browser\n",
                          0),
              0u)
        << r.out;
    Records expected = {
        {"INFO", ""},
        {"INFO", "******Tolvanet : 1.0.34.1 : "},
        {"INFO", "Operating in emulator mode"},
        {"INFO", "KA-X firmware revision 3.1.0"},
        {"INFO", "Sedona disabled in configuration"},
        {"ERROR", "getKitDataFile(): platforms/3.1.0-KA-X/kits.scode not found"},
        {"INFO", "bacnet-ip : 3.1.0 : "},
        {"INFO", "Web server running on port " + std::to_string(webPort)},
        {"INFO", "System Time: "},
        {"INFO", "Entering main loop"},
        {"INFO", "Quarvex killed: exiting..."},
    };
    // The BACnet listener announces itself from its own thread, at no fixed
    // place among the main thread's lines.
    auto listener = std::find(r.log.begin(), r.log.end(),
                              std::make_pair(std::string("INFO"), std::string("bipListen() thread running")));
    ASSERT_NE(listener, r.log.end()) << r.out;
    r.log.erase(listener);
    ASSERT_EQ(r.log.size(), expected.size()) << r.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.log[i].first, expected[i].first) << i;
        EXPECT_EQ(r.log[i].second.rfind(expected[i].second, 0), 0u) << r.log[i].second;
    }
    // Each line carries the date and time its own file was compiled at, so
    // a build across midnight gives them different days.
    const std::string built = "[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} : [0-9]{2}:[0-9]{2}:[0-9]{2}";
    EXPECT_TRUE(std::regex_match(r.log[1].second, std::regex("\\*{6}Tolvanet : 1\\.0\\.34\\.1 : " + built + "\\*{6}")))
        << r.log[1].second;
    EXPECT_TRUE(std::regex_match(r.log[6].second, std::regex("bacnet-ip : 3\\.1\\.0 : " + built))) << r.log[6].second;
    EXPECT_NE(r.out.find("-no_browser\n\n******Tolvanet : "), std::string::npos)
        << "the banner starts with an empty line";
}

TEST(Startup, AKitListThatCannotBeReadIsAnErrorAndTheVmRefusesIt) {
    WorkFolder wf;
    std::string keys = qxtest::defaultKeys();
    keys.replace(keys.find("<enable_sedona>0"), 16, "<enable_sedona>1");
    wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(keys));
    qxtest::makeDirs(wf.cfgPath("kits.scode"));
    StartResult r = qxtest::startProgram(wf, {"-build=3.1.0-KA-X"});
    expectCleanKill(wf, r);
    EXPECT_EQ(qxtest::only(r.log, {"getKitDataFile"}),
              (Records{{"ERROR", "getKitDataFile(): cannot read platforms/3.1.0-KA-X/kits.scode"}}));
    Records vm = qxtest::only(r.log, {"Cannot load input file"});
    ASSERT_EQ(vm.size(), 1u) << r.out;
    EXPECT_EQ(vm[0].first, "FATAL");
}

// A service manager may start the program with a standard descriptor
// closed; the first file opened must not take its place.
TEST(Startup, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    const struct {
        int fd;
        const char* script;
    } rows[] = {
        {0, "exec \"$0\" \"$@\" <&-"},
        {1, "exec \"$0\" \"$@\" >&-"},
        {2, "exec \"$0\" \"$@\" 2>&-"},
    };
    for (const auto& row : rows) {
        WorkFolder wf;
        qxtest::Process p({"sh", "-c", row.script, QX_QUARVEX_BIN, "-build=3.1.0-KA-X", "-no_browser",
                           "-web_port=" + std::to_string(qxtest::freePort()),
                           "-bac_ip=127.0.0.1:" + std::to_string(qxtest::freePort())},
                          wf.path());
        ASSERT_TRUE(qxtest::waitFor(20000, [&] {
            return qxtest::readFile(wf / "logs/Quarvex").find("Entering main loop") != std::string::npos;
        })) << row.fd;
        for (int fd = 0; fd <= 2; ++fd) {
            std::string link = "/proc/" + std::to_string(p.pid()) + "/fd/" + std::to_string(fd);
            char target[4096] = {};
            ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << row.fd << ": " << link;
            if (fd == row.fd) {
                EXPECT_STREQ(target, "/dev/null") << row.fd;
            }
            EXPECT_EQ(std::string(target).find(wf.path()), std::string::npos) << row.fd << ": " << target;
        }
        qxtest::writeFile(wf / "emu-kill", "");
        EXPECT_EQ(p.wait(20000), 0) << row.fd;
    }
}

TEST(Startup, AModelWithEveryFeatureOpensItsDocuments) {
    WorkFolder wf("1.0-FULL");
    StartResult r = qxtest::startProgram(wf, {"-build=1.0-FULL", "-platform"});
    expectCleanKill(wf, r);
    EXPECT_EQ(qxtest::only(r.log, {"mode", "firmware"}),
              (Records{{"INFO", "Operating in platform mode"}, {"INFO", "FULL firmware revision 1.0.34.1"}}));
}

TEST(Startup, AModelWithoutFeaturesOpensNoOptionalDocument) {
    WorkFolder wf;
    for (size_t i = 0; i < qxtest::kFullModelDocCount; ++i) wf.removeCfg(qxtest::kFullModelDocs[i]);
    std::string keys = qxtest::defaultKeys();
    keys.replace(keys.find("<enable_p2p>0"), 13, "<enable_p2p>1");
    wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(keys));
    StartResult r = qxtest::startProgram(wf, {"-build=3.1.0-KA-X", "-platform"});
    expectCleanKill(wf, r);
    for (size_t i = 0; i < qxtest::kFullModelDocCount; ++i)
        EXPECT_FALSE(qxtest::fileExists(wf.cfgPath(qxtest::kFullModelDocs[i])));
}

TEST(Startup, RecoveryModeReachesTheMainLoopAndLeavesTheLoginOnDisk) {
    WorkFolder wf;
    std::string before = qxtest::readFile(wf.cfgPath("orv_cfg.xml"));
    StartResult r = qxtest::startProgram(wf, {"-build=3.1.0-KA-X", "-recovery"}, true,
                                         {"QUARVEX_RECOVERY_USER=fixer", "QUARVEX_RECOVERY_PASSWORD=tmp"});
    expectCleanKill(wf, r);
    EXPECT_NE(r.out.find("-recovery\n"), std::string::npos);
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml")), before);
}

TEST(Startup, Tm640ModeRunsOnlyTheBoardDocuments) {
    WorkFolder wf;
    wf.removeCfg("webc.xml");
    StartResult r = qxtest::startProgram(wf, {"-build=3.1.0-KA-X", "-tm640"});
    expectCleanKill(wf, r);
    EXPECT_EQ(qxtest::only(r.log, {"TM640"}), (Records{{"INFO", "Operating in TM640 mode"}}));
    EXPECT_TRUE(qxtest::only(r.log, {"Sedona disabled"}).empty()) << "the enable switches are not read";
    EXPECT_EQ(qxtest::only(r.log, {"Web server running"}).size(), 1u);
}

}  // namespace
