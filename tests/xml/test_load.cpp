// The tree builder and the loaders: buffers, files and paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "../support/test_support.h"
#include "xml/xml.h"

namespace {

// A compact picture of a tree: name, [text], {attr=value}, (children).
std::string shape(const Element* e) {
    // For example, <a k="v">x<b/><c/></a> becomes "a[x]{k=v}(b,c)". A null name shows as "?", and
    // an element without text has no brackets.
    std::string s = e->m_name ? e->m_name : "?";
    if (e->m_text) s += std::string("[") + e->m_text + "]";
    for (const Element* a : e->m_attributes)
        s += std::string("{") + a->m_name + "=" + (a->m_text ? a->m_text : "") + "}";
    if (!e->m_children.empty()) {
        s += "(";
        // The last child is recognised by its pointer, not its name, so siblings with equal names
        // still get their commas.
        for (const Element* c : e->m_children) s += shape(c) + (c == e->m_children.back() ? "" : ",");
        s += ")";
    }
    return s;
}

struct BufferCase {
    const char* input;
    const char* tree;  // NULL: the parse fails
    const char* shows;
};

// The odd attribute trees follow from one rule: the character after '=' is skipped whatever it is,
// and the value runs to the next double quote. In <a x='v' y="/> the value of x is therefore "v'
// y=". In <a x = "" y="2"/> the name is "x " with its blank, the blank after '=' is skipped, the
// first quote ends an empty value, and the second quote begins the next name.
const BufferCase kBufferCases[] = {
    {"<a/>", "a", "empty root"},
    {"<a>x</a>", "a[x]", "root with text"},
    {"<a> x</a>", "a", "a text beginning with a blank is dropped"},
    {"<a>\n\t<b>1</b>\n</a>", "a(b[1])", "indentation is dropped"},
    {"<a><b>1</b>tail</a>", "a(b[1])", "text after a child is lost"},
    {"<a>x<b/>y</a>", "a[x](b)", "text then a child"},
    {"<?xml version=\"1.0\"?>\n<!-- c -->\n<a/>", "a", "declaration and comment before the root"},
    {"<!DOCTYPE a>\n<a/>", nullptr, "a DOCTYPE without a later comment swallows the input"},
    {"<a x=\"1\"y=\"2\"/>", "a{x=1}{y=2}", "attributes without a blank between"},
    {"<a x='v' y=\"/>", "a{x=v' y=}", "single quotes do not delimit"},
    {"<a x = \"\" y=\"2\"/>", "a{x =}{\" y=2}", "blanks around '='"},
    {"<a t=\"&lt;&amp;&gt;&quot;&apos;\">&lt;&amp;&gt;&quot;&apos;</a>", "a[<&>\"']{t=<&>\"'}", "entities decoded"},
    {"<a>&#65;</a>", nullptr, "numeric reference fails"},
    {"<a>&LT;</a>", nullptr, "upper-case entity fails"},
    {"<a></b>", "a", "end tags are not matched"},
    {"<a>", nullptr, "input ends before the end tag"},
    {"<a>text", nullptr, "input ends in text"},
    {"<a/>\n\n", "a", "blank lines after the root"},
    {"<a/><b/>", "a", "only the first top-level element is kept"},
    {"", nullptr, "empty buffer"},
    {"  \n\t ", nullptr, "blanks only"},
    {"<!-- only a comment -->", nullptr, "no element"},
    // Cut off right after an end tag: elements are still open.
    {"<a><b>1</b>", nullptr, "cut off after an end tag"},
    {"<a><b/>", nullptr, "cut off after an empty element"},
    {"<a><b><c/></b>\n", nullptr, "cut off with blanks after it"},
    {"<a><b/></a></a></x>", "a(b)", "extra end tags are ignored"},
    {"</x><a/>", "a", "an end tag before the root is ignored"},
};

TEST(XmlLoad, BufferTrees) {
    for (const BufferCase& c : kBufferCases) {
        // A new document for each case, so no tree or m_valid flag carries over from the one
        // before.
        Document doc(DOC_FILE, "t");
        Document* result = doc.parseData(c.input, static_cast<int>(strlen(c.input)));
        // A failed parse has to show in three places: the null result, m_valid and an empty
        // m_root. No partly built tree may remain.
        if (!c.tree) {
            EXPECT_EQ(result, nullptr) << c.shows;
            EXPECT_FALSE(doc.m_valid) << c.shows;
            EXPECT_EQ(doc.m_root, nullptr) << c.shows;
            continue;
        }
        // ASSERT ends the test here, because the lines below dereference m_root, which is null
        // after a failure.
        ASSERT_EQ(result, &doc) << c.shows;
        EXPECT_TRUE(doc.m_valid) << c.shows;
        EXPECT_EQ(doc.m_root->m_parent, nullptr) << c.shows;
        EXPECT_EQ(shape(doc.m_root), c.tree) << c.shows;
    }
}

// The parser has to set the links itself: m_doc on each level, and m_parent on attributes as well
// as children. An attribute's parent is the element that carries it.
TEST(XmlLoad, ElementsBelongToTheirDocument) {
    Document doc(DOC_FILE, "t");
    const char* input = "<a k=\"v\"><b><c/></b></a>";
    ASSERT_NE(doc.parseData(input, static_cast<int>(strlen(input))), nullptr);
    Element* a = doc.m_root;
    Element* b = a->m_children.front();
    Element* c = b->m_children.front();
    EXPECT_EQ(a->m_doc, &doc);
    EXPECT_EQ(c->m_doc, &doc);
    EXPECT_EQ(a->m_attributes.front()->m_parent, a);
    EXPECT_EQ(b->m_parent, a);
    EXPECT_EQ(c->m_parent, b);
    EXPECT_EQ(a->m_glv, -1);
}

TEST(XmlLoad, ParseDataReplacesTheTree) {
    Document doc(DOC_FILE, "t");
    ASSERT_NE(doc.parseData("<a/>", 4), nullptr);
    ASSERT_NE(doc.parseData("<b/>", 4), nullptr);
    EXPECT_STREQ(doc.m_root->m_name, "b");
    // A failed parse does not bring back the earlier tree: b is gone and the document is invalid
    // until a later parse succeeds.
    EXPECT_EQ(doc.parseData("<c>", 3), nullptr);
    EXPECT_EQ(doc.m_root, nullptr);
    EXPECT_FALSE(doc.m_valid);
    ASSERT_NE(doc.parseData("<d/>", 4), nullptr);
    EXPECT_TRUE(doc.m_valid);
    // Exactly length bytes, no NUL needed.
    const char unterminated[] = {'<', 'e', '/', '>', '<', 'f'};
    // Passes 4 of the 6 bytes, exactly "<e/>". A parser that read past the length would meet the
    // unfinished tag "<f" and fail.
    ASSERT_NE(doc.parseData(unterminated, sizeof unterminated - 2), nullptr);
    EXPECT_STREQ(doc.m_root->m_name, "e");
}

// The depth includes the root: nested(2) is "<e><e></e></e>".
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
}

TEST(XmlLoad, NestingIsBounded) {
    struct DepthCase {
        int depth;
        bool loads;
    };
    // The limit is 256 open elements, root included, so the cases sit on both sides of it. The
    // last one is deep enough to trouble a parser that recursed without a bound.
    const DepthCase cases[] = {{255, true}, {256, true}, {257, false}, {100000, false}};
    for (const DepthCase& c : cases) {
        std::string input = nested(c.depth);
        Document doc(DOC_FILE, "t");
        Document* result = doc.parseData(input.data(), static_cast<int>(input.size()));
        EXPECT_EQ(result != nullptr, c.loads) << c.depth;
    }
}

// The same limit must hold when the constructor loads from a file: 100000 levels of 7 characters
// make 700000 bytes, and the result is an invalid document without a tree.
TEST(XmlLoad, DeepFileDoesNotCrash) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir / "deep.xml", nested(100000));
    Document doc((dir / "deep.xml").c_str());
    EXPECT_FALSE(doc.m_valid);
    EXPECT_EQ(doc.m_root, nullptr);
}

// Runs in dir, so relative paths resolve there.
class InFolder {
public:
    // getcwd(nullptr, 0) allocates the buffer, which the destructor frees. The old folder is read
    // in the initialiser, before chdir changes it. EXPECT is used because gtest's ASSERT macros
    // cannot stand in a constructor or destructor.
    explicit InFolder(const std::string& dir) : m_old(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0); }
    ~InFolder() {
        EXPECT_EQ(chdir(m_old), 0);
        free(m_old);
    }

private:
    char* m_old;
};

TEST(XmlLoad, FromPath) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir / "logs/log_cfg.xml", "<log_cfg><file_size>1000</file_size></log_cfg>");
    qxtest::writeFile(dir / "x.xml", "<x/>");
    qxtest::writeFile(dir / "p/x.xml.recovery", "<recovered/>");
    qxtest::writeFile(dir / "p/x.xml", "<main/>");
    qxtest::writeFile(dir / "x.txt", "<x/>");
    qxtest::writeFile(dir / "p/y.xml.bak", "<bak/>");
    // Declared after dir, so it is destroyed first and the process is back in its old folder
    // before the temporary one goes away.
    InFolder in(dir.path());

    struct PathCase {
        const char* path;
        bool valid;
        const char* dir;
        const char* name;
        const char* root;
    };
    // A path without a folder gets "./" as m_dir. The ending ".recovery" is dropped from m_name,
    // while ".bak" stays. The different root names prove which file was read. An unsuitable name
    // such as "x.txt" or "p/" leaves m_dir and m_name empty, but for "missing.xml" both are set
    // although the load fails.
    const PathCase cases[] = {
        {"logs/log_cfg.xml", true, "logs/", "log_cfg.xml", "log_cfg"},
        {"x.xml", true, "./", "x.xml", "x"},
        {"p/x.xml.recovery", true, "p/", "x.xml", "recovered"},
        {"p/x.xml", true, "p/", "x.xml", "main"},
        {"p/y.xml.bak", true, "p/", "y.xml.bak", "bak"},
        {"x.txt", false, "", "", nullptr},
        {"missing.xml", false, "./", "missing.xml", nullptr},
        {"p/", false, "", "", nullptr},
    };
    for (const PathCase& c : cases) {
        Document doc(c.path);
        EXPECT_EQ(doc.m_valid, c.valid) << c.path;
        EXPECT_EQ(doc.m_type, DOC_FILE) << c.path;
        EXPECT_EQ(doc.m_dir, c.dir) << c.path;
        EXPECT_EQ(doc.m_name, c.name) << c.path;
        // A null root in the table means that the document must hold no tree at all.
        if (c.root) {
            ASSERT_NE(doc.m_root, nullptr) << c.path;
            EXPECT_STREQ(doc.m_root->m_name, c.root) << c.path;
        } else {
            EXPECT_EQ(doc.m_root, nullptr) << c.path;
        }
    }
}

TEST(XmlLoad, BadFiles) {
    qxtest::TempDir dir;
    struct FileCase {
        const char* content;
        const char* shows;
    };
    const FileCase cases[] = {
        {"", "0 bytes"},
        {"\n\n  \n", "blanks only"},
        {"<!-- c --><?x?>", "comments and declarations only"},
        {"<orv_cfg>\n\t<unit_cfg>\n\t\t<chn_cfg/>\n\t</unit_cfg>\n", "cut off after an end tag"},
        {"<orv_cfg>\n\t<unit_cfg>\n\t\t<chn_cfg", "cut off inside a tag"},
        {"<a>&bad;</a>", "bad entity"},
    };
    for (const FileCase& c : cases) {
        // Each case overwrites the same file; the Document of the previous round has already been
        // destroyed.
        qxtest::writeFile(dir / "bad.xml", c.content);
        Document doc((dir / "bad.xml").c_str());
        EXPECT_FALSE(doc.m_valid) << c.shows;
        EXPECT_EQ(doc.m_root, nullptr) << c.shows;
    }
    // A folder opens as a file on some systems but has no size.
    qxtest::makeDirs(dir / "folder.xml");
    Document folder((dir / "folder.xml").c_str());
    EXPECT_FALSE(folder.m_valid);
}

TEST(XmlLoad, ReadFileStats) {
    qxtest::TempDir dir;
    // The explicit length keeps the embedded NUL: a, b, c, CR, LF, NUL, z are 7 bytes. A size
    // found by strlen or after newline conversion would come out smaller.
    qxtest::writeFile(dir / "f.bin", std::string("abc\r\n\0z", 7));
    // 99 is a marker: on failure readFileStats must leave the caller's size as it was, which the
    // later checks rely on.
    unsigned size = 99;
    FILE* f = readFileStats((dir / "f.bin").c_str(), &size);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(getc(f), 'a');  // positioned at the start
    // The caller owns the returned stream and has to close it.
    fclose(f);

    size = 99;
    EXPECT_EQ(readFileStats((dir / "none.bin").c_str(), &size), nullptr);
    EXPECT_EQ(size, 99u);

    // A folder opens for reading on some systems, but is no file to read.
    qxtest::makeDirs(dir / "folder");
    EXPECT_EQ(readFileStats((dir / "folder").c_str(), &size), nullptr);
    EXPECT_EQ(size, 99u);
}

}  // namespace
