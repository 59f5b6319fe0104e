// A service thread that cannot be created ends start-up with its FATAL line
// and exit code 1. Each start runs in a child process (a death test), so
// the threads it leaves never meet the next row.
#include "app/app.h"
#include "../support/work_folder.h"
#include "core/rtc_memory.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "bacnet/bacnet.h"
#include "sedona/sedona.h"

namespace {

void* (*refused)(void*) = nullptr;
int refuseOne(void* (*fn)(void*)) { return fn == refused ? EAGAIN : 0; }

// Start-up in this process with the thread of `fn` refused; never returns.
[[noreturn]] void startRefusing(const qxtest::WorkFolder& wf, void* (*fn)(void*)) {
    if (chdir(wf.path().c_str()) != 0) _exit(99);
    refused = fn;
    platThreadStartFault = refuseOne;
    std::vector<std::string> args = {"quarvex", "-build=3.1.0-KA-X", "-no_browser",
                                     "-web_port=" + std::to_string(qxtest::freePort()),
                                     "-bac_ip=127.0.0.1:" + std::to_string(qxtest::freePort())};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = quarvexMain(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    _exit(rc);
}

TEST(StartupThreads, AThreadThatCannotBeCreatedIsFatal) {
    const struct {
        void* (*fn)(void*);
        const char* message;
    } rows[] = {
        {BacnetThread, "Unable to start BACnet thread"},
        {SvmThread, "Unable to start Sedona thread"},
        {RTCstoreThread, "Unable to start retained memory thread"},
    };
    for (const auto& row : rows) {
        qxtest::WorkFolder wf;
        std::string keys = qxtest::defaultKeys();
        keys.replace(keys.find("<enable_sedona>0"), 16, "<enable_sedona>1");
        wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(keys));
        // A start that goes on regardless ends at the main loop's first pass.
        qxtest::writeFile(wf / "emu-kill", "");
        EXPECT_EXIT(startRefusing(wf, row.fn), testing::ExitedWithCode(1), "") << row.message;
        // The BACnet listener logs from its own thread, at no fixed place.
        auto log = qxtest::readSystemLog(wf / "logs/Quarvex");
        EXPECT_EQ(qxtest::only(log, {"Unable to start", "Entering main loop"}),
                  (std::vector<std::pair<std::string, std::string>>{{"FATAL", row.message}}));
    }
}

}  // namespace
