// The dispatch code of an image: which offsets start a fused instruction.
#include <array>

#include "sedona/svm_fused.h"

namespace {

constexpr int kMaxSteps = 6;

struct FusedRow {
    int steps[kMaxSteps + 1];  // ends with kSvmStepKindCount
};

#define SVM_STEP_ID(kind) kSvmStep##kind,
#define SVM_FUSED_ROW(name, ...) {{SVM_EACH(SVM_STEP_ID, __VA_ARGS__) kSvmStepKindCount}},
const FusedRow kFused[] = {SVM_FUSED(SVM_FUSED_ROW)};
#undef SVM_FUSED_ROW
#undef SVM_STEP_ID
static_assert(sizeof kFused / sizeof kFused[0] == kSvmFusedCount, "a row for every fused instruction");

int stepCount(const FusedRow& r) {
    int n = 0;
    while (r.steps[n] != kSvmStepKindCount) ++n;
    return n;
}

// The fused instructions that can start with each opcode byte, most steps
// first (in list order among equals).
using Candidates = std::array<std::vector<int>, 256>;
const Candidates& candidates() {
    static const Candidates table = [] {
        Candidates t;
        for (int steps = kMaxSteps; steps > 0; --steps)
            for (int f = 0; f < kSvmFusedCount; ++f) {
                if (stepCount(kFused[f]) != steps) continue;
                int first = kFused[f].steps[0];
                for (int op = kSvmStepFirst[first]; op <= kSvmStepLast[first]; ++op) t[op].push_back(f);
            }
        return t;
    }();
    return table;
}

// Whether the bytes at code[at] spell fused instruction f, operands included.
bool spells(const uint8_t* code, uint32_t size, uint32_t at, int f) {
    uint64_t y = at;
    for (const int* s = kFused[f].steps; *s != kSvmStepKindCount; ++s) {
        if (y >= size || code[y] < kSvmStepFirst[*s] || code[y] > kSvmStepLast[*s]) return false;
        y += 1 + uint64_t(kSvmOperandBytes[kSvmStepFirst[*s]]);
    }
    return y <= size;
}

}  // namespace

std::vector<uint16_t> svmDispatchCode(const uint8_t* code, uint32_t size, uint32_t guard, bool fuse) {
    std::vector<uint16_t> out(uint64_t(size) + guard, uint16_t(0xFF));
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
