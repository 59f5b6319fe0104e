// COV with the analog subscription table at its largest, filled by real
// subscribers on loopback (32 sockets, one process id each, every one
// subscribed to all 128 analog values): the time from an rdom "rtd" write
// over HTTP to the notification on each subscriber's socket (p50, p99),
// the CPU the once-a-second scan costs with the table full against empty,
// and the memory per subscription (resident size with both tables at
// capacity 0 and at their largest, against the counted size). A change
// waits for the next scan, so the latency spreads over about a second.
#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/support/work_folder.h"
#include "bacnet/codec.h"
#include "bacnet/cov.h"
#include "core/object_table.h"
#include "peer_socket.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPoints = 128;
constexpr int kSubscribers = 32;
static_assert(kPoints * kSubscribers == kMaxCOVTableEntries, "the subscribers fill the analog table exactly");
constexpr int kFirstInstance = 100;
constexpr uint32_t kFirstProcessId = 1000;
constexpr uint32_t kLifetime = 3600;  // finite: every scan ages every entry
constexpr int kWindow = 64;           // SubscribeCOV requests in flight
constexpr int kFillLimitSeconds = 120;
constexpr int kChanges = 320;
constexpr int kChangesPerSecond = 64;  // each point changes every 2 s: one change per scan
constexpr int kCpuSeconds = 3;
constexpr int kSettleMs = 1000;
constexpr int kQuietMs = 1500;  // a scan and a half

int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string point(int k) {
    std::string name = "AV" + std::to_string(k + 1);
    return "\t\t<chn_cfg name=\"" + name + "\" instance=\"" + std::to_string(kFirstInstance + k) +
           "\">\n\t\t\t<bac_type>ANALOG_VALUE</bac_type>\n\t\t\t<chn_type>VIRTUAL</chn_type>\n"
           "\t\t\t<bac_units>DEGREES_CELSIUS</bac_units>\n\t\t\t<hoa_switch>AUTO</hoa_switch>\n"
           "\t\t\t<override_val>0</override_val>\n\t\t\t<initial_val>0</initial_val>\n"
           "\t\t\t<bac_cov_inc>0.5</bac_cov_inc>\n\t\t\t<bac_desc>Bench point " +
           name + "</bac_desc>\n\t\t</chn_cfg>\n";
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Both tables asked for the given capacity.
std::string config(int capacity) {
    std::string n = std::to_string(capacity);
    std::string keys = replaced(qxtest::defaultKeys(), "<bac_acov>4</bac_acov>", "<bac_acov>" + n + "</bac_acov>");
    keys = replaced(keys, "<bac_bcov>5</bac_bcov>", "<bac_bcov>" + n + "</bac_bcov>");
    std::string s = "<orv_cfg instance=\"77\" name=\"COV bench\">\n" + keys + "\t<unit_cfg type=\"VIRTUAL\">\n";
    for (int k = 0; k < kPoints; ++k) s += point(k);
    return s + "\t</unit_cfg>\n</orv_cfg>\n";
}

// The program in a working folder of its own, ended by the kill marker.
class Program {
public:
    explicit Program(int capacity) {
        m_wf.writeCfg("orv_cfg.xml", config(capacity));
        bacPort = static_cast<uint16_t>(qxtest::freePort());
        webPort = qxtest::freePort();
        m_proc = std::make_unique<qxtest::Process>(
            std::vector<std::string>{QX_QUARVEX_BIN, "-build=3.1.0-KA-X",
                                     "-bac_ip=127.0.0.1:" + std::to_string(bacPort), "-bac_mask=255.0.0.0",
                                     "-web_port=" + std::to_string(webPort), "-no_browser"},
            m_wf.path());
        started =
            qxtest::waitFor(20000, [&] { return m_proc->out().find("Entering main loop\n") != std::string::npos; });
        if (!started) std::fprintf(stderr, "bench_cov: the program did not start\n%s", m_proc->out().c_str());
    }
    ~Program() {
        qxtest::writeFile(m_wf / "emu-kill", "");
        if (m_proc->wait(20000) == -1) m_proc->kill();
    }
    int pid() const { return m_proc->pid(); }
    bool started = false;
    uint16_t bacPort = 0;
    int webPort = 0;

private:
    qxtest::WorkFolder m_wf;
    std::unique_ptr<qxtest::Process> m_proc;
};

// Resident size in kB.
long residentKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// CPU time of the process in ns from its utime and stime (clock ticks).
int64_t statCpuNs(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = text.rfind(')');
    if (at == std::string::npos) return -1;
    std::istringstream fields(text.substr(at + 2));
    std::string field;
    int64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return (utime + stime) * (1000000000 / sysconf(_SC_CLK_TCK));
}

// CPU time of all the process's threads in ns: the scheduler's own count,
// finer than the clock ticks of /proc/PID/stat, which serve where the
// kernel keeps no such count.
int64_t cpuNs(int pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    int64_t total = 0;
    bool counted = false;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        int64_t ns = 0;
        if (in >> ns) {
            total += ns;
            counted = true;
        }
    }
    if (d) closedir(d);
    return counted ? total : statCpuNs(pid);
}

double cpuMsPerSecond(int pid) {
    int64_t before = cpuNs(pid);
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(cpuNs(pid) - before) / 1e6 / seconds;
}

// What the device sent a subscriber.
struct Reply {
    enum Kind { kAck, kRefusal, kNotice, kOther } kind = kOther;
    int invokeid = -1;
    uint32_t instance = 0;  // a notification's object and value
    float value = 0;
    uint8_t errorClass = 0;
    int64_t arrivedNs = 0;
};

uint32_t octets(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// UnconfirmedCOVNotification: the monitored object [2] and the REAL after
// Present_Value in the list of values [4].
void parseNotice(const uint8_t* p, const uint8_t* end, Reply* r) {
    while (p < end && (*p & 0x0F) != 0x0E) {
        int len = *p & 0x07;
        if ((*p >> 4) == 2 && len == 4 && p + 5 <= end) r->instance = octets(p + 1, 4) & 0x3FFFFF;
        p += 1 + len;
    }
    static const uint8_t kPresentValueReal[] = {0x09, 0x55, 0x2E, 0x44};
    const uint8_t* at = std::search(p, end, kPresentValueReal, kPresentValueReal + sizeof kPresentValueReal);
    if (at + sizeof kPresentValueReal + 4 > end) return;
    uint32_t bits = octets(at + sizeof kPresentValueReal, 4);
    std::memcpy(&r->value, &bits, sizeof r->value);
    r->kind = Reply::kNotice;
}

Reply parse(const uint8_t* buf, size_t n, int64_t arrivedNs) {
    Reply r;
    r.arrivedNs = arrivedNs;
    if (n < 9 || buf[0] != 0x81 || buf[4] != 0x01 || buf[5] != 0x00) return r;
    const uint8_t* a = buf + 6;
    const uint8_t* end = buf + n;
    uint8_t type = a[0] >> 4;
    if (type == 2 && a[2] == kServiceSubscribeCOV) {
        r.kind = Reply::kAck;
        r.invokeid = a[1];
    } else if (type >= 5) {
        r.kind = Reply::kRefusal;
        r.invokeid = a[1];
        r.errorClass = type == 5 && a + 4 < end ? a[4] : 0;
    } else if (type == 1 && a[1] == 2) {
        parseNotice(a + 2, end, &r);
    }
    return r;
}

// A context tag of n octets (n below 5) holding v, high octet first.
void appendContext(Bytes& f, uint8_t tag, uint32_t v, int n) {
    f.push_back(static_cast<uint8_t>(tag << 4 | 0x08 | n));
    for (int i = n - 1; i >= 0; --i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One subscriber: a socket of its own on 127.0.0.2 and one process id.
class Subscriber {
public:
    Subscriber(uint16_t devicePort, uint32_t processid)
        : m_fd(qxbench::openPeerSocket(devicePort, &m_to)), m_processid(processid) {
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    ~Subscriber() { close(m_fd); }
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;
    int fd() const { return m_fd; }

    // SubscribeCOV-Request ::= SEQUENCE { subscriberProcessIdentifier [0],
    //   monitoredObjectIdentifier [1], issueConfirmedNotifications [2],
    //   lifetime [3] } of analog value point k, unconfirmed, invoke id k.
    void subscribe(int k) {
        Bytes f = {0x81, 0x0A, 0, 0, 0x01, 0x04, 0x00, 0x05, static_cast<uint8_t>(k), kServiceSubscribeCOV};
        appendContext(f, 0, m_processid, 4);
        appendContext(f, 1, makeObjectId(kTypeAnalogValue, static_cast<uint32_t>(kFirstInstance + k)), 4);
        appendContext(f, 2, 0, 1);
        appendContext(f, 3, kLifetime, 2);
        f[2] = static_cast<uint8_t>(f.size() >> 8);
        f[3] = static_cast<uint8_t>(f.size());
        sendto(m_fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof m_to);
    }

    // The datagrams waiting, with the time the kernel received each.
    void drain(std::vector<Reply>* out) {
        uint8_t buf[1500];
        char control[CMSG_SPACE(sizeof(timespec))];
        for (;;) {
            iovec iov{buf, sizeof buf};
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            ssize_t n = recvmsg(m_fd, &m, MSG_DONTWAIT);
            if (n < 0) return;
            int64_t arrived = nowNs();
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                arrived = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
            }
            out->push_back(parse(buf, static_cast<size_t>(n), arrived));
        }
    }

private:
    sockaddr_in m_to{};  // before m_fd: its initialiser fills it
    int m_fd = -1;
    uint32_t m_processid;
};

using Subscribers = std::vector<std::unique_ptr<Subscriber>>;

// Waits up to ms for any subscriber to have something to read.
void waitReadable(const Subscribers& subs, int ms) {
    std::vector<pollfd> fds;
    for (const auto& s : subs) fds.push_back({s->fd(), POLLIN, 0});
    poll(fds.data(), fds.size(), ms);
}

struct FillResult {
    int acked = 0, refused = 0, firstNotices = 0;
    double seconds = 0;
};

// Every subscriber subscribes to every point, kWindow requests in flight.
FillResult fill(Subscribers& subs) {
    FillResult r;
    const int total = kPoints * kSubscribers;
    int sent = 0;
    auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(kFillLimitSeconds);
    while (r.acked + r.refused < total && std::chrono::steady_clock::now() < deadline) {
        while (sent < total && sent - r.acked - r.refused < kWindow) {
            subs[static_cast<size_t>(sent / kPoints)]->subscribe(sent % kPoints);
            ++sent;
        }
        waitReadable(subs, 100);
        std::vector<Reply> got;
        for (auto& s : subs) s->drain(&got);
        for (const Reply& g : got) {
            r.acked += g.kind == Reply::kAck;
            r.refused += g.kind == Reply::kRefusal;
            r.firstNotices += g.kind == Reply::kNotice;
        }
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// One subscription more than the table holds: the error class of the
// answer (3, resources, expected), or -1 for anything else.
int oneMore(uint16_t devicePort) {
    Subscribers extra;
    extra.push_back(std::make_unique<Subscriber>(devicePort, kFirstProcessId + kSubscribers));
    extra[0]->subscribe(0);
    for (int waited = 0; waited < 3000; waited += 100) {
        waitReadable(extra, 100);
        std::vector<Reply> got;
        extra[0]->drain(&got);
        for (const Reply& g : got)
            if (g.kind == Reply::kRefusal)
                return g.errorClass;
            else if (g.kind == Reply::kAck)
                return -1;
    }
    return -1;
}

// One rdom request on a connection of its own; true on an ack.
bool rdomSet(int port, const std::string& path, const std::string& text) {
    return qxtest::postOnce(port, "<rdom fcn=\"set\" doc=\"rtd\" path=\"" + path + "\">" + text + "</rdom>") ==
           "<rdom rsp=\"ack\"/>";
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

struct Change {
    int64_t sentNs = 0;
    int64_t firstNs = 0, lastNs = 0;  // its notifications' arrivals
    int notices = 0;
};

// Change c writes 1000 + c to point c % kPoints: every value is new and
// differs from the point's last by far more than its increment.
float changeValue(int c) { return static_cast<float>(1000 + c); }

struct LatencyResult {
    std::vector<double> ms;      // one per notification
    std::vector<double> spread;  // per change: last arrival - first
    int refusedWrites = 0, unmatched = 0, missing = 0;
};

LatencyResult latency(const Program& p, Subscribers& subs) {
    std::vector<Change> changes(kChanges);
    std::map<std::pair<uint32_t, float>, int> byNotice;
    std::vector<Reply> got;
    LatencyResult r;
    auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kChanges; ++c) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * c / kChangesPerSecond));
        int k = c % kPoints;
        byNotice[{static_cast<uint32_t>(kFirstInstance + k), changeValue(c)}] = c;
        changes[static_cast<size_t>(c)].sentNs = nowNs();
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(changeValue(c)));
        if (!rdomSet(p.webPort, "obj[" + std::to_string(k) + "]/val_scl", text)) ++r.refusedWrites;
        for (auto& s : subs) s->drain(&got);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    for (auto& s : subs) s->drain(&got);
    for (const Reply& g : got) {
        auto it = g.kind == Reply::kNotice ? byNotice.find({g.instance, g.value}) : byNotice.end();
        if (it == byNotice.end()) {
            ++r.unmatched;
            continue;
        }
        Change& ch = changes[static_cast<size_t>(it->second)];
        r.ms.push_back(static_cast<double>(g.arrivedNs - ch.sentNs) / 1e6);
        ch.firstNs = ch.notices == 0 ? g.arrivedNs : std::min(ch.firstNs, g.arrivedNs);
        ch.lastNs = std::max(ch.lastNs, g.arrivedNs);
        ++ch.notices;
    }
    for (const Change& ch : changes) {
        r.missing += kSubscribers - ch.notices;
        if (ch.notices > 0) r.spread.push_back(static_cast<double>(ch.lastNs - ch.firstNs) / 1e6);
    }
    return r;
}

constexpr double kOctetsPerKb = 1024.0;

}  // namespace

int main() {
    long emptyKb = 0;
    {
        Program none(0);
        if (!none.started) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        emptyKb = residentKb(none.pid());
    }
    Program p(kMaxCOVTableEntries);
    if (!p.started) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    long fullKb = residentKb(p.pid());
    Subscribers subs;
    for (int s = 0; s < kSubscribers; ++s)
        subs.push_back(std::make_unique<Subscriber>(p.bacPort, kFirstProcessId + static_cast<uint32_t>(s)));
    double emptyCpu = cpuMsPerSecond(p.pid());

    FillResult f = fill(subs);
    int refusal = oneMore(p.bacPort);
    long filledKb = residentKb(p.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    std::vector<Reply> rest;
    for (auto& s : subs) s->drain(&rest);
    double fullCpu = cpuMsPerSecond(p.pid());
    LatencyResult l = latency(p, subs);

    const int entries = kMaxCOVTableEntries;
    std::printf("COV, analog table full: %d subscriptions (%d sockets x %d analog values), binary table empty\n",
                entries, kSubscribers, kPoints);
    std::printf("  filling: %d acknowledged, %d refused, %d first notifications in %.1f s; one more: %s\n", f.acked,
                f.refused, f.firstNotices, f.seconds,
                refusal == 3 ? "refused (resources)" : "NOT refused with resources");
    std::printf(
        "  rtd write -> notification: p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  (%d changes x %d subscribers: "
        "%zu notifications, %d missing, %d unexpected, %d writes refused)\n",
        percentile(l.ms, 0.50), percentile(l.ms, 0.99), percentile(l.ms, 1.0), kChanges, kSubscribers, l.ms.size(),
        l.missing, l.unmatched, l.refusedWrites);
    std::printf("  one change's %d notifications, first to last: p50 %.2f ms  p99 %.2f ms\n", kSubscribers,
                percentile(l.spread, 0.50), percentile(l.spread, 0.99));
    std::printf(
        "  CPU of the program: table empty %.2f ms/s, full %.2f ms/s: the scan of %d entries %.2f ms/s "
        "(%.2f us per subscription)\n",
        emptyCpu, fullCpu, entries, fullCpu - emptyCpu, (fullCpu - emptyCpu) * 1000.0 / entries);
    double perEntry = static_cast<double>(fullKb - emptyKb) * kOctetsPerKb / (2.0 * entries);
    std::printf(
        "  resident memory: capacity 0 %ld kB, capacity %d in both tables %ld kB (after filling one: %ld kB): "
        "%.0f octets per subscription; counted %zu\n",
        emptyKb, entries, fullKb, filledKb, perEntry, sizeof(frCOVNotice) + sizeof(uint32_t) + sizeof(uint8_t));
    return 0;
}
