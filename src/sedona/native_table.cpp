// The native method table: kit id -> the kit's natives by method id,
// generated from the native list, which also gives the embedded platform
// manifest its ids.
#include <array>
#include <cstddef>
#include <utility>

#include "sedona/natives.h"

namespace {

#define SVM_ENTRY_N(fn) \
    NativeEntry { fn, nullptr }
#define SVM_ENTRY_W(fn) \
    NativeEntry { nullptr, fn }
#define SVM_ENTRY(kit, method, kitName, cls, name, fn, kind) SVM_ENTRY_##kind(fn),
constexpr NativeEntry kEntries[] = {SVM_NATIVES(SVM_ENTRY)};
#undef SVM_ENTRY

struct RowIds {
    int kit;
    int method;
};
#define SVM_IDS(kit, method, ...) RowIds{kit, method},
constexpr RowIds kIds[] = {SVM_NATIVES(SVM_IDS)};
#undef SVM_IDS
constexpr int kRows = int(sizeof kIds / sizeof kIds[0]);

// Kits ascend, and each kit's method ids are its rows' positions from 0:
// then a kit's natives are one run of kEntries.
constexpr bool idsArePositions() {
    for (int i = 0; i < kRows; ++i) {
        bool sameKit = i > 0 && kIds[i].kit == kIds[i - 1].kit;
        if (sameKit ? kIds[i].method != kIds[i - 1].method + 1 : kIds[i].method != 0) return false;
        if (i > 0 && !sameKit && kIds[i].kit < kIds[i - 1].kit) return false;
        if (kIds[i].kit < 0 || kIds[i].kit >= kNativeKitCount) return false;
    }
    return true;
}
static_assert(idsArePositions(), "native list out of order");

constexpr NativeKit makeKit(int id) {
    int first = 0;
    while (first < kRows && kIds[first].kit != id) ++first;
    int end = first;
    while (end < kRows && kIds[end].kit == id) ++end;
    if (first == end) return NativeKit{nullptr, 0};
    return NativeKit{&kEntries[first], uint16_t(end - first)};
}

template <size_t... I>
constexpr auto tableOf(std::index_sequence<I...>) {
    return std::array<NativeKit, sizeof...(I)>{makeKit(int(I))...};
}

}  // namespace

const std::array<NativeKit, kNativeKitCount> nativeTable = tableOf(std::make_index_sequence<kNativeKitCount>());

const NativeEntry* svmFindNative(const NativeKit* table, uint32_t kit, uint32_t method) {
    if (!table || kit >= uint32_t(kNativeKitCount)) return nullptr;
    const NativeKit& k = table[kit];
    if (!k.methods || method >= k.count) return nullptr;
    const NativeEntry* e = &k.methods[method];
    return e->narrow || e->wide ? e : nullptr;
}
