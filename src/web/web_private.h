// What the web server, the rdom handler and the virtual documents share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "web/web.h"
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

// Paths that clients name are taken below the working folder
// (platform/safe_path.h).
constexpr char kWorkingFolder[] = ".";

// Virtual documents: created, listed, with root, hooks and writable flag.
Document* makeVirtualDoc(const char* name, const char* root, doc_get_t get, doc_set_t set, doc_rpc_t rpc,
                         bool writable);
inline uint32_t vdocTag(const Element* e) { return e->m_glv.u & 0xFFFFu; }
inline uint32_t vdocInstance(const Element* e) { return e->m_glv.u >> 16; }
inline bool vdocPlain(const Element* e) { return e->m_glv == -1; }

// Runs ./ifinfo.py or ./weather_cfg.py: an argument vector, no shell, at
// most 5 s; *out holds at most maxBytes of its output. Its exit code, or -1.
int runOutsideScript(const std::vector<std::string>& argv, size_t maxBytes, std::string* out);

// The rdom tree changes (set, addc, dele), kept in one place because they
// must respect what other threads hold of the configuration.
const char* rdomSetText(Element* element, const char* text);
// A name a new element may take.
bool rdomElementName(const char* name);
Element* rdomAddChild(Element* parent, const char* name, const char* text);
bool rdomRemove(Element* element);

// The status record an MS/TP data link would keep; nothing in this system
// has one, so it stays at zero.
extern int32_t mstpInPkt, mstpOutPkt, SilenceTimer, eventcount;
extern int32_t txPFMcnt, rxPFMcnt, txTokenCnt, rxTokenCnt, longFrameCnt, clearTimerCnt;
extern uint8_t SoleMaster, ReceivedValidFrame, ReceivedInvalidFrame;
extern uint8_t RFSMstate, MNSMstate;  // receive and master node state
extern uint8_t nextStation, pollStation;

// The upload and download of files in base64. body: the request as it
// came, for a chunk text the tree leaves out. stream: where load64 hands
// over its file (NULL: the whole text goes into reply).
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
