// The rpc hook of email_cfg.xml: the pages send messages, ask for their
// status, reread the message list and write the mail client's file.
#include "core/globals.h"
#include "email/email_private.h"
#include "platform/platform.h"
#include "xml/xml.h"

namespace {

// Position n holds the word for status value n, since email_status_word indexes by the number; a
// word moved here changes what the pages are told.
const char* const kStatusWords[] = {
    "SUCCESS", "FAILURE", "PENDING", "BAD_ID", "BAD_TAG", "NOT_IN_Q", "DUPLICATE MESSAGE", "EMULATOR RUNNING",
};

// A missing arg element and a missing message_id both end as an empty id, which messageCommand
// then puts to email_valid_id.
std::string messageId(Element* root) {
    Element* arg = root->getChild("arg");
    const char* id = arg ? arg->getChildText("message_id") : nullptr;
    return id ? id : "";
}

// The id is checked before emulator mode, so a bad id reads BAD_ID in either mode, and command
// only runs with an id that passed.
email_sts_t messageCommand(Element* root, email_sts_t (*command)(const std::string&)) {
    std::string id = messageId(root);
    if (!email_valid_id(id)) return EMAIL_BAD_ID;
    if (emulatorMode) return EMAIL_EMULATOR_RUNNING;
    return command(id);
}

// The copy to /etc/ goes through sudo; its result is not the page's concern.
email_sts_t updateSsmtp() {
    if (emulatorMode) return EMAIL_EMULATOR_RUNNING;
    email_sts_t sts = createSsmtpConf();
    if (sts != EMAIL_SUCCESS) return sts;
    platRunProgram({"sudo", "cp", kMsmtprc, "/etc/."});
    return EMAIL_SUCCESS;
}

email_sts_t updateCfg() {
    if (emulatorMode) return EMAIL_EMULATOR_RUNNING;
    updateMap();
    return EMAIL_SUCCESS;
}

}  // namespace

// The cast turns a negative status into a huge index, so one comparison covers both ends: -1 and 8
// both give FAILURE.
const char* email_status_word(email_sts_t sts) {
    size_t i = static_cast<size_t>(sts);
    return i < std::size(kStatusWords) ? kStatusWords[i] : kStatusWords[EMAIL_FAILURE];
}

// A nonzero return leaves response untouched; 0 only says that a reply was appended, and a failed
// command shows in its status word alone.
int email_rpc(Document* request, std::string& response) {
    Element* root = request ? request->m_root : nullptr;
    const char* f = root ? root->getChildText("fcn") : nullptr;
    if (!f) return RDOM_RPC_NOT_DEFINED;
    const std::string fcn = f;
    email_sts_t sts;
    if (fcn == "send_message") {
        sts = messageCommand(root, email_send_message);
    } else if (fcn == "check_result") {
        sts = messageCommand(root, email_check_result);
    } else if (fcn == "update_ssmtp") {
        sts = updateSsmtp();
    } else if (fcn == "update_cfg") {
        sts = updateCfg();
    } else {
        return RDOM_RPC_NOT_DEFINED;
    }
    response += "<rdom rsp=\"ack\">\n";
    response += "\t<rpc>";
    response += "\t<status>";
    response += email_status_word(sts);
    response += "</status>\n";
    response += "</rpc>\n";
    response += "</rdom>\n";
    return 0;
}
