// Outside programs whose output is captured: an argument vector, a cap on
// what is kept, and a time limit that ends the whole process group.
#include "platform/platform.h"
#include "../support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PlatformCapture, OutputExitCodeAndCap) {
    std::string out;
    EXPECT_EQ(platCaptureProgram({"sh", "-c", "printf 'a b'; exit 3"}, 100, 5000, &out), 3);
    EXPECT_EQ(out, "a b");
    EXPECT_EQ(platCaptureProgram({"sh", "-c", "head -c 100000 /dev/zero"}, 10, 5000, &out), 0);
    EXPECT_EQ(out, std::string(10, '\0')) << "the rest is read and dropped, so the program is not blocked";
    EXPECT_EQ(platCaptureProgram({"printf", "%s|", "x; echo y", "$(id)"}, 100, 5000, &out), 0);
    EXPECT_EQ(out, "x; echo y|$(id)|");
    EXPECT_EQ(platCaptureProgram({"no-such-program-quarvex"}, 100, 5000, &out), -1);
    EXPECT_EQ(platCaptureProgram({}, 100, 5000, &out), -1);
    EXPECT_EQ(out, "");
}

TEST(PlatformCapture, TheTimeLimitEndsTheProgramAndWhatItStarted) {
    qxtest::TempDir dir;
    std::string pidFile = dir / "child";
    std::string out;
    uint32_t start = platTickMs();
    // The program ends at once, but a child it left behind holds the output
    // for half a minute.
    const char* script =
        "printf early; sh -c 'echo $$ > \"$0\"; exec sleep 30' \"$0\" & "
        "while [ ! -s \"$0\" ]; do sleep 0.01; done; exit 0";
    int rc = platCaptureProgram({"sh", "-c", script, pidFile}, 100, 500, &out);
    uint32_t spent = platTickMs() - start;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "early");
    EXPECT_GE(spent, 450u);
    EXPECT_LT(spent, 20000u) << "ended by the limit, not by the child";
    std::string child = "/proc/" + std::to_string(std::atoi(qxtest::readFile(pidFile).c_str())) + "/cmdline";
    EXPECT_TRUE(qxtest::waitFor(10000, [&] {
        return qxtest::readFile(child) != std::string(
                                              "sleep\0"
                                              "30\0",
                                              9);
    })) << "the child was killed with the group";
}

}  // namespace
