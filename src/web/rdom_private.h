// The rdom commands and what they share with the handler.
#pragma once

#include <string>

#include "web/rdom_reply.h"
#include "web/web.h"
#include "xml/xml.h"

// Documents that open may hold at once (copies of one file count each);
// beyond it open is refused until close lets one go.
constexpr size_t kMaxOpenedDocuments = 32;

// One request being run: what the handler has looked up for the command.
struct rdom_req_t {
    Document* request;                 // the parsed request
    Element* root;                     // its root, "rdom"
    const char* docName;               // attribute doc
    Document* doc;                     // the listed document named doc, when looked up
    Element* element;                  // the element at path, when looked up
    const char* name;                  // attribute name, or NULL
    std::string& reply;                // the reply text so far
    const char* unresolved = nullptr;  // the path that did not resolve

    const std::string* body = nullptr;  // the request as it came
    rdom_stream_t* stream = nullptr;    // where a file reply may end; NULL: in reply
};

// The element at a path given by the client in r.doc; NULL (the path kept
// in r.unresolved, logged once the tree is let go) when there is none.
Element* rdomResolve(rdom_req_t& r, const char* path);

// Reading commands.
int cmdGetl(rdom_req_t& r);
int cmdGetr(rdom_req_t& r);
int cmdGete(rdom_req_t& r);
int cmdGetc(rdom_req_t& r);
int cmdGet(rdom_req_t& r);
// Changing commands.
int cmdSet(rdom_req_t& r);
int cmdMode(rdom_req_t& r);
int cmdAddc(rdom_req_t& r);
int cmdDele(rdom_req_t& r);
// Commands on whole documents, files and logs.
int cmdOpen(rdom_req_t& r);
int cmdClose(rdom_req_t& r);
int cmdSave64(rdom_req_t& r);
int cmdLoad64(rdom_req_t& r);
int cmdRpc(rdom_req_t& r);
int cmdLog(rdom_req_t& r);

// The rdom tree changes (set, addc, dele), kept in one place because they
// must respect what other threads hold of the configuration.
const char* rdomSetText(Element* element, const char* text);
// A name a new element may take.
bool rdomElementName(const char* name);
Element* rdomAddChild(Element* parent, const char* name, const char* text);
bool rdomRemove(Element* element);
