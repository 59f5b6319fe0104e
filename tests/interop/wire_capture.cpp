/*
 * Runs tshark on the loopback interface for one UDP port and queries the saved capture afterwards.
 * The constructor starts the capture and waits for its file; frames() first ends it through
 * stop(), then has a second tshark decode the file, so packets sent after the first frames() call
 * are not in any result.
 */
#include "wire_capture.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qxwire {

namespace {

// What the program at 127.0.0.1:port sends and what reaches it, and no
// other test's traffic that happens to use the same port number on
// another loopback address.
std::string ownTraffic(uint16_t port) {
    std::string p = std::to_string(port);
    return "udp and ((src host 127.0.0.1 and src port " + p + ") or (dst port " + p +
           " and (dst host 127.0.0.1 or dst host 127.255.255.255)))";
}

}  // namespace

bool haveTshark() { return qxtest::run({"tshark", "--version"}, "/", 20000).exitCode == 0; }

Capture::Capture(const qxtest::TempDir& dir, uint16_t port)
    : m_file(dir / "wire.pcapng"),
      m_port(port),
      m_tshark({"tshark", "-q", "-i", "lo", "-f", ownTraffic(port), "-w", m_file}, dir.path()) {
    qxtest::waitFor(20000, [&] {
        struct stat st {};
        return stat(m_file.c_str(), &st) == 0 && st.st_size > 0;
    });
    usleep(300 * 1000);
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
    // Packets just sent need time to reach tshark before SIGINT ends the capture.
    usleep(300 * 1000);
    ::kill(m_tshark.pid(), SIGINT);
    m_tshark.wait(20000);
}

size_t lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace qxwire
