// The VM's arena: the heap of the malloc natives, the bounds of host
// pointers and the field accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "svm_test_util.h"

namespace {

class Arena : public ::testing::Test {
protected:
    void SetUp() override {
        svmtest::load(vm, svmtest::assembleText(svmtest::mainImage("LoadI0\nReturnPop", "str s \"AB\"", 0, 64)));
        ASSERT_EQ(vmRun(&vm), 0);
    }
    // One past the arena's last byte. It moves when the heap grows or gives its top back, so tests
    // read it anew instead of keeping it.
    uint32_t end() { return uint32_t(vm.arena.mem.size()); }
    SvmContext vm;
};

TEST_F(Arena, HeapBlocksAreZeroFilledAlsoWhenReused) {
    uint32_t a = svmMalloc(&vm, 64);
    ASSERT_NE(a, 0u);
    std::memset(svmPtrW(&vm, a, 64), 0xAA, 64);
    uint32_t keep = svmMalloc(&vm, 8);  // so that a is not at the top
    ASSERT_TRUE(svmFree(&vm, a));
    // 40 bytes fit into the freed 64-byte block, so the same address comes back, and the 0xAA fill
    // would show if the block were not cleared on reuse.
    uint32_t b = svmMalloc(&vm, 40);
    EXPECT_EQ(b, a);
    const uint8_t* p = svmPtr(&vm, b, 40);
    EXPECT_TRUE(std::all_of(p, p + 40, [](uint8_t c) { return c == 0; }));
    EXPECT_TRUE(svmFree(&vm, keep));
}

TEST_F(Arena, BlocksAreDistinctAlignedAndWritable) {
    std::vector<std::pair<uint32_t, uint32_t>> blocks;
    for (uint32_t i = 0; i < 200; ++i) {
        // Sizes run from 1 to 300 in a scattered order: 1, 38, 75 and so on, wrapping to 34 at i =
        // 9.
        uint32_t size = 1 + (i * 37) % 300;
        uint32_t a = svmMalloc(&vm, size);
        ASSERT_NE(a, 0u);
        EXPECT_EQ(a % 8, 0u);
        ASSERT_NE(svmPtrW(&vm, a, size), nullptr);
        blocks.emplace_back(a, size);
        // For i = 0, 3, 6, 9 this frees blocks 0, 1, 3, 4: the index keeps rising, so no block is
        // freed twice. Size 0 marks a freed block, which no live one can have.
        if (i % 3 == 0) {
            ASSERT_TRUE(svmFree(&vm, blocks[i / 2].first));
            blocks[i / 2].second = 0;
        }
    }
    blocks.erase(std::remove_if(blocks.begin(), blocks.end(), [](auto& b) { return b.second == 0; }), blocks.end());
    std::sort(blocks.begin(), blocks.end());
    // Sorted by address, each block must end at or before the start of the next.
    for (size_t i = 1; i < blocks.size(); ++i) EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
    EXPECT_GE(blocks.front().first, vm.dataBase + 64);
}

TEST_F(Arena, FreedNeighboursMergeAndTheTopIsGivenBack) {
    uint32_t top = end();
    // c lies above a and b and keeps them from being returned to the top. Only if the two freed
    // blocks merge can 32 bytes be placed at a again.
    uint32_t a = svmMalloc(&vm, 16), b = svmMalloc(&vm, 16), c = svmMalloc(&vm, 16);
    ASSERT_TRUE(svmFree(&vm, a));
    ASSERT_TRUE(svmFree(&vm, b));
    EXPECT_EQ(svmMalloc(&vm, 32), a);
    ASSERT_TRUE(svmFree(&vm, a));
    ASSERT_TRUE(svmFree(&vm, c));
    EXPECT_EQ(end(), top);
}

TEST_F(Arena, BadFreesAndImpossibleSizesAreRefused) {
    uint32_t a = svmMalloc(&vm, 16);
    EXPECT_FALSE(svmFree(&vm, 0));
    // An aligned address inside a live block is not the start of one.
    EXPECT_FALSE(svmFree(&vm, a + 8));
    EXPECT_TRUE(svmFree(&vm, a));
    EXPECT_FALSE(svmFree(&vm, a));
    // Rounding this size up to a multiple of 8 would overflow 32 bits and turn it into a tiny
    // request. kArenaMaxBytes fails differently: the image and stack data already use part of that
    // limit.
    EXPECT_EQ(svmMalloc(&vm, 0xFFFFFFFFu), 0u);
    EXPECT_EQ(svmMalloc(&vm, kArenaMaxBytes), 0u);
    uint32_t z1 = svmMalloc(&vm, 0), z2 = svmMalloc(&vm, 0);
    EXPECT_NE(z1, 0u);
    EXPECT_NE(z1, z2);
}

TEST_F(Arena, ANewRunFreesTheHeap) {
    uint32_t top = end();
    uint32_t a = svmMalloc(&vm, 1000);
    ASSERT_EQ(vmRun(&vm), 0);
    // The second vmRun has dropped the block, so its old address is no longer one that can be
    // freed.
    EXPECT_FALSE(svmFree(&vm, a));
    EXPECT_EQ(end(), top);
}

TEST_F(Arena, HostPointersStayInside) {
    EXPECT_EQ(svmPtr(&vm, 0, 1), nullptr);
    EXPECT_NE(svmPtr(&vm, end() - 1, 1), nullptr);
    EXPECT_EQ(svmPtr(&vm, end() - 1, 2), nullptr);
    EXPECT_EQ(svmPtr(&vm, end(), 0), svmPtr(&vm, end(), 0));
    // In 32 bits, 8 + 0xFFFFFFFF wraps to 7, which a bounds check on the plain sum would accept.
    EXPECT_EQ(svmPtr(&vm, 8, 0xFFFFFFFFu), nullptr);
    EXPECT_NE(svmPtr(&vm, vm.codeBase, 4), nullptr);
    EXPECT_EQ(svmPtrW(&vm, vm.codeBase, 4), nullptr);
    EXPECT_EQ(svmPtrW(&vm, vm.arena.readOnlyEnd - 1, 1), nullptr);
    EXPECT_NE(svmPtrW(&vm, vm.dataBase, 64), nullptr);
}

TEST_F(Arena, TextsMustEndInsideTheArena) {
    uint32_t firstArg = getRef(&vm, vm.args, 0);
    EXPECT_STREQ(svmText(&vm, firstArg), "app.sab");
    EXPECT_EQ(svmText(&vm, 0), nullptr);
    std::memset(svmPtrW(&vm, vm.dataBase, 64), 'x', 64);
    // With the last four bytes non-zero, the search for a NUL reaches the arena's end without
    // finding one.
    uint32_t last = end() - 4;
    std::memset(svmPtrW(&vm, last, 4), 'x', 4);
    EXPECT_EQ(svmText(&vm, last), nullptr);
}

TEST_F(Arena, AccessorsReadAndWriteEveryWidth) {
    uint32_t d = vm.dataBase;
    // Narrow setters keep the low bits: 0x1FF is stored as 0xFF, and 0x12345 below as 0x2345 with
    // its low byte 0x45 first.
    setByte(&vm, d, 1, 0x1FF);
    EXPECT_EQ(getByte(&vm, d, 1), 0xFFu);
    setShort(&vm, d, 2, 0x12345);
    EXPECT_EQ(getShort(&vm, d, 2), 0x2345u);
    EXPECT_EQ(getByte(&vm, d, 2), 0x45u);
    setInt(&vm, d, 4, -2);
    EXPECT_EQ(getInt(&vm, d, 4), -2);
    setFloat(&vm, d, 8, 1.5f);
    EXPECT_EQ(getFloat(&vm, d, 8), 1.5f);
    setWide(&vm, d, 12, 0x1122334455667788);
    EXPECT_EQ(getWide(&vm, d, 12), 0x1122334455667788);
    EXPECT_EQ(getInt(&vm, d, 12), 0x55667788);
    setRef(&vm, d, 20, d);
    EXPECT_EQ(getRef(&vm, d, 20), d);
    // getInline only adds the offset and reads nothing, whereas getRef at the same place loads the
    // stored address.
    EXPECT_EQ(getInline(&vm, d, 20), d + 20);
    // A constant is stored as a 16-bit block number, so 3 means 4 * 3 = 12 bytes past codeBase.
    setShort(&vm, d, 24, 3);
    EXPECT_EQ(getConst(&vm, d, 24), vm.codeBase + 12);
    EXPECT_EQ(vm.fault, 0);
}

TEST_F(Arena, AccessorsOutsideTheArenaEndTheRun) {
    EXPECT_EQ(getInt(&vm, end() - 2, 0), 0);
    EXPECT_EQ(vm.fault, kSvmFaultArena);
    // Alone this would be a null fault, as the read at address 0 below shows; the earlier arena
    // fault is kept.
    EXPECT_EQ(getByte(&vm, 0, 4), 0u);
    EXPECT_EQ(vm.fault, kSvmFaultArena);  // the first fault stays
    vm.fault = 0;
    EXPECT_EQ(getWide(&vm, 0, 8), 0);
    EXPECT_EQ(vm.fault, kSvmFaultNull);
    vm.fault = 0;
    uint32_t before = getInt(&vm, vm.codeBase, 0);
    // The image is read-only for setters: the write sets the fault and leaves the old bytes in
    // place.
    setInt(&vm, vm.codeBase, 0, 0);
    EXPECT_EQ(vm.fault, kSvmFaultArena);
    EXPECT_EQ(uint32_t(getInt(&vm, vm.codeBase, 0)), before);
    vm.fault = 0;
    setWide(&vm, end() - 4, 0, 1);
    EXPECT_EQ(vm.fault, kSvmFaultArena);
}

}  // namespace
