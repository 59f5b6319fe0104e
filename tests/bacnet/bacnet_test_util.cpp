/*
 * Builds documents from XML strings and converts between bytes and hex text, in a form that hex
 * and toHex can pass back and forth.
 */
#include "bacnet_test_util.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace bactest {

// A failed parse throws with the XML in its message, so the result is never NULL.
Document* parsedDocument(const char* name, const std::string& xml) {
    auto* doc = new Document(DOC_FILE, name);
    if (!doc->parseData(xml.c_str(), static_cast<int>(xml.size()))) throw std::runtime_error("does not parse: " + xml);
    return doc;
}

Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    // Pairs are taken after the blanks are gone: "0A 1F" gives 0x0A, 0x1F; an odd last digit is
    // dropped.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const uint8_t* p, size_t n) {
    std::string s;
    // Holds a blank, two digits and the terminating NUL.
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

}  // namespace bactest
