// Slow senders against the real program: every round opens 64 connections
// from each of 33 loopback addresses (more than the server holds), each
// sending a header line a second and never ending its request, then times
// a logged-in GET from another address while they go on, and the time
// until the server has closed the last of them. Prints the median and the
// largest figure of the rounds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/web/raw_clients.h"
#include "../../tests/web/web_process.h"
#include "platform/platform.h"
#include "web/http_private.h"

namespace {

constexpr int kRounds = 5;
const unsigned kAddresses = kMaxConnections / kPerAddressConnections + 1;

struct Round {
    double getMs = -1;   // the logged-in GET, as curl timed it
    double lastMs = -1;  // from the first slow connection to the close of the last
};

Round runRound(qxweb::WebController& web, int round) {
    qxweb::Sockets s;
    qxweb::SlowSenders slow;
    for (unsigned a = 1; a <= kAddresses; ++a)
        for (unsigned i = 0; i < kPerAddressConnections; ++i)
            slow.add(s, "127.0." + std::to_string(10 + round) + "." + std::to_string(a), web.port(),
                     "GET / HTTP/1.1\r\n", "X-Slow: 1\r\n");
    Round r;
    std::thread user([&] {
        qxweb::HttpReply page =
            web.get("/", "owner:secret", {"--interface", "127.0.0.2", "--max-time", "120", "-w", "\n%{time_total}"});
        size_t nl = page.body.rfind('\n');
        if (page.status == 200 && nl != std::string::npos) r.getMs = std::atof(page.body.c_str() + nl + 1) * 1000;
    });
    bool closed = slow.trickleUntilClosed(1000, 4 * kRequestArrivalS * 1000 + 60000);
    user.join();
    if (closed && !slow.conns().empty()) {
        uint32_t last = 0;
        for (const auto& c : slow.conns()) last = std::max(last, c.closedMs - slow.conns().front().openedMs);
        r.lastMs = last;
    }
    return r;
}

void print(const char* label, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-44s median %8.1f ms   largest %8.1f ms\n", label, v[v.size() / 2], v.back());
}

}  // namespace

int main() {
    if (platRaiseDescriptorLimit() < 2400) {
        std::fprintf(stderr, "needs 2400 descriptors\n");
        return 1;
    }
    qxweb::WebController web;
    if (!web.start()) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    std::vector<double> get, last;
    for (int i = 0; i < kRounds; ++i) {
        Round r = runRound(web, i);
        if (r.getMs < 0 || r.lastMs < 0) {
            std::fprintf(stderr, "round %d: no answer, or a slow connection left open\n", i);
            return 1;
        }
        get.push_back(r.getMs);
        last.push_back(r.lastMs);
    }
    std::printf("%u slow connections (%u addresses x %u), %d rounds\n", kAddresses * kPerAddressConnections, kAddresses,
                kPerAddressConnections, kRounds);
    print("logged-in GET from another address", get);
    print("until the last slow connection is closed", last);
    return 0;
}
