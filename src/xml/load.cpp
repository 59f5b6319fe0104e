// The tree builder and the loaders: a document from a path, from a file and
// from a buffer.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xml/xml.h"
#include "xml/xml_private.h"

namespace {

// Deeper input is refused, so nothing built from outside input can exhaust
// the stack of code that walks the tree.
constexpr size_t kMaxDepth = 256;

struct Builder {
    std::vector<Element*> stack;  // bottom: the unnamed holder
};

int xmlParserHandler(xmlparser_data_t* data, xmlparser_event_t event) {
    std::vector<Element*>& stack = static_cast<Builder*>(data->user)->stack;
    Element* top = stack.back();
    switch (event) {
        case XML_EVENT_START:
            if (stack.size() > kMaxDepth) return 1;
            stack.push_back(top->addElement(data->name, nullptr, false));
            break;
        case XML_EVENT_ATTRIBUTE:
            top->addElement(data->attr_name, data->value, true);
            break;
        case XML_EVENT_ATTRIBUTES_DONE:
            break;
        case XML_EVENT_TEXT:
            // Drops the indentation between elements, and with it any text
            // that begins with a blank.
            if (!xmlpriv::isBlank(static_cast<unsigned char>(data->value[0]))) {
                free(top->m_text);
                top->m_text = strdup(data->value);
            }
            break;
        case XML_EVENT_END:
            // An extra end tag is ignored: the holder stays.
            if (stack.size() > 1) stack.pop_back();
            break;
    }
    return 0;
}

// Parses the prepared input into doc; the first top-level element, or NULL
// when the parse failed, left elements open or found no element.
Element* buildTree(Document* doc, xmlparser_data_t& data) {
    Element holder(doc, nullptr);
    Builder builder;
    builder.stack.push_back(&holder);
    data.handler = xmlParserHandler;
    data.user = &builder;
    int result = xmlParse(&data);
    // Input cut off after an end tag parses, but leaves elements open.
    if (result != 0 || builder.stack.size() != 1 || holder.m_children.empty()) return nullptr;
    Element* root = holder.m_children.front();
    holder.m_children.pop_front();
    root->m_parent = nullptr;
    return root;
}

}  // namespace

Document::Document(const char* path) : Document(path, -1) {}

Document::Document(const char* path, int fd) : m_type(DOC_FILE) {
    FILE* opened = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !opened) close(fd);
    if (!path || !strstr(path, ".xml") || (fd >= 0 && !opened)) {
        if (opened) fclose(opened);
        m_valid = false;
        return;
    }
    m_dir = xmlpriv::dirName(path);
    if (m_dir.empty() || m_dir.back() != '/') m_dir += '/';
    std::string file = xmlpriv::baseName(path);
    const char kRecovery[] = ".recovery";
    if (file.find(kRecovery) != std::string::npos) {
        m_name = file.substr(0, file.size() - (sizeof kRecovery - 1));
        file = m_name + kRecovery;
    } else {
        m_name = file;
    }
    if (opened)
        fromStream(opened);
    else
        fromXml((m_dir + file).c_str());
}

Document* Document::fromXml(const char* path) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        m_valid = false;
        return this;
    }
    return fromStream(f);
}

Document* Document::fromStream(FILE* f) {
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) {
        size = ftell(f);
        if (fseek(f, 0, SEEK_SET) != 0) size = -1;
    }
    // avail is an int: a file beyond its range is not a configuration.
    if (size <= 0 || size > INT_MAX) {
        fclose(f);
        m_valid = false;
        return this;
    }
    xmlparser_data_t data = {};
    data.avail = static_cast<int>(size);
    data.file = f;
    Element* root = buildTree(this, data);
    fclose(f);
    if (!root) {
        m_valid = false;
        return this;
    }
    delete m_root;  // only a reused document has one; it must not leak
    m_root = root;
    return this;
}

Document* Document::parseData(const char* buffer, int length) {
    delete m_root;
    m_root = nullptr;
    xmlparser_data_t data = {};
    data.avail = buffer ? length : 0;
    data.cur = buffer;
    m_root = buildTree(this, data);
    m_valid = m_root != nullptr;
    return m_valid ? this : nullptr;
}
