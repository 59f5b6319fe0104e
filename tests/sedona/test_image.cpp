// The image header checks and the two entry calls.
#include <gtest/gtest.h>

#include "svm_test_util.h"

namespace {

// The header directive goes after the body and the extra text, on a line of its own. With an empty
// header only a newline is added, so the image stays good.
std::string image(const std::string& header, const std::string& body = "LoadI0\nReturnPop",
                  const std::string& extra = "") {
    return svmtest::mainImage(body, extra) + header + "\n";
}

struct HeaderRow {
    const char* name;
    const char* header;
    int32_t code;
};

TEST(ImageHeader, TheFirstFailingCheckGivesItsCode) {
    // Rows that spoil two fields at once pin the order of the checks: blockSize=2 refSize=2 must
    // give the block size code, though the reference size is wrong too. An imageSize of 30 is
    // accepted, while 100000 is refused.
    const HeaderRow rows[] = {
        {"a good image runs", "", 0},
        {"bad magic", "header magic=0x5ED0BA06", kSvmBadMagic},
        {"version 1.4", "header minor=4", kSvmBadVersion},
        {"version 2.5", "header major=2", kSvmBadVersion},
        {"block size 8", "header blockSize=8", kSvmBadBlockSize},
        {"reference size 8", "header refSize=8", kSvmBadRefSize},
        {"image size above the file", "header imageSize=100000", kSvmBadImageSize},
        {"image size below the file runs", "header imageSize=30", 0},
        {"magic is checked before the version", "header magic=1 minor=4", kSvmBadMagic},
        {"version is checked before the block size", "header minor=4 blockSize=8", kSvmBadVersion},
        {"block size is checked before the reference size", "header blockSize=2 refSize=2", kSvmBadBlockSize},
        {"a file shorter than its header", "truncate 20", kSvmBadImageSize},
        {"a file one byte short of its header", "truncate 25", kSvmBadImageSize},
        {"a data area that does not fit", "header dataSize=0xFFFFFFFF", kSvmNoDataMemory},
    };
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh context for each row, so that no state left by one image can change the code of
        // the next.
        SvmContext vm;
        EXPECT_EQ(svmtest::run(vm, image(row.header)), row.code);
    }
}

TEST(ImageHeader, AnEmptyFileIsRefused) {
    SvmContext vm;
    svmtest::load(vm, {});
    EXPECT_EQ(vmRun(&vm), kSvmBadImageSize);
    // The resume entry has to check the image by itself and give the same code as a run.
    EXPECT_EQ(vmResume(&vm), kSvmBadImageSize);
}

TEST(VmRun, AMainMethodWithTheWrongParameterCountGives102AndLeavesTheStack) {
    SvmContext vm;
    svmtest::load(vm, svmtest::assembleText(image("", "", "method One 1 0\nLoadI0\nReturnPop\nend\nmain One")));
    // The cells get different values, 0xC0DE0001 up to 0xC0DE0007, so a write shows even if it
    // only moves a neighbour's value. Cell 0 is not checked.
    for (int i = 1; i < 8; ++i) vm.stackBase[i].aval = 0xC0DE0000u + i;
    EXPECT_EQ(vmRun(&vm), kSvmBadArgCount);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(vm.stackBase[i].aval, 0xC0DE0000u + i);
    // The refusal is reported by the return value alone; the fault field stays 0.
    EXPECT_EQ(vm.fault, 0);
}

TEST(VmRun, EachRunStartsWithAZeroDataAreaAndZeroCounters) {
    SvmContext vm;
    // The method keeps the first data word in local 0, then overwrites it with 7 and returns the
    // old word. If the second run kept the data area, it would return 7 instead of 0.
    svmtest::load(vm, svmtest::assembleText(svmtest::mainImage(
                          "LoadDataAddr\nLoad32BitFieldU1 0\nStoreLocal0\nLoadDataAddr\nLoadIntU1 7\n"
                          "Store32BitFieldU1 0\nLoadI1\nAssert 1\nLoadI0\nAssert 2\nLoadLocal0\nReturnPop")));
    // The second assert is given 0 and fails on purpose, so the callback is cleared first.
    vm.assertCallback = nullptr;
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(vmRun(&vm), 0);
        EXPECT_EQ(vm.assertSuccesses, 1u);
        EXPECT_EQ(vm.assertFailures, 1u);
        EXPECT_EQ(svmtest::dataBytes(vm, 1)[0], 7);
    }
}

TEST(VmResume, RunsTheResumeMethodWithTheDataAreaKept) {
    SvmContext vm;
    std::string text =
        "data 16\nmain Main\nresume Res\n"
        "method Main 2 0\nLoadDataAddr\nLoadI5\nStore32BitFieldU1 0\nLoadIntU1 253\nReturnPop\nend\n"
        "method Res 2 0\nLoadDataAddr\nLoad32BitFieldU1 0\nLoadParam1\nIntAdd\nReturnPop\nend\n";
    EXPECT_EQ(svmtest::run(vm, text), kSvmYield);
    // The 5 was stored by Main; the 1 is the second parameter. Res only reads the word, so a
    // second resume gives 6 again.
    EXPECT_EQ(vmResume(&vm), 5 + 1);
    EXPECT_EQ(vmResume(&vm), 5 + 1);
}

TEST(VmResume, AVoidResumeReturnsTheMarkerCell) {
    SvmContext vm;
    EXPECT_EQ(svmtest::run(vm,
                           "main Main\nresume Res\nmethod Main 2 0\nLoadIntU1 255\nReturnPop\nend\n"
                           "method Res 2 0\nReturnVoid\nend\n"),
              kSvmHibernate);
    // ReturnVoid pushes no result, so the value read is the cell below the two parameters, which
    // holds -1.
    EXPECT_EQ(vmResume(&vm), -1);
}

TEST(VmResume, WithoutAResumeMethodIsACallOfBlock0) {
    SvmContext vm;
    EXPECT_EQ(svmtest::run(vm, "main Main\nmethod Main 2 0\nLoadIntU1 253\nReturnPop\nend\n"), kSvmYield);
    // Without a resume line the method to call is block 0, which is a fault and not a quiet
    // success.
    EXPECT_EQ(vmResume(&vm), kSvmFaultBlockZero);
}

TEST(VmRun, AContextWithoutStackIsRefused) {
    SvmContext vm;
    std::vector<uint8_t> img = svmtest::assembleText(image(""));
    // The image is set directly instead of through svmtest::load, so the context has a good image
    // but no stack.
    ASSERT_TRUE(svmArenaSetImage(&vm, img.data(), uint32_t(img.size())));
    EXPECT_EQ(vmRun(&vm), kSvmNoStackMemory);
}

}  // namespace
