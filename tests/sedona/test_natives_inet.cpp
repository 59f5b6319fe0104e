// Kit inet called directly on a VM arena: sockets against real peers on
// loopback (socat, nc), the multicast group inside network namespaces, the
// RFC 3174 vectors, and the reset that closes what the application left open.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "sedona/natives_inet.h"
#include "svm_test_util.h"
#include "../support/test_support.h"

namespace {

using qxtest::waitFor;

constexpr int kWaitMs = 5000;
// The closed flag is byte 0, the handle bytes 4 to 7 and the source address bytes 8 to 23, so the
// size is 8 + 16 = 24. The helpers and several checks (s + 8) use these offsets directly, so a
// change of layout has to be made there too.
constexpr uint32_t kSocketSize = 24;  // closed, handle, inline source address
// Five fields of four bytes, at offsets 0, 4, 8, 12 and 16.
constexpr uint32_t kDatagramSize = 20;
constexpr int32_t kNoHandle = -1;

// Tests take this count before and after a step to see whether a native leaked or released a
// descriptor. With only 0, 1 and 2 open, the listing shows four names, because opendir holds one
// itself, and the result is 3.
int openDescriptors() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the listing's own
}

std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    // The high four bits come first, so the byte 0xd5 gives "d5".
    for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
    return s;
}

// Host-side copy of a datagram object. The address and the array are arena references, with 0 as
// null. Tests fill it by position, so the order of the fields is part of its use and follows the
// offsets that datagram() and fields() work with.
struct Datagram {
    uint32_t address;
    int32_t port;
    uint32_t array;
    int32_t offset;
    int32_t length;
};

class Inet : public ::testing::Test {
public:  // the helpers are used from the case tables' lambdas too
    void SetUp() override {
        // The natives need a loaded context with an arena, so a minimal program is run to its end
        // first. It only returns 0, and from then on the tests call the natives directly on what
        // it leaves in vm.
        svmtest::load(vm, svmtest::assembleText(svmtest::mainImage("LoadI0\nReturnPop", "", 0, 64)));
        ASSERT_EQ(vmRun(&vm), 0);
        // The bind natives take their interface from this global and not from a parameter. Tests
        // that need another address overwrite it after this point.
        bacnetIP = "127.0.0.1";
    }
    void TearDown() override {
        // The open sockets are not held in vm, as the null argument shows, so they would outlive
        // the fixture and use up handles and ports of later tests.
        svmInetReset(nullptr);
        bacnetIP.clear();
    }

    // Lays the parameters out as the cells a native reads. Signed values are passed through
    // uint32_t and keep their bits. The one cell too many keeps the pointer valid for natives
    // without parameters, such as maxPacketSize.
    int32_t call(NativeMethod f, std::vector<uint32_t> params = {}) {
        std::vector<Cell> cells(params.size() + 1);
        for (size_t i = 0; i < params.size(); ++i) cells[i].aval = params[i];
        return f(&vm, cells.data()).ival;
    }
    uint32_t alloc(uint32_t size) {
        uint32_t a = svmMalloc(&vm, size);
        // A helper that returns a value can't use ASSERT, which needs a void function, so a failed
        // allocation is recorded and the test goes on with address 0.
        EXPECT_NE(a, 0u);
        return a;
    }
    uint8_t* at(uint32_t addr, uint32_t len = 1) { return svmPtrW(&vm, addr, len); }

    // A socket object as its constructor leaves it: closed, no handle.
    uint32_t newSocket() {
        uint32_t s = alloc(kSocketSize);
        setByte(&vm, s, 0, 1);
        setInt(&vm, s, 4, kNoHandle);
        return s;
    }
    bool closed(uint32_t sock) { return getByte(&vm, sock, 0) != 0; }
    int32_t handle(uint32_t sock) { return getInt(&vm, sock, 4); }

    uint32_t address(const uint8_t (&v4)[4]) {
        uint32_t a = alloc(16);
        uint8_t* p = at(a, 16);
        p[10] = p[11] = 0xFF;
        std::memcpy(p + 12, v4, 4);
        return a;
    }
    uint32_t loopback() { return address({127, 0, 0, 1}); }
    // The text is copied without a terminating zero. A room larger than the text leaves space
    // behind it, so bytes("abc", 24) gives 24 bytes of which three are set.
    uint32_t bytes(const std::string& text, uint32_t room = 0) {
        uint32_t a = alloc(uint32_t(std::max<size_t>(text.size(), room)));
        std::memcpy(at(a, uint32_t(text.size())), text.data(), text.size());
        return a;
    }
    std::string text(uint32_t addr, int32_t len) {
        return std::string(reinterpret_cast<const char*>(svmPtr(&vm, addr, uint32_t(len))), size_t(len));
    }
    uint32_t datagram(const Datagram& d) {
        uint32_t a = alloc(kDatagramSize);
        setRef(&vm, a, 0, d.address);
        setInt(&vm, a, 4, d.port);
        setRef(&vm, a, 8, d.array);
        setInt(&vm, a, 12, d.offset);
        setInt(&vm, a, 16, d.length);
        return a;
    }
    Datagram fields(uint32_t dg) {
        return {getRef(&vm, dg, 0), getInt(&vm, dg, 4), getRef(&vm, dg, 8), getInt(&vm, dg, 12), getInt(&vm, dg, 16)};
    }

    // A UDP socket bound to port on the BACnet address.
    uint32_t udpBound(int port) {
        // The order is fixed: open takes the descriptor, and bind refuses an object that is still
        // closed.
        uint32_t s = newSocket();
        EXPECT_EQ(call(inet_UdpSocket_open, {s}), 1);
        EXPECT_EQ(call(inet_UdpSocket_bind, {s, uint32_t(port)}), 1);
        return s;
    }
    // Polls receive into a fresh datagram of room bytes until one arrives.
    uint32_t receive(uint32_t sock, int32_t room, int timeoutMs = kWaitMs) {
        uint32_t dg = datagram({0, 0, alloc(uint32_t(room)), 0, room});
        uint32_t array = getRef(&vm, dg, 8);
        waitFor(timeoutMs, [&] {
            // The length field is the room on the way in and the size received on the way out. An
            // attempt that finds nothing sets it to 0, so without this line the next attempt would
            // offer no room.
            setInt(&vm, dg, 16, room);
            return call(inet_UdpSocket_receive, {sock, dg}) == 1;
        });
        // The native may fill the array but must not replace the reference to it. After a timeout
        // the datagram is returned all the same, with the length 0 of the last attempt, for the
        // caller's checks to catch.
        EXPECT_EQ(getRef(&vm, dg, 8), array);
        return dg;
    }
    // A TCP socket connected to port on loopback, trying again while the
    // peer does not listen yet (each failed attempt finishes still closed).
    uint32_t tcpConnected(int port) {
        uint32_t s = newSocket();
        EXPECT_TRUE(waitFor(kWaitMs, [&] {
            // In the first round the object is closed already. In later rounds this puts it back
            // to closed and without a handle before connect is tried again.
            call(inet_TcpSocket_close, {s});
            EXPECT_EQ(call(inet_TcpSocket_connect, {s, loopback(), uint32_t(port)}), 1);
            // The inner wait only asks whether the attempt is over. finishConnect returns 1 for a
            // refused connection too, so success shows in the closed flag alone.
            waitFor(kWaitMs, [&] { return call(inet_TcpSocket_finishConnect, {s}) == 1; });
            return !closed(s);
        })) << "not connected";
        return s;
    }
    // Reads until want bytes came or the socket closed.
    std::string readAll(uint32_t sock, size_t want) {
        uint32_t buf = alloc(256);
        std::string got;
        // A result of 0 means nothing is waiting yet and keeps the loop going, while a negative
        // one means the socket has closed. Chunks of up to 256 bytes are appended, so the result
        // can be longer than want, or shorter after a timeout.
        waitFor(kWaitMs, [&] {
            int32_t n = call(inet_TcpSocket_read, {sock, buf, 0, 256});
            if (n > 0) got += text(buf, n);
            return n < 0 || got.size() >= want;
        });
        return got;
    }

    SvmContext vm;
    qxtest::TempDir tmp;
};

// A peer program, killed at the end of the test.
std::unique_ptr<qxtest::Process> peer(const std::vector<std::string>& argv, const std::string& cwd) {
    return std::make_unique<qxtest::Process>(argv, cwd);
}

// ---------------------------------------------------------------------------
// SHA-1

struct ShaRow {
    const char* what;
    std::string input;
    // How many copies of input form the one message that is hashed. TEST3 turns a single "a" into
    // 1,000,000 bytes, which the arena must hold in one piece together with the five bytes of
    // prefix.
    int repeat;
    const char* digest;
};

TEST_F(Inet, Sha1GivesTheRfc3174Digests) {
    const ShaRow rows[] = {
        {"TEST1", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"TEST2", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"TEST3", "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"TEST4", "0123456701234567012345670123456701234567012345670123456701234567", 10,
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {"empty input", "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const ShaRow& r : rows) {
        SCOPED_TRACE(r.what);
        std::string input;
        for (int i = 0; i < r.repeat; ++i) input += r.input;
        // Offsets on both sides: the digest lands at out + 3, input starts at + 5.
        uint32_t in = bytes("xxxxx" + input);
        uint32_t out = alloc(32);
        // The digest takes 20 bytes, out + 3 to out + 22. The filler at 2 and 23 must survive,
        // which shows that the native writes neither before nor behind its range.
        std::memset(at(out, 32), 0xEE, 32);
        EXPECT_EQ(call(inet_Crypto_sha1, {in, 5, uint32_t(input.size()), out, 3}), 0);
        EXPECT_EQ(hex(at(out + 3, 20), 20), r.digest);
        EXPECT_EQ(at(out)[2], 0xEE);
        EXPECT_EQ(at(out)[23], 0xEE);
        EXPECT_EQ(vm.fault, 0);
    }
}

TEST_F(Inet, Sha1OutputMayOverlapItsInput) {
    // The input is bytes 0 to 2 and the digest goes to bytes 1 to 20, over the "bc" of the input.
    // The result is right only if the input is consumed before the output is written. The room of
    // 24 holds the shifted digest.
    uint32_t buf = bytes("abc", 24);
    call(inet_Crypto_sha1, {buf, 0, 3, buf, 1});
    EXPECT_EQ(hex(at(buf + 1, 20), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The calling convention of the interpreter: five parameter cells, through a
// table of this kit under the ids the assembler knows by name.
TEST_F(Inet, Sha1RunsFromScodeThroughKitTwo) {
    // The position in this table is the method id. sha1 sits at 15 and join at 16, apart from the
    // other UDP methods, so sorting the entries would make the assembler's names reach the wrong
    // natives.
    static const NativeEntry kit2[] = {
        {inet_TcpSocket_connect, nullptr},
        {inet_TcpSocket_finishConnect, nullptr},
        {inet_TcpSocket_write, nullptr},
        {inet_TcpSocket_read, nullptr},
        {inet_TcpSocket_close, nullptr},
        {inet_TcpServerSocket_bind, nullptr},
        {inet_TcpServerSocket_accept, nullptr},
        {inet_TcpServerSocket_close, nullptr},
        {inet_UdpSocket_open, nullptr},
        {inet_UdpSocket_bind, nullptr},
        {inet_UdpSocket_send, nullptr},
        {inet_UdpSocket_receive, nullptr},
        {inet_UdpSocket_close, nullptr},
        {inet_UdpSocket_maxPacketSize, nullptr},
        {inet_UdpSocket_idealPacketSize, nullptr},
        {inet_Crypto_sha1, nullptr},
        {inet_UdpSocket_join, nullptr},
    };
    // The kits other than number 2 stay zeroed, so the program below can call nothing but the inet
    // natives.
    std::array<NativeKit, kNativeKitCount> table{};
    table[2] = NativeKit{kit2, uint16_t(sizeof kit2 / sizeof kit2[0])};
    SvmContext run;
    // The five pushes are the input "abc", its offset 0, its length 3, the data section as output
    // and the output offset 4. The program then returns 512 + 512 = 1024, and the digest is found
    // at data bytes 4 to 23.
    std::string body =
        "LoadStr s\nLoadI0\nLoadI3\nLoadDataAddr\nLoadI4\nCallNativeVoid inet::Crypto.sha1 5\n"
        "CallNative inet::UdpSocket.maxPacketSize 0\nCallNative inet::UdpSocket.idealPacketSize 0\nIntAdd\nReturnPop";
    ASSERT_EQ(svmtest::run(run, svmtest::mainImage(body, "str s \"abc\""), table.data()), 1024);
    EXPECT_EQ(hex(svmtest::dataBytes(run, 24).data() + 4, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// ---------------------------------------------------------------------------
// References and buffers the arena does not hold end the run.

struct FaultRow {
    const char* what;
    // Gets the fixture so that each row allocates its objects only when it runs. The value
    // returned is ignored, since the verdict is read from vm.fault.
    std::function<int32_t(Inet&)> act;
    int32_t fault;
};

TEST_F(Inet, BadReferencesAndRangesEndTheRun) {
    const uint32_t image = vm.codeBase + 4;  // read-only
    const FaultRow rows[] = {
        {"a null socket", [](Inet& t) { return t.call(inet_TcpSocket_close, {0}); }, kSvmFaultNull},
        {"a socket past the arena", [](Inet& t) { return t.call(inet_UdpSocket_open, {0xFFFFFF00u}); }, kSvmFaultArena},
        {"a write from a null array",
         [](Inet& t) {
             // The parameters are socket, array, offset and length. The socket is closed and still
             // a fault is expected, so a bad array may not be hidden by an early return for a
             // closed socket.
             return t.call(inet_TcpSocket_write, {t.newSocket(), 0, 0, 4});
         },
         kSvmFaultNull},
        {"a read longer than the array's arena",
         [](Inet& t) {
             return t.call(inet_TcpSocket_read, {t.newSocket(), t.alloc(8), 0, 1u << 30});
         },
         kSvmFaultArena},
        {"a read into the image",
         [image](Inet& t) {
             return t.call(inet_TcpSocket_read, {t.newSocket(), image, 0, 4});
         },
         kSvmFaultArena},
        {"a negative write length",
         [](Inet& t) {
             // As a signed length this is -1, as an unsigned one 4294967295. Either reading has to
             // end in a fault and not in a sum that wraps round to a valid range.
             return t.call(inet_TcpSocket_write, {t.newSocket(), t.alloc(8), 0, uint32_t(-1)});
         },
         kSvmFaultArena},
        {"a digest into the image",
         [image](Inet& t) {
             return t.call(inet_Crypto_sha1, {t.alloc(8), 0, 8, image, 0});
         },
         kSvmFaultArena},
        {"a digest input past the arena",
         [](Inet& t) {
             return t.call(inet_Crypto_sha1, {t.alloc(8), 0, 1u << 30, t.alloc(20), 0});
         },
         kSvmFaultArena},
        {"a datagram buffer past the arena",
         [](Inet& t) {
             // On a closed socket receive simply returns 0, so this row needs a bound one for the
             // buffer's range to be what decides.
             uint32_t s = t.udpBound(qxtest::freePort());
             return t.call(inet_UdpSocket_receive, {s, t.datagram({0, 0, t.alloc(8), 0, 1 << 30})});
         },
         kSvmFaultArena},
    };
    for (const FaultRow& r : rows) {
        SCOPED_TRACE(r.what);
        // Cleared for each row, so that a call which raises no fault can't pass on the one left by
        // the row before.
        vm.fault = 0;
        r.act(*this);
        EXPECT_EQ(vm.fault, r.fault);
        // Releases the socket that the receive row bound.
        svmInetReset(nullptr);
    }
    vm.fault = 0;
}

// ---------------------------------------------------------------------------
// TCP

TEST_F(Inet, TcpClientTalksToAnEchoPeer) {
    int port = qxtest::freePort();
    auto echo =
        peer({"socat", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr", "PIPE"}, tmp.path());
    uint32_t s = tcpConnected(port);
    EXPECT_GE(handle(s), 1);
    uint32_t msg = bytes("..hello");
    // Starts at offset 2, so the five bytes sent are "hello" without the two dots.
    EXPECT_EQ(call(inet_TcpSocket_write, {s, msg, 2, 5}), 5);
    EXPECT_EQ(readAll(s, 5), "hello");
    // For recv a result of 0 normally means that the peer has ended, but it is also the answer to
    // a length of 0. The native must tell them apart and leave the socket open here.
    EXPECT_EQ(call(inet_TcpSocket_read, {s, msg, 0, 0}), 0) << "a read of nothing";
    EXPECT_FALSE(closed(s));
    EXPECT_EQ(call(inet_TcpSocket_read, {s, msg, 0, 7}), 0) << "nothing waiting";
    EXPECT_EQ(call(inet_TcpSocket_close, {s}), 0);
    EXPECT_TRUE(closed(s));
    EXPECT_EQ(handle(s), kNoHandle);
}

TEST_F(Inet, ConnectWithoutListenerFinishesStillClosed) {
    int port = qxtest::freePort();
    uint32_t s = newSocket();
    int before = openDescriptors();
    EXPECT_EQ(call(inet_TcpSocket_connect, {s, loopback(), uint32_t(port)}), 1);
    // The attempt holds its descriptor from connect on, before its outcome is known.
    EXPECT_EQ(openDescriptors(), before + 1);
    EXPECT_TRUE(waitFor(kWaitMs, [&] { return call(inet_TcpSocket_finishConnect, {s}) == 1; }));
    EXPECT_TRUE(closed(s));
    // The answer has to stay 1 after a failure, otherwise an application that keeps polling would
    // wait forever on a connection already refused.
    EXPECT_EQ(call(inet_TcpSocket_finishConnect, {s}), 1) << "asked again";
    EXPECT_TRUE(closed(s));
    // A second connect on the same object does not leave the first descriptor behind.
    EXPECT_EQ(call(inet_TcpSocket_connect, {s, loopback(), uint32_t(port)}), 1);
    EXPECT_EQ(openDescriptors(), before + 1);
    call(inet_TcpSocket_close, {s});
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Inet, ReadAfterThePeerClosedClosesTheSocket) {
    int port = qxtest::freePort();
    // With /dev/null as its source, socat reaches the end of its input at once, so it accepts the
    // connection, sends nothing and closes.
    auto server =
        peer({"socat", "-u", "OPEN:/dev/null", "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1"}, tmp.path());
    uint32_t s = tcpConnected(port);
    uint32_t buf = alloc(16);
    int32_t n = 0;
    // The result is kept in n because 0 (nothing yet) and -1 (the peer has ended) must be told
    // apart after the wait.
    EXPECT_TRUE(waitFor(kWaitMs, [&] { return (n = call(inet_TcpSocket_read, {s, buf, 0, 16})) != 0; }));
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(closed(s));
    EXPECT_EQ(handle(s), kNoHandle);
}

// Without MSG_NOSIGNAL the second write would end this process with SIGPIPE.
TEST_F(Inet, WriteToAResetPeerFailsWithoutASignal) {
    int port = qxtest::freePort();
    uint32_t server = newSocket(), accepted = newSocket();
    ASSERT_EQ(call(inet_TcpServerSocket_bind, {server, uint32_t(port)}), 1);
    uint32_t s = tcpConnected(port);
    ASSERT_TRUE(waitFor(kWaitMs, [&] { return call(inet_TcpServerSocket_accept, {server, accepted}) == 1; }));
    call(inet_TcpSocket_close, {accepted});
    uint32_t msg = bytes("data");
    int32_t n = 0;
    // The first write can still return 4, since the kernel learns of the closed peer only from the
    // reset that answers it. A later write then fails, hence the loop.
    EXPECT_TRUE(waitFor(kWaitMs, [&] { return (n = call(inet_TcpSocket_write, {s, msg, 0, 4})) < 0; }));
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(closed(s));
    EXPECT_EQ(handle(s), kNoHandle);
}

TEST_F(Inet, ServerAcceptsPeersOnTheBacnetAddress) {
    int port = qxtest::freePort();
    uint32_t server = newSocket(), conn = newSocket();
    EXPECT_EQ(call(inet_TcpServerSocket_accept, {server, conn}), 0) << "not bound yet";
    testing::internal::CaptureStdout();
    ASSERT_EQ(call(inet_TcpServerSocket_bind, {server, uint32_t(port)}), 1);
    // Bind prints the address it is about to use, and the exact text is checked, so a change of
    // wording breaks this test and the refusal tests below.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Setting the SVM bind IP address to: 127.0.0.1\n");
    EXPECT_FALSE(closed(server));
    EXPECT_EQ(call(inet_TcpServerSocket_accept, {server, conn}), 0) << "nobody waiting";

    qxtest::writeFile(tmp / "in.txt", "from socat\n");
    auto sender = peer({"socat", "-u", "OPEN:in.txt", "TCP4:127.0.0.1:" + std::to_string(port)}, tmp.path());
    ASSERT_TRUE(waitFor(kWaitMs, [&] { return call(inet_TcpServerSocket_accept, {server, conn}) == 1; }));
    EXPECT_FALSE(closed(conn));
    EXPECT_EQ(readAll(conn, 11), "from socat\n");
    // Brings conn back to closed and without a handle, so that the same object can take the
    // connection from nc.
    call(inet_TcpSocket_close, {conn});

    // nc prints what it receives.
    auto nc = peer({"nc", "127.0.0.1", std::to_string(port)}, tmp.path());
    ASSERT_TRUE(waitFor(kWaitMs, [&] { return call(inet_TcpServerSocket_accept, {server, conn}) == 1; }));
    EXPECT_EQ(call(inet_TcpSocket_write, {conn, bytes("to nc\n"), 0, 6}), 6);
    EXPECT_TRUE(waitFor(kWaitMs, [&] { return nc->out() == "to nc\n"; })) << nc->out();

    EXPECT_EQ(call(inet_TcpServerSocket_close, {server}), 0);
    EXPECT_TRUE(closed(server));
    EXPECT_EQ(handle(server), kNoHandle);
}

TEST_F(Inet, ServerBindsOnlyTheBacnetAddress) {
    bacnetIP = "127.0.0.2";
    int port = qxtest::freePort();
    uint32_t server = newSocket();
    ASSERT_EQ(call(inet_TcpServerSocket_bind, {server, uint32_t(port)}), 1);
    uint32_t other = newSocket();
    call(inet_TcpSocket_connect, {other, loopback(), uint32_t(port)});
    EXPECT_TRUE(waitFor(kWaitMs, [&] { return call(inet_TcpSocket_finishConnect, {other}) == 1; }));
    EXPECT_TRUE(closed(other)) << "127.0.0.1 must not reach a socket bound to 127.0.0.2";
    uint32_t ours = newSocket();
    call(inet_TcpSocket_connect, {ours, address({127, 0, 0, 2}), uint32_t(port)});
    EXPECT_TRUE(waitFor(kWaitMs, [&] { return call(inet_TcpSocket_finishConnect, {ours}) == 1; }));
    EXPECT_FALSE(closed(ours));
}

TEST_F(Inet, ServerBindRefusesAnOpenObject) {
    uint32_t server = newSocket();
    // Sets up a mixed state, not closed but without a handle. Bind must refuse on the closed flag
    // alone and touch neither the handle nor any descriptor.
    setByte(&vm, server, 0, 0);
    int before = openDescriptors();
    EXPECT_EQ(call(inet_TcpServerSocket_bind, {server, uint32_t(qxtest::freePort())}), 0);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(handle(server), kNoHandle);
}

// Texts that would bind every interface, or that the socket library reads
// loosely, are no interface address.
TEST_F(Inet, BindRefusesAnythingButADottedQuad) {
    const char* const texts[] = {"",           "0",          "0.0.0.0",    "127.1",       "0x7f000001", "localhost",
                                 "127.0.0.1 ", " 127.0.0.1", "127.0.0.01", "127.0.0.1.5", "256.0.0.1"};
    for (const char* t : texts) {
        SCOPED_TRACE(std::string("\"") + t + "\"");
        bacnetIP = t;
        int before = openDescriptors();
        uint32_t server = newSocket();
        testing::internal::CaptureStdout();
        EXPECT_EQ(call(inet_TcpServerSocket_bind, {server, uint32_t(qxtest::freePort())}), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Setting the SVM bind IP address to: " + bacnetIP + "\n");
        EXPECT_TRUE(closed(server));
        EXPECT_EQ(openDescriptors(), before);

        uint32_t udp = newSocket();
        ASSERT_EQ(call(inet_UdpSocket_open, {udp}), 1);
        testing::internal::CaptureStdout();
        // Unlike the TCP bind, a refused UDP bind prints a second line with the system's error
        // text.
        EXPECT_EQ(call(inet_UdpSocket_bind, {udp, uint32_t(qxtest::freePort())}), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Setting the SVM bind IP address to: " + bacnetIP +
                                                              "\n  Failed to bind: " + std::strerror(EADDRNOTAVAIL) +
                                                              "\n");
        // Open had already taken a descriptor and a handle before bind was refused, and they are
        // given back here before the next text.
        call(inet_UdpSocket_close, {udp});
    }
}

// ---------------------------------------------------------------------------
// UDP

TEST_F(Inet, ReceiveWithNothingWaiting) {
    uint32_t s = udpBound(qxtest::freePort());
    uint32_t array = alloc(32);
    // Filled with values that differ from the expected ones, so the checks show what receive
    // clears: address to null, port to -1 and length to 0. The array and the offset must stay.
    // Offset 4 plus length 28 uses the 32 bytes exactly.
    uint32_t dg = datagram({loopback(), 1234, array, 4, 28});
    EXPECT_EQ(call(inet_UdpSocket_receive, {s, dg}), 0);
    Datagram d = fields(dg);
    EXPECT_EQ(d.address, 0u);
    EXPECT_EQ(d.port, -1);
    EXPECT_EQ(d.array, array);
    EXPECT_EQ(d.offset, 4);
    EXPECT_EQ(d.length, 0);
}

TEST_F(Inet, ReceiveGivesTheSourceInMappedForm) {
    // The sender is bound to a port picked in advance, so the reported source port can be compared
    // with a known number.
    int port = qxtest::freePort(), from = qxtest::freePort();
    uint32_t s = udpBound(port);
    qxtest::writeFile(tmp / "dgram", "hello udp");
    qxtest::run({"socat", "-u", "OPEN:dgram",
                 "UDP4-DATAGRAM:127.0.0.1:" + std::to_string(port) + ",bind=127.0.0.1:" + std::to_string(from)},
                tmp.path());
    uint32_t array = alloc(64);
    uint32_t dg = datagram({0, 0, array, 3, 61});
    ASSERT_TRUE(waitFor(kWaitMs, [&] { return call(inet_UdpSocket_receive, {s, dg}) == 1; }));
    Datagram d = fields(dg);
    // The address is a reference into the socket object, not a new allocation, so it describes the
    // latest datagram received on that socket.
    EXPECT_EQ(d.address, s + 8) << "the socket's inline address";
    EXPECT_EQ(d.port, from);
    EXPECT_EQ(d.array, array);
    EXPECT_EQ(d.offset, 3);
    EXPECT_EQ(d.length, 9);
    EXPECT_EQ(text(array + 3, 9), "hello udp");
    EXPECT_EQ(hex(at(s + 8, 16), 16), "00000000000000000000ffff7f000001");
}

// As on the controller: a datagram longer than the buffer is not received,
// and does not block the ones behind it.
TEST_F(Inet, ADatagramLongerThanTheBufferIsDroppedWhole) {
    int port = qxtest::freePort();
    uint32_t s = udpBound(port);
    qxtest::writeFile(tmp / "long", std::string(100, 'L'));
    qxtest::writeFile(tmp / "short", "short");
    for (const char* f : {"long", "short"})
        qxtest::run({"socat", "-u", std::string("OPEN:") + f, "UDP4-DATAGRAM:127.0.0.1:" + std::to_string(port)},
                    tmp.path());
    // The first datagram received is the short one, and the long one left
    // nothing in the buffer.
    uint32_t dg = receive(s, 50);
    Datagram d = fields(dg);
    ASSERT_EQ(d.length, 5);
    EXPECT_EQ(text(d.array, 5), "short");
    // These are bytes 5 to 49 of the 50 offered. Had the long datagram been cut to fit, the letter
    // L would stand here.
    EXPECT_EQ(text(d.array + 5, 45), std::string(45, '\0'));
}

TEST_F(Inet, SendReachesAPeer) {
    int port = qxtest::freePort();
    auto rx = peer({"socat", "-u", "UDP4-RECV:" + std::to_string(port) + ",bind=127.0.0.1", "STDOUT"}, tmp.path());
    uint32_t s = udpBound(qxtest::freePort());
    // Bit 16 is set on purpose and must be ignored: port 5000 would be passed as 70536, whose low
    // 16 bits are 5000 again. Offset 2 and length 7 select "to peer".
    uint32_t dg = datagram({loopback(), int32_t(port | 0x10000), bytes("xxto peer"), 2, 7});  // low 16 bits
    // UDP loses what is sent before socat has bound its port, so the datagram is repeated until it
    // shows up. Several copies may arrive, hence a search and not a comparison.
    EXPECT_TRUE(waitFor(kWaitMs, [&] {
        EXPECT_EQ(call(inet_UdpSocket_send, {s, dg}), 1);
        return rx->out().find("to peer") != std::string::npos;
    })) << rx->out();
}

TEST_F(Inet, SendAndReceiveRefuseWhatIsMissing) {
    uint32_t s = newSocket();
    // Complete in every field, so the refusals that follow can only come from the socket being
    // closed.
    uint32_t good = datagram({loopback(), 9, alloc(8), 0, 8});
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(inet_UdpSocket_send, {s, good}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  send error! UDP socket is closed\n");
    EXPECT_EQ(call(inet_UdpSocket_receive, {s, good}), 0);
    EXPECT_EQ(call(inet_UdpSocket_bind, {s, 9}), 0);
    EXPECT_EQ(call(inet_UdpSocket_join, {s}), 0);

    s = udpBound(qxtest::freePort());
    // On an open socket a null datagram, address or array is refused with 0, without output and
    // without a fault. A null socket reference, in contrast, ends the run.
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(inet_UdpSocket_send, {s, 0}), 0);
    EXPECT_EQ(call(inet_UdpSocket_send, {s, datagram({0, 9, alloc(8), 0, 8})}), 0);
    EXPECT_EQ(call(inet_UdpSocket_send, {s, datagram({loopback(), 9, 0, 0, 8})}), 0);
    EXPECT_EQ(call(inet_UdpSocket_receive, {s, 0}), 0);
    EXPECT_EQ(call(inet_UdpSocket_receive, {s, datagram({0, 9, 0, 0, 8})}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(vm.fault, 0);

    // Larger than any datagram: the system's own text, on one line.
    uint32_t huge = datagram({loopback(), 9, alloc(70000), 0, 70000});
    testing::internal::CaptureStdout();
    EXPECT_EQ(call(inet_UdpSocket_send, {s, huge}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("  sendto error: ") + std::strerror(EMSGSIZE) + "\n");
}

TEST_F(Inet, OpenRefusesAnObjectThatHoldsAHandle) {
    uint32_t s = newSocket();
    // Open demands both a set closed flag and no handle. This breaks the second condition alone,
    // and the lines below break the first alone.
    setInt(&vm, s, 4, 7);
    int before = openDescriptors();
    EXPECT_EQ(call(inet_UdpSocket_open, {s}), 0);
    setInt(&vm, s, 4, kNoHandle);
    setByte(&vm, s, 0, 0);
    EXPECT_EQ(call(inet_UdpSocket_open, {s}), 0) << "not closed";
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(call(inet_UdpSocket_maxPacketSize), 512);
    EXPECT_EQ(call(inet_UdpSocket_idealPacketSize), 512);
}

TEST_F(Inet, JoinBeforeBindFails) {
    uint32_t s = newSocket();
    ASSERT_EQ(call(inet_UdpSocket_open, {s}), 1);
    testing::internal::CaptureStdout();
    // The required order is open, bind, join. Without a bound port, join has to fail with EINVAL
    // and name the group in its message.
    EXPECT_EQ(call(inet_UdpSocket_join, {s}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("  Error joining multicast group 239.255.18.76: ") + std::strerror(EINVAL) + "\n");
}

// ---------------------------------------------------------------------------
// The table's bound and the reset.

TEST_F(Inet, SocketsAreBoundedAndAFreedHandleIsReused) {
    int before = openDescriptors();
    std::vector<uint32_t> socks;
    // Fills the table to its limit with one descriptor per socket. Handles start at 1, so 0 is not
    // a valid one.
    for (int i = 0; i < kInetMaxSockets; ++i) {
        socks.push_back(newSocket());
        ASSERT_EQ(call(inet_UdpSocket_open, {socks.back()}), 1) << i;
        EXPECT_GE(handle(socks.back()), 1);
    }
    EXPECT_EQ(openDescriptors(), before + kInetMaxSockets);
    uint32_t extra = newSocket();
    // With the table full, each of the three ways to get a socket must fail and also give up any
    // descriptor it had already made, which the unchanged count shows.
    EXPECT_EQ(call(inet_UdpSocket_open, {extra}), 0);
    EXPECT_EQ(call(inet_TcpServerSocket_bind, {extra, uint32_t(qxtest::freePort())}), 0);
    EXPECT_EQ(call(inet_TcpSocket_connect, {extra, loopback(), 9}), 0);
    EXPECT_EQ(openDescriptors(), before + kInetMaxSockets);
    EXPECT_TRUE(closed(extra));

    int32_t freed = handle(socks[10]);
    call(inet_UdpSocket_close, {socks[10]});
    EXPECT_EQ(call(inet_UdpSocket_open, {extra}), 1);
    // The entry just closed is the only free one, so the new socket can get no other handle.
    EXPECT_EQ(handle(extra), freed);
    svmInetReset(nullptr);
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(Inet, AcceptIntoAFullTableDropsTheConnection) {
    int port = qxtest::freePort();
    uint32_t server = newSocket(), conn = newSocket();
    ASSERT_EQ(call(inet_TcpServerSocket_bind, {server, uint32_t(port)}), 1);
    // The kernel completes the connection into the listen queue, so the client counts as connected
    // although accept has not been called yet.
    uint32_t client = tcpConnected(port);
    std::vector<uint32_t> fill;
    // Opens sockets until the first refusal. The server and the client already hold two entries,
    // so the loop doesn't assume how many are left.
    while (call(inet_UdpSocket_open, {fill.emplace_back(newSocket())}) == 1) {
    }
    int before = openDescriptors();
    EXPECT_EQ(call(inet_TcpServerSocket_accept, {server, conn}), 0);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(closed(conn));
    // The connection was taken from the queue and closed at once, so the client reads its end and
    // is not left waiting on a peer that nobody serves.
    EXPECT_EQ(readAll(client, 1), "") << "the peer sees the connection end";
    EXPECT_TRUE(closed(client));
}

TEST_F(Inet, ResetClosesEverySocketSoThePortsBindAgain) {
    int tcpPort = qxtest::freePort(), udpPort = qxtest::freePort();
    int before = openDescriptors();
    uint32_t server = newSocket(), conn = newSocket();
    ASSERT_EQ(call(inet_TcpServerSocket_bind, {server, uint32_t(tcpPort)}), 1);
    uint32_t client = tcpConnected(tcpPort);
    ASSERT_TRUE(waitFor(kWaitMs, [&] { return call(inet_TcpServerSocket_accept, {server, conn}) == 1; }));
    uint32_t udp = udpBound(udpPort);
    ASSERT_EQ(call(inet_UdpSocket_join, {udp}), 1);
    EXPECT_EQ(openDescriptors(), before + 5) << "server, client, accepted, UDP and its group companion";
    (void)client;

    svmInetReset(nullptr);
    // The count must also drop for the descriptor that join added, although the handle of no
    // socket object was checked for it.
    EXPECT_EQ(openDescriptors(), before);

    // The restarted application binds the same ports.
    uint32_t server2 = newSocket();
    // Connections just closed can linger in TIME_WAIT on this port, where a bind without
    // SO_REUSEADDR fails with "address in use". A restart must not have to wait for that.
    EXPECT_EQ(call(inet_TcpServerSocket_bind, {server2, uint32_t(tcpPort)}), 1);
    uint32_t udp2 = udpBound(udpPort);
    EXPECT_EQ(call(inet_UdpSocket_join, {udp2}), 1);
}

// ---------------------------------------------------------------------------
// The multicast group, in two network namespaces joined by a veth pair: the
// application's, whose BACnet interface is 10.213.0.1 and whose multicast
// route points at lo, so that only the BACnet interface chosen explicitly
// reaches the peer's namespace (10.213.0.2).

constexpr char kAppIp[] = "10.213.0.1";
constexpr char kPeerIp[] = "10.213.0.2";
constexpr char kGroup[] = "239.255.18.76";

class Namespaces {
public:
    // The process id in the names keeps test processes running at the same time from colliding.
    Namespaces() : m_app("qxinet" + std::to_string(getpid()) + "a"), m_peer("qxinet" + std::to_string(getpid()) + "p") {
        // The order matters: both namespaces must exist before the veth pair is created across
        // them, and an interface must be up before a route can use it. Each step has at least four
        // words, which the error text below counts on.
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", m_app},
            {"ip", "netns", "add", m_peer},
            {"ip", "-n", m_app, "link", "add", "qxa", "type", "veth", "peer", "name", "qxp", "netns", m_peer},
            {"ip", "-n", m_app, "addr", "add", std::string(kAppIp) + "/24", "dev", "qxa"},
            {"ip", "-n", m_app, "link", "set", "qxa", "up"},
            {"ip", "-n", m_app, "link", "set", "lo", "up"},
            {"ip", "-n", m_app, "link", "set", "lo", "multicast", "on"},
            {"ip", "-n", m_app, "route", "add", "224.0.0.0/4", "dev", "lo"},
            {"ip", "-n", m_peer, "addr", "add", std::string(kPeerIp) + "/24", "dev", "qxp"},
            {"ip", "-n", m_peer, "link", "set", "qxp", "up"},
            {"ip", "-n", m_peer, "route", "add", "224.0.0.0/4", "dev", "qxp"},
        };
        for (const auto& argv : steps) {
            qxtest::RunResult r = qxtest::run(argv, "/");
            // Stops at the first failure and keeps its text for the fixture to read. The object is
            // still complete, so its destructor tries to delete whatever was created.
            if (r.exitCode != 0) {
                m_error = argv[0] + " " + argv[1] + " " + argv[2] + " " + argv[3] + ": " + r.err;
                return;
            }
        }
    }
    ~Namespaces() {
        qxtest::run({"ip", "netns", "del", m_app}, "/");
        qxtest::run({"ip", "netns", "del", m_peer}, "/");
    }
    const std::string& error() const { return m_error; }
    const std::string& peer() const { return m_peer; }

    // Runs fn on a thread inside the application's namespace; sockets made
    // there stay in it.
    void inApp(const std::function<void()>& fn) const {
        // setns moves only the calling thread, so the thread that runs the tests stays in its own
        // namespace. A failed ASSERT leaves just this lambda, and fn is then not called.
        std::thread t([&] {
            int fd = open(("/run/netns/" + m_app).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(setns(fd, CLONE_NEWNET), 0) << std::strerror(errno);
            close(fd);
            fn();
        });
        // Waiting here also keeps fn and the locals it refers to alive for as long as the thread
        // uses them.
        t.join();
    }

private:
    std::string m_app, m_peer, m_error;
};

class InetMulticast : public Inet {
protected:
    void SetUp() override {
        Inet::SetUp();
        ns = std::make_unique<Namespaces>();
        // Creating namespaces needs privileges, so without them the test is skipped and not
        // failed. TearDown still runs after a skip.
        if (!ns->error().empty()) GTEST_SKIP() << "no network namespaces here: " << ns->error();
        // Has to come after Inet::SetUp, which sets the loopback address.
        bacnetIP = kAppIp;
    }
    void TearDown() override {
        // The sockets go first, because an open socket keeps its network namespace alive even
        // after the name is deleted.
        Inet::TearDown();
        ns.reset();
    }
    std::vector<std::string> inPeer(std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", ns->peer()});
        return argv;
    }
    std::unique_ptr<Namespaces> ns;
};

TEST_F(InetMulticast, GroupDatagramsOnTheBacnetInterfaceReachReceive) {
    int port = qxtest::freePort();
    qxtest::writeFile(tmp / "dgram", "to the group");
    std::vector<std::string> send =
        inPeer({"socat", "-u", "OPEN:dgram",
                std::string("UDP4-DATAGRAM:") + kGroup + ":" + std::to_string(port) + ",ip-multicast-if=" + kPeerIp});
    ns->inApp([&] {
        uint32_t s = udpBound(port);
        ASSERT_EQ(call(inet_UdpSocket_join, {s}), 1);
        uint32_t dg = datagram({0, 0, alloc(64), 0, 64});
        // Each round sends once and then polls for 200 ms, so a datagram lost on the way costs one
        // round and not the test. The room is set again because an empty attempt clears it.
        EXPECT_TRUE(waitFor(kWaitMs, [&] {
            qxtest::run(send, tmp.path());
            setInt(&vm, dg, 16, 64);
            return waitFor(200, [&] { return call(inet_UdpSocket_receive, {s, dg}) == 1; });
        }));
        Datagram d = fields(dg);
        EXPECT_EQ(text(d.array, d.length), "to the group");
        EXPECT_EQ(hex(at(s + 8, 16), 16), "00000000000000000000ffff0ad50002");
        // Unicast still arrives on the socket itself.
        qxtest::writeFile(tmp / "uni", "unicast");
        qxtest::run(
            inPeer({"socat", "-u", "OPEN:uni", std::string("UDP4-DATAGRAM:") + kAppIp + ":" + std::to_string(port)}),
            tmp.path());
        uint32_t u = receive(s, 64);
        EXPECT_EQ(text(fields(u).array, fields(u).length), "unicast");
    });
}

TEST_F(InetMulticast, SendsToTheGroupLeaveByTheBacnetInterface) {
    int port = qxtest::freePort();
    auto rx =
        peer(inPeer({"socat", "-u",
                     "UDP4-RECV:" + std::to_string(port) + ",ip-add-membership=" + kGroup + ":" + kPeerIp, "STDOUT"}),
             tmp.path());
    ns->inApp([&] {
        uint32_t s = udpBound(qxtest::freePort());
        ASSERT_EQ(call(inet_UdpSocket_join, {s}), 1);
        uint32_t dg = datagram({address({239, 255, 18, 76}), port, bytes("who is there"), 0, 12});
        // Repeated because socat may not have joined the group yet when the first datagrams leave.
        // The result of send is not checked, since only arrival in the other namespace proves the
        // interface.
        EXPECT_TRUE(waitFor(kWaitMs, [&] {
            call(inet_UdpSocket_send, {s, dg});
            return rx->out().find("who is there") != std::string::npos;
        })) << rx->out();
    });
}

}  // namespace
