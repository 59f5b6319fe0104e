// The opcode list: number, mnemonic and the operand bytes that follow the
// opcode byte, in opcode order. The interpreter's dispatch table, the operand
// widths its handlers read and step over, and the opcode names come from it;
// the assembler keeps a table of its own on purpose and a test holds the two
// against each other. 28, 233, 237 and 238 belong to the compiler only.
#pragma once

#include <cstdint>

// Switch: a u16 count, then that many s16 offsets.
constexpr int kSvmCountedOperands = -1;

// Each row reaches the macro passed as X with three arguments, so one list can be expanded into an
// enum, a table or an array of numbers, and a new row appears in all of them at once. The rows
// carry no separator: the macro passed in has to supply its own comma. The last field leaves out
// the opcode byte itself, so Jump with 1 fills two bytes of code and CallVirtual with 3 fills
// four. Backslashes join the rows into a single line, so a double-slash comment inside the list
// would swallow every row after it.
#define SVM_OPCODES(X)                  \
    X(0, Nop, 0)                        \
    X(1, LoadIM1, 0)                    \
    X(2, LoadI0, 0)                     \
    X(3, LoadI1, 0)                     \
    X(4, LoadI2, 0)                     \
    X(5, LoadI3, 0)                     \
    X(6, LoadI4, 0)                     \
    X(7, LoadI5, 0)                     \
    X(8, LoadIntU1, 1)                  \
    X(9, LoadIntU2, 2)                  \
    X(10, LoadL0, 0)                    \
    X(11, LoadL1, 0)                    \
    X(12, LoadF0, 0)                    \
    X(13, LoadF1, 0)                    \
    X(14, LoadD0, 0)                    \
    X(15, LoadD1, 0)                    \
    X(16, LoadNull, 0)                  \
    X(17, LoadNullBool, 0)              \
    X(18, LoadNullFloat, 0)             \
    X(19, LoadNullDouble, 0)            \
    X(20, LoadInt, 2)                   \
    X(21, LoadFloat, 2)                 \
    X(22, LoadLong, 2)                  \
    X(23, LoadDouble, 2)                \
    X(24, LoadStr, 2)                   \
    X(25, LoadBuf, 2)                   \
    X(26, LoadType, 2)                  \
    X(27, LoadSlot, 2)                  \
    X(28, LoadDefine, 0)                \
    X(29, LoadParam0, 0)                \
    X(30, LoadParam1, 0)                \
    X(31, LoadParam2, 0)                \
    X(32, LoadParam3, 0)                \
    X(33, LoadParam, 1)                 \
    X(34, LoadParamWide, 1)             \
    X(35, StoreParam, 1)                \
    X(36, StoreParamWide, 1)            \
    X(37, LoadLocal0, 0)                \
    X(38, LoadLocal1, 0)                \
    X(39, LoadLocal2, 0)                \
    X(40, LoadLocal3, 0)                \
    X(41, LoadLocal4, 0)                \
    X(42, LoadLocal5, 0)                \
    X(43, LoadLocal6, 0)                \
    X(44, LoadLocal7, 0)                \
    X(45, LoadLocal, 1)                 \
    X(46, LoadLocalWide, 1)             \
    X(47, StoreLocal0, 0)               \
    X(48, StoreLocal1, 0)               \
    X(49, StoreLocal2, 0)               \
    X(50, StoreLocal3, 0)               \
    X(51, StoreLocal4, 0)               \
    X(52, StoreLocal5, 0)               \
    X(53, StoreLocal6, 0)               \
    X(54, StoreLocal7, 0)               \
    X(55, StoreLocal, 1)                \
    X(56, StoreLocalWide, 1)            \
    X(57, IntEq, 0)                     \
    X(58, IntNotEq, 0)                  \
    X(59, IntGt, 0)                     \
    X(60, IntGtEq, 0)                   \
    X(61, IntLt, 0)                     \
    X(62, IntLtEq, 0)                   \
    X(63, IntMul, 0)                    \
    X(64, IntDiv, 0)                    \
    X(65, IntMod, 0)                    \
    X(66, IntAdd, 0)                    \
    X(67, IntSub, 0)                    \
    X(68, IntOr, 0)                     \
    X(69, IntXor, 0)                    \
    X(70, IntAnd, 0)                    \
    X(71, IntNot, 0)                    \
    X(72, IntNeg, 0)                    \
    X(73, IntShiftL, 0)                 \
    X(74, IntShiftR, 0)                 \
    X(75, IntInc, 0)                    \
    X(76, IntDec, 0)                    \
    X(77, LongEq, 0)                    \
    X(78, LongNotEq, 0)                 \
    X(79, LongGt, 0)                    \
    X(80, LongGtEq, 0)                  \
    X(81, LongLt, 0)                    \
    X(82, LongLtEq, 0)                  \
    X(83, LongMul, 0)                   \
    X(84, LongDiv, 0)                   \
    X(85, LongMod, 0)                   \
    X(86, LongAdd, 0)                   \
    X(87, LongSub, 0)                   \
    X(88, LongOr, 0)                    \
    X(89, LongXor, 0)                   \
    X(90, LongAnd, 0)                   \
    X(91, LongNot, 0)                   \
    X(92, LongNeg, 0)                   \
    X(93, LongShiftL, 0)                \
    X(94, LongShiftR, 0)                \
    X(95, FloatEq, 0)                   \
    X(96, FloatNotEq, 0)                \
    X(97, FloatGt, 0)                   \
    X(98, FloatGtEq, 0)                 \
    X(99, FloatLt, 0)                   \
    X(100, FloatLtEq, 0)                \
    X(101, FloatMul, 0)                 \
    X(102, FloatDiv, 0)                 \
    X(103, FloatAdd, 0)                 \
    X(104, FloatSub, 0)                 \
    X(105, FloatNeg, 0)                 \
    X(106, DoubleEq, 0)                 \
    X(107, DoubleNotEq, 0)              \
    X(108, DoubleGt, 0)                 \
    X(109, DoubleGtEq, 0)               \
    X(110, DoubleLt, 0)                 \
    X(111, DoubleLtEq, 0)               \
    X(112, DoubleMul, 0)                \
    X(113, DoubleDiv, 0)                \
    X(114, DoubleAdd, 0)                \
    X(115, DoubleSub, 0)                \
    X(116, DoubleNeg, 0)                \
    X(117, IntToFloat, 0)               \
    X(118, IntToLong, 0)                \
    X(119, IntToDouble, 0)              \
    X(120, LongToInt, 0)                \
    X(121, LongToFloat, 0)              \
    X(122, LongToDouble, 0)             \
    X(123, FloatToInt, 0)               \
    X(124, FloatToLong, 0)              \
    X(125, FloatToDouble, 0)            \
    X(126, DoubleToInt, 0)              \
    X(127, DoubleToLong, 0)             \
    X(128, DoubleToFloat, 0)            \
    X(129, ObjEq, 0)                    \
    X(130, ObjNotEq, 0)                 \
    X(131, EqZero, 0)                   \
    X(132, NotEqZero, 0)                \
    X(133, Pop, 0)                      \
    X(134, Pop2, 0)                     \
    X(135, Pop3, 0)                     \
    X(136, Dup, 0)                      \
    X(137, Dup2, 0)                     \
    X(138, DupDown2, 0)                 \
    X(139, DupDown3, 0)                 \
    X(140, Dup2Down2, 0)                \
    X(141, Dup2Down3, 0)                \
    X(142, Jump, 1)                     \
    X(143, JumpNonZero, 1)              \
    X(144, JumpZero, 1)                 \
    X(145, Foreach, 1)                  \
    X(146, JumpFar, 2)                  \
    X(147, JumpFarNonZero, 2)           \
    X(148, JumpFarZero, 2)              \
    X(149, ForeachFar, 2)               \
    X(150, JumpIntEq, 1)                \
    X(151, JumpIntNotEq, 1)             \
    X(152, JumpIntGt, 1)                \
    X(153, JumpIntGtEq, 1)              \
    X(154, JumpIntLt, 1)                \
    X(155, JumpIntLtEq, 1)              \
    X(156, JumpFarIntEq, 2)             \
    X(157, JumpFarIntNotEq, 2)          \
    X(158, JumpFarIntGt, 2)             \
    X(159, JumpFarIntGtEq, 2)           \
    X(160, JumpFarIntLt, 2)             \
    X(161, JumpFarIntLtEq, 2)           \
    X(162, LoadDataAddr, 0)             \
    X(163, Load8BitFieldU1, 1)          \
    X(164, Load8BitFieldU2, 2)          \
    X(165, Load8BitFieldU4, 4)          \
    X(166, Load8BitArray, 0)            \
    X(167, Store8BitFieldU1, 1)         \
    X(168, Store8BitFieldU2, 2)         \
    X(169, Store8BitFieldU4, 4)         \
    X(170, Store8BitArray, 0)           \
    X(171, Add8BitArray, 0)             \
    X(172, Load16BitFieldU1, 1)         \
    X(173, Load16BitFieldU2, 2)         \
    X(174, Load16BitFieldU4, 4)         \
    X(175, Load16BitArray, 0)           \
    X(176, Store16BitFieldU1, 1)        \
    X(177, Store16BitFieldU2, 2)        \
    X(178, Store16BitFieldU4, 4)        \
    X(179, Store16BitArray, 0)          \
    X(180, Add16BitArray, 0)            \
    X(181, Load32BitFieldU1, 1)         \
    X(182, Load32BitFieldU2, 2)         \
    X(183, Load32BitFieldU4, 4)         \
    X(184, Load32BitArray, 0)           \
    X(185, Store32BitFieldU1, 1)        \
    X(186, Store32BitFieldU2, 2)        \
    X(187, Store32BitFieldU4, 4)        \
    X(188, Store32BitArray, 0)          \
    X(189, Add32BitArray, 0)            \
    X(190, Load64BitFieldU1, 1)         \
    X(191, Load64BitFieldU2, 2)         \
    X(192, Load64BitFieldU4, 4)         \
    X(193, Load64BitArray, 0)           \
    X(194, Store64BitFieldU1, 1)        \
    X(195, Store64BitFieldU2, 2)        \
    X(196, Store64BitFieldU4, 4)        \
    X(197, Store64BitArray, 0)          \
    X(198, Add64BitArray, 0)            \
    X(199, LoadRefFieldU1, 1)           \
    X(200, LoadRefFieldU2, 2)           \
    X(201, LoadRefFieldU4, 4)           \
    X(202, LoadRefArray, 0)             \
    X(203, StoreRefFieldU1, 1)          \
    X(204, StoreRefFieldU2, 2)          \
    X(205, StoreRefFieldU4, 4)          \
    X(206, StoreRefArray, 0)            \
    X(207, AddRefArray, 0)              \
    X(208, LoadConstFieldU1, 1)         \
    X(209, LoadConstFieldU2, 2)         \
    X(210, LoadConstStatic, 2)          \
    X(211, LoadConstArray, 0)           \
    X(212, LoadInlineFieldU1, 1)        \
    X(213, LoadInlineFieldU2, 2)        \
    X(214, LoadInlineFieldU4, 4)        \
    X(215, LoadParam0InlineFieldU1, 1)  \
    X(216, LoadParam0InlineFieldU2, 2)  \
    X(217, LoadParam0InlineFieldU4, 4)  \
    X(218, LoadDataInlineFieldU1, 1)    \
    X(219, LoadDataInlineFieldU2, 2)    \
    X(220, LoadDataInlineFieldU4, 4)    \
    X(221, Call, 2)                     \
    X(222, CallVirtual, 3)              \
    X(223, CallNative, 3)               \
    X(224, CallNativeWide, 3)           \
    X(225, CallNativeVoid, 3)           \
    X(226, ReturnVoid, 0)               \
    X(227, ReturnPop, 0)                \
    X(228, ReturnPopWide, 0)            \
    X(229, LoadParam0Call, 2)           \
    X(230, InitArray, 0)                \
    X(231, InitVirt, 2)                 \
    X(232, InitComp, 2)                 \
    X(233, CompileOnly233, 0)           \
    X(234, Assert, 2)                   \
    X(235, Switch, kSvmCountedOperands) \
    X(236, MetaSlot, 2)                 \
    X(237, CompileOnly237, 0)           \
    X(238, CompileOnly238, 0)

// One more than the highest number in the list, since numbering starts at 0: the last row is 238,
// hence 239. It is written out by hand rather than derived from the list, which gives the check
// below something independent to compare with. Adding or removing a row means changing this value
// too, or the build stops at the static_assert. An opcode byte can hold up to 255, so 239 to 255
// are byte values without a row.
constexpr int kSvmOpcodeCount = 239;

// Pastes the mnemonic onto kOp and takes the value from the row's own number, not from its
// position: X(142, Jump, 1) becomes kOpJump = 142. The operand field is ignored here. The comma
// after the last enumerator is legal, so the final row needs no special case.
#define SVM_ENUM(n, name, operands) kOp##name = n,
enum SvmOpcode : int { SVM_OPCODES(SVM_ENUM) };
#undef SVM_ENUM

// Indexed by opcode.
#define SVM_OPERAND_BYTES(n, name, operands) int8_t(operands),
// Filled by position alone, as the number in each row is dropped, so entry 222 is right only
// because CallVirtual is the 223rd row. The element type must be signed: Switch stores -1 at entry
// 235, a marker and not a width, and code that steps over operands has to test for it before
// adding the entry to a code position. With a count of 3, for example, the operands of Switch take
// 2 + 3 * 2 = 8 bytes. The index must be below kSvmOpcodeCount, because the table has no entries
// for the remaining byte values. Being inline, it is one object shared by all sources that include
// the header.
inline constexpr int8_t kSvmOperandBytes[] = {SVM_OPCODES(SVM_OPERAND_BYTES)};
#undef SVM_OPERAND_BYTES

// Ties the two ways the list is used together: the enum goes by the written numbers, the operand
// table by row position, and they agree only while row i carries number i. The compiler alone
// would not notice a slip, since two enumerators may share a value and a skipped number is legal
// in an enum. Being constexpr, it can run entirely during compilation.
constexpr bool svmOpcodesInOrder() {
#define SVM_NUMBER(n, name, operands) n,
    // The array takes its length from the list and not from kSvmOpcodeCount, so the size
    // comparison at the end measures the real number of rows.
    const int numbers[] = {SVM_OPCODES(SVM_NUMBER)};
#undef SVM_NUMBER
    // Stops at the first row out of place. If 57 and 58 were swapped, numbers[57] would hold 58
    // and the result would be false; a duplicated row shifts the later ones and fails in the same
    // way. With fewer rows than kSvmOpcodeCount the loop would read past the array, which is not
    // allowed in a constant expression, so the build fails there too, with a different message.
    for (int i = 0; i < kSvmOpcodeCount; ++i)
        if (numbers[i] != i) return false;
    // Catches surplus rows, which the loop never visits: a row 239 added without raising
    // kSvmOpcodeCount passes the loop, but 240 elements are not 239.
    return sizeof numbers / sizeof numbers[0] == kSvmOpcodeCount;
}
// Evaluated in every source that includes this header, so a misnumbered list cannot be compiled
// into the enum in one place and the operand table in another. It covers numbering and row count
// only; a wrong operand width or a mnemonic on the wrong row still passes.
static_assert(svmOpcodesInOrder(), "the opcode list holds every opcode once, in order");

// The mnemonic of an opcode, or null above 238.
const char* svmOpcodeName(int opcode);
