// The base64 codec of file transfer. It decodes leniently: whatever the
// pages send between the digits (line breaks, spaces, stray characters)
// is skipped, the first '=' ends the text and an incomplete group is
// dropped. The login header has a decoder of its own (http_auth.cpp) that
// refuses all of this, because a credential must be read exactly or not
// at all.
#include <array>
#include <cstdint>
#include <vector>

#include "web/base64.h"

namespace {

constexpr char enc64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr char kSkip = '~';

// Indexed by a character's low seven bits: its 6-bit value, or kSkip.
constexpr std::array<char, 128> makeDec64() {
    std::array<char, 128> table{};
    for (char& c : table) c = kSkip;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(enc64[i])] = static_cast<char>(i);
    return table;
}
constexpr std::array<char, 128> dec64 = makeDec64();

}  // namespace

void encodeblock(const uint8_t* in, char* out, int n) {
    uint32_t bits = static_cast<uint32_t>(in[0]) << 16;
    if (n > 1) bits |= static_cast<uint32_t>(in[1]) << 8;
    if (n > 2) bits |= in[2];
    out[0] = enc64[(bits >> 18) & 0x3F];
    out[1] = enc64[(bits >> 12) & 0x3F];
    out[2] = n > 1 ? enc64[(bits >> 6) & 0x3F] : kPad;
    out[3] = n > 2 ? enc64[bits & 0x3F] : kPad;
}

size_t encodeBytes(const uint8_t* in, size_t n, char* out) {
    size_t written = 0;
    for (size_t i = 0; i < n; i += 3, written += 4) encodeblock(in + i, out + written, n - i >= 3 ? 3 : int(n - i));
    return written;
}

void decodeblock(const uint8_t* digits, std::vector<uint8_t>& out) {
    uint32_t bits = (static_cast<uint32_t>(digits[0]) << 18) | (static_cast<uint32_t>(digits[1]) << 12) |
                    (static_cast<uint32_t>(digits[2]) << 6) | digits[3];
    out.push_back(static_cast<uint8_t>(bits >> 16));
    out.push_back(static_cast<uint8_t>(bits >> 8));
    out.push_back(static_cast<uint8_t>(bits));
}

int base64asc2bin(std::vector<uint8_t>& out, const char* text) {
    out.clear();
    uint8_t group[4] = {0, 0, 0, 0};
    int collected = 0;
    bool padded = false;
    for (const char* p = text; p && *p; ++p) {
        unsigned low = static_cast<unsigned char>(*p) & 0x7Fu;
        if (low == static_cast<unsigned>(kPad)) {
            padded = true;
            break;
        }
        char value = dec64[low];
        if (value == kSkip) continue;
        group[collected++] = static_cast<uint8_t>(value);
        if (collected == 4) {
            decodeblock(group, out);
            collected = 0;
        }
    }
    if (padded && collected >= 2) {
        for (int i = collected; i < 4; ++i) group[i] = 0;
        decodeblock(group, out);
        out.resize(out.size() - static_cast<size_t>(4 - collected));
    }
    return static_cast<int>(out.size());
}
