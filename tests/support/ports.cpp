// Loopback ports no other test process can be handed. They lie below the
// kernel's ephemeral range, so no socket bound to port 0 is ever given
// one, and they are handed out in blocks: a test process holds a lock on
// one file per block for its whole life, so no other test process, of any
// build folder or ctest run, gets a port of its blocks.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace qxtest {

namespace {

constexpr int kFirstPort = 20000;
constexpr int kBlockPorts = 64;
constexpr int kFallbackEphemeralLow = 32768;
// Shared by every user and build folder, like the ports themselves.
constexpr const char kLockDir[] = "/tmp/qx-test-ports";

// The first port of the kernel's ephemeral range; where that range starts
// too low to leave room below it, the usual 32768.
int ephemeralLow() {
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    in >> low;
    return low >= kFirstPort + kBlockPorts ? low : kFallbackEphemeralLow;
}

// Locks the block that starts at first for the rest of the process's life.
bool reserveBlock(int first) {
    std::string path = std::string(kLockDir) + "/" + std::to_string(first);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);  // made by another user
    if (fd < 0) return false;
    fchmod(fd, 0666);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // the descriptor stays open: the lock with it
    close(fd);
    return false;
}

// Nothing has the port on any address, for UDP or TCP.
bool bindsNow(int port) {
    bool ok = true;
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ok = false;
        if (s >= 0) close(s);
    }
    return ok;
}

class PortBlocks {
public:
    // The first block, reserved as the process starts: its lock's
    // descriptor is then open before any test counts descriptors. Should
    // none be free, the first port asked for reports it.
    PortBlocks() {
        try {
            nextBlock();
        } catch (const std::runtime_error&) {
        }
    }
    int take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_next == m_end) nextBlock();
            int port = m_next++;
            if (bindsNow(port)) return port;
        }
    }

private:
    // Tries the blocks from one picked by the process id, so processes
    // started together rarely try the same files first.
    void nextBlock() {
        int blocks = (ephemeralLow() - kFirstPort) / kBlockPorts;
        mkdir(kLockDir, 0777);
        chmod(kLockDir, 01777);
        if (m_tried == 0) m_start = static_cast<int>(getpid() % blocks);
        while (m_tried < blocks) {
            int first = kFirstPort + (m_start + m_tried++) % blocks * kBlockPorts;
            if (reserveBlock(first)) {
                m_next = first;
                m_end = first + kBlockPorts;
                return;
            }
        }
        throw std::runtime_error("no free block of test ports: every one is held by another test process");
    }

    std::mutex m_mutex;
    int m_start = 0;
    int m_tried = 0;
    int m_next = 0;
    int m_end = 0;
};

PortBlocks blocks;

}  // namespace

int freePort() { return blocks.take(); }

}  // namespace qxtest
