#include "raw_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"

namespace qxweb {

namespace {

// False once the server has closed the connection.
bool readOrClose(SlowSenders::Conn& c) {
    char buf[4096];
    ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
        c.got.append(buf, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    c.closed = true;
    c.closedMs = platTickMs();
    return false;
}

}  // namespace

Sockets::~Sockets() {
    for (int fd : m_fds) close(fd);
}

int Sockets::open(const std::string& local, int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, local.c_str(), &me.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    m_fds.push_back(fd);
    return fd;
}

size_t Sockets::openMany(const std::string& local, int port, size_t n) {
    size_t done = 0;
    for (size_t i = 0; i < n; ++i) done += open(local, port) >= 0 ? 1 : 0;
    return done;
}

void Sockets::closeOne(int fd) {
    m_fds.erase(std::find(m_fds.begin(), m_fds.end(), fd));
    close(fd);
}

bool SlowSenders::add(Sockets& s, const std::string& local, int port, const std::string& head,
                      const std::string& trickle) {
    // Read before connecting: the server may accept and start counting
    // before this thread runs again.
    uint32_t openedMs = platTickMs();
    int fd = s.open(local, port);
    if (fd < 0 || send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return false;
    m_conns.push_back({fd, openedMs, trickle, false, 0, ""});
    return true;
}

bool SlowSenders::trickleUntilClosed(uint32_t periodMs, uint32_t timeoutMs) {
    uint32_t start = platTickMs();
    uint32_t lastSent = start;
    size_t open = 0;
    for (const Conn& c : m_conns) open += c.closed ? 0 : 1;
    while (open > 0 && platTickMs() - start < timeoutMs) {
        std::vector<pollfd> fds;
        std::vector<Conn*> of;
        for (Conn& c : m_conns)
            if (!c.closed) {
                fds.push_back({c.fd, POLLIN, 0});
                of.push_back(&c);
            }
        poll(fds.data(), fds.size(), 100);
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0 && !readOrClose(*of[i])) --open;
        if (platTickMs() - lastSent < periodMs) continue;
        lastSent = platTickMs();
        for (Conn* c : of)
            if (!c->closed) send(c->fd, c->trickle.data(), c->trickle.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return open == 0;
}

}  // namespace qxweb
