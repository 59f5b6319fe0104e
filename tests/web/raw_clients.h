// Raw TCP clients of the web server for what curl cannot do: connections
// from chosen loopback addresses that stay idle, and connections that send
// their request a little at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxweb {

// Connections closed when the object goes away.
class Sockets {
public:
    Sockets() = default;
    ~Sockets();
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;
    // A connection to 127.0.0.1:port from a local address; -1 when it fails.
    int open(const std::string& local, int port);
    // Opens n connections from the address; how many succeeded.
    size_t openMany(const std::string& local, int port, size_t n);
    void closeOne(int fd);

private:
    std::vector<int> m_fds;
};

// Connections that send their request a little at a time, the way a
// slow attacker holds a server's connections, and what became of each.
class SlowSenders {
public:
    struct Conn {
        int fd;
        uint32_t openedMs;
        std::string trickle;  // sent again every period
        bool closed;
        uint32_t closedMs;
        std::string got;  // what the server sent
    };
    // Connects from local and sends head at once; false when the
    // connection fails.
    bool add(Sockets& s, const std::string& local, int port, const std::string& head, const std::string& trickle);
    // Sends each open connection its trickle every periodMs until the
    // server has closed them all; false when timeoutMs passes first.
    bool trickleUntilClosed(uint32_t periodMs, uint32_t timeoutMs);
    const std::vector<Conn>& conns() const { return m_conns; }

private:
    std::vector<Conn> m_conns;
};

}  // namespace qxweb
