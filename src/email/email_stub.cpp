// Stand-in until the e-mail queue exists: ready, and no rpc request is
// answered.
#include "email/email.h"

namespace {
constexpr int kRpcNotDefined = 21;  // rdom "rpc_fcn_not_defined"
}

int email_init() { return 0; }

int email_rpc(Document*, std::string&) { return kRpcNotDefined; }
