// Eight threads logging at once: every file holds whole lines only, every
// record lands once, rolls included.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logging/logging.h"
#include "../support/test_support.h"

namespace {

// Must stay at 10 or less: the patterns below accept one digit after t.
const int kThreads = 8;
const int kPerThread = 300;
const int kKept = 60;  // files per log, enough to keep every record

// Counts "t<thread> n<i>" records per log across the current and rolled
// files; a line that is not whole fails the test.
std::map<std::string, int> countRecords(const std::vector<std::string>& files, const std::regex& re) {
    std::map<std::string, int> seen;
    for (const auto& path : files) {
        std::string data = qxtest::readFile(path);
        // Slots that rolling never reached yield empty data and are skipped.
        if (data.empty()) continue;
        EXPECT_EQ(data.substr(0, 3), "\xEF\xBB\xBF") << path;
        size_t at = 3;
        // A CSV file has a header row after the three BOM bytes; text lines start with a digit, so
        // they never match here.
        if (data.compare(at, 4, "Date") == 0) at = data.find('\n', at) + 1;
        while (at < data.size()) {
            size_t end = data.find('\n', at);
            EXPECT_NE(end, std::string::npos) << path << ": unterminated line";
            // EXPECT only records the failure, so the break is needed: npos + 1 wraps to 0 and the
            // loop would start over for ever. ASSERT cannot be used in a function that returns a
            // value.
            if (end == std::string::npos) break;
            std::string line = data.substr(at, end - at);
            at = end + 1;
            std::smatch m;
            if (!std::regex_match(line, m, re)) {
                ADD_FAILURE() << path << ": bad line [" << line << "]";
                continue;
            }
            // Session lines match the pattern without filling group 1, so they are accepted but
            // not counted.
            if (m[1].length()) ++seen[m[1]];
        }
    }
    return seen;
}

// The number goes between stem and extension: w.txt, then w.1.txt up to w.59.txt, or Quarvex,
// Quarvex.1 and so on when there is no extension.
std::vector<std::string> rolledFiles(const std::string& dir, const std::string& stem, const std::string& ext) {
    std::vector<std::string> out = {dir + "/" + stem + ext};
    for (int k = 1; k < kKept; ++k) out.push_back(dir + "/" + stem + "." + std::to_string(k) + ext);
    return out;
}

TEST(LogThreads, WholeLinesFromEightThreads) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir / "logs/log_cfg.xml", "<log_cfg><file_size>20000</file_size><bkp_qty>" +
                                                    std::to_string(kKept) +
                                                    "</bkp_qty><log>w.csv</log><log>w.txt</log></log_cfg>");
    std::string oldCwd = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Output still buffered must reach the real stdout before descriptor 1 points at the echo
    // file, or it would show up there as bad lines.
    std::fflush(stdout);
    int savedOut = dup(1);
    int echo = open((dir / "echo.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(echo, 1);
    close(echo);

    ASSERT_EQ(log_init(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The tail runs from 0 to 49 letters, so line lengths differ; i = 52 in thread 3
                // gives "t3 n52 xx".
                std::string text = "t" + std::to_string(t) + " n" + std::to_string(i) + " " +
                                   std::string(static_cast<size_t>(i % 50), 'x');
                log_sys(LOG_INFO, text.c_str());
                log_sysf(LOG_WARN, "%s", text.c_str());
                log_msg("w.csv", "D", text.c_str());
                log_msg("w.txt", "V", text.c_str());
            }
        });
    }
    for (auto& th : threads) th.join();

    // Buffered echo lines must go out while descriptor 1 is still the file, before it is put back.
    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    ASSERT_EQ(chdir(oldCwd.c_str()), 0);

    const std::regex textLine(
        R"re(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (?:INFO |WARN |VERB ) \[\d+\] (?:(t\d n\d+) x*|\*\*\*w\.txt: New Log File Session\*\*\*))re");
    // The pattern contains a closing bracket followed by a quote, which would end a plain raw
    // string, hence the re delimiter.
    const std::regex csvLine(
        R"re(\d{4}/\d\d/\d\d;\d\d:\d\d:\d\d\.\d{3};(?:DEBUG|INFO);\d+;0;\w+@\d+;"(?:(t\d n\d+) x*|\*\*\*w\.csv: New Log File Session\*\*\*)")re");
    const std::regex echoLine(R"re((t\d n\d+) x*)re");

    std::string logs = dir / "logs";
    auto sys = countRecords(rolledFiles(logs, "Quarvex", ""), textLine);
    auto txt = countRecords(rolledFiles(logs, "w", ".txt"), textLine);
    auto csv = countRecords(rolledFiles(logs, "w", ".csv"), csvLine);
    // The last slot must be unused: otherwise a further roll could have dropped old records and
    // spoiled the counts. Quarvex.3 shows that rolling did take place.
    EXPECT_FALSE(qxtest::fileExists(logs + "/Quarvex." + std::to_string(kKept - 1)));
    EXPECT_TRUE(qxtest::fileExists(logs + "/Quarvex.3"));

    std::map<std::string, int> echoed;
    {
        std::string data = qxtest::readFile(dir / "echo.txt");
        size_t at = 0;
        while (at < data.size()) {
            size_t end = data.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            std::string line = data.substr(at, end - at);
            at = end + 1;
            std::smatch m;
            if (std::regex_match(line, m, echoLine))
                ++echoed[m[1]];
            else
                ADD_FAILURE() << "bad echo [" << line << "]";
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            std::string key = "t" + std::to_string(t) + " n" + std::to_string(i);
            // Two of the four calls, log_sys and log_sysf, write to the system log, and each of
            // the four echoes its text. A key that was never seen reads as 0 from the map and
            // fails.
            EXPECT_EQ(sys[key], 2) << key;
            EXPECT_EQ(txt[key], 1) << key;
            EXPECT_EQ(csv[key], 1) << key;
            EXPECT_EQ(echoed[key], 4) << key;
        }
    }
}

}  // namespace
