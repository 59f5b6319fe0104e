// The reading commands: getl, getr, gete, getc and get. Elements are
// written compactly by the element writer; elements of a virtual document
// carry their live texts.
#include <cstdio>
#include <vector>

#include "web/rdom_private.h"

namespace {

bool deepMode(const char* mode) { return mode[0] == 'R'; }

void openList(std::string& reply) {
    reply += ack_str;
    reply += "<list>";
}

void closeList(std::string& reply) { reply += "</list></rdom>"; }

// A stored text is escaped as the writer escapes it, so the reply stays
// well formed; a hook's text is the hook's own (it may be markup). False
// when the element has neither.
bool appendText(std::string& reply, Element* e) {
    if (e->m_text) {
        e->escapeText(reply);
        return true;
    }
    const char* t = e->getText();
    if (t) reply += t;
    return t != nullptr;
}

}  // namespace

int cmdGetl(rdom_req_t& r) {
    std::vector<Element*> paths;
    if (r.root->getChildren(paths) == 0) return RDOM_MISSING_TEXT;
    std::vector<Element*> found;
    for (Element* p : paths) {
        Element* e = rdomResolve(r, p->m_text);
        if (!e) return RDOM_PATH_NOT_FOUND;
        found.push_back(e);
    }
    openList(r.reply);
    for (Element* e : found) e->output(r.reply, false);
    closeList(r.reply);
    return RDOM_SUCCESS;
}

int cmdGetr(rdom_req_t& r) {
    const char* mode = r.root->getAttrText("mode");
    const char* range = r.root->getAttrText("range");
    int first = 0;
    int last = 0;
    if (!mode || !range || std::sscanf(range, "%d,%d", &first, &last) != 2) return RDOM_MISSING_ATTRIBUTE;
    std::vector<Element*> children;
    int n = r.element->getChildren(children, r.name);
    if (first < 0 || first > last || last >= n) return RDOM_ILLEGAL_VALUE;
    openList(r.reply);
    for (int i = first; i <= last; ++i) children[static_cast<size_t>(i)]->output(r.reply, deepMode(mode));
    closeList(r.reply);
    return RDOM_SUCCESS;
}

int cmdGete(rdom_req_t& r) {
    const char* mode = r.root->getAttrText("mode");
    if (!mode) return RDOM_MISSING_ATTRIBUTE;
    Element* e = r.element;
    if (r.name) {
        e = e->getChild(r.name);
        if (!e) return RDOM_ELEMENT_NOT_FOUND;
    }
    r.reply += ack_str;
    e->output(r.reply, deepMode(mode));
    r.reply += "</rdom>";
    return RDOM_SUCCESS;
}

int cmdGetc(rdom_req_t& r) {
    std::vector<Element*> children;
    if (r.element->getChildren(children, r.name) == 0) return RDOM_ELEMENT_NOT_FOUND;
    openList(r.reply);
    for (Element* c : children) {
        r.reply += "<idx>";
        appendText(r.reply, c);
        r.reply += "</idx>";
    }
    closeList(r.reply);
    return RDOM_SUCCESS;
}

int cmdGet(rdom_req_t& r) {
    std::string text;
    if (!appendText(text, r.element)) return RDOM_MISSING_TEXT;
    respond_ack_txt(r.reply, text);
    return RDOM_SUCCESS;
}
