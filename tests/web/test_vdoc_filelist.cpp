// The file-list document: the log, web and build folders listed, and the
// requests it refuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "web/rdom_reply.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;
using Entry = std::pair<std::string, std::string>;  // type, name

// The text of args goes into the request unescaped, so a caller passes finished XML elements.
// Leaving one out is how Refusals reaches "tag not found". The raw reply comes back, ack or nak.
std::string list(const std::string& args) { return rdom("<rdom fcn=\"rpc\" doc=\"fileList\">" + args + "</rdom>"); }

// The entries of a listing; their order is the file system's.
std::set<Entry> entries(const std::string& reply) {
    std::set<Entry> out;
    // Both ends are checked with EXPECT because a function that returns a value cannot use ASSERT;
    // after a mismatch the scan below still runs and the test is already marked failed.
    const std::string head = "<rdom rsp=\"ack\"><list>", tail = "</list></rdom>";
    EXPECT_EQ(reply.compare(0, head.size(), head), 0) << reply;
    // The size test comes first: for a reply shorter than the tail the subtraction would wrap
    // around and compare would throw.
    EXPECT_EQ(reply.size() >= tail.size() && reply.compare(reply.size() - tail.size(), tail.size(), tail), 0) << reply;
    for (size_t at = reply.find("<file>"); at != std::string::npos; at = reply.find("<file>", at + 1)) {
        // 6 is the length of both "<type>" and "<name>", so t and n point at the first character
        // of the value. With "<type>" at 6, t is 12; for DT_REG te is 18 and substr(12, 6) takes
        // the value.
        size_t t = reply.find("<type>", at) + 6, te = reply.find("</type>", t);
        size_t n = reply.find("<name>", at) + 6, ne = reply.find("</name>", n);
        // Names are stored as they stand in the reply, still escaped, so expected names must be
        // escaped too.
        out.insert({reply.substr(t, te - t), reply.substr(n, ne - n)});
    }
    return out;
}

class VdocFileList : public ::testing::Test {
protected:
    // ctl already exists here, since members are built before SetUp runs, and it outlives
    // TearDown. fileList is not a member: it stays set after the fixture is gone, so each test has
    // to release its own.
    void SetUp() override { fileList = fileList_setup(); }
    void TearDown() override {
        delete fileList;
        fileList = nullptr;
    }
    qxweb::Controller ctl;
};

TEST_F(VdocFileList, ListsTheFolders) {
    qxtest::writeFile(ctl / "logs/Quarvex", "x");
    qxtest::writeFile(ctl / "logs/Quarvex.1", "x");
    qxtest::writeFile(ctl / "html/index.html", "x");
    qxtest::makeDirs(ctl / "html/img");
    qxtest::makeDirs(ctl / "platforms/2.0-KB-Y");
    // A link target is resolved from the folder that holds the link, so this one leads to html/img
    // and the next to html/nowhere, which does not exist.
    symlink("img", (ctl / "html/to-img").c_str());
    symlink("nowhere", (ctl / "html/dangling").c_str());
    EXPECT_EQ(entries(list("<fcn>list</fcn><path>logs</path>")),
              (std::set<Entry>{{"DT_DIR", "."}, {"DT_DIR", ".."}, {"DT_REG", "Quarvex"}, {"DT_REG", "Quarvex.1"}}));
    // A link to a folder is typed as a folder, while a link with no target falls back to DT_REG.
    EXPECT_EQ(entries(list("<fcn>list</fcn><path>html</path>")), (std::set<Entry>{{"DT_DIR", "."},
                                                                                  {"DT_DIR", ".."},
                                                                                  {"DT_REG", "index.html"},
                                                                                  {"DT_DIR", "img"},
                                                                                  {"DT_DIR", "to-img"},
                                                                                  {"DT_REG", "dangling"}}));
    // Only single entries are looked up here, because platforms also holds a build folder this
    // test did not make.
    std::set<Entry> builds = entries(list("<fcn>list</fcn><path>platforms</path>"));
    EXPECT_EQ(builds.count({"DT_DIR", "2.0-KB-Y"}), 1u);
    EXPECT_EQ(builds.count({"DT_DIR", qxweb::kBuild}), 1u);
    std::set<Entry> build = entries(list(std::string("<fcn>list</fcn><path>platforms/") + qxweb::kBuild + "</path>"));
    EXPECT_EQ(build.count({"DT_REG", "orv_cfg.xml"}), 1u);
}

// A name that XML would take for markup reads back as itself.
TEST_F(VdocFileList, NamesAreEscaped) {
    qxtest::writeFile(ctl / "logs/a<b>&c.log", "x");
    std::string reply = list("<fcn>list</fcn><path>logs</path>");
    // The raw reply is searched, so the escaped form is pinned literally, without help from
    // appendEscaped.
    EXPECT_NE(reply.find("<name>a&lt;b&gt;&amp;c.log</name>"), std::string::npos) << reply;
}

// A folder that is a link out of the working folder is not listed; its
// link is named, but not typed through it.
TEST_F(VdocFileList, ALinkOutOfTheWorkingFolderListsNothing) {
    qxtest::TempDir outside;
    qxtest::writeFile(outside / "elsewhere.txt", "x");
    qxtest::makeDirs(outside / "folder");
    qxtest::makeDirs(ctl / "html/pics");
    // The links must really exist: a missing folder gives the same "data read error", so a failed
    // symlink would let the refusals below pass for the wrong reason.
    ASSERT_EQ(symlink(outside.path().c_str(), (ctl / "platforms/escape").c_str()), 0);
    ASSERT_EQ(symlink((outside / "folder").c_str(), (ctl / "html/out-folder").c_str()), 0);
    ASSERT_EQ(symlink("../html/pics", (ctl / "platforms/pics").c_str()), 0);
    EXPECT_EQ(list("<fcn>list</fcn><path>platforms/escape</path>"), "<rdom rsp=\"nak\">data read error</rdom>");
    // Here the link is in the middle of the path and the last part is a real folder outside, so
    // checking the last part alone would not be enough.
    EXPECT_EQ(list("<fcn>list</fcn><path>platforms/escape/folder</path>"), "<rdom rsp=\"nak\">data read error</rdom>");
    std::set<Entry> builds = entries(list("<fcn>list</fcn><path>platforms</path>"));
    // The target is a folder, so DT_REG shows that the type was not read through the link.
    EXPECT_EQ(builds.count({"DT_REG", "escape"}), 1u);
    EXPECT_EQ(builds.count({"DT_DIR", "pics"}), 1u) << "a link that stays inside is followed";
    EXPECT_EQ(entries(list("<fcn>list</fcn><path>html</path>")).count({"DT_REG", "out-folder"}), 1u);
    EXPECT_EQ(entries(list("<fcn>list</fcn><path>platforms/pics</path>")),
              (std::set<Entry>{{"DT_DIR", "."}, {"DT_DIR", ".."}}));
}

// Every reply is XML an independent parser reads; a name XML cannot carry
// (a control character, bytes that are no UTF-8) is left out, the others
// are listed as they are.
TEST_F(VdocFileList, EveryReplyParses) {
    const char* const listed[] = {"plain.log", "caf\xc3\xa9.log", "\xf0\x9f\x94\xa5.log", "del\x7f.log",
                                  "a<b>&c\".log"};
    // The start of each name tells what is wrong with it. Tab and carriage return are characters
    // XML allows, yet they are expected to be left out too.
    const char* const left[] = {"bad\xff.log",
                                "ctl\x01.log",
                                "tab\t.log",
                                "cr\r.log",
                                "esc\x1b.log",
                                "overlong\xc0\xaf.log",
                                "surrogate\xed\xa0\x80.log",
                                "nonchar\xef\xbf\xbf.log",
                                "cut\xe2\x82.log",
                                "lone\x80.log"};
    for (const char* n : listed) qxtest::writeFile(ctl / (std::string("logs/") + n), "x");
    for (const char* n : left) qxtest::writeFile(ctl / (std::string("logs/") + n), "x");
    std::string reply = list("<fcn>list</fcn><path>logs</path>");
    // The reply is saved beside logs, not in it, and xmllint runs in that folder, so the bare file
    // name is enough. Its exit code is nonzero when the text is not well formed.
    qxtest::writeFile(ctl / "reply.xml", reply);
    qxtest::RunResult parsed = qxtest::run({"xmllint", "--noout", "reply.xml"}, ctl.path());
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
    std::set<Entry> got = entries(reply);
    std::set<Entry> expected = {{"DT_DIR", "."}, {"DT_DIR", ".."}};
    for (const char* n : listed) {
        std::string escaped;
        appendEscaped(escaped, n);
        expected.insert({"DT_REG", escaped});
    }
    // Equality covers both directions: a good name that is missing fails, and so does a bad one
    // that got through.
    EXPECT_EQ(got, expected);
}

TEST_F(VdocFileList, Refusals) {
    // "illegal value" answers a path refused for its form, including wrong case and a trailing
    // slash; "data read error" answers an acceptable path with no folder behind it.
    const struct {
        const char* args;
        const char* reply;
    } cases[] = {
        {"<path>logs</path>", "tag not found"},
        {"<fcn>list</fcn>", "tag not found"},
        {"<fcn>dir</fcn><path>logs</path>", "rpc_fcn_not_defined"},
        {"<fcn>LIST</fcn><path>logs</path>", "rpc_fcn_not_defined"},
        {"<fcn>list</fcn><path>LOGS</path>", "illegal value"},
        {"<fcn>list</fcn><path>logs/</path>", "illegal value"},
        {"<fcn>list</fcn><path>/etc</path>", "illegal value"},
        {"<fcn>list</fcn><path>platforms/../html</path>", "illegal value"},
        {"<fcn>list</fcn><path>platforms/..</path>", "illegal value"},
        {"<fcn>list</fcn><path>platforms/none</path>", "data read error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list(c.args), std::string("<rdom rsp=\"nak\">") + c.reply + "</rdom>") << c.args;
}

}  // namespace
