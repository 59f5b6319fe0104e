// A message that can come in a flood (one per refused connection, one per
// received frame) must not push the other records out of the system log.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

#include "logging/logging.h"

// A text that repeats the last one is written at most once per interval.
constexpr uint32_t kRepeatedLogIntervalMs = 60000;

// Writes its texts to the system log at one level, each after a fixed
// prefix. A text equal to the last one written, within the interval since
// that one, is only counted; the next text that is written is preceded by
// the last one with "(N more times)". Safe to use from any thread.
class RepeatedLog {
public:
    explicit RepeatedLog(log_level_t level, const char* prefix = "", uint32_t intervalMs = kRepeatedLogIntervalMs);
    RepeatedLog(const RepeatedLog&) = delete;
    RepeatedLog& operator=(const RepeatedLog&) = delete;

    void write(const char* text);
    // The same at a given tick of the millisecond clock (platTickMs).
    void write(const char* text, uint32_t nowMs);
    // The text directly followed by the message of the current errno, as
    // log_perror writes it.
    void writeError(const char* text);

private:
    const log_level_t m_level;
    const std::string m_prefix;
    const uint32_t m_intervalMs;
    pthread_mutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
    bool m_written = false;
    std::string m_last;
    uint32_t m_lastMs = 0;
    unsigned m_repeats = 0;
};
