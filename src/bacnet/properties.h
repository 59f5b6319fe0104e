// Object types and property identifiers of the BACnet standard that the
// property services, the Device object and the point objects name.
#pragma once

#include <cstdint>

constexpr uint32_t kObjectTypeDevice = 8;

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
};

// The end mark of a property list.
constexpr int32_t kListEnd = -1;

inline bool isSelector(uint32_t property) {
    return property == kPidAll || property == kPidRequired || property == kPidOptional;
}

// The property after `cursor` in a list that starts with its selector and
// ends with kListEnd: it is stored in the cursor and returned; false when
// the cursor is not in the list or its successor is the end mark.
bool nextListedProperty(const int32_t* list, int32_t* cursor);
