// Basic authentication against the login of orv_cfg.xml, or the recovery
// login held by the core in recovery mode.
#include <cstring>
#include <string>

#include "core/core.h"
#include "web/http_private.h"

namespace {

const char kAuthFailed[] = "<html><body>Authorization Failed</body></html>";
const char kRealm[] = "Brevkit";

// A login element without text admits nobody, so an empty password never
// opens the controller. The recovery login, once a recovery start has set
// it up, stands in for the configured one.
bool configuredLogin(std::string* user, std::string* passwd) {
    if (!recovery_user.empty()) {
        *user = recovery_user;
        *passwd = recovery_passwd;
        return !user->empty() && !passwd->empty();
    }
    bool found = false;
    DocTreeLock tree(cfg);
    if (cfg && cfg->m_root) {
        const char* u = cfg->m_root->getChildText("web_user");
        const char* p = cfg->m_root->getChildText("web_passwd");
        found = u && *u && p && *p;
        if (found) {
            *user = u;
            *passwd = p;
        }
    }
    return found;
}

// Takes as long for every guess of the same length as the secret.
bool sameText(const char* given, const std::string& secret) {
    size_t n = std::strlen(given);
    unsigned diff = n != secret.size() ? 1u : 0u;
    for (size_t i = 0; i < secret.size(); ++i) {
        unsigned char g = i < n ? static_cast<unsigned char>(given[i]) : 0u;
        diff |= g ^ static_cast<unsigned char>(secret[i]);
    }
    return diff == 0;
}

}  // namespace

bool loginAccepted(MHD_Connection* connection) {
    std::string user;
    std::string passwd;
    bool configured = configuredLogin(&user, &passwd);
    char* pass = nullptr;
    char* name = MHD_basic_auth_get_username_password(connection, &pass);
    bool ok = false;
    if (configured && name && pass) {
        bool userOk = sameText(name, user);
        bool passOk = sameText(pass, passwd);
        ok = userOk && passOk;
    }
    if (name) MHD_free(name);
    if (pass) MHD_free(pass);
    return ok;
}

MHD_Result queueAuthFailure(MHD_Connection* connection) {
    MHD_Response* r = MHD_create_response_from_buffer(sizeof kAuthFailed - 1, const_cast<char*>(kAuthFailed),
                                                      MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_Result ret = MHD_queue_basic_auth_fail_response(connection, kRealm, r);
    MHD_destroy_response(r);
    return ret;
}
