// The main loop run in-process: restart and exit markers, the kill marker,
// and the config_changed bits.
#include "core/config_docs.h"
#include "app/app.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "../support/test_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using qxtest::TempDir;

// Runs the test in a fresh working folder with the request words cleared.
class MainLoop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getcwd(m_old, sizeof m_old), m_old);
        ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
        system_reset_flag = 0;
        config_changed = 0;
    }
    void TearDown() override {
        ASSERT_EQ(chdir(m_old), 0);
        system_reset_flag = 0;
        config_changed = 0;
    }
    // Runs the loop while `during` runs on another thread; the loop's
    // standard output.
    std::string runLoop(const std::function<void()>& during = nullptr) {
        testing::internal::CaptureStdout();
        std::thread t;
        if (during) t = std::thread(during);
        mainLoop();
        if (t.joinable()) t.join();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    TempDir m_dir;
    char m_old[4096];
};

TEST_F(MainLoop, RestartWritesItsMarkerAndWinsOverPendingChanges) {
    system_reset_flag = kResetRestart;
    config_changed = kChangedChannels | kChangedTime;
    std::string out = runLoop();
    EXPECT_EQ(out, "Quarvex restarting...\n");
    EXPECT_EQ(qxtest::readFile("emu-restart"), "1\n");
    EXPECT_FALSE(qxtest::fileExists("emu-exit"));
    EXPECT_EQ(config_changed.load(), kChangedChannels | kChangedTime) << "no bit is acted on";
}

TEST_F(MainLoop, ExitWritesItsMarker) {
    system_reset_flag = kResetExit;
    EXPECT_EQ(runLoop(), "Quarvex exiting...\n");
    EXPECT_EQ(qxtest::readFile("emu-exit"), "1\n");
    EXPECT_FALSE(qxtest::fileExists("emu-restart"));
}

TEST_F(MainLoop, AMarkerThatCannotBeWrittenIsLoggedAndTheLoopStillEnds) {
    qxtest::makeDirs("emu-restart");
    qxtest::makeDirs("emu-exit");
    system_reset_flag = kResetRestart;
    EXPECT_EQ(runLoop(), "Quarvex restarting...\nRestart system call failed\n");
    system_reset_flag = kResetExit;
    EXPECT_EQ(runLoop(), "Quarvex exiting...\nExit system call failed\n");
}

TEST_F(MainLoop, KillMarkerIsDeletedAndEndsTheLoop) {
    std::string out = runLoop([] {
        platSleepMs(250);
        qxtest::writeFile("emu-kill", "");
    });
    EXPECT_EQ(out, "Quarvex killed: exiting...\n");
    EXPECT_FALSE(qxtest::fileExists("emu-kill"));
    EXPECT_FALSE(qxtest::fileExists("emu-restart"));
    EXPECT_FALSE(qxtest::fileExists("emu-exit"));
}

// Each row sets a bit the loop clears besides the ones it checks, so the
// loop is asked to exit once a pass has acted on the bits, however long the
// pass took to come.
void exitOnceLeft(uint32_t left) {
    qxtest::waitFor(20000, [&] { return config_changed.load() == left; });
    system_reset_flag = kResetExit;
}

TEST_F(MainLoop, ChangeBitsAreClearedOnceActedOn) {
    struct Row {
        uint32_t bits;
        uint32_t left;
        const char* what;
    } rows[] = {
        {kChangedChannels | kChangedTime, 0, "reload and time both cleared"},
        {4 | kChangedTime, 4, "bit 4 is never acted on"},
        {kChangedHaystack | kChangedTime, kChangedHaystack, "no Haystack model: bit 8 stays"},
        {kChangedHaystack | kChangedChannels | 0x100, kChangedHaystack | 0x100, "others stay"},
    };
    for (const auto& row : rows) {
        config_changed = row.bits;
        system_reset_flag = 0;
        runLoop([&] { exitOnceLeft(row.left); });
        EXPECT_EQ(config_changed.load(), row.left) << row.what;
    }
}

// Bit 8 is acted on only for a model with Haystack tags and an open tag
// document (the TM640 board never opens it); whatever the rebuild gives,
// the bit is cleared.
TEST_F(MainLoop, TheHaystackBitRebuildsTheDocumentOfAHaystackModel) {
    plat_def_t model{};
    model.haystack = 1;
    platform = &model;
    Document tags(DOC_FILE, haystack_tags_xml);
    struct Row {
        Document* tags;
        uint32_t left;
        const char* what;
    } rows[] = {
        {nullptr, kChangedHaystack, "no tag document: bit 8 stays"},
        {&tags, 0, "rebuilt and cleared"},
    };
    for (const auto& row : rows) {
        haystackTags = row.tags;
        config_changed = kChangedHaystack | kChangedTime;
        system_reset_flag = 0;
        runLoop([&] { exitOnceLeft(row.left); });
        EXPECT_EQ(config_changed.load(), row.left) << row.what;
    }
    delete haystackCfg;
    haystackCfg = nullptr;
    haystackTags = nullptr;
    platform = nullptr;
}

TEST_F(MainLoop, ABitSetWhileTheLoopRunsIsNotLost) {
    config_changed = kChangedTime;
    runLoop([] {
        for (int i = 0; i < 20; ++i) {
            config_changed.fetch_or(4);
            platSleepMs(10);
        }
        exitOnceLeft(4);
    });
    EXPECT_EQ(config_changed.load(), 4u);
}

}  // namespace
