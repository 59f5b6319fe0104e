// Ports for the program under test: below the kernel's ephemeral range,
// free for UDP and TCP on every address, and never handed to another test
// process while this one runs.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "test_support.h"

namespace {

int ephemeralLow() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    in >> low;
    return low;
}

bool bindsAlone(int port, int type) {
    int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

TEST(FreePort, BelowTheEphemeralRangeFreeAndNeverTwice) {
    std::set<int> seen;
    for (int i = 0; i < 150; ++i) {  // more than one block
        int port = qxtest::freePort();
        EXPECT_GE(port, 20000);
        EXPECT_LT(port, ephemeralLow()) << "a socket bound to port 0 could be given it";
        EXPECT_TRUE(seen.insert(port).second) << port;
        EXPECT_TRUE(bindsAlone(port, SOCK_DGRAM)) << port;
        EXPECT_TRUE(bindsAlone(port, SOCK_STREAM)) << port;
    }
}

// A second test process, started while this one holds its ports, is
// handed none of them.
TEST(FreePort, AnotherTestProcessIsNeverHandedThisOnesPorts) {
    std::set<int> ours;
    for (int i = 0; i < 100; ++i) ours.insert(qxtest::freePort());
    qxtest::TempDir dir;
    qxtest::RunResult r =
        qxtest::run({QX_RESERVE_PORTS_BIN, "300", "sh", "-c", "printf %s \"$QX_TEST_PORTS\""}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream in(r.out);
    std::set<int> theirs;
    for (std::string p; std::getline(in, p, ',');) theirs.insert(std::stoi(p));
    EXPECT_EQ(theirs.size(), 300u);
    for (int port : theirs) {
        EXPECT_EQ(ours.count(port), 0u) << port;
        EXPECT_LT(port, ephemeralLow()) << port;
    }
}

}  // namespace
