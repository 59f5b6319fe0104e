// Every change that rdom makes to a document tree goes through here. The
// caller holds the tree lock of a file document.
#include "web/rdom_private.h"

const char* rdomSetText(Element* element, const char* text) { return element->setText(text); }

namespace {

// ASCII letters and '_', and any byte of a UTF-8 sequence.
bool nameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

// What the writer can put in a tag and the parser and the path lookup read
// back as the same name: no blank, no markup, no ':', '/' or '['.
bool rdomElementName(const char* name) {
    if (!name || !nameStart(static_cast<unsigned char>(name[0]))) return false;
    for (const char* p = name + 1; *p; ++p)
        if (!nameChar(static_cast<unsigned char>(*p))) return false;
    return true;
}

Element* rdomAddChild(Element* parent, const char* name, const char* text) { return parent->addChild(name, text); }

// A root or a virtual child has no parent and stays; a protected element
// (one the point table refers to) stays too and gives false.
bool rdomRemove(Element* element) {
    if (!element->m_parent) return true;
    if (element->isProtected()) return false;
    element->remove();
    return true;
}
