// BACnet stack and object server: the BACnet thread, the BACnet data lock,
// the object table with its present-value operations, and the peer-to-peer
// client.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "xml/xml.h"

// Guards the engine, the object table and the COV tables. Statically
// created: start-up uses it before any BACnet thread exists. Lock order:
// Document::mutex and obj_data_mtx may be held while taking it; its holder
// takes neither (a document's tree lock, a leaf, is allowed).
extern pthread_mutex_t bac_data_mtx;
// Holds bac_data_mtx for one scope.
struct BacDataLock : PlatLock {
    BacDataLock() : PlatLock(&bac_data_mtx) {}
};

// With a null argument: the BACnet thread (sets bacnet_initialized once
// the stack runs). With a non-null one, called directly: builds the object
// table only and returns.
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

// ---------------------------------------------------------------------------
// Object table: one BACnet object per point, at the point's index. The
// value kinds and their markers are the point table's.

constexpr int kPrioritySlots = 16;

struct bac_object_t {
    uint32_t objid;
    uint32_t objtype;
    glv_t inputval;        // an input's present value (f32 or integer)
    uint32_t statusflags;  // cache of the last Status_Flags read
    uint32_t eventstate;   // always 0, normal
    int32_t units;
    glv_t prioarray[kPrioritySlots];  // slot k-1 holds priority k
    glv_t relinquish;
    uint32_t polarity;  // always 0, normal
    float covinc;
    uint8_t outofservice;
};

struct bac_object_table_t {
    uint32_t instance;      // the device instance, refreshed on every use
    bac_object_t* objects;  // count records, at the point indices
    int32_t count;          // fixed by the first build
};
extern bac_object_table_t bacnet_object;
extern bac_object_table_t* orvio_object;

// Builds every record and re-creates the COV tables; takes bac_data_mtx.
void init_objects(bac_object_table_t* table);
// Rebuilds one record from its point and configuration (priority array,
// relinquish default and out-of-service flag reset); takes bac_data_mtx.
void init_single_object(int index);

// Present-value operations for the threads outside the engine. Each takes
// bac_data_mtx for its whole run; never call them holding it. Priorities
// are 1 (highest) to 16.
// The Present_Value word (f32 bits or the integer); -1 when the object
// has none (a type outside 0 to 5).
int bacReadPV(int index, glv_t* out);
// Commands the point at a priority (outside 1 to 16: 16); 0 or -1 refused.
int bacWritePV(int index, float* value, int priority);
// The same with a 32-bit value of the object's kind; its empty marker
// relinquishes the slot.
int bacWritePVG(int index, glv_t* value, int priority);
// Slot k+1 (k 0 to 15) = value, unchecked and unsaved; 0.
int bacOverridePA(int index, glv_t* value, int k);
// Overwrites the winning slot of a commandable object, if any, and keeps
// it in the retained cell; 0.
int bacOverridePV(int index, float* value);
// The input value of the object; 0.
int bacWrInputPV(int index, float* value);
