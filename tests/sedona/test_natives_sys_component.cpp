// Kit sys: component slots read, set and invoked by their type id and
// handle, Type.malloc with its initialiser, and the test runner.
#include <gtest/gtest.h>

#include "sedona/natives.h"
#include "svm_test_util.h"

namespace {

using svmtest::A;
using svmtest::F;
using svmtest::hi;
using svmtest::I;
using svmtest::lo;

// Field handles of the test component; actions index the virtual table.
constexpr int kBoolAt = 4, kByteAt = 5, kShortAt = 6, kIntAt = 8, kLongAt = 12, kFloatAt = 20, kDoubleAt = 24,
              kBufAt = 32, kCompSize = 48;
// The long the component holds: both words matter.
constexpr int64_t kHeldLong = -0x30000000000;

// An action stores its parameters in the data area: p1 at 0, p0 (the
// component) at 4, p2 at 8; the void action stores 0x5A at 0.
void action(scodeasm::Builder& b, const std::string& label, int params) {
    // params counts the component itself: 1 is an action without an argument, 2 one with a single
    // cell, 3 one with the two words of a long or double.
    scodeasm::Method& m = b.method(label, params, 0);
    // There is no argument to store, so a fixed mark shows that the body ran.
    if (params == 1) m.op("LoadDataAddr").op("LoadIntU1", {0x5A}).op("Store32BitFieldU1", {0});
    if (params >= 2) m.op("LoadDataAddr").op("LoadParam1").op("Store32BitFieldU1", {0});
    if (params >= 3) m.op("LoadDataAddr").op("LoadParam2").op("Store32BitFieldU1", {8});
    // Every action stores the component. The data word at 4 therefore tells a test whether an
    // action ran at all and for which object.
    m.op("LoadDataAddr").op("LoadParam0").op("Store32BitFieldU1", {4}).op("ReturnVoid");
}

void componentImage(scodeasm::Builder& b) {
    const char* types[] = {"tVoid", "tBool", "tByte", "tShort", "tInt", "tLong", "tFloat", "tDouble", "tBuf"};
    // The natives go by the type id, so the order of the names matters: tVoid is 0 and tBuf is 8.
    // These types are never allocated here, hence size 0 and no initialiser.
    for (int id = 0; id < 9; ++id) b.type(types[id], id, 0, 0);
    // For a field the last argument is its byte offset in the component, the same constant that
    // the VM's accessors use below.
    b.slot("sBool", "tBool", kBoolAt);
    b.slot("sByte", "tByte", kByteAt);
    b.slot("sShort", "tShort", kShortAt);
    b.slot("sInt", "tInt", kIntAt);
    b.slot("sLong", "tLong", kLongAt);
    b.slot("sFloat", "tFloat", kFloatAt);
    b.slot("sDouble", "tDouble", kDoubleAt);
    b.slot("sBuf", "tBuf", kBufAt);
    action(b, "ActVoid", 1);
    action(b, "Act1", 2);
    action(b, "Act2", 3);
    // Divides 1 by 0, to raise a fault in the middle of an action.
    b.method("ActFault", 1, 0).op("LoadI1").op("LoadI0").op("IntDiv").op("Pop").op("ReturnVoid");
    // The position in this list is the handle of an action slot: ActVoid is 0, Act1 is 1, Act2 is
    // 2 and ActFault is 3. Reordering it means changing the slots below.
    b.vtable("VT", {"ActVoid", "Act1", "Act2", "ActFault"});
    b.slot("aVoid", "tVoid", 0);
    // One method serves bool, byte, int, float and buf, since each of them passes one cell; long
    // and double need two and go to index 2.
    b.slot("aBool", "tBool", 1);
    b.slot("aByte", "tByte", 1);
    b.slot("aInt", "tInt", 1);
    b.slot("aFloat", "tFloat", 1);
    b.slot("aBuf", "tBuf", 1);
    b.slot("aLong", "tLong", 2);
    b.slot("aDouble", "tDouble", 2);
    b.slot("aFault", "tVoid", 3);
    // Type.malloc: a type with an initialiser that stores 42 at 4, and one
    // without.
    b.method("Init", 1, 0).op("LoadParam0").op("LoadIntU1", {42}).op("Store32BitFieldU1", {4}).op("ReturnVoid");
    b.type("tObj", 0, 12, "Init");
    b.type("tPlain", 0, 20, 0);
}

// A VM with the component image and one component on its heap.
struct Component {
    // n is initialised from componentImage before the body runs, which needs the arena and the
    // label addresses.
    Component() : n(componentImage) {
        comp = n.bytes(std::vector<uint8_t>(kCompSize, 0));
        // An object starts with a 16-bit reference to its virtual table, counted in 4-byte units
        // from the start of the image. VT must therefore lie on a multiple of 4 from codeBase and
        // less than 256 KB into the image.
        setShort(&n.vm, comp, 0, (n.addressOf("VT") - n.vm.codeBase) / 4);
        setByte(&n.vm, comp, kBoolAt, 1);
        // The values are chosen to show mistakes in width and sign: 0xAB and 0xFFFE would turn
        // negative if sign-extended, and the long has bits in its high word.
        setByte(&n.vm, comp, kByteAt, 0xAB);
        setShort(&n.vm, comp, kShortAt, 0xFFFE);
        setInt(&n.vm, comp, kIntAt, -2);
        setWide(&n.vm, comp, kLongAt, kHeldLong);
        setFloat(&n.vm, comp, kFloatAt, 2.5f);
        setWide(&n.vm, comp, kDoubleAt, int64_t(svmtest::bitsOf(-1.25)));
    }
    Cell slot(const char* label) { return A(n.addressOf(label)); }
    uint32_t dataWord(uint32_t at) { return uint32_t(getInt(&n.vm, n.vm.dataBase, at)); }
    // Reads a field back through the VM's accessors and not through the natives under test. Widths
    // up to 4 are zero-extended, so an int of -2 compares as 0xFFFFFFFE; other widths read 8
    // bytes.
    uint64_t field(uint32_t at, uint32_t width) {
        switch (width) {
            case 1:
                return getByte(&n.vm, comp, at);
            case 2:
                return getShort(&n.vm, comp, at);
            case 4:
                return uint32_t(getInt(&n.vm, comp, at));
            default:
                return uint64_t(getWide(&n.vm, comp, at));
        }
    }

    svmtest::NativeVm n;
    uint32_t comp = 0;
};

// Deriving from Component lets test bodies use n, comp and slot directly, while the tests with
// tables can still build a separate Component for each row.
class ComponentNatives : public ::testing::Test, public Component {};

TEST_F(ComponentNatives, GettersReadTheFieldOfTheirOwnTypesOnly) {
    // A getter asked for a slot of another type gives 0 and does not fault. getInt serves byte,
    // short and int but not bool. getBuf loads nothing: a buf lies inside the component, so its
    // value is the component's address plus 32.
    const struct {
        const char* name;
        NativeMethod native;
        const char* slot;
        uint32_t value;
    } rows[] = {
        {"getBool of a bool", sys_Component_getBool, "sBool", 1},
        {"getBool of a byte", sys_Component_getBool, "sByte", 0},
        {"getInt of a byte, unsigned", sys_Component_getInt, "sByte", 0xAB},
        {"getInt of a short, unsigned", sys_Component_getInt, "sShort", 0xFFFE},
        {"getInt of an int", sys_Component_getInt, "sInt", uint32_t(-2)},
        {"getInt of a bool", sys_Component_getInt, "sBool", 0},
        {"getInt of a float", sys_Component_getInt, "sFloat", 0},
        {"getFloat of a float", sys_Component_getFloat, "sFloat", svmtest::bitsOf(2.5f)},
        {"getFloat of an int", sys_Component_getFloat, "sInt", 0},
        {"getBuf of a buf: the inline address", sys_Component_getBuf, "sBuf", comp + kBufAt},
        {"getBuf of an int", sys_Component_getBuf, "sInt", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(n.call(row.native, {A(comp), slot(row.slot)}).aval, row.value);
    }
    // Long and double results are 64 bits wide and do not fit the single cell of the table, so
    // they are checked through callWide.
    EXPECT_EQ(n.callWide(sys_Component_getLong, {A(comp), slot("sLong")}), kHeldLong);
    EXPECT_EQ(n.callWide(sys_Component_getLong, {A(comp), slot("sDouble")}), 0);
    EXPECT_EQ(n.callWide(sys_Component_getDouble, {A(comp), slot("sDouble")}), int64_t(svmtest::bitsOf(-1.25)));
    EXPECT_EQ(n.callWide(sys_Component_getDouble, {A(comp), slot("sLong")}), 0);
}

TEST_F(ComponentNatives, SettersStoreOnlyAChangeAndSayWhetherTheyDid) {
    // doSetInt compares the whole int with the zero-extended field but stores only the low bits.
    // So 0x1FFFE on a short holding 0xFFFE reports a change, 1, although the stored bits stay the
    // same. doSetBool narrows first: 0x101 becomes 1, equals the held 1 and reports 0. A slot of
    // another type reports 0 and keeps its field.
    const struct {
        const char* name;
        NativeMethod native;
        const char* slot;
        std::vector<Cell> value;
        int32_t result;
        uint32_t at, width;
        uint64_t stored;
    } rows[] = {
        {"doSetInt of 256 on a byte holding 0xAB", sys_Component_doSetInt, "sByte", {I(256)}, 1, kByteAt, 1, 0},
        {"doSetInt of the held byte", sys_Component_doSetInt, "sByte", {I(0xAB)}, 0, kByteAt, 1, 0xAB},
        {"doSetInt of 0x1FFFE on a short holding 0xFFFE",
         sys_Component_doSetInt,
         "sShort",
         {I(0x1FFFE)},
         1,
         kShortAt,
         2,
         0xFFFE},
        {"doSetInt of -1 on an int", sys_Component_doSetInt, "sInt", {I(-1)}, 1, kIntAt, 4, 0xFFFFFFFF},
        {"doSetInt of a float slot", sys_Component_doSetInt, "sFloat", {I(7)}, 0, kFloatAt, 4, svmtest::bitsOf(2.5f)},
        {"doSetBool compares 8 bits", sys_Component_doSetBool, "sBool", {I(0x101)}, 0, kBoolAt, 1, 1},
        {"doSetBool to null", sys_Component_doSetBool, "sBool", {I(2)}, 1, kBoolAt, 1, 2},
        {"doSetFloat of -0.0 on 2.5", sys_Component_doSetFloat, "sFloat", {F(-0.0f)}, 1, kFloatAt, 4, 0x80000000},
        {"doSetFloat of an int slot", sys_Component_doSetFloat, "sInt", {F(1.0f)}, 0, kIntAt, 4, uint32_t(-2)},
        {"doSetLong", sys_Component_doSetLong, "sLong", {lo(int64_t(5)), hi(int64_t(5))}, 1, kLongAt, 8, 5},
        {"doSetLong of the held value",
         sys_Component_doSetLong,
         "sLong",
         {lo(kHeldLong), hi(kHeldLong)},
         0,
         kLongAt,
         8,
         uint64_t(kHeldLong)},
        {"doSetDouble of -0.0 on -1.25",
         sys_Component_doSetDouble,
         "sDouble",
         {lo(-0.0), hi(-0.0)},
         1,
         kDoubleAt,
         8,
         svmtest::bitsOf(-0.0)},
        {"doSetDouble of a long slot",
         sys_Component_doSetDouble,
         "sLong",
         {lo(1.0), hi(1.0)},
         0,
         kLongAt,
         8,
         uint64_t(kHeldLong)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new component for each row, because the results depend on the initial field values and
        // a setter changes them.
        Component fresh;
        std::vector<Cell> params = {A(fresh.comp), fresh.slot(row.slot)};
        params.insert(params.end(), row.value.begin(), row.value.end());
        EXPECT_EQ(fresh.n.call(row.native, params).ival, row.result);
        // Checked for a result of 0 too, to show that a refused or needless store left the field
        // as it was.
        EXPECT_EQ(fresh.field(row.at, row.width), row.stored);
    }
}

TEST_F(ComponentNatives, DoSetFloatOfTheHeldNaNBitsChangesNothing) {
    // Written as an int so that the exact NaN bits arrive. A float comparison finds NaN unequal to
    // itself and would report a change at every call, so the setter has to compare bits.
    setInt(&n.vm, comp, kFloatAt, 0x7FC00001);
    EXPECT_EQ(n.call(sys_Component_doSetFloat, {A(comp), slot("sFloat"), A(0x7FC00001u)}).ival, 0);
    // Another NaN is another value.
    EXPECT_EQ(n.call(sys_Component_doSetFloat, {A(comp), slot("sFloat"), A(0x7FC00000u)}).ival, 1);
    EXPECT_EQ(uint32_t(getInt(&n.vm, comp, kFloatAt)), 0x7FC00000u);
}

TEST_F(ComponentNatives, InvokeRunsTheActionOfItsTypeWithItsArguments) {
    // The long arrives as two arguments: its low word 0x55667788 is p1, stored at 0, and its high
    // word 0x11223344 is p2, stored at 8. In the last three rows the native and the slot's type
    // differ, so no action runs and the data area stays zero.
    const struct {
        const char* name;
        NativeMethod native;
        const char* slot;
        std::vector<Cell> args;
        uint32_t at0, at8;  // data words 0 and 8 after the call; word 4 is the component when it ran
        bool runs;
    } rows[] = {
        {"invokeVoid", sys_Component_invokeVoid, "aVoid", {}, 0x5A, 0, true},
        {"invokeBool passes the low 8 bits", sys_Component_invokeBool, "aBool", {I(0x301)}, 1, 0, true},
        {"invokeInt", sys_Component_invokeInt, "aInt", {I(-7)}, uint32_t(-7), 0, true},
        {"invokeFloat", sys_Component_invokeFloat, "aFloat", {F(0.5f)}, svmtest::bitsOf(0.5f), 0, true},
        {"invokeBuf", sys_Component_invokeBuf, "aBuf", {A(0x1234)}, 0x1234, 0, true},
        {"invokeLong passes both words",
         sys_Component_invokeLong,
         "aLong",
         {lo(int64_t(0x1122334455667788)), hi(int64_t(0x1122334455667788))},
         0x55667788,
         0x11223344,
         true},
        {"invokeDouble passes both words",
         sys_Component_invokeDouble,
         "aDouble",
         {lo(0.75), hi(0.75)},
         uint32_t(svmtest::bitsOf(0.75)),
         uint32_t(svmtest::bitsOf(0.75) >> 32),
         true},
        {"invokeInt of a byte action", sys_Component_invokeInt, "aByte", {I(9)}, 0, 0, false},
        {"invokeFloat of an int action", sys_Component_invokeFloat, "aInt", {F(1.0f)}, 0, 0, false},
        {"invokeVoid of a bool action", sys_Component_invokeVoid, "aBool", {}, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Separate VMs keep the data words of one action from being taken for those of the next
        // row.
        Component fresh;
        std::vector<Cell> params = {A(fresh.comp), fresh.slot(row.slot)};
        params.insert(params.end(), row.args.begin(), row.args.end());
        // Component, slot and at most two value cells make four. Shorter lists are filled with
        // zeros so that the stack check below holds for all rows.
        params.resize(4, I(0));
        EXPECT_EQ(fresh.n.call(row.native, params).ival, 0);
        EXPECT_EQ(fresh.n.vm.fault, 0);
        EXPECT_EQ(fresh.dataWord(0), row.at0);
        EXPECT_EQ(fresh.dataWord(4), row.runs ? fresh.comp : 0u);
        EXPECT_EQ(fresh.dataWord(8), row.at8);
        // The nested run leaves the stack pointer where it was.
        EXPECT_EQ(fresh.n.vm.sp, fresh.n.vm.stackBase + 4);
    }
}

TEST_F(ComponentNatives, AFaultInsideAnActionEndsTheRun) {
    EXPECT_EQ(n.call(sys_Component_invokeVoid, {A(comp), slot("aFault")}).ival, 0);
    // The division happens in the nested run, yet its code is found in the fault field of the same
    // VM. The 0 returned by invokeVoid says nothing about success, so a caller has to look at
    // vm.fault.
    EXPECT_EQ(n.vm.fault, kSvmFaultDivide);
}

TEST_F(ComponentNatives, NullComponentsAndSlotsEndTheRun) {
    EXPECT_EQ(n.call(sys_Component_getInt, {A(0), slot("sInt")}).ival, 0);
    EXPECT_EQ(n.vm.fault, kSvmFaultNull);
    EXPECT_EQ(n.call(sys_Component_doSetInt, {A(comp), A(0), I(5)}).ival, 0);
    EXPECT_EQ(n.vm.fault, kSvmFaultNull);
    // The fault was already kSvmFaultNull from the call before, so the untouched field is the
    // firmer proof that nothing was stored.
    EXPECT_EQ(getInt(&n.vm, comp, kIntAt), -2);
    // Not null but far outside the arena, and close enough to 2^32 that adding a larger offset
    // would wrap to a low address.
    EXPECT_EQ(n.call(sys_Component_invokeVoid, {A(comp), A(0xFFFFFFF0u)}).ival, 0);
    EXPECT_EQ(n.vm.fault, kSvmFaultArena);
    // Still zero: the void action would have left its mark 0x5A here.
    EXPECT_EQ(dataWord(0), 0u);
}

TEST_F(ComponentNatives, TypeMallocRunsTheInitialiserOnAZeroFilledBlock) {
    uint32_t obj = n.call(sys_Type_malloc, {slot("tObj")}).aval;
    ASSERT_NE(obj, 0u);
    std::vector<uint8_t> expect(12, 0);
    // The initialiser stores 42 as a 32-bit word at 4. Its low byte comes first in the arena, so
    // just this byte differs from zero.
    expect[4] = 42;
    EXPECT_EQ(n.bytesAt(obj, 12), expect);
    uint32_t plain = n.call(sys_Type_malloc, {slot("tPlain")}).aval;
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(n.bytesAt(plain, 20), std::vector<uint8_t>(20, 0));
    EXPECT_EQ(n.vm.fault, 0);
}

// The test runner, in an image assembled from its source.
TEST(TestRunner, RunsEveryTestAndReturnsTheFailures) {
    SvmContext vm;
    testing::internal::CaptureStdout();
    int32_t r = svmtest::run(vm, svmtest::imageSource("test_runner.sasm"));
    std::string out = testing::internal::GetCapturedStdout();
    // The result counts failed asserts and matches assertFailures. T2 runs although T1 had a
    // failure.
    EXPECT_EQ(r, 2);
    EXPECT_EQ(vm.assertSuccesses, 2u);
    EXPECT_EQ(vm.assertFailures, 2u);
    EXPECT_EQ(out, "T1\nASSERT FAILURE: ? [Line 21]\nT2\nASSERT FAILURE: ? [Line 30]\n");
}

TEST(TestRunner, AnImageWithoutTestsOrWithAnEmptyTableGivesMinusOne) {
    // Main returns what the native leaves on the stack, so the result of the run is that of the
    // test runner. Both images share this text and differ in the test table alone.
    const std::string main = "main Main\nmethod Main 2 0\nCallNative sys::Test.doMain 0\nReturnPop\nend\n";
    SvmContext none;
    EXPECT_EQ(svmtest::run(none, main), -1);
    SvmContext empty;
    // Here the header names a table, but it starts with 0. The answer is -1 as without a table,
    // which keeps "no tests" apart from 0, "no failures".
    EXPECT_EQ(svmtest::run(empty, "header tests=Empty\nu16s Empty 0 0\n" + main), -1);
    EXPECT_EQ(empty.assertSuccesses + empty.assertFailures, 0u);
}

}  // namespace
