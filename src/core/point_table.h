// The point table: one record per point, shared by the BACnet objects, the
// web documents and the Sedona natives at the same object index; the value
// kinds of the points and the words that stand for "no value".
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/util.h"
#include "xml/xml.h"

// The value kind of an object type; each has its empty-slot marker, which
// stands for NULL wherever a 32-bit value of that kind is kept or passed.
enum value_kind_t : int32_t {
    VALUE_REAL = 0,      // analog objects: f32 bits
    VALUE_BINARY = 1,    // binary objects: 0 inactive, 1 active
    VALUE_UNSIGNED = 2,  // multi-state and positive-integer objects
    VALUE_SIGNED = 3,    // integer-value objects
    VALUE_NONE = 4,      // every other type
};
constexpr uint32_t kEmptyReal = 0x19F69EF1u;  // the bits of the f32 2.55e-23
constexpr float kEmptyRealF = 2.55e-23f;      // compare as a float, never as a double
constexpr uint32_t kEmptyBinary = 255u;
constexpr uint32_t kEmptyUnsigned = 0xFFFFFFFFu;
constexpr uint32_t kEmptySigned = 0x80000000u;

value_kind_t objectValueType(uint32_t type);
// The empty marker of a kind; the real marker for the none kind.
uint32_t emptyMarker(value_kind_t kind);
// The marker that stands for "no command" in a retained cell and in the
// wire sheet's hand-over: the binary and unsigned markers for their kinds,
// the real marker for every other kind (the signed kind included).
uint32_t retainedMarker(value_kind_t kind);
// What a retained cell holds before anything is written to it.
constexpr uint32_t kRtcErased = 0xFFFFFFFFu;

enum unit_type_t : int32_t {
    UNIT_PLATFORM = 0,  // the unit of the physical channels
    UNIT_VIRTUAL = 1,   // any other unit
};

// A field of a shared record that threads read and write without a common
// lock (the BACnet, Sedona and web threads and the main loop's reload all
// reach the points). It reads and assigns like the plain value and copies
// by value. Pass it to printf-style functions as .load().
template <class T>
class shared_t {
public:
    constexpr shared_t(T v = T()) : m_v(v) {}
    shared_t(const shared_t& o) : m_v(o.load()) {}
    shared_t& operator=(const shared_t& o) {
        store(o.load());
        return *this;
    }
    shared_t& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }
    T load() const { return m_v.load(std::memory_order_relaxed); }
    void store(T v) { m_v.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> m_v;
};

// One point; a default-constructed record is all zeros. The flags dirty,
// changed, ws_control and ws_placed change only under obj_data_mtx.
struct obj_data_t {
    shared_t<int32_t> bac_type;  // chk_bac_type value, -1 unknown
    shared_t<int32_t> instance;
    shared_t<uint32_t> obj_id;  // makeObjectId(bac_type, instance)
    shared_t<int16_t> unit;
    shared_t<int16_t> chn;        // place among its unit's channels
    shared_t<int16_t> chn_type;   // chk_chn_type value, -1 unknown
    shared_t<int16_t> bac_units;  // chk_bac_units value, -1 unknown
    shared_t<int16_t> rtc_cell;   // retained cell, -1 none
    shared_t<uint8_t> dirty;
    shared_t<uint8_t> changed;
    shared_t<uint8_t> ws_control;
    shared_t<uint8_t> ws_placed;
    shared_t<uint8_t> mod_control;
    shared_t<uint8_t> fault;
    shared_t<int32_t> val_raw;
    shared_t<float> val_scl;
    shared_t<float> val_svm;
    shared_t<int32_t> inp_level_lo;  // times 100
    shared_t<int32_t> inp_level_hi;  // times 100
    shared_t<uint8_t> hoa;           // hoa_switch is "HAND"
    shared_t<glv_t> override_val;    // integer or float bits by value kind
};

struct unit_data_t {
    std::string type;
    std::vector<obj_data_t> objs;
};

// Filled once at start-up and never resized, so record addresses stay
// valid. The chn_cfg elements of obj_ele (and their unit_cfg elements) are
// protected in cfg, so they live as long as the table; read them under
// cfg's tree lock.
extern std::vector<unit_data_t> unit_data;
extern std::vector<obj_data_t*> obj_data;
extern std::vector<Element*> obj_ele;
extern obj_data_t** client_obj;
extern int32_t client_obj_qty;
// Keyed lookups; read and rebuilt under bac_data_mtx.
extern std::map<int32_t, int32_t> obj_instance_map;
extern std::map<uint32_t, int32_t> obj_id_map;
extern std::map<std::string, int32_t> obj_name_map;

// The lock of the points' dirty, changed, ws_control and ws_placed flags.
// It may be held while bac_data_mtx is taken, never the reverse.
extern mtx_handle_t obj_data_mtx;

// Builds the point table and its maps from the units of cfg.
void loadPointTable();
// Fills rec from its chn_cfg element; k is the channel's place in its
// unit. Fields the element does not name keep their values.
void loadObjData(Element* chn, obj_data_t* rec, unit_type_t kind, int k);
void updateMaps();
// Reloads the records from cfg in the shape they got at start-up.
void reloadPointTable();
// Publishes the table built from obj_data: from here on the data access
// layer hands out its records.
void publishPointTable();
