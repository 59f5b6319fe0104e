// Every change that rdom makes to a document tree goes through here.
#include "web/web_private.h"

const char* rdomSetText(Element* element, const char* text) { return element->setText(text); }

Element* rdomAddChild(Element* parent, const char* name, const char* text) {
    return parent->addChild(name, text);
}

// A root or a virtual child has no parent and stays.
void rdomRemove(Element* element) { element->remove(); }
