// The rdom handler: one request document, one command on one listed
// document, one reply text.
#include <climits>
#include <cstring>

#include "logging/logging.h"
#include "platform/table.h"
#include "web/rdom_private.h"
#include "web/web.h"

namespace {

const char* const er_tags[] = {QX_RDOM_RESULTS(QX_LIST_TEXT)};
constexpr int kResultCount = sizeof er_tags / sizeof er_tags[0];

// What the handler looks up before a command runs.
enum lookup_t {
    kNothing,   // fram: not even doc
    kOwnDoc,    // doc is a file path or log name that the command reads itself
    kDocument,  // the listed document named doc
    kElement,   // that document and the element at path
};

struct fn_tag_t {
    const char* fcn;
    lookup_t lookup;
    int (*run)(rdom_req_t& r);
};

int nothingMore(rdom_req_t&) { return RDOM_SUCCESS; }

// In command-number order; looked up by exact name.
const fn_tag_t fn_tags[] = {
    {"getl", kDocument, cmdGetl},    {"geta", kElement, nothingMore}, {"getr", kElement, cmdGetr},
    {"gete", kElement, cmdGete},     {"getc", kElement, cmdGetc},     {"get", kElement, cmdGet},
    {"set", kElement, cmdSet},       {"open", kOwnDoc, cmdOpen},      {"close", kOwnDoc, cmdClose},
    {"load", kElement, nothingMore}, {"save64", kOwnDoc, cmdSave64},  {"load64", kOwnDoc, cmdLoad64},
    {"mode", kDocument, cmdMode},    {"addc", kElement, cmdAddc},     {"adda", kElement, nothingMore},
    {"dele", kElement, cmdDele},     {"lift", kElement, nothingMore}, {"rpc", kOwnDoc, cmdRpc},
    {"log", kOwnDoc, cmdLog},        {"fram", kNothing, nothingMore},
};

const fn_tag_t* findCommand(const char* fcn) {
    if (!fcn) return nullptr;
    return findRow(fn_tags, &fn_tag_t::fcn, fcn);
}

// A file document's tree is held for the whole command: other threads
// read and change orv_cfg.xml too. Virtual documents answer through their
// hooks, which take locks of their own.
int runOnDocument(rdom_req_t& r, const fn_tag_t& fn) {
    DocTreeLock tree(r.doc->m_type == DOC_FILE ? r.doc : nullptr);
    if (fn.lookup == kElement) {
        const char* path = r.root->getAttrText("path");
        if (!path) return RDOM_MISSING_ATTRIBUTE;
        r.element = rdomResolve(r, path);
        if (!r.element) return RDOM_PATH_NOT_FOUND;
    }
    r.name = r.root->getAttrText("name");
    return fn.run(r);
}

int runCommand(rdom_req_t& r) {
    const fn_tag_t* fn = findCommand(r.root->getAttrText("fcn"));
    if (!fn) return RDOM_ILLEGAL_OPERATION;
    if (fn->lookup == kNothing) return fn->run(r);
    r.docName = r.root->getAttrText("doc");
    if (!r.docName) return RDOM_DOC_NOT_SPECIFIED;
    if (fn->lookup == kOwnDoc) return fn->run(r);
    r.doc = Document::getOpen(r.docName);
    if (!r.doc) return RDOM_DOC_NOT_OPEN;
    int rc = runOnDocument(r, *fn);
    if (r.unresolved) log_sysf(LOG_ERROR, "Path %s not found", r.unresolved);
    return rc;
}

}  // namespace

const char ack_str[] = "<rdom rsp=\"ack\">";

const char* rdomResultText(int code) {
    return code >= 0 && code < kResultCount ? er_tags[code] : er_tags[RDOM_UNKNOWN_ERROR];
}

int respond_ack(std::string& reply) {
    reply += "<rdom rsp=\"ack\"/>";
    return 0;
}

int respond_ack_pre(std::string& reply) {
    reply += ack_str;
    return 0;
}

int respond_ack_txt(std::string& reply, const std::string& text) {
    reply += ack_str;
    reply += text;
    reply += "</rdom>";
    return 0;
}

int respond_nak(std::string& reply, int code) { return respond_nak(reply, rdomResultText(code)); }

int respond_nak(std::string& reply, const char* text) {
    reply += "<rdom rsp=\"nak\">";
    reply += text ? text : "";
    reply += "</rdom>";
    return 0;
}

int respond_header(std::string&) { return 0; }

Element* rdomResolve(rdom_req_t& r, const char* path) {
    std::string copy = path ? path : "";
    Element* e = path ? r.doc->getElement(copy.data()) : nullptr;
    if (!e) r.unresolved = path ? path : "";
    return e;
}

const char* rpcArg(Document* request, const char* name) {
    if (!request || !request->m_root) return nullptr;
    const char* text = request->m_root->getChildText(name);
    return text && *text ? text : nullptr;
}

int rdomHandler(const std::string& body, std::string& replyBody, rdom_stream_t* stream) {
    // A body beyond the parser's int length is no request of a web page,
    // and XML has no NUL: one would cut the name or text it stood in.
    Document request(DOC_FILE, "rdom");
    if (body.size() > static_cast<size_t>(INT_MAX) || body.find('\0') != std::string::npos ||
        !request.parseData(body.data(), static_cast<int>(body.size()))) {
        respond_nak(replyBody, RDOM_XML_PARSING_ERROR);
        return -1;
    }
    if (!request.m_root->m_name || std::strcmp(request.m_root->m_name, "rdom") != 0) {
        respond_nak(replyBody, RDOM_NOT_POST);
        return -1;
    }
    std::string reply;
    rdom_req_t r{&request, request.m_root, nullptr, nullptr, nullptr, nullptr, reply};
    r.body = &body;
    r.stream = stream;
    int result = RDOM_SUCCESS;
    {
        DocumentLock lock;
        result = runCommand(r);
        if (result != RDOM_SUCCESS) respond_nak(reply, result);
    }
    replyBody += reply;
    return result != RDOM_SUCCESS ? -1 : 0;
}
