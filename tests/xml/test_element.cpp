// Elements: lookups, texts through the hooks, building and removal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xml/xml.h"

namespace {

// Counts calls of both set hooks and is shared between tests, so a test sets it to 0 before the
// call it measures.
int g_setCalls;
std::string g_lastSet;

// Appends instead of assigning. A second read that yields only the new text therefore proves that
// getText empties the buffer before calling the hook.
void echoName(Element* e, std::string& out) {
    out += "live:";
    out += e->m_name;
}

// A result of 0 means the value was accepted; setText then returns the caller's pointer.
int acceptSet(Element*, const char* text) {
    ++g_setCalls;
    g_lastSet = text;
    return 0;
}

// A non-zero result means refusal, and setText then returns null. The reason is left in the
// document's m_error.
int refuseSet(Element* e, const char*) {
    ++g_setCalls;
    e->m_doc->m_error = "refused";
    return 1;
}

TEST(XmlElement, Construction) {
    Document doc(DOC_FILE, "d");
    Element e(&doc, "n");
    EXPECT_EQ(e.m_doc, &doc);
    EXPECT_EQ(e.m_parent, nullptr);
    EXPECT_STREQ(e.m_name, "n");
    EXPECT_EQ(e.m_text, nullptr);
    EXPECT_EQ(e.m_glv, -1);
    EXPECT_TRUE(e.m_attributes.empty() && e.m_children.empty());
    Element unnamed(&doc, nullptr);
    EXPECT_EQ(unnamed.m_name, nullptr);
}

// The root gets children a, A, b, a and two attributes named k, so that first match, letter case
// and the separation of the two lists can each be seen.
TEST(XmlElement, Lookups) {
    Document doc(DOC_FILE, "d");
    doc.m_root = new Element(&doc, "r");
    Element* r = doc.m_root;
    Element* a1 = r->addChild("a", "1");
    r->addChild("A", "upper");
    Element* b = r->addChild("b");
    r->addChild("a", "2");
    r->addElement("k", "v1", true);
    r->addElement("k", "v2", true);

    EXPECT_EQ(r->getChild("a"), a1);  // first match
    EXPECT_EQ(r->getChild("c"), nullptr);
    EXPECT_EQ(r->getChild(nullptr), nullptr);
    EXPECT_STREQ(r->getChildText("A"), "upper");  // case-sensitive
    EXPECT_EQ(r->getChildText("b"), nullptr);     // no stored text
    EXPECT_EQ(r->getChildText("zz"), nullptr);
    EXPECT_STREQ(r->getAttrText("k"), "v1");
    EXPECT_EQ(r->getAttrText("a"), nullptr);  // children are not attributes

    // Starts with stale entries: getChildren must replace the contents, not append to them. A null
    // name means no filter, while a name without a match empties the vector.
    std::vector<Element*> out = {b, b, b};
    EXPECT_EQ(r->getChildren(out), 4);
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], a1);
    EXPECT_EQ(r->getChildren(out, "a"), 2);
    EXPECT_STREQ(out[1]->m_text, "2");
    EXPECT_EQ(r->getChildren(out, nullptr), 4);
    EXPECT_EQ(r->getChildren(out, "none"), 0);
    EXPECT_TRUE(out.empty());
}

// getChildText reads just the stored text, so a child served by a hook looks empty to it; getText
// on the child itself does ask the hook.
TEST(XmlElement, GetChildTextNeverCallsTheHook) {
    Document doc(DOC_VIRTUAL, "v");
    doc.m_get = echoName;
    Element root(&doc, "r");
    root.addChild("x");
    EXPECT_EQ(root.getChildText("x"), nullptr);
    EXPECT_STREQ(root.getChild("x")->getText(), "live:x");
}

// Shows the order of sources: stored text first, then the document's get hook, then null.
TEST(XmlElement, GetText) {
    Document file(DOC_FILE, "f");
    Element plain(&file, "p");
    EXPECT_EQ(plain.getText(), nullptr);
    plain.setText("stored");
    EXPECT_STREQ(plain.getText(), "stored");

    Document virt(DOC_VIRTUAL, "v");
    Element noHook(&virt, "n");
    EXPECT_EQ(noHook.getText(), nullptr);
    virt.m_get = echoName;
    Element v(&virt, "v");  // m_glv -1: the hook still serves it
    EXPECT_STREQ(v.getText(), "live:v");
    // The result points into the document's own buffer. The next hooked read in the same document
    // refills it, so a caller that needs the text longer must copy it.
    EXPECT_EQ(v.getText(), virt.m_text.data());  // the scratch text, refilled each time
    Element w(&virt, "w");
    EXPECT_STREQ(w.getText(), "live:w");
    w.m_text = strdup("own");
    EXPECT_STREQ(w.getText(), "own");

    // A file document with a get hook also serves texts through it.
    file.m_get = echoName;
    Element f2(&file, "q");
    EXPECT_STREQ(f2.getText(), "live:q");
}

TEST(XmlElement, SetTextOnVirtualElements) {
    struct SetCase {
        doc_set_t hook;
        bool accepted;
        int calls;
    };
    // The last case has no hook: the set still counts as accepted, with no call made and nothing
    // stored.
    const SetCase cases[] = {{acceptSet, true, 1}, {refuseSet, false, 1}, {nullptr, true, 0}};
    for (const SetCase& c : cases) {
        Document doc(DOC_VIRTUAL, "v");
        doc.m_set = c.hook;
        Element e(&doc, "e");
        g_setCalls = 0;
        const char* text = "42";
        const char* result = e.setText(text);
        EXPECT_EQ(result, c.accepted ? text : nullptr);
        EXPECT_EQ(g_setCalls, c.calls);
        EXPECT_EQ(e.m_text, nullptr);  // nothing is stored either way
    }
    // A virtual element that has a stored text keeps it as a file one would.
    Document doc(DOC_VIRTUAL, "v");
    // The refusing hook makes the difference visible: if setText asked it here, the result would
    // be null and the counter 1.
    doc.m_set = refuseSet;
    Element e(&doc, "e");
    e.m_text = strdup("old");
    g_setCalls = 0;
    EXPECT_STREQ(e.setText("new"), "new");
    EXPECT_STREQ(e.m_text, "new");
    EXPECT_EQ(g_setCalls, 0);
}

// setText returns the pointer it was given, but keeps a copy of the characters, so later changes
// to the caller's buffer do not show.
TEST(XmlElement, SetTextStoresCopies) {
    Document doc(DOC_FILE, "f");
    Element e(&doc, "e");
    char text[] = "abcdef";
    EXPECT_EQ(e.setText(text), text);
    EXPECT_NE(e.m_text, text);
    text[0] = 'X';
    EXPECT_STREQ(e.m_text, "abcdef");

    // Two characters fit into the buffer of six, so the pointer stays the same. Pointers to m_text
    // may therefore survive one set and not another, and should not be kept across setText.
    char* before = e.m_text;
    e.setText("xy");  // shorter: overwritten in place
    EXPECT_EQ(e.m_text, before);
    EXPECT_STREQ(e.m_text, "xy");
    e.setText("longer");  // not shorter: a new copy
    EXPECT_STREQ(e.m_text, "longer");
    e.setText("sixsix");  // same length
    EXPECT_STREQ(e.m_text, "sixsix");
    // Source and target overlap: "six" with its NUL lies at offsets 3 to 6 of the buffer and moves
    // to 0 to 3. The copy must allow for that, and the old buffer must not be freed before it is
    // read.
    e.setText(e.m_text + 3);  // a tail of the stored text itself
    EXPECT_STREQ(e.m_text, "six");
    e.setText("");
    EXPECT_STREQ(e.m_text, "");

    Element parent(&doc, "p");
    parent.addChild("c", "1");
    EXPECT_STREQ(parent.setChildText("c", "2"), "2");
    EXPECT_STREQ(parent.getChildText("c"), "2");
    // A missing child is not created; null reports that nothing was set.
    EXPECT_EQ(parent.setChildText("none", "2"), nullptr);
}

TEST(XmlElement, Building) {
    Document doc(DOC_FILE, "f");
    Element root(&doc, "r");
    Element* a = root.addChild("a");
    Element* c = root.addChild("c", "3");
    Element* attr = root.addElement("k", "v", true);
    Element* bare = root.addElement(nullptr, nullptr, false);
    EXPECT_EQ(a->m_parent, &root);
    EXPECT_EQ(a->m_doc, &doc);
    EXPECT_EQ(a->m_text, nullptr);
    EXPECT_STREQ(c->m_text, "3");
    EXPECT_EQ(attr->m_parent, &root);
    EXPECT_EQ(root.m_attributes.front(), attr);
    EXPECT_EQ(bare->m_name, nullptr);

    // The children were a, c and the unnamed one; inserting before c gives a, b, c, unnamed. The
    // new element takes its parent from c, not from an argument.
    Element* b = c->addElementBefore("b", "2", false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_parent, &root);
    std::vector<Element*> kids;
    root.getChildren(kids);
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[1], b);
    EXPECT_EQ(kids[2], c);

    Element* k0 = attr->addElementBefore("k0", "v0", true);
    ASSERT_NE(k0, nullptr);
    EXPECT_EQ(root.m_attributes.front(), k0);
    EXPECT_STREQ(root.getAttrText("k0"), "v0");

    // Not in the list the flag names, or no parent at all: nothing inserted.
    EXPECT_EQ(attr->addElementBefore("x", nullptr, false), nullptr);
    EXPECT_EQ(a->addElementBefore("x", nullptr, true), nullptr);
    EXPECT_EQ(root.addElementBefore("x", nullptr, false), nullptr);
    // Still a, b, c and the unnamed child, and k0 and k as attributes: the three refused inserts
    // left both lists alone.
    EXPECT_EQ(root.m_children.size(), 4u);
    EXPECT_EQ(root.m_attributes.size(), 2u);
}

TEST(XmlElement, VirtualChildren) {
    Document doc(DOC_VIRTUAL, "v");
    Element root(&doc, "v");
    const char* names[] = {"a", "b", nullptr};
    // The instance goes into the high 16 bits and the tag into the low 16, counting up by one per
    // name until the null entry. Instance 3 with tag 1 gives 196609, then 196610. These children
    // have no parent pointer, although the root lists them.
    root.addVirtChildren(names, 3, 1);
    ASSERT_EQ(root.m_children.size(), 2u);
    EXPECT_EQ(root.m_children.front()->m_glv, 3 * 65536 + 1);
    EXPECT_EQ(root.m_children.back()->m_glv, 3 * 65536 + 2);
    EXPECT_STREQ(root.m_children.back()->m_name, "b");
    EXPECT_EQ(root.m_children.front()->m_parent, nullptr);
    EXPECT_EQ(root.m_children.front()->m_doc, &doc);

    // The tag wraps within its 16 bits; the instance fills the high half.
    Element wrap(&doc, "w");
    root.m_children.front()->remove();  // no parent: stays
    EXPECT_EQ(root.m_children.size(), 2u);
    // The first child gets 0xFFFF in both halves. For the second the tag becomes 0x10000 and is
    // cut to 0, without a carry into the instance.
    wrap.addVirtChildren(names, 0xFFFF, 0xFFFF);
    EXPECT_EQ(wrap.m_children.front()->m_glv.u, 0xFFFFFFFFu);
    EXPECT_EQ(wrap.m_children.back()->m_glv.u, 0xFFFF0000u);
}

// remove returns the next sibling so that a loop can go on from it. Null is ambiguous: it comes
// back for the last child, which is removed, and for an attribute, which is not. The list sizes
// are checked for that reason.
TEST(XmlElement, Remove) {
    Document doc(DOC_FILE, "f");
    doc.m_root = new Element(&doc, "r");
    Element* r = doc.m_root;
    Element* a = r->addChild("a");
    a->addChild("deep")->addChild("deeper");
    Element* b = r->addChild("b");
    Element* c = r->addChild("c");
    Element* attr = r->addElement("k", "v", true);

    EXPECT_EQ(r->remove(), r);           // a root stays
    EXPECT_EQ(attr->remove(), nullptr);  // an attribute stays
    EXPECT_EQ(r->m_attributes.size(), 1u);
    EXPECT_EQ(a->remove(), b);        // the next sibling
    EXPECT_EQ(c->remove(), nullptr);  // the last child
    ASSERT_EQ(r->m_children.size(), 1u);
    EXPECT_EQ(r->m_children.front(), b);
}

TEST(XmlElement, LongChainsAreFreedWithoutRecursion) {
    Document doc(DOC_FILE, "f");
    doc.m_root = new Element(&doc, "r");
    Element* e = doc.m_root;
    // Builds 200000 levels through addChild, far deeper than the parser accepts. A destructor that
    // called itself once per level could run out of stack here; the attribute on each level makes
    // sure that list is freed too.
    for (int i = 0; i < 200000; ++i) {
        e->addElement("k", "v", true);
        e = e->addChild("c");
    }
    // The document's destructor frees the chain; ASan reports any leak.
}

TEST(XmlGlv, IntegerAndFloatBits) {
    glv_t g = -1;
    EXPECT_EQ(g, -1);
    EXPECT_EQ(g.u, 0xFFFFFFFFu);
    // The members share the same 32 bits. 1.0f has sign 0, exponent 127 and mantissa 0, and
    // 127<<23 is 0x3F800000.
    g.f = 1.0f;
    EXPECT_EQ(g.u, 0x3F800000u);
    EXPECT_NE(g, -1);
    // A default glv_t is 0, whereas a newly built Element has -1.
    glv_t zero;
    EXPECT_EQ(zero.i, 0);
}

}  // namespace
