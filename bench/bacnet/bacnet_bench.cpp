// The running program over loopback, for ReadProperty of a Present_Value
// and ReadPropertyMultiple of 20 properties: latency p50/p99 at a steady
// 100 requests per second; a burst of 1,000 requests sent at once, with
// the requests answered and dropped and the answer time of one more sent
// right after the burst; and a flood of 80,000 ReadProperty in 10 s with
// the answer time of a request sent after it. The engine answers at most
// one request per 5 ms pass and drops the confirmed requests that have
// waited longer than its APDU timeout (3 s).
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/work_folder.h"
#include "../../tests/support/test_support.h"
#include "peer_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kSteadyRequests = 1000;
constexpr int kSteadyRate = 100;  // per second
constexpr int kBurst = 1000;
constexpr int kFlood = 80000;
constexpr int kFloodSeconds = 10;
constexpr int kReplyWaitMs = 30000;

std::string point(const std::string& name, int instance, const char* type, const char* chnType) {
    return "\t\t<chn_cfg name=\"" + name + "\" instance=\"" + std::to_string(instance) + "\">\n\t\t\t<bac_type>" +
           type + "</bac_type>\n\t\t\t<chn_type>" + chnType + "</chn_type>\n\t\t\t<bac_units>DEGREES_CELSIUS" +
           "</bac_units>\n\t\t\t<initial_val>21.5</initial_val>\n\t\t\t<bac_cov_inc>0.5</bac_cov_inc>\n" +
           "\t\t\t<bac_desc>Bench point " + name + "</bac_desc>\n\t\t</chn_cfg>\n";
}

std::string config() {
    return "<orv_cfg instance=\"77\" name=\"Bench device\">\n" + qxtest::defaultKeys() +
           "\t<unit_cfg type=\"PLATFORM\">\n" + point("AI1", 1, "ANALOG_INPUT", "INPUT_10A") +
           "\t</unit_cfg>\n\t<unit_cfg type=\"VIRTUAL\">\n" + point("AV1", 2, "ANALOG_VALUE", "VIRTUAL") +
           "\t</unit_cfg>\n</orv_cfg>\n";
}

Bytes frame(uint8_t invokeid, const Bytes& service) {
    Bytes f = {0x81, 0x0A, 0, 0, 0x01, 0x04, 0x00, 0x05, invokeid};
    f.insert(f.end(), service.begin(), service.end());
    f[2] = static_cast<uint8_t>(f.size() >> 8);
    f[3] = static_cast<uint8_t>(f.size());
    return f;
}

// ReadProperty of AV1's Present_Value.
const Bytes kReadPresentValue = {0x0C, 0x0C, 0x00, 0x80, 0x00, 0x02, 0x19, 0x55};

// ReadPropertyMultiple of 20 properties: 13 of AV1 and 7 of AI1.
Bytes readTwenty() {
    Bytes s = {0x0E, 0x0C, 0x00, 0x80, 0x00, 0x02, 0x1E};
    for (uint8_t p : {75, 77, 79, 85, 28, 111, 36, 81, 117, 87, 104, 22}) s.insert(s.end(), {0x09, p});
    s.insert(s.end(), {0x0A, 0x01, 0x73, 0x1F, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x1E});
    for (uint8_t p : {75, 77, 79, 85, 28, 111, 36}) s.insert(s.end(), {0x09, p});
    s.push_back(0x1F);
    return s;
}

class Client {
public:
    explicit Client(uint16_t devicePort) : m_fd(qxbench::openPeerSocket(devicePort, &m_to)) {}
    ~Client() { close(m_fd); }
    void send(uint8_t invokeid, const Bytes& service) {
        Bytes f = frame(invokeid, service);
        m_sent[invokeid].push_back(Clock::now());
        sendto(m_fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof m_to);
    }
    // Collects replies for up to waitMs; each ComplexACK's latency goes to
    // latencies. False when none came in time.
    bool receive(int waitMs, std::vector<double>* latencies) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) return false;
        uint8_t buf[2048];
        while (true) {
            ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) return true;
            if (n < 9 || buf[6] != 0x30) {
                ++m_refused;
                continue;
            }
            auto& times = m_sent[buf[7]];
            if (times.empty()) continue;
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - times.front()).count();
            times.pop_front();
            latencies->push_back(ms);
        }
    }
    int refused() const { return m_refused; }

private:
    sockaddr_in m_to{};  // before m_fd: its initialiser fills it
    int m_fd = -1;
    std::map<uint8_t, std::deque<Clock::time_point>> m_sent;
    int m_refused = 0;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

void steady(uint16_t port, const char* what, const Bytes& service) {
    Client c(port);
    std::vector<double> latencies;
    auto start = Clock::now();
    for (int i = 0; i < kSteadyRequests; ++i) {
        auto due = start + std::chrono::microseconds(1000000LL * i / kSteadyRate);
        while (Clock::now() < due) {
            int left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count());
            if (!c.receive(std::max(left, 0), &latencies)) break;
        }
        c.send(static_cast<uint8_t>(i), service);
    }
    auto end = Clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    while (latencies.size() < static_cast<size_t>(kSteadyRequests) && Clock::now() < end) c.receive(200, &latencies);
    std::printf("%-44s steady %d/s: p50 %6.2f ms  p99 %6.2f ms  (%d requests, %zu lost, %d refused)\n", what,
                kSteadyRate, percentile(latencies, 0.50), percentile(latencies, 0.99), kSteadyRequests,
                kSteadyRequests - latencies.size(), c.refused());
}

// Two requests after the load, each from a socket of its own: one sent as
// soon as the load has been sent, one 250 ms later.
constexpr int kLaterProbeMs = 250;
struct Probes {
    explicit Probes(uint16_t port) : rightAfter(port), later(port) {}
    void send(const Bytes& service) {
        rightAfter.send(0, service);
        std::this_thread::sleep_for(std::chrono::milliseconds(kLaterProbeMs));
        later.send(0, service);
    }
    Client rightAfter, later;
    std::vector<double> rightAfterMs, laterMs;
};

std::string answerTime(const std::vector<double>& ms) {
    char text[32];
    std::snprintf(text, sizeof text, ms.empty() ? "no answer" : "answered in %.0f ms", ms.empty() ? 0.0 : ms[0]);
    return text;
}

std::string probeFigures(const Probes& p) {
    return "a request sent right after: " + answerTime(p.rightAfterMs) + ", " + std::to_string(kLaterProbeMs) +
           " ms after: " + answerTime(p.laterMs);
}

// The replies to c and to the probes, read until the device has been quiet
// for 4 s (longer than its APDU timeout, after which nothing still queued
// is answered). Returns when c's last reply came.
Clock::time_point collect(Client& c, std::vector<double>* latencies, Probes& p) {
    auto end = Clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    auto quietSince = Clock::now();
    auto last = quietSince;
    while (Clock::now() < end && Clock::now() - quietSince < std::chrono::seconds(4)) {
        size_t before = latencies->size();
        c.receive(10, latencies);
        if (latencies->size() != before) last = quietSince = Clock::now();
        if (p.rightAfterMs.empty() && p.rightAfter.receive(0, &p.rightAfterMs)) quietSince = Clock::now();
        if (p.laterMs.empty() && p.later.receive(0, &p.laterMs)) quietSince = Clock::now();
    }
    return last;
}

void burst(uint16_t port, const char* what, const Bytes& service) {
    Client c(port);
    Probes probes(port);
    std::vector<double> latencies;
    auto start = Clock::now();
    for (int i = 0; i < kBurst; ++i) c.send(static_cast<uint8_t>(i), service);
    probes.send(service);
    auto last = collect(c, &latencies, probes);
    double seconds = std::chrono::duration<double>(last - start).count();
    std::printf("%-44s burst of %d: %zu answered in %5.2f s, %zu dropped (%d refused); %s\n", what, kBurst,
                latencies.size(), seconds, kBurst - latencies.size(), c.refused(), probeFigures(probes).c_str());
}

// A flood at a steady rate, its replies read while it runs. The request
// sent right after it may find the arrival queue still full and be refused.
void flood(uint16_t port, const Bytes& service) {
    Client c(port);
    Probes probes(port);
    std::vector<double> latencies;
    auto start = Clock::now();
    for (int i = 0; i < kFlood; ++i) {
        if (i % 8 == 0) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * kFloodSeconds * i / kFlood));
            c.receive(0, &latencies);
        }
        c.send(static_cast<uint8_t>(i), service);
    }
    probes.send(service);
    collect(c, &latencies, probes);
    std::printf("Flood of %d ReadProperty in %d s: %zu answered, %zu dropped; %s\n", kFlood, kFloodSeconds,
                latencies.size(), kFlood - latencies.size(), probeFigures(probes).c_str());
}

}  // namespace

int main() {
    qxtest::WorkFolder wf;
    wf.writeCfg("orv_cfg.xml", config());
    uint16_t port = static_cast<uint16_t>(qxtest::freePort());
    qxtest::Process program({QX_QUARVEX_BIN, "-build=3.1.0-KA-X", "-bac_ip=127.0.0.1:" + std::to_string(port),
                             "-bac_mask=255.0.0.0", "-web_port=" + std::to_string(qxtest::freePort()), "-no_browser"},
                            wf.path());
    if (!qxtest::waitFor(20000, [&] { return program.out().find("Entering main loop\n") != std::string::npos; })) {
        std::fprintf(stderr, "bench_bacnet: the program did not start\n%s", program.out().c_str());
        return 1;
    }
    const Bytes twenty = readTwenty();
    steady(port, "ReadProperty of a Present_Value", kReadPresentValue);
    steady(port, "ReadPropertyMultiple of 20 properties", twenty);
    burst(port, "ReadProperty of a Present_Value", kReadPresentValue);
    burst(port, "ReadPropertyMultiple of 20 properties", twenty);
    flood(port, kReadPresentValue);
    qxtest::writeFile(wf / "emu-kill", "");
    program.wait(20000);
    return 0;
}
