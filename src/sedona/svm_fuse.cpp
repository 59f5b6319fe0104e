// The dispatch code of an image: which offsets start a fused instruction.
#include <array>

#include "sedona/svm_fused.h"

namespace {

// The fused instructions that can start with each opcode byte, most steps
// first (in list order among equals).
using Candidates = std::array<std::vector<int>, 256>;
const Candidates& candidates() {
    static const Candidates table = [] {
        Candidates t;
        for (int steps = kSvmMaxSteps; steps > 0; --steps)
            for (int f = 0; f < kSvmFusedCount; ++f) {
                if (svmStepCount(kSvmFusedRows[f].steps) != steps) continue;
                int first = kSvmFusedRows[f].steps[0];
                for (int op = kSvmStepFirst[first]; op <= kSvmStepLast[first]; ++op) t[op].push_back(f);
            }
        return t;
    }();
    return table;
}

// Whether the bytes at code[at] spell fused instruction f, operands included.
bool spells(const uint8_t* code, uint32_t size, uint32_t at, int f) {
    uint64_t y = at;
    for (const int* s = kSvmFusedRows[f].steps; *s != kSvmStepKindCount; ++s) {
        if (y >= size || code[y] < kSvmStepFirst[*s] || code[y] > kSvmStepLast[*s]) return false;
        y += 1 + uint64_t(kSvmOperandBytes[kSvmStepFirst[*s]]);
    }
    return y <= size;
}

}  // namespace

SvmBlock<uint16_t> svmDispatchCode(const uint8_t* code, uint32_t size, uint32_t guard, bool fuse) {
    SvmBlock<uint16_t> out(uint64_t(size) + guard, uint16_t(0xFF));
    for (uint32_t at = 0; at < size; ++at) {
        out[at] = code[at];
        if (!fuse) continue;
        for (int f : candidates()[code[at]])
            if (spells(code, size, at, f)) {
                out[at] = uint16_t(kSvmFusedBase + f);
                break;
            }
    }
    return out;
}
