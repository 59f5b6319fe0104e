// The scode interpreter: a stack machine over 32-bit cells with threaded
// dispatch. Registers live in locals; every memory opcode goes through the
// arena view, the stack pointer is kept inside the stack segment, and faults
// end the whole run with a code of their own instead of touching memory
// outside the VM. What the opcodes compute is in svm_steps.h, whose
// functions reach the locals through a Machine of references; here are the
// handlers, the dispatch between them, calls and returns.
#include <cstdint>
#include <cstring>
#include <functional>

#include "sedona/svm_arena.h"
#include "sedona/svm_fused.h"
#include "sedona/svm_opcodes.h"
#include "sedona/svm_steps.h"

namespace {

#define SVM_NAME(n, name, operands) #name,
const char* const kOpcodeNames[] = {SVM_OPCODES(SVM_NAME)};
#undef SVM_NAME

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

using namespace svm;

// The dispatch code and the image's bounds, again after anything that may
// have moved the arena.
SVM_INLINE void rebase(Machine& m, SvmContext* vm) {
    m.v = ArenaView(vm->arena);
    const uint8_t* image = m.v.base + m.codeBase;
    m.bias = reinterpret_cast<uintptr_t>(vm->dispatchCode.data()) - 2 * reinterpret_cast<uintptr_t>(image);
    m.codeLo = reinterpret_cast<uintptr_t>(image);
    m.codeHi = reinterpret_cast<uintptr_t>(m.v.base + m.codeEnd);
}

// The first cell of the stack segment, guard cells included: a saved
// caller's frame is its index from here.
SVM_INLINE Cell* segment(const Machine& m) { return m.lo - kStackGuardCells; }

// A frame: the n parameter cells below f, then its header of three cells
// (return address, caller's frame, method), then the locals.
SVM_INLINE void useFrame(Machine& m, Cell* f, uint32_t n) {
    m.fp = f;
    m.pp = f - n;
    m.lp = f + 3;
}
// Runs the method at image offset at (its code at mp) with n parameters and
// l locals in a new frame at f; the header is written before fp changes.
SVM_INLINE void enter(Machine& m, Cell* f, uint32_t ret, uint32_t caller, uint64_t at, const uint8_t* mp, uint32_t n,
                      uint32_t l) {
    f[0].aval = ret;
    f[1].aval = caller;
    f[2].aval = uint32_t(at);
    useFrame(m, f, n);
    m.sp = m.fp + 2 + l;
    m.pc = mp + 2;
}

// CallNative, CallNativeWide or CallNativeVoid: the native gets the context
// and its first parameter cell; the context's sp marks where nested runs may
// build frames. The arena may move meanwhile.
template <int Op>
SVM_INLINE int32_t callNative(SvmContext* vm, Machine& m) {
    constexpr bool wide = Op == kOpCallNativeWide, none = Op == kOpCallNativeVoid;
    Cell* first = m.sp + 1 - m.pc[3];
    if (first < m.lo || first + (wide ? 1 : 0) > m.hi) return kSvmFaultStack;
    const NativeEntry* e = svmFindNative(vm->nativeTable, m.pc[1], m.pc[2]);
    if (!e || (wide && !e->wide) || (!wide && !none && !e->narrow)) return kSvmFaultNative;
    vm->sp = m.sp;
    if (m.limited) vm->jumpBudget = m.budget;
    uint64_t pcAt = m.v.offsetOf(m.pc);
    Cell narrow{};
    int64_t result = 0;
    if constexpr (wide)
        result = e->wide(vm, first);
    else if (!none || e->narrow)
        narrow = e->narrow(vm, first);
    else
        e->wide(vm, first);
    if (m.limited) m.budget = vm->jumpBudget;
    rebase(m, vm);
    m.pc = m.v.at(pcAt + kLength<Op>, 1);
    if (vm->fault) return vm->fault;
    if (!m.pc) return kSvmFaultArena;
    if constexpr (wide) {
        setL(first, uint64_t(result));
        m.sp = first + 1;
    } else if constexpr (none) {
        m.sp = first - 1;
    } else {
        *first = narrow;
        m.sp = first;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Handler building blocks.

// The handler is chosen by the dispatch code at pc's offset in the image.
#define NEXT() goto* kDispatch[*reinterpret_cast<const uint16_t*>(bias + 2 * reinterpret_cast<uintptr_t>(pc))]
#define FAULT(c)    \
    do {            \
        code = (c); \
        goto fault; \
    } while (0)
// A fault code from a function of svm_steps.h, 0 when it went well.
#define TRY(expr)                           \
    do {                                    \
        if (int32_t c_ = (expr)) FAULT(c_); \
    } while (0)
// The cells an opcode takes from the stack, and the free cells it needs.
#define NEED(n) \
    if (sp - lo + 1 < (n)) FAULT(kSvmFaultStack)
#define ROOM(n) \
    if (hi - sp < (n)) FAULT(kSvmFaultStack)

// A handler: the label the dispatch table names, then its block, in which
// self_ is the opcode: ARG() reads its operand in the width the opcode list
// gives, NEXT_OP() goes on past it. A block may leave earlier (a jump, a
// call, a fault).
#define OP(name) op_##name : if ([[maybe_unused]] constexpr int self_ = kOp##name; true)
#define ARG() arg<self_>(pc)
#define NEXT_OP()             \
    do {                      \
        pc += kLength<self_>; \
        NEXT();               \
    } while (0)
// A handler that runs the block of the next one; both must have the same
// operands. Written with a semicolon, an empty statement after the label.
#define SHARES(name, with)                                                    \
    static_assert(kSvmOperandBytes[kOp##name] == kSvmOperandBytes[kOp##with], \
                  #name " and " #with " differ in their operands");           \
    op_##name:
// A function of svm_steps.h that runs a whole opcode, then the next one.
#define RUN(expr)  \
    do {           \
        TRY(expr); \
        NEXT();    \
    } while (0)
// A fused instruction, or the plain opcodes where the stack does not fit it.
#define RUN_FUSED(expr)                            \
    do {                                           \
        int32_t c_ = (expr);                       \
        if (c_ == kRunPlain) goto* kDispatch[*pc]; \
        if (c_) FAULT(c_);                         \
        NEXT();                                    \
    } while (0)
#define FUSED_HANDLER(name, ...) fused_##name : RUN_FUSED(runFused<kSvmFused##name>(m));

// Page-aligned, so that where the linker puts it leaves its handlers at the
// same places within a page (see svm_block.h for the memory it touches).
__attribute__((aligned(4096))) int32_t interpret(SvmContext* vm, uint16_t method, const Cell* args, int32_t argc) {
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

    const uint8_t* pc = nullptr;
    Cell* fp = nullptr;
    Cell* pp = nullptr;
    Cell* lp = nullptr;
    uintptr_t bias = 0, codeLo = 0, codeHi = 0;
    Machine m{pc, sp, fp, pp, lp, budget, v, bias, codeLo, codeHi, lo, hi, codeBase, codeEnd, dataBase, limited};
    rebase(m, vm);

    uint32_t callBlock = 0;
    const uint8_t* retPc = nullptr;
    uint32_t retAt = 0;
    uint32_t callerAt = 0;

    // Entry frame: the arguments above sp, then return 0, caller 0, method.
    {
        if (method == 0) FAULT(kSvmFaultBlockZero);
        uint64_t at = blockAt(m, method);
        const uint8_t* mp = v.at(at, 2);
        if (!mp || at + 2 > codeEnd) FAULT(kSvmFaultArena);
        uint32_t mnp = mp[0], mnl = mp[1];
        if (argc < 0 || uint32_t(argc) != mnp || (argc > 0 && !args)) return kSvmBadArgCount;
        if (hi - sp < int64_t(argc) + 3 + mnl) FAULT(kSvmFaultStack);
        // The arguments may be cells of the caller's own stack.
        if (argc > 0) std::memmove(sp + 1, args, sizeof(Cell) * uint32_t(argc));
        enter(m, sp + 1 + argc, 0, 0, at, mp, mnp, mnl);
        NEXT();
    }

    // The opcodes that fused instructions are made of run their step, the
    // same code the fused handlers run (runPlain).

    // Constants.
    OP(Nop) { NEXT_OP(); }
    OP(LoadIM1) RUN(runPlain<self_>(m));
    OP(LoadI0) RUN(runPlain<self_>(m));
    OP(LoadI1) RUN(runPlain<self_>(m));
    OP(LoadI2) RUN(runPlain<self_>(m));
    OP(LoadI3) RUN(runPlain<self_>(m));
    OP(LoadI4) RUN(runPlain<self_>(m));
    OP(LoadI5) RUN(runPlain<self_>(m));
    OP(LoadIntU1) RUN(runPlain<self_>(m));
    OP(LoadIntU2) RUN(runPlain<self_>(m));
    OP(LoadL0) {
        ROOM(2);
        pushWide(m, 0);
        NEXT_OP();
    }
    OP(LoadL1) {
        ROOM(2);
        pushWide(m, 1);
        NEXT_OP();
    }
    OP(LoadF0) RUN(runPlain<self_>(m));
    OP(LoadF1) RUN(runPlain<self_>(m));
    OP(LoadD0) RUN(runPlain<self_>(m));
    OP(LoadD1) RUN(runPlain<self_>(m));
    OP(LoadNull) {
        ROOM(1);
        push(m, 0);
        NEXT_OP();
    }
    OP(LoadNullBool) {
        ROOM(1);
        push(m, 2);
        NEXT_OP();
    }
    OP(LoadNullFloat) {
        ROOM(1);
        push(m, 0x7FC00000u);
        NEXT_OP();
    }
    OP(LoadNullDouble) {
        ROOM(2);
        pushWide(m, 0x7FF8000000000000ull);
        NEXT_OP();
    }
    OP(LoadInt) RUN(runPlain<self_>(m));
    OP(LoadFloat) RUN(runPlain<self_>(m));
    OP(LoadLong) RUN(runPlain<self_>(m));
    OP(LoadDouble) RUN(runPlain<self_>(m));
    SHARES(LoadStr, LoadSlot);
    SHARES(LoadBuf, LoadSlot);
    SHARES(LoadType, LoadSlot);
    OP(LoadSlot) {
        ROOM(1);
        push(m, uint32_t(blockAt(m, ARG())));
        NEXT_OP();
    }
op_LoadDefine:
op_CompileOnly233:
op_CompileOnly237:
op_CompileOnly238:
    result = kSvmCompileOnlyOpcode;
    goto done;

    // Parameters and locals.
    OP(LoadParam0) RUN(runPlain<self_>(m));
    OP(LoadParam1) RUN(runPlain<self_>(m));
    OP(LoadParam2) RUN(runPlain<self_>(m));
    OP(LoadParam3) RUN(runPlain<self_>(m));
    OP(LoadParam) {
        ROOM(1);
        loadCell(m, pp[ARG()]);
        NEXT_OP();
    }
    OP(LoadParamWide) {
        ROOM(2);
        loadWide(m, pp + ARG());
        NEXT_OP();
    }
    OP(StoreParam) {
        NEED(1);
        storeCell(m, pp[ARG()]);
        NEXT_OP();
    }
    OP(StoreParamWide) {
        NEED(2);
        storeWide(m, pp + ARG());
        NEXT_OP();
    }
    OP(LoadLocal0) RUN(runPlain<self_>(m));
    OP(LoadLocal1) RUN(runPlain<self_>(m));
    OP(LoadLocal2) RUN(runPlain<self_>(m));
    OP(LoadLocal3) RUN(runPlain<self_>(m));
    OP(LoadLocal4) RUN(runPlain<self_>(m));
    OP(LoadLocal5) RUN(runPlain<self_>(m));
    OP(LoadLocal6) RUN(runPlain<self_>(m));
    OP(LoadLocal7) RUN(runPlain<self_>(m));
    OP(LoadLocal) {
        ROOM(1);
        loadCell(m, lp[ARG()]);
        NEXT_OP();
    }
    OP(LoadLocalWide) RUN(runPlain<self_>(m));
    OP(StoreLocal0) RUN(runPlain<self_>(m));
    OP(StoreLocal1) RUN(runPlain<self_>(m));
    OP(StoreLocal2) RUN(runPlain<self_>(m));
    OP(StoreLocal3) RUN(runPlain<self_>(m));
    OP(StoreLocal4) RUN(runPlain<self_>(m));
    OP(StoreLocal5) RUN(runPlain<self_>(m));
    OP(StoreLocal6) RUN(runPlain<self_>(m));
    OP(StoreLocal7) RUN(runPlain<self_>(m));
    OP(StoreLocal) {
        NEED(1);
        storeCell(m, lp[ARG()]);
        NEXT_OP();
    }
    OP(StoreLocalWide) RUN(runPlain<self_>(m));

    // Int and long: signed comparisons, wrapping results.
    OP(IntEq) {
        NEED(2);
        compare<int32_t>(m, std::equal_to<>());
        NEXT_OP();
    }
    OP(IntNotEq) {
        NEED(2);
        compare<int32_t>(m, std::not_equal_to<>());
        NEXT_OP();
    }
    OP(IntGt) {
        NEED(2);
        compare<int32_t>(m, std::greater<>());
        NEXT_OP();
    }
    OP(IntGtEq) {
        NEED(2);
        compare<int32_t>(m, std::greater_equal<>());
        NEXT_OP();
    }
    OP(IntLt) {
        NEED(2);
        compare<int32_t>(m, std::less<>());
        NEXT_OP();
    }
    OP(IntLtEq) {
        NEED(2);
        compare<int32_t>(m, std::less_equal<>());
        NEXT_OP();
    }
    OP(IntMul) RUN(runPlain<self_>(m));
    OP(IntDiv) {
        NEED(2);
        TRY(divide<int32_t>(m));
        NEXT_OP();
    }
    OP(IntMod) {
        NEED(2);
        TRY(remainder<int32_t>(m));
        NEXT_OP();
    }
    OP(IntAdd) RUN(runPlain<self_>(m));
    OP(IntSub) RUN(runPlain<self_>(m));
    OP(IntOr) {
        NEED(2);
        binary<uint32_t>(m, std::bit_or<>());
        NEXT_OP();
    }
    OP(IntXor) {
        NEED(2);
        binary<uint32_t>(m, std::bit_xor<>());
        NEXT_OP();
    }
    OP(IntAnd) {
        NEED(2);
        binary<uint32_t>(m, std::bit_and<>());
        NEXT_OP();
    }
    OP(IntNot) {
        NEED(1);
        unary<uint32_t>(m, std::bit_not<>());
        NEXT_OP();
    }
    OP(IntNeg) {
        NEED(1);
        unary<uint32_t>(m, std::negate<>());
        NEXT_OP();
    }
    OP(IntShiftL) {
        NEED(2);
        binary<uint32_t>(m, [](uint32_t a, uint32_t b) { return a << (b & 31); });
        NEXT_OP();
    }
    OP(IntShiftR) {
        NEED(2);
        binary<uint32_t>(m, [](uint32_t a, uint32_t b) { return sar32(a, b & 31); });
        NEXT_OP();
    }
    OP(IntInc) RUN(runPlain<self_>(m));
    OP(IntDec) RUN(runPlain<self_>(m));
    OP(LongEq) {
        NEED(4);
        compare<int64_t>(m, std::equal_to<>());
        NEXT_OP();
    }
    OP(LongNotEq) {
        NEED(4);
        compare<int64_t>(m, std::not_equal_to<>());
        NEXT_OP();
    }
    OP(LongGt) {
        NEED(4);
        compare<int64_t>(m, std::greater<>());
        NEXT_OP();
    }
    OP(LongGtEq) {
        NEED(4);
        compare<int64_t>(m, std::greater_equal<>());
        NEXT_OP();
    }
    OP(LongLt) {
        NEED(4);
        compare<int64_t>(m, std::less<>());
        NEXT_OP();
    }
    OP(LongLtEq) {
        NEED(4);
        compare<int64_t>(m, std::less_equal<>());
        NEXT_OP();
    }
    OP(LongMul) {
        NEED(4);
        binary<uint64_t>(m, std::multiplies<>());
        NEXT_OP();
    }
    OP(LongDiv) {
        NEED(4);
        TRY(divide<int64_t>(m));
        NEXT_OP();
    }
    OP(LongMod) {
        NEED(4);
        TRY(remainder<int64_t>(m));
        NEXT_OP();
    }
    OP(LongAdd) {
        NEED(4);
        binary<uint64_t>(m, std::plus<>());
        NEXT_OP();
    }
    OP(LongSub) {
        NEED(4);
        binary<uint64_t>(m, std::minus<>());
        NEXT_OP();
    }
    OP(LongOr) {
        NEED(4);
        binary<uint64_t>(m, std::bit_or<>());
        NEXT_OP();
    }
    OP(LongXor) {
        NEED(4);
        binary<uint64_t>(m, std::bit_xor<>());
        NEXT_OP();
    }
    OP(LongAnd) {
        NEED(4);
        binary<uint64_t>(m, std::bit_and<>());
        NEXT_OP();
    }
    OP(LongNot) {
        NEED(2);
        unary<uint64_t>(m, std::bit_not<>());
        NEXT_OP();
    }
    OP(LongNeg) {
        NEED(2);
        unary<uint64_t>(m, std::negate<>());
        NEXT_OP();
    }
    OP(LongShiftL) {
        NEED(3);
        shiftLong(m, [](uint64_t a, uint32_t s) { return a << s; });
        NEXT_OP();
    }
    OP(LongShiftR) {
        NEED(3);
        shiftLong(m, sar64);
        NEXT_OP();
    }

    // Float and double: the same operations at either width; Neg flips the
    // sign bit only.
    OP(FloatEq) {
        NEED(2);
        compare<float>(m, floatEq);
        NEXT_OP();
    }
    OP(FloatNotEq) {
        NEED(2);
        compare<float>(m, floatNotEq);
        NEXT_OP();
    }
    OP(FloatGt) {
        NEED(2);
        compare<float>(m, std::greater<>());
        NEXT_OP();
    }
    OP(FloatGtEq) {
        NEED(2);
        compare<float>(m, std::greater_equal<>());
        NEXT_OP();
    }
    OP(FloatLt) {
        NEED(2);
        compare<float>(m, std::less<>());
        NEXT_OP();
    }
    OP(FloatLtEq) {
        NEED(2);
        compare<float>(m, std::less_equal<>());
        NEXT_OP();
    }
    OP(FloatMul) RUN(runPlain<self_>(m));
    OP(FloatDiv) RUN(runPlain<self_>(m));
    OP(FloatAdd) RUN(runPlain<self_>(m));
    OP(FloatSub) RUN(runPlain<self_>(m));
    OP(FloatNeg) {
        NEED(1);
        sp->aval ^= 0x80000000u;
        NEXT_OP();
    }
    OP(DoubleEq) {
        NEED(4);
        compare<double>(m, floatEq);
        NEXT_OP();
    }
    OP(DoubleNotEq) {
        NEED(4);
        compare<double>(m, floatNotEq);
        NEXT_OP();
    }
    OP(DoubleGt) {
        NEED(4);
        compare<double>(m, std::greater<>());
        NEXT_OP();
    }
    OP(DoubleGtEq) {
        NEED(4);
        compare<double>(m, std::greater_equal<>());
        NEXT_OP();
    }
    OP(DoubleLt) {
        NEED(4);
        compare<double>(m, std::less<>());
        NEXT_OP();
    }
    OP(DoubleLtEq) {
        NEED(4);
        compare<double>(m, std::less_equal<>());
        NEXT_OP();
    }
    OP(DoubleMul) RUN(runPlain<self_>(m));
    OP(DoubleDiv) RUN(runPlain<self_>(m));
    OP(DoubleAdd) RUN(runPlain<self_>(m));
    OP(DoubleSub) RUN(runPlain<self_>(m));
    OP(DoubleNeg) {
        NEED(2);
        sp->aval ^= 0x80000000u;
        NEXT_OP();
    }

    // Conversions.
    OP(IntToFloat) {
        NEED(1);
        convert<int32_t, float>(m, [](int32_t a) { return float(a); });
        NEXT_OP();
    }
    OP(IntToLong) {
        NEED(1);
        ROOM(1);
        convert<int32_t, int64_t>(m, [](int32_t a) { return int64_t(a); });
        NEXT_OP();
    }
    OP(IntToDouble) {
        NEED(1);
        ROOM(1);
        convert<int32_t, double>(m, [](int32_t a) { return double(a); });
        NEXT_OP();
    }
    OP(LongToInt) {
        NEED(2);
        convert<uint64_t, uint32_t>(m, [](uint64_t a) { return uint32_t(a); });
        NEXT_OP();
    }
    OP(LongToFloat) {
        NEED(2);
        convert<int64_t, float>(m, [](int64_t a) { return float(a); });
        NEXT_OP();
    }
    OP(LongToDouble) {
        NEED(2);
        convert<int64_t, double>(m, [](int64_t a) { return double(a); });
        NEXT_OP();
    }
    OP(FloatToInt) {
        NEED(1);
        convert<float, uint32_t>(m, toInt32);
        NEXT_OP();
    }
    OP(FloatToLong) {
        NEED(1);
        ROOM(1);
        convert<float, uint64_t>(m, toInt64);
        NEXT_OP();
    }
    OP(FloatToDouble) {
        NEED(1);
        ROOM(1);
        convert<float, double>(m, [](float a) { return double(a); });
        NEXT_OP();
    }
    OP(DoubleToInt) {
        NEED(2);
        convert<double, uint32_t>(m, toInt32);
        NEXT_OP();
    }
    OP(DoubleToLong) {
        NEED(2);
        convert<double, uint64_t>(m, toInt64);
        NEXT_OP();
    }
    OP(DoubleToFloat) {
        NEED(2);
        convert<double, float>(m, toFloat);
        NEXT_OP();
    }

    // References and stack shuffles (each letter one cell).
    OP(ObjEq) {
        NEED(2);
        compare<uint32_t>(m, std::equal_to<>());
        NEXT_OP();
    }
    OP(ObjNotEq) {
        NEED(2);
        compare<uint32_t>(m, std::not_equal_to<>());
        NEXT_OP();
    }
    OP(EqZero) {
        NEED(1);
        unary<uint32_t>(m, [](uint32_t a) { return a == 0; });
        NEXT_OP();
    }
    OP(NotEqZero) {
        NEED(1);
        unary<uint32_t>(m, [](uint32_t a) { return a != 0; });
        NEXT_OP();
    }
    OP(Pop) {
        NEED(1);
        --sp;
        NEXT_OP();
    }
    OP(Pop2) {
        NEED(2);
        sp -= 2;
        NEXT_OP();
    }
    OP(Pop3) {
        NEED(3);
        sp -= 3;
        NEXT_OP();
    }
    // [a] → [a a]
    OP(Dup) {
        NEED(1);
        ROOM(1);
        sp[1] = sp[0];
        ++sp;
        NEXT_OP();
    }
    // [a b] → [a b a b]
    OP(Dup2) {
        NEED(2);
        ROOM(2);
        sp[1] = sp[-1];
        sp[2] = sp[0];
        sp += 2;
        NEXT_OP();
    }
    // [a b] → [b a b]
    OP(DupDown2) {
        NEED(2);
        ROOM(1);
        Cell b = sp[0];
        sp[1] = b;
        sp[0] = sp[-1];
        sp[-1] = b;
        ++sp;
        NEXT_OP();
    }
    // [a b c] → [c a b c]
    OP(DupDown3) {
        NEED(3);
        ROOM(1);
        Cell c = sp[0];
        sp[1] = c;
        sp[0] = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = c;
        ++sp;
        NEXT_OP();
    }
    // [a b c] → [b c a b c]
    OP(Dup2Down2) {
        NEED(3);
        ROOM(2);
        Cell b = sp[-1];
        Cell c = sp[0];
        sp[2] = c;
        sp[1] = b;
        sp[0] = sp[-2];
        sp[-1] = c;
        sp[-2] = b;
        sp += 2;
        NEXT_OP();
    }
    // [a b c d] → [c d a b c d]
    OP(Dup2Down3) {
        NEED(4);
        ROOM(2);
        Cell c = sp[-1];
        Cell d = sp[0];
        sp[2] = d;
        sp[1] = c;
        sp[0] = sp[-2];
        sp[-1] = sp[-3];
        sp[-2] = d;
        sp[-3] = c;
        sp += 2;
        NEXT_OP();
    }

    // Jumps and loops, each with an s8 offset and a far form with an s16.
    OP(Jump) {
        TRY(jumpIf<self_>(m, true));
        NEXT();
    }
    OP(JumpNonZero) {
        NEED(1);
        TRY(jumpIf<self_>(m, pop(m) != 0));
        NEXT();
    }
    OP(JumpZero) {
        NEED(1);
        TRY(jumpIf<self_>(m, pop(m) == 0));
        NEXT();
    }
    OP(Foreach) {
        NEED(3);
        TRY(foreach<self_>(m));
        NEXT();
    }
    OP(JumpFar) {
        TRY(jumpIf<self_>(m, true));
        NEXT();
    }
    OP(JumpFarNonZero) {
        NEED(1);
        TRY(jumpIf<self_>(m, pop(m) != 0));
        NEXT();
    }
    OP(JumpFarZero) {
        NEED(1);
        TRY(jumpIf<self_>(m, pop(m) == 0));
        NEXT();
    }
    OP(ForeachFar) {
        NEED(3);
        TRY(foreach<self_>(m));
        NEXT();
    }
    OP(JumpIntEq) RUN(runPlain<self_>(m));
    OP(JumpIntNotEq) RUN(runPlain<self_>(m));
    OP(JumpIntGt) RUN(runPlain<self_>(m));
    OP(JumpIntGtEq) RUN(runPlain<self_>(m));
    OP(JumpIntLt) RUN(runPlain<self_>(m));
    OP(JumpIntLtEq) RUN(runPlain<self_>(m));
    OP(JumpFarIntEq) RUN(runPlain<self_>(m));
    OP(JumpFarIntNotEq) RUN(runPlain<self_>(m));
    OP(JumpFarIntGt) RUN(runPlain<self_>(m));
    OP(JumpFarIntGtEq) RUN(runPlain<self_>(m));
    OP(JumpFarIntLt) RUN(runPlain<self_>(m));
    OP(JumpFarIntLtEq) RUN(runPlain<self_>(m));
    OP(LoadDataAddr) {
        ROOM(1);
        push(m, dataBase);
        NEXT_OP();
    }

    // Fields and arrays, five width groups of nine; a 64-bit value takes two
    // cells.
    OP(Load8BitFieldU1) {
        NEED(1);
        TRY(loadField<1>(m, ARG()));
        NEXT_OP();
    }
    OP(Load8BitFieldU2) {
        NEED(1);
        TRY(loadField<1>(m, ARG()));
        NEXT_OP();
    }
    OP(Load8BitFieldU4) {
        NEED(1);
        TRY(loadField<1>(m, ARG()));
        NEXT_OP();
    }
    OP(Load8BitArray) {
        NEED(2);
        TRY(loadElement<1>(m));
        NEXT_OP();
    }
    OP(Store8BitFieldU1) {
        NEED(2);
        TRY(storeField<1>(m, ARG()));
        NEXT_OP();
    }
    OP(Store8BitFieldU2) {
        NEED(2);
        TRY(storeField<1>(m, ARG()));
        NEXT_OP();
    }
    OP(Store8BitFieldU4) {
        NEED(2);
        TRY(storeField<1>(m, ARG()));
        NEXT_OP();
    }
    OP(Store8BitArray) {
        NEED(3);
        TRY(storeElement<1>(m));
        NEXT_OP();
    }
    OP(Add8BitArray) {
        NEED(2);
        addElement(m, 1);
        NEXT_OP();
    }
    OP(Load16BitFieldU1) {
        NEED(1);
        TRY(loadField<2>(m, ARG()));
        NEXT_OP();
    }
    OP(Load16BitFieldU2) {
        NEED(1);
        TRY(loadField<2>(m, ARG()));
        NEXT_OP();
    }
    OP(Load16BitFieldU4) {
        NEED(1);
        TRY(loadField<2>(m, ARG()));
        NEXT_OP();
    }
    OP(Load16BitArray) {
        NEED(2);
        TRY(loadElement<2>(m));
        NEXT_OP();
    }
    OP(Store16BitFieldU1) {
        NEED(2);
        TRY(storeField<2>(m, ARG()));
        NEXT_OP();
    }
    OP(Store16BitFieldU2) {
        NEED(2);
        TRY(storeField<2>(m, ARG()));
        NEXT_OP();
    }
    OP(Store16BitFieldU4) {
        NEED(2);
        TRY(storeField<2>(m, ARG()));
        NEXT_OP();
    }
    OP(Store16BitArray) {
        NEED(3);
        TRY(storeElement<2>(m));
        NEXT_OP();
    }
    OP(Add16BitArray) {
        NEED(2);
        addElement(m, 2);
        NEXT_OP();
    }
    OP(Load32BitFieldU1) RUN(runPlain<self_>(m));
    OP(Load32BitFieldU2) {
        NEED(1);
        TRY(loadField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(Load32BitFieldU4) {
        NEED(1);
        TRY(loadField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(Load32BitArray) RUN(runPlain<self_>(m));
    OP(Store32BitFieldU1) {
        NEED(2);
        TRY(storeField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(Store32BitFieldU2) {
        NEED(2);
        TRY(storeField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(Store32BitFieldU4) {
        NEED(2);
        TRY(storeField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(Store32BitArray) {
        NEED(3);
        TRY(storeElement<4>(m));
        NEXT_OP();
    }
    OP(Add32BitArray) {
        NEED(2);
        addElement(m, 4);
        NEXT_OP();
    }
    OP(Load64BitFieldU1) {
        NEED(1);
        ROOM(1);
        TRY(loadField<8>(m, ARG()));
        NEXT_OP();
    }
    OP(Load64BitFieldU2) {
        NEED(1);
        ROOM(1);
        TRY(loadField<8>(m, ARG()));
        NEXT_OP();
    }
    OP(Load64BitFieldU4) {
        NEED(1);
        ROOM(1);
        TRY(loadField<8>(m, ARG()));
        NEXT_OP();
    }
    OP(Load64BitArray) {
        NEED(2);
        TRY(loadElement<8>(m));
        NEXT_OP();
    }
    OP(Store64BitFieldU1) {
        NEED(3);
        TRY(storeField<8>(m, ARG()));
        NEXT_OP();
    }
    OP(Store64BitFieldU2) {
        NEED(3);
        TRY(storeField<8>(m, ARG()));
        NEXT_OP();
    }
    OP(Store64BitFieldU4) {
        NEED(3);
        TRY(storeField<8>(m, ARG()));
        NEXT_OP();
    }
    OP(Store64BitArray) {
        NEED(4);
        TRY(storeElement<8>(m));
        NEXT_OP();
    }
    OP(Add64BitArray) {
        NEED(2);
        addElement(m, 8);
        NEXT_OP();
    }
    OP(LoadRefFieldU1) RUN(runPlain<self_>(m));
    OP(LoadRefFieldU2) {
        NEED(1);
        TRY(loadField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(LoadRefFieldU4) {
        NEED(1);
        TRY(loadField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(LoadRefArray) {
        NEED(2);
        TRY(loadElement<4>(m));
        NEXT_OP();
    }
    OP(StoreRefFieldU1) {
        NEED(2);
        TRY(storeField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(StoreRefFieldU2) {
        NEED(2);
        TRY(storeField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(StoreRefFieldU4) {
        NEED(2);
        TRY(storeField<4>(m, ARG()));
        NEXT_OP();
    }
    OP(StoreRefArray) {
        NEED(3);
        TRY(storeElement<4>(m));
        NEXT_OP();
    }
    OP(AddRefArray) {
        NEED(2);
        addElement(m, 4);
        NEXT_OP();
    }

    // Constant blocks and inline addresses.
    OP(LoadConstFieldU1) {
        NEED(1);
        TRY(loadConstField(m, ARG()));
        NEXT_OP();
    }
    OP(LoadConstFieldU2) {
        NEED(1);
        TRY(loadConstField(m, ARG()));
        NEXT_OP();
    }
    OP(LoadConstStatic) {
        ROOM(1);
        push(m, constBlock(m, ARG()));
        NEXT_OP();
    }
    OP(LoadConstArray) {
        NEED(2);
        TRY(loadConstElement(m));
        NEXT_OP();
    }
    OP(LoadInlineFieldU1) {
        NEED(1);
        sp->aval += ARG();
        NEXT_OP();
    }
    OP(LoadInlineFieldU2) {
        NEED(1);
        sp->aval += ARG();
        NEXT_OP();
    }
    OP(LoadInlineFieldU4) {
        NEED(1);
        sp->aval += ARG();
        NEXT_OP();
    }
    OP(LoadParam0InlineFieldU1) {
        ROOM(1);
        push(m, pp[0].aval + ARG());
        NEXT_OP();
    }
    OP(LoadParam0InlineFieldU2) {
        ROOM(1);
        push(m, pp[0].aval + ARG());
        NEXT_OP();
    }
    OP(LoadParam0InlineFieldU4) {
        ROOM(1);
        push(m, pp[0].aval + ARG());
        NEXT_OP();
    }
    OP(LoadDataInlineFieldU1) {
        ROOM(1);
        push(m, dataBase + ARG());
        NEXT_OP();
    }
    OP(LoadDataInlineFieldU2) {
        ROOM(1);
        push(m, dataBase + ARG());
        NEXT_OP();
    }
    OP(LoadDataInlineFieldU4) {
        ROOM(1);
        push(m, dataBase + ARG());
        NEXT_OP();
    }

    // Calls.
    OP(Call) {
        callBlock = ARG();
        retPc = pc + kLength<self_>;
        goto call;
    }
    OP(LoadParam0Call) {
        ROOM(1);
        loadCell(m, pp[0]);
        callBlock = ARG();
        retPc = pc + kLength<self_>;
        goto call;
    }
    OP(CallVirtual) {
        uint32_t n = pc[3];
        if (n == 0) FAULT(kSvmFaultNull);
        NEED(n);
        uint32_t self = sp[1 - int32_t(n)].aval;
        uint8_t* p;
        TRY(fieldAt<false>(m, self, 0, 2, p));
        uint64_t slotAt = blockAt(m, rd16(p)) + 2 * uint64_t(rd16(pc + 1));
        p = v.at(slotAt, 2);
        if (!p) FAULT(kSvmFaultArena);
        callBlock = rd16(p);
        retPc = pc + kLength<self_>;
        goto call;
    }
    OP(CallNative) RUN(callNative<self_>(vm, m));
    OP(CallNativeWide) RUN(callNative<self_>(vm, m));
    OP(CallNativeVoid) RUN(callNative<self_>(vm, m));

    // Returns; an entry frame (return address 0) ends this invocation.
    // The frame's cells are read before the result is stored, since a
    // result may land on them (a method without parameters).
    OP(ReturnVoid) {
        if (fp[0].aval == 0) {
            result = S(pp[-1].aval);
            goto done;
        }
        retAt = fp[0].aval;
        callerAt = fp[1].aval;
        sp = pp - 1;
        goto leave;
    }
    OP(ReturnPop) {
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
    OP(ReturnPopWide) {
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
    // [arr len size] → []: the first len cells of arr address the elements
    // laid out after them.
    OP(InitArray) {
        NEED(3);
        uint32_t arr = sp[-2].aval;
        int32_t len = S(sp[-1].aval);
        uint32_t size = sp[0].aval;
        sp -= 3;
        if (len > 0) {
            uint8_t* p;
            TRY(fieldAt<true>(m, arr, 0, 4 * uint64_t(len), p));
            uint32_t elem = arr + 4 * uint32_t(len);
            for (int32_t i = 0; i < len; ++i, elem += size) wr32(p + 4 * uint64_t(i), elem);
        }
        NEXT_OP();
    }
    OP(InitVirt) {
        NEED(1);
        uint8_t* p;
        TRY(fieldAt<true>(m, sp->aval, 0, 2, p));
        wr16(p, ARG());
        --sp;
        NEXT_OP();
    }
    OP(InitComp) {
        NEED(1);
        uint8_t* p;
        TRY(fieldAt<true>(m, sp->aval, 2, 2, p));
        wr16(p, ARG());
        --sp;
        NEXT_OP();
    }
    OP(Assert) {
        NEED(1);
        if (pop(m)) {
            ++vm->assertSuccesses;
        } else {
            ++vm->assertFailures;
            if (vm->assertCallback) vm->assertCallback("?", int32_t(ARG()));
        }
        NEXT_OP();
    }
    OP(Switch) {
        NEED(1);
        int32_t i = S(pop(m));
        uint32_t n = rd16(pc + 1);
        uint64_t tableEnd = v.offsetOf(pc) + 3 + 2 * uint64_t(n);
        if (tableEnd > codeEnd) FAULT(kSvmFaultArena);
        if (i >= 0 && uint32_t(i) < n) {
            TRY(jumpBy(m, int16_t(rd16(pc + 3 + 2 * i))));
            NEXT();
        }
        pc = v.at(tableEnd, 1);
        NEXT();
    }
    OP(MetaSlot) { NEXT_OP(); }

op_bad:
    FAULT(kSvmFaultOpcode);

    // Fused instructions, one handler each.
    SVM_FUSED(FUSED_HANDLER)

    // A new frame above sp: return address, caller fp, method.
call : {
    if (callBlock == 0) FAULT(kSvmFaultBlockZero);
    uint64_t at = blockAt(m, callBlock);
    const uint8_t* mp = v.at(at, 2);
    if (!mp || at + 2 > codeEnd) FAULT(kSvmFaultArena);
    uint32_t cnp = mp[0], cnl = mp[1];
    Cell* nfp = sp + 1;
    if (nfp - cnp < lo || hi - nfp < int64_t(2 + cnl)) FAULT(kSvmFaultStack);
    TRY(spend(m));
    enter(m, nfp, uint32_t(v.offsetOf(retPc)), uint32_t(fp - segment(m)), at, mp, cnp, cnl);
    NEXT();
}

    // Back to the caller's frame; the saved cells are checked since the
    // application can overwrite them.
leave : {
    if (callerAt < kStackGuardCells || uint64_t(callerAt) + 2 > kStackGuardCells + cells - 1) FAULT(kSvmFaultStack);
    Cell* cfp = segment(m) + callerAt;
    uint64_t at = cfp[2].aval;
    if (at < codeBase || at + 2 > codeEnd || retAt < codeBase || retAt >= codeEnd) FAULT(kSvmFaultArena);
    uint32_t cnp = *v.at(at, 1);
    if (cfp - cnp < lo) FAULT(kSvmFaultStack);
    TRY(spend(m));
    useFrame(m, cfp, cnp);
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
