// The B/IP socket: opening, sending NPDUs as BVLC frames, and the listener
// thread that hands received frames to BVLC and the network layer.
#include "bacnet/bip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "core/object_table.h"
#include "logging/log_repeat.h"
#include "logging/logging.h"

int bipsock = -1;
std::atomic<uint8_t> bipinitialized{0};
uint32_t OurIP = 0;
uint32_t OurMask = 0;
uint16_t BACnetIPport = htons(kDefaultBacnetPort);
uint16_t bipmaxapdu = kBipMaxApdu;
std::atomic<uint8_t> bipListenRunning{0};
std::atomic<uint8_t> bipListenFinished{0};

namespace {

// Room for a burst of a thousand requests or more while the listener is
// busy; the system's own limit applies unless the process may pass it.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

bool setOption(int level, int name, const void* value, socklen_t size) {
    return setsockopt(bipsock, level, name, value, size) == 0;
}

// Each failure leaves bipinitialized at 0. The Windows-only option that
// lets a datagram socket receive broadcasts is not needed here: a socket
// bound to the wildcard address receives them.
void openSocket() {
    bipsock = socket(AF_INET, SOCK_DGRAM, 0);
    if (bipsock < 0) {
        log_perror(LOG_ERROR, "bipInit:sktNew():");
        bipsock = -1;
        return;
    }
    int one = 1;
    if (!setOption(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one)) {
        close(bipsock);
        bipsock = -1;
        return;
    }
    if (!setOption(SOL_SOCKET, SO_BROADCAST, &one, sizeof one)) {
        log_perror(LOG_ERROR, "bipInit:sktBcast():");
        return;
    }
    linger l{1, 0};
    setOption(SOL_SOCKET, SO_LINGER, &l, sizeof l);
    int size = kReceiveBuffer;
#ifdef SO_RCVBUFFORCE
    if (!setOption(SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size))
#endif
        setOption(SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = BACnetIPport;
    if (bind(bipsock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        log_perror(LOG_ERROR, "bipInit:sktBind():");
        return;
    }
    bipinitialized = 1;
}

void sendTo(uint32_t ip, uint16_t port, const uint8_t* frame, uint16_t len, bool logFailure) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = port;
    // A reply goes to the address a frame names (a Forwarded-NPDU's origin
    // is any the sender writes), so a failure can repeat with every frame.
    static RepeatedLog failures(LOG_ERROR);
    ssize_t n = sendto(bipsock, frame, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n < 0 && logFailure) failures.writeError("BIP");
}

}  // namespace

void bipWireToMac(const uint8_t* wire, uint8_t* mac) {
    std::memcpy(mac, wire, 4);
    mac[4] = wire[5];
    mac[5] = wire[4];
}

void bipMacToWire(const uint8_t* mac, uint8_t* wire) { bipWireToMac(mac, wire); }

int bipInit(const frDeviceInfo* info) {
    OurIP = info->ipaddress;
    OurMask = info->broadcast;
    BACnetIPport = htons(info->udpport);
    BACnetIPbbmd = info->bbmd;
    BACnetIPbbmdttl = info->bbmdttl;
    bipmaxapdu = kBipMaxApdu;
    openSocket();
    return bipinitialized;
}

uint16_t bipMaxAPDU() { return bipmaxapdu; }
uint16_t bipMaxRPDU() { return static_cast<uint16_t>(bipmaxapdu - 1); }

// Original-Unicast-NPDU or Original-Broadcast-NPDU ::= 0x81, function, length, NPDU
void bipTransmit(const uint8_t* mac, uint16_t len, const uint8_t* npdu) {
    if (!bipinitialized || len > kBipFrameSize - 4) return;
    uint8_t frame[kBipFrameSize];
    uint16_t total = static_cast<uint16_t>(len + 4);
    frame[0] = kBvllType;
    frame[1] = mac ? kBvlcOriginalUnicast : kBvlcOriginalBroadcast;
    frame[2] = static_cast<uint8_t>(total >> 8);
    frame[3] = static_cast<uint8_t>(total);
    std::memcpy(frame + 4, npdu, len);
    if (mac) {
        uint8_t wire[6];
        bipMacToWire(mac, wire);
        uint32_t ip;
        std::memcpy(&ip, wire, 4);
        uint16_t port;
        std::memcpy(&port, wire + 4, 2);
        sendTo(ip, port, frame, total, true);
    } else {
        sendTo(OurMask, BACnetIPport, frame, total, true);
    }
    fd_transmit(total, frame);
}

void bipTransmitBVLC(const uint8_t* address, uint16_t len, const uint8_t* frame) {
    if (bipsock < 0) return;
    uint32_t ip;
    std::memcpy(&ip, address, 4);
    uint16_t port;
    std::memcpy(&port, address + 4, 2);
    sendTo(ip, port, frame, len, false);
}

void bipReceive(const uint8_t* frame, int len, const uint8_t* source) {
    if (len < 4 || len > kBipFrameSize || frame[0] != kBvllType) return;
    uint16_t length = wordAt(frame + 2);
    if (length <= 3 || length != static_cast<uint16_t>(len)) return;
    bvlcWork(frame, length, source);
    uint8_t mac[kBipMacLength];
    switch (frame[1]) {
        case kBvlcForwardedNpdu:
            // Replies go straight to the originating device, not the forwarder.
            if (length < 10) return;
            bipWireToMac(frame + 4, mac);
            macReceiveIndicate(0, kPortBip, kBipMacLength, mac, static_cast<uint16_t>(length - 10), frame + 10,
                               frame[1]);
            break;
        case kBvlcOriginalUnicast:
        case kBvlcOriginalBroadcast:
            bipWireToMac(source, mac);
            macReceiveIndicate(0, kPortBip, kBipMacLength, mac, static_cast<uint16_t>(length - 4), frame + 4, frame[1]);
            break;
        default:
            break;
    }
}

int bipReceiveDatagram() {
    static uint8_t buffer[kBipFrameSize];
    sockaddr_in from{};
    socklen_t fromlen = sizeof from;
    // MSG_TRUNC reports the whole length of a datagram that did not fit.
    ssize_t n = recvfrom(bipsock, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromlen);
    int err = errno;
    uint8_t source[6];
    std::memcpy(source, &from.sin_addr.s_addr, 4);
    std::memcpy(source + 4, &from.sin_port, 2);
    if (n > 0 && n <= kBipFrameSize) {
        BacDataLock lock;
        bipReceive(buffer, static_cast<int>(n), source);
    }
    errno = err;
    return n < 0 ? -1 : static_cast<int>(n);
}

void* bipListen(void*) {
    bipListenRunning = 1;
    bipListenFinished = 0;
    log_sys(LOG_INFO, "bipListen() thread running");
    // Without a bound socket every receive would fail at once: the
    // listener ends instead of spinning.
    while (bipListenRunning && bipinitialized)
        if (bipReceiveDatagram() < 0 && errno != EINTR) platSleepMs(1);
    bipListenFinished = 1;
    return nullptr;
}
