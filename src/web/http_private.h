// The HTTP side of the web server: libmicrohttpd callbacks and helpers.
#pragma once

#include <microhttpd.h>

// The client's basic-authentication credentials match the login.
bool loginAccepted(MHD_Connection* connection);
// Queues the 401 challenge with the realm "Brevkit".
MHD_Result queueAuthFailure(MHD_Connection* connection);

// Maps a URL to a file below the working folder and queues the response.
MHD_Result sendGetResponse(const char* url, MHD_Connection* connection);

// A response from a fixed text (copied), with an optional Content-Type.
MHD_Result queueText(MHD_Connection* connection, unsigned status, const char* text, const char* type);
