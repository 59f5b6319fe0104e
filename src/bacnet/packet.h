// Peer addresses, the packet record that carries one NPDU through the
// engine, the packet allocator, FIFO queues, the MAC-port dispatch and the
// network layer.
#pragma once

#include <cstdint>

#include "bacnet/codec.h"
#include "core/util.h"

// MAC ports.
constexpr uint8_t kPortBip = 1;
constexpr uint8_t kPortMstp = 2;
// Largest APDU each datalink takes, and the standard B/IP UDP port.
constexpr uint16_t kBipMaxApdu = 1476;
constexpr uint16_t kMstpMaxApdu = 480;
constexpr uint16_t kDefaultBacnetPort = 47808;
constexpr uint8_t kBipMacLength = 6;

// A peer. A B/IP MAC is the IPv4 address followed by the UDP port with its
// low-order octet first.
struct frAddress {
    uint8_t port = 0;
    uint8_t maclen = 0;  // kUnboundMac: a device-table entry bound to no address
    uint8_t mac[8] = {};
    uint8_t rlen = 0;  // remote address length (SLEN or DLEN), 0 local
    uint8_t radr[8] = {};
    uint8_t spare = 0;
    uint16_t net = 0;  // SNET or DNET, 0 local
};

constexpr uint8_t kUnboundMac = 0xFF;

constexpr uint8_t kFlagAwaitingReply = 2;

struct frPacket {
    frPacket* next = nullptr;
    frAddress peer;        // the source of a received packet, the destination of a sent one
    uint16_t length = 0;   // received: APDU length; being built: NPDU length so far
    uint16_t bufsize = 0;  // the size asked of the allocator
    uint8_t* apdu = nullptr;
    frValue* result = nullptr;  // the caller's record of a confirmed client request
    union {
        uint32_t secondsleft = 0;  // a confirmed client request: its countdown
        uint32_t queuedms;         // a received packet: platTickMs when it was queued on alq
    };
    uint8_t spare = 0;
    uint8_t invokeid = 0;
    uint8_t service = 0;
    uint8_t flags = 0;
    uint8_t* npdu = nullptr;  // bufsize + kPacketSpare octets
    uint8_t bvlcfunc = 0;     // BVLC function of arrival
};

// Room for a reply header longer than the request's.
constexpr uint16_t kPacketSpare = 40;

// A FIFO of packets with its own lock; capacity 0 means no limit.
struct frQueue {
    frPacket* head = nullptr;
    frPacket* tail = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    mtx_handle_t mutex = nullptr;
};

// The arrival queue holds at most this many packets; later datagrams are
// dropped as if no packet could be allocated.
constexpr uint32_t kArrivalQueueCapacity = 4096;

// Confirmed client requests waiting at once: as many as there are invoke
// ids. A request beyond it is refused as if no packet could be allocated.
constexpr uint32_t kConfirmedQueueCapacity = 256;

extern frQueue alq;       // received packets for the dispatcher
extern frQueue confirmq;  // confirmed client requests waiting for their reply

void frQueueInit(frQueue* q, uint32_t capacity);
// Appends at the tail: false (nothing done) when the queue is full.
bool PutQ(frQueue* q, frPacket* p);
frPacket* GetQ(frQueue* q);
// Packets in the queue now.
uint32_t CountQ(frQueue* q);
// Removes and returns the first packet for which match holds, leaving the
// others in their order; null when none does.
frPacket* TakeQ(frQueue* q, bool (*match)(const frPacket*, const void*), const void* arg);

void npoolInit();
// A packet with a zeroed NPDU buffer of len + kPacketSpare octets; null
// when either allocation fails.
frPacket* npoolGetPacket(uint16_t len);
void npoolFreePacket(frPacket* p);
uint16_t npoolNPDUsize(const frPacket* p);
// Packets allocated and not yet freed.
uint32_t npoolInUse();

// Byte utilities.
inline uint16_t flipw(uint16_t w) { return static_cast<uint16_t>(w << 8 | w >> 8); }
// The 16-bit number at p, high octet first.
inline uint16_t wordAt(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void frcpy(uint8_t* to, const uint8_t* from, uint32_t n);
void bytecpy(uint8_t* to, const uint8_t* from, uint16_t n);

struct frDeviceInfo;

// The transmit lock, taken around every macTransmit.
extern mtx_handle_t bac_mutex;

// MAC-port dispatch: port 1 is B/IP, port 2 (MS/TP) has no datalink.
int macInit(uint8_t port, const frDeviceInfo* di);
// mac null: broadcast.
void macTransmit(uint8_t port, const uint8_t* mac, uint16_t len, const uint8_t* npdu);
void macWork(uint8_t port, uint32_t elapsed);
uint16_t macMaxAPDU(uint8_t port);
uint16_t macMaxRPDU(uint8_t port);

// ---------------------------------------------------------------------------
// Network layer

// Receive entry of the datalinks: checks the network header and queues the
// APDU on alq.
void macReceiveIndicate(uint8_t awaitingReply, uint8_t port, uint8_t maclen, const uint8_t* mac, uint16_t npdulen,
                        const uint8_t* npdu, uint8_t bvlcfunc);

// The network header to a peer at q; returns where the APDU goes.
uint8_t* frNetworkHeader(uint8_t* q, const frAddress& to, bool expectingReply);

// Replies to a request, sent to its source through frSendReply. The packet
// is not freed.
void SendSACK(frPacket* p, uint8_t invokeid, uint8_t service);
void SendError(frPacket* p, uint8_t invokeid, uint8_t service, uint16_t errorClass, uint16_t errorCode);
void SendReject(frPacket* p, uint8_t invokeid, uint8_t reason);
void SendAbort(frPacket* p, uint8_t invokeid, uint8_t reason);
// The one way a reply leaves: the APDU after the reply network header, to
// p's source; nothing while communication is disabled. It is built in p's
// own buffer when it fits there, else in a packet of its own size (none to
// be had: Reject buffer-overflow instead). p stays the caller's.
void frSendReply(frPacket* p, const uint8_t* apdu, uint16_t len);
