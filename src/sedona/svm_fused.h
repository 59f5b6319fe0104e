// Fused instructions: runs of opcodes the compiler emits together, run by
// one handler without a dispatch between them. The image is never changed:
// at load time every byte offset whose bytes spell one of these runs is
// marked in a table of its own beside the image (the dispatch code), and the
// interpreter dispatches through that table. The operands are still read
// from the image and a jump into the middle of a run lands on plain
// opcodes, so a marked offset behaves exactly as the plain run would, faults
// included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sedona/svm_opcodes.h"

// Step kinds: name, the first and last opcode it stands for. A kind of
// several opcodes takes its number (a local, a constant) from the opcode.
// Step kinds: name, the first and last opcode it stands for, the cells it
// pops and the cells it pushes. A kind of several opcodes takes its number
// (a local, a constant) from the opcode.
#define SVM_STEP_KINDS(X)                                       \
    X(LoadIntK, LoadIM1, LoadI5, 0, 1)                          \
    X(LoadIntU1, LoadIntU1, LoadIntU1, 0, 1)                    \
    X(LoadIntU2, LoadIntU2, LoadIntU2, 0, 1)                    \
    X(LoadFloatK, LoadF0, LoadF1, 0, 1)                         \
    X(LoadDoubleK, LoadD0, LoadD1, 0, 2)                        \
    X(LoadBlock32, LoadInt, LoadFloat, 0, 1)                    \
    X(LoadBlock64, LoadLong, LoadDouble, 0, 2)                  \
    X(LoadParamN, LoadParam0, LoadParam3, 0, 1)                 \
    X(LoadLocalN, LoadLocal0, LoadLocal7, 0, 1)                 \
    X(LoadLocalWide, LoadLocalWide, LoadLocalWide, 0, 2)        \
    X(StoreLocalN, StoreLocal0, StoreLocal7, 1, 0)              \
    X(StoreLocalWide, StoreLocalWide, StoreLocalWide, 2, 0)     \
    X(IntAdd, IntAdd, IntAdd, 2, 1)                             \
    X(IntSub, IntSub, IntSub, 2, 1)                             \
    X(IntMul, IntMul, IntMul, 2, 1)                             \
    X(IntInc, IntInc, IntInc, 1, 1)                             \
    X(IntDec, IntDec, IntDec, 1, 1)                             \
    X(FloatAdd, FloatAdd, FloatAdd, 2, 1)                       \
    X(FloatSub, FloatSub, FloatSub, 2, 1)                       \
    X(FloatMul, FloatMul, FloatMul, 2, 1)                       \
    X(FloatDiv, FloatDiv, FloatDiv, 2, 1)                       \
    X(DoubleAdd, DoubleAdd, DoubleAdd, 4, 2)                    \
    X(DoubleSub, DoubleSub, DoubleSub, 4, 2)                    \
    X(DoubleMul, DoubleMul, DoubleMul, 4, 2)                    \
    X(DoubleDiv, DoubleDiv, DoubleDiv, 4, 2)                    \
    X(Load32BitArray, Load32BitArray, Load32BitArray, 2, 1)     \
    X(Load32BitFieldU1, Load32BitFieldU1, Load32BitFieldU1, 1, 1) \
    X(LoadRefFieldU1, LoadRefFieldU1, LoadRefFieldU1, 1, 1)     \
    SVM_JUMP_KINDS(X, Jump)                                     \
    SVM_JUMP_KINDS(X, JumpFar)
#define SVM_JUMP_KINDS(X, J)                          \
    X(J##IntEq, J##IntEq, J##IntEq, 2, 0)             \
    X(J##IntNotEq, J##IntNotEq, J##IntNotEq, 2, 0)    \
    X(J##IntGt, J##IntGt, J##IntGt, 2, 0)             \
    X(J##IntGtEq, J##IntGtEq, J##IntGtEq, 2, 0)       \
    X(J##IntLt, J##IntLt, J##IntLt, 2, 0)             \
    X(J##IntLtEq, J##IntLtEq, J##IntLtEq, 2, 0)

// The fused instructions: name and steps, in the order they are tried; at an
// offset where several match, the one of most steps wins.
#define SVM_FUSED(X)                                          \
    X(LocalAddKStore, LoadLocalN, LoadIntK, IntAdd, StoreLocalN) \
    X(LocalIncStore, LoadLocalN, IntInc, StoreLocalN)         \
    X(LocalDecStore, LoadLocalN, IntDec, StoreLocalN)         \
    SVM_FUSED_COMPARES(X, LoadBlock32)                        \
    SVM_FUSED_COMPARES(X, LoadLocalN)                         \
    SVM_FUSED_COMPARES(X, LoadIntK)                           \
    SVM_FUSED_COMPARES(X, LoadIntU1)                          \
    SVM_FUSED_COMPARES(X, LoadIntU2)                          \
    SVM_FUSED_ARITH(X, Int, LoadLocalN, LoadIntK, StoreLocalN)         \
    SVM_FUSED_ARITH(X, Int, LoadLocalN, LoadIntU1, StoreLocalN)        \
    SVM_FUSED_ARITH(X, Int, LoadLocalN, LoadIntU2, StoreLocalN)        \
    SVM_FUSED_ARITH(X, Int, LoadLocalN, LoadBlock32, StoreLocalN)      \
    SVM_FUSED_ARITH(X, Int, LoadLocalN, LoadLocalN, StoreLocalN)       \
    SVM_FUSED_ARITH(X, Float, LoadLocalN, LoadBlock32, StoreLocalN)    \
    SVM_FUSED_ARITH(X, Float, LoadLocalN, LoadFloatK, StoreLocalN)     \
    SVM_FUSED_ARITH(X, Float, LoadLocalN, LoadLocalN, StoreLocalN)     \
    SVM_FUSED_ARITH(X, Double, LoadLocalWide, LoadBlock64, StoreLocalWide) \
    SVM_FUSED_ARITH(X, Double, LoadLocalWide, LoadDoubleK, StoreLocalWide) \
    SVM_FUSED_ARITH(X, Double, LoadLocalWide, LoadLocalWide, StoreLocalWide) \
    SVM_FUSED_SCALES(X, Float, LoadLocalN, StoreLocalN, LoadBlock32, LoadFloatK, LoadLocalN) \
    SVM_FUSED_SCALES(X, Double, LoadLocalWide, StoreLocalWide, LoadBlock64, LoadDoubleK, LoadLocalWide) \
    X(LocalAddElement32, LoadLocalN, LoadLocalN, LoadLocalN, Load32BitArray, IntAdd, StoreLocalN) \
    X(LocalElement32, LoadLocalN, LoadLocalN, Load32BitArray) \
    X(IntAddStore, IntAdd, StoreLocalN)                       \
    X(ParamField32, LoadParamN, Load32BitFieldU1)             \
    X(ParamFieldRef, LoadParamN, LoadRefFieldU1)

// Scale and offset: a local = a local * m + c, for every m and c of three
// sources.
#define SVM_FUSED_SCALES(X, T, local, store, s1, s2, s3) \
    SVM_FUSED_SCALE(X, T, local, store, s1, s1)           \
    SVM_FUSED_SCALE(X, T, local, store, s1, s2)           \
    SVM_FUSED_SCALE(X, T, local, store, s1, s3)           \
    SVM_FUSED_SCALE(X, T, local, store, s2, s1)           \
    SVM_FUSED_SCALE(X, T, local, store, s2, s2)           \
    SVM_FUSED_SCALE(X, T, local, store, s2, s3)           \
    SVM_FUSED_SCALE(X, T, local, store, s3, s1)           \
    SVM_FUSED_SCALE(X, T, local, store, s3, s2)           \
    SVM_FUSED_SCALE(X, T, local, store, s3, s3)
#define SVM_FUSED_SCALE(X, T, local, store, m, c) X(T##Scale##m##c, local, m, T##Mul, c, T##Add, store)

// Compare a local with src and jump, near and far.
#define SVM_FUSED_COMPARES(X, src)                    \
    SVM_FUSED_COMPARE(X, src, IntEq)                  \
    SVM_FUSED_COMPARE(X, src, IntNotEq)               \
    SVM_FUSED_COMPARE(X, src, IntGt)                  \
    SVM_FUSED_COMPARE(X, src, IntGtEq)                \
    SVM_FUSED_COMPARE(X, src, IntLt)                  \
    SVM_FUSED_COMPARE(X, src, IntLtEq)
#define SVM_FUSED_COMPARE(X, src, cmp)                       \
    X(Local##src##Jump##cmp, LoadLocalN, src, Jump##cmp)      \
    X(Local##src##JumpFar##cmp, LoadLocalN, src, JumpFar##cmp)

// local op src, pushed; and top op src, popped into a local.
#define SVM_FUSED_ARITH(X, T, local, src, store)            \
    SVM_FUSED_ARITH_OP(X, T, local, src, store, Add)        \
    SVM_FUSED_ARITH_OP(X, T, local, src, store, Sub)        \
    SVM_FUSED_ARITH_OP(X, T, local, src, store, Mul)        \
    SVM_FUSED_ARITH_DIV_##T(X, T, local, src, store)
#define SVM_FUSED_ARITH_OP(X, T, local, src, store, op) \
    X(local##src##T##op, local, src, T##op)             \
    X(src##T##op##store, src, T##op, store)
#define SVM_FUSED_ARITH_DIV_Int(X, T, local, src, store)
#define SVM_FUSED_ARITH_DIV_Float(X, T, local, src, store) SVM_FUSED_ARITH_OP(X, T, local, src, store, Div)
#define SVM_FUSED_ARITH_DIV_Double(X, T, local, src, store) SVM_FUSED_ARITH_OP(X, T, local, src, store, Div)

#define SVM_STEP_ENUM(name, first, last, pops, pushes) kSvmStep##name,
enum SvmStepKind : int { SVM_STEP_KINDS(SVM_STEP_ENUM) kSvmStepKindCount };
#undef SVM_STEP_ENUM

// The first and last opcode of each step kind, by kind.
#define SVM_STEP_FIRST(name, first, last, pops, pushes) kOp##first,
inline constexpr int kSvmStepFirst[] = {SVM_STEP_KINDS(SVM_STEP_FIRST)};
#undef SVM_STEP_FIRST
#define SVM_STEP_LAST(name, first, last, pops, pushes) kOp##last,
inline constexpr int kSvmStepLast[] = {SVM_STEP_KINDS(SVM_STEP_LAST)};
#undef SVM_STEP_LAST
#define SVM_STEP_POPS(name, first, last, pops, pushes) pops,
inline constexpr int kSvmStepPops[] = {SVM_STEP_KINDS(SVM_STEP_POPS)};
#undef SVM_STEP_POPS
#define SVM_STEP_PUSHES(name, first, last, pops, pushes) pushes,
inline constexpr int kSvmStepPushes[] = {SVM_STEP_KINDS(SVM_STEP_PUSHES)};
#undef SVM_STEP_PUSHES

// What a run of steps needs of the stack so that none of them can over- or
// underflow it: cells below the top, and free cells above it.
template <size_t N>
constexpr int svmStepsDepth(const int (&steps)[N]) {
    int depth = 0, below = 0;
    for (int s : steps) {
        if (kSvmStepPops[s] - depth > below) below = kSvmStepPops[s] - depth;
        depth += kSvmStepPushes[s] - kSvmStepPops[s];
    }
    return below;
}
template <size_t N>
constexpr int svmStepsRoom(const int (&steps)[N]) {
    int depth = 0, above = 0;
    for (int s : steps) {
        depth += kSvmStepPushes[s] - kSvmStepPops[s];
        if (depth > above) above = depth;
    }
    return above;
}

// The opcodes of a kind share their operands, so a step's length is known.
constexpr bool svmStepKindsHaveOneLength() {
    for (int k = 0; k < kSvmStepKindCount; ++k)
        for (int op = kSvmStepFirst[k]; op <= kSvmStepLast[k]; ++op)
            if (kSvmOperandBytes[op] != kSvmOperandBytes[kSvmStepFirst[k]] || kSvmOperandBytes[op] < 0) return false;
    return true;
}
static_assert(svmStepKindsHaveOneLength(), "the opcodes of a step kind differ in their operands");

// M applied to each of up to six arguments.
#define SVM_EACH(M, ...) \
    SVM_EACH_PICK(__VA_ARGS__, SVM_EACH6, SVM_EACH5, SVM_EACH4, SVM_EACH3, SVM_EACH2, SVM_EACH1, )(M, __VA_ARGS__)
#define SVM_EACH_PICK(a, b, c, d, e, f, N, ...) N
#define SVM_EACH1(M, a) M(a)
#define SVM_EACH2(M, a, b) M(a) M(b)
#define SVM_EACH3(M, a, b, c) M(a) M(b) M(c)
#define SVM_EACH4(M, a, b, c, d) M(a) M(b) M(c) M(d)
#define SVM_EACH5(M, a, b, c, d, e) M(a) M(b) M(c) M(d) M(e)
#define SVM_EACH6(M, a, b, c, d, e, f) M(a) M(b) M(c) M(d) M(e) M(f)

#define SVM_FUSED_ENUM(name, ...) kSvmFused##name,
enum SvmFusedOp : int { SVM_FUSED(SVM_FUSED_ENUM) kSvmFusedCount };
#undef SVM_FUSED_ENUM

// Dispatch code values: an image byte as it is (239 and up are bad opcodes),
// or a fused instruction from here on.
constexpr int kSvmFusedBase = 256;
constexpr int kSvmDispatchCount = kSvmFusedBase + kSvmFusedCount;

// The dispatch code of code[0, size) followed by guard bytes of bad opcodes;
// with fuse false, every value is its image byte.
std::vector<uint16_t> svmDispatchCode(const uint8_t* code, uint32_t size, uint32_t guard, bool fuse);
