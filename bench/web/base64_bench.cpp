// A 10 MB file uploaded with save64 and downloaded with load64 through the
// rdom handler, against the system's base64 encoding and decoding the
// same file (bytes per second of the file, each way, by the wall clock:
// the tool runs in a process of its own).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../tests/web/web_fixture.h"
#include "web/web.h"

namespace {

constexpr size_t kFileBytes = 10u << 20;
// base64 characters per save64 request, a multiple of four as every chunk
// but the last must be.
constexpr size_t kChunkChars = 64u << 10;

// The file and its base64 text, made once in the controller's folder.
std::string prepare() {
    qxtest::writeFile("big.bin", qxweb::someBytes(kFileBytes));
    qxtest::RunResult r = qxtest::run({"base64", "-w0", "big.bin"}, ".", 60000);
    qxtest::writeFile("big.b64", r.out);
    return r.out;
}

std::vector<std::string> chunkRequests(const std::string& text) {
    std::vector<std::string> requests;
    for (size_t at = 0; at < text.size(); at += kChunkChars) {
        bool last = at + kChunkChars >= text.size();
        std::string idx = last ? "-1" : std::to_string(requests.size());
        requests.push_back("<rdom fcn=\"save64\" doc=\"copy.bin\" idx=\"" + idx + "\">" + text.substr(at, kChunkChars) +
                           "</rdom>");
    }
    return requests;
}

void BM_Save64Upload10MB(benchmark::State& state) {
    qxweb::Controller ctl;
    std::vector<std::string> requests = chunkRequests(prepare());
    std::string reply;
    for (auto _ : state) {
        for (const std::string& request : requests) {
            reply.clear();
            rdomHandler(request, reply);
        }
    }
    if (qxtest::readFile("copy.bin").size() != kFileBytes) state.SkipWithError("upload incomplete");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Save64Upload10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load64Download10MB(benchmark::State& state) {
    qxweb::Controller ctl;
    prepare();
    std::string reply;
    for (auto _ : state) {
        reply.clear();
        rdomHandler("<rdom fcn=\"load64\" doc=\"big.bin\"/>", reply);
        benchmark::DoNotOptimize(reply);
    }
    if (reply.size() < kFileBytes) state.SkipWithError("download failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Load64Download10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The system tool, its start included.
void systemBase64(benchmark::State& state, const std::vector<std::string>& argv) {
    qxweb::Controller ctl;
    prepare();
    for (auto _ : state) {
        qxtest::RunResult r = qxtest::run(argv, ".", 60000);
        if (r.exitCode != 0) state.SkipWithError("base64 failed");
        benchmark::DoNotOptimize(r.out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_SystemBase64Decode10MB(benchmark::State& state) { systemBase64(state, {"base64", "-d", "big.b64"}); }
BENCHMARK(BM_SystemBase64Decode10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SystemBase64Encode10MB(benchmark::State& state) { systemBase64(state, {"base64", "-w0", "big.bin"}); }
BENCHMARK(BM_SystemBase64Encode10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
