/*
 * Takes assembler text or a Builder to a loaded VM context, and gives tests ways to run it and
 * look into its memory. run chains assembleText, load and vmRun, while the NativeVm constructor
 * builds its image with the Builder, goes through the same load and then stands in for the
 * interpreter, setting up the stack for each direct native call. Helpers that return a value
 * record failures with EXPECT and still return, so a caller may get an empty vector or a zero
 * after a failed test.
 */
#include "svm_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sedona/svm_arena.h"

namespace svmtest {

std::vector<uint8_t> assembleText(const std::string& text) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(scodeasm::assemble(text, image, error)) << error << "\n" << text;
    return image;
}

void load(SvmContext& vm, const std::vector<uint8_t>& image, const NativeKit* natives) {
    // Each ASSERT leaves only this function, so a caller goes on with a partly loaded context.
    ASSERT_TRUE(svmArenaSetImage(&vm, image.data(), uint32_t(image.size())));
    ASSERT_TRUE(svmAllocStack(&vm, 16384));
    vm.assertCallback = onAssertFailure;
    vm.nativeTable = natives ? natives : nativeTable.data();
    vm.call = vmCall;
    ASSERT_TRUE(svmNativesStart(&vm));
    ASSERT_TRUE(svmArenaSetArgs(&vm, {"app.sab"}));
}

std::string mainImage(const std::string& body, const std::string& extra, int locals, int dataSize) {
    return "data " + std::to_string(dataSize) + "\nmain Main\nresume Main\nmethod Main 2 " + std::to_string(locals) +
           "\n" + body + "\nend\n" + extra + "\n";
}

std::string imageSource(const std::string& name) {
    std::ifstream in(std::string(QX_SOURCE_DIR) + "/tests/sedona/images/" + name);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

int32_t run(SvmContext& vm, const std::string& text, const NativeKit* natives) {
    std::vector<uint8_t> image = assembleText(text);
    // The failed EXPECT in assembleText has already marked the test; this value only keeps an
    // empty image from being loaded.
    if (image.empty()) return -12345;
    load(vm, image, natives);
    return vmRun(&vm);
}

std::vector<uint8_t> dataBytes(SvmContext& vm, uint32_t len) {
    const uint8_t* p = svmPtr(&vm, vm.dataBase, len);
    return p ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>();
}

int openDescriptors() {
    int count = 0;
    // Reading the folder itself takes a descriptor, which is counted too. Comparing two calls
    // cancels it out.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
         ++it)
        ++count;
    return count;
}

uint32_t bitsOf(float f) { return f32ToBits(f); }
uint64_t bitsOf(double d) { return f64ToBits(d); }

Cell I(int32_t v) {
    Cell c;
    c.ival = v;
    return c;
}
Cell A(uint32_t addr) {
    Cell c;
    c.aval = addr;
    return c;
}
Cell F(float v) {
    Cell c;
    c.fval = v;
    return c;
}
Cell lo(int64_t v) { return A(uint32_t(uint64_t(v))); }
// The shift is done unsigned, so no sign bits come in: 0x1122334455667788 gives hi 0x11223344 and
// lo 0x55667788.
Cell hi(int64_t v) { return A(uint32_t(uint64_t(v) >> 32)); }
Cell lo(double v) { return lo(int64_t(bitsOf(v))); }
Cell hi(double v) { return hi(int64_t(bitsOf(v))); }

NativeVm::NativeVm(const std::function<void(scodeasm::Builder&)>& items) {
    builder_.dataSize(64);
    builder_.mainMethod("Main");
    builder_.method("Main", 2, 0).op("LoadI0").op("ReturnPop");
    if (items) items(builder_);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(builder_.build(image, error)) << error;
    load(vm, image);
    // No vmRun happens here, so the data area is set up by hand; 64 must match dataSize above.
    EXPECT_TRUE(svmArenaResetData(&vm, 64));
    vm.sp = vm.stackBase;
}

Cell* NativeVm::place(const std::vector<Cell>& params) {
    vm.fault = 0;
    Cell* first = vm.stackBase + 1;
    for (size_t i = 0; i < params.size(); ++i) first[i] = params[i];
    // Two parameters fill stackBase + 1 and + 2 and leave sp at the second; none leave sp at
    // stackBase. The fault is cleared first so that a test sees only its own call's fault.
    vm.sp = params.empty() ? vm.stackBase : first + params.size() - 1;
    return first;
}

Cell NativeVm::call(NativeMethod f, const std::vector<Cell>& params) { return f(&vm, place(params)); }

int64_t NativeVm::callWide(NativeMethodWide f, const std::vector<Cell>& params) { return f(&vm, place(params)); }

uint32_t NativeVm::bytes(const std::vector<uint8_t>& b) {
    uint32_t at = svmMalloc(&vm, uint32_t(b.size()));
    EXPECT_NE(at, 0u);
    // data() of an empty vector may be null, which memcpy must not get even for zero bytes.
    if (at && !b.empty()) std::memcpy(svmPtrW(&vm, at, uint32_t(b.size())), b.data(), b.size());
    return at;
}

uint32_t NativeVm::text(const std::string& t) {
    std::vector<uint8_t> b(t.begin(), t.end());
    b.push_back(0);
    return bytes(b);
}

std::vector<uint8_t> NativeVm::bytesAt(uint32_t addr, uint32_t len) {
    const uint8_t* p = svmPtr(&vm, addr, len);
    return p ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>();
}

std::string NativeVm::textAt(uint32_t addr) {
    const char* t = svmText(&vm, addr);
    return t ? std::string(t) : std::string("<no text>");
}

uint32_t NativeVm::addressOf(const std::string& label) const {
    auto block = builder_.blockOf(label);
    EXPECT_TRUE(block.has_value()) << label;
    // Items are numbered in blocks of 4 bytes, so block 3 lies at codeBase + 12. An unknown label
    // fails the test and yields codeBase.
    return vm.codeBase + 4 * uint32_t(block.value_or(0));
}

}  // namespace svmtest
