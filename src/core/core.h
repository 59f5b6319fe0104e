// Controller core: start-up, the main loop and the threads start-up keeps.
// What other subsystems may use of the core has headers of its own: the
// point table, the data access layer, the configuration documents, the
// global state, the platform model, the utilities, the kit list, the web
// components and the retained memory.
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

extern plat_thread_t bacnetThreadID;
extern plat_thread_t svmThreadID;
extern plat_thread_t rtcStoreID;
