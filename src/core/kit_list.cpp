// The kit list of a Sedona image (kits.scode): names, versions and
// checksums for the kits document.
#include "core/kit_list.h"
#include "platform/platform.h"
#include "logging/logging.h"

std::vector<kit_data_c> kit_data;

namespace {

constexpr uint32_t kSedonaMagic = 0x5ED0BA07u;
constexpr size_t kHeaderSize = 24;
constexpr size_t kKitListBlockAt = 20;  // 16-bit block number of the kit list
constexpr size_t kKitCountAt = 22;      // 8-bit signed kit count
constexpr size_t kKitRecordSize = 12;
constexpr size_t kBlockSize = 4;

// Little-endian reads inside the image; false past its end.
bool u16At(const std::string& img, size_t off, uint32_t* v) {
    if (off + 2 > img.size()) return false;
    *v = static_cast<uint8_t>(img[off]) | (static_cast<uint32_t>(static_cast<uint8_t>(img[off + 1])) << 8);
    return true;
}

bool u32At(const std::string& img, size_t off, uint32_t* v) {
    uint32_t lo = 0, hi = 0;
    if (!u16At(img, off, &lo) || !u16At(img, off + 2, &hi)) return false;
    *v = lo | (hi << 16);
    return true;
}

// A NUL-ended text at a block, cut at the end of the image.
std::string textAtBlock(const std::string& img, uint32_t block) {
    size_t off = static_cast<size_t>(block) * kBlockSize;
    if (off >= img.size()) return std::string();
    size_t end = img.find('\0', off);
    return img.substr(off, end == std::string::npos ? std::string::npos : end - off);
}

// Reads kit k of the list; false when the image ends first.
bool readKit(const std::string& img, size_t listOff, int k, kit_data_c* kit) {
    uint32_t block = 0, nameBlock = 0, versionBlock = 0, checksum = 0;
    if (!u16At(img, listOff + 2 * static_cast<size_t>(k), &block)) return false;
    size_t rec = static_cast<size_t>(block) * kBlockSize;
    if (rec + kKitRecordSize > img.size()) return false;
    u16At(img, rec + 2, &nameBlock);
    u16At(img, rec + 4, &versionBlock);
    u32At(img, rec + 8, &checksum);
    kit->name = textAtBlock(img, nameBlock);
    kit->checksum = static_cast<int32_t>(checksum);
    kit->version = textAtBlock(img, versionBlock);
    return true;
}

}  // namespace

bool kitListFromImage(const std::string& img, std::vector<kit_data_c>* kits) {
    uint32_t magic = 0;
    if (!u32At(img, 0, &magic) || magic != kSedonaMagic) return false;
    kits->clear();
    if (img.size() < kHeaderSize) return true;
    uint32_t listBlock = 0;
    u16At(img, kKitListBlockAt, &listBlock);
    int count = static_cast<int8_t>(img[kKitCountAt]);
    size_t listOff = static_cast<size_t>(listBlock) * kBlockSize;
    for (int k = 0; k < count; ++k) {
        kit_data_c kit;
        if (!readKit(img, listOff, k, &kit)) break;
        kits->push_back(kit);
    }
    return true;
}

std::vector<kit_data_c>* getKitDataFile(const char* path) {
    std::string img;
    int rc = platReadFile(path, &img);
    if (rc == kReadOpenError) {
        log_sysf(LOG_ERROR, "getKitDataFile(): %s not found", path);
        return nullptr;
    }
    if (rc != 0) {
        log_sysf(LOG_ERROR, "getKitDataFile(): cannot read %s", path);
        return nullptr;
    }
    if (!kitListFromImage(img, &kit_data)) {
        log_sysf(LOG_ERROR, "getKitDataFile(): Sedona magic number not found in %s", path);
        return nullptr;
    }
    return &kit_data;
}
