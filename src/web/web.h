// Web server and rdom API: the HTTP server, the virtual documents and the
// generated Haystack document.
#pragma once

#include "xml/xml.h"

#include <string>

// Starts the HTTP server on the port; 0, or -1 when it cannot start.
int startWebServer(int port);

// Runs one rdom request (the POST body) and appends its reply: 0 when the
// command ran to its end, -1 when the reply is a refusal for a result code.
// Takes Document::mutex for the command.
int rdomHandler(const std::string& body, std::string& reply);

// Set-up of the virtual documents: each creates, lists and returns its
// document.
Document* orvSys_setup();
Document* orvSts_setup();
Document* chnData_setup();
Document* fileList_setup();
Document* orvKit_setup();
Document* orvRtd_setup();
Document* orvTime_setup();
Document* orvWebv_setup();
Document* orvMstp_setup();

// Rebuilds haystackCfg from haystackTags and the channels; null, with an
// ERROR line that says why, when there is no tag document or the inputs
// do not fit.
Document* createHaystackCfg();
