// Outside programs whose output is captured: an argument vector, a cap on
// what is kept, and a time limit that ends the whole process group.
#include "platform/platform.h"
#include "../support/test_support.h"

#include <gtest/gtest.h>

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
    std::string marker = dir / "still-running";
    std::string out;
    uint32_t start = platTickMs();
    // The program ends at once, but a child it left behind holds the output.
    int rc =
        platCaptureProgram({"sh", "-c", "printf early; (sleep 1.5; touch \"$0\") & exit 0", marker}, 100, 500, &out);
    uint32_t spent = platTickMs() - start;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "early");
    EXPECT_GE(spent, 450u);
    EXPECT_LT(spent, 1400u);
    platSleepMs(2000);
    EXPECT_FALSE(qxtest::fileExists(marker)) << "the child was killed with the group";
}

}  // namespace
