// The real program on the sample working folder, in whichever build this
// test belongs to (the ThreadSanitizer build included): an exit request
// ends it with 0 and nothing reported, while the sample's Sedona
// application scans and after the retained-memory thread has ended.
#include "../support/work_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(StartupExit, TheSampleEndsWith0AfterAnExitRequest) {
    qxtest::TempDir dir;
    qxtest::copySample(dir);
    int webPort = qxtest::freePort();
    std::atomic<bool> ended{false};
    qxtest::RunResult reply;
    std::thread requester([&] {
        // Scanning: the application counts its scans in web component 7.
        bool ready = qxtest::waitFor(60000, [&] {
            std::string log = qxtest::readFile(dir / "logs/Quarvex");
            if (ended || log.find("Entering main loop") == std::string::npos) return ended.load();
            qxtest::RunResult count =
                qxtest::run({"curl", "-s", "--max-time", "10", "-u", "admin:quarvex", "--data-binary",
                             "<rdom fcn=\"get\" doc=\"webv\" path=\"c[7]/val\"/>",
                             "http://127.0.0.1:" + std::to_string(webPort) + "/"},
                            dir.path(), 20000);
            return count.out.find("<rdom rsp=\"ack\">") == 0 && count.out.find(">0.000<") == std::string::npos;
        });
        if (!ready || ended) return;
        reply = qxtest::run({"curl", "-s", "-S", "--max-time", "30", "-u", "admin:quarvex", "--data-binary",
                             "<rdom fcn=\"set\" doc=\"sys\" path=\"exit\">1</rdom>",
                             "http://127.0.0.1:" + std::to_string(webPort) + "/"},
                            dir.path(), 40000);
    });
    qxtest::RunResult r =
        qxtest::run({QX_QUARVEX_BIN, std::string("-build=") + qxtest::kSampleBuild, "-no_browser",
                     "-web_port=" + std::to_string(webPort), "-bac_ip=127.0.0.1:" + std::to_string(qxtest::freePort())},
                    dir.path(), 60000);
    ended = true;
    requester.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(reply.out, "<rdom rsp=\"ack\"/>") << reply.err;
    EXPECT_NE(r.out.find("Running SVM in Platform Mode\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Cannot run VM"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Quarvex exiting...\n"), std::string::npos) << r.out;
    EXPECT_EQ(qxtest::readFile(dir / "emu-exit"), "1\n");
}

}  // namespace
