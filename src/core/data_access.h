// The data access layer: the plain functions through which the BACnet
// objects, the web documents and the Sedona natives read and write the
// points, their channel configuration, the device and network settings
// and the retained memory; and the property identifiers that the BACnet
// services and these functions name. (The schedules' occupancy is the time
// subsystem's: time/time_service.h.)
#pragma once

#include <atomic>
#include <cstdint>

#include "core/point_table.h"

// Property identifiers: the BACnet standard's that this system names, and
// its own.
enum bac_property_id_t : uint32_t {
    kPidAll = 8,
    kPidApduTimeout = 11,
    kPidApplicationSoftwareVersion = 12,
    kPidCovIncrement = 22,
    kPidDaylightSavingsStatus = 24,
    kPidDescription = 28,
    kPidDeviceAddressBinding = 30,
    kPidEventState = 36,
    kPidFirmwareRevision = 44,
    kPidLocalDate = 56,
    kPidLocalTime = 57,
    kPidMaxApduLengthAccepted = 62,
    kPidMaxInfoFrames = 63,
    kPidMaxMaster = 64,
    kPidMaxPresValue = 65,
    kPidModelName = 70,
    kPidNumberOfApduRetries = 73,
    kPidObjectIdentifier = 75,
    kPidObjectList = 76,
    kPidObjectName = 77,
    kPidObjectType = 79,
    kPidOptional = 80,
    kPidOutOfService = 81,
    kPidPolarity = 84,
    kPidPresentValue = 85,
    kPidPriorityArray = 87,
    kPidProtocolObjectTypesSupported = 96,
    kPidProtocolServicesSupported = 97,
    kPidProtocolVersion = 98,
    kPidRelinquishDefault = 104,
    kPidRequired = 105,
    kPidSegmentationSupported = 107,
    kPidStateText = 110,
    kPidStatusFlags = 111,
    kPidSystemStatus = 112,
    kPidUnits = 117,
    kPidUtcOffset = 119,
    kPidVendorIdentifier = 120,
    kPidVendorName = 121,
    kPidProtocolRevision = 139,
    kPidActiveCovSubscriptions = 152,
    kPidDatabaseRevision = 155,
    kPidPropertyList = 371,
    // This system's own, for the channel configuration.
    kPidChannelType = 0xFF0B,
    kPidTempUnits = 0xFF0C,
    kPidWireSheet = 0xFF0D,
    kPidInpLevelLo = 0xFF0E,
    kPidPlaced = 0xFF0F,
};

// Every function taking an object index i refuses one outside 0 to
// client_obj_qty - 1 with its failure value (-1 unless said otherwise).
// Buffers without a length hold 128 characters (texts are cut to 127).
// None of them may be called with cfg's tree lock held; only the lookups
// by identifier and by name expect bac_data_mtx held.

// Text buffer size of the functions that take no length.
constexpr int32_t kClientTextSize = 128;

// Point records and lookups.
obj_data_t* getObjPtr(int32_t i);                       // null for a bad index
int32_t clientGetObjIndexByInstance(int32_t instance);  // takes bac_data_mtx
int32_t clientGetObjIndexByID(uint32_t objid);          // bac_data_mtx held
int32_t clientGetObjIndexByName(const char* name);      // bac_data_mtx held

// Device and network settings.
int32_t clientGetDevInstance();
int32_t clientGetDevName(char* buf);  // length of the copied name, -1 none
const char* clientGetPlatformRevision();
const char* clientGetBacnetIP();
int32_t clientGetIPAddress(char* buf);
int32_t clientGetUdpPort(uint16_t* port);
int32_t clientGetNetmask(char* buf);
int32_t clientGetBbmdIpAddress(uint32_t* addr);  // network byte order
int32_t clientGetTTL(int32_t* ttl);

// Channel configuration, from the point's chn_cfg element.
int32_t clientGetObjName(int32_t i, char* buf, int32_t len);
int32_t clientGetObjDesc(int32_t i, char* buf, int32_t len);
// The COV increment and the relinquish default: unchanged, and -1, when
// missing or when the stored value is one no BACnet write could have given
// (an increment that is no number, infinite or negative; a real default
// that is no number or infinite), so the caller's default applies.
int32_t clientGetCovIncrement(int32_t i, float* inc);
int32_t clientGetObjRelinquish(int32_t i, glv_t* value);
// An increment with which a change of value can be notified: a finite
// number, 0 or more.
bool usableCovIncrement(float inc);
int32_t clientGetObjRange(int32_t i, float* lo, float* hi);

// The configuration-backed properties, by bac_property_id_t: a decimal
// text into buf (128 characters); 0, or -1 for a bad index.
int32_t clientReadProperty(int32_t i, uint32_t prop, char* buf);
// 0, or -1 when refused (nothing changed). 22 and 104 save orv_cfg.xml.
int32_t clientWriteProperty(int32_t i, uint32_t prop, const char* text);

// Values and status.
int32_t clientGetObjData(int32_t i, float* value);  // the present value
int32_t clientGetObjStatus(int32_t i, uint16_t* status);
int32_t clientOverridePV(int32_t i, float* value);
int32_t clientWrScl(int32_t i, float x);  // presets a pulse accumulator
int32_t writeRaw(int32_t i, int32_t raw);

// Sedona wire sheet and scan.
int32_t clientSetWireSheetCtl(int32_t i, int32_t control);
int32_t clientChnChanged(int32_t i);  // reads and clears; 0 for a bad index
void sedonaSetPlaced(int32_t i, int32_t placed);
void sedonaWrFloat(int32_t i, float x);
void sedonaInput();   // start of a scan: present values into val_svm
void sedonaOutput();  // end of a scan: wire-sheet values to the objects
// What the scan asks of the layers above it. Installed by app at start-up;
// null: nothing is done.
// Rebuilds the Haystack document after a change of wire-sheet control,
// under the document lock, when the model has Haystack tags.
extern Document* (*g_haystack_rebuild)();
// Refreshes the peer-point document after the first scan, when the
// peer-to-peer client runs.
extern void (*g_peer_doc_refresh)();

// Retained memory.
glv_t clientSramRead(int32_t n);
int32_t clientSramWrite(int32_t n, glv_t value);

// Module state of the data access layer.
extern std::atomic<uint8_t> vtResetFlag;       // a Sedona override is in force
extern std::atomic<int64_t> scan_begin;        // msTime() at the scan's start
extern std::atomic<int32_t> scan_time;         // last scan, milliseconds
extern std::atomic<int64_t> g_utc_scan_start;  // epoch seconds at the scan's start
