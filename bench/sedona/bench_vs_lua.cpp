// The interpreter beside Lua 5.4: five small programs written once as scode
// and once as Lua (lua/*.lua), run in the same process run, each timed as CPU
// time around its loop (std::clock here, os.clock in the scripts). Prints one
// row per workload: VM ns per pass, Lua ns per pass and their ratio.
//
//   bench_vs_lua [--rounds N]   (default 1; medians of N rounds otherwise)
//
// Pin it for figures worth comparing: taskset -c 2 bench_vs_lua --rounds 7
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_vm.h"
#include "platform/platform.h"

namespace {

constexpr int32_t kLoopPasses = 100000000;
constexpr int32_t kPasses = 10000000;
constexpr int32_t kArrayLength = 1000;  // as in lua/array.lua
constexpr uint32_t kLuaOutputBytes = 256;
constexpr uint32_t kLuaTimeoutMs = 600000;

struct Workload {
    const char* name;
    const char* script;  // lua/<script>.lua
    int32_t passes;
    std::string image;  // main returns expected
    int32_t expected;
};

// The counter of every loop is local 0: i = i + 1 at the bottom, then
// i < n jumps back, as the compiler lays out a for loop.
const char* const kCount = "LoadLocal0\nLoadI1\nIntAdd\nStoreLocal0\nLoadLocal0\nLoadInt n\nJumpIntLt top\n";

std::string program(int32_t n, int locals, const std::string& items, const std::string& setup, const std::string& body,
                    const std::string& result) {
    return "data 4096\nmain Main\nint n " + std::to_string(n) + "\n" + items + "method Main 2 " +
           std::to_string(locals) + "\n" + setup + "LoadI0\nStoreLocal0\ntop:\n" + body + kCount + result + "end\n";
}

int32_t arraySum(int32_t passes) {
    uint32_t s = 0;
    for (int32_t r = 0; r < passes / kArrayLength; ++r)
        for (int32_t i = 0; i < kArrayLength; ++i) s += uint32_t(i);
    return int32_t(s);
}

std::vector<Workload> workloads() {
    // i += 1, then back to label while i < the array's length.
    auto nextElement = [](const char* label) {
        return "LoadLocal0\nLoadI1\nIntAdd\nStoreLocal0\nLoadLocal0\nLoadIntU2 " + std::to_string(kArrayLength) +
               "\nJumpIntLt " + label + "\n";
    };
    // a[i] = i over the data area, then sum += a[i] for n / length rounds;
    // local 1 is the sum, 2 the array, 3 the round.
    const std::string arrayImage =
        "data 4096\nmain Main\nint rounds " + std::to_string(kPasses / kArrayLength) +
        "\nmethod Main 2 4\nLoadDataAddr\nStoreLocal2\nLoadI0\nStoreLocal0\nfill:\n"
        "LoadLocal2\nLoadLocal0\nLoadLocal0\nStore32BitArray\n" +
        nextElement("fill") +
        "LoadI0\nStoreLocal1\nLoadI0\nStoreLocal3\nround:\nLoadI0\nStoreLocal0\nsum:\n"
        "LoadLocal1\nLoadLocal2\nLoadLocal0\nLoad32BitArray\nIntAdd\nStoreLocal1\n" +
        nextElement("sum") +
        "LoadLocal3\nLoadI1\nIntAdd\nStoreLocal3\nLoadLocal3\nLoadInt rounds\nJumpIntLt round\n"
        "LoadLocal1\nReturnPop\nend\n";
    return {
        {"loop", "loop", kLoopPasses, program(kLoopPasses, 1, "", "", "", "LoadLocal0\nReturnPop\n"), kLoopPasses},
        // acc = add(acc, i); local 1 is acc.
        {"call", "call", kPasses,
         program(kPasses, 2, "method Add 2 0\nLoadParam0\nLoadParam1\nIntAdd\nReturnPop\nend\n",
                 "LoadI0\nStoreLocal1\n", "LoadLocal1\nLoadLocal0\nCall Add\nStoreLocal1\n", "LoadLocal0\nReturnPop\n"),
         kPasses},
        // x = x * 0.5 + 1.0 in local 1 (two cells for the double).
        {"float", "arith", kPasses,
         program(kPasses, 2, "float half 0.5\n", "LoadF0\nStoreLocal1\n",
                 "LoadLocal1\nLoadFloat half\nFloatMul\nLoadF1\nFloatAdd\nStoreLocal1\n", "LoadLocal0\nReturnPop\n"),
         kPasses},
        {"double", "arith", kPasses,
         program(kPasses, 3, "double half 0.5\n", "LoadD0\nStoreLocalWide 1\n",
                 "LoadLocalWide 1\nLoadDouble half\nDoubleMul\nLoadD1\nDoubleAdd\nStoreLocalWide 1\n",
                 "LoadLocal0\nReturnPop\n"),
         kPasses},
        {"array", "array", kPasses, arrayImage, arraySum(kPasses)},
    };
}

// ns per pass of one vmRun, or a negative value when it failed.
double runVm(const Workload& w) {
    SvmContext vm;
    if (!benchvm::load(vm, w.image)) return -1;
    std::clock_t start = std::clock();
    int32_t r = vmRun(&vm);
    std::clock_t end = std::clock();
    if (r != w.expected) {
        std::fprintf(stderr, "%s: the VM returned %d, not %d\n", w.name, r, w.expected);
        return -1;
    }
    return double(end - start) / CLOCKS_PER_SEC * 1e9 / w.passes;
}

// What the script printed: its own ns per pass.
double runLua(const Workload& w) {
    std::string out;
    std::string script = std::string(QX_BENCH_LUA_DIR) + "/" + w.script + ".lua";
    int rc = platCaptureProgram({"lua5.4", script, std::to_string(w.passes)}, kLuaOutputBytes, kLuaTimeoutMs, &out);
    if (rc != 0) {
        std::fprintf(stderr, "%s: lua5.4 %s ended with %d\n", w.name, script.c_str(), rc);
        return -1;
    }
    return std::atof(out.c_str());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    std::printf("%-8s %12s %12s %8s   (%d round%s, medians)\n", "workload", "VM ns/pass", "Lua ns/pass", "VM/Lua",
                rounds, rounds == 1 ? "" : "s");
    bool ok = true;
    for (const Workload& w : workloads()) {
        std::vector<double> vm, lua;
        for (int r = 0; r < rounds; ++r) {
            vm.push_back(runVm(w));
            lua.push_back(runLua(w));
        }
        double v = median(vm), l = median(lua);
        if (*std::min_element(vm.begin(), vm.end()) < 0 || *std::min_element(lua.begin(), lua.end()) <= 0) {
            ok = false;
            continue;
        }
        std::printf("%-8s %12.2f %12.2f %8.2f\n", w.name, v, l, v / l);
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
