// The real program on loopback, spoken to with raw BVLC frames: every
// answer compared octet for octet, and every frame the program sends
// decoded by Wireshark's dissector (tshark) without a malformed or
// expert-error field.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <iostream>
#include <sstream>
#include <thread>

#include "../bacnet/bacnet_test_util.h"
#include "../bacnet/engine_fixture.h"
#include "../support/work_folder.h"
#include "../support/test_support.h"
#include "wire_capture.h"

namespace {

using bactest::Bytes;
using bactest::hex;
using bactest::toHex;
using qxtest::Process;
using qxtest::WorkFolder;
using qxwire::Capture;
using qxwire::haveTshark;
using qxwire::lines;

class Wire : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(haveTshark()) << "tshark is required for these tests (scripts/deps.sh installs it)";
        port = static_cast<uint16_t>(qxtest::freePort());
    }
    // launcher: a program that runs the emulator (faketime and its
    // arguments); env: extra environment.
    void start(const std::vector<std::string>& launcher = {}, const std::vector<std::string>& env = {}) {
        capture = std::make_unique<Capture>(tmp, port);
        std::vector<std::string> argv = launcher;
        for (const std::string& a : {std::string(QX_QUARVEX_BIN), std::string("-build=3.1.0-KA-X"),
                                     "-bac_ip=127.0.0.1:" + std::to_string(port), std::string("-bac_mask=255.0.0.0"),
                                     "-web_port=" + std::to_string(qxtest::freePort()), std::string("-no_browser")})
            argv.push_back(a);
        program = std::make_unique<Process>(argv, wf.path(), env);
        ASSERT_TRUE(qxtest::waitFor(20000, [&] {
            return !program->running() || program->out().find("Entering main loop\n") != std::string::npos;
        })) << program->out();
        ASSERT_TRUE(program->running()) << program->out();
    }
    // The reply frame to a frame sent from peer; empty when none came.
    Bytes ask(const bactest::Peer& from, const Bytes& frame, int timeoutMs = 2000) {
        from.drain();
        from.sendTo(frame, port);
        Bytes reply;
        from.receive(&reply, timeoutMs);
        return reply;
    }
    // The same for a local confirmed or unconfirmed APDU in an
    // Original-Unicast-NPDU.
    std::string askApdu(const std::string& apdu, int timeoutMs = 2000) {
        Bytes frame = hex("81 0A 00 00 01 04 " + apdu);
        frame[3] = static_cast<uint8_t>(frame.size());
        return toHex(ask(peer, frame, timeoutMs));
    }
    void TearDown() override {
        if (capture) capture->stop();
    }

    WorkFolder wf;
    qxtest::TempDir tmp;
    uint16_t port = 0;
    bactest::Peer peer;
    std::unique_ptr<Capture> capture;
    std::unique_ptr<Process> program;
};

TEST_F(Wire, AnswersAndRefusalsOctetForOctet) {
    start();
    struct Case {
        const char* what;
        const char* request;  // a whole BVLC frame
        const char* reply;    // empty: no answer
    };
    const Case cases[] = {
        {"unknown confirmed service", "81 0A 00 0C 01 04 00 05 01 1C 09 01", "81 0A 00 09 01 00 60 01 09"},
        {"AcknowledgeAlarm", "81 0A 00 0A 01 04 00 05 02 00", "81 0A 00 09 01 00 60 02 09"},
        {"segmented request", "81 0A 00 0E 01 04 0C 05 03 00 01 0C 0C 00", "81 0A 00 09 01 00 71 03 04"},
        {"Segment-ACK from a client", "81 0A 00 0A 01 00 40 04 00 01", "81 0A 00 09 01 00 71 04 02"},
        {"from remote network 5 through this router", "81 0A 00 0F 01 0C 00 05 01 0A 00 05 05 1C 09",
         "81 0A 00 0E 01 20 00 05 01 0A FF 60 05 09"},
        {"Write-Broadcast-Distribution-Table", "81 01 00 0E 7F 00 00 05 BA C0 FF FF FF FF", "81 00 00 06 00 10"},
        {"Read-Broadcast-Distribution-Table", "81 02 00 04", "81 00 00 06 00 20"},
        {"Register-Foreign-Device", "81 05 00 06 00 3C", "81 00 00 06 00 30"},
        {"Read-Foreign-Device-Table", "81 06 00 04", "81 00 00 06 00 40"},
        {"Delete-Foreign-Device-Table-Entry", "81 08 00 0A 7F 00 00 05 BA C0", "81 00 00 06 00 50"},
        {"Distribute-Broadcast-To-Network", "81 09 00 0C 01 00 10 08 09 00 19 0A", "81 00 00 06 00 60"},
        {"Who-Is-Router-To-Network", "81 0B 00 07 01 80 00", ""},
        {"What-Is-Network-Number", "81 0A 00 07 01 80 12", ""},
        {"for network 9 only", "81 0A 00 0F 01 24 00 09 00 FF 00 05 06 1C 09", ""},
        {"protocol version 2", "81 0A 00 0A 02 04 00 05 07 1C", ""},
        {"length field wrong", "81 0A 00 0B 01 04 00 05 08 1C", ""},
        {"ReinitializeDevice warmstart", "81 0A 00 0C 01 04 00 05 09 14 09 01", "81 0A 00 09 01 00 20 09 14"},
        {"ReinitializeDevice with a password", "81 0A 00 12 01 04 00 05 0A 14 09 01 1D 04 00 61 62 63",
         "81 0A 00 0D 01 00 50 0A 14 91 04 91 1A"},
        {"ReinitializeDevice startbackup", "81 0A 00 0C 01 04 00 05 0B 14 09 02", "81 0A 00 09 01 00 60 0B 09"},
        {"AtomicWriteFile to a file the device does not have",
         "81 0A 00 16 01 04 00 05 0C 07 C4 02 80 00 01 0E 31 00 62 AA BB 0F", "81 0A 00 0D 01 00 50 0C 07 91 01 91 1F"},
        {"AtomicReadFile of a file the device does not have",
         "81 0A 00 15 01 04 00 05 0D 06 C4 02 80 00 01 0E 31 00 21 64 0F", "81 0A 00 0D 01 00 50 0D 06 91 01 91 1F"},
    };
    for (const auto& c : cases) {
        int wait = *c.reply ? 2000 : 400;
        EXPECT_EQ(toHex(ask(peer, hex(c.request), wait)), c.reply) << c.what;
    }

    // A Forwarded-NPDU is answered at its origin, not at the forwarder.
    bactest::Peer origin("127.0.0.4");
    Bytes forwarded = hex("81 04 00 10");
    Bytes wire = origin.wire();
    forwarded.insert(forwarded.end(), wire.begin(), wire.end());
    for (uint8_t o : hex("01 04 00 05 0C 1C")) forwarded.push_back(o);
    EXPECT_EQ(toHex(ask(peer, forwarded, 400)), "");
    Bytes atOrigin;
    ASSERT_TRUE(origin.receive(&atOrigin, 2000));
    EXPECT_EQ(toHex(atOrigin), "81 0A 00 09 01 00 60 0C 09");

    std::string sent = capture->frames("bvlc");
    EXPECT_GE(lines(sent), 18u) << sent;
    std::string noSuchFile = capture->frames("bacapp.type == 5 && bacapp.error_class == 1 && bacapp.error_code == 31");
    EXPECT_EQ(lines(noSuchFile), 2u) << "Error object/unknown-object for both file services: " << noSuchFile;
    EXPECT_EQ(capture->frames("_ws.malformed || _ws.expert.severity == error"), "");
    // The I-Am broadcast at start, to the directed broadcast address.
    std::string iam = capture->frames("bacapp.unconfirmed_service == 0");
    EXPECT_EQ(lines(iam), 1u) << iam;
    EXPECT_NE(iam.find("127.255.255.255"), std::string::npos) << iam;
    EXPECT_NE(iam.find("device,77"), std::string::npos) << iam;
}

TEST_F(Wire, DeviceCommunicationControl) {
    start();
    const char* readProperty = "00 05 20 0C 0C 00 00 00 01 19 55";
    const char* presentValue = "81 0A 00 17 01 00 30 20 0C 0C 00 00 00 01 19 55 3E 44 00 00 00 00 3F";
    EXPECT_EQ(askApdu("00 05 01 11 19 01 2D 06 00 61 62 63 64 65"), "81 0A 00 0D 01 00 50 01 11 91 04 91 1A")
        << "a password while none is set";
    EXPECT_EQ(askApdu("00 05 02 11 19 03"), "81 0A 00 09 01 00 60 02 06");
    EXPECT_EQ(askApdu("00 05 03 11 09 01 19 01"), "81 0A 00 09 01 00 20 03 11") << "disable for a minute";
    EXPECT_EQ(askApdu(readProperty, 500), "") << "no answer while disabled";
    EXPECT_EQ(askApdu("00 05 04 11 19 01", 500), "") << "a disable while disabled is not acknowledged";
    EXPECT_EQ(askApdu("00 05 05 11 19 00"), "81 0A 00 09 01 00 20 05 11") << "enable";
    EXPECT_EQ(askApdu(readProperty), presentValue);
    EXPECT_EQ(askApdu("00 05 06 11 19 02"), "81 0A 00 09 01 00 20 06 11") << "disable initiation";
    EXPECT_EQ(askApdu(readProperty), presentValue);
    EXPECT_EQ(askApdu("00 05 07 11 19 00"), "81 0A 00 09 01 00 20 07 11");
    EXPECT_EQ(capture->frames("_ws.malformed || _ws.expert.severity == error"), "");
    EXPECT_EQ(lines(capture->frames("bacapp.type == 2")), 4u) << "four SimpleACKs";
}

// A flood of ReadProperty keeps the arrival queue full. A confirmed request
// that has waited longer than the APDU timeout is dropped unanswered, so a
// new request after the flood is answered within that timeout instead of
// behind the whole queue. It is sent a moment after the flood: while the
// queue is still full a request is refused at the door like the flood's.
TEST_F(Wire, ANewRequestAfterAFloodIsAnsweredWithinTheApduTimeout) {
    constexpr int kRate = 8000;  // per second
    constexpr int kSeconds = 5;
    start();
    bactest::Peer flooder("127.0.0.5");
    Bytes readPresentValue = hex("81 0A 00 11 01 04 00 05 00 0C 0C 00 80 00 02 19 55");
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kRate * kSeconds; ++i) {
        if (i % 8 == 0) std::this_thread::sleep_until(begin + std::chrono::microseconds(1000000LL * i / kRate));
        readPresentValue[8] = static_cast<uint8_t>(i);
        flooder.sendTo(readPresentValue, port);
    }
    auto sent = std::chrono::steady_clock::now();
    std::string timeout = askApdu("00 05 01 0C 0C 02 00 00 4D 19 0B", 30000);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    EXPECT_EQ(timeout, "81 0A 00 15 01 00 30 01 0C 0C 02 00 00 4D 19 0B 3E 22 0B B8 3F") << "APDU_Timeout 3000";
    EXPECT_LT(waited.count(), 3000) << "answered within the APDU timeout";
    std::cout << "answered " << waited.count() << " ms after a flood of " << kRate * kSeconds << " requests\n";
}

// With a BBMD configured the device registers as a foreign device and
// renews the registration after its time to live.
TEST_F(Wire, ForeignDeviceRegistration) {
    std::string keys = qxtest::defaultKeys() + "\t<bac_bbmd_ip>127.0.0.3</bac_bbmd_ip>\n\t<bac_ttl>3</bac_ttl>\n";
    wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(keys));
    bactest::Peer bbmd("127.0.0.3", port);
    start();
    Bytes got;
    ASSERT_TRUE(bbmd.receive(&got, 5000));
    EXPECT_EQ(toHex(got), "81 05 00 06 00 03");
    bbmd.sendTo(hex("81 00 00 06 00 00"), port);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(bbmd.receive(&got, 8000));
    EXPECT_EQ(toHex(got), "81 05 00 06 00 03");
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(waited.count(), 1500) << "renewed after the time to live, not at once";
    std::string regs = capture->frames("bvlc.function == 0x05");
    EXPECT_EQ(lines(regs), 2u) << regs;
    EXPECT_EQ(capture->frames("_ws.malformed || _ws.expert.severity == error"), "");
}

// The time keys of orv_cfg.xml, all of them, as the settings load stops at
// the first missing one: a zone of hours east without daylight saving, a
// time synchronisation every minute on B/IP, as UTC or local time.
std::string timeKeys(int hours, bool utc) {
    return "\t<ntp_enable>0</ntp_enable>\n\t<timezone>" + std::to_string(hours) +
           "</timezone>\n\t<ntp_server>pool.ntp.org</ntp_server>\n\t<ntp_refresh>1</ntp_refresh>\n"
           "\t<dst_enable>0</dst_enable>\n\t<dst_on_mon>2</dst_on_mon>\n\t<dst_on_dom>SUN2</dst_on_dom>\n"
           "\t<dst_on_hr>2</dst_on_hr>\n\t<dst_off_mon>10</dst_off_mon>\n\t<dst_off_dom>SUN1</dst_off_dom>\n"
           "\t<dst_off_hr>2</dst_off_hr>\n\t<ss_latitude>0</ss_latitude>\n\t<ss_longitude>0</ss_longitude>\n"
           "\t<bac_timetrans>1</bac_timetrans>\n\t<enable_ttutc>" +
           std::string(utc ? "1" : "0") +
           "</enable_ttutc>\n\t<enable_ttbip>1</enable_ttbip>\n"
           "\t<enable_ttmstp>0</enable_ttmstp>\n";
}

// The device as its network's time master, its clock shifted by faketime
// and the process in another zone (JST) than the configured one: the
// first pass of the time thread broadcasts the configured zone's time, as
// local time or as true UTC, and UTC_Offset and Local_Time describe that
// same zone. The seconds are those since the start.
TEST_F(Wire, TimeSynchronisationUnderAShiftedClock) {
    std::vector<std::string> check = qxtest::fakeClock("2025-01-15 11:00:00");
    check.push_back("true");
    ASSERT_EQ(qxtest::run(check, "/").exitCode, 0) << "faketime is required (scripts/deps.sh installs it)";
    const struct {
        const char* what;
        const char* clock;  // UTC
        int hours;
        bool utc;
        const char* service;  // in tshark's Info column
        const char* npdu;     // the broadcast up to the seconds
        const char* utcOffset;
        const char* localTime;  // up to the seconds
    } cases[] = {
        {"UTC at noon in UTC+1, winter", "2025-01-15 11:00:00", 1, true, "utcTimeSynchronization",
         "01 20 FF FF 00 FF 10 09 A4 7D 01 0F 03 B4 0B 00", "31 C4", "B4 0C 00"},
        {"local 14:05 in UTC-5 on Thursday 5 June 2025", "2025-06-05 19:05:09", -5, false, "timeSynchronization",
         "01 20 FF FF 00 FF 10 06 A4 7D 06 05 04 B4 0E 05", "32 01 2C", "B4 0E 05"},
    };
    for (const auto& c : cases) {
        wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(qxtest::defaultKeys() + timeKeys(c.hours, c.utc)));
        start(qxtest::fakeClock(c.clock), {"TZ=JST-9", qxtest::sanitizerBesidePreload()});
        std::string offset = askApdu("00 05 01 0C 0C 02 00 00 4D 19 77");
        EXPECT_NE(offset.find("19 77 3E " + std::string(c.utcOffset) + " 3F"), std::string::npos) << c.what << offset;
        std::string local = askApdu("00 05 02 0C 0C 02 00 00 4D 19 39");
        EXPECT_NE(local.find("19 39 3E " + std::string(c.localTime)), std::string::npos) << c.what << local;
        std::string sync =
            capture->frames("bacapp.unconfirmed_service == 6 || bacapp.unconfirmed_service == 9", "udp.payload");
        EXPECT_EQ(lines(sync), 1u) << c.what << sync;
        std::string payload = toHex(hex(sync.substr(sync.rfind('\t') + 1)));
        std::string expected = "81 0B 00 16 " + std::string(c.npdu);
        EXPECT_EQ(payload.substr(0, expected.size()), expected) << c.what;
        int seconds = std::stoi(payload.substr(expected.size() + 1, 2), nullptr, 16);
        EXPECT_LT(seconds, 15) << c.what << ": " << payload;
        EXPECT_EQ(payload.substr(payload.size() - 3), " 00") << "hundredths";
        std::string info = capture->frames("bacapp.unconfirmed_service == 6 || bacapp.unconfirmed_service == 9");
        EXPECT_NE(info.find(c.service), std::string::npos) << info;
        EXPECT_NE(info.find("127.255.255.255"), std::string::npos) << info;
        EXPECT_EQ(capture->frames("_ws.malformed || _ws.expert.severity == error"), "");
        program.reset();
        capture.reset();
        unlink((tmp / "wire.pcapng").c_str());  // the next capture waits for its own file
    }
}

// The device's Local_Time as seconds of the day; -1 when it did not answer.
int localSeconds(const std::string& reply) {
    size_t at = reply.find("3E B4 ");
    if (at == std::string::npos) return -1;
    Bytes t = hex(reply.substr(at + 6, 8));
    return t.size() == 3 ? t[0] * 3600 + t[1] * 60 + t[2] : -1;
}

// Anyone may broadcast TimeSynchronization, many times a second and
// without a login. The clock is never set and each refusal is logged, but
// a repeat within a minute is only counted, and the next line written
// tells how many were left out. The program's clock runs four times as
// fast, so its minute passes in 15 seconds: the flood, one second, stays
// well inside it on a loaded machine too.
TEST_F(Wire, ATimeSynchronisationFloodIsLoggedOnceAMinute) {
    constexpr int kFlood = 200;  // one second at 200 frames a second
    const std::string refusal = "Cannot set system time in emulator mode";
    const char* localTime = "00 05 01 0C 0C 02 00 00 4D 19 39";
    Bytes sync = hex("81 0B 00 12 01 00 10 06 A4 7D 01 0F 03 B4 0B 00 00 00");
    start({"faketime", "-f", "@2025-01-15 11:00:00 x4"}, {qxtest::sanitizerBesidePreload()});
    int first = localSeconds(askApdu(localTime));
    ASSERT_GE(first, 0);
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(5 * i));
        peer.sendTo(sync, port);
    }
    // Answered after every frame sent before it.
    ASSERT_GE(localSeconds(askApdu(localTime)), 0);
    auto logged = [&] { return qxtest::only(qxtest::readSystemLog(wf / "logs/Quarvex"), {refusal}); };
    auto flood = logged();
    ASSERT_EQ(flood.size(), 1u) << "one line for " << kFlood << " frames";
    EXPECT_EQ(flood[0], std::make_pair(std::string("WARN"), refusal));

    ASSERT_TRUE(qxtest::waitFor(60000, [&] {
        int now = localSeconds(askApdu(localTime));
        return now >= 0 && (now - first + 86400) % 86400 > 61;
    })) << "the program's minute passes";
    peer.sendTo(sync, port);
    ASSERT_TRUE(qxtest::waitFor(5000, [&] { return logged().size() == 3; })) << program->out();
    auto after = logged();
    EXPECT_EQ(after[1].second, refusal + " (" + std::to_string(kFlood - 1) + " more times)");
    EXPECT_EQ(after[2].second, refusal);
}

// Active_COV_Subscriptions is answered whole in one APDU while it fits:
// each subscription of this peer (process 1 to 255, lifetime 300) takes
// 37 octets, so 39 fit a B/IP reply; the 40th would need segmentation.
TEST_F(Wire, ActiveCovSubscriptionsAreAnsweredWholeWhileTheyFit) {
    constexpr int kFit = 39;
    std::string keys = qxtest::defaultKeys();
    const std::string capacity = "<bac_acov>4</bac_acov>";
    keys.replace(keys.find(capacity), capacity.size(), "<bac_acov>" + std::to_string(kFit + 1) + "</bac_acov>");
    wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(keys));
    start();
    auto octet = [](int k) { return toHex(Bytes{static_cast<uint8_t>(k)}); };
    // The answer, past the COV notifications that may come before it.
    auto answer = [&](const std::string& apdu) {
        std::string reply = askApdu(apdu);
        Bytes frame;
        while (reply.find("81 0A ") == 0 && reply.find(" 01 00 10 02 ") == 11 && peer.receive(&frame, 2000))
            reply = toHex(frame);
        return reply;
    };
    std::string pids;
    for (int k = 1; k <= kFit + 1; ++k) {
        std::string id = octet(k);
        ASSERT_EQ(answer("00 05 " + id + " 05 09 " + id + " 1C 00 80 00 02 29 00 3A 01 2C"),
                  "81 0A 00 09 01 00 20 " + id + " 05")
            << "subscription " << k;
        std::string reply = answer("00 05 " + id + " 0C 0C 02 00 00 4D 19 98");
        if (k <= kFit) {
            EXPECT_EQ(hex(reply).size(), 6 + 12 + 37u * k) << k << " subscriptions: " << reply;
            pids += (pids.empty() ? "" : ",") + std::to_string(k);
        } else {
            EXPECT_EQ(reply, "81 0A 00 09 01 00 71 " + id + " 04") << "segmentation not supported";
        }
    }
    std::string lists = capture->frames("bacapp.type == 3 && bacapp.confirmed_service == 12", "bacapp.processId");
    ASSERT_EQ(lines(lists), static_cast<size_t>(kFit)) << "one ComplexACK for each read that fits";
    std::string last = lists.substr(lists.rfind('\t', lists.size() - 2) + 1);
    EXPECT_EQ(last, pids + "\n") << "every subscription in the last list";
    EXPECT_EQ(lines(capture->frames("bacapp.type == 7 && bacapp.abort_reason == 4")), 1u);
    EXPECT_EQ(capture->frames("_ws.malformed || _ws.expert.severity == error"), "");
}

// An increment or a relinquish default that is no number, stored by an
// older program, reads as the property's default after a restart: AV 2
// reports every change of value to its subscriber again and presents 0.
// A client's write of such an increment is refused and nothing is saved.
TEST_F(Wire, AStoredIncrementThatIsNoNumberReadsAsTheDefault) {
    std::string cfg = qxtest::orvCfg();
    const std::string virtualPoint = "<chn_type>VIRTUAL</chn_type>";
    cfg.replace(cfg.find(virtualPoint), virtualPoint.size(),
                virtualPoint + "<initial_val>nan</initial_val><bac_cov_inc>nan</bac_cov_inc>");
    wf.writeCfg("orv_cfg.xml", cfg);
    start();
    const std::string av2 = "0C 00 80 00 02";
    EXPECT_EQ(askApdu("00 05 01 0C " + av2 + " 19 16"),
              "81 0A 00 17 01 00 30 01 0C " + av2 + " 19 16 3E 44 00 00 00 00 3F")
        << "COV_Increment 0";
    EXPECT_EQ(askApdu("00 05 02 0C " + av2 + " 19 55"),
              "81 0A 00 17 01 00 30 02 0C " + av2 + " 19 55 3E 44 00 00 00 00 3F")
        << "the relinquish default 0";
    std::string stored = qxtest::readFile(wf.cfgPath("orv_cfg.xml"));
    EXPECT_EQ(askApdu("00 05 03 0F " + av2 + " 19 16 3E 44 7F C0 00 00 3F"), "81 0A 00 0D 01 00 50 03 0F 91 02 91 25")
        << "a NaN increment";
    EXPECT_EQ(qxtest::readFile(wf.cfgPath("orv_cfg.xml")), stored) << "nothing saved";

    ASSERT_EQ(askApdu("00 05 04 05 09 01 1C 00 80 00 02 29 00 3A 01 2C"), "81 0A 00 09 01 00 20 04 05");
    const std::string notice = "01 00 10 02 09 01 1C 02 00 00 4D 2C 00 80 00 02 ";
    Bytes frame;
    ASSERT_TRUE(peer.receive(&frame, 2000));
    EXPECT_EQ(toHex(frame).substr(12, notice.size()), notice) << "the first notification";
    Bytes command = hex("81 0A 00 00 01 04 00 05 05 0F " + av2 + " 19 55 3E 44 40 A0 00 00 3F 49 08");
    command[3] = static_cast<uint8_t>(command.size());
    peer.sendTo(command, port);
    std::string moved;
    ASSERT_TRUE(qxtest::waitFor(5000, [&] {
        while (peer.receive(&frame, 100))
            if (toHex(frame).find(notice) == 12) moved = toHex(frame);
        return !moved.empty();
    })) << "the change to 5.0 is notified";
    EXPECT_NE(moved.find("09 55 2E 44 40 A0 00 00 2F"), std::string::npos) << moved;
    EXPECT_EQ(lines(capture->frames("bacapp.unconfirmed_service == 2")), 2u);
    EXPECT_EQ(lines(capture->frames("bacapp.type == 5 && bacapp.error_code == 37")), 1u) << "value-out-of-range";
    EXPECT_EQ(capture->frames("_ws.malformed || _ws.expert.severity == error"), "");
}

// A reply goes where the request says: a Forwarded-NPDU may name an origin
// that nothing can be sent to (port 0), from any sender and many times a
// second. Each failed send is an error of the system log, but a repeat
// within a minute is only counted.
TEST_F(Wire, AFloodOfRepliesThatCannotBeSentIsLoggedOnce) {
    constexpr int kFlood = 200;
    start();
    // Origin 127.0.0.9 port 0; ReadProperty of the Device's Object_Name.
    Bytes frame = hex("81 04 00 00 7F 00 00 09 00 00 01 04 00 05 01 0C 0C 02 00 00 4D 19 4D");
    frame[3] = static_cast<uint8_t>(frame.size());
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(2 * i));
        peer.sendTo(frame, port);
    }
    EXPECT_NE(askApdu("00 05 02 0C 0C 02 00 00 4D 19 4B"), "") << "answered after every frame before it";
    auto failed = qxtest::only(qxtest::readSystemLog(wf / "logs/Quarvex"), {"BIP"});
    ASSERT_EQ(failed.size(), 1u) << program->out();
    EXPECT_EQ(failed[0], std::make_pair(std::string("ERROR"), std::string("BIPInvalid argument")));
}

}  // namespace
