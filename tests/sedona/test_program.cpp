// The VM thread inside the real program: started by start-up with the
// build folder as its home, its messages in the system log at their levels.
#include <gtest/gtest.h>

#include "../support/work_folder.h"
#include "svm_test_util.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Each test fills a work folder with a configuration that switches the VM on and, but for the
// missing-image case, with a small assembled image, then runs the real program on it. runVm waits
// for a message in the program's output, asks the program to end and reads the log only after it
// has exited, so that the records are complete. It expects exit code 0 in every test, so a VM that
// fails must not take the program down. These texts pick the VM's records out of the log.
const std::vector<std::string> kVmMessages = {"SVM", "Sedona VM", "Cannot", "Moving", "Recovery", "Restarting"};

std::string withSedona() {
    std::string keys = qxtest::defaultKeys();
    // 16 is the length of "<enable_sedona>0", so only the digit changes. If the default keys lost
    // that text, find would give npos and replace would throw std::out_of_range.
    keys.replace(keys.find("<enable_sedona>0"), 16, "<enable_sedona>1");
    return qxtest::orvCfg(keys);
}

std::string bytesOf(const std::string& text) {
    std::vector<uint8_t> b = svmtest::assembleText(text);
    return std::string(b.begin(), b.end());
}

// The result becomes the operand of LoadIntU1, which is one byte, so only 0 to 255 can be
// assembled.
std::string resultImage(int result) {
    return "main Main\nmethod Main 2 0\nLoadIntU1 " + std::to_string(result) + "\nReturnPop\nend\n";
}

// Runs the program until the VM thread's last message is in the system log,
// then ends it with the kill marker; returns the VM's records.
Records runVm(const qxtest::WorkFolder& wf, const std::string& last) {
    qxtest::Process p(
        {QX_QUARVEX_BIN, "-build=3.1.0-KA-X", "-no_browser", "-web_port=" + std::to_string(qxtest::freePort()),
         "-bac_ip=127.0.0.1:" + std::to_string(qxtest::freePort())},
        wf.path());
    // Stops early if the program ends by itself. Running into the 20 seconds is not reported here;
    // it shows when the caller compares the records.
    qxtest::waitFor(20000, [&] { return !p.running() || p.out().find(last) != std::string::npos; });
    qxtest::writeFile(wf / "emu-kill", "");
    EXPECT_EQ(p.wait(20000), 0) << p.out();
    return qxtest::only(qxtest::readSystemLog(wf / "logs/Quarvex"), kVmMessages);
}

TEST(VmInProgram, RunsTheImageOfTheBuildFolderAndQuits) {
    qxtest::WorkFolder wf;
    wf.writeCfg("orv_cfg.xml", withSedona());
    wf.writeCfg("kits.scode", bytesOf(resultImage(0)));
    wf.writeCfg("app.sab", "sab");
    Records log = runVm(wf, "Sedona SVM Quitting\n");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], (std::pair<std::string, std::string>("INFO", "Sedona VM Quarvex 4.0.0")));
    EXPECT_EQ(log[log.size() - 2], (std::pair<std::string, std::string>("INFO", "Running SVM in Platform Mode")));
    EXPECT_EQ(log.back(), (std::pair<std::string, std::string>("INFO", "Sedona SVM Quitting")));
}

TEST(VmInProgram, AnUnhandledResultIsAnError) {
    qxtest::WorkFolder wf;
    wf.writeCfg("orv_cfg.xml", withSedona());
    wf.writeCfg("kits.scode", bytesOf(resultImage(100)));
    Records log = runVm(wf, "Cannot run VM (100)\n");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (std::pair<std::string, std::string>("ERROR", "Cannot run VM (100)")));
}

TEST(VmInProgram, AFailedRecoveryIsAnError) {
    qxtest::WorkFolder wf;
    wf.writeCfg("orv_cfg.xml", withSedona());
    wf.writeCfg("kits.scode", bytesOf(resultImage(42)));
    // The recovery image gives 42 as well. The first 42 brings in the recovery files, the second
    // is final: two runs, one replacement and then the error.
    wf.writeCfg("kits.scode.recovery", bytesOf(resultImage(42)));
    Records log = runVm(wf, "Cannot run VM with Recovery Files (42)\n");
    EXPECT_EQ(qxtest::only(log, {"Recovery", "Platform Mode"}),
              (Records{{"INFO", "Running SVM in Platform Mode"},
                       {"INFO", "Replacing with Recovery files..."},
                       {"INFO", "Running SVM in Platform Mode"},
                       {"ERROR", "Cannot run VM with Recovery Files (42)"}}));
}

// No kits.scode is written, so loading fails before any code runs. runVm still expects the program
// to exit with 0.
TEST(VmInProgram, AMissingImageIsFatalForTheVmOnly) {
    qxtest::WorkFolder wf;
    wf.writeCfg("orv_cfg.xml", withSedona());
    Records log = runVm(wf, "Cannot load input file");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().first, "FATAL");
    // rfind with position 0 finds the text only at the very start, so this is a prefix test; the
    // path that follows differs from run to run.
    EXPECT_EQ(log.back().second.rfind("Cannot load input file (4): ", 0), 0u) << log.back().second;
    EXPECT_NE(log.back().second.find("platforms/3.1.0-KA-X/kits.scode"), std::string::npos);
}

}  // namespace
