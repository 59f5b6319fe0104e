// Rendering a message body: value tokens "{{XXn}}" become live point values
// or the values stored with the message.
#include <cstdio>
#include <cstring>

#include "core/plat_def.h"
#include "core/point_table.h"
#include "email/email_private.h"
#include "platform/table.h"

namespace {

constexpr char kOpen[] = "{{";
constexpr char kClose[] = "}}";
constexpr size_t kCodeLength = 2;
constexpr char kNoStoredValue[] = "0.0";

enum token_kind_t { TOKEN_SV, TOKEN_ANALOG, TOKEN_BINARY };

// The point kinds in point-table order; offset is the count of points of
// the kinds before it.
struct token_t {
    const char* code;
    token_kind_t kind;
    int32_t plat_def_t::*count;  // null for SV
};

const token_t kTokens[] = {
    {"SV", TOKEN_SV, nullptr},
    {"UI", TOKEN_ANALOG, &plat_def_t::uip},
    {"BI", TOKEN_BINARY, &plat_def_t::bip},
    {"AO", TOKEN_ANALOG, &plat_def_t::aop},
    {"BO", TOKEN_BINARY, &plat_def_t::bop},
    {"VT", TOKEN_ANALOG, &plat_def_t::vrt},
};

const char* const kStoredValues[] = {"sv1", "sv2", "sv3"};

// The decimal digits of a token after its code; false when there are none
// or another character is among them.
bool tokenNumber(const std::string& digits, long* n) {
    if (digits.empty()) return false;
    long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        if (v > 1000000) return false;  // far past any count; keeps v from overflowing
        v = v * 10 + (c - '0');
    }
    *n = v;
    return true;
}

bool storedValue(Element* message, long n, std::string* out) {
    if (n < 1 || n > static_cast<long>(std::size(kStoredValues))) return false;
    Element* sv = message->getChild("sedona_values");
    const char* text = sv ? sv->getChildText(kStoredValues[n - 1]) : nullptr;
    *out = (text && *text) ? text : kNoStoredValue;
    return true;
}

bool pointValue(const token_t& t, long n, std::string* out) {
    if (!platform) return false;
    long index = 0;
    for (const token_t& before : kTokens) {
        if (&before == &t) break;
        if (before.count) index += platform->*before.count;
    }
    if (n < 1 || n > platform->*t.count) return false;
    index += n - 1;
    if (index >= static_cast<long>(obj_data.size()) || !obj_data[index]) return false;
    float v = obj_data[index]->val_svm;
    if (t.kind == TOKEN_BINARY) {
        *out = v > 0 ? "1" : "0";
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", v);
        *out = buf;
    }
    return true;
}

bool tokenValue(Element* message, const std::string& token, std::string* out) {
    if (token.size() <= kCodeLength) return false;
    long n = 0;
    if (!tokenNumber(token.substr(kCodeLength), &n)) return false;
    const token_t* t =
        findRow(kTokens, [&](const token_t& row) { return token.compare(0, kCodeLength, row.code) == 0; });
    if (!t) return false;
    return t->kind == TOKEN_SV ? storedValue(message, n, out) : pointValue(*t, n, out);
}

}  // namespace

email_sts_t renderBody(Element* message, const char* body, std::string* out) {
    const std::string text = body;
    std::string result;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find(kOpen, at);
        if (open == std::string::npos) {
            result.append(text, at, std::string::npos);
            break;
        }
        result.append(text, at, open - at);
        size_t start = open + std::strlen(kOpen);
        size_t close = text.find(kClose, start);
        if (close == std::string::npos) return EMAIL_BAD_TAG;
        std::string value;
        if (!tokenValue(message, text.substr(start, close - start), &value)) return EMAIL_BAD_TAG;
        result += value;
        at = close + std::strlen(kClose);
    }
    if (result.empty()) return EMAIL_BAD_TAG;
    *out = result;
    return EMAIL_SUCCESS;
}
