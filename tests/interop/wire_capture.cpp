#include "wire_capture.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qxwire {

namespace {

// Markers go from this address to themselves: no test's traffic uses it,
// and a marker is never decoded as the port's BACnet/IP.
constexpr const char kMarkerIp[] = "127.0.0.254";
constexpr int kMarkerWaitMs = 20000;

// What the program at 127.0.0.1:port sends and what reaches it, and no
// other test's traffic that happens to use the same port number on
// another loopback address; and the capture's own markers.
std::string ownTraffic(uint16_t port, uint16_t markerPort) {
    std::string p = std::to_string(port);
    return "udp and ((src host 127.0.0.1 and src port " + p + ") or (dst port " + p +
           " and (dst host 127.0.0.1 or dst host 127.255.255.255)) or (src host " + kMarkerIp + " and src port " +
           std::to_string(markerPort) + "))";
}

}  // namespace

bool haveTshark() { return qxtest::run({"tshark", "--version"}, "/", 20000).exitCode == 0; }

Capture::Capture(const qxtest::TempDir& dir, uint16_t port)
    : m_file(dir / "wire.pcapng"),
      m_port(port),
      m_marker(kMarkerIp),
      m_tshark({"tshark", "-q", "-i", "lo", "-f", ownTraffic(port, m_marker.port()), "-w", m_file}, dir.path()) {
    EXPECT_TRUE(mark()) << "tshark did not start capturing";
}

// Sends markers until one is in the file: everything after the first one
// seen is captured, and everything before the last one sent is written.
bool Capture::mark() {
    static int marks = 0;  // unique in the process, so an older file never matches
    std::string token = "qx-capture-marker " + std::to_string(getpid()) + " " + std::to_string(++marks);
    bactest::Bytes marker(token.begin(), token.end());
    return qxtest::waitFor(kMarkerWaitMs, [&] {
        m_marker.sendTo(marker, m_marker.port(), kMarkerIp);
        return qxtest::readFile(m_file).find(token) != std::string::npos;
    });
}

std::string Capture::frames(const std::string& filter, const std::string& field) {
    stop();
    // The capture filter also admits packets sent to the port, so the sender is checked again
    // here.
    std::string f = "udp.srcport==" + std::to_string(m_port) + " && (" + filter + ")";
    qxtest::RunResult r = qxtest::run({"tshark", "-r", m_file, "-d", "udp.port==" + std::to_string(m_port) + ",bvlc",
                                       "-Y", f, "-T", "fields", "-e", "frame.number", "-e", "ip.dst", "-e", field},
                                      "/", 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

void Capture::stop() {
    if (m_stopped) return;
    m_stopped = true;
    EXPECT_TRUE(mark()) << "the capture did not catch up";
    ::kill(m_tshark.pid(), SIGINT);
    m_tshark.wait(20000);
}

size_t lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace qxwire
