// The controller's HTTP endpoint: one libmicrohttpd daemon with one
// internal thread. GET serves files, POST carries one rdom request, every
// other method is refused.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/core.h"
#include "logging/logging.h"
#include "web/http_private.h"
#include "web/web.h"

namespace {

MHD_Daemon* webServer = nullptr;

// Idle connections are dropped after this, so they cannot use up the
// server.
constexpr unsigned kConnectionTimeoutS = 30;

const char badrequestpage[] = "<html><body>Request is not GET or POST</body></html>";

enum ConnectionType : int {
    CONNECTION_GET = 0,
    CONNECTION_POST = 1,
    CONNECTION_OTHER = 2,  // refused on its first call
};

// Per request, from the first call of the access handler to the
// completion hook. The reply is handed to the library as a persistent
// buffer, so it lives here until then.
struct ConData {
    ConnectionType type;
    std::string request;
    std::string reply;
    bool answered = false;  // a response is queued; any further body is dropped
};

ConnectionType connectionType(const char* method) {
    if (strcasecmp(method, "GET") == 0) return CONNECTION_GET;
    if (strcasecmp(method, "POST") == 0) return CONNECTION_POST;
    return CONNECTION_OTHER;
}

MHD_Result queueReply(MHD_Connection* connection, ConData* cd) {
    MHD_Response* r =
        MHD_create_response_from_buffer(cd->reply.size(), cd->reply.data(), MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, "Content-Type", "text/xml");
    MHD_Result ret = MHD_queue_response(connection, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ret;
}

MHD_Result answerGet(MHD_Connection* connection, const char* url, ConData* cd, size_t* upload_size) {
    if (*upload_size != 0) {  // a GET body means nothing
        *upload_size = 0;
        return MHD_YES;
    }
    cd->answered = true;
    if (!loginAccepted(connection)) return queueAuthFailure(connection);
    if (tm640_mode && std::strcmp(url, "/brevant.bmp") != 0) url = "/TM640.html";
    return sendGetResponse(url, connection);
}

MHD_Result collectPost(MHD_Connection* connection, ConData* cd, const char* data, size_t* upload_size) {
    if (*upload_size != 0) {
        cd->request.append(data, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    cd->answered = true;
    rdomHandler(cd->request, cd->reply);
    return queueReply(connection, cd);
}

MHD_Result req_handler_auth(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                            const char* upload_data, size_t* upload_data_size, void** con_cls) {
    auto* cd = static_cast<ConData*>(*con_cls);
    if (cd && cd->answered) {
        *upload_data_size = 0;
        return MHD_YES;
    }
    ConnectionType type = connectionType(method);
    if (!cd) {
        cd = new ConData{type, {}, {}};
        *con_cls = cd;
        if (type == CONNECTION_OTHER) {
            cd->answered = true;
            return queueText(connection, MHD_HTTP_NOT_IMPLEMENTED, badrequestpage, "text/html");
        }
        // A POST is refused as soon as its headers are in, so the body of
        // a refused request is never collected.
        if (type == CONNECTION_POST && !loginAccepted(connection)) {
            cd->answered = true;
            return queueAuthFailure(connection);
        }
        return MHD_YES;
    }
    if (type == CONNECTION_GET) return answerGet(connection, url, cd, upload_data_size);
    return collectPost(connection, cd, upload_data, upload_data_size);
}

void req_completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    auto* cd = static_cast<ConData*>(*con_cls);
    if (!cd) return;
    delete cd;
    *con_cls = nullptr;
}

void logServerError(void*, const char* format, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    size_t n = std::strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
    log_sysf(LOG_ERROR, "Web server: %s", buf);
}

}  // namespace

MHD_Result queueText(MHD_Connection* connection, unsigned status, const char* text, const char* type) {
    MHD_Response* r =
        MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    if (type) MHD_add_response_header(r, "Content-Type", type);
    MHD_Result ret = MHD_queue_response(connection, status, r);
    MHD_destroy_response(r);
    return ret;
}

int startWebServer(int port) {
    webServer = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG,
                                 static_cast<uint16_t>(port & 0xFFFF), nullptr, nullptr, &req_handler_auth,
                                 nullptr, MHD_OPTION_EXTERNAL_LOGGER, logServerError, nullptr,
                                 MHD_OPTION_NOTIFY_COMPLETED, req_completed, nullptr, MHD_OPTION_CONNECTION_TIMEOUT,
                                 kConnectionTimeoutS, MHD_OPTION_END);
    return webServer ? 0 : -1;
}
