// The BACnet/IP datalink: one UDP socket on the BACnet port, BVLC framing,
// the listener thread, the refusals of BBMD requests and the foreign-device
// registration.
#pragma once

#include <atomic>
#include <cstdint>

struct frDeviceInfo;

// BVLC functions.
enum bvlc_function_t : uint8_t {
    kBvlcResult = 0x00,
    kBvlcWriteBdt = 0x01,
    kBvlcReadBdt = 0x02,
    kBvlcReadBdtAck = 0x03,
    kBvlcForwardedNpdu = 0x04,
    kBvlcRegisterForeignDevice = 0x05,
    kBvlcReadFdt = 0x06,
    kBvlcReadFdtAck = 0x07,
    kBvlcDeleteFdtEntry = 0x08,
    kBvlcDistributeBroadcast = 0x09,
    kBvlcOriginalUnicast = 0x0A,
    kBvlcOriginalBroadcast = 0x0B,
};
constexpr uint8_t kBvllType = 0x81;
constexpr int kBipFrameSize = 1500;

// Foreign-device registration states.
enum fdr_state_t : uint16_t {
    kFdrRegisterNow = 0,
    kFdrWaiting = 1,
    kFdrRegistered = 2,
    kFdrNoBbmd = 3,
};

// Module state; addresses and ports in network order.
extern int bipsock;
extern std::atomic<uint8_t> bipinitialized;
extern uint32_t OurIP;
extern uint32_t OurMask;  // the directed broadcast address
extern uint16_t BACnetIPport;
extern uint32_t BACnetIPbbmd;
extern uint32_t BACnetIPbbmdttl;
extern uint16_t bipmaxapdu;
extern int32_t OneSecond;
// Read by the time thread, whose broadcasts go through fd_transmit.
extern std::atomic<uint16_t> fdrstate;
extern uint16_t bvlcreply;
extern int32_t FDRtimer;
extern uint16_t FDRretry;
extern std::atomic<uint8_t> bipListenRunning;
extern std::atomic<uint8_t> bipListenFinished;

// Opens and binds the socket; 1 when bound.
int bipInit(const frDeviceInfo* di);
// mac null: Original-Broadcast-NPDU to the directed broadcast address.
void bipTransmit(const uint8_t* mac, uint16_t len, const uint8_t* npdu);
// Sends a whole BVLC frame to an address in wire form (IPv4, port).
void bipTransmitBVLC(const uint8_t* address, uint16_t len, const uint8_t* frame);
void bipWork(uint8_t elapsed);
uint16_t bipMaxAPDU();
uint16_t bipMaxRPDU();
// The listener thread.
void* bipListen(void* arg);
// Receives one datagram (waiting for it) and handles it under
// bac_data_mtx: its length, or -1 when the receive failed.
int bipReceiveDatagram();
// One received datagram (len octets, from source in wire form); called with
// bac_data_mtx held.
void bipReceive(const uint8_t* frame, int len, const uint8_t* source);
void bvlcWork(const uint8_t* frame, uint16_t len, const uint8_t* source);
void fd_second();
void fd_transmit(uint16_t len, uint8_t* frame);

// The two MAC forms of a B/IP peer.
void bipWireToMac(const uint8_t* wire, uint8_t* mac);
void bipMacToWire(const uint8_t* mac, uint8_t* wire);
