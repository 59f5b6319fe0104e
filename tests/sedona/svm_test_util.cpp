#include "svm_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sedona/svm_arena.h"

namespace svmtest {

std::vector<uint8_t> assembleText(const std::string& text) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(scodeasm::assemble(text, image, error)) << error << "\n" << text;
    return image;
}

void load(SvmContext& vm, const std::vector<uint8_t>& image, const NativeKit* natives) {
    ASSERT_TRUE(svmArenaSetImage(&vm, image.data(), uint32_t(image.size())));
    ASSERT_TRUE(svmAllocStack(&vm, 16384));
    vm.assertCallback = onAssertFailure;
    vm.nativeTable = natives ? natives : nativeTable.data();
    vm.call = vmCall;
    ASSERT_TRUE(svmNativesStart(&vm));
    ASSERT_TRUE(svmArenaSetArgs(&vm, {"app.sab"}));
}

std::string mainImage(const std::string& body, const std::string& extra, int locals, int dataSize) {
    return "data " + std::to_string(dataSize) + "\nmain Main\nresume Main\nmethod Main 2 " +
           std::to_string(locals) + "\n" + body + "\nend\n" + extra + "\n";
}

int32_t run(SvmContext& vm, const std::string& text, const NativeKit* natives) {
    std::vector<uint8_t> image = assembleText(text);
    if (image.empty()) return -12345;
    load(vm, image, natives);
    return vmRun(&vm);
}

std::vector<uint8_t> dataBytes(SvmContext& vm, uint32_t len) {
    const uint8_t* p = svmPtr(&vm, vm.dataBase, len);
    return p ? std::vector<uint8_t>(p, p + len) : std::vector<uint8_t>();
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

}  // namespace svmtest
