// The limiter of repeated messages: one lock, the last text and its count.
#include "logging/log_repeat.h"

#include <cerrno>

#include "logging/log_private.h"
#include "platform/platform.h"

RepeatedLog::RepeatedLog(log_level_t level, const char* prefix, uint32_t intervalMs)
    : m_level(level), m_prefix(prefix ? prefix : ""), m_intervalMs(intervalMs) {}

void RepeatedLog::write(const char* text) { write(text, platTickMs()); }

void RepeatedLog::writeError(const char* text) { write(log_errno_text(text, errno).c_str(), platTickMs()); }

void RepeatedLog::write(const char* text, uint32_t nowMs) {
    if (!text) text = "(null)";
    PlatLock hold(&m_lock);
    // Unsigned subtraction survives the wrap of the tick: last 4294967290 and now 10 give 16 ms.
    // Counting leaves m_lastMs alone, so a steady flood still gets a line per interval.
    if (m_written && m_last == text && nowMs - m_lastMs < m_intervalMs) {
        ++m_repeats;
        return;
    }
    // m_last still holds the counted text here, so the count must be reported before the lines
    // below replace both.
    if (m_repeats > 0) log_sysf(m_level, "%s%s (%u more times)", m_prefix.c_str(), m_last.c_str(), m_repeats);
    log_sysf(m_level, "%s%s", m_prefix.c_str(), text);
    m_written = true;
    m_last = text;
    m_lastMs = nowMs;
    m_repeats = 0;
}
