// Faults end the run with their own code and leave the process intact;
// native calls place their results as the calling opcode says, and nested
// runs from natives leave the context as they found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "svm_test_util.h"

namespace {

// Each pass searches from the start and swaps one " / " for a newline, so "LoadI1 / ReturnPop"
// becomes two assembler lines. The loop ends because the replacement never contains the separator.
// A slash without a space on both sides stays as it is.
std::string lines(std::string s) {
    for (size_t at; (at = s.find(" / ")) != std::string::npos;) s.replace(at, 3, "\n");
    return s;
}

// Wraps the one-line body and the extra items into a whole image with main, then loads and runs it
// on the caller's context, so the caller can still inspect vm.fault or vm.sp afterwards.
int32_t runBody(SvmContext& vm, const std::string& body, const std::string& extra = "",
                const NativeKit* natives = nullptr) {
    return svmtest::run(vm, svmtest::mainImage(lines(body), lines(extra)), natives);
}

TEST(InterpreterFaults, CodesAreOutsideTheHostsResults) {
    std::set<int32_t> seen;
    for (int i = 0; i < svmFaultCount; ++i) {
        int32_t c = svmFaults[i].code;
        SCOPED_TRACE(svmFaults[i].what);
        // insert reports false for a value already in the set, so two faults that share a code
        // fail here, with the fault's text in the trace.
        EXPECT_TRUE(seen.insert(c).second);
        EXPECT_NE(c, 0);
        EXPECT_FALSE(c >= 40 && c <= 99);
        EXPECT_FALSE(c >= 253 && c <= 255);
        EXPECT_FALSE(c >= 1 && c <= 11);
        EXPECT_NE(c, 102);
    }
}

// One image and the code its run must end with. extra holds further items such as methods, and its
// default lets most rows leave it out.
struct FaultRow {
    const char* name;
    std::string body;
    int32_t code;
    std::string extra = "";
};

TEST(InterpreterFaults, EachFaultEndsTheRunWithItsCode) {
    // Constants the row bodies refer to by name. They are assembled into each image, used or not.
    // VZ is a virtual table whose only entry is 0, for the row that calls block 0 through a table.
    const std::string common =
        "str s \"AB\" / int intMin 0x80000000 / long longMin 0x8000000000000000 / "
        "long lm1 -1 / vtable VZ 0";
    // Bad has one parameter, so StoreParam 1 and StoreParam 2 write past it into what the call
    // saved: first the return address, then the caller's frame. The far address comes from 0xFFFF
    // * 0xFFFF, which is 0xFFFE0001 in 32 bits. Rows with a ReturnPop after the faulting opcode
    // would return an ordinary value if the fault were missed.
    const FaultRow rows[] = {
        {"opcode 239", "db 239", kSvmFaultOpcode},
        {"opcode 255", "db 255", kSvmFaultOpcode},
        {"running off the end of the image", "LoadI1", kSvmFaultOpcode},
        {"endless recursion", "Call Rec", kSvmFaultStack, "method Rec 0 0 / Call Rec / end"},
        {"pushing without end", "top: / LoadI0 / Jump top", kSvmFaultStack},
        {"popping below the stack", "top: / Pop / Jump top", kSvmFaultStack},
        {"a saved caller frame overwritten", "LoadI1 / Call Bad / ReturnPop", kSvmFaultStack,
         "method Bad 1 0 / LoadIntU2 0xFFFF / StoreParam 2 / ReturnVoid / end"},
        {"a saved caller frame index that wraps around", "LoadI1 / Call Bad / ReturnPop", kSvmFaultStack,
         "method Bad 1 0 / LoadIM1 / StoreParam 2 / ReturnVoid / end"},
        {"IntDiv by zero", "LoadI1 / LoadI0 / IntDiv / ReturnPop", kSvmFaultDivide},
        {"IntMod by zero", "LoadI1 / LoadI0 / IntMod / ReturnPop", kSvmFaultDivide},
        {"IntDiv of the most negative value by -1", "LoadInt intMin / LoadIM1 / IntDiv / ReturnPop", kSvmFaultDivide},
        {"LongDiv by zero", "LoadL1 / LoadL0 / LongDiv / LongToInt / ReturnPop", kSvmFaultDivide},
        {"LongMod by zero", "LoadL1 / LoadL0 / LongMod / LongToInt / ReturnPop", kSvmFaultDivide},
        {"LongDiv of the most negative value by -1",
         "LoadLong longMin / LoadLong lm1 / LongDiv / LongToInt / ReturnPop", kSvmFaultDivide},
        {"a field of null", "LoadNull / Load8BitFieldU1 0 / ReturnPop", kSvmFaultNull},
        {"a 64-bit field of null", "LoadNull / Load64BitFieldU2 8 / Pop / ReturnPop", kSvmFaultNull},
        {"a store into null", "LoadNull / LoadI1 / Store32BitFieldU1 4 / LoadI0 / ReturnPop", kSvmFaultNull},
        {"an element of a null array", "LoadNull / LoadI1 / Load32BitArray / ReturnPop", kSvmFaultNull},
        {"a const field of null", "LoadNull / LoadConstFieldU1 0 / ReturnPop", kSvmFaultNull},
        {"InitVirt of null", "LoadNull / InitVirt 3 / LoadI0 / ReturnPop", kSvmFaultNull},
        {"a virtual call on null", "LoadNull / LoadI1 / CallVirtual 0 2 / ReturnPop", kSvmFaultNull},
        {"a method id past its kit", "LoadI4 / CallNative 0 62 1 / ReturnPop", kSvmFaultNative},
        {"a wide native without an entry", "CallNativeWide 1 3 0 / LongToInt / ReturnPop", kSvmFaultNative},
        {"a narrow call of a wide native", "CallNative sys::Sys.ticks 0 / ReturnPop", kSvmFaultNative},
        {"a void native of a kit without natives", "CallNativeVoid 3 0 0 / LoadI0 / ReturnPop", kSvmFaultNative},
        {"a kit id past the table", "CallNative 200 0 0 / ReturnPop", kSvmFaultNative},
        {"Call of block 0", "Call 0 / ReturnPop", kSvmFaultBlockZero},
        {"LoadParam0Call of block 0", "LoadParam0Call 0 / ReturnPop", kSvmFaultBlockZero},
        {"a virtual table entry of 0", "LoadDataAddr / InitVirt VZ / LoadDataAddr / CallVirtual 0 1 / ReturnPop",
         kSvmFaultBlockZero},
        {"a far address", "LoadIntU2 0xFFFF / LoadIntU2 0xFFFF / IntMul / Load8BitFieldU1 0 / ReturnPop",
         kSvmFaultArena},
        {"a store into the image", "LoadStr s / LoadI1 / Store8BitFieldU1 0 / LoadI0 / ReturnPop", kSvmFaultArena},
        {"a negative array index", "LoadDataAddr / LoadInt intMin / Load8BitArray / ReturnPop", kSvmFaultArena},
        {"LoadInt of a block past the arena", "LoadInt 65535 / ReturnPop", kSvmFaultArena},
        {"a method block past the image", "Call 60000 / ReturnPop", kSvmFaultArena},
        {"a jump before the image", "db 146 0 128", kSvmFaultArena},
        {"a switch table past the image", "LoadI0 / db 235 255 255", kSvmFaultArena},
        {"a return address overwritten", "LoadI1 / Call Bad / ReturnPop", kSvmFaultArena,
         "method Bad 1 0 / LoadIntU2 0xFFFF / StoreParam 1 / ReturnVoid / end"},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new context for each row, so that a fault recorded by one row cannot be mistaken for
        // the next one's.
        SvmContext vm;
        // Items go before main so that main's code ends the image.
        std::string text = lines(row.extra + " / " + common) + "\n" + svmtest::mainImage(lines(row.body));
        EXPECT_EQ(svmtest::run(vm, text), row.code);
        // The code has to arrive twice, as the result of the run and in the context, where a host
        // can still read it later.
        EXPECT_EQ(vm.fault, row.code);
    }
}

// Loading and running are separate steps here because the budget is set between them. The loop has
// no exit of its own, so a budget that failed to count would hang the test instead of failing it.
TEST(InterpreterFaults, AJumpBudgetEndsAnEndlessLoop) {
    SvmContext vm;
    svmtest::load(vm, svmtest::assembleText(svmtest::mainImage("top:\nJump top")));
    vm.jumpBudget = 1000;
    EXPECT_EQ(vmRun(&vm), kSvmFaultBudget);
}

// ---------------------------------------------------------------------------
// Natives of a test table (kit 0).

int voidCalls = 0;
// One entry for each run that nest starts, added when that run returns. With recursive runs the
// innermost result therefore comes first.
std::vector<int32_t> nestedResults;
// Written by the native where and compared after the run. The two pointers are only compared as
// addresses, not followed.
Cell* spSeenByNative = nullptr;
Cell* firstSeenByNative = nullptr;

// p points at the first parameter and the later ones follow upwards, so p[0] was pushed before
// p[1].
Cell add(SvmContext*, Cell* p) {
    Cell r;
    r.ival = p[0].ival + p[1].ival;
    return r;
}
// The shift binds tighter than the or: the parameter fills the high word and 7 the low one. A
// parameter of 5 gives 0x0000000500000007, so swapped words are easy to tell apart.
int64_t wide(SvmContext*, Cell* p) { return int64_t(p[0].ival) << 32 | 7; }
Cell count(SvmContext*, Cell*) {
    ++voidCalls;
    return zeroCell;
}
// Runs method p0 p1 times through the context's call entry; returns how
// many runs returned 1. The context's sp must be the same after each run.
Cell nest(SvmContext* vm, Cell* p) {
    int32_t ones = 0;
    // A nested run that faults does not stop this loop. The remaining runs are still requested and
    // recorded, which the jump budget test relies on when it expects 50 results.
    for (int32_t i = 0; i < p[1].ival; ++i) {
        Cell* before = vm->sp;
        int32_t r = vm->call(vm, uint16_t(p[0].ival), nullptr, 0);
        EXPECT_EQ(vm->sp, before);
        nestedResults.push_back(r);
        // Only an exact 1 counts. Fault codes are never 1, as the first test checks, so a failed
        // run cannot raise the total.
        if (r == 1) ++ones;
    }
    Cell c;
    c.ival = ones;
    return c;
}
// Hands the address from svmMalloc back to the program as a cell. The allocation may move the
// arena, so the program keeps this address and not a host pointer.
Cell grow(SvmContext* vm, Cell* p) {
    Cell c;
    c.aval = svmMalloc(vm, p[0].aval);
    return c;
}
Cell one(SvmContext*, Cell*) { return oneCell; }
// Calls method p0 with no arguments, whatever its parameter count.
Cell callBare(SvmContext* vm, Cell* p) {
    // Passing a null list and a count of 0 lets a test provoke the argument count check with a
    // method that declares parameters.
    Cell c;
    c.ival = vm->call(vm, uint16_t(p[0].ival), nullptr, 0);
    return c;
}
// Reads through address 0. The accessor records the fault in the context and still returns, so
// this native finishes normally and the interpreter has to notice the fault afterwards.
Cell readNull(SvmContext* vm, Cell*) {
    Cell c;
    c.ival = getInt(vm, 0, 4);
    return c;
}
Cell where(SvmContext* vm, Cell* p) {
    spSeenByNative = vm->sp;
    firstSeenByNative = p;
    return zeroCell;
}

// The position is the method id that the test programs use: 0 add, 1 wide, 2 count, 3 nest, 4
// grow, 5 one, 6 callBare, 7 readNull, 8 where. Add new natives at the end, or the numbers in the
// programs point elsewhere. Each entry fills either the narrow or the wide slot and leaves the
// other null.
const NativeEntry kTestKit[] = {
    {add, nullptr}, {nullptr, wide},     {count, nullptr},    {nest, nullptr},  {grow, nullptr},
    {one, nullptr}, {callBare, nullptr}, {readNull, nullptr}, {where, nullptr},
};

// The braces zero all kits first, so kits other than 0 have no natives. The method count follows
// the size of kTestKit and needs no update when an entry is added.
const std::array<NativeKit, kNativeKitCount> kTestTable = [] {
    std::array<NativeKit, kNativeKitCount> t{};
    t[0] = NativeKit{kTestKit, uint16_t(sizeof kTestKit / sizeof kTestKit[0])};
    return t;
}();

// GoogleTest builds a new fixture for each test, so vm starts fresh. The counters the natives
// write are globals that outlive it, which is why SetUp resets them.
class Natives : public ::testing::Test {
protected:
    void SetUp() override {
        voidCalls = 0;
        nestedResults.clear();
    }
    int32_t run(const std::string& body, const std::string& extra = "") {
        return runBody(vm, body, extra, kTestTable.data());
    }
    SvmContext vm;
};

// add turns 2 and 3 into 5, then 5 * 10 + 9 = 59. The 9 pushed first shows that exactly two cells
// were taken: a leftover parameter would be added in its place.
TEST_F(Natives, CallNativeReplacesTheParametersWithTheResult) {
    EXPECT_EQ(run("LoadIntU1 9 / LoadI2 / LoadI3 / CallNative 0 0 2 / LoadIntU1 10 / IntMul / IntAdd / ReturnPop"),
              9 + 50);
}

// The high word is on top, so StoreLocal0 takes 5 and StoreLocal1 takes 7. The sum 9 * 100 + 7 *
// 10 + 5 = 975 gives each cell its own digit, and a swap would read 957.
TEST_F(Natives, CallNativeWidePutsTheLowWordFirst) {
    // [9 lo hi] with lo 7 and hi 5.
    EXPECT_EQ(run("LoadIntU1 9 / LoadI5 / CallNativeWide 0 1 1 / StoreLocal0 / StoreLocal1 / LoadIntU1 100 / "
                  "IntMul / LoadLocal1 / LoadIntU1 10 / IntMul / IntAdd / LoadLocal0 / IntAdd / ReturnPop"),
              975);
}

// The second call names method 1, which has only a wide entry. A void call accepts it and pushes
// neither word, so the 9 is still on top for ReturnPop.
TEST_F(Natives, CallNativeVoidDropsTheParameters) {
    EXPECT_EQ(run("LoadIntU1 9 / LoadI2 / LoadI3 / CallNativeVoid 0 2 2 / CallNativeVoid 0 1 0 / ReturnPop"), 9);
    EXPECT_EQ(voidCalls, 1);
}

TEST_F(Natives, ANativeWithoutParametersPushesItsResult) {
    EXPECT_EQ(run("LoadIntU1 9 / CallNative 0 5 0 / IntAdd / ReturnPop"), 10);
}

TEST_F(Natives, NarrowAndWideEntriesAreNotInterchangeable) {
    // Method 1 has only a wide entry and method 0 only a narrow one, so each call finds a null
    // slot. The second program gets its own context, apart from the fault left in vm.
    EXPECT_EQ(run("LoadI1 / CallNative 0 1 1 / ReturnPop"), kSvmFaultNative);
    SvmContext other;
    EXPECT_EQ(runBody(other, "LoadI1 / LoadI1 / CallNativeWide 0 0 2 / LongToInt / ReturnPop", "", kTestTable.data()),
              kSvmFaultNative);
}

TEST_F(Natives, TheNativeSeesItsParametersAndTheTopCell) {
    EXPECT_EQ(run("LoadI1 / LoadI2 / LoadI3 / CallNative 0 8 2 / ReturnPop"), 0);
    // Of the cells 1, 2, 3 the call passes two, so p points at the 2 and sp at the 3. sp names the
    // top cell itself, not the free one above it.
    EXPECT_EQ(firstSeenByNative + 1, spSeenByNative);
}

TEST_F(Natives, NestedRunsRestoreTheStackPointer) {
    // Each nested run calls a native, which moves the context's sp; 2000
    // runs in one native would climb out of the stack without the restore.
    EXPECT_EQ(run("LoadIntU2 Inner / LoadIntU2 2000 / CallNative 0 3 2 / ReturnPop",
                  "method Inner 0 2 / CallNative 0 5 0 / ReturnPop / end"),
              2000);
    // The outer run, too, must leave the stack empty once its result is taken.
    EXPECT_EQ(vm.sp, vm.stackBase);
}

// nest itself returns normally with a count of 0. If the outer run only looked at that result, it
// would go on to LoadI5 and return 5.
TEST_F(Natives, AFaultInANestedRunEndsTheOuterRun) {
    EXPECT_EQ(run("LoadIntU2 Div0 / LoadI1 / CallNative 0 3 2 / Pop / LoadI5 / ReturnPop",
                  "method Div0 0 0 / LoadI1 / LoadI0 / IntDiv / ReturnPop / end"),
              kSvmFaultDivide);
    ASSERT_EQ(nestedResults.size(), 1u);
    EXPECT_EQ(nestedResults[0], kSvmFaultDivide);
}

// One1 wants one argument and gets none, and CO holds a compile-only opcode. Both refusals reach
// the program as plain values that it can subtract, and neither is recorded as a fault, unlike the
// division above.
TEST_F(Natives, TheCallerOfANestedRunGetsCodes102And11AndCarriesOn) {
    EXPECT_EQ(run("LoadIntU2 One1 / CallNative 0 6 1 / LoadIntU2 CO / CallNative 0 6 1 / IntSub / ReturnPop",
                  "method One1 1 0 / LoadI1 / ReturnPop / end / method CO 0 0 / CompileOnly237 / end"),
              kSvmBadArgCount - kSvmCompileOnlyOpcode);
    EXPECT_EQ(vm.fault, 0);
}

TEST_F(Natives, RunsNestedTooDeeplyEndWithAStackFault) {
    // Rec asks a native to run Rec again, without end.
    EXPECT_EQ(
        run("Call Rec / ReturnPop", "method Rec 0 0 / LoadIntU2 Rec / LoadI1 / CallNative 0 3 2 / ReturnPop / end"),
        kSvmFaultStack);
    // Each level has to undo its own step on the way out, also when it ends by a fault. Otherwise
    // the context would have less depth left for its next run.
    EXPECT_EQ(vm.callDepth, 0);
    // Each nest call in the chain asks for one run and records one result, the refused innermost
    // run included.
    EXPECT_EQ(nestedResults.size(), size_t(kSvmMaxCallDepth));
}

TEST_F(Natives, AJumpBudgetCoversNestedRuns) {
    // 50 nested runs of 30 loop steps each: more than the budget of 1000
    // although no single run spends it.
    svmtest::load(vm,
                  svmtest::assembleText(svmtest::mainImage(
                      lines("LoadIntU2 Inner / LoadIntU1 50 / CallNative 0 3 2 / ReturnPop"),
                      lines("method Inner 0 2 / LoadI0 / StoreLocal0 / top: / LoadLocal0 / IntInc / StoreLocal0 / "
                            "LoadLocal0 / LoadIntU1 30 / JumpIntLt top / LoadI1 / ReturnPop / end"))),
                  kTestTable.data());
    vm.jumpBudget = 1000;
    EXPECT_EQ(vmRun(&vm), kSvmFaultBudget);
    ASSERT_EQ(nestedResults.size(), 50u);
    // A run takes the backward jump 29 times and passes it 30 times, so a budget of 1000 covers 33
    // or 34 complete runs. The limit of 40 leaves some room while still proving that the budget is
    // shared.
    EXPECT_LT(std::count(nestedResults.begin(), nestedResults.end(), 1), 40);
    EXPECT_EQ(nestedResults.back(), kSvmFaultBudget);
}

TEST_F(Natives, AnAccessorFaultEndsTheRunAfterTheNative) {
    EXPECT_EQ(run("CallNative 0 7 0 / ReturnPop"), kSvmFaultNull);
}

TEST_F(Natives, TheRunGoesOnWhenAllocationsMoveTheArena) {
    // Forty 1 MiB blocks grow the arena many times over while the code,
    // data area and stack stay valid.
    EXPECT_EQ(run("LoadDataAddr / LoadIntU1 70 / Store32BitFieldU1 0 / LoadI0 / StoreLocal0 / top: / "
                  "LoadInt mb / CallNative 0 4 1 / StoreLocal1 / LoadLocal1 / LoadLocal0 / Store32BitFieldU1 0 / "
                  "LoadLocal0 / IntInc / StoreLocal0 / LoadLocal0 / LoadIntU1 40 / JumpIntLt top / "
                  "LoadLocal1 / Load32BitFieldU1 0 / LoadDataAddr / Load32BitFieldU1 0 / IntAdd / ReturnPop",
                  "int mb 1048576"),
              39 + 70);
    EXPECT_EQ(vm.fault, 0);
    // 40u << 20 is 41943040 bytes, the size of the forty blocks alone. The arena also holds the
    // image, data and stack, so it must be larger. The 39 in the result is the loop index stored
    // in the last block.
    EXPECT_GT(vm.arena.mem.size(), 40u << 20);
}

// The asserted values are 1, 0, 5 and 0. Any nonzero value passes, so 5 counts as a success, and a
// failure is only reported: the program runs on to its own result of 0.
TEST(Assert, CountsAndReportsFailures) {
    SvmContext vm;
    svmtest::load(vm, svmtest::assembleText(svmtest::mainImage(
                          lines("LoadI1 / Assert 10 / LoadI0 / Assert 20 / LoadI5 / Assert 30 / LoadI0 / "
                                "Assert 40 / LoadI0 / ReturnPop"))));
    // Static storage lets the lambda reach the list without a capture. It also keeps its contents
    // when the test is repeated in one process, hence the clear.
    static std::vector<std::pair<std::string, int32_t>> calls;
    calls.clear();
    vm.assertCallback = [](const char* text, int32_t line) { calls.emplace_back(text, line); };
    EXPECT_EQ(vmRun(&vm), 0);
    EXPECT_EQ(vm.assertSuccesses, 2u);
    EXPECT_EQ(vm.assertFailures, 2u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("?"), 20));
    EXPECT_EQ(calls[1], std::make_pair(std::string("?"), 40));
}

TEST(Assert, TheHostsCallbackPrintsTheLineAsUnsigned16Bits) {
    testing::internal::CaptureStdout();
    onAssertFailure("?", 20);
    // 65543 keeps only its low 16 bits, which is 7.
    onAssertFailure("?", 65536 + 7);
    // Empties the stdio buffer before the captured text is collected, so that no output is left
    // behind in it.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASSERT FAILURE: ? [Line 20]\nASSERT FAILURE: ? [Line 7]\n");
}

}  // namespace
