// The rolling file appender in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "logging/log_appender.h"
#include "../support/test_support.h"

using qxtest::fileExists;
using qxtest::readFile;
using qxtest::TempDir;
using qxtest::writeFile;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kCsvHeader = "Date;Time;Severity;TID;This;Function;Message\n";
// 23 bytes of time stamp, a space, 5 of padded severity, a space, 3 of "[1]" and a space. It holds
// for what record() fills in: a longer tid would shift every size below.
const size_t kTextHead = 34;  // "2022-03-05 14:07:09.045 INFO  [1] "

// The record points into the caller's string and does not own it, so it is good only while that
// string lives. A temporary, as in record("one"), lasts to the end of the full expression, which
// covers the call that takes the record.
log_record_t record(const std::string& text) {
    log_record_t rec{};
    // struct tm counts years from 1900 and months from 0, so 122 and 2 stand for March 2022.
    rec.time.tm_year = 122;
    rec.time.tm_mon = 2;
    rec.time.tm_mday = 5;
    rec.time.tm_hour = 14;
    rec.time.tm_min = 7;
    rec.time.tm_sec = 9;
    rec.millis = 45;
    rec.level = LOG_INFO;
    rec.tid = 1;
    rec.text = text.c_str();
    rec.func = "f";
    rec.line = 1;
    return rec;
}

// A text record of exactly `bytes` bytes, line feed included; its text
// begins with the tag.
void writeSized(log_appender_t& app, const std::string& tag, size_t bytes) {
    // For "r1" and 100 bytes this is 100 - 34 - 1 - 2 = 63 dots. The size must be at least 35 plus
    // the tag's length, or the unsigned subtraction wraps.
    std::string text = tag + std::string(bytes - kTextHead - 1 - tag.size(), '.');
    log_appender_write(app, record(text));
}

// The line writeSized() is expected to leave in the file; both build the text in the same way and
// must change together.
std::string textLine(const std::string& tag, size_t bytes) {
    return log_format_text(record(tag + std::string(bytes - kTextHead - 1 - tag.size(), '.')));
}

// "r<first>".."r<last>" as 100-byte lines.
std::string lines(int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) out += textLine("r" + std::to_string(i), 100);
    return out;
}

struct Log {
    TempDir dir;
    log_appender_t app;
    Log(const std::string& name, int fileSize, int bkpQty, const log_format_t& fmt = log_text_format) {
        log_appender_setup(app, dir / name, fmt, fileSize, bkpQty);
    }
    // A log that never opened its file has no descriptor to close. This body runs before the
    // members are destroyed, so the file is closed before the folder goes.
    ~Log() {
        if (app.fd >= 0) close(app.fd);
    }
    std::string file(const std::string& name) const { return readFile(dir / name); }
    void records(int first, int last) {
        for (int i = first; i <= last; ++i) writeSized(app, "r" + std::to_string(i), 100);
    }
};

// The number goes before the last extension of the file name, or at the end if there is none. A
// dot in the folder, as in my.logs, does not count, and number 0 gives the path unchanged.
TEST(Appender, NumberedNames) {
    struct {
        const char* path;
        int n;
        const char* name;
    } cases[] = {
        {"logs/a.csv", 1, "logs/a.1.csv"},           {"logs/a.csv", 12, "logs/a.12.csv"},
        {"logs/Quarvex", 1, "logs/Quarvex.1"},       {"logs/a.b.csv", 2, "logs/a.b.2.csv"},
        {"my.logs/Quarvex", 3, "my.logs/Quarvex.3"}, {"logs/a.csv", 0, "logs/a.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_numbered_name(c.path, c.n), c.name) << c.path << " " << c.n;
}

TEST(Appender, FileOpenedAtFirstRecordWithModeAndBom) {
    // With no mask the file shows the very mode the appender asks for; under a mask of 022, a
    // request for 0666 would pass as 0644 too.
    mode_t old = umask(0);
    Log log("Quarvex", 1000, 2);
    EXPECT_FALSE(fileExists(log.dir / "Quarvex"));
    log.records(1, 2);
    umask(old);
    EXPECT_EQ(log.file("Quarvex"), kBom + lines(1, 2));
    struct stat st;
    ASSERT_EQ(stat((log.dir / "Quarvex").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // 3 bytes of byte-order mark and two records of 100.
    EXPECT_EQ(log.app.size, 203);
}

TEST(Appender, CsvFileStartsWithBomAndHeader) {
    Log log("a.csv", 1000, 2, log_csv_format);
    log_appender_write(log.app, record("one"));
    EXPECT_EQ(log.file("a.csv"), kBom + kCsvHeader + log_format_csv(record("one")));
}

TEST(Appender, MissingFolderWritesNothingAndNeverRetries) {
    Log log("sub/a.csv", 1000, 2, log_csv_format);
    log.records(1, 1);
    EXPECT_FALSE(fileExists(log.dir / "sub"));
    // The folder exists from here on, yet the failed first open is final: the next 29 records must
    // not create the file.
    qxtest::makeDirs(log.dir / "sub");
    log.records(2, 30);
    EXPECT_FALSE(fileExists(log.dir / "sub/a.csv"));
}

// Records of 100 bytes: a file holds the mark and ten of them (1003 bytes)
// before it has grown past 1000.
TEST(Appender, RollingByFileCount) {
    {
        // A count of 0, like the negative one below, turns rolling off, so all 35 records stay in
        // one file.
        Log log("Quarvex", 1000, 0);
        log.records(1, 35);
        EXPECT_EQ(log.file("Quarvex"), kBom + lines(1, 35));
        EXPECT_FALSE(fileExists(log.dir / "Quarvex.1"));
    }
    {
        Log log("Quarvex", 1000, -3);
        log.records(1, 35);
        EXPECT_EQ(log.file("Quarvex").size(), 3u + 3500u);
    }
    {
        // The count includes the current file. With 1, each roll throws the full file away:
        // records 1 to 30 go in three rolls and 31 to 35 remain.
        Log log("Quarvex", 1000, 1);
        log.records(1, 35);
        EXPECT_EQ(log.file("Quarvex"), kBom + lines(31, 35));
        EXPECT_FALSE(fileExists(log.dir / "Quarvex.1"));
    }
    {
        Log log("Quarvex", 1000, 2);
        log.records(1, 35);
        EXPECT_EQ(log.file("Quarvex"), kBom + lines(31, 35));
        EXPECT_EQ(log.file("Quarvex.1"), kBom + lines(21, 30));
        EXPECT_FALSE(fileExists(log.dir / "Quarvex.2"));
    }
    {
        // Three rolls with three files kept: the last of them drops records 1 to 10.
        Log log("a.b.txt", 1000, 3);
        log.records(1, 35);
        EXPECT_EQ(log.file("a.b.txt"), kBom + lines(31, 35));
        EXPECT_EQ(log.file("a.b.1.txt"), kBom + lines(21, 30));
        EXPECT_EQ(log.file("a.b.2.txt"), kBom + lines(11, 20));
        EXPECT_FALSE(fileExists(log.dir / "a.b.3.txt"));
    }
}

TEST(Appender, EveryNewCsvFileGetsBomAndHeader) {
    Log log("a.csv", 1000, 3, log_csv_format);
    // A row with this text takes 240 bytes and the mark and header 48, so the fourth row brings a
    // file to 1008 and the fifth rolls. Twenty rows thus fill all three kept files.
    std::string text(200, 'x');
    for (int i = 0; i < 20; ++i) log_appender_write(log.app, record(text));
    for (const char* name : {"a.csv", "a.1.csv", "a.2.csv"}) {
        std::string data = log.file(name);
        EXPECT_EQ(data.substr(0, kBom.size() + kCsvHeader.size()), kBom + kCsvHeader) << name;
        // Searching from 1 skips the mark at the start; a second one would mean it was written
        // again in mid-file.
        EXPECT_EQ(data.find(kBom, 1), std::string::npos) << name;
    }
}

// The maximum is file_size, at least 1000; a file rolls once it has grown
// beyond it.
TEST(Appender, MaximumSize) {
    // The mark adds 3 bytes: a first record of 998 makes 1001, beyond 1000, while 997 makes
    // exactly 1000 and does not roll. Sizes below 1000, negative ones included, act as 1000.
    struct {
        int fileSize;
        size_t firstRecord;
        bool rolls;
    } cases[] = {
        {0, 998, true},    {999, 998, true}, {1000, 998, true}, {1000, 997, false}, {1001, 998, false},
        {1001, 999, true}, {-50, 998, true}, {-50, 997, false}, {5000, 4998, true}, {5000, 4997, false},
    };
    for (const auto& c : cases) {
        Log log("Quarvex", c.fileSize, 2);
        writeSized(log.app, "first", c.firstRecord);
        writeSized(log.app, "second", 100);
        EXPECT_EQ(fileExists(log.dir / "Quarvex.1"), c.rolls)
            << "file_size " << c.fileSize << " first " << c.firstRecord;
        std::string second = textLine("second", 100);
        EXPECT_EQ(log.file("Quarvex"), c.rolls ? kBom + second : kBom + textLine("first", c.firstRecord) + second);
    }
}

TEST(Appender, RestartContinuesFileWithoutRollOnFirstRecord) {
    Log log("a.csv", 1000, 2, log_csv_format);
    std::string before = kBom + kCsvHeader + std::string(5000, 'z') + "\n";
    // The file is far beyond 1000 bytes before the appender opens it. The first record is still
    // appended; the old content counts from the second record on, which rolls.
    writeFile(log.dir / "a.csv", before);
    log_appender_write(log.app, record("one"));
    EXPECT_EQ(log.file("a.csv"), before + log_format_csv(record("one")));
    EXPECT_FALSE(fileExists(log.dir / "a.1.csv"));
    log_appender_write(log.app, record("two"));
    EXPECT_EQ(log.file("a.1.csv"), before + log_format_csv(record("one")));
    EXPECT_EQ(log.file("a.csv"), kBom + kCsvHeader + log_format_csv(record("two")));
}

// The mark depends on the file being empty, not on its being new.
TEST(Appender, EmptyExistingFileGetsBom) {
    Log log("Quarvex", 1000, 2);
    writeFile(log.dir / "Quarvex", "");
    log.records(1, 1);
    EXPECT_EQ(log.file("Quarvex"), kBom + lines(1, 1));
}

// The running size is counted, not read back: bytes added by others do
// not move the roll.
TEST(Appender, SizeCountedFromOpening) {
    Log log("Quarvex", 1000, 2);
    log.records(1, 1);
    {
        FILE* f = fopen((log.dir / "Quarvex").c_str(), "a");
        fputs(std::string(3000, 'o').c_str(), f);
        fclose(f);
    }
    // The file itself is now past 3000 bytes, but the appender's own count is 103 before this
    // record.
    log.records(2, 2);
    EXPECT_FALSE(fileExists(log.dir / "Quarvex.1"));
    EXPECT_EQ(log.app.size, 203);
}

TEST(Appender, RollReplacesOldestAndIgnoresMissingFiles) {
    Log log("a.csv", 1000, 3, log_csv_format);
    // With three files kept, number 2 is the oldest and the one a roll removes.
    writeFile(log.dir / "a.2.csv", "oldest");
    std::string text(400, 'y');
    for (int i = 0; i < 4; ++i) log_appender_write(log.app, record(text));
    // Three rows fill the first file; the fourth rolls: a.2.csv is deleted,
    // a.1.csv (missing) is not renamed, a.csv becomes a.1.csv.
    EXPECT_FALSE(fileExists(log.dir / "a.2.csv"));
    std::string row = log_format_csv(record(text));
    EXPECT_EQ(log.file("a.1.csv"), kBom + kCsvHeader + row + row + row);
    EXPECT_EQ(log.file("a.csv"), kBom + kCsvHeader + row);
}

}  // namespace
