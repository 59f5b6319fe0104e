// Fused instructions give what the plain opcodes give: the same result,
// fault code, data area and stack cells (dead ones included), with the image
// bytes untouched; a jump into the middle of a fused run lands on the plain
// opcodes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sedona/svm_arena.h"
#include "sedona/svm_fused.h"
#include "svm_test_util.h"

namespace {

std::string lines(std::string s) {
    // Only a slash with a space on both sides separates lines. The search restarts from the front
    // after each replacement and ends because a newline cannot form a new separator.
    for (size_t at; (at = s.find(" / ")) != std::string::npos;) s.replace(at, 3, "\n");
    return s;
}

// What a run leaves that the application or a native could see.
struct Outcome {
    int32_t result;
    int32_t fault;
    std::vector<uint8_t> data;
    // The whole stack segment, not just the part up to sp, so that cells already popped are
    // compared as well.
    std::vector<Cell> stack;
    // Read back from the arena after the run, to show that fusing did not write into the code.
    std::vector<uint8_t> image;
};

// Both the size of the data area in imageOf and the number of bytes runWith reads back, so the
// whole area is compared.
constexpr uint32_t kDataBytes = 64;

Outcome runWith(const std::vector<uint8_t>& image, bool fuse, uint64_t budget) {
    SvmContext vm;
    vm.fuseSequences = fuse;
    svmtest::load(vm, image);
    vm.jumpBudget = budget;
    Outcome o;
    o.result = vmRun(&vm);
    o.fault = vm.fault;
    o.data = svmtest::dataBytes(vm, kDataBytes);
    o.stack.assign(vm.stackSegment.begin(), vm.stackSegment.end());
    const uint8_t* img = svmPtr(&vm, vm.codeBase, vm.codeSize);
    o.image.assign(img, img + vm.codeSize);
    return o;
}

// Runs the image fused and plain; both must agree in everything.
Outcome expectSameBothWays(const std::vector<uint8_t>& image, uint64_t budget = 0) {
    // Both runs get the same budget, so a run that is cut off must be cut at the same point, with
    // the same cells left behind.
    Outcome fused = runWith(image, true, budget);
    Outcome plain = runWith(image, false, budget);
    EXPECT_EQ(fused.result, plain.result);
    EXPECT_EQ(fused.fault, plain.fault);
    EXPECT_EQ(fused.data, plain.data);
    EXPECT_EQ(fused.stack.size(), plain.stack.size());
    // The sizes are compared first so that memcmp cannot read past the shorter stack. Comparing
    // raw bytes needs no knowledge of what a cell holds and treats a NaN as equal to itself.
    EXPECT_TRUE(fused.stack.size() == plain.stack.size() &&
                std::memcmp(fused.stack.data(), plain.stack.data(), sizeof(Cell) * plain.stack.size()) == 0)
        << "stack cells differ";
    EXPECT_EQ(fused.image, image);
    EXPECT_EQ(plain.image, image);
    // Returning the fused outcome is enough: once the checks above pass, a test of it against an
    // expected value covers the plain run too.
    return fused;
}

// Offset of main's first opcode in the image.
uint32_t mainCode(const std::vector<uint8_t>& image) { return 4 * rd16(&image[16]) + 2; }

const std::string kItems = "int k32 0x40400000 / double k64 2.5 / float kf 0.25 / int big 100000 / vtable VZ 0";

std::vector<uint8_t> imageOf(const std::string& body, const std::string& extra = "") {
    return svmtest::assembleText(lines(kItems + " / " + extra) + "\n" +
                                 svmtest::mainImage(lines(body), "", 12, int(kDataBytes)));
}

struct Row {
    const char* name;
    std::string body;
    // For a row that faults this is the fault code, since vmRun returns it as its result.
    int32_t result;  // what both runs return
    // Further top-level items, such as a second method, in the same slash-separated form as the
    // body.
    std::string extra = "";
    // Only a row that would otherwise loop too long sets this; the others end by returning or by a
    // fault.
    uint64_t budget = 0;
};

TEST(FusedInstructions, GiveThePlainResultsAndFaults) {
    const Row rows[] = {
        {"a counting loop",
         "LoadI0 / StoreLocal0 / top: / LoadLocal0 / LoadI1 / IntAdd / StoreLocal0 / "
         "LoadLocal0 / LoadInt big / JumpIntLt top / LoadLocal0 / ReturnPop",
         100000},
        {"a count with IntInc and IntDec",
         "LoadI0 / StoreLocal0 / LoadIntU1 50 / StoreLocal1 / top: / LoadLocal0 / "
         "IntInc / StoreLocal0 / LoadLocal1 / IntDec / StoreLocal1 / LoadLocal1 / "
         "LoadI0 / JumpIntGt top / LoadLocal0 / ReturnPop",
         50},
        {"a far compare and a count down",
         "LoadIntU2 300 / StoreLocal1 / top: / LoadLocal1 / LoadIM1 / IntAdd / "
         "StoreLocal1 / LoadLocal1 / LoadI0 / JumpFarIntGt top / LoadLocal1 / "
         "ReturnPop",
         0},
        {"each compare, taken and not",
         "LoadI3 / StoreLocal0 / LoadLocal0 / LoadI3 / JumpIntEq a / LoadI0 / "
         "ReturnPop / a: / LoadLocal0 / LoadIntU1 3 / JumpIntNotEq b / LoadLocal0 / "
         "LoadIntU2 2 / JumpIntGt c / b: / LoadI0 / ReturnPop / c: / LoadLocal0 / "
         "LoadI4 / JumpIntGtEq b / LoadLocal0 / LoadI3 / JumpIntLtEq d / LoadI0 / "
         "ReturnPop / d: / LoadLocal0 / LoadLocal0 / JumpIntLt b / LoadI5 / ReturnPop",
         5},
        {"a jump into the middle of a fused run",
         "LoadI5 / Jump mid / LoadLocal0 / mid: / LoadI1 / IntAdd / "
         "StoreLocal0 / LoadLocal0 / ReturnPop",
         6},
        {"a jump onto the compare of a fused compare",
         "LoadI2 / LoadI1 / Jump cmp / LoadLocal0 / LoadInt k32 / cmp: / "
         "JumpIntGt yes / LoadI0 / ReturnPop / yes: / LoadI1 / ReturnPop",
         1},
        {"sum of an array",
         "LoadDataAddr / StoreLocal2 / LoadI0 / StoreLocal0 / fill: / LoadLocal2 / LoadLocal0 / "
         "LoadLocal0 / Store32BitArray / LoadLocal0 / LoadI1 / IntAdd / StoreLocal0 / LoadLocal0 / "
         "LoadIntU1 16 / JumpIntLt fill / LoadI0 / StoreLocal1 / LoadI0 / StoreLocal0 / sum: / "
         "LoadLocal1 / LoadLocal2 / LoadLocal0 / Load32BitArray / IntAdd / StoreLocal1 / "
         "LoadLocal0 / LoadI1 / IntAdd / StoreLocal0 / LoadLocal0 / LoadIntU1 16 / JumpIntLt sum / "
         "LoadLocal1 / ReturnPop",
         120},
        {"float scale and offset",
         "LoadF1 / StoreLocal3 / LoadLocal3 / LoadFloat kf / FloatMul / LoadLocal3 / "
         "FloatAdd / StoreLocal3 / LoadLocal3 / LoadF1 / FloatDiv / LoadF1 / FloatSub / "
         "StoreLocal4 / LoadLocal4 / LoadIntU1 4 / IntMul / LoadI0 / IntSub / StoreLocal5 / "
         "LoadDataAddr / LoadLocal4 / Store32BitFieldU1 0 / LoadLocal3 / FloatToInt / "
         "ReturnPop",
         1},
        {"double scale and offset",
         "LoadDouble k64 / StoreLocalWide 6 / LoadLocalWide 6 / LoadD1 / DoubleMul / "
         "LoadDouble k64 / DoubleAdd / StoreLocalWide 8 / LoadLocalWide 8 / LoadLocalWide 6 "
         "/ DoubleDiv / LoadD0 / DoubleSub / StoreLocalWide 8 / LoadDataAddr / "
         "LoadLocalWide 8 / Store64BitFieldU1 8 / LoadLocalWide 8 / DoubleToInt / ReturnPop",
         2},
        // Locals past the method's own are the operand cells; a wide copy
        // that starts at the top cell reads what it has just written.
        {"a wide load that starts at the top cell", "LoadI5 / LoadLocalWide 12 / IntAdd / IntAdd / ReturnPop", 15},
        {"a wide store that starts at the top cell", "LoadI1 / LoadI2 / StoreLocalWide 13 / LoadLocal 14 / ReturnPop",
         1},
        {"a field of parameter 0",
         "LoadParam0 / Load32BitFieldU1 0 / LoadParam0 / LoadRefFieldU1 0 / IntSub / "
         "ReturnPop",
         0},
        {"a field of a null parameter", "LoadNull / Call F / ReturnPop", kSvmFaultNull,
         "method F 1 0 / LoadParam0 / Load32BitFieldU1 4 / ReturnPop / end"},
        {"an element of a null array",
         "LoadNull / StoreLocal2 / LoadI0 / LoadLocal2 / LoadLocal0 / Load32BitArray / "
         "IntAdd / StoreLocal1 / LoadLocal1 / ReturnPop",
         kSvmFaultNull},
        {"an element outside the arena",
         "LoadIntU2 0xFFFF / LoadIntU2 0xFFFF / IntMul / StoreLocal2 / LoadLocal2 / "
         "LoadLocal0 / Load32BitArray / ReturnPop",
         kSvmFaultArena},
        {"a constant block outside the arena", "LoadLocal0 / LoadInt 65535 / JumpIntLt x / x: / LoadI0 / ReturnPop",
         kSvmFaultArena},
        {"a fused jump before the image", "LoadLocal0 / LoadLocal0 / db 150 128", kSvmFaultArena},
        {"the stack running over inside fused runs",
         "top: / LoadLocal0 / LoadI1 / IntAdd / StoreLocal0 / LoadLocal0 / "
         "LoadLocal0 / LoadI1 / IntAdd / Jump top",
         kSvmFaultStack},
        {"the stack running over at a wide load", "top: / LoadLocalWide 6 / LoadDouble k64 / DoubleMul / Jump top",
         kSvmFaultStack},
        {"popping below the stack inside a fused run", "top: / IntAdd / StoreLocal0 / Jump top", kSvmFaultStack},
        {"a fused compare with one free cell left", "top: / LoadI0 / LoadLocal0 / LoadInt big / JumpIntLt top",
         kSvmFaultStack},
        {"a jump budget spent by fused jumps",
         "top: / LoadLocal0 / LoadI1 / IntAdd / StoreLocal0 / LoadLocal0 / "
         "LoadInt big / JumpIntLt top / LoadI0 / ReturnPop",
         kSvmFaultBudget, "", 777},
        {"a native call sees the cells fused runs left",
         "LoadLocal0 / LoadI2 / IntAdd / StoreLocal0 / LoadLocal0 / "
         "LoadF1 / FloatMul / CallNative sys::Sys.floatToBits 1 / "
         "ReturnPop",
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Outcome o = expectSameBothWays(imageOf(row.body, row.extra), row.budget);
        EXPECT_EQ(o.result, row.result);
    }
}

// One snippet per step kind; the n-th local load of a run reads local n.
struct KindText {
    int kind;
    const char* text;
};
// Row n must describe step n, because bodyOf indexes this table with the step number. LoadLocal
// stands without its operand, which bodyOf appends, and the jumps name the label out, which bodyOf
// puts behind the run.
const KindText kKindTexts[] = {
    {kSvmStepLoadIntK, "LoadI3"},
    {kSvmStepLoadIntU1, "LoadIntU1 200"},
    {kSvmStepLoadIntU2, "LoadIntU2 40000"},
    {kSvmStepLoadFloatK, "LoadF1"},
    {kSvmStepLoadDoubleK, "LoadD1"},
    {kSvmStepLoadBlock32, "LoadInt k32"},
    {kSvmStepLoadBlock64, "LoadDouble k64"},
    {kSvmStepLoadParamN, "LoadParam0"},
    {kSvmStepLoadLocalN, "LoadLocal"},
    {kSvmStepLoadLocalWide, "LoadLocalWide 8"},
    {kSvmStepStoreLocalN, "StoreLocal7"},
    {kSvmStepStoreLocalWide, "StoreLocalWide 10"},
    {kSvmStepIntAdd, "IntAdd"},
    {kSvmStepIntSub, "IntSub"},
    {kSvmStepIntMul, "IntMul"},
    {kSvmStepIntInc, "IntInc"},
    {kSvmStepIntDec, "IntDec"},
    {kSvmStepFloatAdd, "FloatAdd"},
    {kSvmStepFloatSub, "FloatSub"},
    {kSvmStepFloatMul, "FloatMul"},
    {kSvmStepFloatDiv, "FloatDiv"},
    {kSvmStepDoubleAdd, "DoubleAdd"},
    {kSvmStepDoubleSub, "DoubleSub"},
    {kSvmStepDoubleMul, "DoubleMul"},
    {kSvmStepDoubleDiv, "DoubleDiv"},
    {kSvmStepLoad32BitArray, "Load32BitArray"},
    {kSvmStepLoad32BitFieldU1, "Load32BitFieldU1 0"},
    {kSvmStepLoadRefFieldU1, "LoadRefFieldU1 0"},
    {kSvmStepJumpIntEq, "JumpIntEq out"},
    {kSvmStepJumpIntNotEq, "JumpIntNotEq out"},
    {kSvmStepJumpIntGt, "JumpIntGt out"},
    {kSvmStepJumpIntGtEq, "JumpIntGtEq out"},
    {kSvmStepJumpIntLt, "JumpIntLt out"},
    {kSvmStepJumpIntLtEq, "JumpIntLtEq out"},
    {kSvmStepJumpFarIntEq, "JumpFarIntEq out"},
    {kSvmStepJumpFarIntNotEq, "JumpFarIntNotEq out"},
    {kSvmStepJumpFarIntGt, "JumpFarIntGt out"},
    {kSvmStepJumpFarIntGtEq, "JumpFarIntGtEq out"},
    {kSvmStepJumpFarIntLt, "JumpFarIntLt out"},
    {kSvmStepJumpFarIntLtEq, "JumpFarIntLtEq out"},
};
// A step kind added without a snippet stops the build instead of letting bodyOf read past the
// table.
static_assert(sizeof kKindTexts / sizeof kKindTexts[0] == kSvmStepKindCount, "a snippet for every step kind");

std::vector<int> stepsOf(const SvmFusedRow& row) { return {row.steps, row.steps + svmStepCount(row.steps)}; }

// Locals 0 to 5 hold the data area, 3, 7, 1.5f, -2 and 9, and 8 the double
// 2.5, so that array and field steps read inside the arena.
const char* const kSetup =
    "LoadDataAddr / StoreLocal0 / LoadI3 / StoreLocal1 / LoadIntU1 7 / StoreLocal2 / LoadInt kf / "
    "StoreLocal3 / LoadIM1 / LoadIM1 / IntAdd / StoreLocal4 / LoadIntU1 9 / StoreLocal5 / LoadDouble k64 / "
    "StoreLocalWide 8 / ";

// Puts the setup, the snippets of the steps and a common ending together. Two local loads and an
// IntAdd become "LoadLocal0 / LoadLocal1 / IntAdd / ". Local 0 is loaded first because it holds
// the data area's address, which array and field steps need below their index or on their own.
std::string bodyOf(const std::vector<int>& steps) {
    std::string body = kSetup;
    // Counts only the numbered local loads; wide loads and stores have fixed operands and do not
    // advance it.
    int locals = 0;
    for (int s : steps) {
        body += kKindTexts[s].text;
        if (s == kSvmStepLoadLocalN) body += std::to_string(locals++);
        body += " / ";
    }
    // Nop ends the run so that no longer one matches.
    return body + "out: / Nop / LoadI0 / ReturnPop";
}

TEST(FusedInstructions, EachOneMarksItsRunAndRunsAsThePlainOpcodes) {
    std::set<std::vector<int>> seen;
    for (int f = 0; f < kSvmFusedCount; ++f) {
        SCOPED_TRACE(kSvmFusedRows[f].name);
        std::vector<int> steps = stepsOf(kSvmFusedRows[f]);
        EXPECT_TRUE(seen.insert(steps).second) << "two fused instructions of the same steps";
        std::vector<uint8_t> image = imageOf(bodyOf(steps));
        // The run starts after the setup's last opcode, StoreLocalWide 8.
        uint32_t at = mainCode(image);
        while (at + 1 < image.size() && !(image[at] == kOpStoreLocalWide && image[at + 1] == 8)) ++at;
        at += 2;
        SvmBlock<uint16_t> fused = svmDispatchCode(image.data(), uint32_t(image.size()), kImageGuardBytes, true);
        ASSERT_LT(at, image.size());
        EXPECT_EQ(fused[at], kSvmFusedBase + f);
        expectSameBothWays(image);
    }
}

TEST(FusedInstructions, TheDispatchCodeIsTheImageWhereNothingIsFused) {
    std::vector<uint8_t> image = imageOf(
        "LoadI0 / StoreLocal0 / top: / LoadLocal0 / LoadI1 / IntAdd / StoreLocal0 / "
        "LoadLocal0 / LoadInt big / JumpIntLt top / LoadLocal0 / ReturnPop");
    uint32_t size = uint32_t(image.size());
    SvmBlock<uint16_t> plain = svmDispatchCode(image.data(), size, kImageGuardBytes, false);
    SvmBlock<uint16_t> fused = svmDispatchCode(image.data(), size, kImageGuardBytes, true);
    ASSERT_EQ(plain.size(), size + kImageGuardBytes);
    ASSERT_EQ(fused.size(), plain.size());
    int marked = 0;
    for (uint32_t i = 0; i < size; ++i) {
        EXPECT_EQ(plain[i], image[i]) << i;
        if (fused[i] >= kSvmFusedBase)
            ++marked;
        else
            EXPECT_EQ(fused[i], image[i]) << i;
    }
    EXPECT_GE(marked, 2);
    // The guard after the image is a bad opcode either way.
    for (uint32_t i = size; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i], 0xFF);
        EXPECT_EQ(fused[i], 0xFF);
    }
    // A run whose last operand would lie past the end is not marked.
    std::vector<uint8_t> cut = {kOpLoadLocal0, kOpLoadInt, 1};
    EXPECT_EQ(svmDispatchCode(cut.data(), 3, kImageGuardBytes, true)[0], kOpLoadLocal0);
}

}  // namespace
