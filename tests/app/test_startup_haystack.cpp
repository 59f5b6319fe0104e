// The sample controller (its model has Haystack tags) started with tags
// that cannot give haystack_cfg.xml: it logs why, runs without the
// document, answers BACnet and its pages, and makes the document once a
// rebuild can.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../bacnet/bacnet_test_util.h"
#include "../bacnet/engine_fixture.h"
#include "../support/work_folder.h"

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

const char kReadHaystack[] = "<rdom fcn=\"get\" doc=\"haystack_cfg.xml\" path=\"point[3]/name\"/>";
const char kNotOpen[] = "<rdom rsp=\"nak\">document not open</rdom>";
const char kAck[] = "<rdom rsp=\"ack\"/>";
const char kRebuild[] = "<rdom fcn=\"set\" doc=\"sys\" path=\"cfg_changed\">8</rdom>";

class SampleProgram {
public:
    SampleProgram() : m_build(m_dir / (std::string("platforms/") + qxtest::kSampleBuild + "/")) {
        qxtest::copySample(m_dir);
    }
    std::string cfgPath(const std::string& name) const { return m_build + name; }
    // Replaces the first `from` after `after` in a file of the build folder.
    void edit(const std::string& name, const std::string& after, const std::string& from, const std::string& to) {
        std::string text = qxtest::readFile(cfgPath(name));
        size_t at = text.find(from, text.find(after));
        ASSERT_NE(at, std::string::npos) << name << ": " << from;
        qxtest::writeFile(cfgPath(name), text.replace(at, from.size(), to));
    }
    // True once the program has entered its main loop.
    bool start() {
        m_bacPort = static_cast<uint16_t>(qxtest::freePort());
        m_webPort = qxtest::freePort();
        m_proc = std::make_unique<qxtest::Process>(
            std::vector<std::string>{QX_QUARVEX_BIN, std::string("-build=") + qxtest::kSampleBuild, "-no_browser",
                                     "-web_port=" + std::to_string(m_webPort),
                                     "-bac_ip=127.0.0.1:" + std::to_string(m_bacPort)},
            m_dir.path());
        return qxtest::waitFor(30000,
                               [&] {
                                   return !m_proc->running() ||
                                          m_proc->out().find("Entering main loop\n") != std::string::npos;
                               }) &&
               m_proc->running();
    }
    std::string rdom(const std::string& body) {
        return qxtest::run({"curl", "-s", "--max-time", "10", "-u", "admin:quarvex", "--data-binary", body,
                            "http://127.0.0.1:" + std::to_string(m_webPort) + "/"},
                           m_dir.path())
            .out;
    }
    std::string page(const std::string& path) {
        return qxtest::run({"curl", "-s", "--max-time", "10", "-u", "admin:quarvex", "-o", "/dev/null", "-w",
                            "%{http_code}", "http://127.0.0.1:" + std::to_string(m_webPort) + path},
                           m_dir.path())
            .out;
    }
    // The APDU of the answer to a ReadProperty of the Device's identifier.
    std::string readDeviceId() {
        bactest::Peer peer;
        peer.sendTo(bactest::hex("81 0A 00 11 01 04 00 05 01 0C 0C 02 00 09 61 19 4B"), m_bacPort);
        bactest::Bytes reply;
        if (!peer.receive(&reply, 5000) || reply.size() < 6) return "";
        return bactest::toHex(reply.data() + 6, reply.size() - 6);
    }
    Records log(const std::vector<std::string>& wanted) const {
        return qxtest::only(qxtest::readSystemLog(m_dir / "logs/Quarvex"), wanted);
    }
    int stop() {
        qxtest::writeFile(m_dir / "emu-kill", "");
        return m_proc->wait(20000);
    }
    qxtest::Process& process() { return *m_proc; }

private:
    qxtest::TempDir m_dir;
    std::string m_build;
    uint16_t m_bacPort = 0;
    int m_webPort = 0;
    std::unique_ptr<qxtest::Process> m_proc;
};

const char kDeviceIdAck[] = "30 01 0C 0C 02 00 09 61 19 4B 3E C4 02 00 09 61 3F";

const char kLastPoint[] =
    "\t<point>\n\t\t<name>NightSetback</name>\n\t\t<tag>\n\t\t\t<unocc/>\n\t\t</tag>\n\t</point>\n";

struct Cause {
    const char* what;
    std::function<void(SampleProgram&)> setup;
    Records errors;                    // start-up's and the rebuilds' lines about the Haystack files
    std::vector<std::string> repairs;  // rdom requests that mend it through the pages; empty: none
};

const Cause kCauses[] = {
    {"a multi-state channel",
     [](SampleProgram& p) { p.edit("orv_cfg.xml", "name=\"EnergyMeter\"", "ANALOG_INPUT", "MULTI_STATE_INPUT"); },
     {{"ERROR",
       "Unable to create haystack_cfg.xml virtual file: point 3 \"EnergyMeter\": bac_type "
       "\"MULTI_STATE_INPUT\" has no Haystack kind"}},
     {"<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>",
      "<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"unit_cfg[0]/chn_cfg[3]/bac_type\">ANALOG_INPUT</rdom>"}},
    {"a tag point fewer than channels",
     [](SampleProgram& p) { p.edit("haystack_tags.xml", "HeatingDemand", kLastPoint, ""); },
     {{"ERROR", "Unable to create haystack_cfg.xml virtual file: haystack_tags.xml has 15 points for 16 channels"}},
     {"<rdom fcn=\"mode\" doc=\"haystack_tags.xml\" mode=\"W\"/>",
      "<rdom fcn=\"addc\" doc=\"haystack_tags.xml\" path=\"/\" name=\"point\"/>"}},
    {"a damaged tag document without a good copy",
     [](SampleProgram& p) { qxtest::writeFile(p.cfgPath("haystack_tags.xml"), "<haystack_tags><point>"); },
     {{"ERROR", "Unable to open haystack_tags.xml or haystack_tags.xml.recovery"},
      {"ERROR", "Unable to create haystack_cfg.xml virtual file: no usable haystack_tags.xml"}},
     {}},
};

// Each cause: the main loop is reached, BACnet and the pages answer, the
// document is not listed, and (where the pages can mend the cause) the
// next rebuild lists it. The sample's application takes a channel under
// its wire sheet, so the scan asks for rebuilds of its own meanwhile.
TEST(StartupHaystack, TagsThatGiveNoDocumentStopNothingElse) {
    for (const Cause& c : kCauses) {
        SCOPED_TRACE(c.what);
        SampleProgram p;
        c.setup(p);
        ASSERT_TRUE(p.start()) << p.process().out();
        EXPECT_EQ(p.readDeviceId(), kDeviceIdAck) << "BACnet";
        EXPECT_EQ(p.page("/index.html"), "200") << "a page";
        EXPECT_EQ(p.rdom("<rdom fcn=\"get\" doc=\"sys\" path=\"reboot\"/>"), "<rdom rsp=\"ack\">0</rdom>");
        EXPECT_EQ(p.rdom(kReadHaystack), kNotOpen);
        for (const std::string& r : c.repairs) ASSERT_EQ(p.rdom(r), kAck) << r;
        ASSERT_EQ(p.rdom(kRebuild), kAck);
        if (c.repairs.empty()) {
            ASSERT_TRUE(qxtest::waitFor(5000, [&] { return p.rdom("<rdom fcn=\"fram\"/>").empty(); }));
            EXPECT_EQ(p.rdom(kReadHaystack), kNotOpen);
        } else {
            EXPECT_TRUE(qxtest::waitFor(10000, [&] {
                return p.rdom(kReadHaystack) == "<rdom rsp=\"ack\">EnergyMeter</rdom>";
            })) << "rebuilt once mended";
        }
        EXPECT_EQ(p.stop(), 0);
        EXPECT_EQ(p.log({"haystack_cfg", " or haystack_tags.xml.recovery"}), c.errors) << "each reason once";
    }
}

}  // namespace
