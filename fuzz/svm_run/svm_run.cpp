// Runs random main method bodies in a valid image with a few helper methods,
// constants and natives (heap, nested runs), under a jump budget so that no
// input can run for long. Input: byte 0 is main's local count, the rest its
// code. Any crash, sanitizer report or hang is a fault of the VM.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sedona/sedona.h"
#include "sedona/svm_arena.h"

namespace {

constexpr size_t kMaxBody = 2048;
constexpr uint64_t kBudget = 2000;
constexpr uint32_t kMaxArena = 16u << 20;

// Blocks from 7 on: H(1 param) returns it, V(1 param) returns nothing, a
// virtual table {H, V}, an int, a long and a text; main follows.
const uint8_t kItems[] = {
    1,    2,    29,   227,                 // 7: H: LoadParam0, ReturnPop
    1,    0,    226,  0,                   // 8: V: ReturnVoid
    7,    0,    8,    0,                   // 9: vtable
    0x78, 0x56, 0x34, 0x12,                // 10: int
    1,    2,    3,    4,    5,   6, 7, 8,  // 11: long
    'h',  'e',  'l',  'l',  'o', 0, 0, 0,  // 13: text
};
constexpr uint16_t kMainBlock = 15;

std::vector<uint8_t> image(const uint8_t* data, size_t size) {
    std::vector<uint8_t> img(28, 0);
    img.insert(img.end(), kItems, kItems + sizeof kItems);
    img.push_back(2);        // main: args, argsLen
    img.push_back(data[0]);  // locals
    img.insert(img.end(), data + 1, data + size);
    uint32_t n = uint32_t(img.size());
    wr32(&img[0], 0x5ED0BA07);
    img[4] = 1;
    img[5] = 5;
    img[6] = 4;
    img[7] = 4;
    wr32(&img[8], n);
    wr32(&img[12], 256);
    wr16(&img[16], kMainBlock);
    wr16(&img[24], kMainBlock);
    return img;
}

Cell heapAlloc(SvmContext* vm, Cell* p) {
    Cell c;
    c.aval = vm->arena.mem.size() < kMaxArena ? svmMalloc(vm, p[0].aval & 0xFFFFF) : 0;
    return c;
}
Cell heapFree(SvmContext* vm, Cell* p) { return svmFree(vm, p[0].aval) ? oneCell : zeroCell; }
// Runs block p0 & 0xFFFF with (p0 >> 16) & 3 of the following cells.
Cell nested(SvmContext* vm, Cell* p) {
    Cell c;
    c.ival = vm->call(vm, uint16_t(p[0].aval), p + 1, int32_t(p[0].aval >> 16 & 3));
    return c;
}
int64_t wideRead(SvmContext* vm, Cell* p) { return getWide(vm, p[0].aval, 0); }
Cell store(SvmContext* vm, Cell* p) {
    setInt(vm, p[0].aval, 0, p[1].ival);
    return zeroCell;
}

const NativeEntry kFuzzKit[] = {
    {heapAlloc, nullptr}, {heapFree, nullptr}, {nested, nullptr}, {nullptr, wideRead}, {store, nullptr},
};

const std::array<NativeKit, kNativeKitCount> kFuzzTable = [] {
    std::array<NativeKit, kNativeKitCount> t{};
    t[0] = NativeKit{kFuzzKit, uint16_t(sizeof kFuzzKit / sizeof kFuzzKit[0])};
    return t;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxBody + 1) return 0;
    std::vector<uint8_t> img = image(data, size);
    SvmContext vm;
    if (!svmArenaSetImage(&vm, img.data(), uint32_t(img.size())) || !svmAllocStack(&vm, 16384)) return 0;
    vm.nativeTable = kFuzzTable.data();
    vm.call = vmCall;
    svmArenaSetArgs(&vm, {"app.sab"});
    vm.jumpBudget = kBudget;
    int32_t r = vmRun(&vm);
    if (r == kSvmYield || r == kSvmHibernate) {
        vm.jumpBudget = kBudget;
        vmResume(&vm);
    }
    return 0;
}
