// The outside scripts of the working folder run with an argument vector,
// never through a shell, and within a time limit.
#include "platform/platform.h"
#include "web/outside_script.h"

namespace {

constexpr uint32_t kScriptTimeLimitMs = 5000;

}  // namespace

int runOutsideScript(const std::vector<std::string>& argv, size_t maxBytes, std::string* out) {
    return platCaptureProgram(argv, maxBytes, kScriptTimeLimitMs, out);
}
