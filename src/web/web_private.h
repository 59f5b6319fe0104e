// What the web server, the rdom handler and the virtual documents share.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "xml/xml.h"

// rdom result codes: the index into er_tags.
enum rdom_result_t : int32_t {
    RDOM_SUCCESS = 0,
    RDOM_ATTRIBUTE_NOT_FOUND = 1,
    RDOM_DOC_NOT_SPECIFIED = 2,
    RDOM_DOC_NOT_OPEN = 3,
    RDOM_COULD_NOT_OPEN = 4,
    RDOM_ELEMENT_NOT_FOUND = 5,
    RDOM_TAG_NOT_FOUND = 6,
    RDOM_ILLEGAL_OPERATION = 7,
    RDOM_MISSING_TEXT = 8,
    RDOM_BUFFER_OVERFLOW = 9,
    RDOM_FILE_NOT_FOUND = 10,
    RDOM_OUT_OF_MEMORY = 11,
    RDOM_WRITE_ERROR = 12,
    RDOM_ILLEGAL_VALUE = 13,
    RDOM_XML_PARSING_ERROR = 14,
    RDOM_ALLOCATION_FAILURE = 15,
    RDOM_NOT_POST = 16,
    RDOM_DATA_READ_ERROR = 17,
    RDOM_DUPLICATE_VALUE = 18,
    RDOM_MISSING_ATTRIBUTE = 19,
    RDOM_PATH_NOT_FOUND = 20,
    RDOM_RPC_NOT_DEFINED = 21,
    RDOM_UNKNOWN_ERROR = 22,
};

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

// A path given by a client, relative to the working folder, names an
// existing regular file inside it: not absolute, no ".." component, no
// symbolic link leading out. Opening it cannot block.
bool hasParentComponent(const char* path);
bool isRelativeInside(const char* path);
bool isServableFile(const char* path);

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

// The upload and download of files in base64.
int saveFile(std::string& reply, const char* path, Document* request);
int loadFile(std::string& reply, const char* path);
