// The servers of bac_servers.xml: the device record each element gives,
// the elements that leave a server out, and the poll timing of orv_cfg.xml.
#include <gtest/gtest.h>

#include <string>

#include "bacnet/bacnet.h"
#include "bacnet/p2p.h"
#include "bacnet_test_util.h"
#include "core/config_docs.h"
#include "core/globals.h"

namespace {

using bactest::toHex;

// Each row goes through init_server_t and its outcome is compared as text: record() flattens the
// device record, and a nonzero return counts as left out. The logged line is compared apart, since
// a server can be kept although its remote address was logged as an error.
struct ServerCase {
    const char* what;
    // In the order name, deviceInstance, localIP, routed, mstp, network, remoteAddr. With routed
    // and mstp both 1 the station is reached through the router at localIP; with mstp alone it is
    // on port 2 and localIP is not used.
    p2p_server_texts_t texts;
    // The UDP port stands low octet first in mac (C5 BA) but high octet first in radr: the default
    // 47808 is 186 * 256 + 192 and appears as BA C0. A number above 255 wraps, so 300 gives 300 -
    // 256 = 44, or 2C.
    const char* record;  // where the requests go, or "left out"
    std::string log;     // the line logged for it, if any
};

// The program's own UDP port, 0xBAC5, is the port of every B/IP MAC (low
// octet first).
const ServerCase kServerCases[] = {
    {"a local B/IP device",
     {"plant", "1001", "10.0.0.5", "0", "0", "0", "x"},
     "port 1 apdu 1476 mac 0A 00 00 05 C5 BA net 0 radr -",
     ""},
    {"a routed B/IP device named by its IPv4 address on the default port",
     {"r4", "7", "10.0.0.9", "1", "0", "5", "192.168.1.10"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 5 radr C0 A8 01 0A BA C0",
     "P2P Remote address: 192.168.1.10.186.192"},
    {"six numbers are the remote address as it is",
     {"r6", "7", "10.0.0.9", "1", "0", "5", "192.168.1.10.186.193"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 5 radr C0 A8 01 0A BA C1",
     "P2P Remote address: 192.168.1.10.186.193"},
    {"each number is taken modulo 256",
     {"mod", "7", "10.0.0.9", "1", "0", "1", "300.1.2.259"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 1 radr 2C 01 02 03 BA C0",
     "P2P Remote address: 44.1.2.3.186.192"},
    {"three numbers are kept with their count",
     {"r3", "7", "10.0.0.9", "1", "0", "5", "192.168.1"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 5 radr C0 A8 01",
     "Error processing p2p remote address"},
    {"five numbers",
     {"r5", "7", "10.0.0.9", "1", "0", "5", "1.2.3.4.5"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 5 radr 01 02 03 04 05",
     "Error processing p2p remote address"},
    {"seven numbers",
     {"r7", "7", "10.0.0.9", "1", "0", "5", "1.2.3.4.5.6.7"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 5 radr 01 02 03 04 05 06 07",
     "Error processing p2p remote address"},
    {"eight numbers fill the remote address",
     {"r8", "7", "10.0.0.9", "1", "0", "5", "1.2.3.4.5.6.7.8"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 5 radr 01 02 03 04 05 06 07 08",
     "Error processing p2p remote address"},
    {"nine numbers do not fit: the server is left out",
     {"r9", "7", "10.0.0.9", "1", "0", "5", "1.2.3.4.5.6.7.8.9"},
     "left out",
     "Error processing p2p remote address 1.2.3.4.5.6.7.8.9: more than 8 numbers, server r9 skipped"},
    {"network 0 is the local network",
     {"n0", "7", "10.0.0.9", "1", "0", "0", "192.168.1.10"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 0 radr C0 A8 01 0A BA C0",
     "P2P Remote address: 192.168.1.10.186.192"},
    {"a routed MS/TP station behind the router at localIP",
     {"rm", "9", "10.0.0.9", "1", "1", "12", "12"},
     "port 1 apdu 1476 mac 0A 00 00 09 C5 BA net 12 radr 0C",
     ""},
    {"a local MS/TP station", {"ms", "9", "not used", "0", "1", "77", "12"}, "port 2 apdu 480 mac 0C net 0 radr -", ""},
    {"a B/IP localIP that is no dotted IPv4 address", {"bad", "9", "10.0.0", "0", "0", "0", ""}, "left out", ""},
    {"a B/IP localIP that is a name", {"bad", "9", "plant.local", "1", "0", "5", "1.2.3.4"}, "left out", ""},
};

std::string record(const server_t& s) {
    const frAddress& a = s.device.address;
    return "port " + std::to_string(a.port) + " apdu " + std::to_string(s.device.maxapdu) + " mac " +
           toHex(a.mac, a.maclen) + " net " + std::to_string(a.net) + " radr " + (a.rlen ? toHex(a.radr, a.rlen) : "-");
}

// The lines logged on standard output, without the last line end.
std::string logged(const std::string& out) { return out.empty() ? out : out.substr(0, out.size() - 1); }

// The tests share global state: the port text, both documents, the server list and the poll
// timing. TearDown empties the list, frees the documents and restores the timing, so no test
// starts with the servers of another.
class P2PServers : public ::testing::Test {
protected:
    void SetUp() override { bacnetPort = "0xBAC5"; }
    void TearDown() override {
        p2pClearServers();
        // The fixture owns the documents that a test assigned to these globals. Deleting a null
        // pointer does nothing, so a test may set one of them or none.
        for (Document** d : {&cfg, &bacServers}) {
            delete *d;
            *d = nullptr;
        }
        poll_delay = kDefaultPollDelayMs;
        retry_delay = kDefaultRetryDelayS;
    }
};

TEST_F(P2PServers, DeviceRecordOfEachElement) {
    for (const ServerCase& c : kServerCases) {
        server_t s;
        testing::internal::CaptureStdout();
        int rc = init_server_t(&s, c.texts);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(logged(out), c.log) << c.what;
        EXPECT_EQ(rc == 0 ? record(s) : "left out", c.record) << c.what;
        if (rc != 0) continue;
        EXPECT_EQ(s.name, c.texts.name) << c.what;
        EXPECT_EQ(s.device.instance, static_cast<uint32_t>(std::stoi(c.texts.deviceInstance))) << c.what;
        EXPECT_EQ(s.device.vendor, kVendorIdentifier) << c.what;
        EXPECT_EQ(s.active, 0) << c.what;
        EXPECT_EQ(s.retry_time, 0u) << c.what;
        EXPECT_TRUE(s.objs.empty()) << c.what;
    }
}

// Two of the five elements survive. A missing child element is logged and an unusable localIP is
// skipped without a line, but neither ends the loop: the last server is still read and init_p2p
// returns 0.
TEST_F(P2PServers, StartUpReadsTheListInFileOrderAndSkipsWhatItCannotUse) {
    cfg = bactest::parsedDocument("orv_cfg.xml",
                                  "<orv_cfg><p2p_poll_delay>250</p2p_poll_delay><p2p_retry_delay>3</p2p_retry_delay>"
                                  "</orv_cfg>");
    // Builds one server element; omit names the child to leave out. Names and texts are paired by
    // index, so both arrays and the bound of 6 must change together.
    auto server = [](const std::string& name, const std::string& ip, const std::string& omit = "") {
        const char* const names[] = {"deviceInstance", "localIP", "routed", "mstp", "network", "remoteAddr"};
        const std::string texts[] = {"5", ip, "0", "0", "0", "0"};
        std::string xml = "<server><name>" + name + "</name>";
        for (size_t k = 0; k < 6; ++k)
            if (omit != names[k]) xml += "<" + std::string(names[k]) + ">" + texts[k] + "</" + names[k] + ">";
        return xml + "</server>";
    };
    bacServers = bactest::parsedDocument(
        "bac_servers.xml", "<bac_servers>" + server("first", "10.0.0.1") + server("no network", "10.0.0.2", "network") +
                               server("bad ip", "10.0.0") + server("no mstp", "10.0.0.4", "mstp") +
                               server("last", "10.0.0.5") + "</bac_servers>");
    testing::internal::CaptureStdout();
    EXPECT_EQ(init_p2p(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(logged(out), "Missing element in bac_servers.xml\nMissing element in bac_servers.xml") << "once each";
    // ASSERT ends the test on a wrong size, before the index accesses below could run past the
    // list.
    ASSERT_EQ(server_list.size(), 2u);
    EXPECT_EQ(server_list[0]->name, "first");
    EXPECT_EQ(server_list[1]->name, "last");
    // init_p2p takes the timing from cfg as well; nothing else in this test reads it.
    EXPECT_EQ(poll_delay, 250u);
    EXPECT_EQ(retry_delay, 3u);
}

TEST_F(P2PServers, TheTimingKeysAreReadOnlyWhenPresent) {
    cfg = bactest::parsedDocument("orv_cfg.xml", "<orv_cfg><p2p_retry_delay>30</p2p_retry_delay></orv_cfg>");
    poll_delay = 1234;
    // An absent p2p_poll_delay must leave the variable as it was, not reset it to the default.
    updateBacnetTiming();
    EXPECT_EQ(poll_delay, 1234u);
    EXPECT_EQ(retry_delay, 30u);
}

TEST_F(P2PServers, TheListIsBounded) {
    cfg = bactest::parsedDocument("orv_cfg.xml", "<orv_cfg/>");
    std::string xml = "<bac_servers>";
    // The inclusive bound makes one element too many: with a limit of 256 the names run from s0 to
    // s256, and the 257th element is the one refused.
    for (size_t k = 0; k <= kMaxP2PServers; ++k)
        xml += "<server><name>s" + std::to_string(k) +
               "</name><deviceInstance>1</deviceInstance><localIP>10.0.0.1</localIP><routed>0</routed>"
               "<mstp>0</mstp><network>0</network><remoteAddr>0</remoteAddr></server>";
    bacServers = bactest::parsedDocument("bac_servers.xml", xml + "</bac_servers>");
    testing::internal::CaptureStdout();
    init_p2p();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(server_list.size(), kMaxP2PServers);
    EXPECT_EQ(logged(out), "More than 256 servers in bac_servers.xml; server s256 skipped");
}

}  // namespace
