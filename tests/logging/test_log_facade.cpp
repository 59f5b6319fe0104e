// The logging functions and log_init, through a small program run in a
// temporary working folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "../support/test_support.h"

using qxtest::fileExists;
using qxtest::readFile;
using qxtest::RunResult;
using qxtest::TempDir;
using qxtest::writeFile;

// POSIX leaves it to the program to declare this; posix_spawn takes it below.
extern char** environ;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kCsvHeader = "Date;Time;Severity;TID;This;Function;Message\n";

struct Line {
    std::string severity;
    std::string function;  // CSV only
    std::string message;
};

// An empty fileSize or bkpQty leaves that element out altogether, and an empty name gives an empty
// log element.
std::string config(const std::vector<std::string>& names, const std::string& fileSize = "1000",
                   const std::string& bkpQty = "2") {
    std::string xml = "<log_cfg>\n";
    if (!fileSize.empty()) xml += "\t<file_size>" + fileSize + "</file_size>\n";
    if (!bkpQty.empty()) xml += "\t<bkp_qty>" + bkpQty + "</bkp_qty>\n";
    for (const auto& n : names) xml += n.empty() ? "\t<log/>\n" : "\t<log>" + n + "</log>\n";
    return xml + "</log_cfg>\n";
}

// A working folder with its own logs/ for the helper program. Each run() is a new process, so
// logging starts uninitialised every time, while the files in logs/ stay from one run to the next.
struct Folder {
    TempDir dir;
    explicit Folder(const std::string& cfg) { writeFile(dir / "logs/log_cfg.xml", cfg); }
    // Only the folder, with no configuration in it.
    Folder() { qxtest::makeDirs(dir / "logs"); }

    RunResult run(const std::vector<std::string>& commands) {
        std::vector<std::string> argv = {LOG_HELPER};
        argv.insert(argv.end(), commands.begin(), commands.end());
        RunResult r = qxtest::run(argv, dir.path());
        // The helper exits with 0 whatever its logging calls return; their results are in r.err.
        // Another code means an unknown command or a crash.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r;
    }
    std::string file(const std::string& name) const { return readFile(dir / ("logs/" + name)); }
    bool has(const std::string& name) const { return fileExists(dir / ("logs/" + name)); }

    // Records of a log from byte `at` on, one per line; a line that does
    // not match fails the test.
    std::vector<Line> parse(const std::string& name, size_t at, const std::regex& re,
                            Line (*take)(const std::smatch&)) const {
        std::string data = file(name);
        std::vector<Line> out;
        while (at < data.size()) {
            size_t end = data.find('\n', at);
            std::string line = data.substr(at, end - at);
            // A last line without a line feed still counts. Adding 1 to npos would wrap to 0 and
            // start the file over, without end.
            at = end == std::string::npos ? data.size() : end + 1;
            std::smatch m;
            if (std::regex_match(line, m, re))
                out.push_back(take(m));
            else
                ADD_FAILURE() << name << ": bad line [" << line << "]";
        }
        return out;
    }

    // Lines of a text log, after checking its byte-order mark.
    std::vector<Line> text(const std::string& name) const {
        EXPECT_EQ(file(name).substr(0, 3), kBom) << name;
        // The severity is padded to five characters, so its group admits spaces.
        static const std::regex re(R"re(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ([A-Z ]{5}) \[\d+\] (.*))re");
        return parse(name, 3, re, [](const std::smatch& m) {
            std::string sev = m[1];
            // "INFO " is cut at its space; "FATAL" has none, and substr up to npos keeps it whole.
            return Line{sev.substr(0, sev.find(' ')), "", m[2]};
        });
    }

    // Rows of a CSV log (messages without line feeds), after checking its
    // byte-order mark and header.
    std::vector<Line> csv(const std::string& name) const {
        EXPECT_EQ(file(name).substr(0, 3 + kCsvHeader.size()), kBom + kCsvHeader) << name;
        // The This field must be 0 and the function is given as name@line. Doubled quotes inside a
        // message are left as they stand in the file.
        static const std::regex re(
            R"re(\d{4}/\d\d/\d\d;\d\d:\d\d:\d\d\.\d{3};([A-Z]+);\d+;0;([A-Za-z_]+@\d+);"(.*)")re");
        return parse(name, 3 + kCsvHeader.size(), re, [](const std::smatch& m) { return Line{m[1], m[2], m[3]}; });
    }
};

using Records = std::vector<std::pair<std::string, std::string>>;

// Severity and message of each record, to compare in one go.
Records records(const std::vector<Line>& lines) {
    Records out;
    for (const auto& l : lines) out.emplace_back(l.severity, l.message);
    return out;
}

std::string sessionLine(const std::string& name) { return "***" + name + ": New Log File Session***"; }

// Without init, texts are echoed but no file is made, not even for a name in the configuration. No
// log is known yet, so msg echoes and returns 3, while msgf returns -1 and stays silent.
TEST(Facade, BeforeInitOnlyEcho) {
    Folder f(config({"a.csv"}));
    RunResult r =
        f.run({"sys|4|hello", "sysf|2|formatted", "perror|2|2|open:", "msg|a.csv|I|to a", "msgf|a.csv|4|silent"});
    EXPECT_EQ(r.out, std::string("hello\nformatted\nopen:") + strerror(2) + "\nto a\n");
    EXPECT_EQ(r.err, "sys=0\nsysf=0\nperror=0\nmsg=3\nmsgf=-1\n");
    EXPECT_FALSE(f.has("Quarvex"));
    EXPECT_FALSE(f.has("a.csv"));
}

TEST(Facade, UnusableConfigurationFails) {
    struct {
        const char* what;
        const char* cfg;
    } cases[] = {
        {"missing", nullptr},
        {"empty", ""},
        {"not XML", "file_size=1000\n"},
        {"cut short", "<log_cfg><file_size>1000</file_size>"},
    };
    for (const auto& c : cases) {
        Folder f;
        // A null cfg leaves the file out, which is not the same case as an empty file.
        if (c.cfg) writeFile(f.dir / "logs/log_cfg.xml", c.cfg);
        // The system log stays without a file after a failed init, but its texts are still echoed
        // and the call returns 0.
        RunResult r = f.run({"init", "sys|4|after"});
        EXPECT_EQ(r.err, "init=-1\nsys=0\n") << c.what;
        EXPECT_EQ(r.out, "after\n") << c.what;
        EXPECT_FALSE(f.has("Quarvex")) << c.what;
    }
}

TEST(Facade, NamedLogsOpenWithSessionLine) {
    // Only a name ending in exactly ".csv" gets the CSV format: "a.CSV" and "a.csv.old" are text
    // logs.
    Folder f(config({"a.csv", "b.txt", "a.CSV", "a.csv.old", "plain"}));
    RunResult r = f.run({"init"});
    EXPECT_EQ(r.err, "init=0\n");
    EXPECT_EQ(r.out, "");
    // The system log gets no session line and no file until it has a record.
    EXPECT_FALSE(f.has("Quarvex"));
    auto rows = f.csv("a.csv");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].severity, "INFO");
    EXPECT_EQ(rows[0].message, sessionLine("a.csv"));
    for (const char* name : {"b.txt", "a.CSV", "a.csv.old", "plain"}) {
        auto lines = f.text(name);
        ASSERT_EQ(lines.size(), 1u) << name;
        EXPECT_EQ(lines[0].severity, "INFO") << name;
        EXPECT_EQ(lines[0].message, sessionLine(name)) << name;
    }
}

// The first letter decides, so "Info" counts as I. Lower case, other letters and an empty mode are
// recorded as NONE, not refused.
TEST(Facade, ModeLetters) {
    struct {
        const char* mode;
        const char* severity;
    } cases[] = {
        {"F", "FATAL"}, {"E", "ERROR"},   {"W", "WARN"}, {"I", "INFO"}, {"D", "DEBUG"},
        {"V", "VERB"},  {"Info", "INFO"}, {"X", "NONE"}, {"i", "NONE"}, {"", "NONE"},
    };
    std::vector<std::string> commands = {"init"};
    std::string echo;
    for (const auto& c : cases) {
        for (const char* log : {"m.csv", "m.log"})
            commands.push_back(std::string("msg|") + log + "|" + c.mode + "|mode " + c.mode);
        // Twice, since each mode is sent to both logs.
        echo += std::string("mode ") + c.mode + "\n" + "mode " + c.mode + "\n";
    }
    Folder f(config({"m.csv", "m.log"}));
    RunResult r = f.run(commands);
    EXPECT_EQ(r.out, echo);
    // 3 is the result for an unknown log name.
    EXPECT_EQ(r.err.find("=3"), std::string::npos) << r.err;
    auto rows = f.csv("m.csv");
    auto lines = f.text("m.log");
    // Row 0 is the session line, so case i is found at i + 1.
    ASSERT_EQ(rows.size(), 1 + std::size(cases));
    ASSERT_EQ(lines.size(), 1 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows[i + 1].severity, cases[i].severity) << "mode " << cases[i].mode;
        EXPECT_EQ(rows[i + 1].message, std::string("mode ") + cases[i].mode);
        // The record names log_it, not log_msg, as the function it came from.
        EXPECT_EQ(rows[i + 1].function.substr(0, 7), "log_it@");
        EXPECT_EQ(lines[i + 1].severity, cases[i].severity) << "mode " << cases[i].mode;
    }
    EXPECT_FALSE(f.has("Quarvex"));
}

TEST(Facade, UnknownLogName) {
    Folder f(config({"a.csv"}));
    // Names are compared with case, so A.csv is unknown. An unknown name is echoed and reported by
    // msg, but msgf just returns -1. Instances count from 1: 0 and 11 write nothing yet return 0,
    // and 1 is a.csv. log_it echoes nothing.
    RunResult r = f.run({"init", "msg|A.csv|I|hi", "msg|b.csv|E|there", "msgf|A.csv|4|quiet", "msgf|a.csv|3|loud",
                         "it|0|4|zero", "it|11|4|eleven", "it|1|2|one"});
    EXPECT_EQ(r.err, "init=0\nmsg=3\nmsg=3\nmsgf=-1\nmsgf=0\nit=0\nit=0\nit=0\n");
    EXPECT_EQ(r.out, "hi\nthere\nloud\n");
    EXPECT_EQ(records(f.text("Quarvex")),
              (Records{{"ERROR", "Unknown log file: A.csv"}, {"ERROR", "Unknown log file: b.csv"}}));
    EXPECT_EQ(records(f.csv("a.csv")), (Records{{"INFO", sessionLine("a.csv")}, {"WARN", "loud"}, {"ERROR", "one"}}));
}

TEST(Facade, TenLogsAndEleven) {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("log" + std::to_string(i) + ".csv");
    {
        Folder f(config(ten));
        // The tenth log must be usable, not merely opened.
        RunResult r = f.run({"init", "msg|log10.csv|W|last"});
        EXPECT_EQ(r.err, "init=0\nmsg=0\n");
        for (const auto& n : ten) EXPECT_TRUE(f.has(n)) << n;
        EXPECT_EQ(records(f.csv("log10.csv")), (Records{{"INFO", sessionLine("log10.csv")}, {"WARN", "last"}}));
    }
    {
        std::vector<std::string> eleven = ten;
        eleven.push_back("log11.csv");
        Folder f(config(eleven));
        // One log too many makes init fail as a whole: not even the first ten are opened. The
        // system log works all the same and holds the reason, as INFO.
        RunResult r = f.run({"init"});
        EXPECT_EQ(r.err, "init=-1\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(records(f.text("Quarvex")), (Records{{"INFO", "Too many log files (more than 10)"}}));
        for (const auto& n : eleven) EXPECT_FALSE(f.has(n)) << n;
    }
    {
        Folder f(config({}));
        RunResult r = f.run({"init", "msg|log1.csv|I|x", "sys|4|only"});
        EXPECT_EQ(r.err, "init=0\nmsg=3\nsys=0\n");
        // Record 0 reports the unknown log1.csv; a configuration that names no logs is otherwise
        // valid.
        auto sys = f.text("Quarvex");
        ASSERT_EQ(sys.size(), 2u);
        EXPECT_EQ(sys[1].message, "only");
    }
}

TEST(Facade, SystemLogRecordsAndNullText) {
    Folder f(config({"a.csv"}));
    // Levels 0 and 9 have no name and are recorded as NONE. A null text becomes "(null)" both in
    // the echo and in the file.
    RunResult r =
        f.run({"init", "sys|1|fatal", "sysnull|3", "sys|0|zero", "sys|9|nine", "sysf|5|debug", "msgnull|a.csv|I"});
    EXPECT_EQ(r.out, "fatal\n(null)\nzero\nnine\ndebug\n(null)\n");
    EXPECT_EQ(
        records(f.text("Quarvex")),
        (Records{{"FATAL", "fatal"}, {"WARN", "(null)"}, {"NONE", "zero"}, {"NONE", "nine"}, {"DEBUG", "debug"}}));
    EXPECT_EQ(records(f.csv("a.csv")), (Records{{"INFO", sessionLine("a.csv")}, {"INFO", "(null)"}}));
}

TEST(Facade, FormattedTextsCutTo511) {
    std::string text505(505, 'p');
    // The large file size keeps all records in one file, so no roll interferes with the
    // comparison.
    Folder f(config({"a.csv"}, "100000", "2"));
    RunResult r =
        f.run({"init", "sysfrep|4|511", "sysfrep|4|600", "perror|2|10|bipInit:sktNew():", "perror|2|2|" + text505,
               "msgf|a.csv|4|" + std::string(700, 'q')});
    std::string err10 = std::string("bipInit:sktNew():") + strerror(10);
    // The limit covers the prefix and the error text together: after 505 characters, just 6 of
    // strerror's text fit.
    std::string cut = (text505 + strerror(2)).substr(0, 511);
    std::string x511(511, 'x');
    std::string q511(511, 'q');
    EXPECT_EQ(r.out, x511 + "\n" + x511 + "\n" + err10 + "\n" + cut + "\n" + q511 + "\n");
    EXPECT_EQ(records(f.text("Quarvex")), (Records{{"INFO", x511}, {"INFO", x511}, {"ERROR", err10}, {"ERROR", cut}}));
    auto rows = f.csv("a.csv");
    EXPECT_EQ(records(rows), (Records{{"INFO", sessionLine("a.csv")}, {"INFO", q511}}));
    ASSERT_EQ(rows.size(), 2u);
    // log_msgf records its own name, unlike log_msg, whose rows name log_it.
    EXPECT_EQ(rows[1].function.substr(0, 9), "log_msgf@");
}

// Names become paths under logs/: anything but a plain file name that no
// other log's files can take is refused, and does not count toward ten.
TEST(Facade, RefusedLogNames) {
    // 64 characters is the longest name accepted; the same name with one more is refused.
    std::string name64(64, 'n');
    // Eight files per log means the numbers 1 to 7 are taken, so Quarvex.2 clashes and Quarvex.8
    // does not. The number 07 is never produced by a roll. The check works in both directions:
    // m.csv is refused because m.1.csv came first. n.5.3 clashes with n.3, whose extension is ".3"
    // and whose fifth old file would have that name.
    struct {
        std::string name;
        const char* why;
    } cases[] = {
        {"good.csv", nullptr},
        {"../escape", "not a plain file name"},
        {"sub/x", "not a plain file name"},
        {"/tmp/abs", "not a plain file name"},
        {"", "not a plain file name"},
        {".hidden", "not a plain file name"},
        {"-dash", "not a plain file name"},
        {"end.", "not a plain file name"},
        {"sp ace", "not a plain file name"},
        {name64 + "x", "not a plain file name"},
        {name64, nullptr},
        {"Quarvex", "reserved"},
        {"log_cfg.xml", "reserved"},
        {"good.csv", "repeated"},
        {"Quarvex.2", "shares files with the system log"},
        {"Quarvex.8", nullptr},
        {"good.1.csv", "shares files with another log"},
        {"good.07.csv", nullptr},
        {"m.1.csv", nullptr},
        {"m.csv", "shares files with another log"},
        {"n.3", nullptr},
        {"n.7", nullptr},
        {"n.5.3", "shares files with another log"},
        {"n.3.5", nullptr},
        {"t_1", nullptr},
        {"t-2.txt", nullptr},
    };
    std::vector<std::string> names;
    std::vector<std::string> commands = {"init"};
    std::vector<std::string> refusals;
    for (const auto& c : cases) {
        names.push_back(c.name);
        // Refused names are written to as well, to show that they are then merely unknown and
        // create nothing.
        commands.push_back("msg|" + c.name + "|I|to " + c.name);
        if (c.why) refusals.push_back("Refused log file name: \"" + c.name + "\" (" + c.why + ")");
    }
    Folder f(config(names, "100000", "8"));
    RunResult r = f.run(commands);
    ASSERT_EQ(r.err.substr(0, 7), "init=0\n");
    auto sys = f.text("Quarvex");
    // The refusals come first, in the order of the configuration; the unknown-name errors of the
    // msg calls follow them, hence "at least".
    ASSERT_GE(sys.size(), refusals.size());
    for (size_t i = 0; i < refusals.size(); ++i) {
        EXPECT_EQ(sys[i].severity, "ERROR");
        EXPECT_EQ(sys[i].message, refusals[i]);
    }
    int accepted = 0;
    for (const auto& c : cases) {
        if (c.why) continue;
        ++accepted;
        EXPECT_TRUE(f.has(c.name)) << c.name;
    }
    // The ten good names reach the limit exactly, so init would have failed had a refused one been
    // counted.
    EXPECT_EQ(accepted, 10);
    EXPECT_FALSE(fileExists(f.dir / "escape"));
    EXPECT_FALSE(fileExists(f.dir / "logs/sub"));
    EXPECT_FALSE(fileExists(f.dir / "logs/.hidden"));
    EXPECT_FALSE(fileExists("/tmp/abs"));
    EXPECT_EQ(f.csv("good.csv").size(), 3u);  // session line, and both msg calls to that name
    auto mrows = f.csv("m.1.csv");
    // The session line and its own message; nothing meant for m.csv has ended up here.
    EXPECT_EQ(mrows.size(), 2u);
}

TEST(Facade, RestartContinuesFiles) {
    Folder f(config({"a.csv"}, "100000", "2"));
    f.run({"init", "sys|4|first run"});
    // The second process appends: no second byte-order mark in the file, but a new session line in
    // each named log.
    f.run({"init", "sys|4|second run", "msg|a.csv|I|row"});
    EXPECT_EQ(f.file("Quarvex").find(kBom, 1), std::string::npos);
    EXPECT_EQ(records(f.text("Quarvex")), (Records{{"INFO", "first run"}, {"INFO", "second run"}}));
    EXPECT_EQ(records(f.csv("a.csv")),
              (Records{{"INFO", sessionLine("a.csv")}, {"INFO", sessionLine("a.csv")}, {"INFO", "row"}}));
}

// Without file_size the maximum is 1000; without bkp_qty files never roll.
TEST(Facade, MissingSettings) {
    // 40 records of some 135 bytes, about 5400 in all: enough for several rolls at a maximum of
    // 1000 or 2500.
    std::vector<std::string> many = {"init"};
    for (int i = 0; i < 40; ++i) many.push_back("sysfrep|4|100");
    {
        Folder f(config({}, "", ""));
        f.run(many);
        EXPECT_EQ(f.text("Quarvex").size(), 40u);
        EXPECT_FALSE(f.has("Quarvex.1"));
    }
    {
        Folder f(config({}, "", "3"));
        f.run(many);
        EXPECT_TRUE(f.has("Quarvex.2"));
        EXPECT_FALSE(f.has("Quarvex.3"));
        // A file passes the maximum by less than one record, and 140 bytes cover a record with a
        // text of 100 characters.
        EXPECT_LE(f.file("Quarvex.1").size(), 1000u + 140u);
    }
    {
        // The leading number of a setting is used: 2500 despite the letters after it, and 2
        // despite the plus sign.
        Folder f(config({}, "2500xyz", "+2"));
        f.run(many);
        EXPECT_TRUE(f.has("Quarvex.1"));
        // More than 2500 bytes in a rolled file shows that the maximum did not fall back to 1000.
        EXPECT_GT(f.file("Quarvex.1").size(), 2500u);
        EXPECT_LE(f.file("Quarvex.1").size(), 2500u + 140u);
    }
}

// A roll renames every kept file under the log's lock, so the count is
// bounded: a larger one is cut to 256, noted once, and rolling stays quick.
TEST(Facade, FilesKeptAtMost256) {
    struct {
        const char* bkpQty;
        const char* note;
    } cases[] = {
        {"256", nullptr},
        {"257", "bkp_qty 257 is more than 256: 256 files are kept per log"},
        {"20000000", "bkp_qty 20000000 is more than 256: 256 files are kept per log"},
    };
    for (const auto& c : cases) {
        // Records of 1000 bytes: each one after the first starts a new file.
        Folder f(config({"a.log"}, "1000", c.bkpQty));
        // 300 records need 299 rolls, more than the 256 files allowed, so the highest number kept
        // is 255: the current file has none.
        RunResult r = f.run({"init", "msgbig|a.log|I|300|1000"});
        // Renaming for a count of 20000000 at every roll would run into the time limit.
        EXPECT_FALSE(r.timedOut) << c.bkpQty;
        EXPECT_EQ(r.err, "init=0\nmsgbig=0\n") << c.bkpQty;
        EXPECT_TRUE(f.has("a.255.log")) << c.bkpQty;
        EXPECT_FALSE(f.has("a.256.log")) << c.bkpQty;
        Records sys = c.note ? Records{{"WARN", c.note}} : Records{};
        // The note is the only record the system log gets, so without one its file does not exist.
        if (c.note)
            EXPECT_EQ(records(f.text("Quarvex")), sys) << c.bkpQty;
        else
            EXPECT_FALSE(f.has("Quarvex")) << c.bkpQty;
    }
}

// Severity and message of each record of a log, split by hand: the lines
// of a long record are too long for std::regex.
Records longRecords(const Folder& f, const std::string& name) {
    bool csv = name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0;
    std::string data = f.file(name);
    std::string start = csv ? kBom + kCsvHeader : kBom;
    EXPECT_EQ(data.substr(0, start.size()), start) << name;
    Records out;
    for (size_t at = start.size(); at < data.size();) {
        // Without a further line feed the end is the end of the data, and the step past it ends
        // the loop.
        size_t end = std::min(data.find('\n', at), data.size());
        std::string line = data.substr(at, end - at);
        at = end + 1;
        if (!csv) {
            // The time stamp takes 23 characters and a space follows, so the severity starts at
            // 24.
            std::string severity = line.substr(24, 5);
            out.emplace_back(severity.substr(0, severity.find(' ')), line.substr(line.find("] ") + 2));
            continue;
        }
        // The severity is the third field, after the second semicolon. Four more semicolons, past
        // severity, TID, This and function, lead to the message, whose semicolons are therefore
        // not counted.
        size_t sev = line.find(';', line.find(';') + 1) + 1;
        size_t msg = sev;
        for (int i = 0; i < 4; ++i) msg = line.find(';', msg) + 1;
        // Leaves out the opening and closing quotes: one character before the message and one
        // after it.
        out.emplace_back(line.substr(sev, line.find(';', sev) - sev), line.substr(msg + 1, line.size() - msg - 2));
    }
    return out;
}

// However long a message, a record carries at most 32000 bytes of it, in
// the file and on standard output, so a file outgrows its rolling size by
// one cut record at most.
TEST(Facade, LongRecordsCut) {
    const size_t kCut = 32000;
    // Quotes are doubled in CSV after the cut, so 32000 of them take 64000 bytes in the file; with
    // the other fields and the dots the line still stays under 65536.
    const size_t kLongestLine = 64 * 1024;
    const std::string x(kCut, 'x'), q(kCut, '"'), y(kCut, 'y'), z(kCut, 'z');
    Folder f(config({"a.csv", "a.log"}, "1000", "3"));
    RunResult r = f.run({"init", "sysbig|4|1|5000000|x", "msgbig|a.csv|I|1|5000000|\"", "msgbig|a.log|W|1|5000000|y",
                         "msgbig|a.csv|E|1|32000|z", "sys|4|after"});
    EXPECT_EQ(r.err, "init=0\nsysbig=0\nmsgbig=0\nmsgbig=0\nmsgbig=0\nsys=0\n");
    // Three dots mark a cut text. The z text has exactly 32000 bytes and passes whole, without
    // dots.
    EXPECT_EQ(r.out, x + "...\n" + q + "...\n" + y + "...\n" + z + "\nafter\n");

    // The long record went into the first file, and the next call rolled it away.
    EXPECT_EQ(longRecords(f, "Quarvex.1"), (Records{{"INFO", x + "..."}}));
    EXPECT_EQ(longRecords(f, "Quarvex"), (Records{{"INFO", "after"}}));
    EXPECT_EQ(longRecords(f, "a.1.csv"), (Records{{"INFO", sessionLine("a.csv")}, {"INFO", q + q + "..."}}));
    EXPECT_EQ(longRecords(f, "a.csv"), (Records{{"ERROR", z}}));
    // This log is beyond its maximum too, but a roll waits for the next record and none came.
    EXPECT_EQ(longRecords(f, "a.log"), (Records{{"INFO", sessionLine("a.log")}, {"WARN", y + "..."}}));

    for (const char* name : {"Quarvex", "Quarvex.1", "a.csv", "a.1.csv", "a.log"}) {
        std::string data = f.file(name);
        // Before its last record a file holds at most 1000 bytes, so one longest line on top is
        // the bound.
        EXPECT_LE(data.size(), 1000 + kLongestLine) << name;
        for (size_t at = 0; at < data.size();) {
            size_t end = std::min(data.find('\n', at), data.size());
            EXPECT_LE(end - at, kLongestLine) << name;
            at = end + 1;
        }
    }
}

// The echo reaches a pipe line by line while the program runs.
TEST(Facade, EchoIsLineBuffered) {
    Folder f(config({}));
    // The sleep keeps the program alive for longer than the wait below, so the text can't come
    // from the flush at exit.
    qxtest::Process p({LOG_HELPER, "init", "sys|4|early line", "sleep|20000"}, f.dir.path());
    EXPECT_TRUE(qxtest::waitFor(10000, [&] { return p.out().find("early line\n") != std::string::npos; }));
    p.kill();
}

// An echo into a closed pipe must not end the program.
TEST(Facade, ClosedStandardOutput) {
    Folder f(config({}));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end closed before the program starts, its first echo already fails. Such a
    // write raises SIGPIPE, which by default ends the process.
    close(fds[0]);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The logs are found relative to the working folder, so the child must change to it before it
    // starts.
    posix_spawn_file_actions_addchdir_np(&fa, f.dir.path().c_str());
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    std::vector<std::string> args = {LOG_HELPER, "init", "sys|4|one", "sys|4|two", "sys|4|three"};
    std::vector<char*> argv;
    // posix_spawn takes plain char pointers; these point into args, which must stay unchanged
    // until the call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, LOG_HELPER, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED is false if a signal ended the program, and the message then gives its number.
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // A failed echo must not cost the record: all three texts are in the file.
    EXPECT_EQ(f.text("Quarvex").size(), 3u);
}

}  // namespace
