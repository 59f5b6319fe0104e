// The object table: the BACnet side of every point, the building of its
// records and the rules that every present-value reader uses (winning
// slot, present value, status flags, saved command).
#include "core/object_table.h"

#include <cmath>

#include "core/data_access.h"
#include "core/point_table.h"
#include "core/util.h"

pthread_mutex_t bac_data_mtx = PTHREAD_MUTEX_INITIALIZER;

bac_object_table_t bacnet_object{0, nullptr, 0};
bac_object_table_t* orvio_object = &bacnet_object;

namespace {

const uint32_t kCommandableTypes[] = {1, 2, 4, 5, 14, 19, 45, 48};

// A point without a usable bac_cov_inc notifies every change of value.
constexpr float kDefaultCovIncrement = 0.0f;

value_kind_t kindOf(const bac_object_t& o) { return objectValueType(o.objtype); }

bool sameValue(value_kind_t kind, glv_t a, glv_t b) { return kind == VALUE_REAL ? a.f == b.f : a.u == b.u; }

// A retained cell holds "no command" as its kind's marker or, for the
// signed kind, as the real marker that the first-start check writes. An
// erased cell, one the check never reached, commands nothing either, nor
// does a real that is no number or infinite, which no write takes now.
bool cellEmpty(value_kind_t kind, glv_t c) {
    return c.u == kRtcErased || slotEmpty(kind, c) || c.u == retainedMarker(kind) ||
           (kind == VALUE_REAL && !std::isfinite(c.f));
}

glv_t relinquishDefault(int index) {
    glv_t r(0);  // a point without initial_val relinquishes to 0
    clientGetObjRelinquish(index, &r);
    return r;
}

void fillPriorityArray(bac_object_t& o, const obj_data_t& p, int index) {
    value_kind_t kind = kindOf(o);
    glv_t marker(emptyMarker(kind));
    glv_t r = relinquishDefault(index);
    for (glv_t& slot : o.prioarray) slot = marker;
    o.relinquish = r;
    if (p.rtc_cell == -1) return;
    glv_t c = clientSramRead(p.rtc_cell);
    if (cellEmpty(kind, c)) c = r;
    // A command in force before the restart comes back at priority 16.
    o.prioarray[kPrioritySlots - 1] = sameValue(kind, c, r) ? marker : c;
}

void buildRecord(int index) {
    bac_object_t* o = objRecord(index);
    obj_data_t* p = getObjPtr(index);
    if (!o || !p) return;
    o->objid = p->obj_id;
    o->objtype = static_cast<uint32_t>(p->bac_type.load());
    o->units = p->bac_units;
    o->statusflags = 0;
    o->polarity = 0;
    o->outofservice = 0;
    if (isCommandable(o->objtype)) fillPriorityArray(*o, *p, index);
    o->covinc = kDefaultCovIncrement;
    clientGetCovIncrement(index, &o->covinc);
}

// Outside bac_data_mtx: the next Sedona output scan writes a wire-sheet
// point's value to its rebuilt object.
void markDirty(int first, int end) {
    PlatLock lock(obj_data_mtx);
    for (int i = first; i < end; ++i)
        if (obj_data_t* p = getObjPtr(i)) p->dirty = 1;
}

}  // namespace

bac_object_t* objRecord(int index) {
    const bac_object_table_t* t = orvio_object;
    if (!t || !t->objects || index < 0 || index >= t->count) return nullptr;
    return &t->objects[index];
}

bool isCommandable(uint32_t type) {
    for (uint32_t t : kCommandableTypes)
        if (t == type) return true;
    return false;
}

bool slotEmpty(value_kind_t kind, glv_t word) {
    if (kind == VALUE_REAL) return word.f == kEmptyRealF;
    return word.u == emptyMarker(kind);
}

int winningSlot(const bac_object_t& o) {
    value_kind_t kind = kindOf(o);
    for (int k = 0; k < kPrioritySlots; ++k)
        if (!slotEmpty(kind, o.prioarray[k])) return k;
    return -1;
}

glv_t commandedValue(const bac_object_t& o) {
    int k = winningSlot(o);
    return k < 0 ? o.relinquish : o.prioarray[k];
}

uint16_t objPresentValue(int index, glv_t* out) {
    bac_object_t* o = objRecord(index);
    obj_data_t* p = getObjPtr(index);
    if (!o || !p || o->objtype > kTypeBinaryValue) return kErrUnsupportedObjectType;
    if (p->hoa)
        *out = p->override_val;
    else if (o->objtype == kTypeAnalogInput || o->objtype == kTypeBinaryInput)
        *out = o->inputval;
    else
        *out = commandedValue(*o);
    return kResultOk;
}

uint16_t objStatusFlags(int index, uint8_t* flags) {
    bac_object_t* o = objRecord(index);
    obj_data_t* p = getObjPtr(index);
    uint16_t fault = 0;
    if (!o || !p || clientGetObjStatus(index, &fault) != 0) return kErrResources;
    uint8_t f = 0;
    if (o->eventstate != 0) f |= kStatusInAlarm;
    if (fault != 0) f |= kStatusFault;
    if (p->hoa) f |= kStatusOverridden;
    if (o->outofservice) f |= kStatusOutOfService;
    o->statusflags = f;
    *flags = f;
    return kResultOk;
}

void objSaveCommand(int index) {
    bac_object_t* o = objRecord(index);
    obj_data_t* p = getObjPtr(index);
    if (!o || !p || p->rtc_cell == -1) return;
    int k = winningSlot(*o);
    clientSramWrite(p->rtc_cell, k < 0 ? glv_t(retainedMarker(kindOf(*o))) : o->prioarray[k]);
}

void init_single_object(int index) {
    {
        BacDataLock lock;
        if (!objRecord(index)) return;
        buildRecord(index);
    }
    markDirty(index, index + 1);
}

void init_objects(bac_object_table_t* table) {
    if (!table) return;
    int32_t count;
    {
        BacDataLock lock;
        orvio_object = table;
        if (!table->objects) {
            table->count = client_obj_qty;
            table->objects = new bac_object_t[table->count > 0 ? table->count : 1]();
        } else {
            for (int32_t i = 0; i < table->count; ++i) table->objects[i] = bac_object_t{};
        }
        table->instance = static_cast<uint32_t>(clientGetDevInstance());
        count = table->count;
        for (int32_t i = 0; i < count; ++i) buildRecord(i);
    }
    markDirty(0, count);
}
