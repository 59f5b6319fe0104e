// The time service in the running program: platform mode writes, compiles
// and installs the zone (sudo is a stand-in first on PATH, so the machine's
// zone is never touched), and the time documents over HTTP with the clock
// shifted by faketime.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../support/test_support.h"
#include "../support/work_folder.h"
#include "../web/web_fixture.h"
#include "../web/web_process.h"

namespace {

using qxtest::readFile;
using qxtest::writeFile;

// The time keys, all of them, as the settings load stops at the first
// missing one: UTC+1 with daylight saving from the last Sunday of March
// to the last of October, at Greenwich.
const char kTimeKeys[] =
    "\t<ntp_enable>0</ntp_enable>\n\t<timezone>1</timezone>\n\t<ntp_server>pool.ntp.org</ntp_server>\n"
    "\t<ntp_refresh>1</ntp_refresh>\n\t<dst_enable>1</dst_enable>\n\t<dst_on_mon>2</dst_on_mon>\n"
    "\t<dst_on_dom>SUN5</dst_on_dom>\n\t<dst_on_hr>2</dst_on_hr>\n\t<dst_off_mon>9</dst_off_mon>\n"
    "\t<dst_off_dom>SUN5</dst_off_dom>\n\t<dst_off_hr>3</dst_off_hr>\n\t<ss_latitude>51.4779</ss_latitude>\n"
    "\t<ss_longitude>-0.0015</ss_longitude>\n\t<bac_timetrans>0</bac_timetrans>\n\t<enable_ttutc>0</enable_ttutc>\n"
    "\t<enable_ttbip>0</enable_ttbip>\n\t<enable_ttmstp>0</enable_ttmstp>\n";

// A sudo that notes its arguments and does nothing.
std::string sudoStandIn(const qxtest::TempDir& bin, const std::string& calls) {
    std::string path = bin / "sudo";
    writeFile(path, "#!/bin/sh\necho \"sudo $*\" >> '" + calls + "'\n");
    chmod(path.c_str(), 0755);
    const char* old = std::getenv("PATH");
    return "PATH=" + bin.path() + ":" + (old ? old : "/usr/bin:/bin");
}

TEST(TimeProgram, PlatformModeInstallsTheZone) {
    qxtest::WorkFolder wf;
    wf.writeCfg("orv_cfg.xml", qxtest::orvCfg(qxtest::defaultKeys() + kTimeKeys));
    qxtest::makeDirs(wf / "zoneinfo");
    qxtest::TempDir bin;
    std::string path = sudoStandIn(bin, wf / "calls");
    qxtest::StartResult r = qxtest::startProgram(wf, {"-build=3.1.0-KA-X", "-platform"}, true, {path});
    ASSERT_TRUE(r.reachedMainLoop) << r.out;
    EXPECT_EQ(readFile(wf / "zoneinfo/x.zone"),
              readFile(std::string(QX_SOURCE_DIR) + "/tests/time/fixtures/eu_central.zone"));
    EXPECT_TRUE(qxtest::fileExists(wf / "zoneinfo/Quarvex")) << "compiled by the system's zic";
    EXPECT_EQ(readFile(wf / "calls"),
              "sudo cp ./zoneinfo/Quarvex /usr/share/zoneinfo/.\n"
              "sudo ln -sf /usr/share/zoneinfo/Quarvex /etc/localtime\n");
    EXPECT_EQ(qxtest::only(r.log, {"Updating timezone file", "System Time"}).size(), 2u) << r.out;

    // In emulator mode no zone is written.
    qxtest::WorkFolder emulator;
    emulator.writeCfg("orv_cfg.xml", qxtest::orvCfg(qxtest::defaultKeys() + kTimeKeys));
    qxtest::makeDirs(emulator / "zoneinfo");
    r = qxtest::startProgram(emulator, {"-build=3.1.0-KA-X"}, true, {path});
    ASSERT_TRUE(r.reachedMainLoop) << r.out;
    EXPECT_FALSE(qxtest::fileExists(emulator / "zoneinfo/x.zone"));
}

std::string withTimeKeys(std::string cfg) {
    size_t line = cfg.find('\n', cfg.find("<orv_cfg"));
    return cfg.insert(line + 1, kTimeKeys);
}

std::string ack(const std::string& text) { return "<rdom rsp=\"ack\">" + text + "</rdom>"; }

// One confirmed request from a UDP socket of the test's own to the
// program's BACnet port on loopback; the reply's octets as hex, empty when
// none came within two seconds.
std::string askBacnet(int port, const std::vector<uint8_t>& apdu) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<uint8_t> frame = {0x81, 0x0A, 0x00, 0x00, 0x01, 0x04};
    frame.insert(frame.end(), apdu.begin(), apdu.end());
    frame[3] = static_cast<uint8_t>(frame.size());
    a.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string hex;
    pollfd p{fd, POLLIN, 0};
    uint8_t reply[1500];
    ssize_t n = poll(&p, 1, 2000) == 1 ? recv(fd, reply, sizeof reply, 0) : -1;
    close(fd);
    char octet[4];
    for (ssize_t k = 0; k < n; ++k) {
        std::snprintf(octet, sizeof octet, "%s%02X", k ? " " : "", reply[k]);
        hex += octet;
    }
    return hex;
}

// 21 June 2021 at Greenwich: sunrise and sunset at 03:42 and 20:20 UTC to
// the minute below (the almanac's 03:43 and 20:21 are rounded). The PC runs
// in another zone (JST) than the configured one (UTC+1 with summer time):
// the page and the BACnet Device both show the configured zone's time,
// 12:00 at 10:00 UTC, and the sun times on that clock.
TEST(TimeProgram, ThePageAndTheDeviceShowTheConfiguredZonesClock) {
    int bacPort = qxtest::freePort();
    qxweb::WebController web({"-bac_ip=127.0.0.1:" + std::to_string(bacPort)},
                             {"TZ=JST-9", qxtest::sanitizerBesidePreload()},
                             withTimeKeys(qxweb::fixture("orv_cfg.xml")));
    web.launcher = qxtest::fakeClock("2021-06-21 10:00:00");
    ASSERT_TRUE(web.start()) << web.process().out();
    EXPECT_TRUE(qxtest::waitFor(
        10000, [&] { return web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_sunrise\"/>") != ack("0:00 AM"); }));
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_sunrise\"/>"), ack("5:42 AM"));
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_sunset\"/>"), ack("10:20 PM"));
    web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_sec\"/>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_hour\"/>"), ack("12"));
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_isdst\"/>"), ack("1"));
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_mday\"/>"), ack("21"));
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_year\"/>"), ack("121"));
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_mon\"/>"), ack("5"));
    // Local_Time (57) at 12 o'clock and Local_Date (56) Monday 21 June 2021.
    std::string time = askBacnet(bacPort, {0x00, 0x05, 0x01, 0x0C, 0x0C, 0x02, 0x00, 0x00, 0x4D, 0x19, 0x39});
    EXPECT_NE(time.find("19 39 3E B4 0C "), std::string::npos) << time;
    std::string date = askBacnet(bacPort, {0x00, 0x05, 0x02, 0x0C, 0x0C, 0x02, 0x00, 0x00, 0x4D, 0x19, 0x38});
    EXPECT_NE(date.find("19 38 3E A4 79 06 15 01 3F"), std::string::npos) << date;
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"time\" path=\"tm_ntp_status\"/>"), ack("1")) << "emulator mode";
    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"time\" path=\"tm_set\">1</rdom>"), "<rdom rsp=\"ack\"/>");
    std::string listing = web.rdom("<rdom fcn=\"rpc\" doc=\"fileList\"><fcn>list</fcn><path>platforms</path></rdom>");
    EXPECT_NE(listing.find(std::string("<file><type>DT_DIR</type><name>") + qxweb::kBuild + "</name></file>"),
              std::string::npos)
        << listing;
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"mstp_sts\" path=\"flag\"/>"),
              "<rdom rsp=\"nak\">document not open</rdom>")
        << "a model without MS/TP";
}

std::string weekdays(const std::string& from, const std::string& to) {
    std::string days = "<default>";
    for (const char* d : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        days += std::string("<") + d + "><vacant>0</vacant><occupied>" + from + "</occupied><unoccupied>" + to +
                "</unoccupied></" + d + ">";
    return days + "</default>";
}

// A page deletes a day of a schedule's default and reports the change: the
// reply is the usual acknowledgement, and the system log names the
// schedule left out.
TEST(TimeProgram, ASchedulesMissingDayIsAnErrorInTheLog) {
    const char kFull[] = "1.0-FULL";
    qxweb::WebController web({}, {}, qxtest::orvCfg(qxtest::defaultKeys() + kTimeKeys), kFull);
    web.folder().writeCfg("schedule_cfg.xml",
                          "<schedule_cfg>\n"
                          "\t<schedule><name>Office</name>" +
                              weekdays("7:30", "17:00") +
                              "</schedule>\n"
                              "\t<schedule><name>Hall</name>" +
                              weekdays("8:00", "12:00") +
                              "</schedule>\n"
                              "\t<schedule><name>Lab</name>" +
                              weekdays("9:00", "18:00") + "</schedule>\n</schedule_cfg>\n");
    ASSERT_TRUE(web.start()) << web.process().out();
    EXPECT_EQ(web.rdom("<rdom fcn=\"dele\" doc=\"schedule_cfg.xml\" path=\"schedule[1]/default/sat\"/>"),
              "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"sys\" path=\"sched_changed\">1</rdom>"), "<rdom rsp=\"ack\"/>");
    const std::string kLeftOut = "Schedule 2 \"Hall\" left out: its default has 6 days, not 7";
    std::vector<std::pair<std::string, std::string>> found;
    EXPECT_TRUE(qxtest::waitFor(5000, [&] {
        found = qxtest::only(qxtest::readSystemLog(web / "logs/Quarvex"), {kLeftOut});
        return !found.empty();
    })) << web.process().out();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, "ERROR");
}

}  // namespace
