// What the logging module shares between its files.
#pragma once

#include <string>
#include <vector>

#include "logging/log_appender.h"
#include "logging/logging.h"

const int kMaxNamedLogs = 10;
// Most files kept per log: a roll renames each of them under the log's
// lock, which every thread writing to that log waits for.
const int kMaxBkpQty = 256;
const int kMaxFormatted = 511;  // longest text log_sysf, log_msgf and log_perror produce
const char* const kSystemLogName = "Quarvex";

// Names of the named logs in configuration order; entry i is instance i + 1.
extern std::vector<std::string> log_names;

// Instance 0 is the system log, 1..10 the named logs. Installed by
// log_init before other threads start; never removed.
void log_install(int instance, log_appender_t* app);
// One record to an instance that is open; others are ignored.
void log_record(int instance, const log_record_t& rec);
#define LOG_WRITE(instance, level, text) log_record((instance), LOG_RECORD((level), (text)))

// The text directly followed by the message of the error number, cut to
// kMaxFormatted, as log_perror writes it.
std::string log_errno_text(const char* text, int err);

// A record to named log 1..10; other instances are ignored. Not echoed.
int log_it(int instance, log_level_t level, const char* text);

// Why a named-log name from the configuration is refused, or NULL when
// it may be used; taken holds the names accepted before it.
const char* log_name_refusal(const std::string& name, const std::vector<std::string>& taken, int bkp_qty);

// Standard output as the echo needs it: line-buffered, and a closed pipe
// must not end the program.
void log_stdout_setup();
