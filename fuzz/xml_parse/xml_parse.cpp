// Arbitrary bytes through the parser and tree builder, then the tree out
// compact and indented, reloaded, and looked up by path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xml/xml.h"

namespace {

const char* const kPaths[] = {
    "/",
    "",
    ":a",
    "/:a",
    "a",
    "a[0]",
    "a[1]/b",
    "a[1]x",
    "a/b:c",
    "a:b/c",
    "a/",
    "//",
    "unit_cfg[0]/chn_cfg[3]:name",
    "a[4294967297]",
    "a[-1]",
};

std::string write(Document& doc, int indent) {
    std::string out;
    doc.m_indent = indent;
    doc.m_root->output(out, true);
    doc.m_indent = -1;
    return out;
}

void lookup(Document& doc, const char* path, size_t length) {
    std::vector<char> copy(path, path + length);
    copy.push_back('\0');
    doc.getElement(copy.data());
}

// A parsed tree written out reloads to the same tree, compact or indented.
// Out of that promise: NUL bytes, which the C strings cannot carry, and a
// name beginning with '>' (from "<>"), which ends its own end tag early.
void checkReload(const std::string& compact, const std::string& indented) {
    for (const std::string* text : {&compact, &indented}) {
        Document again(DOC_FILE, "again");
        if (!again.parseData(text->data(), static_cast<int>(text->size()))) abort();
        if (write(again, -1) != compact) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Document doc(DOC_FILE, "fuzz");
    const char* text = reinterpret_cast<const char*>(data);
    if (!doc.parseData(text, static_cast<int>(size))) return 0;
    std::string compact = write(doc, -1);
    std::string indented = write(doc, 0);
    std::string input(text, size);
    if (input.find('\0') == std::string::npos && input.find("<>") == std::string::npos) checkReload(compact, indented);
    for (const char* path : kPaths) lookup(doc, path, strlen(path));
    // The input's first line as a path too.
    const void* eol = memchr(data, '\n', size);
    lookup(doc, text, eol ? static_cast<const char*>(eol) - text : size);
    return 0;
}
