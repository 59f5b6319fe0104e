// The rules of the object table that the property services, the
// present-value operations and COV share. Every function here expects
// bac_data_mtx held by its caller; results are engine result words.
#pragma once

#include <cstdint>

#include "bacnet/bacnet.h"
#include "bacnet/codec.h"
#include "core/point_table.h"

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

// (Re)creates the COV subscription tables (the COV module's).
void covCreateTables();
