// The whole start-up run in-process, so the state it leaves can be seen:
// a recovery start keeps the owner's login in the configuration, and an
// exit request ends the main loop with its marker.
#include "core/config_docs.h"
#include "app/app.h"
#include "core/globals.h"
#include "../support/work_folder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

TEST(StartupInProcess, RecoveryLoginNeverEntersTheConfiguration) {
    qxtest::WorkFolder wf;
    ASSERT_EQ(chdir(wf.path().c_str()), 0);
    setenv("QUARVEX_RECOVERY_USER", "fixer", 1);
    setenv("QUARVEX_RECOVERY_PASSWORD", "tmp-pass", 1);
    std::vector<std::string> args = {"quarvex", "-build=3.1.0-KA-X", "-recovery", "-no_browser",
                                     "-web_port=" + std::to_string(qxtest::freePort())};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Ask for an exit once start-up has reached its last steps.
    std::thread exiter([] {
        qxtest::waitFor(20000, [] { return sedona_initialized.load(); });
        system_reset_flag = kResetExit;
    });
    int rc = quarvexMain(static_cast<int>(args.size()), argv.data());
    exiter.join();

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(qxtest::readFile("emu-exit"), "1\n");
    EXPECT_EQ(recovery_user, "fixer");
    EXPECT_EQ(recovery_passwd, "tmp-pass");
    ASSERT_NE(cfg, nullptr);
    EXPECT_STREQ(cfg->m_root->getChildText("web_user"), "owner");
    EXPECT_STREQ(cfg->m_root->getChildText("web_passwd"), "secret");
    // A save made while repairing keeps the owner's login.
    ASSERT_EQ(cfg->save(), 0);
    std::string saved = qxtest::readFile(wf.cfgPath("orv_cfg.xml"));
    EXPECT_NE(saved.find("<web_user>owner</web_user>"), std::string::npos);
    EXPECT_EQ(saved.find("fixer"), std::string::npos);
    EXPECT_EQ(saved.find("tmp-pass"), std::string::npos);
    EXPECT_FALSE(bacnet_initialized.load()) << "no BACnet thread in recovery mode";
}

}  // namespace
