// The benchmarks' BACnet peer: a UDP socket on 127.0.0.2, whose datagrams
// the device on 127.0.0.1 answers over loopback, with a receive buffer
// large enough for what a burst brings back.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>

namespace qxbench {

constexpr int kPeerReceiveBuffer = 8 * 1024 * 1024;

// The socket, and in *device the device's address on devicePort.
inline int openPeerSocket(uint16_t devicePort, sockaddr_in* device) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int size = kPeerReceiveBuffer;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    *device = sockaddr_in{};
    device->sin_family = AF_INET;
    device->sin_port = htons(devicePort);
    inet_pton(AF_INET, "127.0.0.1", &device->sin_addr);
    return fd;
}

}  // namespace qxbench
