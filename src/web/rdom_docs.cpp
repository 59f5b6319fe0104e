// The commands on whole documents, files and logs: open, close, save64,
// load64, rpc and log.
#include <algorithm>
#include <vector>

#include "logging/logging.h"
#include "platform/safe_path.h"
#include "web/base64.h"
#include "web/rdom_private.h"
#include "web/web_private.h"

namespace {

// The documents that open created: the only ones close may delete.
std::vector<Document*> opened;

bool openedHere(Document* doc) { return std::find(opened.begin(), opened.end(), doc) != opened.end(); }

}  // namespace

int cmdOpen(rdom_req_t& r) {
    if (opened.size() >= kMaxOpenedDocuments) return RDOM_COULD_NOT_OPEN;
    // Read from the very file that was found inside, so a link swapped in
    // after the check cannot lead out and a FIFO cannot stall the server.
    int fd = platOpenInside(kWorkingFolder, r.docName, PLAT_OPEN_READ, nullptr);
    if (fd < 0) return RDOM_COULD_NOT_OPEN;
    auto* doc = new Document(r.docName, fd);
    if (!doc->m_valid) {
        delete doc;
        return RDOM_COULD_NOT_OPEN;
    }
    doc->addToList();
    opened.push_back(doc);
    return respond_ack(r.reply);
}

int cmdClose(rdom_req_t& r) {
    Document* doc = Document::getOpen(r.docName);
    if (!doc) return RDOM_DOC_NOT_OPEN;
    if (!openedHere(doc)) return RDOM_ILLEGAL_OPERATION;
    opened.erase(std::find(opened.begin(), opened.end(), doc));
    delete doc;
    return respond_ack(r.reply);
}

int cmdSave64(rdom_req_t& r) { return saveFile(r.reply, r.docName, r.request, *r.body); }

int cmdLoad64(rdom_req_t& r) { return loadFile(r.reply, r.docName, r.stream); }

int cmdRpc(rdom_req_t& r) {
    Document* doc = Document::getOpen(r.docName);
    if (!doc) return RDOM_DOC_NOT_OPEN;
    if (!doc->m_rpc) return RDOM_RPC_NOT_DEFINED;
    return doc->m_rpc(r.request, r.reply);
}

int cmdLog(rdom_req_t& r) {
    const char* mode = r.root->getAttrText("mode");
    if (!mode) return RDOM_MISSING_ATTRIBUTE;
    const char* text = r.root->m_text;
    if (!text) return RDOM_MISSING_TEXT;
    int b = log_msg(r.docName, mode, text);
    if (b == 0) return respond_ack(r.reply);
    // The log back end's answer; the command itself ran to its end.
    respond_nak(r.reply, rdomResultText(b));
    return RDOM_SUCCESS;
}
