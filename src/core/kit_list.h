// The kit list of the loaded Sedona image, for the kits document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct kit_data_c {
    std::string name;
    int32_t checksum;
    std::string version;
};
extern std::vector<kit_data_c> kit_data;
std::vector<kit_data_c>* getKitDataFile(const char* path);
// The kit list of an image in memory; false (kits untouched) without the
// Sedona magic.
bool kitListFromImage(const std::string& image, std::vector<kit_data_c>* kits);
