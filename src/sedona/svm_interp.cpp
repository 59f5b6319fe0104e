// The scode interpreter: a stack machine over 32-bit cells with threaded
// dispatch. Registers live in locals; every memory opcode goes through the
// arena view, the stack pointer is kept inside the stack segment, and faults
// end the whole run with a code of their own instead of touching memory
// outside the VM.
#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "sedona/svm_arena.h"
#include "sedona/svm_opcodes.h"

namespace {

#define SVM_NAME(n, name, operands) #name,
const char* const kOpcodeNames[] = {SVM_OPCODES(SVM_NAME)};
#undef SVM_NAME

inline int32_t S(uint32_t x) { return static_cast<int32_t>(x); }
inline int64_t S64(uint64_t x) { return static_cast<int64_t>(x); }
inline uint64_t getL(const Cell* c) { return c[0].aval | uint64_t(c[1].aval) << 32; }
inline void setL(Cell* c, uint64_t v) {
    c[0].aval = uint32_t(v);
    c[1].aval = uint32_t(v >> 32);
}
inline float getF(const Cell* c) { return bitsToF32(c->aval); }
inline double getD(const Cell* c) { return bitsToF64(getL(c)); }

// Arithmetic shift right without relying on the sign of a shifted int.
inline uint32_t sar32(uint32_t a, uint32_t s) {
    uint32_t r = a >> s;
    return a & 0x80000000u ? r | ~(0xFFFFFFFFu >> s) : r;
}
inline uint64_t sar64(uint64_t a, uint32_t s) {
    uint64_t r = a >> s;
    return a >> 63 ? r | ~(~uint64_t(0) >> s) : r;
}

inline bool floatEq(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Truncation toward zero; NaN and values outside the range give the most
// negative value.
inline uint32_t toInt32(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return uint32_t(static_cast<int32_t>(d));
    return 0x80000000u;
}
inline uint64_t toInt64(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return uint64_t(static_cast<int64_t>(d));
    return uint64_t(1) << 63;
}
// Nearest float; overflow gives infinity, NaN stays NaN.
inline float toFloat(double d) {
    if (std::isnan(d)) {
        float nan = std::numeric_limits<float>::quiet_NaN();
        return std::signbit(d) ? -nan : nan;
    }
    double m = std::fabs(d);
    if (m > FLT_MAX) {
        float r = m < 0x1.ffffffp127 ? FLT_MAX : std::numeric_limits<float>::infinity();
        return d < 0 ? -r : r;
    }
    return static_cast<float>(d);
}

template <int W>
inline uint64_t loadN(const uint8_t* p) {
    if constexpr (W == 1) return *p;
    else if constexpr (W == 2) return rd16(p);
    else if constexpr (W == 4) return rd32(p);
    else return rd64(p);
}
template <int W>
inline void storeN(uint8_t* p, uint64_t v) {
    if constexpr (W == 1) *p = uint8_t(v);
    else if constexpr (W == 2) wr16(p, uint32_t(v));
    else if constexpr (W == 4) wr32(p, uint32_t(v));
    else wr64(p, v);
}

// Byte offset of element i of an array at arr; negative when before 0.
inline int64_t elementAt(uint32_t arr, uint32_t i, int w) { return int64_t(arr) + int64_t(S(i)) * w; }

int32_t interpret(SvmContext* vm, uint16_t method, const Cell* args, int32_t argc);

}  // namespace

const char* svmOpcodeName(int opcode) {
    return opcode >= 0 && opcode < kSvmOpcodeCount ? kOpcodeNames[opcode] : nullptr;
}

int32_t vmCall(SvmContext* vm, uint16_t method, Cell* args, int32_t argc) {
    if (vm->callDepth >= kSvmMaxCallDepth) {
        svmFault(vm, kSvmFaultStack);
        return vm->fault;
    }
    // Nested runs (natives calling back in) must leave sp where they found it.
    Cell* const savedSp = vm->sp;
    ++vm->callDepth;
    int32_t result = interpret(vm, method, args, argc);
    --vm->callDepth;
    vm->sp = savedSp;
    return result;
}

namespace {

// ---------------------------------------------------------------------------
// Handler building blocks. Each handler advances pc past its operands and
// ends with NEXT(). sp addresses the top cell; lo and hi are the first and
// last cell of the segment.
#define NEXT() goto* kDispatch[*pc]
#define FAULT(c)      \
    do {              \
        code = (c);   \
        goto fault;   \
    } while (0)
#define NEED(n) \
    if (sp - lo + 1 < (n)) FAULT(kSvmFaultStack)
#define ROOM(n) \
    if (hi - sp < (n)) FAULT(kSvmFaultStack)
#define STEP()        \
    if (--budget == 0) FAULT(kSvmFaultBudget)
// Jump by off from the jump opcode; targets stay inside the image.
#define JUMP(off)                                                     \
    do {                                                              \
        uint64_t t_ = uint64_t(int64_t(v.offsetOf(pc)) + (off));      \
        if (t_ < codeBase || t_ >= codeEnd) FAULT(kSvmFaultArena);    \
        STEP();                                                       \
        pc = v.at(t_, 1);                                             \
        NEXT();                                                       \
    } while (0)

#define OP1(len, body) \
    {                  \
        body;          \
        pc += (len);   \
        NEXT();        \
    }

#define PUSH(v) \
    OP1(1, ROOM(1); (++sp)->aval = (v))
#define PUSH_WIDE(v) \
    OP1(1, ROOM(2); setL(sp + 1, (v)); sp += 2)

#define INT_BIN(expr) \
    OP1(1, NEED(2); uint32_t a = sp[-1].aval; uint32_t b = sp[0].aval; sp[-1].aval = uint32_t(expr); --sp)
#define INT_UN(expr) \
    OP1(1, NEED(1); uint32_t a = sp->aval; sp->aval = uint32_t(expr))
#define LONG_BIN(expr) \
    OP1(1, NEED(4); uint64_t a = getL(sp - 3); uint64_t b = getL(sp - 1); setL(sp - 3, (expr)); sp -= 2)
#define LONG_CMP(expr) \
    OP1(1, NEED(4); int64_t a = S64(getL(sp - 3)); int64_t b = S64(getL(sp - 1)); sp[-3].aval = (expr) ? 1 : 0; sp -= 3)
#define LONG_UN(expr) \
    OP1(1, NEED(2); uint64_t a = getL(sp - 1); setL(sp - 1, (expr)))
#define LONG_SHIFT(expr) \
    OP1(1, NEED(3); uint64_t a = getL(sp - 2); uint32_t s = sp[0].aval & 63; setL(sp - 2, (expr)); --sp)
#define FLOAT_BIN(expr) \
    OP1(1, NEED(2); float a = getF(sp - 1); float b = getF(sp); sp[-1].aval = f32ToBits(expr); --sp)
#define FLOAT_CMP(expr) \
    OP1(1, NEED(2); float a = getF(sp - 1); float b = getF(sp); sp[-1].aval = (expr) ? 1 : 0; --sp)
#define DOUBLE_BIN(expr) \
    OP1(1, NEED(4); double a = getD(sp - 3); double b = getD(sp - 1); setL(sp - 3, f64ToBits(expr)); sp -= 2)
#define DOUBLE_CMP(expr) \
    OP1(1, NEED(4); double a = getD(sp - 3); double b = getD(sp - 1); sp[-3].aval = (expr) ? 1 : 0; sp -= 3)

#define JUMP_IF(len, off, cond)        \
    {                                  \
        NEED(1);                       \
        uint32_t a = sp->aval;         \
        --sp;                          \
        if (cond) JUMP(off);           \
        pc += (len);                   \
        NEXT();                        \
    }
#define JUMP_CMP(len, off, cond)       \
    {                                  \
        NEED(2);                       \
        int32_t a = S(sp[-1].aval);    \
        int32_t b = S(sp[0].aval);     \
        sp -= 2;                       \
        if (cond) JUMP(off);           \
        pc += (len);                   \
        NEXT();                        \
    }
#define S8() int8_t(pc[1])
#define S16() int16_t(rd16(pc + 1))

// The address of a field; null object and bytes outside the arena fault.
#define FIELD(p, obj, off, w, view)                                   \
    if ((obj) == 0) FAULT(kSvmFaultNull);                             \
    p = v.view(uint64_t(obj) + (off), (w));                           \
    if (!p) FAULT(kSvmFaultArena)
#define ELEMENT(p, arr, i, w, view)                                   \
    if ((arr) == 0) FAULT(kSvmFaultNull);                             \
    {                                                                 \
        int64_t e_ = elementAt((arr), (i), (w));                      \
        p = e_ < 0 ? nullptr : v.view(uint64_t(e_), (w));             \
    }                                                                 \
    if (!p) FAULT(kSvmFaultArena)

// One cell wide: 8-bit, 16-bit, 32-bit and reference fields.
#define LOAD_FIELD(w, len, off) \
    OP1(len, NEED(1); const uint8_t* p; FIELD(p, sp->aval, off, w, at); sp->aval = uint32_t(loadN<w>(p)))
#define STORE_FIELD(w, len, off) \
    OP1(len, NEED(2); uint8_t* p; FIELD(p, sp[-1].aval, off, w, atW); storeN<w>(p, sp[0].aval); sp -= 2)
#define LOAD_ARRAY(w) \
    OP1(1, NEED(2); const uint8_t* p; ELEMENT(p, sp[-1].aval, sp[0].aval, w, at); sp[-1].aval = uint32_t(loadN<w>(p)); --sp)
#define STORE_ARRAY(w) \
    OP1(1, NEED(3); uint8_t* p; ELEMENT(p, sp[-2].aval, sp[-1].aval, w, atW); storeN<w>(p, sp[0].aval); sp -= 3)
#define ADD_ARRAY(w) \
    OP1(1, NEED(2); sp[-1].aval += sp[0].aval * uint32_t(w); --sp)

// 64-bit values are two cells.
#define LOAD_FIELD64(len, off) \
    OP1(len, NEED(1); ROOM(1); const uint8_t* p; FIELD(p, sp->aval, off, 8, at); setL(sp, rd64(p)); ++sp)
#define STORE_FIELD64(len, off) \
    OP1(len, NEED(3); uint8_t* p; FIELD(p, sp[-2].aval, off, 8, atW); wr64(p, getL(sp - 1)); sp -= 3)

// A native gets the context and its first parameter cell; the context's sp
// marks where nested runs may build frames. The arena may move meanwhile.
#define NATIVE_CALL(extraCells, found, invoke, finish)                       \
    {                                                                        \
        Cell* first = sp + 1 - pc[3];                                        \
        if (first < lo || first + (extraCells) > hi) FAULT(kSvmFaultStack);  \
        const NativeEntry* e = svmFindNative(vm->nativeTable, pc[1], pc[2]); \
        if (!(found)) FAULT(kSvmFaultNative);                                \
        vm->sp = sp;                                                         \
        if (limited) vm->jumpBudget = budget;                                \
        uint64_t pcAt = v.offsetOf(pc);                                      \
        invoke;                                                              \
        if (limited) budget = vm->jumpBudget;                                \
        v = ArenaView(vm->arena);                                            \
        pc = v.at(pcAt + 4, 1);                                              \
        if (vm->fault) FAULT(vm->fault);                                     \
        if (!pc) FAULT(kSvmFaultArena);                                      \
        finish;                                                              \
        NEXT();                                                              \
    }

#define CONST_BLOCK(b) ((b) ? uint32_t(codeBase + 4 * uint64_t(b)) : 0u)

int32_t interpret(SvmContext* vm, uint16_t method, const Cell* args, int32_t argc) {
#define SVM_LABEL(n, name, operands) &&op_##name,
#define BAD4 &&op_bad, &&op_bad, &&op_bad, &&op_bad
    static const void* const kDispatch[256] = {SVM_OPCODES(SVM_LABEL) &&op_bad, BAD4, BAD4, BAD4, BAD4};
#undef BAD4
#undef SVM_LABEL

    int32_t code = 0;
    int32_t result = 0;
    if (vm->fault) return vm->fault;

    // Stack segment and the cell the run starts above.
    Cell* const buf = vm->stackSegment.data();
    const uint32_t cells = vm->stackMaxSize / 4;
    if (cells < 4 || vm->stackSegment.size() != 2 * kStackGuardCells + cells ||
        vm->stackBase != buf + kStackGuardCells) {
        svmFault(vm, kSvmFaultStack);
        return kSvmFaultStack;
    }
    Cell* const lo = vm->stackBase;
    Cell* const hi = lo + cells - 1;
    Cell* sp = vm->sp;
    if (!sp || std::less<Cell*>()(sp, lo) || std::less<Cell*>()(hi, sp)) {
        svmFault(vm, kSvmFaultStack);
        return kSvmFaultStack;
    }

    ArenaView v(vm->arena);
    const uint64_t codeBase = vm->codeBase;
    const uint64_t codeEnd = codeBase + vm->codeSize;
    const uint32_t dataBase = vm->dataBase;
    // A budget is shared with nested runs and handed back at the end.
    const bool limited = vm->jumpBudget != 0;
    uint64_t budget = limited ? vm->jumpBudget : ~uint64_t(0);
    if (codeEnd > v.size || codeBase == 0) {
        svmFault(vm, kSvmFaultArena);
        return kSvmFaultArena;
    }

    const uint8_t* pc = nullptr;
    Cell* fp = nullptr;
    Cell* pp = nullptr;
    Cell* lp = nullptr;
    uint32_t np = 0;
    uint32_t callBlock = 0;
    const uint8_t* retPc = nullptr;
    uint32_t retAt = 0;
    uint32_t callerAt = 0;

    // Entry frame: the arguments above sp, then return 0, caller 0, method.
    {
        if (method == 0) FAULT(kSvmFaultBlockZero);
        uint64_t m = codeBase + 4 * uint64_t(method);
        const uint8_t* mp = v.at(m, 2);
        if (!mp || m + 2 > codeEnd) FAULT(kSvmFaultArena);
        uint32_t mnp = mp[0], mnl = mp[1];
        if (argc < 0 || uint32_t(argc) != mnp || (argc > 0 && !args)) return kSvmBadArgCount;
        if (hi - sp < int64_t(argc) + 3 + mnl) FAULT(kSvmFaultStack);
        // The arguments may be cells of the caller's own stack.
        if (argc > 0) std::memmove(sp + 1, args, sizeof(Cell) * uint32_t(argc));
        fp = sp + 1 + argc;
        fp[0].aval = 0;
        fp[1].aval = 0;
        fp[2].aval = uint32_t(m);
        np = mnp;
        pp = fp - np;
        lp = fp + 3;
        sp = fp + 2 + mnl;
        pc = mp + 2;
        NEXT();
    }

    // Constants.
op_Nop: OP1(1, )
op_LoadIM1: PUSH(0xFFFFFFFFu)
op_LoadI0: PUSH(0)
op_LoadI1: PUSH(1)
op_LoadI2: PUSH(2)
op_LoadI3: PUSH(3)
op_LoadI4: PUSH(4)
op_LoadI5: PUSH(5)
op_LoadIntU1: OP1(2, ROOM(1); (++sp)->aval = pc[1])
op_LoadIntU2: OP1(3, ROOM(1); (++sp)->aval = rd16(pc + 1))
op_LoadL0: PUSH_WIDE(0)
op_LoadL1: PUSH_WIDE(1)
op_LoadF0: PUSH(0)
op_LoadF1: PUSH(0x3F800000u)
op_LoadD0: PUSH_WIDE(0)
op_LoadD1: PUSH_WIDE(0x3FF0000000000000ull)
op_LoadNull: PUSH(0)
op_LoadNullBool: PUSH(2)
op_LoadNullFloat: PUSH(0x7FC00000u)
op_LoadNullDouble: PUSH_WIDE(0x7FF8000000000000ull)
op_LoadInt:
op_LoadFloat: OP1(3, ROOM(1); const uint8_t* p = v.at(codeBase + 4 * uint64_t(rd16(pc + 1)), 4);
                  if (!p) FAULT(kSvmFaultArena); (++sp)->aval = rd32(p))
op_LoadLong:
op_LoadDouble: OP1(3, ROOM(2); const uint8_t* p = v.at(codeBase + 4 * uint64_t(rd16(pc + 1)), 8);
                   if (!p) FAULT(kSvmFaultArena); setL(sp + 1, rd64(p)); sp += 2)
op_LoadStr:
op_LoadBuf:
op_LoadType:
op_LoadSlot: OP1(3, ROOM(1); (++sp)->aval = uint32_t(codeBase + 4 * uint64_t(rd16(pc + 1))))
op_LoadDefine:
op_CompileOnly233:
op_CompileOnly237:
op_CompileOnly238:
    result = kSvmCompileOnlyOpcode;
    goto done;

    // Parameters and locals.
op_LoadParam0: OP1(1, ROOM(1); *++sp = pp[0])
op_LoadParam1: OP1(1, ROOM(1); *++sp = pp[1])
op_LoadParam2: OP1(1, ROOM(1); *++sp = pp[2])
op_LoadParam3: OP1(1, ROOM(1); *++sp = pp[3])
op_LoadParam: OP1(2, ROOM(1); *++sp = pp[pc[1]])
op_LoadParamWide: OP1(2, ROOM(2); sp[1] = pp[pc[1]]; sp[2] = pp[pc[1] + 1]; sp += 2)
op_StoreParam: OP1(2, NEED(1); pp[pc[1]] = *sp--)
op_StoreParamWide: OP1(2, NEED(2); pp[pc[1]] = sp[-1]; pp[pc[1] + 1] = sp[0]; sp -= 2)
op_LoadLocal0: OP1(1, ROOM(1); *++sp = lp[0])
op_LoadLocal1: OP1(1, ROOM(1); *++sp = lp[1])
op_LoadLocal2: OP1(1, ROOM(1); *++sp = lp[2])
op_LoadLocal3: OP1(1, ROOM(1); *++sp = lp[3])
op_LoadLocal4: OP1(1, ROOM(1); *++sp = lp[4])
op_LoadLocal5: OP1(1, ROOM(1); *++sp = lp[5])
op_LoadLocal6: OP1(1, ROOM(1); *++sp = lp[6])
op_LoadLocal7: OP1(1, ROOM(1); *++sp = lp[7])
op_LoadLocal: OP1(2, ROOM(1); *++sp = lp[pc[1]])
op_LoadLocalWide: OP1(2, ROOM(2); sp[1] = lp[pc[1]]; sp[2] = lp[pc[1] + 1]; sp += 2)
op_StoreLocal0: OP1(1, NEED(1); lp[0] = *sp--)
op_StoreLocal1: OP1(1, NEED(1); lp[1] = *sp--)
op_StoreLocal2: OP1(1, NEED(1); lp[2] = *sp--)
op_StoreLocal3: OP1(1, NEED(1); lp[3] = *sp--)
op_StoreLocal4: OP1(1, NEED(1); lp[4] = *sp--)
op_StoreLocal5: OP1(1, NEED(1); lp[5] = *sp--)
op_StoreLocal6: OP1(1, NEED(1); lp[6] = *sp--)
op_StoreLocal7: OP1(1, NEED(1); lp[7] = *sp--)
op_StoreLocal: OP1(2, NEED(1); lp[pc[1]] = *sp--)
op_StoreLocalWide: OP1(2, NEED(2); lp[pc[1]] = sp[-1]; lp[pc[1] + 1] = sp[0]; sp -= 2)

    // Int arithmetic: signed comparisons, wrapping results.
op_IntEq: INT_BIN(a == b)
op_IntNotEq: INT_BIN(a != b)
op_IntGt: INT_BIN(S(a) > S(b))
op_IntGtEq: INT_BIN(S(a) >= S(b))
op_IntLt: INT_BIN(S(a) < S(b))
op_IntLtEq: INT_BIN(S(a) <= S(b))
op_IntMul: INT_BIN(a * b)
op_IntDiv: OP1(1, NEED(2); int32_t a = S(sp[-1].aval); int32_t b = S(sp[0].aval);
               if (b == 0 || (a == INT32_MIN && b == -1)) FAULT(kSvmFaultDivide);
               sp[-1].aval = uint32_t(a / b); --sp)
op_IntMod: OP1(1, NEED(2); int32_t a = S(sp[-1].aval); int32_t b = S(sp[0].aval);
               if (b == 0) FAULT(kSvmFaultDivide);
               sp[-1].aval = b == -1 ? 0 : uint32_t(a % b); --sp)
op_IntAdd: INT_BIN(a + b)
op_IntSub: INT_BIN(a - b)
op_IntOr: INT_BIN(a | b)
op_IntXor: INT_BIN(a ^ b)
op_IntAnd: INT_BIN(a & b)
op_IntNot: INT_UN(~a)
op_IntNeg: INT_UN(0u - a)
op_IntShiftL: INT_BIN(a << (b & 31))
op_IntShiftR: INT_BIN(sar32(a, b & 31))
op_IntInc: INT_UN(a + 1)
op_IntDec: INT_UN(a - 1)

    // Long arithmetic.
op_LongEq: LONG_CMP(a == b)
op_LongNotEq: LONG_CMP(a != b)
op_LongGt: LONG_CMP(a > b)
op_LongGtEq: LONG_CMP(a >= b)
op_LongLt: LONG_CMP(a < b)
op_LongLtEq: LONG_CMP(a <= b)
op_LongMul: LONG_BIN(a * b)
op_LongDiv: OP1(1, NEED(4); int64_t a = S64(getL(sp - 3)); int64_t b = S64(getL(sp - 1));
                if (b == 0 || (a == INT64_MIN && b == -1)) FAULT(kSvmFaultDivide);
                setL(sp - 3, uint64_t(a / b)); sp -= 2)
op_LongMod: OP1(1, NEED(4); int64_t a = S64(getL(sp - 3)); int64_t b = S64(getL(sp - 1));
                if (b == 0) FAULT(kSvmFaultDivide);
                setL(sp - 3, b == -1 ? 0 : uint64_t(a % b)); sp -= 2)
op_LongAdd: LONG_BIN(a + b)
op_LongSub: LONG_BIN(a - b)
op_LongOr: LONG_BIN(a | b)
op_LongXor: LONG_BIN(a ^ b)
op_LongAnd: LONG_BIN(a & b)
op_LongNot: LONG_UN(~a)
op_LongNeg: LONG_UN(0 - a)
op_LongShiftL: LONG_SHIFT(a << s)
op_LongShiftR: LONG_SHIFT(sar64(a, s))

    // Float and double: NaN equals NaN, ordered comparisons with NaN are 0.
op_FloatEq: FLOAT_CMP(floatEq(a, b))
op_FloatNotEq: FLOAT_CMP(!floatEq(a, b))
op_FloatGt: FLOAT_CMP(a > b)
op_FloatGtEq: FLOAT_CMP(a >= b)
op_FloatLt: FLOAT_CMP(a < b)
op_FloatLtEq: FLOAT_CMP(a <= b)
op_FloatMul: FLOAT_BIN(a * b)
op_FloatDiv: FLOAT_BIN(a / b)
op_FloatAdd: FLOAT_BIN(a + b)
op_FloatSub: FLOAT_BIN(a - b)
op_FloatNeg: OP1(1, NEED(1); sp->aval ^= 0x80000000u)
op_DoubleEq: DOUBLE_CMP(floatEq(a, b))
op_DoubleNotEq: DOUBLE_CMP(!floatEq(a, b))
op_DoubleGt: DOUBLE_CMP(a > b)
op_DoubleGtEq: DOUBLE_CMP(a >= b)
op_DoubleLt: DOUBLE_CMP(a < b)
op_DoubleLtEq: DOUBLE_CMP(a <= b)
op_DoubleMul: DOUBLE_BIN(a * b)
op_DoubleDiv: DOUBLE_BIN(a / b)
op_DoubleAdd: DOUBLE_BIN(a + b)
op_DoubleSub: DOUBLE_BIN(a - b)
op_DoubleNeg: OP1(1, NEED(2); sp->aval ^= 0x80000000u)

    // Conversions.
op_IntToFloat: OP1(1, NEED(1); sp->aval = f32ToBits(float(S(sp->aval))))
op_IntToLong: OP1(1, NEED(1); ROOM(1); setL(sp, uint64_t(int64_t(S(sp->aval)))); ++sp)
op_IntToDouble: OP1(1, NEED(1); ROOM(1); setL(sp, f64ToBits(double(S(sp->aval)))); ++sp)
op_LongToInt: OP1(1, NEED(2); --sp)
op_LongToFloat: OP1(1, NEED(2); sp[-1].aval = f32ToBits(float(S64(getL(sp - 1)))); --sp)
op_LongToDouble: OP1(1, NEED(2); setL(sp - 1, f64ToBits(double(S64(getL(sp - 1))))))
op_FloatToInt: OP1(1, NEED(1); sp->aval = toInt32(getF(sp)))
op_FloatToLong: OP1(1, NEED(1); ROOM(1); setL(sp, toInt64(getF(sp))); ++sp)
op_FloatToDouble: OP1(1, NEED(1); ROOM(1); setL(sp, f64ToBits(double(getF(sp)))); ++sp)
op_DoubleToInt: OP1(1, NEED(2); sp[-1].aval = toInt32(getD(sp - 1)); --sp)
op_DoubleToLong: OP1(1, NEED(2); setL(sp - 1, toInt64(getD(sp - 1))))
op_DoubleToFloat: OP1(1, NEED(2); sp[-1].aval = f32ToBits(toFloat(getD(sp - 1))); --sp)

    // References and stack shuffles (each letter one cell).
op_ObjEq: INT_BIN(a == b)
op_ObjNotEq: INT_BIN(a != b)
op_EqZero: INT_UN(a == 0)
op_NotEqZero: INT_UN(a != 0)
op_Pop: OP1(1, NEED(1); --sp)
op_Pop2: OP1(1, NEED(2); sp -= 2)
op_Pop3: OP1(1, NEED(3); sp -= 3)
op_Dup: OP1(1, NEED(1); ROOM(1); sp[1] = sp[0]; ++sp)
op_Dup2: OP1(1, NEED(2); ROOM(2); sp[1] = sp[-1]; sp[2] = sp[0]; sp += 2)
op_DupDown2: OP1(1, NEED(2); ROOM(1); Cell b = sp[0]; sp[1] = b; sp[0] = sp[-1]; sp[-1] = b; ++sp)
op_DupDown3: OP1(1, NEED(3); ROOM(1); Cell c = sp[0]; sp[1] = c; sp[0] = sp[-1]; sp[-1] = sp[-2];
                 sp[-2] = c; ++sp)
op_Dup2Down2: OP1(1, NEED(3); ROOM(2); Cell b = sp[-1]; Cell c = sp[0]; sp[2] = c; sp[1] = b;
                  sp[0] = sp[-2]; sp[-1] = c; sp[-2] = b; sp += 2)
op_Dup2Down3: OP1(1, NEED(4); ROOM(2); Cell c = sp[-1]; Cell d = sp[0]; sp[2] = d; sp[1] = c;
                  sp[0] = sp[-2]; sp[-1] = sp[-3]; sp[-2] = d; sp[-3] = c; sp += 2)

    // Jumps and loops.
op_Jump: JUMP(S8());
op_JumpNonZero: JUMP_IF(2, S8(), a != 0)
op_JumpZero: JUMP_IF(2, S8(), a == 0)
op_JumpFar: JUMP(S16());
op_JumpFarNonZero: JUMP_IF(3, S16(), a != 0)
op_JumpFarZero: JUMP_IF(3, S16(), a == 0)
op_Foreach: {
    NEED(3);
    sp->aval += 1;
    if (S(sp->aval) >= S(sp[-1].aval)) JUMP(S8());
    ROOM(2);
    sp[1] = sp[-2];
    sp[2] = sp[0];
    sp += 2;
    pc += 2;
    NEXT();
}
op_ForeachFar: {
    NEED(3);
    sp->aval += 1;
    if (S(sp->aval) >= S(sp[-1].aval)) JUMP(S16());
    ROOM(2);
    sp[1] = sp[-2];
    sp[2] = sp[0];
    sp += 2;
    pc += 3;
    NEXT();
}
op_JumpIntEq: JUMP_CMP(2, S8(), a == b)
op_JumpIntNotEq: JUMP_CMP(2, S8(), a != b)
op_JumpIntGt: JUMP_CMP(2, S8(), a > b)
op_JumpIntGtEq: JUMP_CMP(2, S8(), a >= b)
op_JumpIntLt: JUMP_CMP(2, S8(), a < b)
op_JumpIntLtEq: JUMP_CMP(2, S8(), a <= b)
op_JumpFarIntEq: JUMP_CMP(3, S16(), a == b)
op_JumpFarIntNotEq: JUMP_CMP(3, S16(), a != b)
op_JumpFarIntGt: JUMP_CMP(3, S16(), a > b)
op_JumpFarIntGtEq: JUMP_CMP(3, S16(), a >= b)
op_JumpFarIntLt: JUMP_CMP(3, S16(), a < b)
op_JumpFarIntLtEq: JUMP_CMP(3, S16(), a <= b)

op_LoadDataAddr: PUSH(dataBase)

    // Fields and arrays, five width groups of nine.
op_Load8BitFieldU1: LOAD_FIELD(1, 2, pc[1])
op_Load8BitFieldU2: LOAD_FIELD(1, 3, rd16(pc + 1))
op_Load8BitFieldU4: LOAD_FIELD(1, 5, rd32(pc + 1))
op_Load8BitArray: LOAD_ARRAY(1)
op_Store8BitFieldU1: STORE_FIELD(1, 2, pc[1])
op_Store8BitFieldU2: STORE_FIELD(1, 3, rd16(pc + 1))
op_Store8BitFieldU4: STORE_FIELD(1, 5, rd32(pc + 1))
op_Store8BitArray: STORE_ARRAY(1)
op_Add8BitArray: ADD_ARRAY(1)
op_Load16BitFieldU1: LOAD_FIELD(2, 2, pc[1])
op_Load16BitFieldU2: LOAD_FIELD(2, 3, rd16(pc + 1))
op_Load16BitFieldU4: LOAD_FIELD(2, 5, rd32(pc + 1))
op_Load16BitArray: LOAD_ARRAY(2)
op_Store16BitFieldU1: STORE_FIELD(2, 2, pc[1])
op_Store16BitFieldU2: STORE_FIELD(2, 3, rd16(pc + 1))
op_Store16BitFieldU4: STORE_FIELD(2, 5, rd32(pc + 1))
op_Store16BitArray: STORE_ARRAY(2)
op_Add16BitArray: ADD_ARRAY(2)
op_Load32BitFieldU1: LOAD_FIELD(4, 2, pc[1])
op_Load32BitFieldU2: LOAD_FIELD(4, 3, rd16(pc + 1))
op_Load32BitFieldU4: LOAD_FIELD(4, 5, rd32(pc + 1))
op_Load32BitArray: LOAD_ARRAY(4)
op_Store32BitFieldU1: STORE_FIELD(4, 2, pc[1])
op_Store32BitFieldU2: STORE_FIELD(4, 3, rd16(pc + 1))
op_Store32BitFieldU4: STORE_FIELD(4, 5, rd32(pc + 1))
op_Store32BitArray: STORE_ARRAY(4)
op_Add32BitArray: ADD_ARRAY(4)
op_Load64BitFieldU1: LOAD_FIELD64(2, pc[1])
op_Load64BitFieldU2: LOAD_FIELD64(3, rd16(pc + 1))
op_Load64BitFieldU4: LOAD_FIELD64(5, rd32(pc + 1))
op_Load64BitArray: OP1(1, NEED(2); const uint8_t* p; ELEMENT(p, sp[-1].aval, sp[0].aval, 8, at);
                       setL(sp - 1, rd64(p)))
op_Store64BitFieldU1: STORE_FIELD64(2, pc[1])
op_Store64BitFieldU2: STORE_FIELD64(3, rd16(pc + 1))
op_Store64BitFieldU4: STORE_FIELD64(5, rd32(pc + 1))
op_Store64BitArray: OP1(1, NEED(4); uint8_t* p; ELEMENT(p, sp[-3].aval, sp[-2].aval, 8, atW);
                        wr64(p, getL(sp - 1)); sp -= 4)
op_Add64BitArray: ADD_ARRAY(8)
op_LoadRefFieldU1: LOAD_FIELD(4, 2, pc[1])
op_LoadRefFieldU2: LOAD_FIELD(4, 3, rd16(pc + 1))
op_LoadRefFieldU4: LOAD_FIELD(4, 5, rd32(pc + 1))
op_LoadRefArray: LOAD_ARRAY(4)
op_StoreRefFieldU1: STORE_FIELD(4, 2, pc[1])
op_StoreRefFieldU2: STORE_FIELD(4, 3, rd16(pc + 1))
op_StoreRefFieldU4: STORE_FIELD(4, 5, rd32(pc + 1))
op_StoreRefArray: STORE_ARRAY(4)
op_AddRefArray: ADD_ARRAY(4)

    // Constant blocks and inline addresses.
op_LoadConstFieldU1: OP1(2, NEED(1); const uint8_t* p; FIELD(p, sp->aval, pc[1], 2, at);
                         sp->aval = CONST_BLOCK(rd16(p)))
op_LoadConstFieldU2: OP1(3, NEED(1); const uint8_t* p; FIELD(p, sp->aval, rd16(pc + 1), 2, at);
                         sp->aval = CONST_BLOCK(rd16(p)))
op_LoadConstStatic: OP1(3, ROOM(1); (++sp)->aval = CONST_BLOCK(rd16(pc + 1)))
op_LoadConstArray: OP1(1, NEED(2); const uint8_t* p; ELEMENT(p, sp[-1].aval, sp[0].aval, 2, at);
                       sp[-1].aval = CONST_BLOCK(rd16(p)); --sp)
op_LoadInlineFieldU1: OP1(2, NEED(1); sp->aval += pc[1])
op_LoadInlineFieldU2: OP1(3, NEED(1); sp->aval += rd16(pc + 1))
op_LoadInlineFieldU4: OP1(5, NEED(1); sp->aval += rd32(pc + 1))
op_LoadParam0InlineFieldU1: OP1(2, ROOM(1); (++sp)->aval = pp[0].aval + pc[1])
op_LoadParam0InlineFieldU2: OP1(3, ROOM(1); (++sp)->aval = pp[0].aval + rd16(pc + 1))
op_LoadParam0InlineFieldU4: OP1(5, ROOM(1); (++sp)->aval = pp[0].aval + rd32(pc + 1))
op_LoadDataInlineFieldU1: OP1(2, ROOM(1); (++sp)->aval = dataBase + pc[1])
op_LoadDataInlineFieldU2: OP1(3, ROOM(1); (++sp)->aval = dataBase + rd16(pc + 1))
op_LoadDataInlineFieldU4: OP1(5, ROOM(1); (++sp)->aval = dataBase + rd32(pc + 1))

    // Calls.
op_Call:
    callBlock = rd16(pc + 1);
    retPc = pc + 3;
    goto call;
op_LoadParam0Call:
    ROOM(1);
    *++sp = pp[0];
    callBlock = rd16(pc + 1);
    retPc = pc + 3;
    goto call;
op_CallVirtual: {
    uint32_t n = pc[3];
    if (n == 0) FAULT(kSvmFaultNull);
    NEED(n);
    uint32_t self = sp[1 - int32_t(n)].aval;
    const uint8_t* p;
    FIELD(p, self, 0, 2, at);
    uint64_t slotAt = codeBase + 4 * uint64_t(rd16(p)) + 2 * uint64_t(rd16(pc + 1));
    p = v.at(slotAt, 2);
    if (!p) FAULT(kSvmFaultArena);
    callBlock = rd16(p);
    retPc = pc + 4;
    goto call;
}
op_CallNative: NATIVE_CALL(0, e && e->narrow, Cell r = e->narrow(vm, first), *first = r; sp = first)
op_CallNativeWide: NATIVE_CALL(1, e && e->wide, int64_t r = e->wide(vm, first),
                               setL(first, uint64_t(r)); sp = first + 1)
op_CallNativeVoid: NATIVE_CALL(0, e, if (e->narrow) e->narrow(vm, first); else e->wide(vm, first),
                               sp = first - 1)

    // Returns; an entry frame (return address 0) ends this invocation.
    // The frame's cells are read before the result is stored, since a
    // result may land on them (a method without parameters).
op_ReturnVoid:
    if (fp[0].aval == 0) {
        result = S(pp[-1].aval);
        goto done;
    }
    retAt = fp[0].aval;
    callerAt = fp[1].aval;
    sp = pp - 1;
    goto leave;
op_ReturnPop: {
    NEED(1);
    Cell r = *sp;
    if (fp[0].aval == 0) {
        result = r.ival;
        goto done;
    }
    retAt = fp[0].aval;
    callerAt = fp[1].aval;
    sp = pp;
    *sp = r;
    goto leave;
}
op_ReturnPopWide: {
    NEED(2);
    if (fp[0].aval == 0) {
        result = 0;
        goto done;
    }
    retAt = fp[0].aval;
    callerAt = fp[1].aval;
    Cell rlo = sp[-1], rhi = sp[0];
    pp[0] = rlo;
    pp[1] = rhi;
    sp = pp + 1;
    goto leave;
}

    // Other opcodes.
op_InitArray: {
    NEED(3);
    uint32_t arr = sp[-2].aval;
    int32_t len = S(sp[-1].aval);
    uint32_t size = sp[0].aval;
    sp -= 3;
    if (len > 0) {
        uint8_t* p;
        FIELD(p, arr, 0, 4 * uint64_t(len), atW);
        uint32_t elem = arr + 4 * uint32_t(len);
        for (int32_t i = 0; i < len; ++i, elem += size) wr32(p + 4 * uint64_t(i), elem);
    }
    pc += 1;
    NEXT();
}
op_InitVirt: OP1(3, NEED(1); uint8_t* p; FIELD(p, sp->aval, 0, 2, atW); wr16(p, rd16(pc + 1)); --sp)
op_InitComp: OP1(3, NEED(1); uint8_t* p; FIELD(p, sp->aval, 2, 2, atW); wr16(p, rd16(pc + 1)); --sp)
op_Assert: {
    NEED(1);
    uint32_t a = (sp--)->aval;
    if (a) {
        ++vm->assertSuccesses;
    } else {
        ++vm->assertFailures;
        if (vm->assertCallback) vm->assertCallback("?", int32_t(rd16(pc + 1)));
    }
    pc += 3;
    NEXT();
}
op_Switch: {
    NEED(1);
    int32_t i = S((sp--)->aval);
    uint32_t n = rd16(pc + 1);
    uint64_t tableEnd = v.offsetOf(pc) + 3 + 2 * uint64_t(n);
    if (tableEnd > codeEnd) FAULT(kSvmFaultArena);
    if (i >= 0 && uint32_t(i) < n) JUMP(int16_t(rd16(pc + 3 + 2 * i)));
    pc = v.at(tableEnd, 1);
    NEXT();
}
op_MetaSlot: OP1(3, )

op_bad:
    FAULT(kSvmFaultOpcode);

    // A new frame above sp: return address, caller fp, method.
call: {
    if (callBlock == 0) FAULT(kSvmFaultBlockZero);
    uint64_t m = codeBase + 4 * uint64_t(callBlock);
    const uint8_t* mp = v.at(m, 2);
    if (!mp || m + 2 > codeEnd) FAULT(kSvmFaultArena);
    uint32_t cnp = mp[0], cnl = mp[1];
    Cell* nfp = sp + 1;
    if (nfp - cnp < lo || hi - nfp < int64_t(2 + cnl)) FAULT(kSvmFaultStack);
    STEP();
    nfp[0].aval = uint32_t(v.offsetOf(retPc));
    nfp[1].aval = uint32_t(fp - buf);
    nfp[2].aval = uint32_t(m);
    fp = nfp;
    np = cnp;
    pp = fp - np;
    lp = fp + 3;
    sp = fp + 2 + cnl;
    pc = mp + 2;
    NEXT();
}

    // Back to the caller's frame; the saved cells are checked since the
    // application can overwrite them.
leave: {
    if (callerAt < kStackGuardCells || uint64_t(callerAt) + 2 > kStackGuardCells + cells - 1) FAULT(kSvmFaultStack);
    Cell* cfp = buf + callerAt;
    uint64_t m = cfp[2].aval;
    if (m < codeBase || m + 2 > codeEnd || retAt < codeBase || retAt >= codeEnd) FAULT(kSvmFaultArena);
    uint32_t cnp = *v.at(m, 1);
    if (cfp - cnp < lo) FAULT(kSvmFaultStack);
    STEP();
    fp = cfp;
    np = cnp;
    pp = fp - np;
    lp = fp + 3;
    pc = v.at(retAt, 1);
    NEXT();
}

fault:
    svmFault(vm, code);
    result = vm->fault;
done:
    if (limited) vm->jumpBudget = budget;
    return result;
}

}  // namespace
