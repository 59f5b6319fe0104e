// Named-log names become paths under logs/: only plain file names that no
// other log's files (current or rolled) can take.
#include <cstring>

#include "logging/log_private.h"

namespace {

const size_t kMaxNameLength = 64;
const char* const kReservedNames[] = {kSystemLogName, "log_cfg.xml"};

bool plain_char(char c, bool first) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') return true;
    return !first && (c == '.' || c == '-');
}

bool plain_file_name(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name.back() == '.') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (!plain_char(name[i], i == 0)) return false;
    return true;
}

// Decimal without leading zeros, from 1 to bkp_qty - 1: a rolled file's number.
bool roll_number(const std::string& digits, int bkp_qty) {
    if (digits.empty() || digits.size() > 10 || digits[0] == '0') return false;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n < bkp_qty;
}

std::string extension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// name is one of the rolled files of base.
bool rolled_of(const std::string& name, const std::string& base, int bkp_qty) {
    std::string ext = extension(base);
    std::string stem = base.substr(0, base.size() - ext.size());
    if (name.size() < stem.size() + ext.size() + 2) return false;
    if (name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') return false;
    if (name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
    size_t from = stem.size() + 1;
    return roll_number(name.substr(from, name.size() - ext.size() - from), bkp_qty);
}

// Rolled files of two different names never coincide (the number sits
// just before the extension), so only a name against the other's rolled
// files needs a look.
bool files_meet(const std::string& a, const std::string& b, int bkp_qty) {
    return rolled_of(a, b, bkp_qty) || rolled_of(b, a, bkp_qty);
}

}  // namespace

const char* log_name_refusal(const std::string& name, const std::vector<std::string>& taken, int bkp_qty) {
    if (!plain_file_name(name)) return "not a plain file name";
    for (const char* reserved : kReservedNames)
        if (name == reserved) return "reserved";
    for (const auto& other : taken)
        if (name == other) return "repeated";
    if (files_meet(name, kSystemLogName, bkp_qty)) return "shares files with the system log";
    for (const auto& other : taken)
        if (files_meet(name, other, bkp_qty)) return "shares files with another log";
    return nullptr;
}
