// The changing commands: set, mode, addc and dele. Nothing is saved here;
// a page saves through the sys document.
#include "web/rdom_private.h"

int cmdSet(rdom_req_t& r) {
    if (!r.doc->m_writable) return RDOM_WRITE_ERROR;
    const char* text = r.root->m_text;
    if (!text) return RDOM_ILLEGAL_VALUE;
    r.doc->m_error.clear();
    if (rdomSetText(r.element, text)) return respond_ack(r.reply);
    if (r.doc->m_error.empty()) return RDOM_WRITE_ERROR;
    // The hook's own reason; the command itself ran to its end.
    respond_nak(r.reply, r.doc->m_error.c_str());
    return RDOM_SUCCESS;
}

int cmdMode(rdom_req_t& r) {
    const char* mode = r.root->getAttrText("mode");
    if (!mode) return RDOM_MISSING_ATTRIBUTE;
    r.doc->m_writable = mode[0] == 'W';
    return respond_ack(r.reply);
}

int cmdAddc(rdom_req_t& r) {
    if (!r.name) return RDOM_MISSING_ATTRIBUTE;
    // A name the saved file could not be read back with is refused.
    if (!rdomElementName(r.name)) return RDOM_ILLEGAL_VALUE;
    rdomAddChild(r.element, r.name, r.root->getAttrText("text"));
    return respond_ack(r.reply);
}

// An element the point table refers to stays, and the page is told so.
int cmdDele(rdom_req_t& r) {
    if (!rdomRemove(r.element)) return RDOM_ILLEGAL_OPERATION;
    return respond_ack(r.reply);
}
