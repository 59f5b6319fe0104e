// Helpers shared by the document model's own sources.
#pragma once

#include <string>

namespace xmlpriv {

// White space of the parser; bytes of 0x80 and above are never blank.
inline bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The folder and file parts of a path, as dirname and basename give them.
std::string dirName(const std::string& path);
std::string baseName(const std::string& path);

}  // namespace xmlpriv
