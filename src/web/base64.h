// The upload and download of files in base64, and the codec they use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "web/web.h"
#include "xml/xml.h"

// The transfers. body: the request as it came, for a chunk text the tree
// leaves out. stream: where load64 hands over its file (NULL: the whole
// text goes into reply).
int saveFile(std::string& reply, const char* path, Document* request, const std::string& body);
int loadFile(std::string& reply, const char* path, rdom_stream_t* stream);
// The codec they use: n = 1..3 bytes into four characters; n bytes into
// their base64 text at out, returning its length; four 6-bit values into
// three bytes appended to out; a text into out (cleared first), returning
// the number of bytes.
void encodeblock(const uint8_t* in, char* out, int n);
size_t encodeBytes(const uint8_t* in, size_t n, char* out);
void decodeblock(const uint8_t* digits, std::vector<uint8_t>& out);
int base64asc2bin(std::vector<uint8_t>& out, const char* text);
