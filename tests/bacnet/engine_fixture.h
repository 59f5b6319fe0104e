// The engine started once per test program on a free loopback port, and
// a peer socket on another loopback address.
#pragma once

#include <netinet/in.h>

#include <string>

#include "bacnet_test_util.h"

namespace bactest {

// Starts the engine (frStartup on port 1) once, bound to a free UDP port,
// with the IP 127.0.0.1 and the netmask 255.0.0.0. Returns the port.
uint16_t startEngine();

// Runs the BACnet thread (bound to a free loopback port) with a listener
// that cannot be started, to its end; returns what it printed.
std::string runBacnetThreadWithoutListener();

// What the listener and one dispatcher pass do: every datagram that has
// reached the engine's socket within timeoutMs (and those right behind it)
// goes through bipReceive, then frMain runs until the arrival queue is
// empty. Returns the number of datagrams.
int pump(int timeoutMs = 300);

// A UDP socket on a loopback address other than the engine's: on a port
// of its own (port 0), or on a port from freePort that it shares with the
// engine to receive broadcasts.
class Peer {
public:
    explicit Peer(const char* ip = "127.0.0.2", uint16_t port = 0);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void sendTo(const Bytes& frame, uint16_t port, const char* ip = "127.0.0.1") const;
    // The next datagram within timeoutMs; false when none came.
    bool receive(Bytes* frame, int timeoutMs = 1000, sockaddr_in* from = nullptr) const;
    // Drops whatever is waiting.
    void drain() const;
    uint16_t port() const { return m_port; }
    const std::string& ip() const { return m_ip; }
    // The peer as the engine holds it: IPv4 then the port, low octet first.
    Bytes mac() const;
    // The peer in wire form: IPv4 then the port, high octet first.
    Bytes wire() const;

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::string m_ip;
};

// Sends frame from peer to the engine, pumps, and returns the engine's
// answer to the peer (empty when none came within timeoutMs).
Bytes exchange(const Peer& peer, const Bytes& frame, int timeoutMs = 500);

}  // namespace bactest
