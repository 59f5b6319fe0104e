// Application-tag encoding and decoding: the value record in which property
// values travel through the engine, and the encoders (e...) and decoders
// (d...) that append or read one tagged value.
//
// Every encoder takes the write position and the end of its buffer and
// returns the position after what it wrote, or null when the value does not
// fit; a null position passes through, so a chain of encoders needs one test
// at its end. Every decoder takes the read position by reference and the end
// of the received data; a value that would run past the end sets the
// position to null and yields 0 (an empty string, no octets), and a null
// position stays null. Nothing is read or written past an end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bac_result.h"
#include "core/object_id.h"

// Application tag numbers.
enum fr_app_tag_t : uint8_t {
    kTagNull = 0,
    kTagBoolean = 1,
    kTagUnsigned = 2,
    kTagSigned = 3,
    kTagReal = 4,
    kTagDouble = 5,
    kTagOctetString = 6,
    kTagCharString = 7,
    kTagBitString = 8,
    kTagEnumerated = 9,
    kTagDate = 10,
    kTagTime = 11,
    kTagObjectId = 12,
};

// Tag octet bases: an application tag t is t * 16, a context tag t is
// t * 16 + 8; the low three bits carry the length.
constexpr uint8_t kBaseUnsigned = 0x20;
constexpr uint8_t kBaseSigned = 0x30;
constexpr uint8_t kBaseEnumerated = 0x90;
constexpr uint8_t kBaseBitString = 0x80;
constexpr uint8_t kTagOctetReal = 0x44;
constexpr uint8_t kTagOctetObjectId = 0xC4;
constexpr uint8_t kContextBase = 0x08;
constexpr uint8_t contextTag(unsigned t) { return static_cast<uint8_t>(t * 16 + kContextBase); }
constexpr uint8_t openingTag(unsigned t) { return static_cast<uint8_t>(t * 16 + 0x0E); }
constexpr uint8_t closingTag(unsigned t) { return static_cast<uint8_t>(t * 16 + 0x0F); }

// The bounds test of every encoder and decoder: pos is a position (not
// null, not past end) with at least n octets before end.
inline bool haveOctets(const uint8_t* pos, const uint8_t* end, size_t n) {
    return pos && pos <= end && static_cast<size_t>(end - pos) >= n;
}

// A counted character string. The text lives in storage of its user; its
// capacity is given wherever text is written into it.
struct frCharString {
    uint32_t length = 0;    // octets of text
    uint16_t codepage = 0;  // character set 1 only
    uint8_t charset = 0;
    uint8_t spare = 0;
    uint8_t* text = nullptr;  // not NUL-terminated
};

// One entry of a list of COV subscriptions.
struct frCOVSubscription {
    uint8_t valid;     // 1: the recipient is an address
    uint16_t network;  // the subscriber's network number, 0 local
    uint16_t maclen;
    uint8_t mac[8];  // a B/IP MAC with its port high octet first
    uint32_t processid;
    uint32_t objid;
    uint32_t property;
    int32_t arrayindex;  // -1: none
    uint8_t confirmed;
    uint8_t hasincrement;
    uint32_t timeremaining;
    float increment;
};

// Value types of frValue besides the application tags 0 to 12.
enum fr_value_type_t : uint8_t {
    kValueObjectIdList = 16,
    kValueEmptyList = 17,
    kValueTimeStampList = 18,
    kValuePropertyRef = 20,
    kValuePropertyRefContext = 21,
    kValueRealPriorityArray = 22,
    kValueBinaryPriorityArray = 23,
    kValueCOVSubscriptionList = 37,
    kValuePropertyIdList = 38,
    kValueClientAck = 0xFE,
    kValueClientFailure = 0xFF,
};

constexpr size_t kValueDataSize = 372;
constexpr size_t kMaxObjectIds = 93;

// The property value record. For a character string the value word is the
// text length, the second word holds the code page (low 16 bits) and the
// character set (bits 16-23), and the data area the text: see
// valueCharString and setValueCharString.
struct frValue {
    uint8_t status = 0;  // client request: 1 waiting, 0xFF completed
    uint8_t type = 0;
    uint8_t priority = 0;    // 0xFF marks a write on the way in
    uint8_t count = 0;       // elements of an array value, 0 for one value
    uint8_t ownsbuffer = 0;  // 1 when buffer is a heap block of this record
    uint32_t value = 0;
    uint32_t value2 = 0;  // high half of a Double
    uint8_t data[kValueDataSize] = {};
    void* buffer = nullptr;  // list of COV subscriptions (type 37)
};
// The status of a client request's record.
constexpr uint8_t kStatusPending = 1;
constexpr uint8_t kStatusCompleted = 0xFF;

// The character-string view of a value record (text points into its data).
frCharString valueCharString(frValue* v);
void setValueCharString(frValue* v, const frCharString& s);
// One value into the record, as the property readers give it; each
// answers kResultOk. A null string is an empty one.
uint16_t setValueUnsigned(frValue* v, uint32_t w);
uint16_t setValueEnumerated(frValue* v, uint32_t w);
uint16_t setValueText(frValue* v, const frCharString* s);
// Element i of an array of 32-bit words in the data area.
uint32_t valueWord(const frValue* v, size_t i);
void setValueWord(frValue* v, size_t i, uint32_t w);

// ---------------------------------------------------------------------------
// Encoders

uint8_t* eOCTET(uint8_t* pos, uint8_t* end, uint8_t octet);
uint8_t* eDWORD(uint8_t* pos, uint8_t* end, uint32_t value, uint8_t base, bool isSigned);
uint8_t* eUINT(uint8_t* pos, uint8_t* end, uint32_t value);
uint8_t* eINT(uint8_t* pos, uint8_t* end, int32_t value);
uint8_t* eENUM(uint8_t* pos, uint8_t* end, uint32_t value);
uint8_t* eNULL(uint8_t* pos, uint8_t* end);
uint8_t* eBOOL(uint8_t* pos, uint8_t* end, uint32_t flag);
uint8_t* eREAL(uint8_t* pos, uint8_t* end, uint8_t tag, uint32_t bits);
uint8_t* eDOUBLE(uint8_t* pos, uint8_t* end, double value);
uint8_t* etagOBJECTID(uint8_t* pos, uint8_t* end, uint8_t base, uint32_t id);
uint8_t* eCHARSTRING(uint8_t* pos, uint8_t* end, const frCharString& s);
uint8_t* eOCTETSTRING(uint8_t* pos, uint8_t* end, const uint8_t* octets, uint32_t length);
uint8_t* eBITSTRING(uint8_t* pos, uint8_t* end, const uint8_t* octets, uint8_t base, uint32_t bits);
uint8_t* eDATESTRING(uint8_t* pos, uint8_t* end, uint32_t year, uint32_t month, uint32_t day, uint32_t weekday);
uint8_t* eTIMESTRING(uint8_t* pos, uint8_t* end, uint32_t hour, uint32_t minute, uint32_t second, uint32_t hundredths);

// ---------------------------------------------------------------------------
// Decoders

// The tag octet at pos, or -1 when there is none.
int dPEEK(const uint8_t* pos, const uint8_t* end);
uint32_t dNULL(const uint8_t*& pos, const uint8_t* end);
uint32_t dBOOL(const uint8_t*& pos, const uint8_t* end);
uint32_t dUINT(const uint8_t*& pos, const uint8_t* end);
uint32_t dENUM(const uint8_t*& pos, const uint8_t* end);
int32_t dINT(const uint8_t*& pos, const uint8_t* end);
uint32_t dCONTEXT(const uint8_t*& pos, const uint8_t* end, bool isSigned);
uint32_t dDWORD(const uint8_t*& pos, const uint8_t* end, bool isSigned);
uint32_t dREAL(const uint8_t*& pos, const uint8_t* end);  // the float's bits
void dDOUBLE(const uint8_t*& pos, const uint8_t* end, double* out);
void dDATESTRING(const uint8_t*& pos, const uint8_t* end, uint32_t* year, uint8_t* month, uint8_t* day,
                 uint8_t* weekday);
void dTIMESTRING(const uint8_t*& pos, const uint8_t* end, uint8_t* hour, uint8_t* minute, uint8_t* second,
                 uint8_t* hundredths);
uint32_t dOBJECTID(const uint8_t*& pos, const uint8_t* end, uint32_t* type);
// Keeps at most max octets of text in out->text.
void dCHARSTRING(const uint8_t*& pos, const uint8_t* end, frCharString* out, uint32_t max);
uint32_t dOCTETSTRING(const uint8_t*& pos, const uint8_t* end, uint8_t* out, uint32_t max);
// The octets of an octet string where they lie in the received data, and
// their number; null (no octets) when the string runs past end.
const uint8_t* dOCTETSPAN(const uint8_t*& pos, const uint8_t* end, uint32_t* length);
// The unused-bits octet is skipped; returns the data octets kept (at most max).
uint32_t dBITSTRING(const uint8_t*& pos, const uint8_t* end, uint8_t* out, uint32_t max);

// ---------------------------------------------------------------------------
// Whole values

// Results of EncodePropertyValue; on a failure pos stays where it was.
enum fr_encode_t : int {
    kEncodeOk = 0,
    kEncodeNoRoom = 1,
    kEncodeUnknownType = 2,  // a value type that has no encoding
};
// Appends the record's value as application-tagged data.
int EncodePropertyValue(uint8_t*& pos, frValue* v, int room);
// One application-tagged primitive into the record: kResultOk (pos moved),
// kRejectInvalidTag, kErrInvalidDataType (pos not moved) or, for a value
// that runs past end, kRejectMissingParameter (pos not moved).
uint16_t dPRIMITIVE(const uint8_t*& pos, const uint8_t* end, frValue* v);
