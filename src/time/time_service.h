// Time and schedules: the time settings and thread, and the schedule
// document's rpc hook.
#pragma once

#include <ctime>
#include <string>

#include "xml/xml.h"

// Stops a running time thread, reloads the settings and starts a new one;
// the low byte of force rewrites the time-zone file. 0 on success.
int configure_time(int force);

// Rebuilds the schedules from scheduleCfg; 0, or -1 for a default without
// seven days.
int load_schedule();
// Evaluates every schedule for the local date of the epoch time when; 0.
int update_schedule(time_t when);

// rpc hook of schedule_cfg.xml.
int schedule_rpc(Document* request, std::string& response);
