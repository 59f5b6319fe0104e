// The limiter of repeated messages: what reaches the log (its echo on
// standard output) for a sequence of texts at given ticks of the clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_repeat.h"

namespace {

struct Step {
    uint32_t ms;
    const char* text;
};

// Feeds the steps to a fresh limiter with the prefix "P: " and returns
// what was echoed.
std::string run(const std::vector<Step>& steps, uint32_t intervalMs = kRepeatedLogIntervalMs) {
    RepeatedLog log(LOG_WARN, "P: ", intervalMs);
    testing::internal::CaptureStdout();
    for (const Step& s : steps) log.write(s.text, s.ms);
    return testing::internal::GetCapturedStdout();
}

TEST(RepeatedLog, RepeatsWithinTheIntervalAreCountedAndSummarised) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        const char* out;
    } cases[] = {
        {"a single text", {{0, "a"}}, "P: a\n"},
        {"repeats only counted while nothing else comes", {{0, "a"}, {10, "a"}, {59999, "a"}}, "P: a\n"},
        {"another text first tells the count",
         {{0, "a"}, {1, "a"}, {2, "a"}, {3, "b"}},
         "P: a\nP: a (2 more times)\nP: b\n"},
        {"the same text after the interval, with the count",
         {{0, "a"}, {5, "a"}, {60000, "a"}},
         "P: a\nP: a (1 more times)\nP: a\n"},
        {"after the interval without repeats: no summary", {{0, "a"}, {60000, "a"}}, "P: a\nP: a\n"},
        {"the interval counts from the last text written, not from the repeats",
         {{0, "a"}, {50000, "a"}, {70000, "a"}, {100000, "a"}},
         "P: a\nP: a (1 more times)\nP: a\n"},
        {"alternating texts are all written", {{0, "a"}, {1, "b"}, {2, "a"}}, "P: a\nP: b\nP: a\n"},
        {"an empty text is a text like any other", {{0, ""}, {1, ""}, {2, "x"}}, "P: \nP:  (1 more times)\nP: x\n"},
        {"the tick wraps at 32 bits",
         {{0xFFFFFF00u, "a"}, {0x100u, "a"}, {0x200u, "b"}},
         "P: a\nP: a (1 more times)\nP: b\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.steps), c.out) << c.what;
}

TEST(RepeatedLog, TheIntervalIsTheLimitersOwn) {
    EXPECT_EQ(run({{0, "a"}, {99, "a"}, {100, "a"}}, 100), "P: a\nP: a (1 more times)\nP: a\n");
    EXPECT_EQ(kRepeatedLogIntervalMs, 60000u) << "once a minute";
}

TEST(RepeatedLog, AnErrorIsWrittenAsLogPerrorWritesIt) {
    RepeatedLog log(LOG_ERROR);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        errno = EINVAL;
        log.writeError("send:");
    }
    errno = ENOENT;
    log.writeError("send:");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "send:Invalid argument\nsend:Invalid argument (2 more times)\nsend:No such file or directory\n");
}

// Threads that write the same text at once: one line, and every call is
// in the count.
TEST(RepeatedLog, EveryRepeatOfEveryThreadIsCounted) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2500;
    RepeatedLog log(LOG_WARN, "", kRepeatedLogIntervalMs);
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) log.write("flood", 0);
        });
    for (auto& t : threads) t.join();
    log.write("done", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "flood\nflood (" + std::to_string(kThreads * kEach - 1) + " more times)\ndone\n");
}

}  // namespace
