// Engine result words, in which the object table's rules and every BACnet
// service answer: 0xFFFF success, error class * 256 + error code, 0x7E00 +
// reason for a Reject, 0x7F00 + reason for an Abort.
#pragma once

#include <cstdint>

enum fr_result_t : uint16_t {
    kResultOk = 0xFFFF,
    kErrUnknownObject = 0x011F,
    kErrUnsupportedObjectType = 0x0124,
    kErrInvalidDataType = 0x0209,
    kErrUnknownProperty = 0x0220,
    kErrValueOutOfRange = 0x0225,
    kErrWriteAccessDenied = 0x0228,
    kErrInvalidArrayIndex = 0x022A,
    kErrResources = 0x0300,
    kErrInconsistentParameters = 0x0507,
    kErrInvalidFileAccessMethod = 0x050A,
    kErrServiceRequestDenied = 0x051D,
    kResultTimeout = 0x7D1E,
    kRejectBase = 0x7E00,
    kRejectInvalidTag = 0x7E04,
    kRejectMissingParameter = 0x7E05,
    kAbortBase = 0x7F00,
    kAbortSegmentationNotSupported = 0x7F04,
};
