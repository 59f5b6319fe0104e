// The event-driven parser of the XML subset the controller reads: elements,
// double-quoted attributes, one text per element, five named entities;
// comments, declarations and processing instructions are skipped.
#include <sys/stat.h>

#include <string>

#include "platform/table.h"
#include "xml/xml.h"
#include "xml/xml_private.h"

namespace {

constexpr int kEnd = -1;  // a read past the end of the input

struct Entity {
    const char* name;
    char character;
};

// The only entities the controller's documents use.
constexpr Entity kEntities[] = {
    {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''},
};

// An entity name is at most 7 characters; the 8th read must be the ';'.
constexpr int kEntityReads = 8;

// Where the parse goes next. Each step returns one, so the parse is a loop
// and no input nests calls.
enum Next {
    kOutside,  // skipping up to a '<'
    kMarkup,   // just after a '<'
    kSuccess,  // input used up: result 0
    kFailure,  // result -1
};

class Parser {
public:
    explicit Parser(xmlparser_data_t* data) : d(data) {}
    int run();

private:
    xmlparser_data_t* d;
    std::string m_name;
    std::string m_attrName;
    std::string m_value;

    // Every read counts down avail; below 0 is the end of the input.
    int read() {
        if (--d->avail < 0) return kEnd;
        if (d->file) {
            int c = getc(d->file);
            if (c == EOF) d->avail = -1;  // the file is shorter than it said
            return c == EOF ? kEnd : c;
        }
        return static_cast<unsigned char>(*d->cur++);
    }

    bool send(xmlparser_event_t event) {
        d->name = m_name.data();
        d->attr_name = m_attrName.data();
        d->value = m_value.data();
        return d->handler(d, event) == 0;
    }

    int decode();
    bool readUntil(std::string& out, int stop);
    Next skipToMarkup();
    Next markup();
    Next endTag();
    Next skipDeclaration();
    Next startTag(int first);
    Next attributes();
    Next closeEmpty();
    Next text();
    Next afterEnd() { return d->avail > 0 ? kOutside : kSuccess; }
};

// After '&': the entity's character, or -1.
int Parser::decode() {
    char name[kEntityReads];
    for (int n = 0; n < kEntityReads; ++n) {
        int c = read();
        if (c == kEnd || d->avail <= 0 || c == '\0') return -1;
        if (c == ';') {
            name[n] = '\0';
            const Entity* e = findRow(kEntities, &Entity::name, name);
            return e ? static_cast<unsigned char>(e->character) : -1;
        }
        name[n] = static_cast<char>(c);
    }
    return -1;
}

// Collects characters up to stop with entities decoded; false at the end of
// the input or on a bad entity.
bool Parser::readUntil(std::string& out, int stop) {
    out.clear();
    for (;;) {
        int c = read();
        if (c == kEnd) return false;
        if (c == stop) return true;
        if (c == '&') {
            c = decode();
            if (c < 0) return false;
        }
        out.push_back(static_cast<char>(c));
    }
}

// Outside markup everything up to a '<' is skipped. Running out, or a '<'
// that is the very last byte, ends the parse successfully.
Next Parser::skipToMarkup() {
    for (;;) {
        int c = read();
        if (d->avail <= 0) return kSuccess;
        if (c == '<') return kMarkup;
    }
}

// After '<': the next character tells an end tag, a skipped declaration or
// processing instruction, or a start tag.
Next Parser::markup() {
    int c = read();
    if (c == kEnd) return kFailure;
    if (c == '/') return endTag();
    if (c == '?') return kOutside;
    if (c == '!') return skipDeclaration();
    return startTag(c);
}

// Everything up to '>' is the name, blanks included; it is not matched
// against the open element.
Next Parser::endTag() {
    m_name.clear();
    for (int c = read(); c != '>'; c = read()) {
        if (c == kEnd) return kFailure;
        m_name.push_back(static_cast<char>(c));
    }
    return send(XML_EVENT_END) ? afterEnd() : kFailure;
}

// A comment or other declaration ends at "--" followed by '>'; a dash
// pair followed by anything else consumes that character and goes on.
Next Parser::skipDeclaration() {
    for (;;) {
        int c = read();
        if (c == kEnd) return kSuccess;
        if (c != '-') continue;
        c = read();
        if (c == kEnd) return kSuccess;
        if (c != '-') continue;
        c = read();
        if (c == kEnd) return kSuccess;
        if (c == '>') return kOutside;
    }
}

// The first character belongs to the name whatever it is.
Next Parser::startTag(int first) {
    m_name.assign(1, static_cast<char>(first));
    int c;
    for (c = read(); !xmlpriv::isBlank(c) && c != '/' && c != '>'; c = read()) {
        if (c == kEnd) return kFailure;
        m_name.push_back(static_cast<char>(c));
    }
    if (!send(XML_EVENT_START)) return kFailure;
    if (c == '/') return closeEmpty();
    if (c == '>') return text();
    return attributes();
}

Next Parser::attributes() {
    for (;;) {
        int c = read();
        if (c == kEnd) return kFailure;
        if (xmlpriv::isBlank(c)) continue;
        if (c == '/' || c == '>') {
            if (!send(XML_EVENT_ATTRIBUTES_DONE)) return kFailure;
            return c == '/' ? closeEmpty() : text();
        }
        // The name runs to '=' whatever it holds; the character after '='
        // is taken as the opening quote unseen.
        m_attrName.assign(1, static_cast<char>(c));
        for (c = read(); c != '='; c = read()) {
            if (c == kEnd) return kFailure;
            m_attrName.push_back(static_cast<char>(c));
        }
        if (read() == kEnd || !readUntil(m_value, '"')) return kFailure;
        if (!send(XML_EVENT_ATTRIBUTE)) return kFailure;
    }
}

// After the '/' of "/>": the '>' is consumed unseen and need not be there.
Next Parser::closeEmpty() {
    read();
    return send(XML_EVENT_END) ? afterEnd() : kFailure;
}

// The text runs to the next '<', untrimmed; what follows that '<' is markup.
Next Parser::text() {
    if (!readUntil(m_value, '<')) return kFailure;
    if (!m_value.empty() && !send(XML_EVENT_TEXT)) return kFailure;
    return kMarkup;
}

int Parser::run() {
    if (d->avail <= 0) return 0;
    Next next = kOutside;
    for (;;) {
        switch (next) {
            case kOutside:
                next = skipToMarkup();
                break;
            case kMarkup:
                next = markup();
                break;
            case kSuccess:
                return 0;
            case kFailure:
                return -1;
        }
    }
}

}  // namespace

int xmlParse(xmlparser_data_t* data) {
    Parser parser(data);
    return parser.run();
}

FILE* readFileStats(const char* path, unsigned* size) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    // A folder opens for reading here, but holds no bytes to transfer.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    bool fits = length >= 0 && static_cast<unsigned long>(length) <= UINT32_MAX;
    *size = fits ? static_cast<unsigned>(length) : 0;
    fseek(f, 0, SEEK_SET);
    return f;
}
