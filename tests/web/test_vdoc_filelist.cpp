// The file-list document: the log, web and build folders listed, and the
// requests it refuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "core/core.h"
#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/util.h"
#include "web/web.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;
using Entry = std::pair<std::string, std::string>;  // type, name

// The requests go through one rpc wrapper, and a listing that comes back is cut into a set of type
// and name pairs, so that tests can compare folders without relying on the order of the entries.
// Refusals are compared as whole replies instead. The fixture creates the global fileList document
// before each test and deletes it afterwards, while its Controller provides the folders on disk.
std::string list(const std::string& args) { return rdom("<rdom fcn=\"rpc\" doc=\"fileList\">" + args + "</rdom>"); }

// The entries of a listing; their order is the file system's.
std::set<Entry> entries(const std::string& reply) {
    // A set also hides repeats: an entry listed twice would look the same as one listed once.
    std::set<Entry> out;
    const std::string head = "<rdom rsp=\"ack\"><list>", tail = "</list></rdom>";
    // A failed expectation does not stop the parsing, so a nak is reported here with its text and
    // then yields an empty set.
    EXPECT_EQ(reply.compare(0, head.size(), head), 0) << reply;
    EXPECT_EQ(reply.size() >= tail.size() && reply.compare(reply.size() - tail.size(), tail.size(), tail), 0) << reply;
    // Searching again from at + 1 finds the next file, as the match at "at" itself is passed over.
    for (size_t at = reply.find("<file>"); at != std::string::npos; at = reply.find("<file>", at + 1)) {
        // Both opening tags are six characters long, hence the + 6 to reach the text. The text is
        // taken as it stands, with XML escapes left in place.
        size_t t = reply.find("<type>", at) + 6, te = reply.find("</type>", t);
        size_t n = reply.find("<name>", at) + 6, ne = reply.find("</name>", n);
        out.insert({reply.substr(t, te - t), reply.substr(n, ne - n)});
    }
    return out;
}

class VdocFileList : public ::testing::Test {
protected:
    void SetUp() override { fileList = fileList_setup(); }
    // The Controller is a member, so it is built before SetUp and destroyed after TearDown: the
    // document is deleted while the Controller still exists. Clearing the pointer keeps later
    // tests from reaching the deleted object.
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
    // The type reported is that of a link's target: to-img leads to a folder and lists as DT_DIR.
    // A link whose target does not exist falls back to DT_REG.
    symlink("img", (ctl / "html/to-img").c_str());
    symlink("nowhere", (ctl / "html/dangling").c_str());
    // The sets are compared whole, so logs and html must hold nothing beyond what this test puts
    // there, apart from the two dot entries.
    EXPECT_EQ(entries(list("<fcn>list</fcn><path>logs</path>")),
              (std::set<Entry>{{"DT_DIR", "."}, {"DT_DIR", ".."}, {"DT_REG", "Quarvex"}, {"DT_REG", "Quarvex.1"}}));
    EXPECT_EQ(entries(list("<fcn>list</fcn><path>html</path>")), (std::set<Entry>{{"DT_DIR", "."},
                                                                                  {"DT_DIR", ".."},
                                                                                  {"DT_REG", "index.html"},
                                                                                  {"DT_DIR", "img"},
                                                                                  {"DT_DIR", "to-img"},
                                                                                  {"DT_REG", "dangling"}}));
    std::set<Entry> builds = entries(list("<fcn>list</fcn><path>platforms</path>"));
    // Only the presence of the two builds is checked, so other entries in platforms do no harm.
    EXPECT_EQ(builds.count({"DT_DIR", "2.0-KB-Y"}), 1u);
    EXPECT_EQ(builds.count({"DT_DIR", qxweb::kBuild}), 1u);
    std::set<Entry> build = entries(list(std::string("<fcn>list</fcn><path>platforms/") + qxweb::kBuild + "</path>"));
    EXPECT_EQ(build.count({"DT_REG", "orv_cfg.xml"}), 1u);
}

// A name that XML would take for markup reads back as itself.
TEST_F(VdocFileList, NamesAreEscaped) {
    qxtest::writeFile(ctl / "logs/a<b>&c.log", "x");
    std::string reply = list("<fcn>list</fcn><path>logs</path>");
    // The raw reply is searched because entries() does not undo the escapes.
    EXPECT_NE(reply.find("<name>a&lt;b&gt;&amp;c.log</name>"), std::string::npos) << reply;
}

TEST_F(VdocFileList, Refusals) {
    // The tags must both be there, and the function and path must match exactly, case included:
    // "LOGS" and "logs/" are refused although "logs" is accepted. A ".." below platforms is
    // refused as a value. "platforms/none" gets past the path check and fails only when the folder
    // is read, hence its different reply.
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
