// Kit sys: reflection on component slots (Component), type allocation
// (Type.malloc) and the test runner (Test.doMain). The invoke natives, the
// initialiser and the tests run as nested interpreter runs above the
// caller's stack.
#include <initializer_list>

#include "sedona/natives.h"

namespace {

// Type ids of a TypeRecord.
enum TypeId : uint32_t {
    kVoid = 0,
    kBool = 1,
    kByte = 2,
    kShort = 3,
    kInt = 4,
    kLong = 5,
    kFloat = 6,
    kDouble = 7,
    kBuf = 8,
};
// Byte width of a field of each type id (a buf is inline, not a field).
constexpr uint32_t kFieldWidth[] = {0, 1, 1, 2, 4, 8, 4, 8, 0};

// Where the natives read a SlotRecord and a TypeRecord.
constexpr uint32_t kSlotType = 4, kSlotHandle = 6;
constexpr uint32_t kTypeSize = 8, kTypeInit = 10;
// The tests block in the image header.
constexpr uint32_t kHeaderTests = 18;

struct Slot {
    uint32_t comp;
    uint32_t type;
    uint32_t handle;
};

// The component (p0) and the type id and handle of its slot (p1); false
// when either cannot be read, and then the run ends.
bool slotOf(SvmContext* vm, const Cell* p, Slot& s) {
    s.comp = p[0].aval;
    if (s.comp == 0) {
        svmFault(vm, kSvmFaultNull);
        return false;
    }
    uint32_t slot = p[1].aval;
    s.type = getByte(vm, getConst(vm, slot, kSlotType), 0);
    s.handle = getShort(vm, slot, kSlotHandle);
    return !vm->fault;
}

bool accepts(const Slot& s, std::initializer_list<uint32_t> types) {
    for (uint32_t t : types)
        if (s.type == t) return true;
    return false;
}

uint64_t readField(SvmContext* vm, const Slot& s) {
    switch (kFieldWidth[s.type]) {
        case 1:
            return getByte(vm, s.comp, s.handle);
        case 2:
            return getShort(vm, s.comp, s.handle);
        case 4:
            return uint32_t(getInt(vm, s.comp, s.handle));
        default:
            return uint64_t(getWide(vm, s.comp, s.handle));
    }
}

// Stores the low bits of value that the field holds.
void writeField(SvmContext* vm, const Slot& s, uint64_t value) {
    switch (kFieldWidth[s.type]) {
        case 1:
            setByte(vm, s.comp, s.handle, uint32_t(value));
            break;
        case 2:
            setShort(vm, s.comp, s.handle, uint32_t(value));
            break;
        case 4:
            setInt(vm, s.comp, s.handle, int32_t(uint32_t(value)));
            break;
        default:
            setWide(vm, s.comp, s.handle, int64_t(value));
            break;
    }
}

// The field (zero-extended) when the slot's type is one of types, else 0.
uint64_t getIf(SvmContext* vm, const Cell* p, std::initializer_list<uint32_t> types) {
    Slot s;
    return slotOf(vm, p, s) && accepts(s, types) ? readField(vm, s) : 0;
}

// When the slot's type is one of types, the field compared with value as
// the native sees it; on a difference the field takes its low bits and the
// result is 1.
Cell setIf(SvmContext* vm, const Cell* p, std::initializer_list<uint32_t> types, uint64_t value) {
    Slot s;
    if (!slotOf(vm, p, s) || !accepts(s, types)) return zeroCell;
    if (readField(vm, s) == value || vm->fault) return zeroCell;
    writeField(vm, s, value);
    return oneCell;
}

SvmCall callOf(SvmContext* vm) { return vm->call ? vm->call : vmCall; }

// Runs the component's action with the component and extra argument cells;
// the result is ignored.
Cell invoke(SvmContext* vm, Cell* p, uint32_t type, int extra, bool boolArg = false) {
    Slot s;
    if (!slotOf(vm, p, s) || s.type != type) return zeroCell;
    uint32_t vtable = getShort(vm, s.comp, 0);
    uint32_t method = getShort(vm, vm->codeBase + 4 * vtable, 2 * s.handle);
    if (vm->fault) return zeroCell;
    Cell args[3] = {p[0], p[2], p[3]};
    if (boolArg) args[1].aval &= 0xFF;
    callOf(vm)(vm, uint16_t(method), args, 1 + extra);
    return zeroCell;
}

}  // namespace

Cell sys_Component_invokeVoid(SvmContext* vm, Cell* p) { return invoke(vm, p, kVoid, 0); }
Cell sys_Component_invokeBool(SvmContext* vm, Cell* p) { return invoke(vm, p, kBool, 1, true); }
Cell sys_Component_invokeInt(SvmContext* vm, Cell* p) { return invoke(vm, p, kInt, 1); }
Cell sys_Component_invokeLong(SvmContext* vm, Cell* p) { return invoke(vm, p, kLong, 2); }
Cell sys_Component_invokeFloat(SvmContext* vm, Cell* p) { return invoke(vm, p, kFloat, 1); }
Cell sys_Component_invokeDouble(SvmContext* vm, Cell* p) { return invoke(vm, p, kDouble, 2); }
Cell sys_Component_invokeBuf(SvmContext* vm, Cell* p) { return invoke(vm, p, kBuf, 1); }

Cell sys_Component_getBool(SvmContext* vm, Cell* p) { return intCell(int32_t(getIf(vm, p, {kBool}))); }
Cell sys_Component_getInt(SvmContext* vm, Cell* p) { return intCell(int32_t(getIf(vm, p, {kByte, kShort, kInt}))); }
int64_t sys_Component_getLong(SvmContext* vm, Cell* p) { return int64_t(getIf(vm, p, {kLong})); }
Cell sys_Component_getFloat(SvmContext* vm, Cell* p) { return intCell(int32_t(getIf(vm, p, {kFloat}))); }
int64_t sys_Component_getDouble(SvmContext* vm, Cell* p) { return int64_t(getIf(vm, p, {kDouble})); }

// The inline buffer itself.
Cell sys_Component_getBuf(SvmContext* vm, Cell* p) {
    Slot s;
    return slotOf(vm, p, s) && s.type == kBuf ? addrCell(getInline(vm, s.comp, s.handle)) : zeroCell;
}

// Both sides cut to 8 bits.
Cell sys_Component_doSetBool(SvmContext* vm, Cell* p) { return setIf(vm, p, {kBool}, p[2].aval & 0xFF); }

// The zero-extended field against the whole int: 256 into a byte holding 0
// differs, and stores 0.
Cell sys_Component_doSetInt(SvmContext* vm, Cell* p) { return setIf(vm, p, {kByte, kShort, kInt}, p[2].aval); }

Cell sys_Component_doSetLong(SvmContext* vm, Cell* p) { return setIf(vm, p, {kLong}, uint64_t(wideParam(p + 2))); }

// Bit for bit, so a NaN equals the same NaN.
Cell sys_Component_doSetFloat(SvmContext* vm, Cell* p) { return setIf(vm, p, {kFloat}, p[2].aval); }

Cell sys_Component_doSetDouble(SvmContext* vm, Cell* p) { return setIf(vm, p, {kDouble}, uint64_t(wideParam(p + 2))); }

// A zero-filled instance, set up by the type's initialiser (a type without
// one, block 0, is left zero-filled).
Cell sys_Type_malloc(SvmContext* vm, Cell* p) {
    uint32_t type = p[0].aval;
    uint32_t size = getShort(vm, type, kTypeSize);
    uint32_t init = getShort(vm, type, kTypeInit);
    if (vm->fault) return zeroCell;
    uint32_t obj = svmMalloc(vm, size);
    if (obj && init) {
        Cell arg = addrCell(obj);
        callOf(vm)(vm, uint16_t(init), &arg, 1);
    }
    return addrCell(obj);
}

// Runs every test of the image's tests table; the assertion failures so far.
Cell sys_Test_doMain(SvmContext* vm, Cell*) {
    uint32_t block = getShort(vm, vm->codeBase, kHeaderTests);
    if (block == 0 || vm->fault) return negOneCell;
    uint32_t table = vm->codeBase + 4 * block;
    uint32_t count = getShort(vm, table, 0);
    if (count == 0 || vm->fault) return negOneCell;
    for (uint32_t i = 0; i < count && !vm->fault; ++i) {
        uint32_t method = getShort(vm, table, 4 + 4 * i);
        if (!vm->fault) callOf(vm)(vm, uint16_t(method), nullptr, 0);
    }
    return intCell(int32_t(vm->assertFailures));
}
