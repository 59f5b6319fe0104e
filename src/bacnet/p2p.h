// The peer-to-peer client: the remote servers of bac_servers.xml with their
// components, the two pollers that read and write the components' remote
// Present_Value one request at a time, and the halt handshake that lets
// other threads change the lists (the peer documents of the web pages).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bacnet/engine.h"
#include "core/point_table.h"

struct server_obj_t;

// One remote server (a "server" element of bac_servers.xml).
struct server_t {
    std::string name;
    frDevice device;
    uint8_t active = 0;               // 0: offline until retry_time
    uint32_t retry_time = 0;          // epoch seconds
    std::vector<server_obj_t*> objs;  // owned, in the order they were added
};

// One component: a remote object that is read or written. The documents
// read status, error and the values on the web thread while the BACnet
// thread writes them.
struct server_obj_t {
    server_t* owner = nullptr;
    std::string name;
    shared_t<int32_t> status;  // 1 the last request succeeded, 0 failed or offline
    shared_t<int32_t> error;   // reason of the last failure, 0 none or a time-out
    int32_t objtype = 0;
    int32_t objinst = 0;
    uint32_t objid = 0;      // objtype << 22 plus objinst
    uint8_t write_idle = 1;  // no value has been given for writing yet
    uint8_t write = 0;       // 1 writes the remote Present_Value, 0 reads it
    int32_t priority = 16;
    shared_t<uint32_t> val_io;  // wire side: float bits, or an unsigned integer
    shared_t<uint32_t> val_ws;  // control side, in the same form
};

// One poller: [0] B/IP (MAC port 1), [1] MS/TP (MAC port 2).
struct poll_data_t {
    int32_t state = 0;  // kPollerIdle or kPollerWaiting
    uint8_t port = 0;
    int32_t server = 0;  // index in server_list; the count: start a new cycle
    int32_t obj = 0;     // index in that server's objs
    frValue value;       // record of the outstanding request
    uint32_t delay = 0;  // milliseconds left before the next cycle
};
constexpr int32_t kPollerIdle = 0;
constexpr int32_t kPollerWaiting = 1;

// pollState.
constexpr int32_t kPollRunning = 0;
constexpr int32_t kPollHalting = 1;
constexpr int32_t kPollHalted = 2;

// Defaults of p2p_poll_delay (milliseconds) and p2p_retry_delay (seconds).
constexpr uint32_t kDefaultPollDelayMs = 1000;
constexpr uint32_t kDefaultRetryDelayS = 10;
// Servers read from bac_servers.xml; later ones are left out.
constexpr size_t kMaxP2PServers = 256;
// A poller's waits for its reply count while deadlineWaiting is at most
// this; a longer wait takes the server offline.
constexpr int32_t kWaitsBeforeOffline = 5;
// The halt handshake waits in steps of kHandshakeStepMs, at most
// kHandshakeTimeoutMs for the BACnet thread to answer.
constexpr uint32_t kHandshakeStepMs = 50;
constexpr uint32_t kHandshakeTimeoutMs = 5000;

// Owned by the list; records live until the end of the process.
extern std::vector<server_t*> server_list;
// The slots through which the documents address components; null: empty.
extern std::vector<server_obj_t*> server_obj_vect;
extern poll_data_t pollData[2];
extern int32_t pollState;  // BACnet thread only
extern std::atomic<uint8_t> pollHaltFlag;
extern std::atomic<uint8_t> pollHalted;
extern std::atomic<uint8_t> bipHalted;
extern std::atomic<uint8_t> mstpHalted;
extern uint32_t last_now;
extern int32_t deadlineWaiting;
extern std::atomic<uint32_t> poll_delay;
extern std::atomic<uint32_t> retry_delay;

// The requests the pollers make; the client requests of the engine, or a
// test's stand-ins.
extern int (*p2pReadProperty)(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v);
extern int (*p2pWriteProperty)(const frDevice* d, uint32_t objid, uint32_t property, int32_t index, frValue* v);

// Fills a server record from the texts of a "server" element's children;
// 0, or -1 when it cannot be used (a B/IP record's localIP is not a dotted
// IPv4 address, or a remote address that does not fit).
struct p2p_server_texts_t {
    std::string name, deviceInstance, localIP, routed, mstp, network, remoteAddr;
};
int init_server_t(server_t* s, const p2p_server_texts_t& e);
// Re-reads p2p_poll_delay and p2p_retry_delay where present.
void updateBacnetTiming();
// Deletes every server with its components and empties both lists.
void p2pClearServers();

// One step of one poller: 1 while a request is outstanding, 0 when the
// cycle has ended or the wait was abandoned.
int poll_server(poll_data_t* p, uint32_t now, bool abort);
void takeServerOffline(server_t* s, uint32_t now);
// The remote types whose values are unsigned integers (the multi-state
// types and the accumulator); the others carry float bits.
bool p2pUnsignedType(int32_t objtype);

// The halt handshake with the BACnet thread. Halt: true once the pollers
// hold nothing of the lists (or cannot run), false when the BACnet thread
// did not answer in time; the halt request then stays set. Release:
// withdraws the request and waits for the pollers to restart.
bool haltPolling();
void releasePolling();
