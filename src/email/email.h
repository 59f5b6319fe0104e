// E-mail: configuration, the mail-client file and the message queue.
#pragma once

#include <string>

#include "xml/xml.h"

// Prepares the e-mail module; 0 when ready.
int email_init();

// rpc hook of email_cfg.xml.
int email_rpc(Document* request, std::string& response);
