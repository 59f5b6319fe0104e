// The device's own Device object, served by the engine: one property read
// or written, and the walk through its ALL, REQUIRED and OPTIONAL lists.
// Written values live in memory only.
#include <cstdint>
#include <cstring>
#include <new>

#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "bacnet/property_request.h"
#include "platform/table.h"

namespace {

// Every access goes through one table that maps a property to its read and write functions; a
// missing write function makes the property read-only. ReadWriteOneProperty checks the instance,
// resolves a list selector to its next property through the caller's cursor, and then calls the
// row's function. The functions share the device record di and apduTimeout, and get the request's
// port and array index in a small context. A read may hand out a heap buffer, which frReleaseValue
// has to free afterwards.
const int32_t DEalllist[] = {8,  75, 77,  79, 112, 121, 120, 70, 44, 12, 28,  98,  139, 97,      96,
                             76, 62, 107, 57, 56,  119, 24,  11, 73, 30, 155, 152, 371, kListEnd};
// Together with the optional list this splits the properties of DEalllist, so a property added
// there belongs in one of the two as well.
const int32_t DEreqlist[] = {105, 75, 77, 79, 112, 121, 120, 70, 44,  12,  98,      139,
                             97,  96, 76, 62, 107, 11,  73,  30, 155, 371, kListEnd};
const int32_t DEoptlist[] = {80, 28, 57, 56, 119, 24, 152, kListEnd};

// Property_List: the entries of DEalllist between Object_Type and
// Property_List.
constexpr uint32_t kPropertyListFirst = 4;
// Entries 4 to 26 of DEalllist, from 112 to 152; the 371 after them is left out. The count has to
// change with the list.
constexpr uint32_t kPropertyListCount = 23;

constexpr uint32_t kMaxApduTimeout = 255000;
constexpr uint32_t kMaxInfoFrames = 255;
constexpr uint32_t kMaxMaster = 127;
constexpr uint32_t kMaxApduRetries = 10;
constexpr int32_t kMaxUtcOffset = 1440;
constexpr uint32_t kProtocolVersion = 1;
constexpr uint32_t kProtocolRevision = 14;
constexpr uint32_t kObjectTypesBits = 55;
constexpr uint32_t kServicesBits = 41;

// What a property function may need to know about the request. The port decides about the MS/TP
// settings and the APDU size; the index matters only to the object list and the property list.
struct device_ctx_t {
    uint8_t port;
    int32_t index;  // -1: none
};

// The bit count goes into the value field and the octets are rounded up: 41 bits copy 6 octets and
// 55 bits copy 7. The source must have that many.
uint16_t setBits(frValue* v, const uint8_t* octets, uint32_t bits) {
    v->type = kTagBitString;
    v->value = bits;
    std::memcpy(v->data, octets, (bits + 7) / 8);
    return kResultOk;
}

// Four octets in the value word as they go on the wire (Date, Time).
void setOctets(frValue* v, uint8_t type, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t o[4] = {a, b, c, d};
    v->type = type;
    std::memcpy(&v->value, o, 4);
}

// Reads the timeout in use, in milliseconds, and not the record's value in whole seconds.
uint16_t readApduTimeout(const device_ctx_t&, frValue* v) { return setValueUnsigned(v, apduTimeout); }
uint16_t readAppVersion(const device_ctx_t&, frValue* v) { return setValueText(v, di.appversion); }
uint16_t readDescription(const device_ctx_t&, frValue* v) { return setValueText(v, di.description); }
uint16_t readFirmware(const device_ctx_t&, frValue* v) { return setValueText(v, di.firmwarerev); }
uint16_t readModelName(const device_ctx_t&, frValue* v) { return setValueText(v, di.modelname); }
uint16_t readObjectName(const device_ctx_t&, frValue* v) { return setValueText(v, di.devicename); }
uint16_t readVendorName(const device_ctx_t&, frValue* v) { return setValueText(v, di.vendorname); }
uint16_t readRetries(const device_ctx_t&, frValue* v) { return setValueUnsigned(v, di.apduretries); }
uint16_t readObjectType(const device_ctx_t&, frValue* v) { return setValueEnumerated(v, kObjectTypeDevice); }
uint16_t readProtocolVersion(const device_ctx_t&, frValue* v) { return setValueUnsigned(v, kProtocolVersion); }
uint16_t readSegmentation(const device_ctx_t&, frValue* v) { return setValueEnumerated(v, kNoSegmentation); }
uint16_t readSystemStatus(const device_ctx_t&, frValue* v) { return setValueEnumerated(v, di.systemstatus); }
uint16_t readVendorId(const device_ctx_t&, frValue* v) { return setValueUnsigned(v, di.vendor); }
uint16_t readProtocolRevision(const device_ctx_t&, frValue* v) { return setValueUnsigned(v, kProtocolRevision); }
uint16_t readDatabaseRevision(const device_ctx_t&, frValue* v) { return setValueUnsigned(v, fraGetDatabaseRevision()); }
// The size depends on the data link the request came over, so two clients can read different
// values.
uint16_t readMaxApdu(const device_ctx_t& c, frValue* v) { return setValueUnsigned(v, macMaxAPDU(c.port)); }

uint16_t readAddressBinding(const device_ctx_t&, frValue* v) {
    v->type = kValueEmptyList;
    return kResultOk;
}

uint16_t readObjectTypes(const device_ctx_t&, frValue* v) { return setBits(v, di.objecttypes, kObjectTypesBits); }

uint16_t readObjectIdentifier(const device_ctx_t&, frValue* v) {
    v->type = kTagObjectId;
    v->value = makeObjectId(kObjectTypeDevice, di.instance);
    return kResultOk;
}

// The configured zone, which may change after the engine started, until a
// client writes its own offset.
uint16_t readUtcOffset(const device_ctx_t&, frValue* v) {
    v->type = kTagSigned;
    int16_t minutes = di.utcoffsetwritten ? di.utcoffset : frUtcOffset();
    // Widened with its sign before the cast, so -300 is stored as 4294966996 and a cast back to
    // int32_t gives -300 again.
    v->value = static_cast<uint32_t>(static_cast<int32_t>(minutes));
    return kResultOk;
}

// The MS/TP settings exist only for a request that came over MS/TP.
uint16_t readMaxInfoFrames(const device_ctx_t& c, frValue* v) {
    // Answered as if the property did not exist. A call without a packet counts as B/IP and gets
    // the same answer.
    if (c.port != kPortMstp) return kErrUnknownProperty;
    return setValueUnsigned(v, di.maxinfoframes);
}

uint16_t readMaxMaster(const device_ctx_t& c, frValue* v) {
    if (c.port != kPortMstp) return kErrUnknownProperty;
    return setValueUnsigned(v, di.maxmaster);
}

uint16_t readDaylightSaving(const device_ctx_t&, frValue* v) {
    frTimeDate td;
    fraGetTimeDate(&td);
    v->type = kTagBoolean;
    v->value = td.dst ? 1 : 0;
    return kResultOk;
}

uint16_t readLocalDate(const device_ctx_t&, frValue* v) {
    frTimeDate td;
    fraGetTimeDate(&td);
    // The year goes out as an offset from 1900, so 2024 is sent as 124.
    setOctets(v, kTagDate, static_cast<uint8_t>(td.year - 1900), td.month, td.day, td.weekday);
    return kResultOk;
}

uint16_t readLocalTime(const device_ctx_t&, frValue* v) {
    frTimeDate td;
    fraGetTimeDate(&td);
    setOctets(v, kTagTime, td.hour, td.minute, td.second, td.hundredths);
    return kResultOk;
}

// The 41 bits of the services the device executes, from its capabilities.
uint16_t readServices(const device_ctx_t&, frValue* v) {
    bool files = fraCanDoFiles() != 0;
    bool rwpm = fraCanDoRWPM() != 0;
    uint8_t octets[6];
    if (fraCanDoCOV())
        octets[0] = files ? 0x07 : 0x04;
    else
        octets[0] = files ? 0x03 : 0x00;
    // Added to the octet that the branches above have just assigned, so it has to come after them.
    // With COV, files and alarms the octet is 0x07 | 0x90 = 0x97.
    if (fraCanDoAlarms()) octets[0] |= 0x90;
    octets[1] = rwpm ? 0x0B : 0x09;
    octets[2] = rwpm ? 0xC8 : 0x48;
    octets[3] = 0x20;
    octets[4] = 0xE0;
    octets[5] = 0x00;
    return setBits(v, octets, kServicesBits);
}

// Index 0 the count, 1 the Device, then the points; the whole list only
// while it fits the record.
uint16_t readObjectList(const device_ctx_t& c, frValue* v) {
    uint32_t n = fraGetNumberOfObjects();
    // Any negative index other than -1 becomes a very large number here and ends as an invalid
    // array index.
    uint32_t k = static_cast<uint32_t>(c.index);
    if (c.index == -1) {
        // Asking for the whole list fails when it is too long, but a client can still read the
        // count and the entries one by one.
        if (n > kMaxObjectIds) return kAbortSegmentationNotSupported;
        v->type = kValueObjectIdList;
        v->value = n;
        // Objects are counted from 1 and the words of the record from 0.
        for (uint32_t i = 0; i < n; ++i) setValueWord(v, i, fraGetObjectAt(i + 1));
    } else if (k == 0) {
        setValueUnsigned(v, n);
    } else if (k <= n) {
        v->type = kTagObjectId;
        v->value = fraGetObjectAt(k);
    } else {
        return kErrInvalidArrayIndex;
    }
    return kResultOk;
}

// Follows the array rules of the object list: -1 gives all entries, 0 the count and 1 to 23 a
// single one.
uint16_t readPropertyList(const device_ctx_t& c, frValue* v) {
    const int32_t* list = DEalllist + kPropertyListFirst;
    uint32_t k = static_cast<uint32_t>(c.index);
    if (c.index == -1) {
        v->type = kValuePropertyIdList;
        v->value = kPropertyListCount;
        // One octet per identifier is enough because the largest one in this range is 155. An
        // identifier above 255 would be cut off here.
        for (uint32_t i = 0; i < kPropertyListCount; ++i) v->data[i] = static_cast<uint8_t>(list[i]);
    } else if (k == 0) {
        setValueUnsigned(v, kPropertyListCount);
    } else if (k <= kPropertyListCount) {
        // Index 1 is the first entry, list[0], which is 112.
        setValueEnumerated(v, static_cast<uint32_t>(list[k - 1]));
    } else {
        return kErrInvalidArrayIndex;
    }
    return kResultOk;
}

// The whole list in one reply, or an Abort: a list longer than one reply
// would need segmentation. The record counts at most 255 entries, more
// than any reply holds.
bool fitsOneReply(const device_ctx_t& c, frValue* v) {
    uint8_t scratch[kReplyWorkSize];
    uint8_t* pos = scratch;
    int room = frReadAckValueRoom(c.port, kPidActiveCovSubscriptions, c.index);
    return EncodePropertyValue(pos, v, room) == kEncodeOk;
}

// None: an empty list. Otherwise copied into a buffer the record owns.
uint16_t readCOVSubscriptions(const device_ctx_t& c, frValue* v) {
    uint32_t n = fraGetNumberOfCOVSubscriptions();
    if (n == 0) {
        v->type = kValueEmptyList;
        return kResultOk;
    }
    if (n > UINT8_MAX) return kAbortSegmentationNotSupported;
    auto* list = new (std::nothrow) frCOVSubscription[n]();
    if (!list) return kErrResources;
    v->ownsbuffer = 1;
    v->buffer = list;
    uint16_t r = fraGetCOVSubscriptions(list, n);
    if (r != kResultOk) return r;
    v->type = kValueCOVSubscriptionList;
    v->count = static_cast<uint8_t>(n);
    return fitsOneReply(c, v) ? uint16_t(kResultOk) : uint16_t(kAbortSegmentationNotSupported);
}

// Writes: each checks the value type and range, then keeps the value in
// the device record.

uint16_t unsignedUpTo(const frValue* v, uint32_t max) {
    if (v->type != kTagUnsigned) return kErrInvalidDataType;
    return v->value > max ? kErrValueOutOfRange : kResultOk;
}

uint16_t writeApduTimeout(const device_ctx_t&, frValue* v) {
    uint16_t r = unsignedUpTo(v, kMaxApduTimeout);
    if (r != kResultOk) return r;
    // The milliseconds take effect at once. The record keeps whole seconds, rounded down: 2500 is
    // stored as 2.
    apduTimeout = v->value;
    di.apdutimeout = static_cast<uint8_t>(v->value / 1000);
    return kResultOk;
}

uint16_t writeMaxInfoFrames(const device_ctx_t& c, frValue* v) {
    // Checked before the value, so over another port even a valid value is answered with an
    // unknown property.
    if (c.port != kPortMstp) return kErrUnknownProperty;
    uint16_t r = unsignedUpTo(v, kMaxInfoFrames);
    if (r == kResultOk) di.maxinfoframes = static_cast<uint8_t>(v->value);
    return r;
}

uint16_t writeMaxMaster(const device_ctx_t& c, frValue* v) {
    if (c.port != kPortMstp) return kErrUnknownProperty;
    uint16_t r = unsignedUpTo(v, kMaxMaster);
    if (r == kResultOk) di.maxmaster = static_cast<uint8_t>(v->value);
    return r;
}

uint16_t writeRetries(const device_ctx_t&, frValue* v) {
    uint16_t r = unsignedUpTo(v, kMaxApduRetries);
    if (r == kResultOk) di.apduretries = static_cast<uint8_t>(v->value);
    return r;
}

uint16_t writeObjectIdentifier(const device_ctx_t&, frValue* v) {
    if (v->type != kTagObjectId) return kErrInvalidDataType;
    uint32_t instance = v->value & kWildcardInstance;
    // Only another Device instance is accepted. The wildcard is refused because it addresses any
    // device and could not serve as an identity.
    if (objectTypeOf(v->value) != kObjectTypeDevice || instance == kWildcardInstance) return kErrValueOutOfRange;
    // From here on requests have to name the new instance; a write to the old one is answered with
    // an unknown object.
    di.instance = instance;
    fraIncrementDatabaseRevision();
    return kResultOk;
}

uint16_t writeUtcOffset(const device_ctx_t&, frValue* v) {
    if (v->type != kTagSigned) return kErrInvalidDataType;
    int32_t minutes = static_cast<int32_t>(v->value);
    if (minutes < -kMaxUtcOffset || minutes > kMaxUtcOffset) return kErrValueOutOfRange;
    di.utcoffset = static_cast<int16_t>(minutes);
    // From now on reads return the written offset and no longer follow the configured zone.
    di.utcoffsetwritten = true;
    return kResultOk;
}

// One supported property. Adding one takes a row here, and an entry in the lists above if ALL,
// REQUIRED or OPTIONAL should return it.
struct device_row_t {
    uint32_t property;
    uint16_t (*read)(const device_ctx_t& c, frValue* v);
    uint16_t (*write)(const device_ctx_t& c, frValue* v);  // null: write-access-denied
};

const device_row_t kDeviceProperties[] = {
    {kPidApduTimeout, readApduTimeout, writeApduTimeout},
    {kPidApplicationSoftwareVersion, readAppVersion, nullptr},
    {kPidDaylightSavingsStatus, readDaylightSaving, nullptr},
    {kPidDescription, readDescription, nullptr},
    {kPidDeviceAddressBinding, readAddressBinding, nullptr},
    {kPidFirmwareRevision, readFirmware, nullptr},
    {kPidLocalDate, readLocalDate, nullptr},
    {kPidLocalTime, readLocalTime, nullptr},
    {kPidMaxApduLengthAccepted, readMaxApdu, nullptr},
    {kPidMaxInfoFrames, readMaxInfoFrames, writeMaxInfoFrames},
    {kPidMaxMaster, readMaxMaster, writeMaxMaster},
    {kPidModelName, readModelName, nullptr},
    {kPidNumberOfApduRetries, readRetries, writeRetries},
    {kPidObjectIdentifier, readObjectIdentifier, writeObjectIdentifier},
    {kPidObjectList, readObjectList, nullptr},
    {kPidObjectName, readObjectName, nullptr},
    {kPidObjectType, readObjectType, nullptr},
    {kPidProtocolObjectTypesSupported, readObjectTypes, nullptr},
    {kPidProtocolServicesSupported, readServices, nullptr},
    {kPidProtocolVersion, readProtocolVersion, nullptr},
    {kPidSegmentationSupported, readSegmentation, nullptr},
    {kPidSystemStatus, readSystemStatus, nullptr},
    {kPidUtcOffset, readUtcOffset, writeUtcOffset},
    {kPidVendorIdentifier, readVendorId, nullptr},
    {kPidVendorName, readVendorName, nullptr},
    {kPidProtocolRevision, readProtocolRevision, nullptr},
    {kPidActiveCovSubscriptions, readCOVSubscriptions, nullptr},
    {kPidDatabaseRevision, readDatabaseRevision, nullptr},
    {kPidPropertyList, readPropertyList, nullptr},
};

const device_row_t* findProperty(uint32_t property) {
    return findRow(kDeviceProperties, &device_row_t::property, property);
}

// Everything but ALL and REQUIRED gets the optional list, so the caller has to make sure first
// that the property is a selector.
const int32_t* selectorList(uint32_t selector) {
    return selector == kPidAll ? DEalllist : selector == kPidRequired ? DEreqlist : DEoptlist;
}

// The wildcard instance names the own Device in a read only.
bool isOwnInstance(uint32_t objid, bool write) {
    // Only the instance bits are compared; the object type in objid is not looked at here.
    uint32_t instance = objid & kWildcardInstance;
    return instance == di.instance || (!write && instance == kWildcardInstance);
}

// An unknown property is reported before a read-only one. fraSaveDeviceVars runs only after a
// write that succeeded.
uint16_t writeOne(const device_ctx_t& c, const device_row_t* row, frValue* v) {
    if (!row) return kErrUnknownProperty;
    if (!row->write) return kErrWriteAccessDenied;
    uint16_t r = row->write(c, v);
    if (r == kResultOk) fraSaveDeviceVars();
    return r;
}

}  // namespace

// Handles a single property per call. For a selector the cursor remembers the place in the list,
// so the caller repeats the call with the same cursor until kErrUnknownProperty marks the end.
uint16_t ReadWriteOneProperty(frPacket* p, uint32_t objid, uint32_t property, int32_t index, int write, frValue* v,
                              int32_t* cursor) {
    if (!isOwnInstance(objid, write != 0)) return kErrUnknownObject;
    if (isSelector(property)) {
        if (write) return kErrWriteAccessDenied;
        if (!nextListedProperty(selectorList(property), cursor)) return kErrUnknownProperty;
        // The selector is replaced by the listed property, and the rest works as for a direct
        // read. The caller finds the actual property in the cursor.
        property = static_cast<uint32_t>(*cursor);
    }
    const device_row_t* row = findProperty(property);
    device_ctx_t c{p ? p->peer.port : kPortBip, index};
    if (write) return writeOne(c, row, v);
    if (!row) return kErrUnknownProperty;
    // Cleared before the read function runs, so leftovers from an earlier use of the record are
    // not taken for an owned buffer.
    v->count = 0;
    v->ownsbuffer = 0;
    return row->read(c, v);
}

// Belongs after each read, including a failed one. The delete matches the array made by
// readCOVSubscriptions, the one place here that sets ownsbuffer. A second call does nothing, since
// the flag and the pointer are cleared.
void frReleaseValue(frValue* v) {
    if (v->ownsbuffer) delete[] static_cast<frCOVSubscription*>(v->buffer);
    v->buffer = nullptr;
    v->ownsbuffer = 0;
}
