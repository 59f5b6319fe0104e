// What the e-mail files share among themselves and with their tests.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "email/email.h"

// One queued message.
struct email_req_t {
    std::string id;
    std::string text;  // the rendered mail text
};

// Nothing in this system takes messages off the queue, so it is bounded
// in count and in bytes (ids and mail texts together): past either bound
// a send fails instead of growing without end.
constexpr size_t kMaxQueuedMessages = 1000;
constexpr size_t kMaxQueuedBytes = size_t{16} << 20;

// True when text holds no control character, so a value put on a line of
// its own (a line of msmtprc, a header of the mail text) cannot begin
// another line there.
bool singleLine(const char* text);

// Rebuilds the set of valid message ids from emailCfg.
void updateMap();
// Writes msmtprc in the working folder from the mail settings of emailCfg.
email_sts_t createSsmtpConf();
// The mail-client configuration file, and the copy that puts it in place.
constexpr char kMsmtprc[] = "msmtprc";

// Renders a message's body into *out: EMAIL_SUCCESS, or EMAIL_BAD_TAG for
// an invalid token, an unclosed "{{" or an empty result.
email_sts_t renderBody(Element* message, const char* body, std::string* out);

// Test hooks: the queue as it stands, and a module back to its start.
std::deque<email_req_t> email_queue_snapshot();
void email_reset();
