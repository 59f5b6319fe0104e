// The controller's HTTP endpoint: one libmicrohttpd daemon with one
// internal thread. GET serves files, POST carries one rdom request, every
// other method is refused.
#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "platform/platform.h"
#include "logging/log_repeat.h"
#include "logging/logging.h"
#include "web/http_private.h"
#include "web/web.h"

namespace {

MHD_Daemon* webServer = nullptr;

// A connection silent both ways for this long is dropped, so a reply its
// client never reads cannot hold it (a request has its own, shorter
// bound: kRequestArrivalS).
constexpr unsigned kConnectionTimeoutS = 30;
// Descriptors the connections leave to the rest of the program (files,
// logs, BACnet sockets, outside programs).
constexpr uint64_t kDescriptorsForTheRest = 256;

// The connections fit within the descriptor limit beside the rest of the
// program; an unknown limit (0) leaves the total as it is.
unsigned connectionLimit(uint64_t descriptors) {
    if (descriptors == 0) return kMaxConnections;
    uint64_t kept = std::min(kDescriptorsForTheRest, descriptors / 2);
    return static_cast<unsigned>(std::min<uint64_t>(kMaxConnections, descriptors - kept));
}

const char badrequestpage[] = "<html><body>Request is not GET or POST</body></html>";
const char kForbiddenPage[] = "<html><body>Request from another site refused</body></html>";
const char kTooLargePage[] = "<html><body>Request body too large</body></html>";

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
    bool tooLarge = false;  // the body outgrew the bound; the rest is dropped
};

ConnectionType connectionType(const char* method) {
    if (strcasecmp(method, "GET") == 0) return CONNECTION_GET;
    if (strcasecmp(method, "POST") == 0) return CONNECTION_POST;
    return CONNECTION_OTHER;
}

// A reply that carries a file streams it; any other is the persistent
// buffer of the request.
MHD_Result queueReply(MHD_Connection* connection, ConData* cd, const rdom_stream_t& stream) {
    MHD_Response* r = stream.fd >= 0
                          ? streamedReply(cd->reply, stream)
                          : MHD_create_response_from_buffer(cd->reply.size(), cd->reply.data(), MHD_RESPMEM_PERSISTENT);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, "Content-Type", "text/xml");
    MHD_Result ret = MHD_queue_response(connection, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ret;
}

// The request is answered now; whatever else it sends is dropped.
MHD_Result refuse(ConData* cd, MHD_Result queued) {
    cd->answered = true;
    std::string().swap(cd->request);
    return queued;
}

MHD_Result queueTooLarge(MHD_Connection* connection) {
    return queueText(connection, MHD_HTTP_CONTENT_TOO_LARGE, kTooLargePage, "text/html");
}

// A number beyond the range reads as the largest one, so it is refused too.
bool announcedTooLarge(MHD_Connection* connection) {
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return length && std::strtoull(length, nullptr, 10) > kMaxRequestBody;
}

// A POST is checked as soon as its headers are in, so the body of a
// refused one is never collected.
MHD_Result startPost(MHD_Connection* connection, ConData* cd) {
    if (!sameSite(connection))
        return refuse(cd, queueText(connection, MHD_HTTP_FORBIDDEN, kForbiddenPage, "text/html"));
    if (!loginAccepted(connection)) return refuse(cd, queueAuthFailure(connection));
    if (announcedTooLarge(connection)) return refuse(cd, queueTooLarge(connection));
    return MHD_YES;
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

// A chunked body has no announced length: it is measured as it grows.
// Past the bound the rest is read and dropped, as the library takes a
// response only once the body has ended.
MHD_Result collectPost(MHD_Connection* connection, ConData* cd, const char* data, size_t* upload_size) {
    if (*upload_size != 0) {
        if (cd->tooLarge || *upload_size > kMaxRequestBody - cd->request.size()) {
            cd->tooLarge = true;
            std::string().swap(cd->request);
        } else {
            cd->request.append(data, *upload_size);
        }
        *upload_size = 0;
        return MHD_YES;
    }
    if (cd->tooLarge) return refuse(cd, queueTooLarge(connection));
    cd->answered = true;
    rdom_stream_t stream;
    rdomHandler(cd->request, cd->reply, &stream);
    return queueReply(connection, cd, stream);
}

MHD_Result dispatch(MHD_Connection* connection, const char* url, const char* method, const char* upload_data,
                    size_t* upload_data_size, void** con_cls) {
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
        return type == CONNECTION_POST ? startPost(connection, cd) : MHD_YES;
    }
    if (type == CONNECTION_GET) return answerGet(connection, url, cd, upload_data_size);
    return collectPost(connection, cd, upload_data, upload_data_size);
}

MHD_Result req_handler_auth(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                            const char* upload_data, size_t* upload_data_size, void** con_cls) {
    MHD_Result r = dispatch(connection, url, method, upload_data, upload_data_size, con_cls);
    auto* cd = static_cast<ConData*>(*con_cls);
    if (cd && cd->answered) requestArrived(connection);
    return r;
}

void req_completed(void*, MHD_Connection* connection, void** con_cls, MHD_RequestTerminationCode) {
    replySent(connection);
    auto* cd = static_cast<ConData*>(*con_cls);
    if (!cd) return;
    delete cd;
    *con_cls = nullptr;
}

// Every refused connection gives a message: a flood of them must not push
// the other records out of the system log. The library calls this from its
// one thread.
void logServerError(void*, const char* format, va_list ap) {
    static RepeatedLog messages(LOG_ERROR, "Web server: ");
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    size_t n = std::strlen(buf);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
    messages.write(buf);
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

// epoll, unlike select, is not bound to the first 1024 descriptors.
int startWebServer(int port) {
    unsigned connections = connectionLimit(platRaiseDescriptorLimit());
    void* clocks = startRequestClocks(connections);
    if (!clocks) return -1;
    webServer = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, static_cast<uint16_t>(port & 0xFFFF), nullptr, nullptr,
        &req_handler_auth, nullptr, MHD_OPTION_EXTERNAL_LOGGER, logServerError, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        req_completed, nullptr, MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutS, MHD_OPTION_CONNECTION_LIMIT,
        connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kPerAddressConnections, MHD_OPTION_NOTIFY_CONNECTION,
        requestClockNotify, clocks, MHD_OPTION_END);
    return webServer ? 0 : -1;
}
