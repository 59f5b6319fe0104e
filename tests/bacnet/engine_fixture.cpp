#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "../support/test_support.h"
#include "bacnet/bacnet.h"
#include "bacnet/bip.h"
#include "bacnet/engine.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "core/util.h"

namespace bactest {

namespace {

int noThread(plat_thread_t*, void* (*)(void*), void*) { return 11; }

}  // namespace

std::string runBacnetThreadWithoutListener() {
    if (!obj_data_mtx) mtxInit(&obj_data_mtx);  // start-up creates it before the BACnet thread
    bacnetIP = "127.0.0.1";
    bacnetPort = std::to_string(qxtest::freePort());
    bacnetNetmask = "255.0.0.0";
    // A non-zero result means the thread was not created, so BacnetThread sees its listener fail;
    // the join below relies on it returning in that case.
    frStartListener = noThread;
    testing::internal::CaptureStdout();
    std::thread t([] { BacnetThread(nullptr); });
    t.join();
    return testing::internal::GetCapturedStdout();
}

uint16_t startEngine() {
    static uint16_t port = 0;
    if (port) return port;
    port = static_cast<uint16_t>(qxtest::freePort());
    bacnetIP = "127.0.0.1";
    bacnetPort = std::to_string(port);
    bacnetNetmask = "255.0.0.0";
    frStartup(kPortBip);
    if (!bipinitialized) throw std::runtime_error("engine socket not bound");
    return port;
}

// The first poll waits timeoutMs; once a datagram has come, 20 ms of silence ends the loop. A
// failed receive ends it too and is not counted.
int pump(int timeoutMs) {
    int count = 0;
    pollfd p{bipsock, POLLIN, 0};
    while (poll(&p, 1, count ? 20 : timeoutMs) == 1 && bipReceiveDatagram() >= 0) {
        {
            BacDataLock lock;
            while (alq.count) frMain();
        }
        ++count;
    }
    return count;
}

Peer::Peer(const char* ip, uint16_t port) : m_ip(ip) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // With address reuse Linux may give two sockets bound to port 0 the same
    // port, and the newer one gets the other's datagrams. A known port is
    // one this test process owns (freePort), shared on purpose with the
    // engine, which binds it with reuse too.
    int one = 1;
    if (port != 0) setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("peer bind failed");
    socklen_t len = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
}

Peer::~Peer() { close(m_fd); }

void Peer::sendTo(const Bytes& frame, uint16_t port, const char* ip) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, ip, &to.sin_addr);
    sendto(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

bool Peer::receive(Bytes* frame, int timeoutMs, sockaddr_in* from) const {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    uint8_t buffer[2048];
    sockaddr_in src{};
    socklen_t len = sizeof src;
    ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&src), &len);
    if (n < 0) return false;
    frame->assign(buffer, buffer + n);
    if (from) *from = src;
    return true;
}

void Peer::drain() const {
    Bytes ignored;
    while (receive(&ignored, 0)) {
    }
}

Bytes Peer::wire() const {
    in_addr a{};
    inet_pton(AF_INET, m_ip.c_str(), &a);
    Bytes w(6);
    std::memcpy(w.data(), &a.s_addr, 4);
    // Port 47808 (0xBAC0) gives BA C0 here and C0 BA in mac().
    w[4] = static_cast<uint8_t>(m_port >> 8);
    w[5] = static_cast<uint8_t>(m_port);
    return w;
}

Bytes Peer::mac() const {
    Bytes m = wire();
    std::swap(m[4], m[5]);
    return m;
}

Bytes exchange(const Peer& peer, const Bytes& frame, int timeoutMs) {
    // An answer left from an earlier exchange would otherwise be taken for this one.
    peer.drain();
    peer.sendTo(frame, startEngine());
    pump();
    Bytes reply;
    peer.receive(&reply, timeoutMs);
    return reply;
}

}  // namespace bactest
