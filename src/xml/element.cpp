// Elements: construction, lookups, texts, building and removal.
#include <cstdlib>
#include <cstring>

#include "xml/xml.h"

namespace {

// Builds and edits the element tree, in which an element owns copies of its name and text and owns
// the elements in its two lists. Lookups return the first match and hand out pointers into the
// tree, not copies. An element without stored text in a document with hooks gets its text from the
// get hook, and in a virtual document passes writes to the set hook.
char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

// A null name matches nothing, not even another null.
bool named(const Element* e, const char* name) { return e->m_name && name && strcmp(e->m_name, name) == 0; }

Element* firstNamed(const std::list<Element*>& list, const char* name) {
    for (Element* e : list)
        if (named(e, name)) return e;
    return nullptr;
}

}  // namespace

Element::Element(Document* doc, const char* name)
    : m_doc(doc), m_parent(nullptr), m_name(copyText(name)), m_text(nullptr), m_glv(-1) {}

// Iterative, so a tree of any depth is freed without deep recursion: every
// descendant is taken out of its owner's lists before it is deleted.
Element::~Element() {
    free(m_name);
    free(m_text);
    std::vector<Element*> pending(m_attributes.begin(), m_attributes.end());
    pending.insert(pending.end(), m_children.begin(), m_children.end());
    m_attributes.clear();
    m_children.clear();
    while (!pending.empty()) {
        Element* e = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), e->m_attributes.begin(), e->m_attributes.end());
        pending.insert(pending.end(), e->m_children.begin(), e->m_children.end());
        // Emptied so that the delete below finds no descendants and does not recurse; they are
        // already in pending.
        e->m_attributes.clear();
        e->m_children.clear();
        delete e;
    }
}

Element* Element::getChild(const char* name) { return firstNamed(m_children, name); }

// Reads stored text only: the get hook is not asked, so a virtual child gives null here.
char* Element::getChildText(const char* name) {
    Element* child = getChild(name);
    return child ? child->m_text : nullptr;
}

char* Element::getAttrText(const char* name) {
    Element* attr = firstNamed(m_attributes, name);
    return attr ? attr->m_text : nullptr;
}

int Element::getChildren(std::vector<Element*>& out) { return getChildren(out, nullptr); }

int Element::getChildren(std::vector<Element*>& out, const char* name) {
    out.clear();
    for (Element* e : m_children)
        if (!name || named(e, name)) out.push_back(e);
    return static_cast<int>(out.size());
}

// Hook text lives in one buffer per document, so the next such read in the same document
// overwrites it. Copy it to keep it.
char* Element::getText() {
    if (m_text) return m_text;
    if (!m_doc || !m_doc->m_get) return nullptr;
    m_doc->m_text.clear();
    m_doc->m_get(this, m_doc->m_text);
    return m_doc->m_text.data();
}

const char* Element::setText(const char* text) {
    if (!m_text && m_doc && m_doc->m_type == DOC_VIRTUAL) {
        if (m_doc->m_set && m_doc->m_set(this, text) != 0) return nullptr;
        return text;
    }
    if (!text) return text;  // nothing to store; the old text stays
    size_t len = strlen(text);
    // "21.5" over "100.25" is 4 against 6 characters and reuses the buffer. An equal or longer
    // text is duplicated before the old one is freed, since it may point into it.
    if (m_text && len < strlen(m_text)) {
        memmove(m_text, text, len + 1);  // text may lie inside the old copy
    } else {
        char* copy = strdup(text);
        free(m_text);
        m_text = copy;
    }
    return text;
}

const char* Element::setChildText(const char* name, const char* text) {
    Element* child = getChild(name);
    return child ? child->setText(text) : nullptr;
}

Element* Element::addChild(const char* name) { return addElement(name, nullptr, false); }

Element* Element::addChild(const char* name, const char* text) { return addElement(name, text, false); }

Element* Element::addElement(const char* name, const char* text, bool attribute) {
    Element* e = new Element(m_doc, name);
    e->m_text = copyText(text);
    e->m_parent = this;
    (attribute ? m_attributes : m_children).push_back(e);
    return e;
}

// The flag must match the list this element is in; otherwise it is not found there and the result
// is null.
Element* Element::addElementBefore(const char* name, const char* text, bool attribute) {
    if (!m_parent) return nullptr;
    std::list<Element*>& list = attribute ? m_parent->m_attributes : m_parent->m_children;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it != this) continue;
        Element* e = new Element(m_doc, name);
        e->m_text = copyText(text);
        e->m_parent = m_parent;
        list.insert(it, e);
        return e;
    }
    return nullptr;
}

void Element::addVirtChildren(const char* const* names, int instance, int start) {
    for (int k = 0; names && names[k]; ++k) {
        Element* e = new Element(m_doc, names[k]);
        uint32_t tag = static_cast<uint32_t>(start + k) & 0xFFFFu;
        // Instance in the upper 16 bits, tag in the lower: instance 3 with start 2 and k 1 gives
        // 0x30003. m_parent stays null, which is why remove leaves such a child in place.
        e->m_glv.u = (static_cast<uint32_t>(instance) << 16) | tag;
        m_children.push_back(e);
    }
}

// A root, a virtual child (no parent) or a protected element stays and is
// returned; an attribute stays and gives NULL; a child is destroyed and its
// next sibling returned.
Element* Element::remove() {
    if (!m_parent || m_protected) return this;
    std::list<Element*>& list = m_parent->m_children;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it != this) continue;
        // Unlinked before the delete, because the destructor does not touch the parent's list and
        // would leave a dangling pointer there.
        it = list.erase(it);
        Element* next = it == list.end() ? nullptr : *it;
        delete this;
        return next;
    }
    return nullptr;
}

// Ancestors are marked too, since removing one of them would destroy this element with it.
void Element::protect() {
    for (Element* e = this; e; e = e->m_parent) e->m_protected = true;
}
