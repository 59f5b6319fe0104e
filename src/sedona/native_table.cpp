// The native method table: kit id -> the kit's natives by method id. The
// kits and their method counts are fixed by the platform manifest; the
// functions are filled in by the native kits, until then every call finds no
// entry and ends the run with kSvmFaultNative.
#include <array>
#include <cstddef>
#include <utility>

#include "sedona/sedona.h"

namespace {

const NativeEntry kitNatives0[62] = {};    // sys
const NativeEntry kitNatives1[3] = {};     // platWin32
const NativeEntry kitNatives2[17] = {};    // inet
const NativeEntry kitNatives9[3] = {};     // datetimeStd
const NativeEntry kitNatives99[2] = {};    // Brevkit_Natives: OrvFcn
const NativeEntry kitNatives100[26] = {};  // Brevkit_Natives: OrvFcn
const NativeEntry kitNatives101[10] = {};  // Brevkit_Natives: WebFcn
const NativeEntry kitNatives102[8] = {};   // Brevkit_Natives: NetvFcn
const NativeEntry kitNatives103[3] = {};   // Brevkit_Natives: EmailFcn
const NativeEntry kitNatives104[2] = {};   // Brevkit_Natives: SchedFcn
const NativeEntry kitNatives105[4] = {};   // Brevkit_Natives: FramFcn
const NativeEntry kitNatives106[2] = {};   // Brevkit_Natives: ModvFcn
const NativeEntry kitNatives116[4] = {};   // Brevkit_Natives: WallsetFcn

template <size_t N>
constexpr NativeKit kit(const NativeEntry (&methods)[N]) {
    return NativeKit{methods, uint16_t(N)};
}

constexpr NativeKit makeTable(int id) {
    switch (id) {
        case 0: return kit(kitNatives0);
        case 1: return kit(kitNatives1);
        case 2: return kit(kitNatives2);
        case 9: return kit(kitNatives9);
        case 99: return kit(kitNatives99);
        case 100: return kit(kitNatives100);
        case 101: return kit(kitNatives101);
        case 102: return kit(kitNatives102);
        case 103: return kit(kitNatives103);
        case 104: return kit(kitNatives104);
        case 105: return kit(kitNatives105);
        case 106: return kit(kitNatives106);
        case 116: return kit(kitNatives116);
        default: return NativeKit{nullptr, 0};
    }
}

template <size_t... I>
constexpr auto tableOf(std::index_sequence<I...>) {
    return std::array<NativeKit, sizeof...(I)>{makeTable(int(I))...};
}

}  // namespace

const std::array<NativeKit, kNativeKitCount> nativeTable =
    tableOf(std::make_index_sequence<kNativeKitCount>());

const NativeEntry* svmFindNative(const NativeKit* table, uint32_t kit, uint32_t method) {
    if (!table || kit >= uint32_t(kNativeKitCount)) return nullptr;
    const NativeKit& k = table[kit];
    if (!k.methods || method >= k.count) return nullptr;
    const NativeEntry* e = &k.methods[method];
    return e->narrow || e->wide ? e : nullptr;
}
