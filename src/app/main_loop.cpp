// The main loop: restart, exit and kill requests, and reloads asked for
// through config_changed.
#include "app/app.h"
#include "core/rtc_memory.h"

#include <cstdio>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "logging/logging.h"
#include "time/time_service.h"
#include "web/web.h"

namespace {

// Requests are polled, so one can wait about this long, plus any reload in progress, before it is
// noticed.
constexpr uint32_t kLoopSleepMs = 100;
constexpr char kRestartMarker[] = "emu-restart";
constexpr char kExitMarker[] = "emu-exit";
constexpr char kKillMarker[] = "emu-kill";

// The file's existence is the request and its content is not read. It is removed so that the next
// run does not stop at once.
bool killRequested() {
    FILE* f = std::fopen(kKillMarker, "r");
    if (!f) return false;
    std::fclose(f);
    std::remove(kKillMarker);
    return true;
}

// The atomic AND clears just this bit, so other bits set by another thread meanwhile are kept.
void clearBit(uint32_t bit) { config_changed.fetch_and(~bit); }

void handleChanges(uint32_t changed) {
    if (changed & kChangedChannels) {
        reloadPointTable();
        clearBit(kChangedChannels);
    }
    if (changed & kChangedTime) {
        configure_time(1);
        clearBit(kChangedTime);
    }
    // haystackTags can be null here, because start-up goes on when that document fails to open.
    if ((changed & kChangedHaystack) && platform && platform->haystack && haystackTags) {
        {
            DocumentLock lock;
            createHaystackCfg();
        }
        clearBit(kChangedHaystack);
    }
}

// A restart or exit request: false when there is none.
bool resetRequested() {
    // Read once, so both comparisons below see the same value.
    uint32_t reset = system_reset_flag.load();
    if (reset == kResetRestart) {
        log_sys(LOG_INFO, "Quarvex restarting...");
        saveRtcMemory();
        // A failed marker is only logged; the loop still ends.
        if (writeMarker(kRestartMarker) == -1) log_sys(LOG_ERROR, "Restart system call failed");
        return true;
    }
    if (reset == kResetExit) {
        log_sys(LOG_INFO, "Quarvex exiting...");
        saveRtcMemory();
        if (writeMarker(kExitMarker) == -1) log_sys(LOG_ERROR, "Exit system call failed");
        return true;
    }
    return false;
}

}  // namespace

int writeMarker(const char* path) {
    FILE* f = std::fopen(path, "w");
    if (!f) return -1;
    bool ok = std::fputs("1\n", f) >= 0;
    // Buffered output may reach the file only at fclose, so a full disk can show up here first.
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

void mainLoop() {
    for (;;) {
        platSleepMs(kLoopSleepMs);
        // A restart or exit request wins over a kill file, which then stays in place. Reloads
        // still pending are skipped when the loop ends.
        if (resetRequested()) return;
        if (killRequested()) {
            saveRtcMemory();
            log_sys(LOG_INFO, "Quarvex killed: exiting...");
            return;
        }
        uint32_t changed = config_changed.load();
        if (changed) handleChanges(changed);
    }
}
