// The pollers, stepped on the BACnet thread outside bac_data_mtx: each
// walks the servers of its MAC port component by component with one
// request outstanding at a time, keeps the outcome in the component, and
// takes a server that fails to answer offline for retry_delay seconds.
#include "bacnet/p2p.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_id.h"
#include "core/util.h"
#include "platform/table.h"

poll_data_t pollData[2];
int32_t pollState = kPollRunning;
std::atomic<uint8_t> bipHalted{0};
std::atomic<uint8_t> mstpHalted{0};
uint32_t last_now = 0;
int32_t deadlineWaiting = 0;

int (*p2pReadProperty)(const frDevice*, uint32_t, uint32_t, int32_t, frValue*) = frcReadProperty;
int (*p2pWriteProperty)(const frDevice*, uint32_t, uint32_t, int32_t, frValue*) = frcWriteProperty;

namespace {

constexpr uint32_t kWaitSleepUs = 100;

// How a component's value travels, by the remote object type.
enum p2p_kind_t { P2P_REAL, P2P_BINARY, P2P_UNSIGNED, P2P_OTHER };
struct p2p_type_t {
    int32_t objtype;
    p2p_kind_t read;   // what a read stores
    p2p_kind_t write;  // how a write sends
};
const p2p_type_t kP2PTypes[] = {
    {kTypeAnalogInput, P2P_REAL, P2P_REAL},
    {kTypeAnalogOutput, P2P_REAL, P2P_REAL},
    {kTypeAnalogValue, P2P_REAL, P2P_REAL},
    {kTypeBinaryInput, P2P_BINARY, P2P_REAL},
    {kTypeBinaryOutput, P2P_BINARY, P2P_BINARY},
    {kTypeBinaryValue, P2P_BINARY, P2P_BINARY},
    {kTypeMultiStateInput, P2P_UNSIGNED, P2P_UNSIGNED},
    {kTypeMultiStateOutput, P2P_UNSIGNED, P2P_UNSIGNED},
    {kTypeMultiStateValue, P2P_UNSIGNED, P2P_UNSIGNED},
    {kTypeAccumulator, P2P_UNSIGNED, P2P_UNSIGNED},
};

const p2p_type_t* typeOf(int32_t objtype) { return findRow(kP2PTypes, &p2p_type_t::objtype, objtype); }
p2p_kind_t readKind(int32_t objtype) {
    const p2p_type_t* t = typeOf(objtype);
    return t ? t->read : P2P_OTHER;
}
p2p_kind_t writeKind(int32_t objtype) {
    const p2p_type_t* t = typeOf(objtype);
    return t ? t->write : P2P_REAL;
}

float asFloat(uint32_t bits) {
    glv_t g(bits);
    return g.f;
}
uint32_t floatBits(float f) {
    glv_t g;
    g.f = f;
    return g.u;
}

plat_sem* semaphoreOf(uint8_t port) { return port == kPortMstp ? &bac_semaphore_mstp : &bac_semaphore; }

int32_t serverCount() { return static_cast<int32_t>(server_list.size()); }

// The component the poller stands on; null when the indices no longer
// name one.
server_obj_t* current(const poll_data_t* p) {
    if (p->server < 0 || p->server >= serverCount()) return nullptr;
    server_t* s = server_list[static_cast<size_t>(p->server)];
    if (p->obj < 0 || p->obj >= static_cast<int32_t>(s->objs.size())) return nullptr;
    return s->objs[static_cast<size_t>(p->obj)];
}

bool matchesRecord(const frPacket* request, const void* record) { return request->result == record; }

// An abandoned request is taken back from the engine, so no late reply
// can complete it into the record that the next request uses. A post of
// the port's semaphore left from before (a completion that came just ahead
// of the halt, or another requester's) is harmless: a post counts only
// while the record says completed.
void withdrawRequest(poll_data_t* p) {
    while (frPacket* request = TakeQ(&confirmq, matchesRecord, &p->value)) npoolFreePacket(request);
}

// The outcome is read from the poller's own record: the port's status
// word may already tell of another requester's completion.
void storeOutcome(poll_data_t* p, server_obj_t* o, uint32_t now) {
    o->status = 1;
    const frValue& v = p->value;
    if (v.type == kValueClientFailure) {
        o->status = 0;
        o->error = v.value == kOutcomeTimeout ? 0 : static_cast<int32_t>(v.value);
        takeServerOffline(o->owner, now);
        return;
    }
    if (o->write) return;
    switch (readKind(o->objtype)) {
        case P2P_REAL:
            o->val_io = v.value;
            break;
        case P2P_BINARY:
            o->val_io = floatBits(v.value != 0 ? 1.0f : 0.0f);
            break;
        case P2P_UNSIGNED:
            o->val_io = v.value;
            break;
        default:
            break;
    }
}

// The value of a write by the remote type; the empty marker of its kind
// relinquishes the remote priority slot with a Null.
void writeValue(frValue* v, const server_obj_t* o) {
    uint32_t io = o->val_io;
    v->priority = static_cast<uint8_t>(o->priority);
    switch (writeKind(o->objtype)) {
        case P2P_BINARY:
            if (asFloat(io) == kEmptyRealF || io == kEmptyBinary) break;
            v->type = kTagEnumerated;
            v->value = static_cast<uint32_t>(truncToInt32(asFloat(io)));
            return;
        case P2P_UNSIGNED:
            if (io == kEmptyUnsigned) break;
            v->type = kTagUnsigned;
            v->value = io;
            return;
        default:
            if (asFloat(io) == kEmptyRealF) break;
            v->type = kTagReal;
            v->value = io;
            return;
    }
    v->type = kTagNull;
    v->value = 0;
}

// Sends for the current component: true when a request is outstanding.
bool sendFor(poll_data_t* p) {
    server_obj_t* o = current(p);
    if (!o) return false;
    p->value = frValue{};
    o->error = 0;
    if (o->write && o->write_idle) return false;
    const frDevice* d = &o->owner->device;
    int rc;
    if (o->write) {
        writeValue(&p->value, o);
        rc = p2pWriteProperty(d, o->objid, kPidPresentValue, -1, &p->value);
    } else {
        rc = p2pReadProperty(d, o->objid, kPidPresentValue, -1, &p->value);
    }
    if (rc == kRequestSent) return true;
    o->error = static_cast<int32_t>(p->value.value);
    return false;
}

// Moves to the next component to send for: false when the cycle has
// ended. A server whose retry time has come is active again, whichever
// its port.
bool nextComponent(poll_data_t* p, uint32_t now) {
    if (p->server >= serverCount() || p->server < 0) {
        p->server = 0;
    } else {
        server_t* s = server_list[static_cast<size_t>(p->server)];
        if (s->active && ++p->obj < static_cast<int32_t>(s->objs.size())) return true;
        ++p->server;
    }
    for (; p->server < serverCount(); ++p->server) {
        server_t* s = server_list[static_cast<size_t>(p->server)];
        if (!s->active) {
            if (s->retry_time > now) continue;
            s->active = 1;
        }
        if (s->device.address.port != p->port || s->objs.empty()) continue;
        p->obj = 0;
        return true;
    }
    return false;
}

int walk(poll_data_t* p, uint32_t now) {
    while (nextComponent(p, now))
        if (sendFor(p)) return kPollerWaiting;
    return kPollerIdle;
}

// A wait that counts: the reply has not come (yet).
int stillWaiting(poll_data_t* p, uint32_t now) {
    if (deadlineWaiting <= kWaitsBeforeOffline) {
        platSleepUs(kWaitSleepUs);
        ++deadlineWaiting;
        return kPollerWaiting;
    }
    server_obj_t* o = current(p);
    if (o && o->owner->retry_time < now) takeServerOffline(o->owner, now);
    return kPollerWaiting;
}

void resetPoller(poll_data_t* p, uint8_t port) {
    p->state = kPollerIdle;
    p->port = port;
    p->server = serverCount();
    p->delay = 0;
}

void resetPollers() {
    resetPoller(&pollData[0], kPortBip);
    resetPoller(&pollData[1], kPortMstp);
}

// One poller's part of a running step.
void stepPoller(poll_data_t* p, uint32_t now, uint32_t elapsed) {
    if (p->state != kPollerWaiting) {
        if (p->delay > elapsed) {
            p->delay -= elapsed;
            return;
        }
        p->delay = 0;
        p->server = serverCount();
    }
    p->state = poll_server(p, now, false);
    if (p->state == kPollerIdle) p->delay = poll_delay;
}

// Halting ends every wait; the halt is complete within this one step.
void halt(uint32_t now) {
    for (poll_data_t& p : pollData)
        if (p.state == kPollerWaiting) p.state = poll_server(&p, now, true);
    bipHalted = 1;
    mstpHalted = 1;
    pollHalted = 1;
    pollState = kPollHalted;
}

}  // namespace

bool p2pUnsignedType(int32_t objtype) { return readKind(objtype) == P2P_UNSIGNED; }

void takeServerOffline(server_t* s, uint32_t now) {
    s->active = 0;
    s->retry_time = now + retry_delay;
    for (server_obj_t* o : s->objs) o->status = 0;
}

int poll_server(poll_data_t* p, uint32_t now, bool abort) {
    if (p->state == kPollerWaiting) {
        if (abort) {
            withdrawRequest(p);
            deadlineWaiting = 0;
            return kPollerIdle;
        }
        if (!platSemTryWait(semaphoreOf(p->port)) || p->value.status == kStatusPending) return stillWaiting(p, now);
        if (server_obj_t* o = current(p)) storeOutcome(p, o, now);
        deadlineWaiting = 0;
    } else if (abort) {
        return kPollerIdle;
    }
    return walk(p, now);
}

void initBacnetClientPolling() {
    for (server_t* s : server_list) frcDefineDevice(&s->device);
    resetPollers();
    pollState = kPollRunning;
    pollHalted = 0;
}

void bacnetClientPolling(uint32_t now) {
    if (emulatorMode) return;
    if (pollState == kPollHalted) {
        if (pollHaltFlag) return;
        resetPollers();
        pollState = kPollRunning;
        pollHalted = 0;
        return;
    }
    if (pollState == kPollRunning && pollHaltFlag) {
        pollHalted = 0;
        bipHalted = 0;
        mstpHalted = 0;
        pollState = kPollHalting;
    }
    if (pollState == kPollHalting) {
        halt(now);
        return;
    }
    uint32_t clock = static_cast<uint32_t>(msTime());
    uint32_t elapsed = clock - last_now;
    last_now = clock;
    stepPoller(&pollData[0], now, elapsed);
    if (mstp_enabled) stepPoller(&pollData[1], now, elapsed);
}
