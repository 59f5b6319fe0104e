// Stand-in until the time thread exists: nothing is configured (the UTC
// offset stays 0), a request to set the clock is dropped, there are no
// schedules to reload or evaluate, and the schedule document answers no
// rpc request.
#include "time/time_service.h"

namespace {
constexpr int kRpcNotDefined = 21;  // rdom "rpc_fcn_not_defined"
}

std::atomic<int32_t> g_timezone{0};

int configure_time(int) { return 0; }

int load_schedule() { return 0; }

int update_schedule(time_t) { return 0; }

void set_time(time_t) {}

int schedule_rpc(Document*, std::string&) { return kRpcNotDefined; }
