// The web server under load: the rdom handler in-process, then the real
// program with wrk for 10 s each against an rdom get of a live point and a
// static 100 KB file (requests per second, p99 latency), and its resident
// memory before and after 10,000 mixed requests, which must stay flat.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "../../tests/web/web_fixture.h"
#include "../../tests/web/web_process.h"
#include "web/web.h"

namespace {

// Three kinds of measurement share one rdom body, this get of a live point: direct calls of
// rdomHandler, wrk runs against a started program, and single-connection requests that watch the
// program's memory. The last two obtain their own program from startProgram and give up with
// SkipWithError when it does not start. Results leave through state.counters, filled by cutting
// numbers out of wrk's printed report or out of the program's /proc status text. The wrk and
// memory benchmarks are fixed at one iteration, because a single pass already holds a whole load
// run.
const char kLivePointGet[] = "<rdom fcn=\"get\" doc=\"rtd\" path=\"obj[0]/val_scl\"/>";
const char kAuthHeader[] = "Authorization: Basic b3duZXI6c2VjcmV0";  // owner:secret
constexpr size_t kStaticSize = 100 * 1024;

// Calls the handler with no socket or HTTP around it. The controller state in ctl is built once,
// outside the timed loop, and has to outlive it.
void BM_RdomHandlerGetLivePoint(benchmark::State& state) {
    qxweb::Controller ctl;
    std::string reply;
    for (auto _ : state) {
        reply.clear();
        rdomHandler(kLivePointGet, reply);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_RdomHandlerGetLivePoint);

// The program on a working folder with the web fixture and a 100 KB file.
std::unique_ptr<qxweb::WebController> startProgram() {
    auto web = std::make_unique<qxweb::WebController>();
    // Written before start(), so the file is in place when the program begins to serve.
    qxtest::writeFile(*web / "html/static100k.bin", std::string(kStaticSize, 'q'));
    if (!web->start()) return nullptr;
    return web;
}

// strtod skips blanks after the label and stops at the first character that is not part of a
// number, so "VmRSS:   5120 kB" gives 5120. A missing label gives -1.
double numberAfter(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// wrk's latency lines read "99%   1.23ms"; the value in milliseconds.
double p99Ms(const std::string& text) {
    // When the heading is missing, find returns npos and adding 1 wraps to 0, so the whole text is
    // searched instead of substr throwing.
    std::istringstream in(text.substr(text.find("Latency Distribution") + 1));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string pct, value;
        l >> pct >> value;
        // Lines are chosen by their first word, which must be exactly "99%".
        if (pct != "99%") continue;
        double v = std::strtod(value.c_str(), nullptr);
        if (value.find("us") != std::string::npos) return v / 1000.0;
        if (value.find("ms") != std::string::npos) return v;
        // Seconds are what remains once us and ms are ruled out: "850.00us" gives 0.85, "1.23ms"
        // gives 1.23 and "1.20s" gives 1200.
        return v * 1000.0;
    }
    return -1.0;
}

// Path and script together define the load: the script sets method, body and headers for wrk,
// while the login comes from the command line. The program is started outside the timed loop.
void runWrk(benchmark::State& state, const std::string& path, const std::string& script) {
    auto web = startProgram();
    if (!web) {
        state.SkipWithError("the program did not start");
        return;
    }
    std::string lua = *web / "request.lua";
    qxtest::writeFile(lua, script);
    for (auto _ : state) {
        qxtest::RunResult r = qxtest::run(
            {"wrk", "-t2", "-c16", "-d10s", "--latency", "-H", kAuthHeader, "-s", lua, web->url(path)}, ".", 60000);
        // wrk can exit with 0 although the server answered with errors, so its report is searched
        // as well; the "Non-2xx" line appears there when such replies occurred.
        if (r.exitCode != 0 || r.out.find("Non-2xx") != std::string::npos) {
            state.SkipWithError(("wrk: " + r.out + r.err).c_str());
            return;
        }
        state.counters["requests_per_s"] = numberAfter(r.out, "Requests/sec:");
        state.counters["p99_ms"] = p99Ms(r.out);
    }
}

void BM_WrkRdomGetLivePoint(benchmark::State& state) {
    // The Lua string stands in single quotes because the rdom body contains double quotes. A body
    // with a single quote or a backslash would need escaping here.
    runWrk(state, "/",
           std::string("wrk.method = \"POST\"\nwrk.body = '") + kLivePointGet +
               "'\nwrk.headers[\"Content-Type\"] = \"text/xml\"\n");
}
BENCHMARK(BM_WrkRdomGetLivePoint)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WrkStaticFile100k(benchmark::State& state) { runWrk(state, "/static100k.bin", "wrk.method = \"GET\"\n"); }
BENCHMARK(BM_WrkStaticFile100k)->Iterations(1)->Unit(benchmark::kMillisecond);

// VmRSS is given in kB. The result is -1 when the status text has no such line, for instance after
// the process has gone.
long residentKb(int pid) {
    std::string status = qxtest::readFile("/proc/" + std::to_string(pid) + "/status");
    double kb = numberAfter(status, "VmRSS:");
    return static_cast<long>(kb);
}

// One request on a fresh connection; false when no status line came back.
bool request(int port, const std::string& text) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect skips the send. MSG_NOSIGNAL turns a connection closed by the server into a
    // failed send, where SIGPIPE would end the benchmark.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    std::string got;
    char buf[65536];
    ssize_t n;
    while (ok && (n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fd);
    // Any status counts as an answer, 401 and 404 included. The loop above reads until the server
    // closes, so the request text must ask for "Connection: close".
    return got.compare(0, 9, "HTTP/1.1 ") == 0;
}

// auth is a complete header line without its line end. Callers without a login pass some other
// header, since an empty string would end the headers early.
std::string post(const std::string& body, const std::string& auth) {
    return "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + auth +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string get(const std::string& path, const std::string& auth) {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + auth + "\r\n\r\n";
}

void BM_ResidentMemoryOver10000MixedRequests(benchmark::State& state) {
    auto web = startProgram();
    if (!web) {
        state.SkipWithError("the program did not start");
        return;
    }
    const std::string auth = kAuthHeader;
    const std::string mix[] = {
        get("/", auth),
        get("/static100k.bin", auth),
        get("/missing.html", auth),
        get("/", "X-None: 1"),
        post(kLivePointGet, auth),
        post("<rdom fcn=\"gete\" doc=\"rtd\" path=\"/\" mode=\"R\"/>", auth),
        post("<rdom fcn=\"set\" doc=\"webv\" path=\"c[0]/val\">4.5</rdom>", auth),
        post("<rdom fcn=\"rpc\" doc=\"rtd\"><unit>0</unit></rdom>", auth),
        post("<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"nowhere\"/>", auth),
        post("not xml", auth),
        post("<rdom fcn=\"fram\"/>", "X-None: 1"),
    };
    const size_t kinds = sizeof mix / sizeof mix[0];
    // Warm-up before the first reading, so that memory taken once on first use is not counted as
    // growth. 500 requests go through the 11 kinds 45 times and then send the first five again.
    for (int i = 0; i < 500; ++i) request(web->port(), mix[static_cast<size_t>(i) % kinds]);
    for (auto _ : state) {
        long before = residentKb(web->process().pid());
        int failed = 0;
        for (int i = 0; i < 10000; ++i)
            if (!request(web->port(), mix[static_cast<size_t>(i) % kinds])) ++failed;
        long after = residentKb(web->process().pid());
        state.counters["rss_before_kb"] = static_cast<double>(before);
        state.counters["rss_after_kb"] = static_cast<double>(after);
        state.counters["failed"] = failed;
        if (failed) state.SkipWithError("requests went unanswered");
        // The limit is 1024 kB over the 10,000 requests, about 0.1 kB for each, so even a small
        // leak per request shows.
        if (after - before > 1024) state.SkipWithError("resident memory grew by more than 1 MB");
    }
}
BENCHMARK(BM_ResidentMemoryOver10000MixedRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
