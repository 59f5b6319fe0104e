// The scrambled form of plat_def.bin. The first and the last byte of the
// file carry no text: with a fixed addend they seed a 32-bit state, and each
// byte between them is the text byte plus the state, kept in 8 bits; the
// state is multiplied by a fixed factor after every byte.
#include "core/plat_def.h"

namespace {

constexpr uint32_t kSeedAddend = 0x3C6EF372u;
constexpr uint32_t kByteMask = 0xFFu;
constexpr uint32_t kFactor = 0x2C9277B5u;

uint32_t seed(uint8_t first, uint8_t last) {
    return ((static_cast<uint32_t>(first) << 24) | (static_cast<uint32_t>(last) << 8) |
            static_cast<uint32_t>(first ^ last)) +
           kSeedAddend;
}

}  // namespace

std::string platDefDescramble(const std::string& file) {
    if (file.size() <= 2) return std::string();
    uint32_t state = seed(static_cast<uint8_t>(file.front()), static_cast<uint8_t>(file.back()));
    std::string text(file.size() - 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t in = static_cast<uint8_t>(file[i + 1]);
        text[i] = static_cast<char>((in - state) & kByteMask);
        state *= kFactor;
    }
    return text;
}

std::string platDefScramble(const std::string& text) {
    // The seed bytes come from the text itself, so one text always gives
    // the same file.
    uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    uint8_t first = static_cast<uint8_t>(h >> 24);
    uint8_t last = static_cast<uint8_t>(h);
    uint32_t state = seed(first, last);
    std::string file(text.size() + 2, '\0');
    file.front() = static_cast<char>(first);
    file.back() = static_cast<char>(last);
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t plain = static_cast<uint8_t>(text[i]);
        file[i + 1] = static_cast<char>((plain + state) & kByteMask);
        state *= kFactor;
    }
    return file;
}
