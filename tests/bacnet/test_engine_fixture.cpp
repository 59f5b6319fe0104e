// The tests' peer sockets: one bound to port 0 owns its port, so no other
// test process's socket, reuse or not, can be given it and take its
// datagrams.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

bool bindsWithReuse(const char* ip, uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

TEST(Peer, APeerOnPortZeroSharesItsPortWithNobody) {
    bactest::Peer peer;
    ASSERT_NE(peer.port(), 0);
    EXPECT_FALSE(bindsWithReuse("127.0.0.2", peer.port()));
    EXPECT_FALSE(bindsWithReuse("0.0.0.0", peer.port()));
}

}  // namespace
