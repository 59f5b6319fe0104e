// What the opcodes compute, as functions over the registers of a run. The
// interpreter's handlers call them, and every step of a fused instruction
// is the step of its opcode (step<K> below), which is also that opcode's
// plain handler (runPlain), so that a fused run computes exactly what its
// plain opcodes do. The computations leave the stack checks to their
// callers (a plain handler checks its own opcode's needs, a fused one those
// of its whole run, once); only Foreach checks the room it pushes into,
// since it pushes only when it does not jump. Those that can fault return
// the fault code, 0 when all went well.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "sedona/svm_arena.h"
#include "sedona/svm_fused.h"
#include "sedona/svm_opcodes.h"

namespace svm {

// The registers of a run and what they are checked against, as references
// to the interpreter's own locals: the functions here work on them in
// place, and once inlined (SVM_INLINE) leave the locals in machine
// registers.
struct Machine {
    const uint8_t*& pc;
    Cell*& sp;  // the top cell
    Cell*& fp;  // the frame header
    Cell*& pp;  // parameter 0
    Cell*& lp;  // local 0
    uint64_t& budget;
    // The arena and the image's place in it, again after a native call: the
    // dispatch code entry of an image address is at bias + 2 × address, and
    // jumps land in [codeLo, codeHi).
    ArenaView& v;
    uintptr_t& bias;
    uintptr_t& codeLo;
    uintptr_t& codeHi;
    // The same for the whole run.
    Cell* const& lo;  // the first and last cell of the stack segment
    Cell* const& hi;
    const uint64_t& codeBase;
    const uint64_t& codeEnd;
    const uint32_t& dataBase;
    const bool& limited;  // whether budget counts down
};

// The bytes of opcode Op with its operands, as the opcode list gives them.
template <int Op>
constexpr int kLength = 1 + kSvmOperandBytes[Op];

SVM_INLINE int32_t S(uint32_t x) { return static_cast<int32_t>(x); }
SVM_INLINE int64_t S64(uint64_t x) { return static_cast<int64_t>(x); }
// Two cells, low word first, are the host's own layout of 64 bits: one load
// or store, which the next handler's load can take straight from the store.
SVM_INLINE uint64_t getL(const Cell* c) {
    uint64_t v;
    std::memcpy(&v, c, sizeof v);
    return v;
}
SVM_INLINE void setL(Cell* c, uint64_t v) { std::memcpy(c, &v, sizeof v); }

// A value of type T (int, long, float or double, signed or not) whose first
// cell is c: one cell, or two for 64 bits.
template <typename T>
constexpr int kCells = sizeof(T) / sizeof(Cell);
template <typename T>
SVM_INLINE T valueAt(const Cell* c) {
    if constexpr (kCells<T> == 2)
        return bitCast<T>(getL(c));
    else
        return bitCast<T>(c->aval);
}
template <typename T>
SVM_INLINE void setValueAt(Cell* c, T v) {
    if constexpr (kCells<T> == 2)
        setL(c, bitCast<uint64_t>(v));
    else
        c->aval = bitCast<uint32_t>(v);
}

// Arithmetic shift right without relying on the sign of a shifted int.
SVM_INLINE uint32_t sar32(uint32_t a, uint32_t s) {
    uint32_t r = a >> s;
    return a & 0x80000000u ? r | ~(0xFFFFFFFFu >> s) : r;
}
SVM_INLINE uint64_t sar64(uint64_t a, uint32_t s) {
    uint64_t r = a >> s;
    return a >> 63 ? r | ~(~uint64_t(0) >> s) : r;
}

// NaN equals NaN; ordered comparisons with NaN are false.
constexpr auto floatEq = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
constexpr auto floatNotEq = [](double a, double b) { return !floatEq(a, b); };

// Truncation toward zero; NaN and values outside the range give the most
// negative value.
SVM_INLINE uint32_t toInt32(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return uint32_t(static_cast<int32_t>(d));
    return 0x80000000u;
}
SVM_INLINE uint64_t toInt64(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return uint64_t(static_cast<int64_t>(d));
    return uint64_t(1) << 63;
}
// Nearest float; overflow gives infinity, NaN stays NaN.
SVM_INLINE float toFloat(double d) {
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
SVM_INLINE uint64_t loadN(const uint8_t* p) {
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
SVM_INLINE void storeN(uint8_t* p, uint64_t v) {
    if constexpr (W == 1)
        *p = uint8_t(v);
    else if constexpr (W == 2)
        wr16(p, uint32_t(v));
    else if constexpr (W == 4)
        wr32(p, uint32_t(v));
    else
        wr64(p, v);
}
// A field or element of W bytes on the stack: one cell, or two for 64 bits.
template <int W>
constexpr int kFieldCells = W == 8 ? 2 : 1;
template <int W>
SVM_INLINE uint64_t getField(const Cell* c) {
    if constexpr (W == 8)
        return getL(c);
    else
        return c->aval;
}
template <int W>
SVM_INLINE void putField(Cell* c, uint64_t v) {
    if constexpr (W == 8)
        setL(c, v);
    else
        c->aval = uint32_t(v);
}

// The operand after opcode Op at pc, as wide as the opcode list says:
// unsigned, or a signed jump offset.
template <int Op>
SVM_INLINE uint32_t arg(const uint8_t* pc) {
    constexpr int n = kSvmOperandBytes[Op];
    static_assert(n == 1 || n == 2 || n == 4, "no operand of this width");
    return uint32_t(loadN<n>(pc + 1));
}
template <int Op>
SVM_INLINE int32_t offset(const uint8_t* pc) {
    constexpr int n = kSvmOperandBytes[Op];
    static_assert(n == 1 || n == 2, "no jump offset of this width");
    if constexpr (n == 1)
        return int8_t(pc[1]);
    else
        return int16_t(rd16(pc + 1));
}

// ---------------------------------------------------------------------------
// The stack: sp addresses the top cell.

SVM_INLINE void push(Machine& m, uint32_t x) { (++m.sp)->aval = x; }
SVM_INLINE void pushWide(Machine& m, uint64_t x) {
    setL(m.sp + 1, x);
    m.sp += 2;
}
SVM_INLINE uint32_t pop(Machine& m) { return (m.sp--)->aval; }
// A parameter or local.
SVM_INLINE void loadCell(Machine& m, Cell c) { *++m.sp = c; }
SVM_INLINE void storeCell(Machine& m, Cell& c) { c = *m.sp--; }
// Two cells at once. Where the pair starts at the top cell itself, the
// cell-by-cell copy reads back the cell it has just written, so both cells
// get the low one; that is kept (as a select, so the value stays in a
// register for the next step).
SVM_INLINE uint64_t wideCopy(uint64_t v, bool atTop) { return atTop ? (v & 0xFFFFFFFFu) * 0x100000001ull : v; }
SVM_INLINE void loadWide(Machine& m, Cell* w) {
    setL(m.sp + 1, wideCopy(getL(w), w == m.sp));
    m.sp += 2;
}
SVM_INLINE void storeWide(Machine& m, Cell* w) {
    setL(w, wideCopy(getL(m.sp - 1), w == m.sp));
    m.sp -= 2;
}

// ---------------------------------------------------------------------------
// Arithmetic on values of T: [a b] → [a op b], [a b] → [1 or 0], [a] → [op a],
// [a] → [f(a)] as another type.

template <typename T, typename Op>
SVM_INLINE void binary(Machine& m, Op op) {
    Cell* a = m.sp + 1 - 2 * kCells<T>;
    setValueAt<T>(a, T(op(valueAt<T>(a), valueAt<T>(a + kCells<T>))));
    m.sp -= kCells<T>;
}
template <typename T, typename Op>
SVM_INLINE void compare(Machine& m, Op op) {
    Cell* a = m.sp + 1 - 2 * kCells<T>;
    a->aval = op(valueAt<T>(a), valueAt<T>(a + kCells<T>)) ? 1 : 0;
    m.sp = a;
}
template <typename T, typename Op>
SVM_INLINE void unary(Machine& m, Op op) {
    Cell* a = m.sp + 1 - kCells<T>;
    setValueAt<T>(a, T(op(valueAt<T>(a))));
}
template <typename From, typename To, typename F>
SVM_INLINE void convert(Machine& m, F f) {
    Cell* a = m.sp + 1 - kCells<From>;
    setValueAt<To>(a, f(valueAt<From>(a)));
    m.sp = a + kCells<To> - 1;
}
// [a s] → [a op s]: a long a shifted by the low 6 bits of the int s.
template <typename Op>
SVM_INLINE void shiftLong(Machine& m, Op op) {
    Cell* a = m.sp - 2;
    setL(a, op(getL(a), m.sp->aval & 63));
    --m.sp;
}
// Signed T: Div truncates toward zero, Mod keeps the dividend's sign. By
// zero, and Div of the most negative value by -1, fault; its Mod is 0.
template <typename T>
SVM_INLINE int32_t divide(Machine& m) {
    Cell* a = m.sp + 1 - 2 * kCells<T>;
    T x = valueAt<T>(a), y = valueAt<T>(a + kCells<T>);
    if (y == 0 || (x == std::numeric_limits<T>::min() && y == -1)) return kSvmFaultDivide;
    setValueAt<T>(a, T(x / y));
    m.sp -= kCells<T>;
    return 0;
}
template <typename T>
SVM_INLINE int32_t remainder(Machine& m) {
    Cell* a = m.sp + 1 - 2 * kCells<T>;
    T x = valueAt<T>(a), y = valueAt<T>(a + kCells<T>);
    if (y == 0) return kSvmFaultDivide;
    setValueAt<T>(a, y == -1 ? T(0) : T(x % y));
    m.sp -= kCells<T>;
    return 0;
}

// ---------------------------------------------------------------------------
// Memory: blocks of the image, fields and array elements in the arena.

SVM_INLINE uint64_t blockAt(const Machine& m, uint32_t b) { return m.codeBase + 4 * uint64_t(b); }
// A block's address, or 0 for block 0.
SVM_INLINE uint32_t constBlock(const Machine& m, uint32_t b) { return b ? uint32_t(blockAt(m, b)) : 0u; }

// The 32 or 64 bits stored at block b, pushed.
template <int W>
SVM_INLINE int32_t loadBlock(Machine& m, uint32_t b) {
    const uint8_t* p = m.v.at(blockAt(m, b), W);
    if (!p) return kSvmFaultArena;
    putField<W>(m.sp + 1, loadN<W>(p));
    m.sp += kFieldCells<W>;
    return 0;
}

// The w bytes of a field at obj + off or of element i of an array at arr,
// for a load or (Store) a store; a null object or bytes outside the arena
// fault.
template <bool Store>
SVM_INLINE uint8_t* view(const ArenaView& v, uint64_t at, uint64_t w) {
    return Store ? v.atW(at, w) : v.at(at, w);
}
template <bool Store>
SVM_INLINE int32_t fieldAt(const Machine& m, uint32_t obj, uint64_t off, uint64_t w, uint8_t*& p) {
    if (obj == 0) return kSvmFaultNull;
    p = view<Store>(m.v, uint64_t(obj) + off, w);
    return p ? 0 : kSvmFaultArena;
}
template <bool Store>
SVM_INLINE int32_t elementAt(const Machine& m, uint32_t arr, uint32_t i, int w, uint8_t*& p) {
    if (arr == 0) return kSvmFaultNull;
    int64_t e = int64_t(arr) + int64_t(S(i)) * w;
    p = e < 0 ? nullptr : view<Store>(m.v, uint64_t(e), w);
    return p ? 0 : kSvmFaultArena;
}

// [obj] → [value], [obj v] → [], [arr i] → [value], [arr i v] → [] for
// fields and elements of W bytes.
template <int W>
SVM_INLINE int32_t loadField(Machine& m, uint32_t off) {
    uint8_t* p;
    if (int32_t fault = fieldAt<false>(m, m.sp->aval, off, W, p)) return fault;
    putField<W>(m.sp, loadN<W>(p));
    m.sp += kFieldCells<W> - 1;
    return 0;
}
template <int W>
SVM_INLINE int32_t storeField(Machine& m, uint32_t off) {
    constexpr int n = kFieldCells<W>;
    uint8_t* p;
    if (int32_t fault = fieldAt<true>(m, m.sp[-n].aval, off, W, p)) return fault;
    storeN<W>(p, getField<W>(m.sp + 1 - n));
    m.sp -= 1 + n;
    return 0;
}
template <int W>
SVM_INLINE int32_t loadElement(Machine& m) {
    uint8_t* p;
    if (int32_t fault = elementAt<false>(m, m.sp[-1].aval, m.sp[0].aval, W, p)) return fault;
    putField<W>(m.sp - 1, loadN<W>(p));
    m.sp += kFieldCells<W> - 2;
    return 0;
}
template <int W>
SVM_INLINE int32_t storeElement(Machine& m) {
    constexpr int n = kFieldCells<W>;
    uint8_t* p;
    if (int32_t fault = elementAt<true>(m, m.sp[-1 - n].aval, m.sp[-n].aval, W, p)) return fault;
    storeN<W>(p, getField<W>(m.sp + 1 - n));
    m.sp -= 2 + n;
    return 0;
}
// [arr i] → [arr + i × w]
SVM_INLINE void addElement(Machine& m, uint32_t w) {
    m.sp[-1].aval += m.sp[0].aval * w;
    --m.sp;
}
// [obj] → [the block whose u16 index is at obj + off], [arr i] → [the block
// of the u16 index at arr + 2 × i]; 0 for block 0.
SVM_INLINE int32_t loadConstField(Machine& m, uint32_t off) {
    uint8_t* p;
    if (int32_t fault = fieldAt<false>(m, m.sp->aval, off, 2, p)) return fault;
    m.sp->aval = constBlock(m, rd16(p));
    return 0;
}
SVM_INLINE int32_t loadConstElement(Machine& m) {
    uint8_t* p;
    if (int32_t fault = elementAt<false>(m, m.sp[-1].aval, m.sp[0].aval, 2, p)) return fault;
    m.sp[-1].aval = constBlock(m, rd16(p));
    --m.sp;
    return 0;
}

// ---------------------------------------------------------------------------
// Jumps: each leaves pc at the opcode to run next.

// Every jump, call and return counts against the budget; the last one
// faults.
SVM_INLINE int32_t spend(Machine& m) { return --m.budget == 0 ? kSvmFaultBudget : 0; }

// By off from the jump opcode at pc, only into the image.
SVM_INLINE int32_t jumpBy(Machine& m, int32_t off) {
    uintptr_t t = reinterpret_cast<uintptr_t>(m.pc) + intptr_t(off);
    if (t < m.codeLo || t >= m.codeHi) return kSvmFaultArena;
    if (int32_t fault = spend(m)) return fault;
    m.pc = reinterpret_cast<const uint8_t*>(t);
    return 0;
}
// The jump opcode Op: taken, by its offset; not taken, on past the offset.
template <int Op>
SVM_INLINE int32_t jumpIf(Machine& m, bool taken) {
    if (taken) return jumpBy(m, offset<Op>(m.pc));
    m.pc += kLength<Op>;
    return 0;
}
// Pops b and a: whether a op b, as ints.
template <typename Op>
SVM_INLINE bool popCompare(Machine& m, Op op) {
    int32_t a = S(m.sp[-1].aval), b = S(m.sp[0].aval);
    m.sp -= 2;
    return op(a, b);
}
// [array length index]: the next index, and the array and it pushed, or out
// of the loop leaving the three cells.
template <int Op>
SVM_INLINE int32_t foreach (Machine& m) {
    m.sp->aval += 1;
    if (S(m.sp->aval) >= S(m.sp[-1].aval)) return jumpBy(m, offset<Op>(m.pc));
    if (m.hi - m.sp < 2) return kSvmFaultStack;
    m.sp[1] = m.sp[-2];
    m.sp[2] = m.sp[0];
    m.sp += 2;
    m.pc += kLength<Op>;
    return 0;
}

// ---------------------------------------------------------------------------
// Steps: the opcode op at pc run as step kind K, without the stack check;
// pc is left at the opcode to run next. A kind of several opcodes takes its
// number from op, which a plain handler knows as a constant.
template <int K>
SVM_INLINE int32_t step(Machine& m, int op) {
    const uint8_t* pc = m.pc;
    if constexpr (kSvmStepJumps[K]) {
        bool taken = false;
        switch (K) {
            case kSvmStepJumpIntEq:
            case kSvmStepJumpFarIntEq:
                taken = popCompare(m, std::equal_to<>());
                break;
            case kSvmStepJumpIntNotEq:
            case kSvmStepJumpFarIntNotEq:
                taken = popCompare(m, std::not_equal_to<>());
                break;
            case kSvmStepJumpIntGt:
            case kSvmStepJumpFarIntGt:
                taken = popCompare(m, std::greater<>());
                break;
            case kSvmStepJumpIntGtEq:
            case kSvmStepJumpFarIntGtEq:
                taken = popCompare(m, std::greater_equal<>());
                break;
            case kSvmStepJumpIntLt:
            case kSvmStepJumpFarIntLt:
                taken = popCompare(m, std::less<>());
                break;
            case kSvmStepJumpIntLtEq:
            case kSvmStepJumpFarIntLtEq:
                taken = popCompare(m, std::less_equal<>());
                break;
        }
        return jumpIf<kSvmStepFirst[K]>(m, taken);
    } else {
        int32_t fault = 0;
        switch (K) {
            case kSvmStepLoadIntK:
                push(m, uint32_t(op) - kOpLoadI0);
                break;
            case kSvmStepLoadIntU1:
                push(m, arg<kOpLoadIntU1>(pc));
                break;
            case kSvmStepLoadIntU2:
                push(m, arg<kOpLoadIntU2>(pc));
                break;
            case kSvmStepLoadFloatK:
                push(m, op == kOpLoadF0 ? 0u : 0x3F800000u);
                break;
            case kSvmStepLoadDoubleK:
                pushWide(m, op == kOpLoadD0 ? 0 : 0x3FF0000000000000ull);
                break;
            case kSvmStepLoadBlock32:
                fault = loadBlock<4>(m, arg<kOpLoadInt>(pc));
                break;
            case kSvmStepLoadBlock64:
                fault = loadBlock<8>(m, arg<kOpLoadLong>(pc));
                break;
            case kSvmStepLoadParamN:
                loadCell(m, m.pp[op - kOpLoadParam0]);
                break;
            case kSvmStepLoadLocalN:
                loadCell(m, m.lp[op - kOpLoadLocal0]);
                break;
            case kSvmStepLoadLocalWide:
                loadWide(m, m.lp + arg<kOpLoadLocalWide>(pc));
                break;
            case kSvmStepStoreLocalN:
                storeCell(m, m.lp[op - kOpStoreLocal0]);
                break;
            case kSvmStepStoreLocalWide:
                storeWide(m, m.lp + arg<kOpStoreLocalWide>(pc));
                break;
            case kSvmStepIntAdd:
                binary<uint32_t>(m, std::plus<>());
                break;
            case kSvmStepIntSub:
                binary<uint32_t>(m, std::minus<>());
                break;
            case kSvmStepIntMul:
                binary<uint32_t>(m, std::multiplies<>());
                break;
            case kSvmStepIntInc:
                unary<uint32_t>(m, [](uint32_t a) { return a + 1; });
                break;
            case kSvmStepIntDec:
                unary<uint32_t>(m, [](uint32_t a) { return a - 1; });
                break;
            case kSvmStepFloatAdd:
                binary<float>(m, std::plus<>());
                break;
            case kSvmStepFloatSub:
                binary<float>(m, std::minus<>());
                break;
            case kSvmStepFloatMul:
                binary<float>(m, std::multiplies<>());
                break;
            case kSvmStepFloatDiv:
                binary<float>(m, std::divides<>());
                break;
            case kSvmStepDoubleAdd:
                binary<double>(m, std::plus<>());
                break;
            case kSvmStepDoubleSub:
                binary<double>(m, std::minus<>());
                break;
            case kSvmStepDoubleMul:
                binary<double>(m, std::multiplies<>());
                break;
            case kSvmStepDoubleDiv:
                binary<double>(m, std::divides<>());
                break;
            case kSvmStepLoad32BitArray:
                fault = loadElement<4>(m);
                break;
            case kSvmStepLoad32BitFieldU1:
                fault = loadField<4>(m, arg<kOpLoad32BitFieldU1>(pc));
                break;
            case kSvmStepLoadRefFieldU1:
                fault = loadField<4>(m, arg<kOpLoadRefFieldU1>(pc));
                break;
        }
        m.pc += kLength<kSvmStepFirst[K]>;
        return fault;
    }
}

// Whether the stack holds depth cells and has room for room more.
SVM_INLINE bool fits(const Machine& m, int depth, int room) {
    return (depth == 0 || m.sp - m.lo + 1 >= depth) && (room == 0 || m.hi - m.sp >= room);
}

// The plain handler of opcode Op, one of a step kind.
template <int Op>
SVM_INLINE int32_t runPlain(Machine& m) {
    constexpr int K = svmStepKindOf(Op);
    static_assert(K >= 0, "the opcode is no step of a fused instruction");
    static constexpr int one[] = {K, kSvmStepKindCount};
    constexpr int depth = svmStepsDepth(one), room = svmStepsRoom(one);
    if (!fits(m, depth, room)) return kSvmFaultStack;
    return step<K>(m, Op);
}

// Fused instruction F: its steps one after the other, each with pc at its
// own opcode. A stack too full or too empty for the whole run gives
// kRunPlain: the plain opcodes then run one by one and fault where the plain
// run does.
constexpr int32_t kRunPlain = -1;
template <int F, size_t... I>
SVM_INLINE int32_t runSteps(Machine& m, std::index_sequence<I...>) {
    int32_t fault = 0;
    static_cast<void>((((fault = step<kSvmFusedRows[F].steps[I]>(m, *m.pc)) == 0) && ...));
    return fault;
}
template <int F>
SVM_INLINE int32_t runFused(Machine& m) {
    constexpr const int* steps = kSvmFusedRows[F].steps;
    constexpr int depth = svmStepsDepth(steps), room = svmStepsRoom(steps);
    if (!fits(m, depth, room)) return kRunPlain;
    return runSteps<F>(m, std::make_index_sequence<svmStepCount(steps)>());
}

}  // namespace svm
