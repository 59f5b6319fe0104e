// Every change that rdom makes to a document tree goes through here. The
// caller holds the tree lock of a file document.
#include "web/web_private.h"

const char* rdomSetText(Element* element, const char* text) { return element->setText(text); }

Element* rdomAddChild(Element* parent, const char* name, const char* text) {
    return parent->addChild(name, text);
}

// A root or a virtual child has no parent and stays; a protected element
// (one the point table refers to) stays too and gives false.
bool rdomRemove(Element* element) {
    if (!element->m_parent) return true;
    if (element->isProtected()) return false;
    element->remove();
    return true;
}
