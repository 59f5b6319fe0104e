// The HTTP side of the web server: libmicrohttpd callbacks and helpers.
#pragma once

#include <microhttpd.h>

#include <cstddef>

// One address holds at most this many connections at once, all addresses
// together at most kMaxConnections (fewer when the descriptor limit leaves
// less room beside the rest of the program).
constexpr unsigned kPerAddressConnections = 64;
constexpr unsigned kMaxConnections = 2048;
// The largest POST body; a larger one is answered 413 and never collected.
constexpr size_t kMaxRequestBody = 4u << 20;

// The client's basic-authentication credentials match the login.
bool loginAccepted(MHD_Connection* connection);
// Queues the 401 challenge with the realm "Brevkit".
MHD_Result queueAuthFailure(MHD_Connection* connection);
// The request's Origin header (or, without one, its Referer) names the
// host and port of its Host header; true when it has neither.
bool sameSite(MHD_Connection* connection);

// Maps a URL to a file below the working folder and queues the response.
MHD_Result sendGetResponse(const char* url, MHD_Connection* connection);

// A response from a fixed text (copied), with an optional Content-Type.
MHD_Result queueText(MHD_Connection* connection, unsigned status, const char* text, const char* type);
