// The rdom replies: the texts of the result codes, the reply forms, the
// escaping of texts and the arguments of an rpc request.
#pragma once

#include <cstring>
#include <string>

#include "xml/xml.h"

// The text of a result code; codes outside the table give entry 22.
const char* rdomResultText(int code);

// Reply texts.
extern const char ack_str[];  // "<rdom rsp=\"ack\">"
int respond_ack(std::string& reply);
int respond_ack_pre(std::string& reply);
int respond_ack_txt(std::string& reply, const std::string& text);
int respond_nak(std::string& reply, int code);
int respond_nak(std::string& reply, const char* text);
int respond_header(std::string& reply);

// Appends text with the writer's five escapes.
inline void appendEscaped(std::string& out, const std::string& text) { escapeXml(out, text.data(), text.size()); }
inline void appendEscaped(std::string& out, const char* text) {
    if (text) escapeXml(out, text, std::strlen(text));
}

// "<tag>" text "</tag>", the text as it is.
inline void appendTagged(std::string& out, const char* tag, const std::string& text) {
    out += '<';
    out += tag;
    out += '>';
    out += text;
    out += "</";
    out += tag;
    out += '>';
}

// The text of a child of the request root; NULL when the child is missing
// or has no text (an empty argument counts as absent).
const char* rpcArg(Document* request, const char* name);
