// BACnet stack and object server, as start-up drives it: the BACnet
// thread, the time synchronisation it sends for the time thread, and the
// peer-to-peer client. The object table is the point model's
// (core/object_table.h).
#pragma once

#include <atomic>

// Builds the object table and the COV tables and reads the revision texts:
// the BACnet thread's first step, and all start-up does when BACnet does
// not run.
void bacnetBuildObjects();
// The BACnet thread (the argument is not used): bacnetBuildObjects, then
// the stack, which sets bacnet_initialized once it runs.
void* BacnetThread(void* arg);
// Set when the BACnet thread has ended (its listener could not start), so
// that nobody waits for an answer from it.
extern std::atomic<bool> bacnet_thread_ended;

// Broadcasts the current date and time on a MAC port (1 B/IP, 2 MS/TP):
// UTCTimeSynchronization when the low byte of utc is set, else
// TimeSynchronization. 0 when handed to the MAC layer, 0x51D while
// communication is disabled, 0x300 without a packet. Needs no lock.
int frcTimeSynchronization(int utc, int port);

// Reads the peer-to-peer timing and server list and starts polling; 0.
int init_p2p();
