// Web server and rdom API: the HTTP server, the virtual documents and the
// generated Haystack document.
#pragma once

#include <cstdint>
#include <string>

#include "xml/xml.h"

// Starts the HTTP server on the port; 0, or -1 when it cannot start.
int startWebServer(int port);

// The end of a reply too large to hold (load64): after the reply's text,
// the base64 of an open file's first `size` bytes, then `tail`.
struct rdom_stream_t {
    int fd = -1;  // the file, for the caller to close; -1: no stream
    uint64_t size = 0;
    std::string tail;
};

// Runs one rdom request (the POST body) and appends its reply: 0 when the
// command ran to its end, -1 when the reply is a refusal for a result code.
// Takes Document::mutex for the command. With a stream, a reply that would
// carry a whole file ends there instead of in reply.
int rdomHandler(const std::string& body, std::string& reply, rdom_stream_t* stream = nullptr);

// Removes what an upload killed halfway left: the collecting file and the
// temporary file beside its target. How many files it removed.
int removeUnfinishedUpload();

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
// The peer documents "bacctl" and "bacobj".
Document* bacCtlSetup();
Document* bacObjSetup();
// Rebuilds the peer-point document from the polled points.
void bacObjRefresh();

// The virtual documents start-up creates; null while not created.
extern Document* chnData;
extern Document* fileList;
extern Document* vdocSys;
extern Document* vdocKit;
extern Document* vdocRtd;
extern Document* vdocSts;
extern Document* vdocTime;
extern Document* vdocWebv;
extern Document* vdocMstp;
extern Document* bacctl;
extern Document* bacobj;

// Rebuilds haystackCfg from haystackTags and the channels; null, with an
// ERROR line that says why, when there is no tag document or the inputs
// do not fit.
Document* createHaystackCfg();
