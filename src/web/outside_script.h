// The outside scripts the web documents run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Runs ./ifinfo.py or ./weather_cfg.py: an argument vector, no shell, at
// most 5 s; *out holds at most maxBytes of its output. Its exit code, or -1.
int runOutsideScript(const std::vector<std::string>& argv, size_t maxBytes, std::string* out);
