// Pieces of the property services' request decoders and answers, shared by
// ReadProperty/WriteProperty and their Multiple forms.
#pragma once

#include <cstdint>

#include "bacnet/engine.h"

// The answer for a value the callee gave but the codec cannot encode.
constexpr uint16_t kErrNotEncodable = kErrResources;

// The first octet of a ComplexACK.
constexpr uint8_t kPduComplexAckOctet = kPduComplexAck << 4;

// The work buffer in which a ComplexACK is built: above the largest
// maximum reply (1475).
constexpr size_t kReplyWorkSize = 1500;

enum frDecode {
    kDecodeOk,
    kDecodeBadTag,   // answered Reject invalid-tag
    kDecodeMissing,  // cut off or empty: Reject missing-required-parameter
    kDecodeError,    // a value the device cannot take: an Error with its result
};

// A context tag of that number with an unsigned value of up to 4 octets.
frDecode contextUnsigned(const uint8_t*& pos, const uint8_t* end, unsigned tag, uint32_t* out);
// Application-tagged primitives into the record (the last one counts) up
// to the closing tag, which is left unread, or to the end of the request.
// An empty value is missing; *error gets the result of a value refused.
frDecode decodePrimitives(const uint8_t*& pos, const uint8_t* end, frValue* v, uint8_t closing, uint16_t* error);
// The optional priority with that context tag number into the record (0:
// none). A priority of 0, or one too large for its octet, names no slot:
// 255, refused like any other above 16.
frDecode decodePriority(const uint8_t*& pos, const uint8_t* end, unsigned tag, frValue* v);

// One property read or written: the Device's by the engine itself, any
// other object's by the point objects. The cursor walks a selector's list
// (null: none).
uint16_t frPropertyCallee(frPacket* p, uint32_t objid, uint32_t property, int32_t index, bool write, frValue* v,
                          int32_t* cursor);

// The octets a ReadProperty-ACK of that property (and index, -1 none) on
// that port leaves for the value.
int frReadAckValueRoom(uint8_t port, uint32_t property, int32_t index);

// The answer to a request that could not be decoded; the packet to free.
frPacket* frRefuseDecode(frPacket* p, uint8_t invokeid, uint8_t service, frDecode d, uint16_t error);
// The answer to a callee's failure: an Abort or an Error.
void frSendFailure(frPacket* p, uint8_t invokeid, uint8_t service, uint16_t result);
