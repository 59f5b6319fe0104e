// Octet strings written as hex text, for the BACnet tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xml/xml.h"

namespace bactest {

using Bytes = std::vector<uint8_t>;

// "81 0a 00 08" -> octets; blanks are ignored.
Bytes hex(const std::string& text);
std::string toHex(const Bytes& b);
std::string toHex(const uint8_t* p, size_t n);

// A file document named name holding the parsed xml (not listed).
Document* parsedDocument(const char* name, const std::string& xml);

}  // namespace bactest
