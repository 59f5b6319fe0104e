// The interpreter, one opcode family per group of rows: each row is a tiny
// main method whose result (one cell returned, or two cells stored in the
// data area) is checked. Bodies separate instructions with " / ".
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "svm_test_util.h"

using svmtest::bitsOf;

namespace {

// Ret rows check the one cell that the main method returns. Wide rows carry 64 bits, which do not
// fit the int32_t result and so travel through the data area.
enum Kind { Ret, Wide };

// The defaults let a simple row stop after expect. The fields are filled in order, so a row that
// needs extra must write its kind as well, even when that is Ret.
struct Row {
    std::string name;
    // Leaves out the final ReturnPop, which OpcodeTable appends. Unless the body ends the run
    // itself, it must leave its result on top of the stack: one cell for Ret, two for Wide. A body
    // that returns earlier simply does not reach the appended instruction.
    std::string body;
    // Holds plain integers and raw floating-point bits alike. Float and double results are
    // compared as bit patterns, so 1.5f is expected as 0x3FC00000, and a wrong sign of zero or a
    // different NaN pattern makes the row fail.
    int64_t expect;
    Kind kind = Ret;
    // Methods that only this row needs, with the same " / " separators as the body. Each must
    // close with its own end, because the shared items follow directly after this text.
    std::string extra = "";
};

// Items every row may use.
const char* const kCommon = R"(
int big 0x7FFFFFFF
int intMin 0x80000000
int i12345 0x12345
int i2p24p1 16777217
long k 0x1122334455667788
long longMax 0x7FFFFFFFFFFFFFFF
long longMin 0x8000000000000000
long lm1 -1
long m7 -7
long two 2
long hi1 0x100000000
long mask 0xFF000000FF
long p53p1 9007199254740993
float f15 1.5
float f225 2.25
float fnan nan
float fnan2 0x7FC00001
float f39 3.9
float fm39 -3.9
float f3e9 3e9
float fm3e9 -3e9
float f1e19 1e19
float f2p24 16777216
double d15 1.5
double d225 2.25
double d01 0.1
double d02 0.2
double dnan nan
double dnan2 0x7FF8000000000001
double d1e300 1e300
double dm1e300 -1e300
double dm25 -2.5
double dIntMax 2147483647.9
double dIntMinFrac -2147483648.9
double d2p31 2147483648.0
double dFltMax 3.4028234663852886e38
str s "AB"
bytes buf 9 8 7
type T 4 12 0
slot S T 6
u16s tbl s 0
vtable VT M0 M1
method M0 1 0
    LoadI0
    ReturnPop
end
method M1 2 0
    LoadParam1
    LoadIntU1 100
    IntAdd
    ReturnPop
end
)";

// Must stay equal to item k in kCommon, since rows load k and compare with this constant. Its
// eight bytes all differ, so swapped words or bytes change the value: the low word is 0x55667788
// and the high word 0x11223344.
const uint64_t kK = 0x1122334455667788ull;

// Pops the top n cells (n <= 8) into locals and pushes them as decimal
// digits, the lowest cell first: [1 2 3] -> 123.
std::string pack(int n) {
    std::string s;
    // The top cell goes to local 0 and the lowest to local n - 1. For [1 2 3] local 0 gets 3,
    // local 1 gets 2 and local 2 gets 1. This overwrites locals 0 to n - 1, so a body must be done
    // with them before it is packed. The text starts with a separator and can be added straight to
    // a body.
    for (int i = 0; i < n; ++i) s += " / StoreLocal" + std::to_string(i);
    s += " / LoadLocal" + std::to_string(n - 1);
    // Builds the number from the lowest cell upward: 1, then 1 * 10 + 2 = 12, then 12 * 10 + 3 =
    // 123. A cell reads back as one digit only if it holds 0 to 9. Leading zeros vanish, so [0 1
    // 0] gives 10 and [0 0 1] gives 1.
    for (int i = n - 2; i >= 0; --i) s += " / LoadIntU1 10 / IntMul / LoadLocal" + std::to_string(i) + " / IntAdd";
    return s;
}

// Three comparisons a op b: (-1, 1), (1, 1), (1, -1), packed.
std::string cmp3(const std::string& op) {
    // The three results stay on the stack until pack joins them. IntLt gives 1, 0, 0 and so 100;
    // IntGtEq gives 0, 1, 1 and so 11. An unsigned comparison would take -1 for the largest value
    // and swap the first and last digits of the ordered operators.
    return "LoadIM1 / LoadI1 / " + op + " / LoadI1 / LoadI1 / " + op + " / LoadI1 / LoadIM1 / " + op + pack(3);
}

// The same through a conditional jump: 1 when taken.
std::string jumpCmp3(const std::string& op) {
    // The same three pairs in the same order as cmp3, so that a jump and its plain comparison
    // expect the same number.
    const char* cases[3][2] = {{"LoadIM1", "LoadI1"}, {"LoadI1", "LoadI1"}, {"LoadI1", "LoadIM1"}};
    std::string s;
    for (int i = 0; i < 3; ++i) {
        // All three cases stand in one method, so their labels need a number to stay distinct:
        // yes0 and end0, then yes1 and end1.
        std::string n = std::to_string(i);
        // Falling through pushes 0 and jumps over the LoadI1; a taken jump lands on it. Either way
        // exactly one cell is added, which keeps the stack depth right for the next case and for
        // pack(3).
        s += std::string(i ? " / " : "") + cases[i][0] + " / " + cases[i][1] + " / " + op + " yes" + n +
             " / LoadI0 / Jump end" + n + " / yes" + n + ": / LoadI1 / end" + n + ":";
    }
    return s + pack(3);
}

// Gives 1 when the jump is taken and 0 when it falls through. There is one case for each body, so
// the labels need no number, but the text cannot be used twice in one method.
std::string branch(const std::string& cond, const std::string& op) {
    return cond + " / " + op + " yes / LoadI0 / Jump end / yes: / LoadI1 / end:";
}

// Long comparisons: (-1, 1), (k, k), (2^32, 1), packed.
std::string longCmp3(const std::string& op) {
    // The last pair catches a comparison that looks at the low words alone: 2^32 has the low word
    // 0, which is less than 1, yet the long is greater. The first pair does the same for the sign,
    // as -1 read as unsigned would be above 1. LongGt therefore gives 0, 0, 1, packed as 1.
    return "LoadLong lm1 / LoadL1 / " + op + " / LoadLong k / LoadLong k / " + op + " / LoadLong hi1 / LoadL1 / " + op +
           pack(3);
}

// Float and double comparisons: (NaN, other NaN), (NaN, 1), (1.5, 2.25),
// (1.5, 1.5), packed.
std::string floatCmp4(const std::string& t, const std::string& op) {
    // The type name picks the opcodes, the constant one and the item prefix together, so "Double"
    // turns into LoadDouble, LoadD1 and items such as dnan. The items in kCommon must keep these
    // names for both prefixes.
    std::string L = "Load" + t + " ", one = t == "Float" ? "LoadF1" : "LoadD1";
    std::string n = t == "Float" ? "f" : "d";
    // The two NaNs have different bits, so Eq cannot pass by comparing cells. Eq gives 1, 0, 0, 1
    // and so 1001, and NotEq gives the opposite, 110. GtEq gives 0, 0, 0, 1: two NaNs count as
    // equal, yet the ordered operators still answer 0 for them.
    return L + n + "nan / " + L + n + "nan2 / " + t + op + " / " + L + n + "nan / " + one + " / " + t + op + " / " + L +
           n + "15 / " + L + n + "225 / " + t + op + " / " + L + n + "15 / " + L + n + "15 / " + t + op + pack(4);
}

std::string zeros(int n) {
    // Filler bytes that a jump has to pass over. They lie between the jump and its target and are
    // not run; 300 or 200 of them put the target too far away for a signed one-byte offset.
    std::string s = "db";
    for (int i = 0; i < n; ++i) s += " 0";
    return s;
}

// Builds the table in three steps: the list r, the rows made by loops, and the list more. Several
// rows sit on the edge of a range. The most negative int modulo -1 must be 0, a case that is
// undefined for the plain C++ operator. Shift counts use only the low bits, so an int shift by 33
// moves by 1 and a long shift by 68 moves by 4. 2147483647.9 truncates to INT32_MAX, while
// 2147483648.0 is out of range and gives INT32_MIN, as NaN does.
std::vector<Row> rows() {
    // In the jump written as bytes, the offset 3 covers the two jump bytes and the one-byte
    // IntNeg, so the value stays 1. In the switch written as bytes, seven bytes and the three of
    // the first return put the targets at 10 and 13; the value 1 picks 13 and loads 11. Foreach
    // works on array, length and index, and raises the index before testing it, which is why loops
    // start at -1. From 7, 3, 1 it leaves 7, 3, 2 and pushes 7 and 2; with length 0 the index
    // still becomes 0.
    std::vector<Row> r = {
        // Constants.
        {"LoadI0..LoadI5", "LoadI0 / LoadI1 / LoadI2 / LoadI3 / LoadI4 / LoadI5" + pack(6), 12345},
        {"LoadIM1", "LoadIM1", -1},
        {"LoadIntU1 is unsigned", "LoadIntU1 200", 200},
        {"LoadIntU2 is unsigned", "LoadIntU2 65535", 65535},
        {"LoadL0", "LoadL0", 0, Wide},
        {"LoadL1", "LoadL1", 1, Wide},
        {"LoadF0", "LoadF0", 0},
        {"LoadF1", "LoadF1", 0x3F800000},
        {"LoadD0", "LoadD0", 0, Wide},
        {"LoadD1", "LoadD1", int64_t(0x3FF0000000000000), Wide},
        {"LoadNull", "LoadNull", 0},
        {"LoadNullBool", "LoadNullBool", 2},
        {"LoadNullFloat", "LoadNullFloat", 0x7FC00000},
        {"LoadNullDouble", "LoadNullDouble", int64_t(0x7FF8000000000000), Wide},
        {"LoadInt", "LoadInt big", 0x7FFFFFFF},
        {"LoadFloat", "LoadFloat f15", bitsOf(1.5f)},
        {"LoadLong", "LoadLong k", int64_t(kK), Wide},
        {"LoadDouble", "LoadDouble d01", int64_t(bitsOf(0.1)), Wide},
        {"LoadStr addresses the text", "LoadStr s / Load8BitFieldU1 1", 'B'},
        {"LoadBuf addresses the bytes", "LoadBuf buf / Load8BitFieldU1 2", 7},
        {"LoadType addresses the type record", "LoadType T / Load8BitFieldU1 0", 4},
        {"LoadSlot addresses the slot record", "LoadSlot S / Load16BitFieldU1 6", 6},
        {"LoadDefine is compile-only", "LoadDefine", 11},

        // Parameters and locals, with the wide forms.
        {"LoadParam1 is argsLen", "LoadParam1", 1},
        {"LoadParam0 is the argument array", "LoadParam0 / Load32BitFieldU1 0 / Load8BitFieldU1 0", 'a'},
        {"LoadParam0..3 and LoadParam n", "LoadI1 / LoadI2 / LoadI3 / LoadI4 / LoadI5 / Call P5", 54321, Ret,
         "method P5 5 5 / LoadParam 4 / LoadParam3 / LoadParam2 / LoadParam1 / LoadParam0" + pack(5) +
             " / ReturnPop / end"},
        {"StoreParam", "LoadI1 / LoadI2 / Call SP", 9, Ret,
         "method SP 2 0 / LoadIntU1 9 / StoreParam 1 / LoadParam1 / ReturnPop / end"},
        {"LoadParamWide", "LoadI0 / LoadLong k / Call PW", int64_t(kK), Wide,
         "method PW 3 0 / LoadParamWide 1 / ReturnPopWide / end"},
        {"StoreParamWide", "LoadI0 / LoadL0 / Call SPW", int64_t(kK), Wide,
         "method SPW 3 0 / LoadLong k / StoreParamWide 1 / LoadParamWide 1 / ReturnPopWide / end"},
        {"StoreLocal0..7 and LoadLocal0..7",
         "LoadI1 / StoreLocal0 / LoadI2 / StoreLocal1 / LoadI3 / StoreLocal2 / LoadI4 / StoreLocal3 / LoadI5 / "
         "StoreLocal4 / LoadIntU1 6 / StoreLocal5 / LoadIntU1 7 / StoreLocal6 / LoadIntU1 8 / StoreLocal7 / "
         "LoadLocal7 / LoadLocal6 / LoadLocal5 / LoadLocal4 / LoadLocal3 / LoadLocal2 / LoadLocal1 / LoadLocal0" +
             pack(8),
         87654321},
        {"StoreLocal n and LoadLocal n",
         "LoadIntU1 77 / StoreLocal 9 / LoadLocal 9 / LoadIntU1 5 / StoreLocal 3 / LoadLocal3 / IntAdd", 82},
        {"StoreLocalWide and LoadLocalWide", "LoadLong k / StoreLocalWide 8 / LoadLocalWide 8", int64_t(kK), Wide},
        {"a wide local keeps the low word first", "LoadLong k / StoreLocalWide 8 / LoadLocal 8", 0x55667788},

        // Int arithmetic.
        {"IntEq", "LoadI3 / LoadI3 / IntEq / LoadI3 / LoadI2 / IntEq" + pack(2), 10},
        {"IntNotEq", "LoadI3 / LoadI3 / IntNotEq / LoadI3 / LoadI2 / IntNotEq" + pack(2), 1},
        {"IntGt is signed", cmp3("IntGt"), 1},
        {"IntGtEq is signed", cmp3("IntGtEq"), 11},
        {"IntLt is signed", cmp3("IntLt"), 100},
        {"IntLtEq is signed", cmp3("IntLtEq"), 110},
        {"IntMul wraps", "LoadInt big / LoadI2 / IntMul", -2},
        {"IntDiv truncates toward zero", "LoadIntU1 7 / IntNeg / LoadI2 / IntDiv", -3},
        {"IntMod keeps the dividend's sign", "LoadIntU1 7 / IntNeg / LoadI2 / IntMod", -1},
        {"IntMod of a negative divisor", "LoadIntU1 7 / LoadI2 / IntNeg / IntMod", 1},
        {"IntMod of the most negative value by -1", "LoadInt intMin / LoadIM1 / IntMod", 0},
        {"IntAdd wraps", "LoadInt big / LoadI1 / IntAdd", INT32_MIN},
        {"IntSub wraps", "LoadInt intMin / LoadI1 / IntSub", INT32_MAX},
        {"IntOr", "LoadIntU1 12 / LoadIntU1 10 / IntOr", 14},
        {"IntXor", "LoadIntU1 12 / LoadIntU1 10 / IntXor", 6},
        {"IntAnd", "LoadIntU1 12 / LoadIntU1 10 / IntAnd", 8},
        {"IntNot is the complement", "LoadI0 / IntNot", -1},
        {"IntNeg", "LoadI5 / IntNeg", -5},
        {"IntNeg of the most negative value wraps", "LoadInt intMin / IntNeg", INT32_MIN},
        {"IntShiftL by 33 shifts by 1", "LoadI1 / LoadIntU1 33 / IntShiftL", 2},
        {"IntShiftR copies the sign", "LoadIntU1 8 / IntNeg / LoadI1 / IntShiftR", -4},
        {"IntShiftR of the sign bit by 31", "LoadInt intMin / LoadIntU1 31 / IntShiftR", -1},
        {"IntShiftR by 34 shifts by 2", "LoadIntU1 64 / LoadIntU1 34 / IntShiftR", 16},
        {"IntInc wraps", "LoadInt big / IntInc", INT32_MIN},
        {"IntDec wraps", "LoadInt intMin / IntDec", INT32_MAX},

        // Long arithmetic.
        {"LongEq", longCmp3("LongEq"), 10},
        {"LongNotEq", longCmp3("LongNotEq"), 101},
        {"LongGt is signed over both words", longCmp3("LongGt"), 1},
        {"LongGtEq", longCmp3("LongGtEq"), 11},
        {"LongLt", longCmp3("LongLt"), 100},
        {"LongLtEq", longCmp3("LongLtEq"), 110},
        {"LongAdd", "LoadLong k / LoadL1 / LongAdd", int64_t(kK + 1), Wide},
        {"LongAdd wraps", "LoadLong longMax / LoadL1 / LongAdd", INT64_MIN, Wide},
        {"LongSub", "LoadL0 / LoadL1 / LongSub", -1, Wide},
        {"LongMul wraps", "LoadLong k / LoadLong k / LongMul", int64_t(kK * kK), Wide},
        {"LongDiv truncates toward zero", "LoadLong m7 / LoadLong two / LongDiv", -3, Wide},
        {"LongMod keeps the dividend's sign", "LoadLong m7 / LoadLong two / LongMod", -1, Wide},
        {"LongMod of the most negative value by -1", "LoadLong longMin / LoadLong lm1 / LongMod", 0, Wide},
        {"LongOr", "LoadLong k / LoadLong mask / LongOr", int64_t(kK | 0xFF000000FFull), Wide},
        {"LongXor", "LoadLong k / LoadLong mask / LongXor", int64_t(kK ^ 0xFF000000FFull), Wide},
        {"LongAnd", "LoadLong k / LoadLong mask / LongAnd", int64_t(kK & 0xFF000000FFull), Wide},
        {"LongNot", "LoadLong k / LongNot", int64_t(~kK), Wide},
        {"LongNeg", "LoadLong k / LongNeg", int64_t(0 - kK), Wide},
        {"LongShiftL by 65 shifts by 1", "LoadL1 / LoadIntU1 65 / LongShiftL", 2, Wide},
        {"LongShiftL into the sign bit", "LoadL1 / LoadIntU1 63 / LongShiftL", INT64_MIN, Wide},
        {"LongShiftR copies the sign", "LoadLong longMin / LoadIntU1 63 / LongShiftR", -1, Wide},
        {"LongShiftR by 68 shifts by 4", "LoadLong k / LoadIntU1 68 / LongShiftR", int64_t(kK >> 4), Wide},

        // Float and double: NaN equals NaN, ordered comparisons with NaN are 0.
        {"FloatEq", floatCmp4("Float", "Eq"), 1001},
        {"FloatNotEq", floatCmp4("Float", "NotEq"), 110},
        {"FloatGt", floatCmp4("Float", "Gt"), 0},
        {"FloatGtEq", floatCmp4("Float", "GtEq"), 1},
        {"FloatLt", floatCmp4("Float", "Lt"), 10},
        {"FloatLtEq", floatCmp4("Float", "LtEq"), 11},
        {"FloatEq of 0 and -0", "LoadF0 / LoadF0 / FloatNeg / FloatEq", 1},
        {"FloatAdd", "LoadFloat f15 / LoadFloat f225 / FloatAdd", bitsOf(3.75f)},
        {"FloatAdd rounds to single precision", "LoadFloat f2p24 / LoadF1 / FloatAdd", bitsOf(16777216.0f)},
        {"FloatSub", "LoadFloat f15 / LoadFloat f225 / FloatSub", bitsOf(-0.75f)},
        {"FloatMul", "LoadFloat f15 / LoadFloat f225 / FloatMul", bitsOf(3.375f)},
        {"FloatDiv", "LoadFloat f15 / LoadFloat f225 / FloatDiv", bitsOf(1.5f / 2.25f)},
        {"FloatDiv by zero is infinite", "LoadF1 / LoadF0 / FloatDiv", bitsOf(INFINITY)},
        {"FloatNeg", "LoadFloat f15 / FloatNeg", bitsOf(-1.5f)},
        {"DoubleEq", floatCmp4("Double", "Eq"), 1001},
        {"DoubleNotEq", floatCmp4("Double", "NotEq"), 110},
        {"DoubleGt", floatCmp4("Double", "Gt"), 0},
        {"DoubleGtEq", floatCmp4("Double", "GtEq"), 1},
        {"DoubleLt", floatCmp4("Double", "Lt"), 10},
        {"DoubleLtEq", floatCmp4("Double", "LtEq"), 11},
        {"DoubleAdd", "LoadDouble d01 / LoadDouble d02 / DoubleAdd", int64_t(bitsOf(0.1 + 0.2)), Wide},
        {"DoubleSub", "LoadDouble d15 / LoadDouble d225 / DoubleSub", int64_t(bitsOf(-0.75)), Wide},
        {"DoubleMul", "LoadDouble d01 / LoadDouble d02 / DoubleMul", int64_t(bitsOf(0.1 * 0.2)), Wide},
        {"DoubleDiv", "LoadDouble d01 / LoadDouble d02 / DoubleDiv", int64_t(bitsOf(0.1 / 0.2)), Wide},
        {"DoubleNeg", "LoadDouble d15 / DoubleNeg", int64_t(bitsOf(-1.5)), Wide},

        // Conversions.
        {"IntToFloat rounds to nearest", "LoadInt i2p24p1 / IntToFloat", bitsOf(16777216.0f)},
        {"IntToLong extends the sign", "LoadI5 / IntNeg / IntToLong", -5, Wide},
        {"IntToDouble", "LoadInt big / IntToDouble", int64_t(bitsOf(2147483647.0)), Wide},
        {"LongToInt keeps the low word", "LoadLong k / LongToInt", 0x55667788},
        {"LongToFloat", "LoadLong k / LongToFloat", bitsOf(float(int64_t(kK)))},
        {"LongToDouble rounds to nearest", "LoadLong p53p1 / LongToDouble", int64_t(bitsOf(9007199254740992.0)), Wide},
        {"FloatToInt of 3.9", "LoadFloat f39 / FloatToInt", 3},
        {"FloatToInt of -3.9", "LoadFloat fm39 / FloatToInt", -3},
        {"FloatToInt of NaN", "LoadFloat fnan / FloatToInt", INT32_MIN},
        {"FloatToInt of 3e9", "LoadFloat f3e9 / FloatToInt", INT32_MIN},
        {"FloatToInt of -3e9", "LoadFloat fm3e9 / FloatToInt", INT32_MIN},
        {"FloatToLong of -3.9", "LoadFloat fm39 / FloatToLong", -3, Wide},
        {"FloatToLong of NaN", "LoadFloat fnan / FloatToLong", INT64_MIN, Wide},
        {"FloatToLong of 1e19", "LoadFloat f1e19 / FloatToLong", INT64_MIN, Wide},
        {"FloatToDouble", "LoadFloat f15 / FloatToDouble", int64_t(bitsOf(1.5)), Wide},
        {"DoubleToInt truncates near the top", "LoadDouble dIntMax / DoubleToInt", INT32_MAX},
        {"DoubleToInt truncates near the bottom", "LoadDouble dIntMinFrac / DoubleToInt", INT32_MIN},
        {"DoubleToInt of 2^31", "LoadDouble d2p31 / DoubleToInt", INT32_MIN},
        {"DoubleToInt of NaN", "LoadDouble dnan / DoubleToInt", INT32_MIN},
        {"DoubleToLong of -2.5", "LoadDouble dm25 / DoubleToLong", -2, Wide},
        {"DoubleToLong of 1e300", "LoadDouble d1e300 / DoubleToLong", INT64_MIN, Wide},
        {"DoubleToLong of -1e300", "LoadDouble dm1e300 / DoubleToLong", INT64_MIN, Wide},
        {"DoubleToFloat rounds to nearest", "LoadDouble d01 / DoubleToFloat", bitsOf(0.1f)},
        {"DoubleToFloat of the largest float", "LoadDouble dFltMax / DoubleToFloat", bitsOf(FLT_MAX)},
        {"DoubleToFloat overflows to infinity", "LoadDouble d1e300 / DoubleToFloat", bitsOf(INFINITY)},
        {"DoubleToFloat overflows to -infinity", "LoadDouble dm1e300 / DoubleToFloat", bitsOf(-INFINITY)},
        {"DoubleToFloat of NaN is the null float", "LoadDouble dnan / DoubleToFloat", 0x7FC00000},

        // References and stack shuffles.
        {"ObjEq", "LoadDataAddr / LoadDataAddr / ObjEq / LoadDataAddr / LoadNull / ObjEq" + pack(2), 10},
        {"ObjNotEq", "LoadDataAddr / LoadDataAddr / ObjNotEq / LoadDataAddr / LoadNull / ObjNotEq" + pack(2), 1},
        {"EqZero", "LoadI0 / EqZero / LoadI5 / EqZero" + pack(2), 10},
        {"NotEqZero", "LoadI0 / NotEqZero / LoadI5 / NotEqZero" + pack(2), 1},
        {"Pop", "LoadI1 / LoadI2 / Pop", 1},
        {"Pop2", "LoadI1 / LoadI2 / LoadI3 / Pop2", 1},
        {"Pop3", "LoadI1 / LoadI2 / LoadI3 / LoadI4 / Pop3", 1},
        {"Dup", "LoadI3 / Dup" + pack(2), 33},
        {"Dup2", "LoadI1 / LoadI2 / Dup2" + pack(4), 1212},
        {"DupDown2", "LoadI1 / LoadI2 / DupDown2" + pack(3), 212},
        {"DupDown3", "LoadI1 / LoadI2 / LoadI3 / DupDown3" + pack(4), 3123},
        {"Dup2Down2", "LoadI1 / LoadI2 / LoadI3 / Dup2Down2" + pack(5), 23123},
        {"Dup2Down3", "LoadI1 / LoadI2 / LoadI3 / LoadI4 / Dup2Down3" + pack(6), 341234},

        // Jumps, loops and switches.
        {"Jump forward", "LoadI1 / Jump over / LoadI2 / over:", 1},
        {"Jump offsets count from the jump opcode", "LoadI1 / db 142 3 / IntNeg", 1},
        {"JumpIntLtEq back to the loop head",
         "LoadI0 / StoreLocal0 / LoadI0 / StoreLocal1 / top: / LoadLocal0 / LoadLocal1 / IntAdd / StoreLocal0 / "
         "LoadLocal1 / IntInc / StoreLocal1 / LoadLocal1 / LoadIntU1 10 / JumpIntLtEq top / LoadLocal0",
         55},
        {"JumpNonZero taken", branch("LoadI5", "JumpNonZero"), 1},
        {"JumpNonZero not taken", branch("LoadI0", "JumpNonZero"), 0},
        {"JumpZero taken", branch("LoadI0", "JumpZero"), 1},
        {"JumpZero not taken", branch("LoadI5", "JumpZero"), 0},
        {"JumpFarNonZero taken", branch("LoadI5", "JumpFarNonZero"), 1},
        {"JumpFarNonZero not taken", branch("LoadI0", "JumpFarNonZero"), 0},
        {"JumpFarZero taken", branch("LoadI0", "JumpFarZero"), 1},
        {"JumpFarZero not taken", branch("LoadI5", "JumpFarZero"), 0},
        {"JumpFar over 300 bytes", "LoadI1 / JumpFar over / " + zeros(300) + " / LoadI2 / over:", 1},
        {"JumpFar backward",
         "Jump start / back: / LoadIntU1 42 / ReturnPop / start: / " + zeros(200) + " / JumpFar back", 42},
        {"Foreach visits 0 to length - 1",
         "LoadI0 / StoreLocal0 / LoadNull / LoadI3 / LoadIM1 / loop: / Foreach done / LoadLocal0 / IntAdd / "
         "StoreLocal0 / Pop / Jump loop / done: / Pop3 / LoadLocal0",
         3},
        {"Foreach pushes the array and the index",
         "LoadIntU1 7 / LoadI3 / LoadI1 / Foreach done / LoadI0 / done:" + pack(6), 732720},
        {"Foreach over length 0 jumps and leaves the cells",
         "LoadIntU1 7 / LoadI0 / LoadIM1 / Foreach done / "
         "LoadI5 / ReturnPop / done:" +
             pack(3),
         700},
        {"ForeachFar visits 0 to length - 1",
         "LoadI0 / StoreLocal0 / LoadNull / LoadI4 / LoadIM1 / loop: / ForeachFar done / LoadLocal0 / IntAdd / "
         "StoreLocal0 / Pop / Jump loop / done: / Pop3 / LoadLocal0",
         6},
        {"Switch by hand: offsets count from the Switch opcode",
         "LoadI1 / db 235 2 0 10 0 13 0 / LoadIntU1 99 / ReturnPop / LoadIntU1 10 / ReturnPop / LoadIntU1 11", 11},
    };
    for (const auto& op : {std::string("Eq"), std::string("NotEq"), std::string("Gt"), std::string("GtEq"),
                           std::string("Lt"), std::string("LtEq")}) {
        // The digits stand for (-1, 1), (1, 1) and (1, -1) in that order. GtEq holds for the last
        // two, so 0, 1, 1 is expected as 11; NotEq holds for the outer two, so 1, 0, 1 is expected
        // as 101.
        int64_t expect = op == "Eq"      ? 10
                         : op == "NotEq" ? 101
                         : op == "Gt"    ? 1
                         : op == "GtEq"  ? 11
                         : op == "Lt"    ? 100
                                         : 110;
        // The near and the far form differ only in how far they can jump, so both must give the
        // same number for the same operator.
        r.push_back({"JumpInt" + op, jumpCmp3("JumpInt" + op), expect});
        r.push_back({"JumpFarInt" + op, jumpCmp3("JumpFarInt" + op), expect});
    }
    // The switch has three targets, for the values 0 to 2. The value -1 lies just below them and 3
    // is the first one past the end; both must go on behind the switch and load 99.
    const std::pair<const char*, int> switchCases[] = {
        {"LoadIM1", 99}, {"LoadI0", 10}, {"LoadI1", 11}, {"LoadI2", 12}, {"LoadI3", 99}};
    // Each target loads its own number and jumps to the common end. Without those jumps a case
    // would run on into the next one and leave more than one cell.
    for (const auto& c : switchCases)
        r.push_back({std::string("Switch on ") + c.first,
                     std::string(c.first) + " / Switch c0 c1 c2 / LoadIntU1 99 / Jump end / c0: / LoadIntU1 10 / "
                                            "Jump end / c1: / LoadIntU1 11 / Jump end / c2: / LoadIntU1 12 / end:",
                     c.second});

    // Many field rows store with one offset width and load with another, so both forms must reach
    // the same address. Array rows use index 3, which lies at byte 3, 6, 12 or 24; references take
    // 4 bytes, so theirs is 12. InitArray with 3 elements of 4 bytes puts 12 bytes of references
    // first, so the third one points to 12 + 2 * 4 = 20. The offset 70000 is only computed, not
    // read. A compile-only opcode ends the whole run with 11, even inside a nested call, so the
    // caller's LoadI0 does not replace it.
    std::vector<Row> more = {
        // Fields at every width and offset form.
        {"Store8BitField keeps the low byte",
         "LoadDataAddr / LoadIntU2 0x1FF / Store8BitFieldU1 3 / LoadDataAddr / Load8BitFieldU1 3", 255},
        {"8-bit field with a u16 offset",
         "LoadDataAddr / LoadIntU1 0xAB / Store8BitFieldU2 300 / LoadDataInlineFieldU2 300 / Load8BitFieldU1 0", 0xAB},
        {"8-bit field with a u32 offset",
         "LoadDataAddr / LoadIntU1 0xCD / Store8BitFieldU4 600 / LoadDataAddr / Load8BitFieldU4 600", 0xCD},
        {"Load8BitFieldU2", "LoadDataAddr / LoadIntU1 0xAB / Store8BitFieldU1 200 / LoadDataAddr / Load8BitFieldU2 200",
         0xAB},
        {"16-bit field keeps the low bits",
         "LoadDataAddr / LoadInt i12345 / Store16BitFieldU1 4 / LoadDataAddr / Load16BitFieldU1 4", 0x2345},
        {"16-bit load is zero-extended",
         "LoadDataAddr / LoadIM1 / Store16BitFieldU2 300 / LoadDataAddr / Load16BitFieldU2 300", 65535},
        {"Load16BitFieldU4",
         "LoadDataAddr / LoadIntU2 0xBEEF / Store16BitFieldU2 600 / LoadDataAddr / Load16BitFieldU4 600", 0xBEEF},
        {"16-bit field is little-endian",
         "LoadDataAddr / LoadIntU2 0x1234 / Store16BitFieldU4 600 / LoadDataAddr / Load8BitFieldU4 600", 0x34},
        {"32-bit field", "LoadDataAddr / LoadIM1 / Store32BitFieldU1 8 / LoadDataAddr / Load32BitFieldU1 8", -1},
        {"32-bit field with u16 and u32 offsets",
         "LoadDataAddr / LoadInt big / Store32BitFieldU2 300 / LoadDataAddr / Load32BitFieldU4 300", INT32_MAX},
        {"Load32BitFieldU2", "LoadDataAddr / LoadInt big / Store32BitFieldU4 500 / LoadDataAddr / Load32BitFieldU2 500",
         INT32_MAX},
        {"64-bit field", "LoadDataAddr / LoadLong k / Store64BitFieldU1 16 / LoadDataAddr / Load64BitFieldU1 16",
         int64_t(kK), Wide},
        {"64-bit field with u16 offsets",
         "LoadDataAddr / LoadLong k / Store64BitFieldU2 400 / LoadDataAddr / Load64BitFieldU2 400", int64_t(kK), Wide},
        {"64-bit field with u32 offsets",
         "LoadDataAddr / LoadLong k / Store64BitFieldU4 800 / LoadDataAddr / Load64BitFieldU4 800", int64_t(kK), Wide},
        {"64-bit field stores the low word first",
         "LoadDataAddr / LoadLong k / Store64BitFieldU1 16 / LoadDataAddr / Load32BitFieldU1 16", 0x55667788},
        {"Ref field",
         "LoadDataAddr / LoadDataAddr / StoreRefFieldU1 8 / LoadDataAddr / LoadRefFieldU1 8 / LoadDataAddr / ObjEq", 1},
        {"Ref field with u16 offsets",
         "LoadDataAddr / LoadStr s / StoreRefFieldU2 300 / LoadDataAddr / LoadRefFieldU2 300 / Load8BitFieldU1 0", 'A'},
        {"Ref field with u32 offsets",
         "LoadDataAddr / LoadStr s / StoreRefFieldU4 700 / LoadDataAddr / LoadRefFieldU4 700 / Load8BitFieldU1 0", 'A'},

        // Arrays: element i at arr + i * size.
        {"Store8BitArray", "LoadDataAddr / LoadI3 / LoadIntU1 0xAB / Store8BitArray / LoadDataAddr / Load8BitFieldU1 3",
         0xAB},
        {"Load8BitArray", "LoadDataAddr / LoadIntU1 0xAB / Store8BitFieldU1 3 / LoadDataAddr / LoadI3 / Load8BitArray",
         0xAB},
        {"Store16BitArray",
         "LoadDataAddr / LoadI3 / LoadIntU2 0xBEEF / Store16BitArray / LoadDataAddr / Load16BitFieldU1 6", 0xBEEF},
        {"Load16BitArray",
         "LoadDataAddr / LoadIntU2 0xBEEF / Store16BitFieldU1 6 / LoadDataAddr / LoadI3 / Load16BitArray", 0xBEEF},
        {"Store32BitArray", "LoadDataAddr / LoadI3 / LoadIM1 / Store32BitArray / LoadDataAddr / Load32BitFieldU1 12",
         -1},
        {"Load32BitArray", "LoadDataAddr / LoadIM1 / Store32BitFieldU1 12 / LoadDataAddr / LoadI3 / Load32BitArray",
         -1},
        {"Store64BitArray", "LoadDataAddr / LoadI3 / LoadLong k / Store64BitArray / LoadDataAddr / Load64BitFieldU1 24",
         int64_t(kK), Wide},
        {"Load64BitArray", "LoadDataAddr / LoadLong k / Store64BitFieldU1 24 / LoadDataAddr / LoadI3 / Load64BitArray",
         int64_t(kK), Wide},
        {"StoreRefArray",
         "LoadDataAddr / LoadI3 / LoadStr s / StoreRefArray / LoadDataAddr / LoadRefFieldU1 12 / Load8BitFieldU1 1",
         'B'},
        {"LoadRefArray",
         "LoadDataAddr / LoadStr s / StoreRefFieldU1 12 / LoadDataAddr / LoadI3 / LoadRefArray / Load8BitFieldU1 1",
         'B'},
        {"Add8BitArray", "LoadDataAddr / LoadI3 / Add8BitArray / LoadDataAddr / IntSub", 3},
        {"Add16BitArray", "LoadDataAddr / LoadI3 / Add16BitArray / LoadDataAddr / IntSub", 6},
        {"Add32BitArray", "LoadDataAddr / LoadI3 / Add32BitArray / LoadDataAddr / IntSub", 12},
        {"Add64BitArray", "LoadDataAddr / LoadI3 / Add64BitArray / LoadDataAddr / IntSub", 24},
        {"AddRefArray", "LoadDataAddr / LoadI3 / AddRefArray / LoadDataAddr / IntSub", 12},

        // Other address forms.
        {"LoadInlineFieldU1", "LoadDataAddr / LoadInlineFieldU1 5 / LoadDataAddr / IntSub", 5},
        {"LoadInlineFieldU2", "LoadDataAddr / LoadInlineFieldU2 300 / LoadDataAddr / IntSub", 300},
        {"LoadInlineFieldU4", "LoadDataAddr / LoadInlineFieldU4 70000 / LoadDataAddr / IntSub", 70000},
        {"LoadDataInlineFieldU1", "LoadDataInlineFieldU1 5 / LoadDataAddr / IntSub", 5},
        {"LoadDataInlineFieldU4", "LoadDataInlineFieldU4 70000 / LoadDataAddr / IntSub", 70000},
        {"LoadParam0InlineFieldU1, U2 and U4", "LoadDataAddr / Call PI", 321, Ret,
         "method PI 1 0 / LoadParam0InlineFieldU1 1 / LoadParam0InlineFieldU2 20 / IntAdd / "
         "LoadParam0InlineFieldU4 300 / IntAdd / LoadParam0 / LoadI3 / IntMul / IntSub / ReturnPop / end"},
        {"LoadConstFieldU1 follows the block index",
         "LoadDataAddr / LoadIntU2 s / Store16BitFieldU1 4 / LoadDataAddr / LoadConstFieldU1 4 / Load8BitFieldU1 0",
         'A'},
        {"LoadConstFieldU2 of index 0 is null", "LoadDataAddr / LoadConstFieldU2 300", 0},
        {"LoadConstStatic", "LoadConstStatic s / Load8BitFieldU1 1", 'B'},
        {"LoadConstStatic of block 0 is null", "LoadConstStatic 0", 0},
        {"LoadConstArray", "LoadBuf tbl / LoadI0 / LoadConstArray / Load8BitFieldU1 0", 'A'},
        {"LoadConstArray of index 0 is null", "LoadBuf tbl / LoadI1 / LoadConstArray", 0},

        // Calls and returns.
        {"Call and ReturnPop through recursion", "LoadI5 / Call F", 120, Ret,
         "method F 1 0 / LoadParam0 / LoadI1 / JumpIntGt rec / LoadI1 / ReturnPop / rec: / LoadParam0 / "
         "LoadParam0 / IntDec / Call F / IntMul / ReturnPop / end"},
        {"a long result takes the two cells where the parameters began", "LoadIntU1 9 / LoadI5 / Call RL / Pop2", 9,
         Ret, "method RL 1 0 / LoadLong k / ReturnPopWide / end"},
        {"ReturnPopWide to a caller", "LoadI5 / Call RL", int64_t(kK), Wide,
         "method RL 1 0 / LoadLong k / ReturnPopWide / end"},
        {"ReturnVoid drops the parameters", "LoadIntU1 9 / LoadI5 / LoadI4 / Call RV", 9, Ret,
         "method RV 2 3 / ReturnVoid / end"},
        {"ReturnPop from a method without parameters", "LoadIntU1 9 / Call NP / IntAdd", 51, Ret,
         "method NP 0 2 / LoadIntU1 42 / ReturnPop / end"},
        {"ReturnPopWide from a method without parameters", "Call NPW", int64_t(kK), Wide,
         "method NPW 0 0 / LoadLong k / ReturnPopWide / end"},
        {"ReturnVoid from main returns the cell below its parameters", "ReturnVoid", -1},
        {"ReturnPopWide from main returns 0", "LoadLong k / ReturnPopWide", 0},
        {"callee locals do not disturb the caller", "LoadI3 / StoreLocal0 / LoadI1 / Call LC / LoadLocal0 / IntAdd", 12,
         Ret, "method LC 1 4 / LoadIntU1 9 / StoreLocal0 / LoadLocal0 / ReturnPop / end"},
        {"CallVirtual through the object's virtual table",
         "LoadDataAddr / InitVirt VT / LoadDataAddr / LoadI5 / CallVirtual 1 2", 105},
        {"LoadParam0Call", "LoadIntU1 41 / Call Q", 42, Ret,
         "method Q 1 0 / LoadParam0Call R / ReturnPop / end\nmethod R 1 0 / LoadParam0 / IntInc / ReturnPop / end"},

        // Other opcodes.
        {"InitVirt", "LoadDataAddr / InitVirt 0x1234 / LoadDataAddr / Load16BitFieldU1 0", 0x1234},
        {"InitComp", "LoadDataAddr / InitComp 0x1234 / LoadDataAddr / Load16BitFieldU1 2", 0x1234},
        {"InitArray lays out references to the elements",
         "LoadDataAddr / LoadI3 / LoadI4 / InitArray / LoadDataAddr / Load32BitFieldU1 8 / LoadDataAddr / IntSub", 20},
        {"InitArray of length 0 writes nothing", "LoadNull / LoadI0 / LoadI4 / InitArray / LoadI1", 1},
        {"MetaSlot and Nop do nothing", "LoadI1 / MetaSlot 7 / Nop", 1},
        {"opcode 233 is compile-only", "CompileOnly233", 11},
        {"opcode 237 is compile-only", "CompileOnly237", 11},
        {"opcode 238 is compile-only", "CompileOnly238", 11},
        {"a compile-only opcode in a nested call ends the run", "Call CO / LoadI0 / ReturnPop", 11, Ret,
         "method CO 0 0 / CompileOnly233 / LoadI1 / ReturnPop / end"},
    };
    // The second list goes behind the generated rows, so the test can walk a single table. The
    // order does not matter for the results, as every row gets an image and a context of its own.
    r.insert(r.end(), more.begin(), more.end());
    return r;
}

// Takes a copy and edits it, because the rows are const and shared with the loop in the test.
std::string lines(std::string s) {
    // A separator is a slash with a space on both sides, three characters in all, and a slash
    // without them stays. The search starts again from the front each time; it ends because every
    // pass removes one separator and puts none in.
    for (size_t at; (at = s.find(" / ")) != std::string::npos;) s.replace(at, 3, "\n");
    return s;
}

TEST(Interpreter, OpcodeTable) {
    // The table is a temporary that lives until the loop ends, so the reference to each row stays
    // valid.
    for (const Row& row : rows()) {
        // Names the row in any failure below, since all rows share the same few checks.
        SCOPED_TRACE(row.name);
        // For a Wide row the data address is pushed before the body, so it lies below the two
        // result cells, which is the order the 64-bit store needs. The store uses up the address
        // and the value, and the LoadI0 behind it leaves one cell to return. LoadLong k thus
        // writes its eight bytes at offset 0 and returns 0.
        std::string body =
            row.kind == Wide ? "LoadDataAddr / " + row.body + " / Store64BitFieldU1 0 / LoadI0" : row.body;
        // Created inside the loop, so the data area, the counters and the fault of one row cannot
        // reach the next.
        SvmContext vm;
        // Only the row's own text needs its separators turned into lines; kCommon is already
        // written in lines. It also starts with a line break, which keeps the end of the row's
        // last method apart from the first shared item. When extra is empty, just the shared items
        // are added.
        int32_t result = svmtest::run(vm, svmtest::mainImage(lines(body + " / ReturnPop"), lines(row.extra) + kCommon));
        if (row.kind == Ret) {
            // The cast keeps the low 32 bits of expect. The bits of -1.5f, 0xBFC00000, are a
            // negative int32_t, and the comparison works whether the row holds them as a positive
            // or a negative number.
            EXPECT_EQ(result, int32_t(row.expect));
        } else {
            // A result other than 0 means the body did not get past its store, so the data area
            // says nothing. ASSERT leaves the whole test function, so the rows after this one are
            // not run either, unlike after a failed EXPECT.
            ASSERT_EQ(result, 0);
            std::vector<uint8_t> d = svmtest::dataBytes(vm, 8);
            uint64_t got = 0;
            // The value is stored low byte first, so the loop starts at byte 7 and shifts it to
            // the top. For k, d[7] is 0x11 and d[0] is 0x88. The shift binds tighter than the or,
            // so no brackets are needed.
            for (int i = 7; i >= 0; --i) got = got << 8 | d[i];
            // Compared as unsigned, so that a negative expect such as -3 is matched by its bit
            // pattern. The value is printed in hex on failure, where a swapped word is easy to
            // see.
            EXPECT_EQ(got, uint64_t(row.expect)) << std::hex << got;
        }
        // Holds for the rows that expect 11 as well: a compile-only opcode stops the run through
        // its result and sets no fault.
        EXPECT_EQ(vm.fault, 0);
    }
}

}  // namespace
