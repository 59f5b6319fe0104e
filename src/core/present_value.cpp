// The present-value operations through which the data access layer, the
// web pages and the Sedona natives read and command points. Each takes
// bac_data_mtx for its whole run; none goes through the engine.
#include "core/object_table.h"

#include "core/data_access.h"
#include "core/point_table.h"
#include "core/util.h"

namespace {

constexpr int kRefused = -1;

int clampPriority(int priority) { return priority < 1 || priority > kPrioritySlots ? kPrioritySlots : priority; }

glv_t fromFloat(float f) {
    glv_t v;
    v.f = f;
    return v;
}

// The part of a write that needs no check: an input takes the value only
// out of service; an output or value out of service takes it in the slot,
// unchecked and unsaved. True when that settled the write (*result set).
bool settledUnchecked(bac_object_t& o, uint32_t inputType, glv_t v, int priority, uint16_t* result) {
    if (o.objtype == inputType) {
        if (o.outofservice) o.inputval = v;
        *result = o.outofservice ? kResultOk : kErrWriteAccessDenied;
        return true;
    }
    if (!o.outofservice) return false;
    o.prioarray[priority - 1] = v;
    *result = kResultOk;
    return true;
}

// In service, a stored command is kept as the saved command.
uint16_t storeCommand(bac_object_t& o, int index, glv_t v, int priority) {
    o.prioarray[priority - 1] = v;
    objSaveCommand(index);
    return kResultOk;
}

// Binary input, output and value; markerRelinquishes lets the empty marker
// through in service.
uint16_t writeBinary(bac_object_t& o, int index, glv_t v, int priority, bool markerRelinquishes) {
    uint16_t result;
    if (settledUnchecked(o, kTypeBinaryInput, v, priority, &result)) return result;
    if (v.u > 1 && !(markerRelinquishes && v.u == kEmptyBinary)) return kErrValueOutOfRange;
    return storeCommand(o, index, v, priority);
}

// Analog input, output and value. A NaN passes the range check; the real
// empty marker relinquishes the slot whatever the range.
uint16_t writeAnalog(bac_object_t& o, int index, glv_t v, int priority) {
    uint16_t result;
    if (settledUnchecked(o, kTypeAnalogInput, v, priority, &result)) return result;
    if (!slotEmpty(VALUE_REAL, v)) {
        float lo = 0.0f, hi = 0.0f;
        if (clientGetObjRange(index, &lo, &hi) != 0) return kErrResources;
        if (v.f > hi || v.f < lo) return kErrValueOutOfRange;
    }
    return storeCommand(o, index, v, priority);
}

// The f32 as a word of the kind: integer kinds truncate toward zero.
glv_t kindWord(value_kind_t kind, float f) { return kind == VALUE_REAL ? fromFloat(f) : glv_t(truncToInt32(f)); }

int asPresentValueResult(uint16_t r) { return r == kResultOk ? 0 : kRefused; }

}  // namespace

uint16_t objWriteCommand(int index, glv_t v, int priority, bool markerRelinquishes) {
    bac_object_t* o = objRecord(index);
    if (!o) return kErrUnsupportedObjectType;
    priority = clampPriority(priority);
    switch (objectValueType(o->objtype)) {
        case VALUE_BINARY:
            return writeBinary(*o, index, v, priority, markerRelinquishes);
        case VALUE_REAL:
            if (o->objtype > kTypeAnalogValue) return kErrUnsupportedObjectType;
            return writeAnalog(*o, index, v, priority);
        default:
            return kErrUnsupportedObjectType;  // unsigned, signed and none kinds take no command here
    }
}

int bacReadPV(int index, glv_t* out) {
    BacDataLock lock;
    glv_t v;
    if (!out || objPresentValue(index, &v) != kResultOk) return kRefused;
    *out = v;
    return 0;
}

int bacWritePV(int index, float* value, int priority) {
    BacDataLock lock;
    bac_object_t* o = objRecord(index);
    if (!o || !value) return kRefused;
    value_kind_t kind = objectValueType(o->objtype);
    glv_t v = kindWord(kind == VALUE_BINARY ? kind : VALUE_REAL, *value);
    return asPresentValueResult(objWriteCommand(index, v, priority, false));
}

int bacWritePVG(int index, glv_t* value, int priority) {
    BacDataLock lock;
    bac_object_t* o = objRecord(index);
    if (!o || !value) return kRefused;
    return asPresentValueResult(objWriteCommand(index, *value, priority, true));
}

int bacOverridePA(int index, glv_t* value, int k) {
    BacDataLock lock;
    bac_object_t* o = objRecord(index);
    if (!o || !value) return kRefused;
    if (k >= 0 && k < kPrioritySlots) o->prioarray[k] = *value;
    return 0;
}

int bacOverridePV(int index, float* value) {
    BacDataLock lock;
    bac_object_t* o = objRecord(index);
    obj_data_t* p = getObjPtr(index);
    if (!o || !p || !value) return kRefused;
    value_kind_t kind = objectValueType(o->objtype);
    if (kind != VALUE_REAL && kind != VALUE_BINARY && kind != VALUE_UNSIGNED) return 0;
    // An input's slots are no priority array (zero-filled, so they would
    // look in use), and its retained cell may hold a pulse count.
    if (!isCommandable(o->objtype)) return 0;
    int k = winningSlot(*o);
    if (k < 0) return 0;
    o->prioarray[k] = kindWord(kind, *value);
    if (p->rtc_cell != -1) clientSramWrite(p->rtc_cell, o->prioarray[k]);
    return 0;
}

int bacWrInputPV(int index, float* value) {
    BacDataLock lock;
    bac_object_t* o = objRecord(index);
    if (!o || !value) return kRefused;
    o->inputval = kindWord(objectValueType(o->objtype), *value);
    return 0;
}
