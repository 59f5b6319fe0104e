// The HTTP side of the web server: libmicrohttpd callbacks and helpers.
#pragma once

#include <microhttpd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "web/web.h"

// One address holds at most this many connections at once, all addresses
// together at most kMaxConnections (fewer when the descriptor limit leaves
// less room beside the rest of the program).
constexpr unsigned kPerAddressConnections = 64;
constexpr unsigned kMaxConnections = 2048;
// The largest POST body; a larger one is answered 413 and never collected.
constexpr size_t kMaxRequestBody = 4u << 20;

// A request, head and body, must arrive whole within this many seconds of
// its connection's start or of the end of the reply before it; a late one
// has its connection closed. A page's request takes milliseconds, and a
// 4 MiB body needs about 3.4 Mbit/s.
constexpr unsigned kRequestArrivalS = 10;
// While every connection is taken, so that new clients wait, a request on
// its way for this long is late already: slow senders that fill the
// server give way to the next client at once.
constexpr uint32_t kCrowdedArrivalMs = 500;

// Registers a server that holds at most limit connections and starts,
// once, the thread that closes the connections whose request is late: the
// closure for requestClockNotify, or null when the thread cannot start.
void* startRequestClocks(unsigned limit);
// The library's connection notices: each connection gets its clock.
void requestClockNotify(void* cls, MHD_Connection* connection, void** socket_context,
                        MHD_ConnectionNotificationCode code);
// The request is in (a response is queued): its clock stops.
void requestArrived(MHD_Connection* connection);
// The reply is sent: the clock of the next request on the connection starts.
void replySent(MHD_Connection* connection);

// The client's basic-authentication credentials match the login.
bool loginAccepted(MHD_Connection* connection);
// Queues the 401 challenge with the realm "Brevkit".
MHD_Result queueAuthFailure(MHD_Connection* connection);
// The request's Origin header (or, without one, its Referer) names the
// host and port of its Host header; true when it has neither.
bool sameSite(MHD_Connection* connection);

// Maps a URL to a file below the working folder and queues the response.
MHD_Result sendGetResponse(const char* url, MHD_Connection* connection);

// The response of a reply that ends in a streamed file, made from its
// text (taken) and the stream (its file then belongs to the response);
// NULL, with the file closed, when it cannot be made.
MHD_Response* streamedReply(std::string& text, const rdom_stream_t& stream);

// A response from a fixed text (copied), with an optional Content-Type.
MHD_Result queueText(MHD_Connection* connection, unsigned status, const char* text, const char* type);
