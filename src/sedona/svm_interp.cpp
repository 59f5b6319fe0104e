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
#include "sedona/svm_fused.h"
#include "sedona/svm_opcodes.h"

namespace {

#define SVM_NAME(n, name, operands) #name,
const char* const kOpcodeNames[] = {SVM_OPCODES(SVM_NAME)};
#undef SVM_NAME

inline int32_t S(uint32_t x) { return static_cast<int32_t>(x); }
inline int64_t S64(uint64_t x) { return static_cast<int64_t>(x); }
// Two cells, low word first, are the host's own layout of 64 bits: one load
// or store, which the next handler's load can take straight from the store.
inline uint64_t getL(const Cell* c) {
    uint64_t v;
    std::memcpy(&v, c, sizeof v);
    return v;
}
inline void setL(Cell* c, uint64_t v) { std::memcpy(c, &v, sizeof v); }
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
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return uint64_t(static_cast<int64_t>(d));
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
    if constexpr (W == 1)
        return *p;
    else if constexpr (W == 2)
        return rd16(p);
    else if constexpr (W == 4)
        return rd32(p);
    else
        return rd64(p);
}
template <int W>
inline void storeN(uint8_t* p, uint64_t v) {
    if constexpr (W == 1)
        *p = uint8_t(v);
    else if constexpr (W == 2)
        wr16(p, uint32_t(v));
    else if constexpr (W == 4)
        wr32(p, uint32_t(v));
    else
        wr64(p, v);
}

// Byte offset of element i of an array at arr; negative when before 0.
inline int64_t elementAt(uint32_t arr, uint32_t i, int w) { return int64_t(arr) + int64_t(S(i)) * w; }

// A value of W bytes on the stack: one cell, or two for 64 bits.
template <int W>
inline uint64_t getValue(const Cell* c) {
    if constexpr (W == 8)
        return getL(c);
    else
        return c->aval;
}
template <int W>
inline void putValue(Cell* c, uint64_t v) {
    if constexpr (W == 8)
        setL(c, v);
    else
        c->aval = uint32_t(v);
}

// The operand after the opcode at pc, N bytes wide as the opcode list says:
// unsigned, or a signed jump offset.
template <int N>
inline uint32_t operandAt(const uint8_t* pc) {
    static_assert(N == 1 || N == 2 || N == 4, "no operand of this width");
    return uint32_t(loadN<N>(pc + 1));
}
template <int N>
inline int32_t offsetAt(const uint8_t* pc) {
    static_assert(N == 1 || N == 2, "no jump offset of this width");
    if constexpr (N == 1)
        return int8_t(pc[1]);
    else
        return int16_t(rd16(pc + 1));
}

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
// Handler building blocks. sp addresses the top cell; lo and hi are the first
// and last cell of the segment.
// The handler is chosen by the dispatch code at pc's offset in the image:
// bias turns the image address into the address of that entry.
#define NEXT() goto* kDispatch[*reinterpret_cast<const uint16_t*>(bias + 2 * reinterpret_cast<uintptr_t>(pc))]
// codeLo and codeHi bound the image, where jumps may land.
#define REBASE()                                                                                                      \
    bias = reinterpret_cast<uintptr_t>(vm->dispatchCode.data()) - 2 * reinterpret_cast<uintptr_t>(v.base + codeBase); \
    codeLo = reinterpret_cast<uintptr_t>(v.base + codeBase);                                                          \
    codeHi = reinterpret_cast<uintptr_t>(v.base + codeEnd)
#define FAULT(c)    \
    do {            \
        code = (c); \
        goto fault; \
    } while (0)
// Inside a fused instruction, whose stack needs were checked once at its
// start, checked_ is true.
#define NEED(n) \
    if (!checked_ && sp - lo + 1 < (n)) FAULT(kSvmFaultStack)
#define ROOM(n) \
    if (!checked_ && hi - sp < (n)) FAULT(kSvmFaultStack)
#define STEP() \
    if (--budget == 0) FAULT(kSvmFaultBudget)
// Jump by off from the jump opcode; targets stay inside the image.
#define JUMP(off)                                                       \
    do {                                                                \
        uintptr_t t_ = reinterpret_cast<uintptr_t>(pc) + intptr_t(off); \
        if (t_ < codeLo || t_ >= codeHi) FAULT(kSvmFaultArena);         \
        STEP();                                                         \
        pc = reinterpret_cast<const uint8_t*>(t_);                      \
        NEXT();                                                         \
    } while (0)

// The bytes of an opcode with its operands, as the opcode list gives them.
#define PAST(name) (1 + kSvmOperandBytes[kOp##name])
// A handler: its label, its body, then on past its operands. A body may
// leave earlier (a jump, a call, a fault); it reads its operand with ARG()
// and a jump offset with OFFSET(), in the width the list gives.
#define OP(name, ...)                                          \
    op_##name : {                                              \
        constexpr int operands_ = kSvmOperandBytes[kOp##name]; \
        __VA_ARGS__;                                           \
        pc += 1 + operands_;                                   \
        NEXT();                                                \
    }
#define ARG() operandAt<operands_>(pc)
#define OFFSET() offsetAt<operands_>(pc)
// A handler that runs the body of the next one; both must have the same
// operands.
#define SHARES(name, with)                                                    \
    static_assert(kSvmOperandBytes[kOp##name] == kSvmOperandBytes[kOp##with], \
                  #name " and " #with " differ in their operands");           \
    op_##name:

// Families of handlers named by a suffix: the digit of LoadLocal0 … 7, the
// offset width of LoadInlineFieldU1, U2, U4.
#define EACH_0_TO_3(M) M(0) M(1) M(2) M(3)
#define EACH_0_TO_5(M) EACH_0_TO_3(M) M(4) M(5)
#define EACH_0_TO_7(M) EACH_0_TO_5(M) M(6) M(7)
#define U124(name, ...) OP(name##U1, __VA_ARGS__) OP(name##U2, __VA_ARGS__) OP(name##U4, __VA_ARGS__)

#define PUSH(x) \
    ROOM(1);    \
    (++sp)->aval = (x)
#define PUSH_WIDE(x)   \
    ROOM(2);           \
    setL(sp + 1, (x)); \
    sp += 2
#define BLOCK_AT(b) (codeBase + 4 * uint64_t(b))
// The 32 or 64 bits stored at the block operand.
#define LOAD_BLOCK32()                           \
    ROOM(1);                                     \
    const uint8_t* p = v.at(BLOCK_AT(ARG()), 4); \
    if (!p) FAULT(kSvmFaultArena);               \
    (++sp)->aval = rd32(p)
#define LOAD_BLOCK64()                           \
    ROOM(2);                                     \
    const uint8_t* p = v.at(BLOCK_AT(ARG()), 8); \
    if (!p) FAULT(kSvmFaultArena);               \
    setL(sp + 1, rd64(p));                       \
    sp += 2
#define CONST_BLOCK(b) ((b) ? uint32_t(BLOCK_AT(b)) : 0u)

// Parameters and locals: base is pp or lp.
#define LOAD_CELL(c) \
    ROOM(1);         \
    *++sp = (c)
#define STORE_CELL(c) \
    NEED(1);          \
    (c) = *sp--
// Two cells at once. Where the pair starts at the top cell itself, the
// cell-by-cell copy reads back the cell it has just written, so both cells
// get the low one; that is kept (as a select, so the value stays in a
// register for the next step).
inline uint64_t wideCopy(uint64_t v, bool atTop) { return atTop ? (v & 0xFFFFFFFFu) * 0x100000001ull : v; }
#define LOAD_WIDE(base)                             \
    ROOM(2);                                        \
    {                                               \
        Cell* w_ = (base) + ARG();                  \
        setL(sp + 1, wideCopy(getL(w_), w_ == sp)); \
    }                                               \
    sp += 2
#define STORE_WIDE(base)                            \
    NEED(2);                                        \
    {                                               \
        Cell* w_ = (base) + ARG();                  \
        setL(w_, wideCopy(getL(sp - 1), w_ == sp)); \
    }                                               \
    sp -= 2

#define INT_BIN(expr)             \
    NEED(2);                      \
    uint32_t a = sp[-1].aval;     \
    uint32_t b = sp[0].aval;      \
    sp[-1].aval = uint32_t(expr); \
    --sp
#define INT_CMP(expr)             \
    NEED(2);                      \
    int32_t a = S(sp[-1].aval);   \
    int32_t b = S(sp[0].aval);    \
    sp[-1].aval = (expr) ? 1 : 0; \
    --sp
#define INT_UN(expr)       \
    NEED(1);               \
    uint32_t a = sp->aval; \
    sp->aval = uint32_t(expr)
#define LONG_BIN(expr)         \
    NEED(4);                   \
    uint64_t a = getL(sp - 3); \
    uint64_t b = getL(sp - 1); \
    setL(sp - 3, (expr));      \
    sp -= 2
#define LONG_CMP(expr)             \
    NEED(4);                       \
    int64_t a = S64(getL(sp - 3)); \
    int64_t b = S64(getL(sp - 1)); \
    sp[-3].aval = (expr) ? 1 : 0;  \
    sp -= 3
#define LONG_UN(expr)          \
    NEED(2);                   \
    uint64_t a = getL(sp - 1); \
    setL(sp - 1, (expr))
#define LONG_SHIFT(expr)          \
    NEED(3);                      \
    uint64_t a = getL(sp - 2);    \
    uint32_t s = sp[0].aval & 63; \
    setL(sp - 2, (expr));         \
    --sp
#define FLOAT_BIN(expr)            \
    NEED(2);                       \
    float a = getF(sp - 1);        \
    float b = getF(sp);            \
    sp[-1].aval = f32ToBits(expr); \
    --sp
#define FLOAT_CMP(expr)           \
    NEED(2);                      \
    float a = getF(sp - 1);       \
    float b = getF(sp);           \
    sp[-1].aval = (expr) ? 1 : 0; \
    --sp
#define DOUBLE_BIN(expr)           \
    NEED(4);                       \
    double a = getD(sp - 3);       \
    double b = getD(sp - 1);       \
    setL(sp - 3, f64ToBits(expr)); \
    sp -= 2
#define DOUBLE_CMP(expr)          \
    NEED(4);                      \
    double a = getD(sp - 3);      \
    double b = getD(sp - 1);      \
    sp[-3].aval = (expr) ? 1 : 0; \
    sp -= 3

// The operations int and long share, on unsigned a and b (signed in CMP).
#define INTEGRAL(T, CMP, BIN, UN) \
    OP(T##Eq, CMP(a == b))        \
    OP(T##NotEq, CMP(a != b))     \
    OP(T##Gt, CMP(a > b))         \
    OP(T##GtEq, CMP(a >= b))      \
    OP(T##Lt, CMP(a < b))         \
    OP(T##LtEq, CMP(a <= b))      \
    OP(T##Mul, BIN(a* b))         \
    OP(T##Add, BIN(a + b))        \
    OP(T##Sub, BIN(a - b))        \
    OP(T##Or, BIN(a | b))         \
    OP(T##Xor, BIN(a ^ b))        \
    OP(T##And, BIN(a& b))         \
    OP(T##Not, UN(~a))            \
    OP(T##Neg, UN(0 - a))
// NaN equals NaN, ordered comparisons with NaN are 0.
#define FLOATING(T, CMP, BIN)         \
    OP(T##Eq, CMP(floatEq(a, b)))     \
    OP(T##NotEq, CMP(!floatEq(a, b))) \
    OP(T##Gt, CMP(a > b))             \
    OP(T##GtEq, CMP(a >= b))          \
    OP(T##Lt, CMP(a < b))             \
    OP(T##LtEq, CMP(a <= b))          \
    OP(T##Mul, BIN(a* b))             \
    OP(T##Div, BIN(a / b))            \
    OP(T##Add, BIN(a + b))            \
    OP(T##Sub, BIN(a - b))

// Jumps; one not taken goes on past its offset.
#define JUMP_IF(cond)      \
    NEED(1);               \
    uint32_t a = sp->aval; \
    --sp;                  \
    if (cond) JUMP(OFFSET())
#define JUMP_CMP(cond)          \
    NEED(2);                    \
    int32_t a = S(sp[-1].aval); \
    int32_t b = S(sp[0].aval);  \
    sp -= 2;                    \
    if (cond) JUMP(OFFSET())
#define NEAR_FAR(cond, ...) OP(Jump##cond, __VA_ARGS__) OP(JumpFar##cond, __VA_ARGS__)
// [array length index]: the next index, and the array and it pushed, or
// out of the loop leaving the three cells.
#define FOREACH()                                      \
    NEED(3);                                           \
    sp->aval += 1;                                     \
    if (S(sp->aval) >= S(sp[-1].aval)) JUMP(OFFSET()); \
    ROOM(2);                                           \
    sp[1] = sp[-2];                                    \
    sp[2] = sp[0];                                     \
    sp += 2

// The address of a field; null object and bytes outside the arena fault.
#define FIELD(p, obj, off, w, view)         \
    if ((obj) == 0) FAULT(kSvmFaultNull);   \
    p = v.view(uint64_t(obj) + (off), (w)); \
    if (!p) FAULT(kSvmFaultArena)
#define ELEMENT(p, arr, i, w, view)                       \
    if ((arr) == 0) FAULT(kSvmFaultNull);                 \
    {                                                     \
        int64_t e_ = elementAt((arr), (i), (w));          \
        p = e_ < 0 ? nullptr : v.view(uint64_t(e_), (w)); \
    }                                                     \
    if (!p) FAULT(kSvmFaultArena)

// Fields and arrays of w bytes; a 64-bit value takes two cells.
#define CELLS(w) ((w) == 8 ? 2 : 1)
#define LOAD_FIELD(w)                 \
    NEED(1);                          \
    if (CELLS(w) == 2) {              \
        ROOM(1);                      \
    }                                 \
    const uint8_t* p;                 \
    FIELD(p, sp->aval, ARG(), w, at); \
    putValue<w>(sp, loadN<w>(p));     \
    sp += CELLS(w) - 1
#define STORE_FIELD(w)                            \
    NEED(1 + CELLS(w));                           \
    uint8_t* p;                                   \
    FIELD(p, sp[-CELLS(w)].aval, ARG(), w, atW);  \
    storeN<w>(p, getValue<w>(sp + 1 - CELLS(w))); \
    sp -= 1 + CELLS(w)
#define LOAD_ARRAY(w)                           \
    NEED(2);                                    \
    const uint8_t* p;                           \
    ELEMENT(p, sp[-1].aval, sp[0].aval, w, at); \
    putValue<w>(sp - 1, loadN<w>(p));           \
    sp += CELLS(w) - 2
#define STORE_ARRAY(w)                                              \
    NEED(2 + CELLS(w));                                             \
    uint8_t* p;                                                     \
    ELEMENT(p, sp[-1 - CELLS(w)].aval, sp[-CELLS(w)].aval, w, atW); \
    storeN<w>(p, getValue<w>(sp + 1 - CELLS(w)));                   \
    sp -= 2 + CELLS(w)
#define ADD_ARRAY(w)                         \
    NEED(2);                                 \
    sp[-1].aval += sp[0].aval * uint32_t(w); \
    --sp
// One width group: opcode 163 + 9 × group + kind.
#define FIELD_GROUP(G, w)                 \
    U124(Load##G##Field, LOAD_FIELD(w))   \
    OP(Load##G##Array, LOAD_ARRAY(w))     \
    U124(Store##G##Field, STORE_FIELD(w)) \
    OP(Store##G##Array, STORE_ARRAY(w))   \
    OP(Add##G##Array, ADD_ARRAY(w))
// The u16 block index at a field: its address, or 0 for block 0.
#define CONST_FIELD()                 \
    NEED(1);                          \
    const uint8_t* p;                 \
    FIELD(p, sp->aval, ARG(), 2, at); \
    sp->aval = CONST_BLOCK(rd16(p))

// A frame: the n parameter cells below f, then its header of three cells
// (return address, caller's frame, method), then the locals.
#define USE_FRAME(f, n) \
    fp = (f);           \
    np = (n);           \
    pp = fp - np;       \
    lp = fp + 3
// Runs method m (its code at mp) with n parameters and l locals in a new
// frame at f; the header is written before fp changes.
#define ENTER(f, ret, caller, m, mp, n, l) \
    (f)[0].aval = (ret);                   \
    (f)[1].aval = (caller);                \
    (f)[2].aval = uint32_t(m);             \
    USE_FRAME(f, n);                       \
    sp = fp + 2 + (l);                     \
    pc = (mp) + 2;                         \
    NEXT()
#define CALL_TO(block)          \
    callBlock = (block);        \
    retPc = pc + 1 + operands_; \
    goto call
// A native gets the context and its first parameter cell; the context's sp
// marks where nested runs may build frames. The arena may move meanwhile.
#define NATIVE_CALL(extraCells, found, invoke, finish)                   \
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
    REBASE();                                                            \
    pc = v.at(pcAt + 1 + operands_, 1);                                  \
    if (vm->fault) FAULT(vm->fault);                                     \
    if (!pc) FAULT(kSvmFaultArena);                                      \
    finish;                                                              \
    NEXT()

// The body of each step kind of a fused instruction, as the plain handler
// of the opcode at pc would run it; a kind of several opcodes takes its
// number from the opcode.
#define DO_LoadIntK PUSH(uint32_t(*pc) - kOpLoadI0)
#define DO_LoadIntU1 PUSH(ARG())
#define DO_LoadIntU2 PUSH(ARG())
#define DO_LoadFloatK PUSH(*pc == kOpLoadF0 ? 0u : 0x3F800000u)
#define DO_LoadDoubleK PUSH_WIDE(*pc == kOpLoadD0 ? 0 : 0x3FF0000000000000ull)
#define DO_LoadBlock32 LOAD_BLOCK32()
#define DO_LoadBlock64 LOAD_BLOCK64()
#define DO_LoadParamN LOAD_CELL(pp[*pc - kOpLoadParam0])
#define DO_LoadLocalN LOAD_CELL(lp[*pc - kOpLoadLocal0])
#define DO_LoadLocalWide LOAD_WIDE(lp)
#define DO_StoreLocalN STORE_CELL(lp[*pc - kOpStoreLocal0])
#define DO_StoreLocalWide STORE_WIDE(lp)
#define DO_IntAdd INT_BIN(a + b)
#define DO_IntSub INT_BIN(a - b)
#define DO_IntMul INT_BIN(a* b)
#define DO_IntInc INT_UN(a + 1)
#define DO_IntDec INT_UN(a - 1)
#define DO_FloatAdd FLOAT_BIN(a + b)
#define DO_FloatSub FLOAT_BIN(a - b)
#define DO_FloatMul FLOAT_BIN(a* b)
#define DO_FloatDiv FLOAT_BIN(a / b)
#define DO_DoubleAdd DOUBLE_BIN(a + b)
#define DO_DoubleSub DOUBLE_BIN(a - b)
#define DO_DoubleMul DOUBLE_BIN(a* b)
#define DO_DoubleDiv DOUBLE_BIN(a / b)
#define DO_Load32BitArray LOAD_ARRAY(4)
#define DO_Load32BitFieldU1 LOAD_FIELD(4)
#define DO_LoadRefFieldU1 LOAD_FIELD(4)
#define DO_JumpIntEq JUMP_CMP(a == b)
#define DO_JumpIntNotEq JUMP_CMP(a != b)
#define DO_JumpIntGt JUMP_CMP(a > b)
#define DO_JumpIntGtEq JUMP_CMP(a >= b)
#define DO_JumpIntLt JUMP_CMP(a < b)
#define DO_JumpIntLtEq JUMP_CMP(a <= b)
#define DO_JumpFarIntEq DO_JumpIntEq
#define DO_JumpFarIntNotEq DO_JumpIntNotEq
#define DO_JumpFarIntGt DO_JumpIntGt
#define DO_JumpFarIntGtEq DO_JumpIntGtEq
#define DO_JumpFarIntLt DO_JumpIntLt
#define DO_JumpFarIntLtEq DO_JumpIntLtEq
#define RUN_STEP(kind)                                                             \
    {                                                                              \
        constexpr int operands_ = kSvmOperandBytes[kSvmStepFirst[kSvmStep##kind]]; \
        DO_##kind;                                                                 \
        pc += 1 + operands_;                                                       \
    }
// A stack too full or too empty for the whole run takes the plain opcodes
// one by one, which fault where the plain run does.
#define FUSED_HANDLER(name, ...)                                                                         \
    fused_##name : {                                                                                     \
        constexpr const int* steps_ = kSvmFusedRows[kSvmFused##name].steps;                              \
        if (sp - lo + 1 < svmStepsDepth(steps_) || hi - sp < svmStepsRoom(steps_)) goto* kDispatch[*pc]; \
        constexpr bool checked_ = true;                                                                  \
        SVM_EACH(RUN_STEP, __VA_ARGS__)                                                                  \
        NEXT();                                                                                          \
    }

int32_t interpret(SvmContext* vm, uint16_t method, const Cell* args, int32_t argc) {
#define SVM_LABEL(n, name, operands) &&op_##name,
#define BAD4 &&op_bad, &&op_bad, &&op_bad, &&op_bad
#define FUSED_LABEL(name, ...) &&fused_##name,
    static_assert(kSvmOpcodeCount + 1 + 4 * 4 == kSvmFusedBase, "a handler for every byte");
    static const void* const kDispatch[kSvmDispatchCount] = {
        SVM_OPCODES(SVM_LABEL) && op_bad, BAD4, BAD4, BAD4, BAD4, SVM_FUSED(FUSED_LABEL)};
#undef FUSED_LABEL
#undef BAD4
#undef SVM_LABEL

    int32_t code = 0;
    int32_t result = 0;
    constexpr bool checked_ = false;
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
    // Whoever set the image bypassing svmArenaSetImage gets it built here.
    if (vm->dispatchCode.size() != uint64_t(vm->codeSize) + kImageGuardBytes)
        vm->dispatchCode = svmDispatchCode(v.base + codeBase, vm->codeSize, kImageGuardBytes, vm->fuseSequences);
    uintptr_t bias = 0, codeLo = 0, codeHi = 0;
    REBASE();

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
        uint64_t m = BLOCK_AT(method);
        const uint8_t* mp = v.at(m, 2);
        if (!mp || m + 2 > codeEnd) FAULT(kSvmFaultArena);
        uint32_t mnp = mp[0], mnl = mp[1];
        if (argc < 0 || uint32_t(argc) != mnp || (argc > 0 && !args)) return kSvmBadArgCount;
        if (hi - sp < int64_t(argc) + 3 + mnl) FAULT(kSvmFaultStack);
        // The arguments may be cells of the caller's own stack.
        if (argc > 0) std::memmove(sp + 1, args, sizeof(Cell) * uint32_t(argc));
        Cell* efp = sp + 1 + argc;
        ENTER(efp, 0, 0, m, mp, mnp, mnl);
    }

    // Constants.
    OP(Nop, )
    OP(LoadIM1, PUSH(0xFFFFFFFFu))
#define LOAD_I(n) OP(LoadI##n, PUSH(n))
    EACH_0_TO_5(LOAD_I)
    OP(LoadIntU1, PUSH(ARG()))
    OP(LoadIntU2, PUSH(ARG()))
    OP(LoadL0, PUSH_WIDE(0))
    OP(LoadL1, PUSH_WIDE(1))
    OP(LoadF0, PUSH(0))
    OP(LoadF1, PUSH(0x3F800000u))
    OP(LoadD0, PUSH_WIDE(0))
    OP(LoadD1, PUSH_WIDE(0x3FF0000000000000ull))
    OP(LoadNull, PUSH(0))
    OP(LoadNullBool, PUSH(2))
    OP(LoadNullFloat, PUSH(0x7FC00000u))
    OP(LoadNullDouble, PUSH_WIDE(0x7FF8000000000000ull))
    SHARES(LoadInt, LoadFloat)
    OP(LoadFloat, LOAD_BLOCK32())
    SHARES(LoadLong, LoadDouble)
    OP(LoadDouble, LOAD_BLOCK64())
    SHARES(LoadStr, LoadSlot)
    SHARES(LoadBuf, LoadSlot)
    SHARES(LoadType, LoadSlot)
    OP(LoadSlot, PUSH(uint32_t(BLOCK_AT(ARG()))))
op_LoadDefine:
op_CompileOnly233:
op_CompileOnly237:
op_CompileOnly238:
    result = kSvmCompileOnlyOpcode;
    goto done;

    // Parameters and locals.
#define LOAD_PARAM_N(n) OP(LoadParam##n, LOAD_CELL(pp[n]))
    EACH_0_TO_3(LOAD_PARAM_N)
    OP(LoadParam, LOAD_CELL(pp[ARG()]))
    OP(LoadParamWide, LOAD_WIDE(pp))
    OP(StoreParam, STORE_CELL(pp[ARG()]))
    OP(StoreParamWide, STORE_WIDE(pp))
#define LOAD_LOCAL_N(n) OP(LoadLocal##n, LOAD_CELL(lp[n]))
    EACH_0_TO_7(LOAD_LOCAL_N)
    OP(LoadLocal, LOAD_CELL(lp[ARG()]))
    OP(LoadLocalWide, LOAD_WIDE(lp))
#define STORE_LOCAL_N(n) OP(StoreLocal##n, STORE_CELL(lp[n]))
    EACH_0_TO_7(STORE_LOCAL_N)
    OP(StoreLocal, STORE_CELL(lp[ARG()]))
    OP(StoreLocalWide, STORE_WIDE(lp))

    // Int and long: signed comparisons, wrapping results.
    INTEGRAL(Int, INT_CMP, INT_BIN, INT_UN)
    OP(IntDiv, NEED(2); int32_t a = S(sp[-1].aval); int32_t b = S(sp[0].aval);
       if (b == 0 || (a == INT32_MIN && b == -1)) FAULT(kSvmFaultDivide); sp[-1].aval = uint32_t(a / b); --sp)
    OP(IntMod, NEED(2); int32_t a = S(sp[-1].aval); int32_t b = S(sp[0].aval); if (b == 0) FAULT(kSvmFaultDivide);
       sp[-1].aval = b == -1 ? 0 : uint32_t(a % b); --sp)
    OP(IntShiftL, INT_BIN(a << (b & 31)))
    OP(IntShiftR, INT_BIN(sar32(a, b & 31)))
    OP(IntInc, DO_IntInc)
    OP(IntDec, DO_IntDec)
    INTEGRAL(Long, LONG_CMP, LONG_BIN, LONG_UN)
    OP(LongDiv, NEED(4); int64_t a = S64(getL(sp - 3)); int64_t b = S64(getL(sp - 1));
       if (b == 0 || (a == INT64_MIN && b == -1)) FAULT(kSvmFaultDivide); setL(sp - 3, uint64_t(a / b)); sp -= 2)
    OP(LongMod, NEED(4); int64_t a = S64(getL(sp - 3)); int64_t b = S64(getL(sp - 1));
       if (b == 0) FAULT(kSvmFaultDivide); setL(sp - 3, b == -1 ? 0 : uint64_t(a % b)); sp -= 2)
    OP(LongShiftL, LONG_SHIFT(a << s))
    OP(LongShiftR, LONG_SHIFT(sar64(a, s)))

    // Float and double: the same operations at either width.
    FLOATING(Float, FLOAT_CMP, FLOAT_BIN)
    OP(FloatNeg, NEED(1); sp->aval ^= 0x80000000u)
    FLOATING(Double, DOUBLE_CMP, DOUBLE_BIN)
    OP(DoubleNeg, NEED(2); sp->aval ^= 0x80000000u)

    // Conversions.
    OP(IntToFloat, NEED(1); sp->aval = f32ToBits(float(S(sp->aval))))
    OP(IntToLong, NEED(1); ROOM(1); setL(sp, uint64_t(int64_t(S(sp->aval)))); ++sp)
    OP(IntToDouble, NEED(1); ROOM(1); setL(sp, f64ToBits(double(S(sp->aval)))); ++sp)
    OP(LongToInt, NEED(2); --sp)
    OP(LongToFloat, NEED(2); sp[-1].aval = f32ToBits(float(S64(getL(sp - 1)))); --sp)
    OP(LongToDouble, NEED(2); setL(sp - 1, f64ToBits(double(S64(getL(sp - 1))))))
    OP(FloatToInt, NEED(1); sp->aval = toInt32(getF(sp)))
    OP(FloatToLong, NEED(1); ROOM(1); setL(sp, toInt64(getF(sp))); ++sp)
    OP(FloatToDouble, NEED(1); ROOM(1); setL(sp, f64ToBits(double(getF(sp)))); ++sp)
    OP(DoubleToInt, NEED(2); sp[-1].aval = toInt32(getD(sp - 1)); --sp)
    OP(DoubleToLong, NEED(2); setL(sp - 1, toInt64(getD(sp - 1))))
    OP(DoubleToFloat, NEED(2); sp[-1].aval = f32ToBits(toFloat(getD(sp - 1))); --sp)

    // References and stack shuffles (each letter one cell).
    OP(ObjEq, INT_BIN(a == b))
    OP(ObjNotEq, INT_BIN(a != b))
    OP(EqZero, INT_UN(a == 0))
    OP(NotEqZero, INT_UN(a != 0))
    OP(Pop, NEED(1); --sp)
    OP(Pop2, NEED(2); sp -= 2)
    OP(Pop3, NEED(3); sp -= 3)
    OP(Dup, NEED(1); ROOM(1); sp[1] = sp[0]; ++sp)
    OP(Dup2, NEED(2); ROOM(2); sp[1] = sp[-1]; sp[2] = sp[0]; sp += 2)
    OP(DupDown2, NEED(2); ROOM(1); Cell b = sp[0]; sp[1] = b; sp[0] = sp[-1]; sp[-1] = b; ++sp)
    OP(DupDown3, NEED(3); ROOM(1); Cell c = sp[0]; sp[1] = c; sp[0] = sp[-1]; sp[-1] = sp[-2]; sp[-2] = c; ++sp)
    OP(Dup2Down2, NEED(3); ROOM(2); Cell b = sp[-1]; Cell c = sp[0]; sp[2] = c; sp[1] = b; sp[0] = sp[-2]; sp[-1] = c;
       sp[-2] = b; sp += 2)
    OP(Dup2Down3, NEED(4); ROOM(2); Cell c = sp[-1]; Cell d = sp[0]; sp[2] = d; sp[1] = c; sp[0] = sp[-2];
       sp[-1] = sp[-3]; sp[-2] = d; sp[-3] = c; sp += 2)

    // Jumps and loops, each with an s8 offset and a far form with an s16.
    OP(Jump, JUMP(OFFSET()))
    OP(JumpFar, JUMP(OFFSET()))
    NEAR_FAR(NonZero, JUMP_IF(a != 0))
    NEAR_FAR(Zero, JUMP_IF(a == 0))
    OP(Foreach, FOREACH())
    OP(ForeachFar, FOREACH())
    NEAR_FAR(IntEq, JUMP_CMP(a == b))
    NEAR_FAR(IntNotEq, JUMP_CMP(a != b))
    NEAR_FAR(IntGt, JUMP_CMP(a > b))
    NEAR_FAR(IntGtEq, JUMP_CMP(a >= b))
    NEAR_FAR(IntLt, JUMP_CMP(a < b))
    NEAR_FAR(IntLtEq, JUMP_CMP(a <= b))

    OP(LoadDataAddr, PUSH(dataBase))

    // Fields and arrays, five width groups of nine.
    FIELD_GROUP(8Bit, 1)
    FIELD_GROUP(16Bit, 2)
    FIELD_GROUP(32Bit, 4)
    FIELD_GROUP(64Bit, 8)
    FIELD_GROUP(Ref, 4)

    // Constant blocks and inline addresses.
    OP(LoadConstFieldU1, CONST_FIELD())
    OP(LoadConstFieldU2, CONST_FIELD())
    OP(LoadConstStatic, PUSH(CONST_BLOCK(ARG())))
    OP(LoadConstArray, NEED(2); const uint8_t* p; ELEMENT(p, sp[-1].aval, sp[0].aval, 2, at);
       sp[-1].aval = CONST_BLOCK(rd16(p)); --sp)
    U124(LoadInlineField, NEED(1); sp->aval += ARG())
    U124(LoadParam0InlineField, PUSH(pp[0].aval + ARG()))
    U124(LoadDataInlineField, PUSH(dataBase + ARG()))

    // Calls.
    OP(Call, CALL_TO(ARG()))
    OP(LoadParam0Call, ROOM(1); *++sp = pp[0]; CALL_TO(ARG()))
op_CallVirtual : {
    uint32_t n = pc[3];
    if (n == 0) FAULT(kSvmFaultNull);
    NEED(n);
    uint32_t self = sp[1 - int32_t(n)].aval;
    const uint8_t* p;
    FIELD(p, self, 0, 2, at);
    uint64_t slotAt = BLOCK_AT(rd16(p)) + 2 * uint64_t(rd16(pc + 1));
    p = v.at(slotAt, 2);
    if (!p) FAULT(kSvmFaultArena);
    callBlock = rd16(p);
    retPc = pc + PAST(CallVirtual);
    goto call;
}
    OP(CallNative, NATIVE_CALL(0, e && e->narrow, Cell r = e->narrow(vm, first), *first = r; sp = first))
    OP(CallNativeWide,
       NATIVE_CALL(1, e && e->wide, int64_t r = e->wide(vm, first), setL(first, uint64_t(r)); sp = first + 1))
    OP(CallNativeVoid, NATIVE_CALL(0, e, if (e->narrow) e->narrow(vm, first); else e->wide(vm, first), sp = first - 1))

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
op_ReturnPop : {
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
op_ReturnPopWide : {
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
op_InitArray : {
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
    pc += PAST(InitArray);
    NEXT();
}
    OP(InitVirt, NEED(1); uint8_t * p; FIELD(p, sp->aval, 0, 2, atW); wr16(p, ARG()); --sp)
    OP(InitComp, NEED(1); uint8_t * p; FIELD(p, sp->aval, 2, 2, atW); wr16(p, ARG()); --sp)
op_Assert : {
    NEED(1);
    uint32_t a = (sp--)->aval;
    if (a) {
        ++vm->assertSuccesses;
    } else {
        ++vm->assertFailures;
        if (vm->assertCallback) vm->assertCallback("?", int32_t(rd16(pc + 1)));
    }
    pc += PAST(Assert);
    NEXT();
}
op_Switch : {
    NEED(1);
    int32_t i = S((sp--)->aval);
    uint32_t n = rd16(pc + 1);
    uint64_t tableEnd = v.offsetOf(pc) + 3 + 2 * uint64_t(n);
    if (tableEnd > codeEnd) FAULT(kSvmFaultArena);
    if (i >= 0 && uint32_t(i) < n) JUMP(int16_t(rd16(pc + 3 + 2 * i)));
    pc = v.at(tableEnd, 1);
    NEXT();
}
    OP(MetaSlot, )

op_bad:
    FAULT(kSvmFaultOpcode);

    // Fused instructions: the steps' plain bodies one after the other, each
    // with pc at its own opcode, and one dispatch at the end.
    SVM_FUSED(FUSED_HANDLER)

    // A new frame above sp: return address, caller fp, method.
call : {
    if (callBlock == 0) FAULT(kSvmFaultBlockZero);
    uint64_t m = BLOCK_AT(callBlock);
    const uint8_t* mp = v.at(m, 2);
    if (!mp || m + 2 > codeEnd) FAULT(kSvmFaultArena);
    uint32_t cnp = mp[0], cnl = mp[1];
    Cell* nfp = sp + 1;
    if (nfp - cnp < lo || hi - nfp < int64_t(2 + cnl)) FAULT(kSvmFaultStack);
    STEP();
    ENTER(nfp, uint32_t(v.offsetOf(retPc)), uint32_t(fp - buf), m, mp, cnp, cnl);
}

    // Back to the caller's frame; the saved cells are checked since the
    // application can overwrite them.
leave : {
    if (callerAt < kStackGuardCells || uint64_t(callerAt) + 2 > kStackGuardCells + cells - 1) FAULT(kSvmFaultStack);
    Cell* cfp = buf + callerAt;
    uint64_t m = cfp[2].aval;
    if (m < codeBase || m + 2 > codeEnd || retAt < codeBase || retAt >= codeEnd) FAULT(kSvmFaultArena);
    uint32_t cnp = *v.at(m, 1);
    if (cfp - cnp < lo) FAULT(kSvmFaultStack);
    STEP();
    USE_FRAME(cfp, cnp);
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
