// The point objects' properties: the property lists of each object type,
// where every value comes from, which properties can be written and with
// which checks. Runs inside the engine with bac_data_mtx held.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "core/data_access.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "platform/table.h"

namespace {

// ---------------------------------------------------------------------------
// Property lists: each starts with its selector and ends with kListEnd.

const int32_t AIalllist[] = {8, 75, 77, 79, 85, 28, 111, 36, 81, 117, 22, 371, kListEnd};
// For the types with lists of their own, the required and optional lists together name the same
// properties as the ALL list. A property added to one of them must go into the ALL list too,
// because servedFor looks there and refuses what it lacks.
const int32_t AIreqlist[] = {105, 75, 77, 79, 85, 111, 36, 81, 117, 371, kListEnd};
const int32_t AIoptlist[] = {80, 28, 22, kListEnd};
const int32_t AOalllist[] = {8, 75, 77, 79, 85, 28, 111, 36, 81, 117, 87, 104, 22, 371, kListEnd};
const int32_t AOreqlist[] = {105, 75, 77, 79, 85, 111, 36, 81, 117, 87, 104, 371, kListEnd};
const int32_t AOoptlist[] = {80, 28, 22, kListEnd};
// Analog values share the lists of analog outputs, priority array (87) and relinquish default
// (104) included, so a change to an AO list reaches both types.
const int32_t* const AValllist_w = AOalllist;
const int32_t* const AVreqlist_w = AOreqlist;
const int32_t* const AVoptlist_w = AOoptlist;
const int32_t BIalllist[] = {8, 75, 77, 79, 85, 28, 111, 36, 81, 84, 371, kListEnd};
const int32_t BIreqlist[] = {105, 75, 77, 79, 85, 111, 36, 81, 84, 371, kListEnd};
const int32_t BIoptlist[] = {80, 28, kListEnd};
const int32_t BOalllist[] = {8, 75, 77, 79, 85, 28, 111, 36, 81, 84, 87, 104, 371, kListEnd};
const int32_t BOreqlist[] = {105, 75, 77, 79, 85, 111, 36, 81, 84, 87, 104, 371, kListEnd};
const int32_t BOoptlist[] = {80, 28, kListEnd};
// Binary values share the lists of binary outputs in the same way.
const int32_t* const BValllist_w = BOalllist;
const int32_t* const BVreqlist_w = BOreqlist;
const int32_t* const BVoptlist_w = BOoptlist;

// One object type's three lists, from which selectorList picks by the selector in the request.
struct type_lists_t {
    const int32_t* all;
    const int32_t* required;
    const int32_t* optional;
};

// By object type 0 to 5. Any other type walks AIreqlist for all three
// selectors, so only REQUIRED yields properties.
const type_lists_t kTypeLists[] = {
    {AIalllist, AIreqlist, AIoptlist},        // analog-input
    {AOalllist, AOreqlist, AOoptlist},        // analog-output
    {AValllist_w, AVreqlist_w, AVoptlist_w},  // analog-value
    {BIalllist, BIreqlist, BIoptlist},        // binary-input
    {BOalllist, BOreqlist, BOoptlist},        // binary-output
    {BValllist_w, BVreqlist_w, BVoptlist_w},  // binary-value
};
const type_lists_t kOtherTypeLists = {AIreqlist, AIreqlist, AIreqlist};

// The last index of kTypeLists. listsOf and servedFor index the table after comparing with it, so
// it has to move together with the rows.
constexpr uint32_t kLastPointType = 5;

const type_lists_t& listsOf(uint32_t type) { return type <= kLastPointType ? kTypeLists[type] : kOtherTypeLists; }

// Whatever is neither ALL nor REQUIRED gets the optional list, so the caller must have checked
// with isSelector first.
const int32_t* selectorList(uint32_t type, uint32_t selector) {
    const type_lists_t& l = listsOf(type);
    return selector == kPidAll ? l.all : selector == kPidRequired ? l.required : l.optional;
}

// Property_List: the ALL list without its selector and without the four
// properties every object has (75, 77, 79, 371).
bool inPropertyList(int32_t id) {
    return id != kPidObjectIdentifier && id != kPidObjectName && id != kPidObjectType && id != kPidPropertyList;
}

// Returns how many ids it wrote; out needs room for 9, the count for an analog output. The ids fit
// an octet because the filter drops 371, the one listed id above 255. An analog input gives 85,
// 28, 111, 36, 81, 117, 22, so 7; a type above 5 gives 0.
uint32_t propertyList(uint32_t type, uint8_t* out) {
    uint32_t n = 0;
    if (type > kLastPointType) return 0;
    for (const int32_t* p = listsOf(type).all + 1; *p != kListEnd; ++p)
        if (inPropertyList(*p)) out[n++] = static_cast<uint8_t>(*p);
    return n;
}

// Types above 5 are neither analog nor binary, so code that tests just isAnalog treats them like
// binaries.
bool isAnalog(uint32_t type) { return type <= kTypeAnalogValue; }
bool isBinary(uint32_t type) { return type >= kTypeBinaryInput && type <= kTypeBinaryValue; }
bool isInput(uint32_t type) { return type == kTypeAnalogInput || type == kTypeBinaryInput; }

// ---------------------------------------------------------------------------
// Reading

struct read_ctx_t {
    // The object index with which o and point were looked up; the readers that go through the
    // client and obj functions pass it on.
    int index;
    bac_object_t& o;
    obj_data_t& point;
    // -1 asks for the whole property, 0 for the number of array elements, and 1 upwards for one
    // element.
    int32_t arrayIndex;
};

// A point's configured text (name or description), at most 127 characters,
// empty when missing.
uint16_t setPointText(frValue* v, int32_t (*get)(int32_t, char*, int32_t), int index) {
    char text[kClientTextSize];
    if (get(index, text, sizeof text) < 0) text[0] = 0;
    frCharString s;
    s.text = reinterpret_cast<uint8_t*>(text);
    s.length = static_cast<uint32_t>(std::strlen(text));
    return setValueText(v, &s);
}

uint16_t readObjectIdentifier(const read_ctx_t& c, frValue* v) {
    v->type = kTagObjectId;
    v->value = c.o.objid;
    return kResultOk;
}

uint16_t readObjectName(const read_ctx_t& c, frValue* v) { return setPointText(v, clientGetObjName, c.index); }

uint16_t readObjectType(const read_ctx_t& c, frValue* v) { return setValueEnumerated(v, c.o.objtype); }

uint16_t readPresentValue(const read_ctx_t& c, frValue* v) {
    glv_t pv;
    // The value comes from objPresentValue and not straight from the record; its error is passed
    // on before v is touched.
    uint16_t r = objPresentValue(c.index, &pv);
    if (r != kResultOk) return r;
    v->type = isAnalog(c.o.objtype) ? kTagReal : kTagEnumerated;
    // For an analog point the word holds the bits of the float, so it is copied without
    // conversion.
    v->value = pv.u;
    return kResultOk;
}

uint16_t readDescription(const read_ctx_t& c, frValue* v) { return setPointText(v, clientGetObjDesc, c.index); }

uint16_t readStatusFlags(const read_ctx_t& c, frValue* v) {
    uint8_t flags = 0;
    uint16_t r = objStatusFlags(c.index, &flags);
    if (r != kResultOk) return r;
    v->type = kTagBitString;
    // For a bit string, value holds the number of bits, here the four status flags, and data[0]
    // the bits themselves.
    v->value = 4;
    v->data[0] = flags;
    return kResultOk;
}

uint16_t readEventState(const read_ctx_t& c, frValue* v) { return setValueEnumerated(v, c.o.eventstate); }

uint16_t readOutOfService(const read_ctx_t& c, frValue* v) {
    v->type = kTagBoolean;
    v->value = c.o.outofservice;
    return kResultOk;
}

// A point without known units reports no-units.
constexpr uint32_t kNoUnits = 95;

uint16_t readUnits(const read_ctx_t& c, frValue* v) {
    int16_t units = c.point.bac_units;
    // Without the test a unit of -1 would go out as 4294967295; with it the answer is 95, while a
    // unit of 62 stays 62.
    return setValueEnumerated(v, units < 0 ? kNoUnits : static_cast<uint32_t>(units));
}

uint16_t readCovIncrement(const read_ctx_t& c, frValue* v) {
    v->type = kTagReal;
    // covinc is a float and value an integer word, so the bits are copied; a plain assignment
    // would turn 0.5 into 0.
    std::memcpy(&v->value, &c.o.covinc, 4);
    return kResultOk;
}

uint16_t readPolarity(const read_ctx_t& c, frValue* v) { return setValueEnumerated(v, c.o.polarity); }

// k counts from 1 and must be 1 to 16, which readPriorityArray checks before the call; priority 8
// is prioarray[7].
uint16_t readPrioritySlot(const read_ctx_t& c, frValue* v, uint32_t k) {
    glv_t slot = c.o.prioarray[k - 1];
    bool analog = isAnalog(c.o.objtype);
    // What marks an empty slot depends on the value type, so the test takes both. An empty slot
    // reads as Null, not as its marker.
    if (slotEmpty(objectValueType(c.o.objtype), slot)) {
        v->type = kTagNull;
    } else if (analog) {
        v->type = kTagReal;
        v->value = slot.u;
    } else {
        setValueEnumerated(v, slot.u);
        std::printf("read priority=%d, value=%d\n", static_cast<int>(k), slot.i);
    }
    return kResultOk;
}

// Answers the slot count, one slot or the whole array, depending on the array index.
uint16_t readPriorityArray(const read_ctx_t& c, frValue* v) {
    uint32_t k = static_cast<uint32_t>(c.arrayIndex);
    if (k == 0) {
        setValueUnsigned(v, kPrioritySlots);
        return kResultOk;
    }
    // The whole array is recognised by the signed index. Another negative index such as -2 becomes
    // a huge k after the cast and fails the upper limit like 17 does.
    if (c.arrayIndex != -1) return k <= kPrioritySlots ? readPrioritySlot(c, v, k) : uint16_t(kErrInvalidArrayIndex);
    v->count = kPrioritySlots;
    if (isAnalog(c.o.objtype)) {
        v->type = kValueRealPriorityArray;
        // The slots are copied as stored, so an empty one appears here as its marker and not as a
        // Null, unlike in a read of a single slot.
        for (int i = 0; i < kPrioritySlots; ++i) setValueWord(v, i, c.o.prioarray[i].u);
    } else {
        v->type = kValueBinaryPriorityArray;
        // Binary slots take one octet apiece, the low one of the stored word.
        for (int i = 0; i < kPrioritySlots; ++i) v->data[i] = static_cast<uint8_t>(c.o.prioarray[i].u);
    }
    return kResultOk;
}

uint16_t readRelinquishDefault(const read_ctx_t& c, frValue* v) {
    v->type = isAnalog(c.o.objtype) ? kTagReal : kTagEnumerated;
    v->value = c.o.relinquish.u;
    return kResultOk;
}

uint16_t readPropertyList(const read_ctx_t& c, frValue* v) {
    // propertyList writes at most 9 ids, so 16 leaves room for longer lists; a list that yields
    // more than 16 needs a larger array.
    uint8_t ids[16];
    uint32_t n = propertyList(c.o.objtype, ids);
    uint32_t k = static_cast<uint32_t>(c.arrayIndex);
    if (c.arrayIndex == -1) {
        v->type = kValuePropertyIdList;
        v->value = n;
        std::memcpy(v->data, ids, n);
    } else if (k == 0) {
        setValueUnsigned(v, n);
    } else if (k <= n) {
        // Array elements count from 1: for an analog input, index 3 is ids[2], which is 111.
        setValueEnumerated(v, ids[k - 1]);
    } else {
        return kErrInvalidArrayIndex;
    }
    return kResultOk;
}

// A point type serves the properties of its ALL list; the lists say
// nothing of the other types, so each row says whether it serves them.
constexpr bool kOtherTypesToo = true;
constexpr bool kPointTypesOnly = false;

struct read_row_t {
    uint32_t property;
    // Consulted just for types above 5; for the point types the ALL list decides.
    bool otherTypes;
    uint16_t (*read)(const read_ctx_t& c, frValue* v);
};

// Present_Value of a type outside 0 to 5 answers unsupported-object-type.
const read_row_t kReadTable[] = {
    {kPidObjectIdentifier, kOtherTypesToo, readObjectIdentifier},
    {kPidObjectName, kOtherTypesToo, readObjectName},
    {kPidObjectType, kOtherTypesToo, readObjectType},
    {kPidPresentValue, kOtherTypesToo, readPresentValue},
    {kPidDescription, kOtherTypesToo, readDescription},
    {kPidStatusFlags, kOtherTypesToo, readStatusFlags},
    {kPidEventState, kOtherTypesToo, readEventState},
    {kPidOutOfService, kOtherTypesToo, readOutOfService},
    {kPidUnits, kOtherTypesToo, readUnits},
    {kPidCovIncrement, kPointTypesOnly, readCovIncrement},
    {kPidPolarity, kPointTypesOnly, readPolarity},
    {kPidPriorityArray, kPointTypesOnly, readPriorityArray},
    {kPidRelinquishDefault, kPointTypesOnly, readRelinquishDefault},
    {kPidPropertyList, kOtherTypesToo, readPropertyList},
};

// The walk includes the selector at the head of the list. It must stop at kListEnd, as the lists
// carry no length.
bool listed(const int32_t* list, uint32_t property) {
    for (const int32_t* p = list; *p != kListEnd; ++p)
        if (*p == static_cast<int32_t>(property)) return true;
    return false;
}

// A row in kReadTable is not enough for a point type: priority array (87) has one, but AIalllist
// lacks it, so an analog input answers unknown-property.
bool servedFor(const read_row_t& row, uint32_t type) {
    return type <= kLastPointType ? listed(kTypeLists[type].all, row.property) : row.otherTypes;
}

// State text has no row in kReadTable, so a read of it with an index passes this check and ends as
// unknown-property instead of invalid-array-index.
bool takesArrayIndex(uint32_t property) {
    return property == kPidPriorityArray || property == kPidPropertyList || property == kPidStateText;
}

// Compares with the instance kept in orvio_object, so refreshInstance has to run first.
bool isOwnDevice(uint32_t objid) { return objid == makeObjectId(kObjectTypeDevice, orvio_object->instance); }

// Fetched anew for each request by identifier, so a changed device instance counts from the next
// request on.
void refreshInstance() { orvio_object->instance = static_cast<uint32_t>(clientGetDevInstance()); }

// The object index of an identifier; -1 when it names no record.
int indexOf(uint32_t objid) {
    int32_t index = clientGetObjIndexByID(objid);
    // An index counts when both the BACnet record and the point exist, the same pair that the
    // functions taking an index look up again.
    return objRecord(index) && getObjPtr(index) ? index : -1;
}

// ---------------------------------------------------------------------------
// Writing

uint16_t writeOutOfService(bac_object_t& o, int, frValue* v) {
    if (v->type != kTagBoolean) return kErrInvalidDataType;
    // Stored as 0 or 1 whatever nonzero value arrived. Nothing is saved to the configuration here,
    // unlike the COV increment.
    o.outofservice = v->value ? 1 : 0;
    return kResultOk;
}

float realOf(const frValue* v) {
    float f;
    std::memcpy(&f, &v->value, 4);
    return f;
}

// Kept in the point's configuration, which is saved at once; a write that
// cannot be saved is refused and changes nothing here. No change of value
// ever reaches a NaN or an infinite increment, and an increment is a
// distance, never below 0.
uint16_t writeCovIncrement(bac_object_t& o, int index, frValue* v) {
    if (v->type != kTagReal) return kErrInvalidDataType;
    float inc = realOf(v);
    if (!usableCovIncrement(inc)) return kErrValueOutOfRange;
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(inc));
    if (clientWriteProperty(index, kPidCovIncrement, text) != 0) return kErrResources;
    o.covinc = inc;
    return kResultOk;
}

uint16_t writeRelinquishDefault(bac_object_t& o, int index, frValue* v) {
    // Both kinds of binary point share kBinaryWrites, so the input, which has no relinquish
    // default, must be turned away here.
    if (o.objtype == kTypeBinaryInput) return kErrUnknownProperty;
    if (v->type != kTagEnumerated) return kErrInvalidDataType;
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(v->value));
    // Saving comes first here as well: when it fails, the record keeps its old default.
    if (clientWriteProperty(index, kPidRelinquishDefault, text) != 0) return kErrResources;
    o.relinquish = glv_t(v->value);
    return kResultOk;
}

// A priority of 0 (none given) is 16, and the record says so afterwards;
// one above 16 names no slot.
uint16_t writePresentValue(bac_object_t& o, int index, frValue* v) {
    if (v->priority == 0) v->priority = kPrioritySlots;
    bool isNull = v->type == kTagNull;
    uint8_t valueType = isAnalog(o.objtype) ? kTagReal : kTagEnumerated;
    if (!isNull && v->type != valueType) return kErrInvalidDataType;
    if (v->priority > kPrioritySlots) return kErrValueOutOfRange;
    if (isInput(o.objtype)) {
        if (!o.outofservice) return kErrWriteAccessDenied;
        if (isNull) return kErrInvalidDataType;
    }
    // A value that is no number passes every range and leaves the point's
    // subscribers without notifications; an infinite one would be saved
    // as the point's command.
    if (!isNull && isAnalog(o.objtype) && !std::isfinite(realOf(v))) return kErrValueOutOfRange;
    glv_t word = isNull ? glv_t(emptyMarker(objectValueType(o.objtype))) : glv_t(v->value);
    return objWriteCommand(index, word, v->priority, isNull);
}

struct write_row_t {
    uint32_t property;
    uint16_t (*write)(bac_object_t& o, int index, frValue* v);  // null: write-access-denied
};

// A null row tells a known but read-only property (write-access-denied) from one that is absent
// here (unknown-property). Relinquish default is read-only for analog points.
const write_row_t kAnalogWrites[] = {
    {kPidDescription, nullptr},
    {kPidEventState, nullptr},
    {kPidObjectIdentifier, nullptr},
    {kPidObjectName, nullptr},
    {kPidObjectType, nullptr},
    {kPidPriorityArray, nullptr},
    {kPidRelinquishDefault, nullptr},
    {kPidStatusFlags, nullptr},
    {kPidUnits, nullptr},
    {kPidOutOfService, writeOutOfService},
    {kPidCovIncrement, writeCovIncrement},
    {kPidPresentValue, writePresentValue},
};

// There is no COV increment row, so writing it to a binary point answers unknown-property.
const write_row_t kBinaryWrites[] = {
    {kPidDescription, nullptr},
    {kPidEventState, nullptr},
    {kPidObjectIdentifier, nullptr},
    {kPidObjectName, nullptr},
    {kPidObjectType, nullptr},
    {kPidPolarity, nullptr},
    {kPidPriorityArray, nullptr},
    {kPidStatusFlags, nullptr},
    {kPidOutOfService, writeOutOfService},
    {kPidRelinquishDefault, writeRelinquishDefault},
    {kPidPresentValue, writePresentValue},
};

template <size_t N>
uint16_t writeByTable(const write_row_t (&table)[N], bac_object_t& o, int index, uint32_t property, frValue* v) {
    const write_row_t* row = findRow(table, &write_row_t::property, property);
    if (!row) return kErrUnknownProperty;
    return row->write ? row->write(o, index, v) : uint16_t(kErrWriteAccessDenied);
}

}  // namespace

uint16_t fraReadPropertyOf(int objIndex, uint32_t property, int32_t index, frValue* v, int32_t* cursor) {
    v->ownsbuffer = 0;
    bac_object_t* o = objRecord(objIndex);
    obj_data_t* p = getObjPtr(objIndex);
    if (!o || !p) return kErrUnknownObject;
    if (index != -1 && !takesArrayIndex(property)) return kErrInvalidArrayIndex;
    v->count = 0;
    if (isSelector(property)) {
        if (!nextListedProperty(selectorList(o->objtype, property), cursor)) return kErrUnknownProperty;
        property = static_cast<uint32_t>(*cursor);
    }
    read_ctx_t c{objIndex, *o, *p, index};
    const read_row_t* row = findRow(kReadTable, &read_row_t::property, property);
    return row && servedFor(*row, o->objtype) ? row->read(c, v) : uint16_t(kErrUnknownProperty);
}

uint16_t fraReadProperty(uint32_t objid, uint32_t property, int32_t index, frValue* v, int32_t* cursor) {
    v->ownsbuffer = 0;
    refreshInstance();
    // The own device object is not a point, so no property of it is answered here.
    if (isOwnDevice(objid)) return kErrUnknownProperty;
    int objIndex = indexOf(objid);
    if (objIndex < 0) return kErrUnknownObject;
    return fraReadPropertyOf(objIndex, property, index, v, cursor);
}

// The array index is accepted but not looked at.
uint16_t fraWritePropertyOf(int objIndex, uint32_t property, int32_t, frValue* v) {
    v->ownsbuffer = 0;
    bac_object_t* o = objRecord(objIndex);
    obj_data_t* p = getObjPtr(objIndex);
    if (!o || !p) return kErrUnknownObject;
    // Refuses Present_Value before type and priority are checked; the other properties of such a
    // point stay writable.
    if (property == kPidPresentValue && p->ws_control) return kErrWriteAccessDenied;
    if (isAnalog(o->objtype)) return writeByTable(kAnalogWrites, *o, objIndex, property, v);
    if (isBinary(o->objtype)) return writeByTable(kBinaryWrites, *o, objIndex, property, v);
    // Types above 5 can be read in part but not written, whichever property is named.
    return kErrUnsupportedObjectType;
}

uint16_t fraWriteProperty(uint32_t objid, uint32_t property, int32_t index, frValue* v) {
    v->ownsbuffer = 0;
    refreshInstance();
    if (isOwnDevice(objid)) return kErrWriteAccessDenied;
    int objIndex = indexOf(objid);
    if (objIndex < 0) return kErrUnknownObject;
    return fraWritePropertyOf(objIndex, property, index, v);
}
