// The writer and saving: exact output, round trips and safe replacement.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "xml/xml.h"

namespace {

using qxtest::readFile;
using qxtest::TempDir;
using qxtest::writeFile;

// The example configuration: a root with an attribute, a child with text
// and a group holding one child.
void buildExample(Document& doc) {
    // Overwrites m_root without freeing it, so a caller whose document already has a root must
    // delete that first, as RewritesTheFileAndDropsTheBackup does.
    doc.m_root = new Element(&doc, "orv_cfg");
    // The true makes this an attribute of the start tag; addChild makes a nested element.
    doc.m_root->addElement("instance", "5", true);
    doc.m_root->addChild("enable_bacnet", "1");
    doc.m_root->addChild("group")->addChild("x", "2");
}

// One tab per level. An element with just text stays on one line, while one with children puts its
// end tag on a line of its own.
const char kExampleIndented[] =
    "<orv_cfg instance=\"5\">\n"
    "\t<enable_bacnet>1</enable_bacnet>\n"
    "\t<group>\n"
    "\t\t<x>2</x>\n"
    "\t</group>\n"
    "</orv_cfg>\n";

const char kExampleCompact[] =
    "<orv_cfg instance=\"5\"><enable_bacnet>1</enable_bacnet><group><x>2</x></group></orv_cfg>";

// The true asks for the whole subtree whatever m_deep says. The layout still follows the
// document's m_indent.
std::string deepOut(Element* e) {
    std::string out;
    e->output(out, true);
    return out;
}

TEST(XmlWriter, IndentedAndCompact) {
    Document doc(DOC_FILE, "orv_cfg.xml");
    buildExample(doc);
    // Zero or more turns line breaks on and gives the starting depth; -1 puts everything on one
    // line.
    doc.m_indent = 0;
    doc.m_deep = true;
    std::string out;
    doc.m_root->output(out);
    EXPECT_EQ(out, kExampleIndented);
    // The depth changes during output and has to be back at its start, or the next output would
    // begin indented.
    EXPECT_EQ(doc.m_indent, 0);

    doc.m_indent = -1;
    doc.m_deep = false;
    EXPECT_EQ(deepOut(doc.m_root), kExampleCompact);
    EXPECT_FALSE(doc.m_deep);  // restored
    out.clear();
    doc.m_root->output(out, false);
    EXPECT_EQ(out, "<orv_cfg instance=\"5\">");  // shallow: start tag alone
    out.clear();
    // Without the second argument m_deep decides, and it is false here, so the start tag stands
    // alone again.
    doc.m_root->getChild("group")->output(out);
    EXPECT_EQ(out, "<group>");
}

TEST(XmlWriter, OwnMarkup) {
    Document doc(DOC_FILE, "f");
    Element e(&doc, "e");
    e.addElement("a", "1", true);
    // An attribute without text is still written, with an empty value.
    e.addElement("b", nullptr, true);
    std::string out;
    e.eleOut(out);
    // With neither text nor children the element closes itself. After addChild the same call
    // leaves the tag open for the children to follow.
    EXPECT_EQ(out, "<e a=\"1\" b=\"\"/>");
    e.addChild("c");
    out.clear();
    e.eleOut(out);
    EXPECT_EQ(out, "<e a=\"1\" b=\"\">");
    doc.m_indent = 2;
    e.setText("t");
    out.clear();
    e.eleOut(out);
    // Once there is text, eleOut writes text and end tag too. An indent of 2 gives two tabs in
    // front and a line break behind.
    EXPECT_EQ(out, "\t\t<e a=\"1\" b=\"\">t</e>\n");
    doc.m_indent = 0;
    out.clear();
    e.eleOut(out);
    EXPECT_EQ(out, "<e a=\"1\" b=\"\">t</e>\n");
}

TEST(XmlWriter, Escaping) {
    Document doc(DOC_FILE, "f");
    Element e(&doc, "e");
    // Holds the five characters that have entities, plus a byte above 127 and a tab, which must
    // pass unchanged.
    e.setText("a\"b&c'd<e>f\x80\t");
    // The prefix shows that escapeText appends and does not clear what the caller already has.
    std::string out = "keep:";
    e.escapeText(out);
    EXPECT_EQ(out, "keep:a&quot;b&amp;c&apos;d&lt;e&gt;f\x80\t");
    Element none(&doc, "n");
    out.clear();
    none.escapeText(out);
    EXPECT_EQ(out, "");
}

// Makes output that names the element asked about, so a test can see for which elements the hook
// ran. Its markup is expected back unescaped.
void hookText(Element* e, std::string& out) { out += std::string("<live n=\"") + e->m_name + "\"/>"; }

// A hook that is called but adds nothing, which is a different case from having no hook.
void hookNothing(Element*, std::string&) {}

// Three kinds of child sit side by side: one with m_glv at -1, one made by addVirtChildren, and
// one that has an m_glv but also a stored text.
TEST(XmlWriter, VirtualElements) {
    Document doc(DOC_VIRTUAL, "v");
    doc.m_get = hookText;
    doc.m_root = new Element(&doc, "v");
    Element* plain = doc.m_root->addChild("plain");  // m_glv -1
    // The list of names ends at the null pointer.
    const char* names[] = {"live", nullptr};
    doc.m_root->addVirtChildren(names, 0, 1);
    Element* stored = doc.m_root->addChild("stored", "a&b");
    stored->m_glv = 7;

    // Output asks the hook for "live" alone: "plain" has m_glv -1, and the stored text of "stored"
    // wins over its m_glv of 7.
    EXPECT_EQ(deepOut(doc.m_root), "<v><plain/><live><live n=\"live\"/></live><stored>a&amp;b</stored></v>");
    EXPECT_STREQ(plain->getText(), "<live n=\"plain\"/>");  // getText does ask the hook

    doc.m_get = hookNothing;
    // With a hook set, "live" keeps separate start and end tags even though nothing came between
    // them. Without a hook, below, it closes itself.
    EXPECT_EQ(deepOut(doc.m_root), "<v><plain/><live></live><stored>a&amp;b</stored></v>");
    doc.m_get = nullptr;
    EXPECT_EQ(deepOut(doc.m_root), "<v><plain/><live/><stored>a&amp;b</stored></v>");
}

TEST(XmlWriter, TextAndChildrenReload) {
    struct MixedCase {
        int indent;
        const char* written;
    };
    // In the indented form <b> follows the x directly. A line break there would become part of the
    // text that the parser sends, and "x" would not come back as it was.
    const MixedCase cases[] = {
        {-1, "<r><a>x<b>1</b><c/></a></r>"},
        {0, "<r>\n\t<a>x<b>1</b>\n\t\t<c/>\n\t</a>\n</r>\n"},
    };
    for (const MixedCase& c : cases) {
        Document doc(DOC_FILE, "f");
        doc.m_root = new Element(&doc, "r");
        Element* a = doc.m_root->addChild("a", "x");
        a->addChild("b", "1");
        a->addChild("c");
        doc.m_indent = c.indent;
        doc.m_deep = true;
        std::string out;
        doc.m_root->output(out);
        EXPECT_EQ(out, c.written);

        Document again(DOC_FILE, "g");
        // The length is passed along, so parsing covers exactly what was written.
        ASSERT_NE(again.parseData(out.data(), static_cast<int>(out.size())), nullptr);
        Element* a2 = again.m_root->getChild("a");
        ASSERT_NE(a2, nullptr);
        EXPECT_STREQ(a2->m_text, "x");
        EXPECT_STREQ(a2->getChildText("b"), "1");
        EXPECT_NE(a2->getChild("c"), nullptr);
    }
}

TEST(XmlWriter, DeepChainsWithoutRecursion) {
    Document doc(DOC_FILE, "f");
    doc.m_root = new Element(&doc, "e");
    Element* e = doc.m_root;
    const int depth = 100000;
    for (int i = 1; i < depth; ++i) e = e->addChild("e");
    std::string out = deepOut(doc.m_root);
    // Each of the 99,999 outer elements costs "<e>" and "</e>", 7 characters, and the innermost
    // "<e/>" costs 4: 699,997 in all. A writer that called itself per level would need 100,000
    // nested calls for this.
    EXPECT_EQ(out.size(), static_cast<size_t>(depth - 1) * 7 + 4);
    EXPECT_EQ(out.compare(0, 6, "<e><e>"), 0);
}

// Keeps the permission bits with the set-id and sticky bits. A file that cannot be examined gives
// 0, so a missing file looks like one with mode 0.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Files in a folder other than the given ones: leftovers of a write.
int strayFiles(const std::string& dir, std::initializer_list<const char*> expected) {
    // Counts just the names that are not expected. An expected file that is missing goes unnoticed
    // here and needs its own check.
    int stray = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* ent = readdir(d)) {
        std::string n = ent->d_name;
        if (n == "." || n == "..") continue;
        bool known = false;
        for (const char* e : expected) known = known || n == e;
        stray += known ? 0 : 1;
    }
    closedir(d);
    return stray;
}

TEST(XmlSave, RewritesTheFileAndDropsTheBackup) {
    TempDir dir;
    writeFile(dir / "orv_cfg.xml", "<orv_cfg><old/></orv_cfg>");
    writeFile(dir / "orv_cfg.xml.bak", "<orv_cfg><old/></orv_cfg>");
    // Starts from 0644 to show that the rewritten file does not take over the old mode but ends as
    // 0600.
    chmod((dir / "orv_cfg.xml").c_str(), 0644);
    Document doc((dir / "orv_cfg.xml").c_str());
    ASSERT_TRUE(doc.m_valid);
    // The loaded root has to go first, because buildExample replaces the pointer without freeing
    // the tree.
    delete doc.m_root;
    doc.m_root = nullptr;
    buildExample(doc);
    // Compact and shallow settings must not affect the saved file, which is indented and complete,
    // and must be found unchanged afterwards.
    doc.m_indent = -1;
    doc.m_deep = false;

    mode_t oldMask = umask(0);  // the file is owner-only whatever the mask
    EXPECT_EQ(doc.save(), 0);
    // The mask belongs to the whole process, so it is put back before anything else creates a
    // file.
    umask(oldMask);
    EXPECT_EQ(readFile(dir / "orv_cfg.xml"), kExampleIndented);
    EXPECT_FALSE(qxtest::fileExists(dir / "orv_cfg.xml.bak"));
    EXPECT_EQ(modeOf(dir / "orv_cfg.xml"), 0600u);
    EXPECT_EQ(doc.m_indent, -1);
    EXPECT_FALSE(doc.m_deep);
    EXPECT_EQ(strayFiles(dir.path(), {"orv_cfg.xml"}), 0);

    Document reloaded((dir / "orv_cfg.xml").c_str());
    ASSERT_TRUE(reloaded.m_valid);
    // The indented file reloads to the same tree: its line breaks and tabs have not become texts.
    EXPECT_EQ(deepOut(reloaded.m_root), kExampleCompact);
}

TEST(XmlSave, ToXmlLeavesBackupsAlone) {
    TempDir dir;
    writeFile(dir / "a.xml.bak", "backup");
    Document doc(DOC_FILE, "a.xml");
    doc.m_root = new Element(&doc, "r");
    // A starting depth of 3 must not show in the file, where the root begins without tabs, and
    // must still be 3 afterwards.
    doc.m_indent = 3;
    doc.m_deep = false;
    EXPECT_EQ(doc.toXml((dir / "a.xml").c_str()), 0);
    EXPECT_EQ(readFile(dir / "a.xml"), "<r/>\n");  // a bare root is one line
    EXPECT_EQ(readFile(dir / "a.xml.bak"), "backup");
    EXPECT_EQ(modeOf(dir / "a.xml"), 0600u);
    EXPECT_EQ(doc.m_indent, 3);
}

TEST(XmlSave, SpecialCharactersRoundTrip) {
    TempDir dir;
    // The "&amp;" at the end is literal text. It has to be escaped once more when written, or it
    // would come back as a single '&'.
    const char* special = "<tag> & \"quoted\" 'single' &amp;";
    Document doc(DOC_FILE, "s.xml");
    // The slash is part of m_dir; the file name follows it directly.
    doc.m_dir = dir.path() + "/";
    doc.m_root = new Element(&doc, "s");
    doc.m_root->addElement("v", special, true);
    doc.m_root->addChild("t", special);
    doc.m_root->addChild("blank", " leading blank");
    ASSERT_EQ(doc.save(), 0);

    Document back((dir / "s.xml").c_str());
    ASSERT_TRUE(back.m_valid);
    EXPECT_STREQ(back.m_root->getAttrText("v"), special);
    EXPECT_STREQ(back.m_root->getChildText("t"), special);
    // Written as it is, but a text beginning with a blank does not reload.
    EXPECT_NE(readFile(dir / "s.xml").find("<blank> leading blank</blank>"), std::string::npos);
    ASSERT_NE(back.m_root->getChild("blank"), nullptr);
    EXPECT_EQ(back.m_root->getChildText("blank"), nullptr);
}

// Saves with writes limited to a few bytes, in a child process, so the
// write itself fails (this holds for root too).
int saveWithFileSizeLimit(Document& doc, rlim_t limit, bool withBackup = false) {
    // The lowered hard limit cannot be raised again without privilege, so a child process takes it
    // and the tests after this one keep their own limits.
    pid_t pid = fork();
    if (pid == 0) {
        // Passing the limit raises SIGXFSZ, which would kill the child. With the signal ignored,
        // the write fails with EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        // _exit skips exit handlers and buffered output inherited from the test process, which
        // would otherwise run or appear twice.
        if ((withBackup ? doc.saveWithBackup(nullptr) : doc.save()) != -1) _exit(1);
        _exit(errno == EFBIG ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 0 means the save failed and errno told why, 1 that it did not return -1, 2 that errno held
    // something else, and -1 that the child did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(XmlSave, FailedWriteKeepsFileAndBackup) {
    TempDir dir;
    const std::string old = "<orv_cfg><keep>me</keep></orv_cfg>\n";
    writeFile(dir / "orv_cfg.xml", old);
    writeFile(dir / "orv_cfg.xml.bak", "backup copy");
    Document doc((dir / "orv_cfg.xml").c_str());
    ASSERT_TRUE(doc.m_valid);
    Element* e = doc.m_root;
    for (int i = 0; i < 2000; ++i) e->addChild("chn_cfg", "a value long enough to pass the size limit");
    EXPECT_EQ(saveWithFileSizeLimit(doc, 64), 0)
        << "save must report the failed write and why (1: not reported, 2: reason lost)";
    // The child shares the folder, so what its save left on disk is seen here, while the document
    // in this process is untouched.
    EXPECT_EQ(readFile(dir / "orv_cfg.xml"), old);
    EXPECT_EQ(readFile(dir / "orv_cfg.xml.bak"), "backup copy");
    EXPECT_EQ(strayFiles(dir.path(), {"orv_cfg.xml", "orv_cfg.xml.bak"}), 0);
}

TEST(XmlSave, UncreatableFileKeepsBackup) {
    TempDir dir;
    writeFile(dir / "blocker", "a regular file, not a folder");
    Document doc(DOC_FILE, "cfg.xml");
    // A path that leads through a regular file fails for any user, root included, which a folder
    // without write permission would not.
    doc.m_dir = dir / "blocker/";
    doc.m_root = new Element(&doc, "cfg");
    // Each failure leaves its reason in errno.
    EXPECT_EQ(doc.save(), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(doc.toXml((dir / "blocker/cfg.xml").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(doc.toXml((dir / "missing/cfg.xml").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(readFile(dir / "blocker"), "a regular file, not a folder");
    // A failed write has to leave m_indent as it was, just like a successful one.
    EXPECT_EQ(doc.m_indent, -1);

    // A folder standing where the file should be is not replaced, and the
    // backup beside it stays.
    qxtest::makeDirs(dir / "cfgdir.xml/inner");
    writeFile(dir / "cfgdir.xml.bak", "<cfg>backup</cfg>");
    EXPECT_EQ(doc.toXml((dir / "cfgdir.xml").c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    Document inTheWay(DOC_FILE, "cfgdir.xml");
    inTheWay.m_dir = dir.path() + "/";
    inTheWay.m_root = new Element(&inTheWay, "cfg");
    EXPECT_EQ(inTheWay.save(), -1);
    EXPECT_EQ(readFile(dir / "cfgdir.xml.bak"), "<cfg>backup</cfg>");
    // Nothing half-written may stay beside the folder that stood in the way.
    EXPECT_EQ(strayFiles(dir.path(), {"blocker", "cfgdir.xml", "cfgdir.xml.bak"}), 0);
}

// What a save with backup finds on disk as each step is told.
struct seen_step_t {
    save_step_t step;
    std::string backup;
    std::string file;  // "-" when missing
    std::string copy;  // "-" when missing
    mode_t copyMode;
};
// Shared by the tests because recordStep is given no pointer of its own. Each test clears it
// before a save that records.
std::vector<seen_step_t> seenSteps;

// Keeps a missing file apart from an empty one, which gives "".
std::string contentOrDash(const std::string& path) { return qxtest::fileExists(path) ? readFile(path) : "-"; }

void recordStep(save_step_t step, const std::string& backup) {
    // The callback is told the backup's path alone, so the file's path comes from cutting the
    // suffix: "orv_cfg.xml.bak" becomes "orv_cfg.xml".
    std::string file = backup.substr(0, backup.size() - strlen(kDocBackupSuffix));
    // Zero stands for no backup yet, as the first expected row needs.
    mode_t mode = qxtest::fileExists(backup) ? modeOf(backup) : 0;
    seenSteps.push_back({step, backup, contentOrDash(file), contentOrDash(backup), mode});
}

TEST(XmlSaveWithBackup, CopiesFirstRewritesThenDropsTheCopy) {
    TempDir dir;
    const std::string old = "<orv_cfg><old/></orv_cfg>\n";
    const std::string file = dir / "orv_cfg.xml";
    writeFile(file, old);
    // A mode unlike the 0600 of a saved file, so the copy's mode can be seen to come from the old
    // file.
    chmod(file.c_str(), 0640);
    Document doc(file.c_str());
    ASSERT_TRUE(doc.m_valid);
    doc.m_root->addChild("new", "1");
    const std::string saved = "<orv_cfg>\n\t<old/>\n\t<new>1</new>\n</orv_cfg>\n";

    seenSteps.clear();
    EXPECT_EQ(doc.saveWithBackup(recordStep), 0);
    const std::string bak = file + ".bak";
    // Has to be an ASSERT: the loop below indexes expected by the number of steps seen, so a
    // fourth step would read past its end.
    ASSERT_EQ(seenSteps.size(), 3u);
    // Each row is the state before the named step is carried out, so the effect of a step shows up
    // in the next row.
    const struct {
        save_step_t step;
        std::string file, copy;
        mode_t copyMode;
        const char* shows;
    } expected[] = {
        {SAVE_STEP_BACKUP, old, "-", 0, "no backup before the copy"},
        {SAVE_STEP_WRITE, old, old, 0640, "the backup is the old file, with its mode"},
        {SAVE_STEP_DROP_BACKUP, saved, old, 0640, "the file is rewritten while the backup still stands"},
    };
    for (size_t i = 0; i < seenSteps.size(); ++i) {
        EXPECT_EQ(seenSteps[i].step, expected[i].step) << expected[i].shows;
        EXPECT_EQ(seenSteps[i].backup, bak) << expected[i].shows;
        EXPECT_EQ(seenSteps[i].file, expected[i].file) << expected[i].shows;
        EXPECT_EQ(seenSteps[i].copy, expected[i].copy) << expected[i].shows;
        EXPECT_EQ(seenSteps[i].copyMode, expected[i].copyMode) << expected[i].shows;
    }
    EXPECT_EQ(readFile(file), saved);
    EXPECT_EQ(strayFiles(dir.path(), {"orv_cfg.xml"}), 0);

    // Nothing to copy yet: the save still happens.
    Document fresh(DOC_FILE, "fresh.xml");
    fresh.m_dir = dir.path() + "/";
    fresh.m_root = new Element(&fresh, "fresh");
    // A null callback is allowed; the save then tells no one about its steps.
    EXPECT_EQ(fresh.saveWithBackup(nullptr), 0);
    EXPECT_EQ(readFile(dir / "fresh.xml"), "<fresh/>\n");
    EXPECT_EQ(strayFiles(dir.path(), {"orv_cfg.xml", "fresh.xml"}), 0);
}

TEST(XmlSaveWithBackup, AFailedWriteLeavesTheOldContentsInTheBackup) {
    TempDir dir;
    const std::string old = "<orv_cfg><keep>me</keep></orv_cfg>\n";
    writeFile(dir / "orv_cfg.xml", old);
    Document doc((dir / "orv_cfg.xml").c_str());
    ASSERT_TRUE(doc.m_valid);
    for (int i = 0; i < 2000; ++i) doc.m_root->addChild("chn_cfg", "a value long enough to pass the size limit");
    EXPECT_EQ(saveWithFileSizeLimit(doc, 64, true), 0) << "1: failure not reported, 2: reason lost";
    EXPECT_EQ(readFile(dir / "orv_cfg.xml"), old);
    // Unlike a plain save, which keeps an earlier backup, this one has made its own, so file and
    // backup both hold the old contents.
    EXPECT_EQ(readFile(dir / "orv_cfg.xml.bak"), old);
    EXPECT_EQ(strayFiles(dir.path(), {"orv_cfg.xml", "orv_cfg.xml.bak"}), 0);

    // A folder where the file belongs cannot be copied or replaced: the
    // copy says so on stderr, no backup is made and the reason is kept.
    qxtest::makeDirs(dir / "cfgdir.xml/inner");
    Document inTheWay(DOC_FILE, "cfgdir.xml");
    inTheWay.m_dir = dir.path() + "/";
    inTheWay.m_root = new Element(&inTheWay, "cfg");
    seenSteps.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(inTheWay.saveWithBackup(recordStep), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading error");
    // Just the backup and write steps are told, so whoever follows them does not hear of a drop
    // that did not happen.
    ASSERT_EQ(seenSteps.size(), 2u) << "the backup is not dropped after a failed write";
    EXPECT_EQ(seenSteps[1].step, SAVE_STEP_WRITE);
    // The orv_cfg.xml.bak counted here is the one the first half of the test left behind.
    EXPECT_EQ(strayFiles(dir.path(), {"orv_cfg.xml", "orv_cfg.xml.bak", "cfgdir.xml"}), 0);
}

TEST(XmlSave, DocumentWithoutRootWritesNothing) {
    TempDir dir;
    writeFile(dir / "n.xml", "<n/>");
    Document doc(DOC_FILE, "n.xml");
    doc.m_dir = dir.path() + "/";
    // Without a root both ways of saving fail before they touch the file, so the old contents
    // survive.
    EXPECT_EQ(doc.save(), -1);
    EXPECT_EQ(doc.toXml((dir / "n.xml").c_str()), -1);
    EXPECT_EQ(readFile(dir / "n.xml"), "<n/>");
}

}  // namespace
