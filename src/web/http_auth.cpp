// Who may have a request carried out: basic authentication against the
// login of orv_cfg.xml (or the recovery login held by the core in recovery
// mode), and for a POST the check that it comes from the controller's own
// pages.
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/config_docs.h"
#include "core/globals.h"
#include "web/http_private.h"

namespace {

const char kAuthFailed[] = "<html><body>Authorization Failed</body></html>";
const char kRealm[] = "Brevkit";
const char kBasic[] = "Basic ";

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

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Groups of four digits, '=' only at the end; anything else is refused.
bool decodeBase64(const char* text, size_t n, std::string* out) {
    if (n % 4 != 0) return false;
    size_t pad = 0;
    while (pad < 2 && pad < n && text[n - 1 - pad] == '=') ++pad;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < n - pad; ++i) {
        int digit = base64Digit(text[i]);
        if (digit < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out->push_back(static_cast<char>((bits >> count) & 0xFFu));
        }
    }
    return true;
}

// The user and password of the Authorization header with every byte they
// carry, a NUL included, so the whole credential is compared.
bool basicCredentials(MHD_Connection* connection, std::string* user, std::string* passwd) {
    const char* value = nullptr;
    size_t length = 0;
    if (MHD_lookup_connection_value_n(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION,
                                      std::strlen(MHD_HTTP_HEADER_AUTHORIZATION), &value, &length) != MHD_YES ||
        length < sizeof kBasic - 1 || strncasecmp(value, kBasic, sizeof kBasic - 1) != 0)
        return false;
    size_t at = sizeof kBasic - 1;
    while (at < length && value[at] == ' ') ++at;
    std::string decoded;
    if (!decodeBase64(value + at, length - at, &decoded)) return false;
    size_t colon = decoded.find(':');
    if (colon == std::string::npos) return false;
    *user = decoded.substr(0, colon);
    *passwd = decoded.substr(colon + 1);
    return true;
}

// Takes as long for every guess of the same length as the secret.
bool sameText(const std::string& given, const std::string& secret) {
    unsigned diff = given.size() != secret.size() ? 1u : 0u;
    for (size_t i = 0; i < secret.size(); ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        diff |= g ^ static_cast<unsigned char>(secret[i]);
    }
    return diff == 0;
}

// "scheme://authority/...": the scheme and the authority; false for
// anything else, "null" included.
bool splitUrl(const char* url, std::string* scheme, std::string* authority) {
    const char* sep = std::strstr(url, "://");
    if (!sep || sep == url) return false;
    scheme->assign(url, static_cast<size_t>(sep - url));
    const char* from = sep + 3;
    authority->assign(from, std::strcspn(from, "/?#"));
    return !authority->empty();
}

// "host", "host:port", "[v6]" or "[v6]:port".
void splitHostPort(const std::string& authority, std::string* host, std::string* port) {
    size_t close = authority[0] == '[' ? authority.find(']') : 0;
    size_t colon = authority.find(':', close == std::string::npos ? 0 : close);
    if (close == std::string::npos || colon == std::string::npos) {
        *host = authority;
        port->clear();
        return;
    }
    *host = authority.substr(0, colon);
    *port = authority.substr(colon + 1);
}

// A Host without a port stands for the scheme's own port: behind a proxy
// the page may have come by https.
const char* defaultPort(const std::string& scheme) {
    if (strcasecmp(scheme.c_str(), "http") == 0) return "80";
    if (strcasecmp(scheme.c_str(), "https") == 0) return "443";
    return "";
}

}  // namespace

bool loginAccepted(MHD_Connection* connection) {
    std::string user;
    std::string passwd;
    bool configured = configuredLogin(&user, &passwd);
    std::string name;
    std::string pass;
    if (!configured || !basicCredentials(connection, &name, &pass)) return false;
    bool userOk = sameText(name, user);
    bool passOk = sameText(pass, passwd);
    return userOk && passOk;
}

MHD_Result queueAuthFailure(MHD_Connection* connection) {
    MHD_Response* r =
        MHD_create_response_from_buffer(sizeof kAuthFailed - 1, const_cast<char*>(kAuthFailed), MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_Result ret = MHD_queue_basic_auth_fail_response(connection, kRealm, r);
    MHD_destroy_response(r);
    return ret;
}

// A browser names the page a request comes from; a form of another site
// must not reach the controller with the login the browser has cached.
bool sameSite(MHD_Connection* connection) {
    const char* from = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_ORIGIN);
    if (!from) from = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_REFERER);
    if (!from) return true;
    const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    std::string scheme;
    std::string authority;
    if (!host || !*host || !splitUrl(from, &scheme, &authority)) return false;
    std::string fromHost, fromPort, ownHost, ownPort;
    splitHostPort(authority, &fromHost, &fromPort);
    splitHostPort(host, &ownHost, &ownPort);
    if (fromPort.empty()) fromPort = defaultPort(scheme);
    if (ownPort.empty()) ownPort = defaultPort(scheme);
    return strcasecmp(fromHost.c_str(), ownHost.c_str()) == 0 && fromPort == ownPort;
}
