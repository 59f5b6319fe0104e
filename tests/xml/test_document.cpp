// Documents: defaults, the list of open documents, the lock and path lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "xml/xml.h"

namespace {

TEST(XmlDocument, Defaults) {
    Document doc(DOC_VIRTUAL, "sys");
    EXPECT_EQ(doc.m_type, DOC_VIRTUAL);
    EXPECT_FALSE(doc.m_writable);
    EXPECT_TRUE(doc.m_valid);
    EXPECT_EQ(doc.m_dir, "");
    EXPECT_EQ(doc.m_name, "sys");
    EXPECT_EQ(doc.m_root, nullptr);
    EXPECT_EQ(doc.m_indent, -1);
    EXPECT_FALSE(doc.m_deep);
    EXPECT_FALSE(doc.m_listed);
    EXPECT_EQ(doc.m_get, nullptr);
    EXPECT_EQ(doc.m_set, nullptr);
    EXPECT_EQ(doc.m_rpc, nullptr);
    // A null name is stored as an empty string, so m_name can be compared without a null check.
    Document unnamed(DOC_FILE, nullptr);
    EXPECT_EQ(unnamed.m_name, "");
}

// Two documents share a name to show that the lookup goes by list order and ignores the type. The
// heap objects are deleted one by one, which lets the test watch the list after each destructor.
TEST(XmlDocument, OpenList) {
    Document* first = new Document(DOC_FILE, "same");
    Document* second = new Document(DOC_VIRTUAL, "same");
    Document other(DOC_FILE, "other");
    first->addToList();
    second->addToList();
    first->addToList();  // listed twice: both entries go with it
    other.addToList();
    EXPECT_TRUE(first->m_listed);
    EXPECT_EQ(Document::getOpen("same"), first);
    EXPECT_EQ(Document::getOpen("other"), &other);
    EXPECT_EQ(Document::getOpen("none"), nullptr);
    EXPECT_EQ(Document::getOpen(nullptr), nullptr);

    delete first;
    EXPECT_EQ(Document::getOpen("same"), second);
    // Looks through the list itself, because getOpen returns just one match and would not reveal a
    // stale second entry for the deleted document.
    for (Document* d : Document::m_doc_list) EXPECT_NE(d, first);
    delete second;
    EXPECT_EQ(Document::getOpen("same"), nullptr);
    EXPECT_EQ(Document::m_doc_list.back(), &other);
}

TEST(XmlDocument, LockIsReady) {
    // trylock returns 0 only if the mutex is initialised and nobody holds it; a held one would
    // give EBUSY instead of blocking the test.
    EXPECT_EQ(pthread_mutex_trylock(&Document::mutex), 0);
    EXPECT_EQ(pthread_mutex_unlock(&Document::mutex), 0);
}

// A configuration like the controller's, plus 83 children named a.
class PathLookup : public ::testing::Test {
protected:
    void SetUp() override {
        std::string xml =
            "<orv_cfg instance=\"5\">"
            "<unit_cfg k=\"u0\"><chn_cfg name=\"c0\"/><chn_cfg name=\"c1\"/><chn_cfg name=\"c2\"/>"
            "<chn_cfg name=\"c3\" b/c=\"odd\"><override_val>7</override_val></chn_cfg></unit_cfg>"
            "<unit_cfg k=\"u1\" b/c=\"slash\"/>";
        // Each a holds its own position as text, from 0 to 82, so the text found tells which index
        // the lookup really used.
        for (int i = 0; i < 83; ++i) xml += "<a>" + std::to_string(i) + "</a>";
        xml += "</orv_cfg>";
        ASSERT_NE(doc.parseData(xml.data(), static_cast<int>(xml.size())), nullptr);
    }

    // What the path selects: "tag=text" for elements, "@name=value" for
    // attributes, "-" for nothing.
    std::string lookup(const char* path) {
        // getElement writes into the path it is given, so it gets a private, NUL-terminated copy
        // instead of the literal from the table.
        std::vector<char> copy(path, path + strlen(path) + 1);
        Element* e = doc.getElement(copy.data());
        if (!e) return "-";
        // Attributes and children are both Element objects, so only membership in the parent's
        // attribute list tells them apart. The root has no parent and is shown as an element.
        const std::list<Element*>* attrs = e->m_parent ? &e->m_parent->m_attributes : nullptr;
        bool attribute = attrs && std::find(attrs->begin(), attrs->end(), e) != attrs->end();
        return (attribute ? "@" : "") + std::string(e->m_name) + "=" + (e->m_text ? e->m_text : "");
    }

    Document doc{DOC_FILE, "orv_cfg.xml"};
};

TEST_F(PathLookup, Paths) {
    struct PathCase {
        const char* path;
        const char* selects;
        const char* shows;
    };
    // The odd positions follow from how digits are summed. In "a[1]x" the ']' is skipped and 'x'
    // counts as 120-48=72, so 1*10+72=82, the last a. The long numbers are 2^32+1, 2^32 and
    // 2^64+1, which would land on a real element if the sum wrapped; they must select nothing.
    // "unit_cfg[2]" fails because the two unit_cfg elements have positions 0 and 1.
    const PathCase cases[] = {
        {"/", "orv_cfg=", "the root"},
        {"unit_cfg[0]/chn_cfg[3]/override_val", "override_val=7", "positions and names"},
        {"/unit_cfg[0]/chn_cfg[3]/override_val", "override_val=7", "one leading '/' skipped"},
        {"unit_cfg[0]/chn_cfg[3]:name", "@name=c3", "attribute of a positioned step"},
        {":instance", "@instance=5", "attribute of the root"},
        {"/:instance", "@instance=5", "attribute of the root after '/'"},
        {"unit_cfg/:k", "@k=u0", "empty step before ':' is the current element"},
        {"unit_cfg", "unit_cfg=", "a name alone is the first match"},
        {"unit_cfg[1]:k", "@k=u1", "second of two"},
        {"unit_cfg[2]", "-", "position not below the count"},
        {"unit_cfg[1]:b/c", "@b/c=slash", "everything after ':' names the attribute"},
        {"a[1]", "a=1", "second a"},
        {"a[82]", "a=82", "last a"},
        {"a[1]x", "a=82", "every character after '[' is a digit: 1*10+('x'-'0')"},
        {"a[]", "a=0", "no digits is position 0"},
        {"a]1[0", "-", "a ']' in the name is part of the name"},
        {"a[1]]", "a=1", "']' skipped wherever it stands"},
        {"a[8]2", "a=82", "']' skipped inside the digits: 8]2 reads as 82"},
        {"a[-1]", "-", "negative positions select nothing"},
        {"a[4294967297]", "-", "wraps to 1 in 32 bits: saturates instead"},
        {"a[4294967296]", "-", "wraps to 0 in 32 bits"},
        {"a[18446744073709551617]", "-", "wraps to 1 in 64 bits"},
        {"a[99999999999999999999999999999999999999]", "-", "very long position"},
        {"", "-", "empty path"},
        {"//", "-", "empty step after the skipped '/'"},
        {"unit_cfg/", "-", "trailing '/'"},
        {"unit_cfg//chn_cfg", "-", "two '/' in a row"},
        {"orv_cfg", "-", "the root is never named"},
        {"UNIT_CFG", "-", "names are case-sensitive"},
        {"unit_cfg:none", "-", "missing attribute"},
        {"nothing/chn_cfg", "-", "missing step"},
        {"[0]", "-", "empty name with a position"},
        {":", "-", "empty attribute name"},
    };
    // EXPECT rather than ASSERT lets the remaining paths run after a mismatch; the message carries
    // the reason and the path.
    for (const PathCase& c : cases) EXPECT_EQ(lookup(c.path), c.selects) << c.shows << ": " << c.path;
}

TEST_F(PathLookup, PathIsCutInPlace) {
    // Has to be a writable array. The '[' after the first name is overwritten with a NUL, so the
    // caller's string afterwards reads "unit_cfg". A path that is needed again must be copied
    // before the call.
    char path[] = "unit_cfg[0]/chn_cfg:name";
    ASSERT_NE(doc.getElement(path), nullptr);
    EXPECT_STREQ(path, "unit_cfg");
    EXPECT_EQ(doc.getElement(nullptr), nullptr);
}

// Covers the three ways a path can begin: the root itself, a child name and a root attribute. Each
// would touch m_root first, which is null in a document that has parsed nothing.
TEST(XmlDocument, PathsWithoutRoot) {
    Document doc(DOC_FILE, "empty");
    char slash[] = "/";
    char name[] = "a";
    char attr[] = ":x";
    EXPECT_EQ(doc.getElement(slash), nullptr);
    EXPECT_EQ(doc.getElement(name), nullptr);
    EXPECT_EQ(doc.getElement(attr), nullptr);
}

}  // namespace
