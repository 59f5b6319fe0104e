// Documents: the list of open documents, the document lock and path lookup.
#include <libgen.h>

#include <cstdint>
#include <cstring>

#include "xml/xml.h"
#include "xml/xml_private.h"

std::list<Document*> Document::m_doc_list;
pthread_mutex_t Document::mutex = PTHREAD_MUTEX_INITIALIZER;

Document::Document(doc_type_t type, const char* name) : m_type(type), m_name(name ? name : "") {}

Document::~Document() {
    delete m_root;
    if (m_listed) m_doc_list.remove(this);
}

void Document::addToList() {
    m_doc_list.push_back(this);
    m_listed = true;
}

Document* Document::getOpen(const char* name) {
    if (!name) return nullptr;
    for (Document* d : m_doc_list)
        if (d->m_name == name) return d;
    return nullptr;
}

namespace {

// Positions saturate here: far beyond any child count, and the arithmetic
// cannot wrap however many digits a path carries.
constexpr int64_t kPositionLimit = INT32_MAX;

bool isStepEnd(char c) { return c == '\0' || c == '/' || c == ':'; }

// The position after '[': every character up to the end of the step counts
// as a digit, ']' is skipped. Leaves p at the end of the step.
int64_t readPosition(char*& p) {
    int64_t value = 0;
    for (; !isStepEnd(*p); ++p) {
        if (*p == ']') continue;
        value = value * 10 + (*p - '0');
        if (value > kPositionLimit)
            value = kPositionLimit;
        else if (value < -kPositionLimit)
            value = -kPositionLimit;
    }
    return value;
}

Element* nthChild(Element* parent, const char* name, int64_t position) {
    if (position < 0) return nullptr;
    for (Element* e : parent->m_children) {
        if (e->m_name && strcmp(e->m_name, name) == 0 && position-- == 0) return e;
    }
    return nullptr;
}

Element* findAttribute(Element* owner, const char* name) {
    for (Element* a : owner->m_attributes)
        if (a->m_name && strcmp(a->m_name, name) == 0) return a;
    return nullptr;
}

// One step starting at p: a name, optionally '[' and a position. Cuts the
// step in place and leaves p on the cut; *stop receives the character that
// ended the step ('/', ':' or NUL).
Element* selectStep(Element* current, char*& p, char* stop) {
    char* name = p;
    while (!isStepEnd(*p) && *p != '[') ++p;
    bool positioned = *p == '[';
    int64_t position = 0;
    if (positioned) {
        *p++ = '\0';
        position = readPosition(p);
    }
    *stop = *p;
    *p = '\0';
    if (!*name)  // no element has an empty name
        return nullptr;
    return positioned ? nthChild(current, name, position) : current->getChild(name);
}

}  // namespace

Element* Document::getElement(char* path) {
    if (!path) return nullptr;
    if (strcmp(path, "/") == 0) return m_root;
    if (*path == '/') ++path;
    Element* current = m_root;
    char* p = path;
    while (current) {
        if (*p == ':')  // nothing before the ':' stands for the current element
            return findAttribute(current, p + 1);
        char stop;
        current = selectStep(current, p, &stop);
        if (!current || stop == '\0') return current;
        if (stop == ':') return findAttribute(current, p + 1);
        ++p;  // past the '/'
    }
    return nullptr;
}

namespace xmlpriv {

// On copies: POSIX dirname and basename may write into their argument.
std::string dirName(const std::string& path) {
    std::string copy = path;
    return dirname(copy.data());
}

std::string baseName(const std::string& path) {
    std::string copy = path;
    return basename(copy.data());
}

}  // namespace xmlpriv
