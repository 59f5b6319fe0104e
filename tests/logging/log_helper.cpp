// Runs logging calls in the current folder, one per argument, fields
// separated by '|'; each result goes to standard error as "<command>=<rc>".
//   init | sys|L|text | sysnull|L | sysf|L|text | sysfrep|L|count
//   perror|L|errno|text | msg|name|mode|text | msgnull|name|mode
//   msgf|name|L|text | it|instance|L|text | sleep|ms
//   sysbig|L|count|length|char | msgbig|name|mode|count|length|char
//   (count calls with a text of length chars, longer than an argument may be)
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "logging/log_private.h"

namespace {

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t bar = s.find('|', from);
        out.push_back(s.substr(from, bar - from));
        if (bar == std::string::npos) return out;
        from = bar + 1;
    }
}

log_level_t level(const std::string& s) { return static_cast<log_level_t>(std::atoi(s.c_str())); }

// The text of a *big command: fields from `at` on are count, length, char.
struct Big {
    int count;
    std::string text;
};

Big big(const std::vector<std::string>& f, size_t at) {
    auto field = [&](size_t i) { return at + i < f.size() ? f[at + i] : std::string(); };
    char c = field(2).empty() ? 'x' : field(2)[0];
    return {std::atoi(field(0).c_str()), std::string(std::strtoul(field(1).c_str(), nullptr, 10), c)};
}

// The last call's result.
int repeat(const Big& b, const std::function<int(const char*)>& call) {
    int rc = 0;
    for (int i = 0; i < b.count; ++i) rc = call(b.text.c_str());
    return rc;
}

int call(const std::vector<std::string>& f) {
    const std::string& cmd = f[0];
    auto arg = [&](size_t i) -> const std::string& {
        static const std::string none;
        return i < f.size() ? f[i] : none;
    };
    if (cmd == "init") return log_init();
    if (cmd == "sys") return log_sys(level(arg(1)), arg(2).c_str());
    if (cmd == "sysnull") return log_sys(level(arg(1)), nullptr);
    if (cmd == "sysf") return log_sysf(level(arg(1)), "%s", arg(2).c_str());
    if (cmd == "sysfrep") return log_sysf(level(arg(1)), "%s", std::string(std::atoi(arg(2).c_str()), 'x').c_str());
    if (cmd == "perror") {
        errno = std::atoi(arg(2).c_str());
        return log_perror(level(arg(1)), arg(3).c_str());
    }
    if (cmd == "sysbig") return repeat(big(f, 2), [&](const char* text) { return log_sys(level(arg(1)), text); });
    if (cmd == "msgbig")
        return repeat(big(f, 3), [&](const char* text) { return log_msg(arg(1).c_str(), arg(2).c_str(), text); });
    if (cmd == "msg") return log_msg(arg(1).c_str(), arg(2).c_str(), arg(3).c_str());
    if (cmd == "msgnull") return log_msg(arg(1).c_str(), arg(2).c_str(), nullptr);
    if (cmd == "msgf") return log_msgf(arg(1).c_str(), level(arg(2)), "%s", arg(3).c_str());
    if (cmd == "it") return log_it(std::atoi(arg(1).c_str()), level(arg(2)), arg(3).c_str());
    if (cmd == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(arg(1).c_str())));
        return 0;
    }
    std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> fields = split(argv[i]);
        int rc = call(fields);
        std::fprintf(stderr, "%s=%d\n", fields[0].c_str(), rc);
    }
    return 0;
}
