// Controller core: start-up and the main loop, the virtual documents and
// threads start-up keeps, and the retained memory. What other subsystems
// may use of the core has headers of its own: the point table, the data
// access layer, the configuration documents, the global state, the
// platform model, the utilities, the kit list and the web components.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "xml/xml.h"

// ---------------------------------------------------------------------------
// Start-up and main loop

int parseArgs(int argc, char** argv);
void showUsage();
// Runs start-up and the main loop: 0 after the loop, 1 after a failure.
int quarvexMain(int argc, char** argv);
// Runs until a restart, exit or kill request.
void mainLoop();
// Writes a launcher marker file holding "1" and a line feed; 0 or -1.
int writeMarker(const char* path);

// The virtual documents start-up creates; null while not created.
extern Document* chnData;
extern Document* fileList;
extern Document* vdocSys;
extern Document* vdocKit;
extern Document* vdocRtd;
extern Document* vdocSts;
extern Document* vdocTime;
extern Document* vdocWebv;
extern Document* vdocMstp;
extern Document* bacctl;
extern Document* bacobj;

extern plat_thread_t bacnetThreadID;
extern plat_thread_t svmThreadID;
extern plat_thread_t rtcStoreID;

// ---------------------------------------------------------------------------
// Retained memory and hardware hooks (0 is success). The emulator keeps
// the cells in memory for the run, starting erased (kRtcErased, with the
// point table); nothing is kept across runs. A pulse input's cell holds
// its count as an unsigned integer.

constexpr int32_t kRtcCells = 601;
constexpr int32_t kRtcFirstPointCell = 16;  // cells below are never a point's
int loadRtcMemory();
int clearRtcMemory();
int saveRtcMemory();
// Thread entry; the argument points to the int32_t eeprom_timeout.
void* RTCstoreThread(void* eepromTimeout);
// Cell n, 0 <= n < kRtcCells; -1 (nothing copied) otherwise.
int rtcSramRead(int32_t n, glv_t* value);
int rtcSramWrite(int32_t n, glv_t* value);
void orvella_reset_accumulator(int32_t channel, int32_t count);
// Gives the virtual points' cells their empty markers on fresh memory.
void rtcFirstStartCheck();
