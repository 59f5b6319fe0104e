// Runs random main method bodies twice, through the fused dispatch code and
// through the plain opcodes, and traps when the two runs differ in their
// result, fault, memory or stack cells. Input: byte 0 is main's local count,
// the rest its code. A few constants sit before main so that block operands
// can reach them; natives have no entries (they fault the same both ways).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scode_builder.h"
#include "sedona/sedona.h"
#include "sedona/svm_arena.h"

namespace {

constexpr size_t kMaxBody = 2048;
constexpr uint64_t kBudget = 2000;
constexpr uint32_t kDataBytes = 256;

const std::array<NativeKit, kNativeKitCount> kNoNatives{};

std::vector<uint8_t> image(const uint8_t* data, size_t size) {
    scodeasm::Builder b;
    b.dataSize(kDataBytes);
    b.int32("k32", 100);
    b.float64("k64", 0.5);
    b.float32("kf", 0.25f);
    b.method("Main", 2, data[0]).raw(std::vector<uint8_t>(data + 1, data + size));
    b.mainMethod("Main");
    b.resumeMethod("Main");
    std::vector<uint8_t> out;
    std::string error;
    return b.build(out, error) ? out : std::vector<uint8_t>();
}

struct Outcome {
    int32_t result = 0;
    int32_t fault = 0;
    std::vector<uint8_t> arena;
    std::vector<Cell> stack;
};

Outcome run(const std::vector<uint8_t>& img, bool fuse) {
    Outcome o;
    SvmContext vm;
    vm.fuseSequences = fuse;
    if (!svmArenaSetImage(&vm, img.data(), uint32_t(img.size())) || !svmAllocStack(&vm, 16384)) return o;
    vm.nativeTable = kNoNatives.data();
    vm.call = vmCall;
    svmArenaSetArgs(&vm, {"app.sab"});
    vm.jumpBudget = kBudget;
    o.result = vmRun(&vm);
    o.fault = vm.fault;
    o.arena.assign(vm.arena.mem.begin(), vm.arena.mem.end());
    o.stack.assign(vm.stackSegment.begin(), vm.stackSegment.end());
    return o;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.fault == b.fault && a.arena == b.arena && a.stack.size() == b.stack.size() &&
           std::memcmp(a.stack.data(), b.stack.data(), sizeof(Cell) * a.stack.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxBody + 1) return 0;
    std::vector<uint8_t> img = image(data, size);
    if (img.empty()) return 0;
    if (!same(run(img, true), run(img, false))) __builtin_trap();
    return 0;
}
