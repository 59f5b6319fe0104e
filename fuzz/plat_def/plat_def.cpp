// plat_def.bin contents: any bytes as a scrambled file, and any text
// through a scramble and descramble round trip, into model selection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/plat_def.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    plat_def_t model{};
    selectPlatformModel(platDefDescramble(bytes), "KA-X", &model);
    if (platDefDescramble(platDefScramble(bytes)) != bytes) std::abort();
    selectPlatformModel(bytes, "KA-X", &model);
    return 0;
}
