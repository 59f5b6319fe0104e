// Stand-in until the time thread exists: nothing is configured, there are
// no schedules, and the schedule document answers no rpc request.
#include "time/time_service.h"

namespace {
constexpr int kRpcNotDefined = 21;  // rdom "rpc_fcn_not_defined"
}

int configure_time(int) { return 0; }

int load_schedule() { return 0; }

int update_schedule(time_t) { return 0; }

int schedule_rpc(Document*, std::string&) { return kRpcNotDefined; }
