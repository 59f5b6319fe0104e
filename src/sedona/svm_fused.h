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

#include "sedona/svm_block.h"
#include "sedona/svm_opcodes.h"

// Step kinds: name, the first and last opcode it stands for, the cells it
// pops and the cells it pushes, and whether it jumps (only the last step of
// a run may). A kind of several opcodes takes its number (a local, a
// constant) from the opcode.
#define SVM_STEP_KINDS(X)                                                \
    X(LoadIntK, LoadIM1, LoadI5, 0, 1, false)                            \
    X(LoadIntU1, LoadIntU1, LoadIntU1, 0, 1, false)                      \
    X(LoadIntU2, LoadIntU2, LoadIntU2, 0, 1, false)                      \
    X(LoadFloatK, LoadF0, LoadF1, 0, 1, false)                           \
    X(LoadDoubleK, LoadD0, LoadD1, 0, 2, false)                          \
    X(LoadBlock32, LoadInt, LoadFloat, 0, 1, false)                      \
    X(LoadBlock64, LoadLong, LoadDouble, 0, 2, false)                    \
    X(LoadParamN, LoadParam0, LoadParam3, 0, 1, false)                   \
    X(LoadLocalN, LoadLocal0, LoadLocal7, 0, 1, false)                   \
    X(LoadLocalWide, LoadLocalWide, LoadLocalWide, 0, 2, false)          \
    X(StoreLocalN, StoreLocal0, StoreLocal7, 1, 0, false)                \
    X(StoreLocalWide, StoreLocalWide, StoreLocalWide, 2, 0, false)       \
    X(IntAdd, IntAdd, IntAdd, 2, 1, false)                               \
    X(IntSub, IntSub, IntSub, 2, 1, false)                               \
    X(IntMul, IntMul, IntMul, 2, 1, false)                               \
    X(IntInc, IntInc, IntInc, 1, 1, false)                               \
    X(IntDec, IntDec, IntDec, 1, 1, false)                               \
    X(FloatAdd, FloatAdd, FloatAdd, 2, 1, false)                         \
    X(FloatSub, FloatSub, FloatSub, 2, 1, false)                         \
    X(FloatMul, FloatMul, FloatMul, 2, 1, false)                         \
    X(FloatDiv, FloatDiv, FloatDiv, 2, 1, false)                         \
    X(DoubleAdd, DoubleAdd, DoubleAdd, 4, 2, false)                      \
    X(DoubleSub, DoubleSub, DoubleSub, 4, 2, false)                      \
    X(DoubleMul, DoubleMul, DoubleMul, 4, 2, false)                      \
    X(DoubleDiv, DoubleDiv, DoubleDiv, 4, 2, false)                      \
    X(Load32BitArray, Load32BitArray, Load32BitArray, 2, 1, false)       \
    X(Load32BitFieldU1, Load32BitFieldU1, Load32BitFieldU1, 1, 1, false) \
    X(LoadRefFieldU1, LoadRefFieldU1, LoadRefFieldU1, 1, 1, false)       \
    X(JumpIntEq, JumpIntEq, JumpIntEq, 2, 0, true)                       \
    X(JumpIntNotEq, JumpIntNotEq, JumpIntNotEq, 2, 0, true)              \
    X(JumpIntGt, JumpIntGt, JumpIntGt, 2, 0, true)                       \
    X(JumpIntGtEq, JumpIntGtEq, JumpIntGtEq, 2, 0, true)                 \
    X(JumpIntLt, JumpIntLt, JumpIntLt, 2, 0, true)                       \
    X(JumpIntLtEq, JumpIntLtEq, JumpIntLtEq, 2, 0, true)                 \
    X(JumpFarIntEq, JumpFarIntEq, JumpFarIntEq, 2, 0, true)              \
    X(JumpFarIntNotEq, JumpFarIntNotEq, JumpFarIntNotEq, 2, 0, true)     \
    X(JumpFarIntGt, JumpFarIntGt, JumpFarIntGt, 2, 0, true)              \
    X(JumpFarIntGtEq, JumpFarIntGtEq, JumpFarIntGtEq, 2, 0, true)        \
    X(JumpFarIntLt, JumpFarIntLt, JumpFarIntLt, 2, 0, true)              \
    X(JumpFarIntLtEq, JumpFarIntLtEq, JumpFarIntLtEq, 2, 0, true)

// The fused instructions: name and steps, in the order they are tried; at an
// offset where several match, the one of most steps wins.
#define SVM_FUSED(X)                                                                                            \
    /* a local plus a constant, plus one or minus one, stored back */                                           \
    X(LocalAddKStore, LoadLocalN, LoadIntK, IntAdd, StoreLocalN)                                                \
    X(LocalIncStore, LoadLocalN, IntInc, StoreLocalN)                                                           \
    X(LocalDecStore, LoadLocalN, IntDec, StoreLocalN)                                                           \
    /* compare a local with a source and jump, near and far */                                                  \
    X(LocalLoadBlock32JumpIntEq, LoadLocalN, LoadBlock32, JumpIntEq)                                            \
    X(LocalLoadBlock32JumpFarIntEq, LoadLocalN, LoadBlock32, JumpFarIntEq)                                      \
    X(LocalLoadBlock32JumpIntNotEq, LoadLocalN, LoadBlock32, JumpIntNotEq)                                      \
    X(LocalLoadBlock32JumpFarIntNotEq, LoadLocalN, LoadBlock32, JumpFarIntNotEq)                                \
    X(LocalLoadBlock32JumpIntGt, LoadLocalN, LoadBlock32, JumpIntGt)                                            \
    X(LocalLoadBlock32JumpFarIntGt, LoadLocalN, LoadBlock32, JumpFarIntGt)                                      \
    X(LocalLoadBlock32JumpIntGtEq, LoadLocalN, LoadBlock32, JumpIntGtEq)                                        \
    X(LocalLoadBlock32JumpFarIntGtEq, LoadLocalN, LoadBlock32, JumpFarIntGtEq)                                  \
    X(LocalLoadBlock32JumpIntLt, LoadLocalN, LoadBlock32, JumpIntLt)                                            \
    X(LocalLoadBlock32JumpFarIntLt, LoadLocalN, LoadBlock32, JumpFarIntLt)                                      \
    X(LocalLoadBlock32JumpIntLtEq, LoadLocalN, LoadBlock32, JumpIntLtEq)                                        \
    X(LocalLoadBlock32JumpFarIntLtEq, LoadLocalN, LoadBlock32, JumpFarIntLtEq)                                  \
    X(LocalLoadLocalNJumpIntEq, LoadLocalN, LoadLocalN, JumpIntEq)                                              \
    X(LocalLoadLocalNJumpFarIntEq, LoadLocalN, LoadLocalN, JumpFarIntEq)                                        \
    X(LocalLoadLocalNJumpIntNotEq, LoadLocalN, LoadLocalN, JumpIntNotEq)                                        \
    X(LocalLoadLocalNJumpFarIntNotEq, LoadLocalN, LoadLocalN, JumpFarIntNotEq)                                  \
    X(LocalLoadLocalNJumpIntGt, LoadLocalN, LoadLocalN, JumpIntGt)                                              \
    X(LocalLoadLocalNJumpFarIntGt, LoadLocalN, LoadLocalN, JumpFarIntGt)                                        \
    X(LocalLoadLocalNJumpIntGtEq, LoadLocalN, LoadLocalN, JumpIntGtEq)                                          \
    X(LocalLoadLocalNJumpFarIntGtEq, LoadLocalN, LoadLocalN, JumpFarIntGtEq)                                    \
    X(LocalLoadLocalNJumpIntLt, LoadLocalN, LoadLocalN, JumpIntLt)                                              \
    X(LocalLoadLocalNJumpFarIntLt, LoadLocalN, LoadLocalN, JumpFarIntLt)                                        \
    X(LocalLoadLocalNJumpIntLtEq, LoadLocalN, LoadLocalN, JumpIntLtEq)                                          \
    X(LocalLoadLocalNJumpFarIntLtEq, LoadLocalN, LoadLocalN, JumpFarIntLtEq)                                    \
    X(LocalLoadIntKJumpIntEq, LoadLocalN, LoadIntK, JumpIntEq)                                                  \
    X(LocalLoadIntKJumpFarIntEq, LoadLocalN, LoadIntK, JumpFarIntEq)                                            \
    X(LocalLoadIntKJumpIntNotEq, LoadLocalN, LoadIntK, JumpIntNotEq)                                            \
    X(LocalLoadIntKJumpFarIntNotEq, LoadLocalN, LoadIntK, JumpFarIntNotEq)                                      \
    X(LocalLoadIntKJumpIntGt, LoadLocalN, LoadIntK, JumpIntGt)                                                  \
    X(LocalLoadIntKJumpFarIntGt, LoadLocalN, LoadIntK, JumpFarIntGt)                                            \
    X(LocalLoadIntKJumpIntGtEq, LoadLocalN, LoadIntK, JumpIntGtEq)                                              \
    X(LocalLoadIntKJumpFarIntGtEq, LoadLocalN, LoadIntK, JumpFarIntGtEq)                                        \
    X(LocalLoadIntKJumpIntLt, LoadLocalN, LoadIntK, JumpIntLt)                                                  \
    X(LocalLoadIntKJumpFarIntLt, LoadLocalN, LoadIntK, JumpFarIntLt)                                            \
    X(LocalLoadIntKJumpIntLtEq, LoadLocalN, LoadIntK, JumpIntLtEq)                                              \
    X(LocalLoadIntKJumpFarIntLtEq, LoadLocalN, LoadIntK, JumpFarIntLtEq)                                        \
    X(LocalLoadIntU1JumpIntEq, LoadLocalN, LoadIntU1, JumpIntEq)                                                \
    X(LocalLoadIntU1JumpFarIntEq, LoadLocalN, LoadIntU1, JumpFarIntEq)                                          \
    X(LocalLoadIntU1JumpIntNotEq, LoadLocalN, LoadIntU1, JumpIntNotEq)                                          \
    X(LocalLoadIntU1JumpFarIntNotEq, LoadLocalN, LoadIntU1, JumpFarIntNotEq)                                    \
    X(LocalLoadIntU1JumpIntGt, LoadLocalN, LoadIntU1, JumpIntGt)                                                \
    X(LocalLoadIntU1JumpFarIntGt, LoadLocalN, LoadIntU1, JumpFarIntGt)                                          \
    X(LocalLoadIntU1JumpIntGtEq, LoadLocalN, LoadIntU1, JumpIntGtEq)                                            \
    X(LocalLoadIntU1JumpFarIntGtEq, LoadLocalN, LoadIntU1, JumpFarIntGtEq)                                      \
    X(LocalLoadIntU1JumpIntLt, LoadLocalN, LoadIntU1, JumpIntLt)                                                \
    X(LocalLoadIntU1JumpFarIntLt, LoadLocalN, LoadIntU1, JumpFarIntLt)                                          \
    X(LocalLoadIntU1JumpIntLtEq, LoadLocalN, LoadIntU1, JumpIntLtEq)                                            \
    X(LocalLoadIntU1JumpFarIntLtEq, LoadLocalN, LoadIntU1, JumpFarIntLtEq)                                      \
    X(LocalLoadIntU2JumpIntEq, LoadLocalN, LoadIntU2, JumpIntEq)                                                \
    X(LocalLoadIntU2JumpFarIntEq, LoadLocalN, LoadIntU2, JumpFarIntEq)                                          \
    X(LocalLoadIntU2JumpIntNotEq, LoadLocalN, LoadIntU2, JumpIntNotEq)                                          \
    X(LocalLoadIntU2JumpFarIntNotEq, LoadLocalN, LoadIntU2, JumpFarIntNotEq)                                    \
    X(LocalLoadIntU2JumpIntGt, LoadLocalN, LoadIntU2, JumpIntGt)                                                \
    X(LocalLoadIntU2JumpFarIntGt, LoadLocalN, LoadIntU2, JumpFarIntGt)                                          \
    X(LocalLoadIntU2JumpIntGtEq, LoadLocalN, LoadIntU2, JumpIntGtEq)                                            \
    X(LocalLoadIntU2JumpFarIntGtEq, LoadLocalN, LoadIntU2, JumpFarIntGtEq)                                      \
    X(LocalLoadIntU2JumpIntLt, LoadLocalN, LoadIntU2, JumpIntLt)                                                \
    X(LocalLoadIntU2JumpFarIntLt, LoadLocalN, LoadIntU2, JumpFarIntLt)                                          \
    X(LocalLoadIntU2JumpIntLtEq, LoadLocalN, LoadIntU2, JumpIntLtEq)                                            \
    X(LocalLoadIntU2JumpFarIntLtEq, LoadLocalN, LoadIntU2, JumpFarIntLtEq)                                      \
    /* a local op a source, pushed; and the top op a source, popped into a local */                             \
    X(LoadLocalNLoadIntKIntAdd, LoadLocalN, LoadIntK, IntAdd)                                                   \
    X(LoadIntKIntAddStoreLocalN, LoadIntK, IntAdd, StoreLocalN)                                                 \
    X(LoadLocalNLoadIntKIntSub, LoadLocalN, LoadIntK, IntSub)                                                   \
    X(LoadIntKIntSubStoreLocalN, LoadIntK, IntSub, StoreLocalN)                                                 \
    X(LoadLocalNLoadIntKIntMul, LoadLocalN, LoadIntK, IntMul)                                                   \
    X(LoadIntKIntMulStoreLocalN, LoadIntK, IntMul, StoreLocalN)                                                 \
    X(LoadLocalNLoadIntU1IntAdd, LoadLocalN, LoadIntU1, IntAdd)                                                 \
    X(LoadIntU1IntAddStoreLocalN, LoadIntU1, IntAdd, StoreLocalN)                                               \
    X(LoadLocalNLoadIntU1IntSub, LoadLocalN, LoadIntU1, IntSub)                                                 \
    X(LoadIntU1IntSubStoreLocalN, LoadIntU1, IntSub, StoreLocalN)                                               \
    X(LoadLocalNLoadIntU1IntMul, LoadLocalN, LoadIntU1, IntMul)                                                 \
    X(LoadIntU1IntMulStoreLocalN, LoadIntU1, IntMul, StoreLocalN)                                               \
    X(LoadLocalNLoadIntU2IntAdd, LoadLocalN, LoadIntU2, IntAdd)                                                 \
    X(LoadIntU2IntAddStoreLocalN, LoadIntU2, IntAdd, StoreLocalN)                                               \
    X(LoadLocalNLoadIntU2IntSub, LoadLocalN, LoadIntU2, IntSub)                                                 \
    X(LoadIntU2IntSubStoreLocalN, LoadIntU2, IntSub, StoreLocalN)                                               \
    X(LoadLocalNLoadIntU2IntMul, LoadLocalN, LoadIntU2, IntMul)                                                 \
    X(LoadIntU2IntMulStoreLocalN, LoadIntU2, IntMul, StoreLocalN)                                               \
    X(LoadLocalNLoadBlock32IntAdd, LoadLocalN, LoadBlock32, IntAdd)                                             \
    X(LoadBlock32IntAddStoreLocalN, LoadBlock32, IntAdd, StoreLocalN)                                           \
    X(LoadLocalNLoadBlock32IntSub, LoadLocalN, LoadBlock32, IntSub)                                             \
    X(LoadBlock32IntSubStoreLocalN, LoadBlock32, IntSub, StoreLocalN)                                           \
    X(LoadLocalNLoadBlock32IntMul, LoadLocalN, LoadBlock32, IntMul)                                             \
    X(LoadBlock32IntMulStoreLocalN, LoadBlock32, IntMul, StoreLocalN)                                           \
    X(LoadLocalNLoadLocalNIntAdd, LoadLocalN, LoadLocalN, IntAdd)                                               \
    X(LoadLocalNIntAddStoreLocalN, LoadLocalN, IntAdd, StoreLocalN)                                             \
    X(LoadLocalNLoadLocalNIntSub, LoadLocalN, LoadLocalN, IntSub)                                               \
    X(LoadLocalNIntSubStoreLocalN, LoadLocalN, IntSub, StoreLocalN)                                             \
    X(LoadLocalNLoadLocalNIntMul, LoadLocalN, LoadLocalN, IntMul)                                               \
    X(LoadLocalNIntMulStoreLocalN, LoadLocalN, IntMul, StoreLocalN)                                             \
    X(LoadLocalNLoadBlock32FloatAdd, LoadLocalN, LoadBlock32, FloatAdd)                                         \
    X(LoadBlock32FloatAddStoreLocalN, LoadBlock32, FloatAdd, StoreLocalN)                                       \
    X(LoadLocalNLoadBlock32FloatSub, LoadLocalN, LoadBlock32, FloatSub)                                         \
    X(LoadBlock32FloatSubStoreLocalN, LoadBlock32, FloatSub, StoreLocalN)                                       \
    X(LoadLocalNLoadBlock32FloatMul, LoadLocalN, LoadBlock32, FloatMul)                                         \
    X(LoadBlock32FloatMulStoreLocalN, LoadBlock32, FloatMul, StoreLocalN)                                       \
    X(LoadLocalNLoadBlock32FloatDiv, LoadLocalN, LoadBlock32, FloatDiv)                                         \
    X(LoadBlock32FloatDivStoreLocalN, LoadBlock32, FloatDiv, StoreLocalN)                                       \
    X(LoadLocalNLoadFloatKFloatAdd, LoadLocalN, LoadFloatK, FloatAdd)                                           \
    X(LoadFloatKFloatAddStoreLocalN, LoadFloatK, FloatAdd, StoreLocalN)                                         \
    X(LoadLocalNLoadFloatKFloatSub, LoadLocalN, LoadFloatK, FloatSub)                                           \
    X(LoadFloatKFloatSubStoreLocalN, LoadFloatK, FloatSub, StoreLocalN)                                         \
    X(LoadLocalNLoadFloatKFloatMul, LoadLocalN, LoadFloatK, FloatMul)                                           \
    X(LoadFloatKFloatMulStoreLocalN, LoadFloatK, FloatMul, StoreLocalN)                                         \
    X(LoadLocalNLoadFloatKFloatDiv, LoadLocalN, LoadFloatK, FloatDiv)                                           \
    X(LoadFloatKFloatDivStoreLocalN, LoadFloatK, FloatDiv, StoreLocalN)                                         \
    X(LoadLocalNLoadLocalNFloatAdd, LoadLocalN, LoadLocalN, FloatAdd)                                           \
    X(LoadLocalNFloatAddStoreLocalN, LoadLocalN, FloatAdd, StoreLocalN)                                         \
    X(LoadLocalNLoadLocalNFloatSub, LoadLocalN, LoadLocalN, FloatSub)                                           \
    X(LoadLocalNFloatSubStoreLocalN, LoadLocalN, FloatSub, StoreLocalN)                                         \
    X(LoadLocalNLoadLocalNFloatMul, LoadLocalN, LoadLocalN, FloatMul)                                           \
    X(LoadLocalNFloatMulStoreLocalN, LoadLocalN, FloatMul, StoreLocalN)                                         \
    X(LoadLocalNLoadLocalNFloatDiv, LoadLocalN, LoadLocalN, FloatDiv)                                           \
    X(LoadLocalNFloatDivStoreLocalN, LoadLocalN, FloatDiv, StoreLocalN)                                         \
    X(LoadLocalWideLoadBlock64DoubleAdd, LoadLocalWide, LoadBlock64, DoubleAdd)                                 \
    X(LoadBlock64DoubleAddStoreLocalWide, LoadBlock64, DoubleAdd, StoreLocalWide)                               \
    X(LoadLocalWideLoadBlock64DoubleSub, LoadLocalWide, LoadBlock64, DoubleSub)                                 \
    X(LoadBlock64DoubleSubStoreLocalWide, LoadBlock64, DoubleSub, StoreLocalWide)                               \
    X(LoadLocalWideLoadBlock64DoubleMul, LoadLocalWide, LoadBlock64, DoubleMul)                                 \
    X(LoadBlock64DoubleMulStoreLocalWide, LoadBlock64, DoubleMul, StoreLocalWide)                               \
    X(LoadLocalWideLoadBlock64DoubleDiv, LoadLocalWide, LoadBlock64, DoubleDiv)                                 \
    X(LoadBlock64DoubleDivStoreLocalWide, LoadBlock64, DoubleDiv, StoreLocalWide)                               \
    X(LoadLocalWideLoadDoubleKDoubleAdd, LoadLocalWide, LoadDoubleK, DoubleAdd)                                 \
    X(LoadDoubleKDoubleAddStoreLocalWide, LoadDoubleK, DoubleAdd, StoreLocalWide)                               \
    X(LoadLocalWideLoadDoubleKDoubleSub, LoadLocalWide, LoadDoubleK, DoubleSub)                                 \
    X(LoadDoubleKDoubleSubStoreLocalWide, LoadDoubleK, DoubleSub, StoreLocalWide)                               \
    X(LoadLocalWideLoadDoubleKDoubleMul, LoadLocalWide, LoadDoubleK, DoubleMul)                                 \
    X(LoadDoubleKDoubleMulStoreLocalWide, LoadDoubleK, DoubleMul, StoreLocalWide)                               \
    X(LoadLocalWideLoadDoubleKDoubleDiv, LoadLocalWide, LoadDoubleK, DoubleDiv)                                 \
    X(LoadDoubleKDoubleDivStoreLocalWide, LoadDoubleK, DoubleDiv, StoreLocalWide)                               \
    X(LoadLocalWideLoadLocalWideDoubleAdd, LoadLocalWide, LoadLocalWide, DoubleAdd)                             \
    X(LoadLocalWideDoubleAddStoreLocalWide, LoadLocalWide, DoubleAdd, StoreLocalWide)                           \
    X(LoadLocalWideLoadLocalWideDoubleSub, LoadLocalWide, LoadLocalWide, DoubleSub)                             \
    X(LoadLocalWideDoubleSubStoreLocalWide, LoadLocalWide, DoubleSub, StoreLocalWide)                           \
    X(LoadLocalWideLoadLocalWideDoubleMul, LoadLocalWide, LoadLocalWide, DoubleMul)                             \
    X(LoadLocalWideDoubleMulStoreLocalWide, LoadLocalWide, DoubleMul, StoreLocalWide)                           \
    X(LoadLocalWideLoadLocalWideDoubleDiv, LoadLocalWide, LoadLocalWide, DoubleDiv)                             \
    X(LoadLocalWideDoubleDivStoreLocalWide, LoadLocalWide, DoubleDiv, StoreLocalWide)                           \
    /* scale and offset: a local = a local * m + c, for each m and c of three sources */                        \
    X(FloatScaleLoadBlock32LoadBlock32, LoadLocalN, LoadBlock32, FloatMul, LoadBlock32, FloatAdd, StoreLocalN)  \
    X(FloatScaleLoadBlock32LoadFloatK, LoadLocalN, LoadBlock32, FloatMul, LoadFloatK, FloatAdd, StoreLocalN)    \
    X(FloatScaleLoadBlock32LoadLocalN, LoadLocalN, LoadBlock32, FloatMul, LoadLocalN, FloatAdd, StoreLocalN)    \
    X(FloatScaleLoadFloatKLoadBlock32, LoadLocalN, LoadFloatK, FloatMul, LoadBlock32, FloatAdd, StoreLocalN)    \
    X(FloatScaleLoadFloatKLoadFloatK, LoadLocalN, LoadFloatK, FloatMul, LoadFloatK, FloatAdd, StoreLocalN)      \
    X(FloatScaleLoadFloatKLoadLocalN, LoadLocalN, LoadFloatK, FloatMul, LoadLocalN, FloatAdd, StoreLocalN)      \
    X(FloatScaleLoadLocalNLoadBlock32, LoadLocalN, LoadLocalN, FloatMul, LoadBlock32, FloatAdd, StoreLocalN)    \
    X(FloatScaleLoadLocalNLoadFloatK, LoadLocalN, LoadLocalN, FloatMul, LoadFloatK, FloatAdd, StoreLocalN)      \
    X(FloatScaleLoadLocalNLoadLocalN, LoadLocalN, LoadLocalN, FloatMul, LoadLocalN, FloatAdd, StoreLocalN)      \
    X(DoubleScaleLoadBlock64LoadBlock64, LoadLocalWide, LoadBlock64, DoubleMul, LoadBlock64, DoubleAdd,         \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadBlock64LoadDoubleK, LoadLocalWide, LoadBlock64, DoubleMul, LoadDoubleK, DoubleAdd,         \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadBlock64LoadLocalWide, LoadLocalWide, LoadBlock64, DoubleMul, LoadLocalWide, DoubleAdd,     \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadDoubleKLoadBlock64, LoadLocalWide, LoadDoubleK, DoubleMul, LoadBlock64, DoubleAdd,         \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadDoubleKLoadDoubleK, LoadLocalWide, LoadDoubleK, DoubleMul, LoadDoubleK, DoubleAdd,         \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadDoubleKLoadLocalWide, LoadLocalWide, LoadDoubleK, DoubleMul, LoadLocalWide, DoubleAdd,     \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadLocalWideLoadBlock64, LoadLocalWide, LoadLocalWide, DoubleMul, LoadBlock64, DoubleAdd,     \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadLocalWideLoadDoubleK, LoadLocalWide, LoadLocalWide, DoubleMul, LoadDoubleK, DoubleAdd,     \
      StoreLocalWide)                                                                                           \
    X(DoubleScaleLoadLocalWideLoadLocalWide, LoadLocalWide, LoadLocalWide, DoubleMul, LoadLocalWide, DoubleAdd, \
      StoreLocalWide)                                                                                           \
    /* an array element added to a local; a local's array element; a sum stored; a field of a parameter */      \
    X(LocalAddElement32, LoadLocalN, LoadLocalN, LoadLocalN, Load32BitArray, IntAdd, StoreLocalN)               \
    X(LocalElement32, LoadLocalN, LoadLocalN, Load32BitArray)                                                   \
    X(IntAddStore, IntAdd, StoreLocalN)                                                                         \
    X(ParamField32, LoadParamN, Load32BitFieldU1)                                                               \
    X(ParamFieldRef, LoadParamN, LoadRefFieldU1)

// Takes only the name column and pastes the prefix on; the other columns are dropped here and
// picked up by the tables below. The comma belongs to the macro because SVM_STEP_KINDS puts
// nothing between its entries.
#define SVM_STEP_ENUM(name, first, last, pops, pushes, jumps) kSvmStep##name,
// Kinds are numbered by their place in the list, LoadIntK being 0, LoadLocalN 8 and StoreLocalN
// 10. The closing kSvmStepKindCount, 40 with the present list, has two uses: it bounds the loops
// over kinds, and it marks the end of a fused instruction's steps, which works because no kind can
// have that number. A kind added to the list moves it along by itself.
enum SvmStepKind : int { SVM_STEP_KINDS(SVM_STEP_ENUM) kSvmStepKindCount };
#undef SVM_STEP_ENUM

// The columns of the step kinds, by kind.
#define SVM_STEP_FIRST(name, first, last, pops, pushes, jumps) kOp##first,
// Indexed by SvmStepKind. Enum and tables expand the same list, so an entry cannot drift away from
// its kind. This opcode also stands for the whole kind where the operand length is looked up, as
// in spells().
inline constexpr int kSvmStepFirst[] = {SVM_STEP_KINDS(SVM_STEP_FIRST)};
#undef SVM_STEP_FIRST
// A kind of one opcode names it twice in the list, so first and last are equal and the range tests
// need no special case.
#define SVM_STEP_LAST(name, first, last, pops, pushes, jumps) kOp##last,
// The last opcode is included. Matching is a plain range test, so every opcode number between
// first and last counts as a member: LoadLocalN covers LoadLocal0 to LoadLocal7. Renumbering
// opcodes so that a foreign one falls inside a range would let it be matched as that kind.
inline constexpr int kSvmStepLast[] = {SVM_STEP_KINDS(SVM_STEP_LAST)};
#undef SVM_STEP_LAST
#define SVM_STEP_POPS(name, first, last, pops, pushes, jumps) pops,
// Counted in 32-bit cells, not values: IntAdd pops 2, DoubleAdd pops 4 because each double fills
// two cells. The numbers are written by hand and have to agree with what the opcodes really do,
// since svmStepsDepth and svmStepsRoom work out a run's stack needs from them alone.
inline constexpr int kSvmStepPops[] = {SVM_STEP_KINDS(SVM_STEP_POPS)};
#undef SVM_STEP_POPS
#define SVM_STEP_PUSHES(name, first, last, pops, pushes, jumps) pushes,
// Also in cells: LoadIntK pushes 1, LoadLocalWide 2, a store or a jump 0. Pushes minus pops is the
// lasting change of the stack height, so IntAdd lowers it by 1 and IntInc leaves it as it was.
inline constexpr int kSvmStepPushes[] = {SVM_STEP_KINDS(SVM_STEP_PUSHES)};
#undef SVM_STEP_PUSHES
#define SVM_STEP_JUMPS(name, first, last, pops, pushes, jumps) jumps,
// Read only by svmFusedJumpsOnlyLast at compile time. A new jumping kind has to say true here, or
// that check lets it stand in the middle of a run.
inline constexpr bool kSvmStepJumps[] = {SVM_STEP_KINDS(SVM_STEP_JUMPS)};
#undef SVM_STEP_JUMPS

// The opcodes of a kind share their operands, so a step's length is known.
constexpr bool svmStepKindsHaveOneLength() {
    // Compares each opcode of a kind with the kind's first one, both ends of the range included. A
    // negative operand length fails as well: spells() converts the length to an unsigned 64-bit
    // number, where a negative one would throw the position far out of the image.
    for (int k = 0; k < kSvmStepKindCount; ++k)
        for (int op = kSvmStepFirst[k]; op <= kSvmStepLast[k]; ++op)
            if (kSvmOperandBytes[op] != kSvmOperandBytes[kSvmStepFirst[k]] || kSvmOperandBytes[op] < 0) return false;
    // Reached when each kind has one non-negative length. A kind of a single opcode passes the
    // comparison trivially, but its length is still tested for being negative.
    return true;
}
// spells() steps over a matched opcode by 1 plus the operand bytes of the kind's first opcode,
// whichever member it met. If LoadInt and LoadFloat differed in length, a run with LoadFloat in it
// would be checked at the wrong bytes from there on.
static_assert(svmStepKindsHaveOneLength(), "the opcodes of a step kind differ in their operands");

// The step kind of an opcode, or -1.
constexpr int svmStepKindOf(int op) {
    // Searches the kinds in list order and returns the first whose range holds op, so if two
    // ranges ever overlapped the earlier kind would win. The result is an index into the kSvmStep
    // tables: LoadLocal3 lies between LoadLocal0 and LoadLocal7 and gives kSvmStepLoadLocalN.
    for (int k = 0; k < kSvmStepKindCount; ++k)
        if (op >= kSvmStepFirst[k] && op <= kSvmStepLast[k]) return k;
    // Not a valid index, so a caller has to test for it before using the result with the tables.
    return -1;
}

// M applied to each of up to six arguments.
#define SVM_EACH(M, ...) \
    SVM_EACH_PICK(__VA_ARGS__, SVM_EACH6, SVM_EACH5, SVM_EACH4, SVM_EACH3, SVM_EACH2, SVM_EACH1, )(M, __VA_ARGS__)
// Always yields its seventh argument. SVM_EACH puts the steps in front of the names SVM_EACH6 down
// to SVM_EACH1, so the more steps there are, the further the names are pushed right. For
// LoadLocalN, IntInc, StoreLocalN the places a to c take the steps, d to f take SVM_EACH6 to
// SVM_EACH4, and N is SVM_EACH3. The empty argument after SVM_EACH1 leaves something for the dots
// even with a single step. With seven steps N would be the last step itself, and the expansion
// would not compile.
#define SVM_EACH_PICK(a, b, c, d, e, f, N, ...) N
#define SVM_EACH1(M, a) M(a)
// Nothing is put between the applications, so M has to bring its own separator, as SVM_STEP_ID
// does with its trailing comma.
#define SVM_EACH2(M, a, b) M(a) M(b)
// The commonest length in SVM_FUSED. With SVM_STEP_ID and the steps of LocalIncStore it gives
// kSvmStepLoadLocalN, kSvmStepIntInc, kSvmStepStoreLocalN, with a comma after the last one too.
#define SVM_EACH3(M, a, b, c) M(a) M(b) M(c)
#define SVM_EACH4(M, a, b, c, d) M(a) M(b) M(c) M(d)
#define SVM_EACH5(M, a, b, c, d, e) M(a) M(b) M(c) M(d) M(e)
// The longest form, needed by the scale-and-offset runs and LocalAddElement32. A run of seven
// steps would take an SVM_EACH7, one more place in SVM_EACH_PICK and a larger kSvmMaxSteps, all
// together.
#define SVM_EACH6(M, a, b, c, d, e, f) M(a) M(b) M(c) M(d) M(e) M(f)

// The dots swallow the steps, however many there are; only the name matters for the numbering.
#define SVM_FUSED_ENUM(name, ...) kSvmFused##name,
// The numbers follow the list: LocalAddKStore is 0, LocalIncStore 1, LocalDecStore 2. The same
// number indexes kSvmFusedRows and, added to kSvmFusedBase, is the value svmDispatchCode writes.
// Moving an entry therefore renumbers it everywhere at once, but also changes which of two equally
// long matches is tried first.
enum SvmFusedOp : int { SVM_FUSED(SVM_FUSED_ENUM) kSvmFusedCount };
#undef SVM_FUSED_ENUM

// Sizes the steps array and is where candidates() starts counting down to list the longest runs
// first. A run longer than this would never be listed there, so it has to be at least the length
// of the longest entry in SVM_FUSED.
constexpr int kSvmMaxSteps = 6;

// A fused instruction as data: its name and its steps, which end with
// kSvmStepKindCount.
struct SvmFusedRow {
    // The list name as text, without the kSvmFused prefix of the enum. It points at a string
    // literal, so it lives as long as the program and is not to be freed.
    const char* name;
    // One place more than the longest run, so that the end mark always fits. Places after the mark
    // are filled with 0, which is also the number of kSvmStepLoadIntK: ParamField32 is 7, 26, 40
    // and then four zeros. Loops must therefore stop at the mark and never run over the whole
    // array.
    int steps[kSvmMaxSteps + 1];
};
// The trailing comma separates a step from the next one and the last step from the end mark that
// SVM_FUSED_ROW adds.
#define SVM_STEP_ID(kind) kSvmStep##kind,
// Turns one list entry into an initialiser. LocalIncStore becomes its name as text and the steps
// kSvmStepLoadLocalN, kSvmStepIntInc, kSvmStepStoreLocalN, kSvmStepKindCount, which are the
// numbers 8, 15, 10, 40.
#define SVM_FUSED_ROW(name, ...) {#name, {SVM_EACH(SVM_STEP_ID, __VA_ARGS__) kSvmStepKindCount}},
// Indexed by SvmFusedOp. Being constexpr, the rows can be checked by the static assertions below,
// and the stack needs of a run can be worked out during compilation.
inline constexpr SvmFusedRow kSvmFusedRows[] = {SVM_FUSED(SVM_FUSED_ROW)};
#undef SVM_FUSED_ROW
#undef SVM_STEP_ID
// Code that counts f up to kSvmFusedCount and reads kSvmFusedRows[f], as candidates() does, relies
// on this: fewer rows would send it past the end, and extra rows would never be considered.
static_assert(sizeof kSvmFusedRows / sizeof kSvmFusedRows[0] == kSvmFusedCount, "a row for every fused instruction");

// Expects a list that ends with the mark, as the rows do; without it the loop would read on past
// the array. candidates() uses the count to order runs, so that LocalAddKStore with 4 steps is
// tried before LoadLocalNLoadIntKIntAdd with 3, which matches at the same offset.
constexpr int svmStepCount(const int* steps) {
    int n = 0;
    while (steps[n] != kSvmStepKindCount) ++n;
    // The index of the end mark equals the number of steps before it, so the mark itself is not
    // counted.
    return n;
}

// What a run of steps needs of the stack so that none of them can over- or
// underflow it: cells below the top, and free cells above it.
constexpr int svmStepsDepth(const int* steps) {
    // depth is the stack height relative to the start of the run and may go negative; below is the
    // largest number of cells any step has needed from under the starting top. For LoadIntK,
    // IntAdd, StoreLocalN the load raises depth to 1, IntAdd pops 2 and so needs 2 - 1 = 1 cell
    // from below, and the store then needs 1 - 0 = 1. The answer is 1.
    int depth = 0, below = 0;
    for (const int* s = steps; *s != kSvmStepKindCount; ++s) {
        // Uses the depth before this step, because that is what the step finds when it pops.
        // Updating depth first would make IntAdd in the example above look as if it needed 2 - 0 =
        // 2 cells, and the run would be refused on a stack that holds enough.
        if (kSvmStepPops[*s] - depth > below) below = kSvmStepPops[*s] - depth;
        // Cells a step pushes are available to the later ones. In IntAdd, StoreLocalN the add
        // needs 2 from below and brings depth to -1; the store then needs 1 - (-1) = 2, which is
        // no more, so the run needs 2 cells and not 3.
        depth += kSvmStepPushes[*s] - kSvmStepPops[*s];
    }
    // 0 when a run pops nothing but what it pushed itself, as LocalIncStore does. Such a run can
    // start on an empty stack.
    return below;
}
constexpr int svmStepsRoom(const int* steps) {
    // above is the highest point that depth reaches. In LocalAddElement32 the three loads take
    // depth to 1, 2 and 3, the array load brings it to 2, the add to 1 and the store to 0. The run
    // needs 3 free cells although it leaves the stack as high as it found it, so looking at the
    // net effect alone would let it write past the limit.
    int depth = 0, above = 0;
    for (const int* s = steps; *s != kSvmStepKindCount; ++s) {
        // Pops and pushes are taken together, so the height is measured after each step. IntInc
        // thus asks for no free cell: its result takes the place of its operand.
        depth += kSvmStepPushes[*s] - kSvmStepPops[*s];
        // above starts at 0 and only grows, so a run that just lowers the stack, such as IntAdd,
        // StoreLocalN, gives 0 and not a negative number.
        if (depth > above) above = depth;
    }
    // In cells again, so runs on doubles ask for more: two LoadLocalWide and a DoubleAdd go
    // through 2, 4 and 2, and the answer is 4 even though only 2 cells remain pushed.
    return above;
}

// A jump ends a run: the steps after it would not run when it is taken.
constexpr bool svmFusedJumpsOnlyLast() {
    // Looking one step ahead stays inside the array: i stops before the end mark, so i + 1 is at
    // most the place of the mark. A jump followed directly by the mark is the allowed case, as in
    // LocalLoadIntKJumpIntEq.
    for (const SvmFusedRow& r : kSvmFusedRows)
        for (int i = 0; r.steps[i] != kSvmStepKindCount; ++i)
            if (kSvmStepJumps[r.steps[i]] && r.steps[i + 1] != kSvmStepKindCount) return false;
    // Runs without a jump pass as well; the rule limits where a jump stands and does not ask for
    // one.
    return true;
}
// svmStepsDepth and svmStepsRoom also depend on this, since they add up the steps in a straight
// line from first to last.
static_assert(svmFusedJumpsOnlyLast(), "a fused instruction jumps before its last step");

// Dispatch code values: an image byte as it is (239 and up are bad opcodes),
// or a fused instruction from here on.
constexpr int kSvmFusedBase = 256;
// One more than the highest dispatch value. Values below 256 are image bytes, 256 is
// LocalAddKStore, 257 is LocalIncStore, and so on through the list. svmDispatchCode stores the
// values as uint16_t, so this count must not exceed 65536.
constexpr int kSvmDispatchCount = kSvmFusedBase + kSvmFusedCount;

// The dispatch code of code[0, size) followed by guard bytes of bad opcodes;
// with fuse false, every value is its image byte.
SvmBlock<uint16_t> svmDispatchCode(const uint8_t* code, uint32_t size, uint32_t guard, bool fuse);
