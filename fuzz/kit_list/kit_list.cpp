// The kit list reader on arbitrary Sedona images.
#include <cstddef>
#include <cstdint>

#include "core/kit_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<kit_data_c> kits;
    kitListFromImage(std::string(reinterpret_cast<const char*>(data), size), &kits);
    return 0;
}
