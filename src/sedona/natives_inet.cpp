// Kit inet: TCP and UDP sockets of the Sedona application and SHA-1.
//
// Every socket is IPv4 and non-blocking, so no native waits for the
// network. The handle the application keeps in its socket object is an
// index into a bounded table of descriptors, never a descriptor or a host
// pointer itself.
#include "sedona/natives_inet.h"

#include <arpa/inet.h>
#include <nettle/sha1.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/data_access.h"
#include "platform/platform.h"

namespace {

// SocketRecord, the application's socket object.
constexpr uint32_t kSockClosed = 0;   // u8: 1 closed, 0 open
constexpr uint32_t kSockHandle = 4;   // i32: table handle, kNoHandle for none
constexpr uint32_t kSockAddress = 8;  // UDP only: inline source of the last datagram
constexpr uint32_t kTcpSocketSize = 8;

// InetAddressRecord: ten zero bytes, 0xFF 0xFF, the IPv4 address in network
// byte order.
constexpr uint32_t kInetAddressSize = 16;
constexpr uint32_t kInetAddressV4 = 12;
constexpr uint32_t kUdpSocketSize = kSockAddress + kInetAddressSize;

// DatagramRecord.
constexpr uint32_t kDgramAddress = 0;  // reference to an InetAddressRecord
constexpr uint32_t kDgramPort = 4;
constexpr uint32_t kDgramBuf = 8;  // reference to the byte array
constexpr uint32_t kDgramOffset = 12;
constexpr uint32_t kDgramLength = 16;
constexpr uint32_t kDatagramSize = 20;

constexpr int32_t kNoHandle = -1;
constexpr int32_t kNoPort = -1;
constexpr int kListenBacklog = 3;
constexpr int32_t kPacketSize = 512;  // both the largest and the ideal datagram
constexpr char kMulticastGroup[] = "239.255.18.76";

// One socket of the application. groupFd is the companion that receives the
// multicast group: a socket bound to a unicast address never sees it.
struct SocketSlot {
    int fd = -1;
    int groupFd = -1;
};
// Handle h is g_sockets[h - 1], so that a zero-filled socket object names
// no socket.
SocketSlot g_sockets[kInetMaxSockets];

void say(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}

bool inet_errorIsWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS; }

// ---------------------------------------------------------------------------
// The socket table.

SocketSlot* slotOf(int32_t handle) {
    if (handle < 1 || handle > kInetMaxSockets) return nullptr;
    SocketSlot* s = &g_sockets[handle - 1];
    return s->fd >= 0 ? s : nullptr;
}

// The descriptor behind a handle; -1 for none, on which every socket call
// fails with EBADF as on a closed descriptor.
int fdOf(int32_t handle) {
    SocketSlot* s = slotOf(handle);
    return s ? s->fd : -1;
}

// Puts a descriptor in a free slot: its handle, or kNoHandle (the
// descriptor closed, errno EMFILE) when the table is full.
int32_t adopt(int fd) {
    for (int i = 0; i < kInetMaxSockets; ++i) {
        if (g_sockets[i].fd >= 0) continue;
        g_sockets[i].fd = fd;
        return i + 1;
    }
    ::close(fd);
    errno = EMFILE;
    return kNoHandle;
}

// Not inherited by the outside programs the controller starts, so that none
// keeps a port of the application bound.
constexpr int kSocketFlags = SOCK_NONBLOCK | SOCK_CLOEXEC;

int32_t openSocket(int type) {
    int fd = ::socket(AF_INET, type | kSocketFlags, 0);
    return fd < 0 ? kNoHandle : adopt(fd);
}

void closeSlot(SocketSlot& s) {
    if (s.fd >= 0) ::close(s.fd);
    if (s.groupFd >= 0) ::close(s.groupFd);
    s = SocketSlot{};
}

void release(int32_t handle) {
    if (SocketSlot* s = slotOf(handle)) closeSlot(*s);
}

// ---------------------------------------------------------------------------
// The application's objects.

// True when size bytes at addr are the application's to write; otherwise
// the run ends (a null reference or one outside the arena).
bool record(SvmContext* vm, uint32_t addr, uint32_t size) {
    if (addr == 0) {
        svmFault(vm, kSvmFaultNull);
        return false;
    }
    if (!svmPtrW(vm, addr, size)) {
        svmFault(vm, kSvmFaultArena);
        return false;
    }
    return true;
}

// The length bytes at array + offset, or null (the run then ends) when they
// are not all inside the arena; a negative length never is.
uint8_t* bufferAt(SvmContext* vm, uint32_t array, int32_t offset, int32_t length, bool writable) {
    if (array == 0) {
        svmFault(vm, kSvmFaultNull);
        return nullptr;
    }
    uint32_t at = array + uint32_t(offset);
    uint8_t* p = nullptr;
    if (length >= 0) p = writable ? svmPtrW(vm, at, uint32_t(length)) : svmPtr(vm, at, uint32_t(length));
    if (!p) svmFault(vm, kSvmFaultArena);
    return p;
}

bool isClosed(SvmContext* vm, uint32_t sock) { return getByte(vm, sock, kSockClosed) != 0; }
int32_t handleOf(SvmContext* vm, uint32_t sock) { return getInt(vm, sock, kSockHandle); }

// Gives the object a new handle; a different socket it still held is closed
// rather than left open with nothing naming it.
void storeHandle(SvmContext* vm, uint32_t sock, int32_t handle) {
    int32_t old = handleOf(vm, sock);
    if (old != handle) release(old);
    setInt(vm, sock, kSockHandle, handle);
}

// 1 with the object open on the new handle, or 0 when there is none.
Cell openWith(SvmContext* vm, uint32_t sock, int32_t handle) {
    if (handle == kNoHandle) return zeroCell;
    storeHandle(vm, sock, handle);
    setByte(vm, sock, kSockClosed, 0);
    return oneCell;
}

void closeSocket(SvmContext* vm, uint32_t sock) {
    release(handleOf(vm, sock));
    setByte(vm, sock, kSockClosed, 1);
    setInt(vm, sock, kSockHandle, kNoHandle);
}

// ---------------------------------------------------------------------------
// Addresses.

// The BACnet interface address, parsed strictly: a dotted quad, and not the
// wildcard, which would bind every interface.
bool bacnetAddress(in_addr* out) {
    return inet_pton(AF_INET, clientGetBacnetIP(), out) == 1 && out->s_addr != htonl(INADDR_ANY);
}

sockaddr_in ipv4(in_addr addr, int32_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = addr;
    a.sin_port = htons(uint16_t(port));
    return a;
}

// Binds to the BACnet interface address and the port: 0, or -1 with errno.
int inet_bind(int fd, int32_t port) {
    say("Setting the SVM bind IP address to: %s\n", clientGetBacnetIP());
    in_addr ip;
    if (!bacnetAddress(&ip)) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    sockaddr_in a = ipv4(ip, port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : -1;
}

// The socket address of an InetAddressRecord (0: the wildcard) and a port;
// false when the record leaves the arena (the run then ends).
bool inet_toSockaddr(SvmContext* vm, uint32_t addr, int32_t port, sockaddr_in* out) {
    in_addr ip{htonl(INADDR_ANY)};
    if (addr != 0) {
        if (!record(vm, addr, kInetAddressSize)) return false;
        std::memcpy(&ip.s_addr, svmPtr(vm, addr + kInetAddressV4, 4), 4);
    }
    *out = ipv4(ip, port);
    return true;
}

// Writes the IPv4-mapped form of the source into the record (checked by the
// caller) and gives the port.
int32_t inet_fromSockaddr(SvmContext* vm, uint32_t addr, const sockaddr_in& from) {
    uint8_t* p = svmPtrW(vm, addr, kInetAddressSize);
    std::memset(p, 0, kInetAddressV4);
    p[10] = p[11] = 0xFF;
    std::memcpy(p + kInetAddressV4, &from.sin_addr.s_addr, 4);
    return ntohs(from.sin_port);
}

// ---------------------------------------------------------------------------
// Multicast.

// Joins the group on the BACnet interface through the slot's companion
// socket, bound to the group and the socket's own port; sends to the group
// leave through the same interface. 0 or the error number.
int joinGroup(SocketSlot& s) {
    in_addr iface, group;
    if (!bacnetAddress(&iface)) return EADDRNOTAVAIL;
    inet_pton(AF_INET, kMulticastGroup, &group);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(s.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return errno;
    if (local.sin_port == 0) return EINVAL;  // not bound yet: no port to receive on
    if (setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0) return errno;

    int g = s.groupFd;
    if (g < 0) {
        g = ::socket(AF_INET, SOCK_DGRAM | kSocketFlags, 0);
        if (g < 0) return errno;
        int one = 1;
        sockaddr_in at = ipv4(group, ntohs(local.sin_port));
        if (setsockopt(g, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            ::bind(g, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            int err = errno;
            ::close(g);
            return err;
        }
    }
    ip_mreq m{};
    m.imr_multiaddr = group;
    m.imr_interface = iface;
    if (setsockopt(g, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
        int err = errno;
        if (g != s.groupFd) ::close(g);
        return err;
    }
    s.groupFd = g;
    return 0;
}

// One datagram from fd into buf: its length, or -1 when none is waiting or
// on an error. A datagram longer than len is dropped whole and counts as
// nothing received, as on the controller, rather than cut short.
ssize_t receiveOne(int fd, uint8_t* buf, int32_t len, sockaddr_in* from) {
    if (fd < 0) return -1;
    ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size < 0) return -1;
    if (size > len) {
        ::recv(fd, nullptr, 0, 0);
        return -1;
    }
    socklen_t fromLen = sizeof *from;
    return ::recvfrom(fd, buf, size_t(len), 0, reinterpret_cast<sockaddr*>(from), &fromLen);
}

}  // namespace

// ---------------------------------------------------------------------------
// TcpSocket

Cell inet_TcpSocket_connect(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    sockaddr_in to;
    if (!record(vm, sock, kTcpSocketSize) || !inet_toSockaddr(vm, params[1].aval, params[2].ival, &to)) return zeroCell;
    if (platSocketStartup() != 0) return zeroCell;
    int32_t h = openSocket(SOCK_STREAM);
    if (h == kNoHandle) return zeroCell;
    if (::connect(fdOf(h), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && !inet_errorIsWouldBlock()) {
        release(h);
        return zeroCell;
    }
    storeHandle(vm, sock, h);  // stays closed until finishConnect sees it connected
    return oneCell;
}

Cell inet_TcpSocket_finishConnect(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (!record(vm, sock, kTcpSocketSize)) return zeroCell;
    int fd = fdOf(handleOf(vm, sock));
    if (fd < 0) return oneCell;  // nothing connecting: finished, not connected
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready == 0) return zeroCell;
    int err = 0;
    socklen_t len = sizeof err;
    if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err == 0 && !(p.revents & (POLLERR | POLLHUP))) setByte(vm, sock, kSockClosed, 0);
    return oneCell;
}

Cell inet_TcpSocket_write(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (!record(vm, sock, kTcpSocketSize)) return zeroCell;
    const uint8_t* buf = bufferAt(vm, params[1].aval, params[2].ival, params[3].ival, false);
    if (!buf) return zeroCell;
    // A peer that reset the connection gives EPIPE here, not a signal.
    ssize_t n = ::send(fdOf(handleOf(vm, sock)), buf, size_t(params[3].ival), MSG_NOSIGNAL);
    if (n >= 0) return intCell(int32_t(n));
    if (inet_errorIsWouldBlock()) return zeroCell;
    closeSocket(vm, sock);
    return negOneCell;
}

Cell inet_TcpSocket_read(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (!record(vm, sock, kTcpSocketSize)) return zeroCell;
    int32_t len = params[3].ival;
    uint8_t* buf = bufferAt(vm, params[1].aval, params[2].ival, len, true);
    if (!buf) return zeroCell;
    // Asking for nothing tells nothing about the peer; the connection stays.
    if (len == 0) return zeroCell;
    ssize_t n = ::recv(fdOf(handleOf(vm, sock)), buf, size_t(len), 0);
    if (n > 0) return intCell(int32_t(n));
    if (n < 0 && inet_errorIsWouldBlock()) return zeroCell;
    closeSocket(vm, sock);
    return negOneCell;
}

Cell inet_TcpSocket_close(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (record(vm, sock, kTcpSocketSize)) closeSocket(vm, sock);
    return zeroCell;
}

// ---------------------------------------------------------------------------
// TcpServerSocket

Cell inet_TcpServerSocket_bind(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (!record(vm, sock, kTcpSocketSize) || !isClosed(vm, sock)) return zeroCell;
    if (platSocketStartup() != 0) return zeroCell;
    int32_t h = openSocket(SOCK_STREAM);
    if (h == kNoHandle) return zeroCell;
    int fd = fdOf(h), one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 || inet_bind(fd, params[1].ival) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        release(h);
        return zeroCell;
    }
    return openWith(vm, sock, h);
}

Cell inet_TcpServerSocket_accept(SvmContext* vm, Cell* params) {
    uint32_t server = params[0].aval, sock = params[1].aval;
    if (!record(vm, server, kTcpSocketSize) || !record(vm, sock, kTcpSocketSize)) return zeroCell;
    int fd = ::accept4(fdOf(handleOf(vm, server)), nullptr, nullptr, kSocketFlags);
    return fd < 0 ? zeroCell : openWith(vm, sock, adopt(fd));
}

Cell inet_TcpServerSocket_close(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (record(vm, sock, kTcpSocketSize) && !isClosed(vm, sock)) closeSocket(vm, sock);
    return zeroCell;
}

// ---------------------------------------------------------------------------
// UdpSocket

Cell inet_UdpSocket_open(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (!record(vm, sock, kUdpSocketSize)) return zeroCell;
    if (platSocketStartup() != 0 || !isClosed(vm, sock) || handleOf(vm, sock) != kNoHandle) return zeroCell;
    return openWith(vm, sock, openSocket(SOCK_DGRAM));
}

Cell inet_UdpSocket_bind(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (!record(vm, sock, kUdpSocketSize) || isClosed(vm, sock)) return zeroCell;
    if (inet_bind(fdOf(handleOf(vm, sock)), params[1].ival) != 0) {
        say("  Failed to bind: %s\n", platErrorText(errno).c_str());
        return zeroCell;
    }
    return oneCell;
}

Cell inet_UdpSocket_join(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (!record(vm, sock, kUdpSocketSize) || isClosed(vm, sock)) return zeroCell;
    SocketSlot* s = slotOf(handleOf(vm, sock));
    int err = s ? joinGroup(*s) : EBADF;
    if (err != 0) {
        say("  Error joining multicast group %s: %s\n", kMulticastGroup, platErrorText(err).c_str());
        return zeroCell;
    }
    return oneCell;
}

Cell inet_UdpSocket_send(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval, dgram = params[1].aval;
    if (!record(vm, sock, kUdpSocketSize)) return zeroCell;
    if (isClosed(vm, sock)) {
        say("  send error! UDP socket is closed\n");
        return zeroCell;
    }
    if (dgram == 0 || !record(vm, dgram, kDatagramSize)) return zeroCell;
    uint32_t addr = getRef(vm, dgram, kDgramAddress), array = getRef(vm, dgram, kDgramBuf);
    if (addr == 0 || array == 0) return zeroCell;
    sockaddr_in to;
    if (!inet_toSockaddr(vm, addr, getInt(vm, dgram, kDgramPort), &to)) return zeroCell;
    int32_t len = getInt(vm, dgram, kDgramLength);
    const uint8_t* buf = bufferAt(vm, array, getInt(vm, dgram, kDgramOffset), len, false);
    if (!buf) return zeroCell;
    if (::sendto(fdOf(handleOf(vm, sock)), buf, size_t(len), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0) {
        say("  sendto error: %s\n", platErrorText(errno).c_str());
        return zeroCell;
    }
    return oneCell;
}

Cell inet_UdpSocket_receive(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval, dgram = params[1].aval;
    if (!record(vm, sock, kUdpSocketSize) || isClosed(vm, sock)) return zeroCell;
    if (dgram == 0 || !record(vm, dgram, kDatagramSize)) return zeroCell;
    uint32_t array = getRef(vm, dgram, kDgramBuf);
    if (array == 0) return zeroCell;
    int32_t offset = getInt(vm, dgram, kDgramOffset), len = getInt(vm, dgram, kDgramLength);
    uint8_t* buf = bufferAt(vm, array, offset, len, true);
    if (!buf) return zeroCell;

    // Unicast first, then the group.
    SocketSlot* s = slotOf(handleOf(vm, sock));
    sockaddr_in from{};
    ssize_t n = s ? receiveOne(s->fd, buf, len, &from) : -1;
    if (n < 0 && s) n = receiveOne(s->groupFd, buf, len, &from);

    bool got = n >= 0;
    uint32_t source = sock + kSockAddress;
    setRef(vm, dgram, kDgramAddress, got ? source : 0);
    setInt(vm, dgram, kDgramPort, got ? inet_fromSockaddr(vm, source, from) : kNoPort);
    setRef(vm, dgram, kDgramBuf, array);
    setInt(vm, dgram, kDgramOffset, offset);
    setInt(vm, dgram, kDgramLength, got ? int32_t(n) : 0);
    return got ? oneCell : zeroCell;
}

Cell inet_UdpSocket_close(SvmContext* vm, Cell* params) {
    uint32_t sock = params[0].aval;
    if (record(vm, sock, kUdpSocketSize) && !isClosed(vm, sock)) closeSocket(vm, sock);
    return zeroCell;
}

Cell inet_UdpSocket_maxPacketSize(SvmContext*, Cell*) { return intCell(kPacketSize); }
Cell inet_UdpSocket_idealPacketSize(SvmContext*, Cell*) { return intCell(kPacketSize); }

// ---------------------------------------------------------------------------
// Crypto

Cell inet_Crypto_sha1(SvmContext* vm, Cell* params) {
    int32_t len = params[2].ival;
    const uint8_t* in = bufferAt(vm, params[0].aval, params[1].ival, len, false);
    if (!in) return zeroCell;
    uint8_t* out = bufferAt(vm, params[3].aval, params[4].ival, SHA1_DIGEST_SIZE, true);
    if (!out) return zeroCell;
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, size_t(len), in);
    uint8_t digest[SHA1_DIGEST_SIZE];  // the output may overlap the input
    sha1_digest(&ctx, sizeof digest, digest);
    std::memcpy(out, digest, sizeof digest);
    return zeroCell;
}

// ---------------------------------------------------------------------------

void svmInetReset(SvmContext*) {
    for (SocketSlot& s : g_sockets) closeSlot(s);
}
