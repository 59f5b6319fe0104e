// The two line formats, on records with a fixed time and thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "logging/log_record.h"
#include "platform/platform.h"

namespace {

// Value-initialisation zeroes the fields not set here, which is why the CSV rows show 0 under
// This. tm_year counts from 1900 and tm_mon from 0, so 122 and 2 print as 2022 and 03.
log_record_t fixedRecord(int level, const char* text, int millis = 45) {
    log_record_t rec{};
    rec.time.tm_year = 2022 - 1900;
    rec.time.tm_mon = 2;
    rec.time.tm_mday = 5;
    rec.time.tm_hour = 14;
    rec.time.tm_min = 7;
    rec.time.tm_sec = 9;
    rec.millis = millis;
    rec.level = level;
    rec.tid = 812;
    rec.text = text;
    rec.func = "log_it";
    rec.line = 77;
    return rec;
}

TEST(TextFormat, ExampleLine) {
    EXPECT_EQ(log_format_text(fixedRecord(LOG_WARN, "Using backup file orv_cfg.xml.bak")),
              "2022-03-05 14:07:09.045 WARN  [812] Using backup file orv_cfg.xml.bak\n");
}

TEST(TextFormat, SeverityNamesPaddedToFive) {
    struct {
        int level;
        const char* shown;
    } cases[] = {
        {0, "NONE "}, {1, "FATAL"}, {2, "ERROR"}, {3, "WARN "},  {4, "INFO "},
        {5, "DEBUG"}, {6, "VERB "}, {7, "NONE "}, {-1, "NONE "}, {1000, "NONE "},
    };
    // Levels outside 1 to 6, negative ones included, must fall back to the same name as 0.
    for (const auto& c : cases) {
        std::string line = log_format_text(fixedRecord(c.level, "m"));
        // The date takes 10 characters, the time 12, and a space follows each, so the severity
        // starts at 10 + 1 + 12 + 1 = 24 and fills 5.
        EXPECT_EQ(line.substr(24, 5), c.shown) << "level " << c.level;
        EXPECT_EQ(line.substr(29), " [812] m\n") << "level " << c.level;
    }
}

TEST(TextFormat, FieldsZeroFilledYearNot) {
    log_record_t rec = fixedRecord(LOG_INFO, "x", 7);
    rec.time.tm_mon = 0;
    rec.time.tm_mday = 1;
    rec.time.tm_hour = 0;
    rec.time.tm_min = 0;
    rec.time.tm_sec = 0;
    EXPECT_EQ(log_format_text(rec), "2022-01-01 00:00:00.007 INFO  [812] x\n");
    // Year 999 is tm_year -901 and prints with three digits, while a month of 0 still prints as
    // 01; the year has no fixed width.
    rec.time.tm_year = 999 - 1900;
    rec.millis = 999;
    EXPECT_EQ(log_format_text(rec), "999-01-01 00:00:00.999 INFO  [812] x\n");
    rec.time.tm_year = 10000 - 1900;
    EXPECT_EQ(log_format_text(rec).substr(0, 6), "10000-");
}

TEST(TextFormat, MessageBytesUnchanged) {
    // The newline, the stray byte FF and the control byte 01 all pass through, so one text record
    // can span several lines of the file.
    const char* text = "line one\nline two \xC3\xA9 \xFF\x01 \"q\" ;";
    EXPECT_EQ(log_format_text(fixedRecord(LOG_INFO, text)),
              std::string("2022-03-05 14:07:09.045 INFO  [812] ") + text + "\n");
    EXPECT_STREQ(log_text_format.header, "");
}

// Long messages are cut to 32000 bytes and marked, never inside a UTF-8
// character.
TEST(TextFormat, LongMessageCut) {
    const std::string head = "2022-03-05 14:07:09.045 INFO  [812] ";
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
    auto times = [](const std::string& s, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    std::string exact(32000, 'a');
    // A character that would end past byte 32000 is dropped whole. With 31999 letters and a
    // two-byte character the total is 32001, so only the letters stay; after 31996 letters a
    // four-byte character ends exactly at 32000 and stays. In the last case 1 + 2 * 15999 = 31999,
    // and the next character would end at 32001.
    struct {
        std::string text;
        std::string shown;
        const char* what;
    } cases[] = {
        {exact, exact, "at the cut"},
        {exact + "b", exact + "...", "one past"},
        {exact + e, exact + "...", "character after the cut"},
        {std::string(31999, 'a') + e, std::string(31999, 'a') + "...", "two-byte character across"},
        {std::string(31998, 'a') + euro, std::string(31998, 'a') + "...", "three-byte character across"},
        {std::string(31997, 'a') + clef + "b", std::string(31997, 'a') + "...", "four-byte character across"},
        {std::string(31996, 'a') + clef + "b", std::string(31996, 'a') + clef + "...", "four-byte character before"},
        {"a" + times(e, 20000), "a" + times(e, 15999) + "...", "many characters"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_format_text(fixedRecord(LOG_INFO, c.text.c_str())), head + c.shown + "\n") << c.what;
}

TEST(CsvFormat, HeaderAndRow) {
    EXPECT_STREQ(log_csv_format.header, "Date;Time;Severity;TID;This;Function;Message\n");
    // Severity is not padded here, unlike in the text format, and the function column joins func
    // and line with @.
    EXPECT_EQ(log_format_csv(fixedRecord(LOG_WARN, "hello")),
              "2022/03/05;14:07:09.045;WARN;812;0;log_it@77;\"hello\"\n");
    log_record_t rec = fixedRecord(0, "x", 7);
    rec.time.tm_mon = 0;
    rec.time.tm_mday = 1;
    rec.time.tm_hour = 3;
    EXPECT_EQ(log_format_csv(rec), "2022/01/01;03:07:09.007;NONE;812;0;log_it@77;\"x\"\n");
    rec.level = 9;
    EXPECT_EQ(log_format_csv(rec).substr(24, 6), "NONE;8");
}

TEST(CsvFormat, MessageQuoting) {
    // Each quote inside the message is doubled and the whole is wrapped in quotes, so the three
    // quotes ending the first case are one doubled quote plus the closing one. Separators and
    // newlines then need no escape.
    struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"", "\"\""}, {"\"", "\"\"\"\""}, {"a;b", "\"a;b\""},
        {"two\nlines", "\"two\nlines\""},
    };
    const std::string head = "2022/03/05;14:07:09.045;INFO;812;0;log_it@77;";
    for (const auto& c : cases)
        EXPECT_EQ(log_format_csv(fixedRecord(LOG_INFO, c.text)), head + c.quoted + "\n") << "text [" << c.text << "]";
}

TEST(CsvFormat, LongMessageCutBeforeQuoting) {
    const std::string head = "2022/03/05;14:07:09.045;INFO;812;0;log_it@77;";
    std::string exact(32000, 'a');
    EXPECT_EQ(log_format_csv(fixedRecord(LOG_INFO, exact.c_str())), head + "\"" + exact + "\"\n");
    std::string longer = exact + "bc";
    EXPECT_EQ(log_format_csv(fixedRecord(LOG_INFO, longer.c_str())), head + "\"" + exact + "...\"\n");
    // The quote at byte 32000 is cut off; the one before it is doubled.
    std::string quotes = std::string(31999, 'a') + "\"\"";
    EXPECT_EQ(log_format_csv(fixedRecord(LOG_INFO, quotes.c_str())),
              head + "\"" + std::string(31999, 'a') + "\"\"...\"\n");
}

TEST(Record, KernelThreadIdAndLocalTime) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "XYZ-5", 1);  // five hours east of UTC
    tzset();
    // The record's clock; time() lags it by up to a tick.
    time_t before = static_cast<time_t>(platEpochSeconds());
    log_record_t rec = LOG_RECORD(LOG_INFO, nullptr);
    time_t after = static_cast<time_t>(platEpochSeconds());
    struct tm t = rec.time;
    time_t shown = timegm(&t) - 5 * 3600;
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
    EXPECT_GE(rec.millis, 0);
    EXPECT_LE(rec.millis, 999);
    EXPECT_STREQ(rec.text, "(null)");
    EXPECT_STREQ(rec.func, "TestBody");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(rec.tid, static_cast<long>(syscall(SYS_gettid)));
    long other = 0;
    std::thread th([&] { other = LOG_RECORD(LOG_INFO, "x").tid; });
    th.join();
    EXPECT_NE(other, rec.tid);
    EXPECT_GT(other, 0);
}

}  // namespace
