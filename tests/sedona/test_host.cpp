// The VM host thread, run in-process on a temporary build folder with the
// argument block start-up passes; its standard output is compared line by
// line. Results are produced by main and resume methods that return them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "svm_test_util.h"
#include "../support/test_support.h"

namespace {

using qxtest::fileExists;
using qxtest::readFile;
using qxtest::writeFile;

// An image whose main returns mainResult and whose resume returns
// resumeResult.
std::string resultImage(int mainResult, int resumeResult = 0) {
    // LoadIntU1 carries one byte, so the results must lie between 0 and 255. resultImage(253, 254)
    // gives an image that first yields and then asks for a restart.
    auto body = [](int r) { return "LoadIntU1 " + std::to_string(r) + "\nReturnPop\n"; };
    return "kit sys \"1.0\" 1\nmain Main\nresume Res\nmethod Main 2 0\n" + body(mainResult) + "end\nmethod Res 2 0\n" +
           body(resumeResult) + "end\n";
}

// As a string, because the file helpers write and compare strings; NUL bytes are kept since the
// length comes from the iterators.
std::string bytesOf(const std::string& text) {
    std::vector<uint8_t> b = svmtest::assembleText(text);
    return std::string(b.begin(), b.end());
}

// What each run logs first. The X stands for the build date, which run masks because it changes
// with each build.
const char* const kVersionLines =
    "Sedona VM Quarvex 4.0.0\nbuildDate: X\nendian:    little\nblockSize: 4\nrefSize:   4\n";

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are globals that outlive a VM thread. Without the reset, a recovery in one test
        // would keep a later one from trying its own, and a leftover time would lengthen a sleep.
        recoveryATTEMPT = 0;
        yieldNs = 0;
        writeFile(dir / "app.sab", "sab");
    }
    // The slash is part of the option, because the host puts the home text directly before a file
    // name.
    std::string home() const { return dir.path() + "/"; }
    void image(const std::string& name, const std::string& text) { writeFile(dir / name, bytesOf(text)); }

    // Runs the thread to its end with the five texts of start-up; returns
    // standard output with the build date masked.
    std::string run(std::vector<std::string> texts = {}) {
        if (texts.empty()) texts = {"svm", "--plat", "--home=" + home(), "kits.scode", "app.sab"};
        // These point into texts, and the thread uses args by reference, so both must live until
        // the join below.
        std::vector<const char*> ptrs;
        for (const auto& t : texts) ptrs.push_back(t.c_str());
        SvmArgs args{int32_t(ptrs.size()), ptrs.data()};
        // The capture starts before the thread does, or its first lines would be missed.
        testing::internal::CaptureStdout();
        std::thread vm([&args] { SvmThread(&args); });
        // Runs on the test's own thread while the VM is busy, which lets a test change files under
        // a live host.
        if (during) during();
        vm.join();
        // Output still in the stdio buffer would be missing from the captured text.
        std::fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // A day below 10 is padded with a space, hence the space allowed as its first character.
        static const std::regex date("buildDate: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
        return std::regex_replace(out, date, "buildDate: X\n");
    }
    std::string moving(const std::string& from, const std::string& to) {
        return "Moving " + home() + from + " to " + home() + to + "\n";
    }

    qxtest::TempDir dir;
    // Optional: when left empty, run just waits for the thread.
    std::function<void()> during;
};

TEST_F(Host, QuitsWhenMainReturns0) {
    image("kits.scode", resultImage(0));
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\nSedona SVM Quitting\n");
}

TEST_F(Host, UnhandledResultsAreLoggedAndEndTheThread) {
    // Results of the application, faults of the interpreter and errors of the loader all end in
    // the same message. 39 and 100 lead straight to it, while 42 and 99 start a recovery in the
    // tests further down; 252 lies just below the yield result 253.
    const struct {
        const char* name;
        std::string image;
        int code;
    } rows[] = {
        {"100", resultImage(100), 100},
        {"252", resultImage(252), 252},
        {"39", resultImage(39), 39},
        {"a division fault", svmtest::mainImage("LoadI1\nLoadI0\nIntDiv\nReturnPop"), kSvmFaultDivide},
        {"a missing native", svmtest::mainImage("CallNative 3 0 0\nReturnPop"), kSvmFaultNative},
        {"a bad magic", "header magic=7\n" + resultImage(0), kSvmBadMagic},
        {"a main method with one parameter", "main M1\nmethod M1 1 0\nLoadI0\nReturnPop\nend", kSvmBadArgCount},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Overwrites the image of the row before, as all rows share one folder.
        image("kits.scode", row.image);
        EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\nCannot run VM (" +
                             std::to_string(row.code) + ")\n");
    }
}

TEST_F(Host, HibernateLogsAndResumesWithTheDataKept) {
    // main keeps 100 in the data area; resume returns it.
    image("kits.scode",
          "data 4\nmain Main\nresume Res\n"
          "method Main 2 0\nLoadDataAddr\nLoadIntU1 100\nStore32BitFieldU1 0\nLoadIntU1 255\nReturnPop\nend\n"
          "method Res 2 0\nLoadDataAddr\nLoad32BitFieldU1 0\nReturnPop\nend\n");
    // The 255 from main is the hibernate result. The final 100 can only come from the data area,
    // so the memory was not cleared between main and resume.
    EXPECT_EQ(run(), std::string(kVersionLines) +
                         "Running SVM in Platform Mode\n-- Simulated hibernate --\nCannot run VM (100)\n");
}

TEST_F(Host, TheYieldNativeSetsTheSleepBeforeResume) {
    image("kits.scode", svmtest::imageSource("yield.sasm"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\nSedona SVM Quitting\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // The host clears the time after sleeping, so a later yield does not repeat it.
    EXPECT_EQ(yieldNs, 0);
}

// The first run fills the file table and restarts; the second needs one
// more file. Nothing stays open once the thread has ended.
TEST_F(Host, FilesTheApplicationLeftOpenAreClosedAtARestart) {
    image("kits.scode", svmtest::imageSource("restart_files.sasm"));
    // Counted before and after the run, so descriptors the test process holds anyway do not
    // matter.
    int before = svmtest::openDescriptors();
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\nRestarting VM\nSedona SVM Quitting\n");
    EXPECT_TRUE(fileExists(dir / "marker"));
    EXPECT_EQ(svmtest::openDescriptors(), before);
}

TEST_F(Host, FilesLeftOpenByARunThatNeedsRecoveryAreClosed) {
    // 42 after filling the table; the recovery image needs a file.
    std::string fill = svmtest::imageSource("restart_files.sasm");
    // The 13 characters are the whole instruction "LoadIntU1 254". The table is filled as before,
    // but the run now ends with 42, which asks for recovery, instead of a restart.
    fill.replace(fill.find("LoadIntU1 254"), 13, "LoadIntU1 42");
    image("kits.scode", fill);
    // This image returns 100 if it cannot open a file and 0 if it can. The quitting message
    // checked below therefore shows that the first run's files were closed before this one
    // started.
    image("kits.scode.recovery", svmtest::mainImage("LoadStr n\nLoadStr w\nCallNative sys::FileStore.doOpen 2\n"
                                                    "JumpZero full\nLoadI0\nReturnPop\nfull:\nLoadIntU1 100\nReturnPop",
                                                    "str n \"g\"\nstr w \"w\""));
    int before = svmtest::openDescriptors();
    std::string out = run();
    EXPECT_NE(out.find("Replacing with Recovery files...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sedona SVM Quitting\n"), std::string::npos) << out;
    EXPECT_EQ(svmtest::openDescriptors(), before);
}

TEST_F(Host, AYieldSleepsForYieldNsAndResetsIt) {
    image("kits.scode", resultImage(253, 0));
    // 300 ms in nanoseconds, set from outside because this image returns the yield result without
    // calling the native that sets the time.
    yieldNs = 300000000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\nSedona SVM Quitting\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(yieldNs, 0);
}

TEST_F(Host, SleepsOnlyForWholeMilliseconds) {
    auto took = [](int64_t ns) {
        auto start = std::chrono::steady_clock::now();
        svmSleepNs(ns);
        return std::chrono::steady_clock::now() - start;
    };
    // Parts of a millisecond are dropped: 2500000 ns must sleep at least 2 ms, and 999999 ns or a
    // negative time not at all.
    EXPECT_GE(took(2500000), std::chrono::milliseconds(2));
    EXPECT_GE(took(1000000), std::chrono::milliseconds(1));
    // At once: far below any sleep the rule would give.
    EXPECT_LT(took(999999), std::chrono::milliseconds(500));
    EXPECT_LT(took(-5000000000), std::chrono::milliseconds(500));
}

TEST_F(Host, StagedFilesReplaceTheirTargetsBeforeLoading) {
    // The old image would end with "Cannot run VM (100)", so the quitting message shows that the
    // staged one was loaded.
    image("kits.scode", resultImage(100));
    image("kits.scode.stage", resultImage(0));
    writeFile(dir / "app.sab.stage", "new sab");
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\n" +
                         moving("kits.scode.stage", "kits.scode") + moving("app.sab.stage", "app.sab") +
                         "Sedona SVM Quitting\n");
    EXPECT_FALSE(fileExists(dir / "kits.scode.stage"));
    EXPECT_FALSE(fileExists(dir / "app.sab.stage"));
    EXPECT_EQ(readFile(dir / "kits.scode"), bytesOf(resultImage(0)));
    EXPECT_EQ(readFile(dir / "app.sab"), "new sab");
}

TEST_F(Host, AStagedFileWithoutTargetIsInstalledAfterAnError) {
    image("kits.scode.stage", resultImage(0));
    // Removing the missing target fails and is logged, but the move still takes place and the
    // image runs.
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\n" +
                         moving("kits.scode.stage", "kits.scode") + "checkStaged():cannot remove " + home() +
                         "kits.scode:No such file or directory\nSedona SVM Quitting\n");
    EXPECT_TRUE(fileExists(dir / "kits.scode"));
}

TEST_F(Host, ARestartReloadsTheFilesWithWhatWasStagedMeanwhile) {
    // The first image yields (the host sleeps 1.5 s) and then asks for a
    // restart; meanwhile a new image is staged, which the restart installs.
    image("kits.scode", resultImage(253, 254));
    writeFile(dir / "app.sab.stage", "sab 2");
    // Long enough for the steps below to finish while the VM sleeps.
    yieldNs = 1500000000;
    during = [this] {
        // Once the staged application file is gone, the first check for staged files has reached
        // it. An image staged from now on is left for the restart.
        ASSERT_TRUE(qxtest::waitFor(10000, [this] { return !fileExists(dir / "app.sab.stage"); }));
        image("kits.scode.tmp", resultImage(0));
        // Written under another name and then renamed, so the host never finds a half-written
        // staged image.
        std::rename((dir / "kits.scode.tmp").c_str(), (dir / "kits.scode.stage").c_str());
    };
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\n" +
                         moving("app.sab.stage", "app.sab") + "Restarting VM\n" +
                         moving("kits.scode.stage", "kits.scode") + "Sedona SVM Quitting\n");
    EXPECT_EQ(readFile(dir / "kits.scode"), bytesOf(resultImage(0)));
}

TEST_F(Host, RecoveryCopiesAreInstalledOnceApplicationFileFirst) {
    image("kits.scode", resultImage(42));
    // The recovery image fails with 42 as well, which shows that a second failure ends the thread
    // instead of starting another recovery.
    image("kits.scode.recovery", resultImage(42, 0));
    writeFile(dir / "app.sab.recovery", "recovered sab");
    std::string expect = std::string(kVersionLines) +
                         "Running SVM in Platform Mode\nReplacing with Recovery files...\n" +
                         moving("app.sab.recovery", "app.sab") + moving("kits.scode.recovery", "kits.scode") +
                         "Running SVM in Platform Mode\nCannot run VM with Recovery Files (42)\n";
    EXPECT_EQ(run(), expect);
    EXPECT_EQ(recoveryATTEMPT, 1);
    EXPECT_EQ(readFile(dir / "app.sab"), "recovered sab");
    EXPECT_EQ(readFile(dir / "kits.scode"), readFile(dir / "kits.scode.recovery"));
    // Recovery files are copied, not moved, although the log says "Moving"; they stay for a later
    // process.
    EXPECT_TRUE(fileExists(dir / "app.sab.recovery"));

    // Once per process: a second thread does not try again.
    EXPECT_EQ(run(),
              std::string(kVersionLines) + "Running SVM in Platform Mode\nCannot run VM with Recovery Files (42)\n");
}

TEST_F(Host, ARecoveredApplicationRunsOn) {
    // Only the image has a recovery copy here, so just one move is logged and app.sab stays as it
    // is.
    image("kits.scode", resultImage(99));
    image("kits.scode.recovery", resultImage(0));
    EXPECT_EQ(run(), std::string(kVersionLines) + "Running SVM in Platform Mode\nReplacing with Recovery files...\n" +
                         moving("kits.scode.recovery", "kits.scode") +
                         "Running SVM in Platform Mode\nSedona SVM Quitting\n");
}

TEST_F(Host, AMissingImageEndsTheThreadAfterTheFatalMessage) {
    EXPECT_EQ(run(), std::string(kVersionLines) +
                         "Running SVM in Platform Mode\nCannot load input file (4): " + home() + "kits.scode\n\n");
}

TEST_F(Host, AnEmptyHomeOptionKeepsTheWorkingFolder) {
    std::string out = run({"svm", "--plat", "--home=", "kits.scode", "app.sab"});
    // An empty home becomes "./", so the image is looked for in the working folder and not in the
    // test's own.
    EXPECT_NE(out.find("Cannot load input file (4): ./kits.scode\n"), std::string::npos) << out;
}

TEST_F(Host, WithoutPlatOnlyTheVersionIsLogged) {
    image("kits.scode", resultImage(0));
    // The image is there and would run, so its absence from the output is due to the missing
    // option alone.
    EXPECT_EQ(run({"svm", "--home=" + home(), "kits.scode"}), kVersionLines);
}

TEST_F(Host, AHomePathLongerThan64CharactersWorks) {
    // Two nested names, because file systems commonly limit one name to 255 bytes; together they
    // exceed 220 characters.
    std::string deep = dir / (std::string(120, 'd') + "/" + std::string(100, 'e'));
    qxtest::makeDirs(deep);
    writeFile(deep + "/kits.scode", bytesOf(resultImage(0)));
    std::string out = run({"svm", "--plat", "--home=" + deep + "/", "kits.scode", "app.sab"});
    EXPECT_NE(out.find("Sedona SVM Quitting\n"), std::string::npos) << out;
}

TEST_F(Host, TheLoaderGivesItsResultCodes) {
    SvmContext vm;
    // A failed setup leaves the context usable: the same vm loads a real image next.
    EXPECT_EQ(commonVmSetup(&vm, (dir / "missing").c_str()), kSvmCannotOpen);
    image("kits.scode", resultImage(0));
    EXPECT_EQ(commonVmSetup(&vm, (dir / "kits.scode").c_str()), 0);
    EXPECT_EQ(vm.codeSize, bytesOf(resultImage(0)).size());
    // The same stack size and callbacks that svmtest::load sets, so tests which load without a
    // file run under the host's conditions.
    EXPECT_EQ(vm.stackMaxSize, 16384u);
    EXPECT_EQ(vm.call, &vmCall);
    EXPECT_EQ(vm.assertCallback, &onAssertFailure);
    EXPECT_EQ(vm.nativeTable, nativeTable.data());
}

TEST_F(Host, HomePathsJoinTheHomeAndAName) {
    // Without --plat no image is run; the call serves to set the home folder that both path
    // functions put before a name.
    run({"svm", "--home=/h/"});
    const char* a = homePathA("x");
    EXPECT_STREQ(a, "/h/x");
    EXPECT_STREQ(homePathB("y"), "/h/y");
}

}  // namespace
