// The BACnet thread: the object table and revision texts, the engine
// start, the listener, the first I-Am and the 5 ms loop that processes one
// received packet and advances the engine timers by the measured sleep.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "bacnet/bacnet.h"
#include "bacnet/bip.h"
#include "bacnet/cov.h"
#include "bacnet/engine.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/util.h"
#include "logging/logging.h"

std::atomic<uint8_t> commEnabled{kCommEnabled};
int64_t commEnableTimer = 0;
int32_t secondtimer = 1000;
frDeviceInfo di;
uint32_t apduTimeout = 3000;
frDevice* devlist = nullptr;
uint32_t maxdevices = 0;
uint32_t devQty = 0;
uint8_t bac_status = 0;
uint8_t bac_status_mstp = 0;
plat_sem bac_semaphore;
plat_sem bac_semaphore_mstp;

char revision_buffer[64] = "1.0.2";
const char* revision_string = revision_buffer;
const char* bacnet_revision = "1.0.2";

std::atomic<bool> bacnet_thread_ended{false};
int (*frStartListener)(plat_thread_t* id, void* (*fn)(void*), void* arg) = platThreadStart;

namespace {

constexpr uint32_t kInitialDevices = 4;
constexpr uint64_t kUsPerSecond = 1000000;
constexpr char kBuildApp[] = "/build.app";
plat_thread_t listenerThread;

std::string stripLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// The platform's own revision, used without a build description.
void platformRevisions() {
    revision_string = clientGetPlatformRevision();
    bacnet_revision = "1.2.28";
}

// One pass: sleep 5 ms, the peer-to-peer step outside the lock, then one
// received packet and the timers under it. Only the sleep counts as
// elapsed time, without its whole seconds.
void loopPass() {
    uint64_t before = platTickUs();
    platSleepMs(kEnginePassMs);
    uint64_t slept = platTickUs() - before;
    if (client_enabled && !emulatorMode) bacnetClientPolling(static_cast<uint32_t>(platEpochSeconds()));
    BacDataLock lock;
    frMain();
    frWork(static_cast<uint32_t>(slept % kUsPerSecond / 1000));
}

}  // namespace

// The second line (or a single line) of the file, after its first "=", is
// the firmware revision; without "=" it falls back to the platform's.
void frSetRevisions(const char* path) {
    std::ifstream in(path);
    if (!in) {
        platformRevisions();
        return;
    }
    std::string first, second;
    std::getline(in, first);
    std::string line = std::getline(in, second) ? second : first;
    line = stripLineEnd(line).substr(0, sizeof revision_buffer - 1);
    std::snprintf(revision_buffer, sizeof revision_buffer, "%s", line.c_str());
    const char* eq = std::strchr(revision_buffer, '=');
    revision_string = eq ? eq + 1 : clientGetPlatformRevision();
    bacnet_revision = "1.0.2";
}

void frStartup(uint8_t port) {
    commEnabled = kCommEnabled;
    commEnableTimer = 0;
    delete[] devlist;
    devlist = frNewDeviceTable(kInitialDevices);
    maxdevices = devlist ? kInitialDevices : 0;
    devQty = 0;
    if (!bac_mutex) mtxInit(&bac_mutex);
    platSemInit(&bac_semaphore);
    platSemInit(&bac_semaphore_mstp);
    frQueueInit(&alq, kArrivalQueueCapacity);
    frQueueInit(&confirmq, kConfirmedQueueCapacity);
    fraGetDeviceInfo(&di);
    npoolInit();
    macInit(port, &di);
}

void frWork(uint32_t elapsed) {
    macWork(kPortBip, elapsed);
    if (commEnabled == kCommDisabled && commEnableTimer > 0) {
        commEnableTimer -= elapsed;
        std::printf("\r\nfrWork actualelapsed=%d\n", static_cast<int>(elapsed));
        std::printf("\r\nfrWork commEnableTimer=%" PRId64 "\n", commEnableTimer);
        if (commEnableTimer <= 0) {
            commEnableTimer = 0;
            commEnabled = kCommEnabled;
        }
    }
    secondtimer -= static_cast<int32_t>(elapsed);
    if (secondtimer <= 0) {
        secondtimer = 1000;
        EverySecond();
    }
}

void EverySecond() {
    fraSecondTimer();
    frcSecondTimer();
}

void bacnetBuildObjects() {
    init_objects(&bacnet_object);
    {
        BacDataLock lock;
        covCreateTables();
    }
    frSetRevisions(kBuildApp);
}

void* BacnetThread(void*) {
    bacnetBuildObjects();
    log_sysf(LOG_INFO, "bacnet-ip : %s : %s : %s", clientGetPlatformRevision(), __DATE__, __TIME__);
    frStartup(kPortBip);
    setBacnetInitialized();
    if (client_enabled && !emulatorMode) initBacnetClientPolling();
    if (bacnet_listen_enabled && frStartListener(&listenerThread, bipListen, nullptr) != 0) {
        log_sys(LOG_FATAL, "bipInit: failed to create listener thread");
        bacnet_thread_ended = true;
        return nullptr;
    }
    {
        BacDataLock lock;
        frTransmitIAm(true, nullptr, kPortBip);
    }
    for (;;) loopPass();
}
