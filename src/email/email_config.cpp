// The mail client's configuration file, written from the mail settings of
// email_cfg.xml. It holds the password in clear, so it is owner-only from
// its first byte.
#include "core/config_docs.h"
#include "email/email_private.h"
#include "platform/platform.h"

namespace {

// One line per row: the format and the element of email_cfg.xml it takes
// (null for a fixed line).
struct msmtp_line_t {
    const char* format;
    const char* element;
};

const msmtp_line_t kMsmtpLines[] = {
    {"account default", nullptr},
    {"host %s", "server"},
    {"port %s", "port"},
    {"logfile /Brevant/Orvmona-KT/logs/msmtp.log", nullptr},
    {"tls on", nullptr},
    {"tls_starttls on", nullptr},
    {"tls_trust_file /etc/ssl/certs/ca-certificates.crt", nullptr},
    {"auth login", nullptr},
    {"user %s", "user_name"},
    {"password %s", "password"},
    {"from %s", "from"},
};

// The file's text; false when a value is unsafe. A missing element gives
// an empty value.
bool msmtpText(Element* root, std::string* out) {
    std::string text;
    for (const msmtp_line_t& line : kMsmtpLines) {
        std::string l = line.format;
        if (line.element) {
            const char* v = root->getChildText(line.element);
            if (!v) v = "";
            // A line break would start a directive of the mail client's
            // own (one of which runs a command).
            if (!singleLine(v)) return false;
            l.replace(l.find("%s"), 2, v);
        }
        text += l + "\n";
    }
    *out = text;
    return true;
}

}  // namespace

email_sts_t createSsmtpConf() {
    if (!emailCfg || !emailCfg->m_root) return EMAIL_FAILURE;
    std::string text;
    if (!msmtpText(emailCfg->m_root, &text)) return EMAIL_FAILURE;
    int rc = platReplaceFile(kMsmtprc, kReplaceOwnerOnly,
                             [&](int fd) { return platWriteAll(fd, text.data(), text.size()); });
    return rc == 0 ? EMAIL_SUCCESS : EMAIL_FAILURE;
}

int email_remove_unfinished() { return platRemoveTemps(".", {kMsmtprc}); }
