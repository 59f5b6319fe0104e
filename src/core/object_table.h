// The object table: one BACnet object per point, with its priority array
// and present value, the lock that guards it, the present-value operations
// for the threads outside the BACnet engine, and the rules that the
// property services, these operations and COV share.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "core/bac_result.h"
#include "core/object_id.h"
#include "core/point_table.h"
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

// ---------------------------------------------------------------------------
// One BACnet object per point, at the point's index. The value kinds and
// their markers are the point table's.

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

// Builds every record; takes bac_data_mtx. (The COV tables are the BACnet
// subsystem's, which builds them beside the object table.)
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

// ---------------------------------------------------------------------------
// The rules. Every function below expects bac_data_mtx held by its caller;
// results are engine result words.

// Status flag bits, first flag in the top bit.
constexpr uint8_t kStatusInAlarm = 0x80;
constexpr uint8_t kStatusFault = 0x40;
constexpr uint8_t kStatusOverridden = 0x20;
constexpr uint8_t kStatusOutOfService = 0x10;

// The record of an object index; null outside the table.
bac_object_t* objRecord(int index);
// Types with a priority array and a relinquish default.
bool isCommandable(uint32_t type);
// A slot word that holds no command (real kind: the float comparison).
bool slotEmpty(value_kind_t kind, glv_t word);
// The first slot in use, 0 (priority 1) to 15; -1 when all are empty.
int winningSlot(const bac_object_t& o);
// The winning slot's value, else the relinquish default.
glv_t commandedValue(const bac_object_t& o);
// Present_Value of an object of type 0 to 5 (f32 bits or the integer):
// kResultOk, or kErrUnsupportedObjectType for any other type.
uint16_t objPresentValue(int index, glv_t* out);
// The four status flags, also kept in statusflags: kResultOk, or
// kErrResources when the fault indication cannot be read.
uint16_t objStatusFlags(int index, uint8_t* flags);
// Commands an object of type 0 to 5 at a priority (outside 1 to 16: 16).
// An input takes the value only out of service; an output or value takes
// it in the slot, checked (binary: 0 or 1; analog: the point's range) and
// kept as the saved command while in service, as it is while out of
// service. markerRelinquishes lets a binary object's empty marker through
// in service. kResultOk, kErrWriteAccessDenied (an input in service),
// kErrValueOutOfRange, kErrResources (range unreadable) or
// kErrUnsupportedObjectType.
uint16_t objWriteCommand(int index, glv_t v, int priority, bool markerRelinquishes);
// After an in-service change of the priority array: the winning value (or
// the empty marker) into the point's retained cell, when it has one.
void objSaveCommand(int index);
