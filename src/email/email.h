// E-mail: configuration, the mail-client file and the message queue.
#pragma once

#include <cstdint>
#include <string>

#include "xml/xml.h"

// The status of a message and the result of every e-mail operation.
enum email_sts_t : int32_t {
    EMAIL_SUCCESS = 0,
    EMAIL_FAILURE = 1,
    EMAIL_PENDING = 2,
    EMAIL_BAD_ID = 3,
    EMAIL_BAD_TAG = 4,
    EMAIL_NOT_IN_Q = 5,
    EMAIL_DUPLICATE_MESSAGE = 6,  // never produced
    EMAIL_EMULATOR_RUNNING = 7,
};

// The status word the pages see for a result.
const char* email_status_word(email_sts_t sts);

// Prepares the e-mail module; 0 when ready.
int email_init();
// Removes what a write of the mail-client file killed halfway left behind;
// how many files it removed.
int email_remove_unfinished();

// True when id was among the message ids at the last "update_cfg".
bool email_valid_id(const std::string& id);
// Renders the message with this id and queues it.
email_sts_t email_send_message(const std::string& id);
// The status of a message; a final status is reported once.
email_sts_t email_check_result(const std::string& id);

// rpc hook of email_cfg.xml.
int email_rpc(Document* request, std::string& response);
