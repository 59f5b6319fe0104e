// The rdom handler over the fixture configuration: every command, every
// refusal the handler gives, and the exact reply texts.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "core/config_docs.h"
#include "web/web.h"
#include "web/rdom_private.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

// One request with its exact reply and return code; what names the case in a failure message. An
// empty reply means that the handler answers nothing. The texts are plain pointers, so a request
// built at run time must be held in a string that outlives the table.
struct Case {
    const char* what;
    const char* request;
    const char* reply;
    int rc;
};

const char kAck[] = "<rdom rsp=\"ack\"/>";

// Runs the cases in order against one controller, so a case may build on what an earlier one
// changed. A failed case does not stop the rest.
void runCases(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        // No case expects 99, so a return code the handler leaves unset shows up as a failure.
        int rc = 99;
        EXPECT_EQ(rdom(c.request, &rc), c.reply) << c.what;
        EXPECT_EQ(rc, c.rc) << c.what;
    }
}

TEST(Rdom, ReadingCommands) {
    qxweb::Controller ctl;
    // Ranges count from zero and include both ends: "1,2" gives the second and third channel. Unit
    // 0 has four children, so "0,4" runs one past the last and is refused rather than cut short.
    // Mode N writes an element that has children as its start tag alone, so such a reply is not
    // well-formed XML, while an element with just a text comes out whole. For a child without text
    // getc gives an empty idx, where get refuses with "missing text".
    const Case cases[] = {
        {"getl lists each path shallow",
         "<rdom fcn=\"getl\" doc=\"orv_cfg.xml\"><p>ip_addr</p><p>unit_cfg[0]/chn_cfg[1]:name</p>"
         "<p>unit_cfg[1]</p></rdom>",
         "<rdom rsp=\"ack\"><list><ip_addr>127.0.0.1</ip_addr><name>BI1</name><unit_cfg type=\"VIRTUAL\"></list>"
         "</rdom>",
         0},
        {"getl without paths", "<rdom fcn=\"getl\" doc=\"orv_cfg.xml\"/>", "<rdom rsp=\"nak\">missing text</rdom>", -1},
        {"getl with a path that does not resolve",
         "<rdom fcn=\"getl\" doc=\"orv_cfg.xml\"><p>ip_addr</p><p>nope</p></rdom>",
         "<rdom rsp=\"nak\">path not found</rdom>", -1},
        {"geta answers nothing", "<rdom fcn=\"geta\" doc=\"orv_cfg.xml\" path=\"ip_addr\"/>", "", 0},
        {"load answers nothing", "<rdom fcn=\"load\" doc=\"orv_cfg.xml\" path=\"ip_addr\"/>", "", 0},
        {"getr picks first..last of the named children",
         "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" name=\"chn_cfg\" mode=\"N\" range=\"1,2\"/>",
         "<rdom rsp=\"ack\"><list><chn_cfg name=\"BI1\" instance=\"2\"><chn_cfg name=\"AO1\" instance=\"3\"></list>"
         "</rdom>",
         0},
        {"getr 0,0 with one child, deep",
         "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[2]/chn_cfg\" name=\"bac_desc\" mode=\"R\" "
         "range=\"0,0\"/>",
         "<rdom rsp=\"ack\"><list><bac_desc>Enable</bac_desc></list></rdom>", 0},
        {"getr without a name takes all children",
         "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[2]/chn_cfg\" mode=\"N\" range=\"1,1\"/>",
         "<rdom rsp=\"ack\"><list><chn_type>VIRTUAL</chn_type></list></rdom>", 0},
        {"getr 1,0", "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" mode=\"N\" range=\"1,0\"/>",
         "<rdom rsp=\"nak\">illegal value</rdom>", -1},
        {"getr -1,0", "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" mode=\"N\" range=\"-1,0\"/>",
         "<rdom rsp=\"nak\">illegal value</rdom>", -1},
        {"getr past the last child",
         "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" mode=\"N\" range=\"0,4\"/>",
         "<rdom rsp=\"nak\">illegal value</rdom>", -1},
        {"getr range 5", "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" mode=\"N\" range=\"5\"/>",
         "<rdom rsp=\"nak\">missing attribute</rdom>", -1},
        {"getr without mode", "<rdom fcn=\"getr\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" range=\"0,0\"/>",
         "<rdom rsp=\"nak\">missing attribute</rdom>", -1},
        {"gete deep writes the subtree compactly",
         "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"unit_cfg[2]\" mode=\"R\"/>",
         "<rdom rsp=\"ack\"><unit_cfg type=\"VIRTUAL\"><chn_cfg name=\"VB1\" instance=\"12\"><bac_type>BINARY_VALUE"
         "</bac_type><chn_type>VIRTUAL</chn_type><bac_units>NO_UNITS</bac_units><temp_units>FAHRENHEIT</temp_units>"
         "<inp_level_lo>0</inp_level_lo><inp_level_hi>0</inp_level_hi><hoa_switch>AUTO</hoa_switch><override_val>0"
         "</override_val><initial_val>OFF</initial_val><bac_cov_inc>1</bac_cov_inc><bac_desc>Enable</bac_desc>"
         "<limit_hi>1</limit_hi></chn_cfg></unit_cfg></rdom>",
         0},
        {"gete shallow gives the start tag alone",
         "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"unit_cfg[2]\" mode=\"N\"/>",
         "<rdom rsp=\"ack\"><unit_cfg type=\"VIRTUAL\"></rdom>", 0},
        {"gete of the named child",
         "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[3]\" name=\"bac_desc\" mode=\"N\"/>",
         "<rdom rsp=\"ack\"><bac_desc>Pump</bac_desc></rdom>", 0},
        {"gete of a missing child", "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"/\" name=\"nothing\" mode=\"N\"/>",
         "<rdom rsp=\"nak\">element not found</rdom>", -1},
        {"gete without mode", "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"/\"/>",
         "<rdom rsp=\"nak\">missing attribute</rdom>", -1},
        {"getc escapes stored texts",
         "<rdom fcn=\"getc\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[0]\" name=\"bac_desc\"/>",
         "<rdom rsp=\"ack\"><list><idx>Supply &amp; return</idx></list></rdom>", 0},
        {"getc of all children, an empty one too",
         "<rdom fcn=\"getc\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\" name=\"chn_cfg\"/>",
         "<rdom rsp=\"ack\"><list><idx></idx><idx></idx><idx></idx><idx></idx></list></rdom>", 0},
        {"getc without children", "<rdom fcn=\"getc\" doc=\"orv_cfg.xml\" path=\"ip_addr\"/>",
         "<rdom rsp=\"nak\">element not found</rdom>", -1},
        {"get of a text", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"ip_addr\"/>",
         "<rdom rsp=\"ack\">127.0.0.1</rdom>", 0},
        {"get of the root's attribute", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\":instance\"/>",
         "<rdom rsp=\"ack\">77</rdom>", 0},
        {"get of an element without text", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"unit_cfg\"/>",
         "<rdom rsp=\"nak\">missing text</rdom>", -1},
        {"get escapes a stored text",
         "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[0]/bac_desc\"/>",
         "<rdom rsp=\"ack\">Supply &amp; return</rdom>", 0},
        {"get escapes a stored attribute", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"unit_cfg[1]/chn_cfg:name\"/>",
         "<rdom rsp=\"ack\">Supply &lt;A&gt; &amp; B</rdom>", 0},
    };
    // Taking the count from the array keeps it right when cases are added or removed.
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// A text's place in this table is its result code, so the order matters: code 0 is "success" and
// code 12 is "write error". Pages see these texts in the nak replies, so a changed word changes
// the protocol.
TEST(Rdom, ResultTexts) {
    const char* const texts[] = {
        "success",
        "attribute not found",
        "document not specified",
        "document not open",
        "could not open document",
        "element not found",
        "tag not found",
        "illegal operation",
        "missing text",
        "buffer overflow",
        "file not found",
        "out of memory",
        "write error",
        "illegal value",
        "xml parsing error",
        "memory allocation failure",
        "wrong request method; not POST",
        "data read error",
        "duplicate value",
        "missing attribute",
        "path not found",
        "rpc_fcn_not_defined",
        "unknown error code",
    };
    // Codes 0 to 22 have an entry here, and the last of them is already "unknown error code".
    for (int code = 0; code < 23; ++code) EXPECT_STREQ(rdomResultText(code), texts[code]) << code;
    // One past the last code and one below the first fall back to the same text, so a stray code
    // does not index outside the table.
    EXPECT_STREQ(rdomResultText(23), "unknown error code");
    EXPECT_STREQ(rdomResultText(-1), "unknown error code");
}

TEST(Rdom, RequestsTheHandlerRefuses) {
    qxweb::Controller ctl;
    // Kept in a named string because the case below holds only its c_str() pointer.
    std::string getPath = "<rdom fcn=\"get\" doc=\"orv_cfg.xml\"/>";
    // The refusals differ by what is lacking: a request that does not parse, a wrong root, an
    // unknown command, no document name, a name that is not listed, then the attributes and text
    // of the single command. The wrong root carries "fram", which is accepted under rdom, so the
    // root's name alone causes that refusal. Command names are case-sensitive. Logging to an
    // unknown log is the odd one: it answers nak but returns 0.
    const Case cases[] = {
        {"an empty body", "", "<rdom rsp=\"nak\">xml parsing error</rdom>", -1},
        {"no element at all", "just text", "<rdom rsp=\"nak\">xml parsing error</rdom>", -1},
        {"a cut-off request", "<rdom fcn=\"get\"", "<rdom rsp=\"nak\">xml parsing error</rdom>", -1},
        {"another root", "<req fcn=\"fram\"/>", "<rdom rsp=\"nak\">wrong request method; not POST</rdom>", -1},
        {"fram", "<rdom fcn=\"fram\"/>", "", 0},
        {"FRAM in capitals", "<rdom fcn=\"FRAM\"/>", "<rdom rsp=\"nak\">illegal operation</rdom>", -1},
        {"no fcn", "<rdom doc=\"sys\"/>", "<rdom rsp=\"nak\">illegal operation</rdom>", -1},
        {"no doc", "<rdom fcn=\"get\" path=\"ip_addr\"/>", "<rdom rsp=\"nak\">document not specified</rdom>", -1},
        {"a document nobody listed", "<rdom fcn=\"get\" doc=\"none.xml\" path=\"ip_addr\"/>",
         "<rdom rsp=\"nak\">document not open</rdom>", -1},
        {"no path", getPath.c_str(), "<rdom rsp=\"nak\">missing attribute</rdom>", -1},
        {"a path that does not resolve", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"unit_cfg[9]/x\"/>",
         "<rdom rsp=\"nak\">path not found</rdom>", -1},
        {"rpc on a document without rpc hook", "<rdom fcn=\"rpc\" doc=\"kits\"><req>x</req></rdom>",
         "<rdom rsp=\"nak\">rpc_fcn_not_defined</rdom>", -1},
        {"rpc on a document nobody listed", "<rdom fcn=\"rpc\" doc=\"none\"/>",
         "<rdom rsp=\"nak\">document not open</rdom>", -1},
        {"mode without mode", "<rdom fcn=\"mode\" doc=\"orv_cfg.xml\"/>", "<rdom rsp=\"nak\">missing attribute</rdom>",
         -1},
        {"mode on a document nobody listed", "<rdom fcn=\"mode\" doc=\"none\" mode=\"W\"/>",
         "<rdom rsp=\"nak\">document not open</rdom>", -1},
        {"log without mode", "<rdom fcn=\"log\" doc=\"web.log\">x</rdom>", "<rdom rsp=\"nak\">missing attribute</rdom>",
         -1},
        {"log without text", "<rdom fcn=\"log\" doc=\"web.log\" mode=\"I\"/>", "<rdom rsp=\"nak\">missing text</rdom>",
         -1},
        {"log to a log nobody configured", "<rdom fcn=\"log\" doc=\"nolog\" mode=\"I\">x</rdom>",
         "<rdom rsp=\"nak\">document not open</rdom>", 0},
        {"close of the configuration", "<rdom fcn=\"close\" doc=\"orv_cfg.xml\"/>",
         "<rdom rsp=\"nak\">illegal operation</rdom>", -1},
        {"close of a virtual document", "<rdom fcn=\"close\" doc=\"sys\"/>",
         "<rdom rsp=\"nak\">illegal operation</rdom>", -1},
        {"close of a document nobody listed", "<rdom fcn=\"close\" doc=\"none.xml\"/>",
         "<rdom rsp=\"nak\">document not open</rdom>", -1},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
    // Compares pointers, so a document closed and opened again under the same name would not pass.
    EXPECT_EQ(Document::getOpen("orv_cfg.xml"), cfg) << "a refused close leaves it listed";
    EXPECT_EQ(Document::getOpen("sys"), vdocSys);
}

TEST(Rdom, UnresolvedPathsAreLoggedWhole) {
    qxweb::Controller ctl;
    // Capturing starts after the controller is built, so output from its set-up cannot get into
    // the comparison.
    testing::internal::CaptureStdout();
    // Unit 0 exists and only its channel 7 does not, yet the log line must give the path from its
    // beginning and not just the step that failed.
    rdom("<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[7]/bac_type\"/>");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Path unit_cfg[0]/chn_cfg[7]/bac_type not found\n");
}

TEST(Rdom, SetNeedsWriteMode) {
    qxweb::Controller ctl;
    // The order carries the test. The same kind of write is refused, then accepted after mode W,
    // then refused again. A lower-case "w" is acknowledged but does not give write access: it puts
    // the document back to read-only. A set without text fails with "illegal value" although the
    // document is writable at that point, so the two refusals stay apart.
    const Case cases[] = {
        {"read-only at first", "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"ip_addr\">10.0.0.9</rdom>",
         "<rdom rsp=\"nak\">write error</rdom>", -1},
        {"mode W", "<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>", kAck, 0},
        {"then set", "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"ip_addr\">10.0.0.9</rdom>", kAck, 0},
        {"the new text", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"ip_addr\"/>",
         "<rdom rsp=\"ack\">10.0.0.9</rdom>", 0},
        {"set of an attribute", "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\":name\">Renamed</rdom>", kAck, 0},
        {"set without text", "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"ip_addr\"/>",
         "<rdom rsp=\"nak\">illegal value</rdom>", -1},
        {"mode w in lower case", "<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"w\"/>", kAck, 0},
        {"read-only again", "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"ip_addr\">1</rdom>",
         "<rdom rsp=\"nak\">write error</rdom>", -1},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
    // Looks at the tree itself, to show that the attribute was stored and stayed after the
    // document went back to read-only.
    EXPECT_STREQ(cfg->m_root->getAttrText("name"), "Renamed");
}

// A set hook that refuses each text by returning nonzero. It leaves a reason in the document's
// m_error only for "busy", so one hook reaches both kinds of refusal.
int refuseWithReason(Element* e, const char* text) {
    if (std::string(text) == "busy") e->m_doc->m_error = "device busy";
    return 1;
}

// A set hook's refusal carries its own reason when it leaves one.
TEST(Rdom, SetRefusedByTheHook) {
    qxweb::Controller ctl;
    Document doc(DOC_VIRTUAL, "hooked");
    // The handler finds documents by name in the list, so without this step the requests below
    // would answer "document not open".
    doc.addToList();
    doc.m_root = new Element(&doc, "hooked");
    // The tag list ends with a null pointer, as the child builder takes no count of names.
    const char* const tags[] = {"a", nullptr};
    doc.m_root->addVirtChildren(tags, 0, 1);
    // Set directly in place of a mode command; a read-only document would refuse with "write
    // error" and hide what the hook does.
    doc.m_writable = true;
    const Case withoutHook[] = {
        {"no set hook: accepted, nothing stored", "<rdom fcn=\"set\" doc=\"hooked\" path=\"a\">1</rdom>", kAck, 0},
    };
    runCases(withoutHook, 1);
    // The write was acknowledged, but a virtual element keeps no text of its own; without a hook
    // the value is simply dropped.
    EXPECT_EQ(doc.m_root->getChild("a")->m_text, nullptr);
    // From here each set goes through the hook. A reason it leaves is sent as the reply with
    // return code 0, while a refusal without one becomes "write error" with -1.
    doc.m_set = refuseWithReason;
    const Case cases[] = {
        {"the hook's reason", "<rdom fcn=\"set\" doc=\"hooked\" path=\"a\">busy</rdom>",
         "<rdom rsp=\"nak\">device busy</rdom>", 0},
        {"no reason left", "<rdom fcn=\"set\" doc=\"hooked\" path=\"a\">other</rdom>",
         "<rdom rsp=\"nak\">write error</rdom>", -1},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Rdom, AddcAndDeleChangeTheTreeOfAnyListedDocument) {
    qxweb::Controller ctl;
    // No mode command is sent, so the changes succeed on a read-only document: write mode guards
    // set, not addc or dele. The cases build on each other: note is added, gets a child, is read
    // back, deleted and then not found. The last three dele requests are acknowledged although
    // they remove nothing.
    const Case cases[] = {
        {"addc without name", "<rdom fcn=\"addc\" doc=\"orv_cfg.xml\" path=\"/\"/>",
         "<rdom rsp=\"nak\">missing attribute</rdom>", -1},
        {"addc with text, read-only document",
         "<rdom fcn=\"addc\" doc=\"orv_cfg.xml\" path=\"/\" name=\"note\" text=\"a&amp;b\"/>", kAck, 0},
        {"addc without text", "<rdom fcn=\"addc\" doc=\"orv_cfg.xml\" path=\"note\" name=\"sub\"/>", kAck, 0},
        {"the new child", "<rdom fcn=\"gete\" doc=\"orv_cfg.xml\" path=\"/\" name=\"note\" mode=\"R\"/>",
         "<rdom rsp=\"ack\"><note>a&amp;b<sub/></note></rdom>", 0},
        {"adda answers nothing", "<rdom fcn=\"adda\" doc=\"orv_cfg.xml\" path=\"note\"/>", "", 0},
        {"lift answers nothing", "<rdom fcn=\"lift\" doc=\"orv_cfg.xml\" path=\"note\"/>", "", 0},
        {"dele", "<rdom fcn=\"dele\" doc=\"orv_cfg.xml\" path=\"note\"/>", kAck, 0},
        {"gone", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"note\"/>", "<rdom rsp=\"nak\">path not found</rdom>",
         -1},
        {"dele of the root leaves it", "<rdom fcn=\"dele\" doc=\"orv_cfg.xml\" path=\"/\"/>", kAck, 0},
        {"dele of a virtual element leaves it", "<rdom fcn=\"dele\" doc=\"sys\" path=\"reboot\"/>", kAck, 0},
        {"dele of an attribute leaves it", "<rdom fcn=\"dele\" doc=\"orv_cfg.xml\" path=\":instance\"/>", kAck, 0},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
    // An acknowledged dele does not tell whether something was removed, so the tree is checked
    // directly. The root comes first and ends the test if it is gone, since the last check goes
    // through it.
    ASSERT_NE(cfg->m_root, nullptr);
    EXPECT_NE(vdocSys->m_root->getChild("reboot"), nullptr);
    EXPECT_STREQ(cfg->m_root->getAttrText("instance"), "77");
}

// A name the writer cannot write as a tag would make the saved file
// unreadable, and the next start would replace it with its recovery copy.
TEST(Rdom, AddcRefusesANameThatIsNoElementName) {
    qxweb::Controller ctl;
    // The names stand inside an attribute of the request, so some are written with entities:
    // "a&gt;b" reaches the handler as a>b. Written raw, a quote would end the attribute and test
    // the parser instead of the name check.
    const char* const names[] = {"", "a b", "a&gt;b", "a/b", "x:y", "1st", "-x", "a=b", "a&quot;b", "a[0]", "?x", "!x"};
    for (const char* name : names) {
        std::string request =
            std::string("<rdom fcn=\"addc\" doc=\"orv_cfg.xml\" path=\"/\" name=\"") + name + "\" text=\"1\"/>";
        // Starts at 0, the success value, so the -1 below must come from the handler.
        int rc = 0;
        EXPECT_EQ(rdom(request, &rc), "<rdom rsp=\"nak\">illegal value</rdom>") << name;
        EXPECT_EQ(rc, -1) << name;
    }
    // Hyphen, dot and digits are allowed after the first character, which must be a letter or an
    // underscore: "Zone2" passes where "1st" and "-x" do not.
    for (const char* name : {"note", "_x", "a-b.c_9", "Zone2"})
        EXPECT_EQ(rdom(std::string("<rdom fcn=\"addc\" doc=\"orv_cfg.xml\" path=\"/\" name=\"") + name + "\"/>"), kAck)
            << name;
    // Ends the test if saving fails, because the reading below would then judge an older file.
    ASSERT_EQ(cfg->save(), 0);
    // Parses the file from disk into a separate document, so the result does not depend on the
    // tree in memory.
    Document saved(ctl.cfgPath("orv_cfg.xml").c_str());
    EXPECT_TRUE(saved.m_valid) << "the saved configuration reads back";
    EXPECT_NE(saved.m_root->getChild("a-b.c_9"), nullptr);
}

// The point table keeps its chn_cfg elements for the whole run: they and
// their units stay, and the page is told.
TEST(Rdom, DeleLeavesWhatThePointTableRefersTo) {
    qxweb::Controller ctl;
    // The unit is refused because it holds channels that the point table refers to; removing it
    // would take them along and leave the table with dangling pointers. An element inside a
    // channel may go, as the table keeps the channel and not its children.
    const Case cases[] = {
        {"a channel of the point table", "<rdom fcn=\"dele\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[1]\"/>",
         "<rdom rsp=\"nak\">illegal operation</rdom>", -1},
        {"its unit", "<rdom fcn=\"dele\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]\"/>",
         "<rdom rsp=\"nak\">illegal operation</rdom>", -1},
        {"a child of it", "<rdom fcn=\"dele\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[1]/bac_desc\"/>", kAck, 0},
        {"still there", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[1]:name\"/>",
         "<rdom rsp=\"ack\">BI1</rdom>", 0},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

TEST(Rdom, OpenAndClose) {
    qxweb::Controller ctl;
    qxtest::writeFile(ctl.cfgPath("extra.xml"), "<extra><v>5</v></extra>\n");
    // The document is opened by its path, but the later requests name it by the file name alone,
    // which is how it is listed.
    std::string open = "<rdom fcn=\"open\" doc=\"" + ctl.cfgPath("extra.xml") + "\"/>";
    // A freshly opened document starts read-only like the configuration. After the close its name
    // is unknown again, so a second close answers just as for a document that was never opened.
    const Case cases[] = {
        {"open", open.c_str(), kAck, 0},
        {"listed under its file name", "<rdom fcn=\"get\" doc=\"extra.xml\" path=\"v\"/>", "<rdom rsp=\"ack\">5</rdom>",
         0},
        {"read-only", "<rdom fcn=\"set\" doc=\"extra.xml\" path=\"v\">6</rdom>", "<rdom rsp=\"nak\">write error</rdom>",
         -1},
        {"close", "<rdom fcn=\"close\" doc=\"extra.xml\"/>", kAck, 0},
        {"no longer listed", "<rdom fcn=\"get\" doc=\"extra.xml\" path=\"v\"/>",
         "<rdom rsp=\"nak\">document not open</rdom>", -1},
        {"closed twice", "<rdom fcn=\"close\" doc=\"extra.xml\"/>", "<rdom rsp=\"nak\">document not open</rdom>", -1},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
}

// A text set through rdom comes back from get escaped as the writer
// escapes it, all five characters; a hook's text stays as the hook gave it.
TEST(Rdom, GetEscapesWhatItStores) {
    qxweb::Controller ctl;
    // The entities in the request are decoded by the parser, so the tree holds the plain
    // characters; the reply matches the request only if get escapes them again. Sent unescaped,
    // the < in the name would break the reply's own markup.
    const Case cases[] = {
        {"mode W", "<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>", kAck, 0},
        {"set the five", "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\":name\">D &amp; E &lt;&gt; &quot;&apos;</rdom>",
         kAck, 0},
        {"get them back", "<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\":name\"/>",
         "<rdom rsp=\"ack\">D &amp; E &lt;&gt; &quot;&apos;</rdom>", 0},
        {"a hook's text", "<rdom fcn=\"get\" doc=\"sts\" path=\"name\"/>", "<rdom rsp=\"ack\">KA-X</rdom>", 0},
    };
    runCases(cases, sizeof cases / sizeof cases[0]);
    // A scratch document that is not added to the list; it serves only to parse the reply the way
    // a client would.
    Document reply(DOC_FILE, "reply");
    std::string text = rdom("<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\":name\"/>");
    ASSERT_TRUE(reply.parseData(text.data(), static_cast<int>(text.size()))) << "a well-formed reply";
    // After one round of decoding the text equals what was set. A reply escaped twice would still
    // parse, but would show entities here.
    EXPECT_STREQ(reply.m_root->m_text, "D & E <> \"'");
}

// open holds at most its bound of documents, copies of one file counted
// each; close makes room again.
TEST(Rdom, OpenHoldsABoundedNumberOfDocuments) {
    qxweb::Controller ctl;
    qxtest::writeFile(ctl.cfgPath("extra.xml"), "<extra><v>5</v></extra>\n");
    std::string open = "<rdom fcn=\"open\" doc=\"" + ctl.cfgPath("extra.xml") + "\"/>";
    std::string close = "<rdom fcn=\"close\" doc=\"extra.xml\"/>";
    // The configuration is listed already and this many opens still succeed, so it takes none of
    // the room.
    for (size_t i = 0; i < kMaxOpenedDocuments; ++i) EXPECT_EQ(rdom(open), kAck) << "copy " << i;
    int rc = 0;
    EXPECT_EQ(rdom(open, &rc), "<rdom rsp=\"nak\">could not open document</rdom>") << "one past the bound";
    EXPECT_EQ(rc, -1);
    // Closing by name removes one copy, not all that share the name, so exactly one place becomes
    // free.
    EXPECT_EQ(rdom(close), kAck);
    EXPECT_EQ(rdom(open), kAck) << "room again after a close";
    // The list is full again after the reopening, so it takes as many closes as the bound to empty
    // it, and the next one finds nothing.
    for (size_t i = 0; i < kMaxOpenedDocuments; ++i) EXPECT_EQ(rdom(close), kAck) << "copy " << i;
    EXPECT_EQ(rdom(close), "<rdom rsp=\"nak\">document not open</rdom>");
}

TEST(Rdom, OpenStaysInsideTheWorkingFolderAndReadsOnlyRegularFiles) {
    qxweb::Controller ctl;
    qxtest::TempDir outside;
    // Lies in a folder of its own, so that the link below has a readable, well-formed target: only
    // its place can be the reason for the refusal.
    qxtest::writeFile(outside / "secret.xml", "<secret>x</secret>\n");
    ASSERT_EQ(symlink((outside / "secret.xml").c_str(), "link.xml"), 0);
    // Opening a FIFO for reading normally blocks until a writer comes. A handler that opened it
    // before checking the file type would hang here instead of failing.
    ASSERT_EQ(mkfifo("fifo.xml", 0600), 0);
    qxtest::makeDirs("folder.xml");
    qxtest::writeFile("bad.xml", "<bad>");
    // Names the configuration, which exists and lies inside the folder, so it is the absolute form
    // that is refused. In the same way the first path with ".." in the list leads back inside and
    // is still refused.
    std::string absolute = "<rdom fcn=\"open\" doc=\"" + ctl.path() + "/" + ctl.cfgPath("orv_cfg.xml") + "\"/>";
    const char* const refused[] = {
        absolute.c_str(),
        "<rdom fcn=\"open\" doc=\"platforms/../platforms/3.1.0-KA-X/orv_cfg.xml\"/>",
        "<rdom fcn=\"open\" doc=\"../secret.xml\"/>",
        "<rdom fcn=\"open\" doc=\"link.xml\"/>",
        "<rdom fcn=\"open\" doc=\"fifo.xml\"/>",
        "<rdom fcn=\"open\" doc=\"folder.xml\"/>",
        "<rdom fcn=\"open\" doc=\"bad.xml\"/>",
        "<rdom fcn=\"open\" doc=\"missing.xml\"/>",
        "<rdom fcn=\"open\" doc=\"logs\"/>",
    };
    // The cases fail for different reasons but get one and the same reply, so a client cannot
    // learn from it whether a file exists.
    for (const char* request : refused) {
        int rc = 0;
        EXPECT_EQ(rdom(request, &rc), "<rdom rsp=\"nak\">could not open document</rdom>") << request;
        EXPECT_EQ(rc, -1) << request;
    }
    // A refused open must leave no entry behind, or later requests could still read the document
    // by its name.
    EXPECT_EQ(Document::getOpen("secret.xml"), nullptr);
    EXPECT_EQ(Document::getOpen("bad.xml"), nullptr);
    // A link that stays inside is followed.
    ASSERT_EQ(symlink(ctl.cfgPath("orv_cfg.xml").c_str(), "inside.xml"), 0);
    // The target lies inside the working folder, so the link is accepted, and the document is
    // listed under the link's name, as the last close shows.
    EXPECT_EQ(rdom("<rdom fcn=\"open\" doc=\"inside.xml\"/>"), kAck);
    // A second document read from the configuration's file does not make the configuration itself
    // closable.
    EXPECT_EQ(rdom("<rdom fcn=\"close\" doc=\"orv_cfg.xml\"/>"), "<rdom rsp=\"nak\">illegal operation</rdom>")
        << "the first listed of that name is the configuration";
    EXPECT_EQ(rdom("<rdom fcn=\"close\" doc=\"inside.xml\"/>"), kAck);
}

// A thread keeps swapping one name between a document inside, a link to
// one outside and a FIFO, one rename a swap. Whatever moment open meets,
// it reads the document inside or nothing, and never waits on the FIFO.
TEST(Rdom, OpenReadsTheFileItFoundWhateverIsSwappedIn) {
    qxweb::Controller ctl;
    qxtest::TempDir outside;
    qxtest::writeFile(outside / "secret.xml", "<secret>x</secret>\n");
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (int i = 0; !stop; ++i) {
            unlink("flip.next");
            switch (i % 3) {
                case 0:
                    qxtest::writeFile("flip.next", "<inside>x</inside>\n");
                    break;
                case 1:
                    if (symlink((outside / "secret.xml").c_str(), "flip.next") != 0) continue;
                    break;
                default:
                    if (mkfifo("flip.next", 0600) != 0) continue;
            }
            std::rename("flip.next", "flip.xml");
        }
    });
    int inside = 0;
    for (int i = 0; i < 3000; ++i) {
        if (rdom("<rdom fcn=\"open\" doc=\"flip.xml\"/>") != kAck) continue;
        Document* doc = Document::getOpen("flip.xml");
        ASSERT_NE(doc, nullptr);
        EXPECT_STREQ(doc->m_root->m_name, "inside") << "open " << i;
        ++inside;
        EXPECT_EQ(rdom("<rdom fcn=\"close\" doc=\"flip.xml\"/>"), kAck);
    }
    stop = true;
    flipper.join();
    EXPECT_GT(inside, 0) << "the document inside was opened at times";
}

TEST(Rdom, RpcArgumentsWithoutTextCountAsMissing) {
    qxweb::Controller ctl;
    // An absent argument and an empty one count alike: in "sys" a request without req, with an
    // empty req, with an empty val or with no val at all gives the same refusal, and so does
    // "chnData" with its unit empty or left out. The hooks thus need not handle an argument that
    // has no text.
    const char* const requests[] = {
        "<rdom fcn=\"rpc\" doc=\"sys\"/>",
        "<rdom fcn=\"rpc\" doc=\"sys\"><req/></rdom>",
        "<rdom fcn=\"rpc\" doc=\"sys\"><req>name</req><val/></rdom>",
        "<rdom fcn=\"rpc\" doc=\"sys\"><req>instance</req></rdom>",
        "<rdom fcn=\"rpc\" doc=\"chnData\"><unit/></rdom>",
        "<rdom fcn=\"rpc\" doc=\"chnData\"/>",
    };
    for (const char* request : requests) {
        // Reset for each request, so a -1 left by the one before cannot pass for this one's
        // result.
        int rc = 0;
        EXPECT_EQ(rdom(request, &rc), "<rdom rsp=\"nak\">tag not found</rdom>") << request;
        EXPECT_EQ(rc, -1) << request;
    }
}

}  // namespace
