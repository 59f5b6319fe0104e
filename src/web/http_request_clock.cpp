// Each connection's request must arrive whole in time. The library's
// own timeout counts silence only, so a client that sends a header line
// now and then would hold its connection for ever, and enough of them
// would hold every connection the server has.
#include <sys/socket.h>

#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "web/http_private.h"

namespace {

// How often late requests are looked for.
constexpr uint32_t kWatchPeriodMs = 100;
constexpr uint32_t kRequestArrivalMs = kRequestArrivalS * 1000u;

// One per connection, from the library's start notice to its close
// notice; the fields under clockLock().
struct RequestClock {
    int fd;
    uint32_t startMs;
    bool awaiting;  // a request is on its way
    bool shut;      // shut down for being late
};

// The clocks of one server's connections and the most it holds at once.
struct ServerClocks {
    unsigned limit;
    std::unordered_set<RequestClock*> clocks;
};

plat_mutex* clockLock() {
    static plat_mutex* m = platMutexNew();
    return m;
}

// Every server started; never freed, as servers are never stopped.
std::vector<ServerClocks*>& servers() {
    static auto* all = new std::vector<ServerClocks*>;
    return *all;
}

RequestClock* clockOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<RequestClock*>(info->socket_context) : nullptr;
}

void setAwaiting(MHD_Connection* connection, bool awaiting) {
    RequestClock* clock = clockOf(connection);
    if (!clock) return;
    PlatLock lock(clockLock());
    clock->awaiting = awaiting;
    clock->startMs = platTickMs();
}

// Late: past the bound, or, while every connection of the server is taken
// and new clients wait, past the short bound.
bool late(const RequestClock& c, uint32_t now, bool crowded) {
    if (!c.awaiting || c.shut) return false;
    uint32_t waited = now - c.startMs;
    return waited >= kRequestArrivalMs || (crowded && waited >= kCrowdedArrivalMs);
}

// A shut-down socket reads as closed by the client, so the library
// closes the connection on its own thread. The descriptor is still the
// library's here: it is closed only after the close notice, which waits
// for the lock.
void shutLate() {
    uint32_t now = platTickMs();
    PlatLock lock(clockLock());
    for (ServerClocks* server : servers()) {
        bool crowded = server->clocks.size() >= server->limit;
        for (RequestClock* c : server->clocks) {
            if (!late(*c, now, crowded)) continue;
            shutdown(c->fd, SHUT_RDWR);
            c->shut = true;
        }
    }
}

void* watchClocks(void*) {
    for (;;) {
        platSleepMs(kWatchPeriodMs);
        shutLate();
    }
    return nullptr;
}

}  // namespace

void requestClockNotify(void* cls, MHD_Connection* connection, void** socket_context,
                        MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<ServerClocks*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (!info) return;
        auto* clock = new RequestClock{info->connect_fd, platTickMs(), true, false};
        PlatLock lock(clockLock());
        server->clocks.insert(clock);
        *socket_context = clock;
        return;
    }
    auto* clock = static_cast<RequestClock*>(*socket_context);
    if (!clock) return;
    {
        PlatLock lock(clockLock());
        server->clocks.erase(clock);
    }
    delete clock;
    *socket_context = nullptr;
}

void requestArrived(MHD_Connection* connection) { setAwaiting(connection, false); }

void replySent(MHD_Connection* connection) { setAwaiting(connection, true); }

void* startRequestClocks(unsigned limit) {
    static bool watching = false;
    if (!watching) {
        plat_thread_t id;
        if (platServiceThreadStart(&id, watchClocks, nullptr) != 0) return nullptr;
        watching = true;
    }
    auto* server = new ServerClocks{limit, {}};
    PlatLock lock(clockLock());
    servers().push_back(server);
    return server;
}
