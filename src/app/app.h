// The composition root: start-up, which wires the subsystems together, the
// main loop and the threads start-up keeps. No subsystem includes it.
#pragma once

#include "core/config_docs.h"
#include "platform/platform.h"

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

// Hands the lower layers the calls they make into the higher ones: the
// scan's Haystack rebuild and peer document refresh, and the time thread's
// time synchronisation. Start-up does it first.
void installHooks();
// The rpc hook start-up gives a configuration document; null: none.
doc_rpc_t configDocRpc(const doc_entry_t& d);

extern plat_thread_t bacnetThreadID;
extern plat_thread_t svmThreadID;
extern plat_thread_t rtcStoreID;
