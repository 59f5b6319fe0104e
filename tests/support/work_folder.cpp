/*
 * Builds a complete folder for the real program, runs the program in it and turns its log into
 * records that tests can compare. A WorkFolder starts out with default documents; tests may
 * replace or remove some with writeCfg and removeCfg before startProgram launches the binary
 * there. startProgram watches the output for the main loop message, asks for the end through a
 * file, and reads the log after waiting for the exit.
 */
#include "work_folder.h"

#include <unistd.h>

#include <regex>
#include <sstream>

namespace qxtest {

const char* const kFullModelDocs[] = {
    "bac_servers.xml", "mstp_cfg.xml",    "schedule_cfg.xml", "mod_cfg.xml",       "wall_cfg.xml",
    "cloud_cfg.xml",   "weather_cfg.xml", "email_cfg.xml",    "haystack_tags.xml",
};
const size_t kFullModelDocCount = sizeof kFullModelDocs / sizeof kFullModelDocs[0];

namespace {

const char kLogCfg[] = "<log_cfg>\n\t<file_size>1000000</file_size>\n\t<bkp_qty>2</bkp_qty>\n</log_cfg>\n";

// dir must already exist, since the tool runs in it as well as writing there. A failed encode
// throws with the tool's error output.
std::string platDefBin(const std::string& dir) {
    std::string bin = dir + "/plat_def.bin";
    RunResult r =
        run({QX_PLATDEF_BIN, "encode", std::string(QX_SOURCE_DIR) + "/tests/core/fixtures/plat_def.xml", bin}, dir);
    if (r.exitCode != 0) throw std::runtime_error("platdef failed: " + r.err);
    return bin;
}

// The point names UI1 and VP1 are those of the two channels in orvCfg; keep them in step.
std::string haystackTags() {
    return "<haystack_tags>\n\t<equip>\n\t\t<site_name>Site</site_name>\n\t\t<equip_name>E1</equip_name>\n"
           "\t\t<dis>Test</dis>\n\t</equip>\n\t<point>\n\t\t<name>UI1</name>\n\t</point>\n"
           "\t<point>\n\t\t<name>VP1</name>\n\t</point>\n</haystack_tags>\n";
}

}  // namespace

const char kSampleBuild[] = "2.4.1-OV-1000";

// The tree is copied first and the three built files are then written over it, so a file of the
// same name in samples/ loses.
void copySample(const TempDir& dir) {
    copyTree(std::string(QX_SOURCE_DIR) + "/samples", dir.path());
    std::string generated = std::string(QX_BINARY_DIR) + "/samples/platforms/" + kSampleBuild + "/";
    std::string build = dir / (std::string("platforms/") + kSampleBuild + "/");
    for (const char* name : {"plat_def.bin", "kits.scode", "app.sab"})
        writeFile(build + name, readFile(generated + name));
}

std::string defaultKeys() {
    return "\t<enable_sedona>0</enable_sedona>\n\t<enable_bacnet>1</enable_bacnet>\n"
           "\t<ip_addr>127.0.0.1</ip_addr>\n\t<bac_udp_port>47808</bac_udp_port>\n"
           "\t<netmask>255.0.0.0</netmask>\n\t<bac_acov>4</bac_acov>\n\t<bac_bcov>5</bac_bcov>\n"
           "\t<eeprom_timeout>0</eeprom_timeout>\n\t<web_user>owner</web_user>\n"
           "\t<web_passwd>secret</web_passwd>\n\t<bac_ife>WIRED</bac_ife>\n"
           "\t<enable_modbus>0</enable_modbus>\n\t<enable_wallset>0</enable_wallset>\n"
           "\t<enable_p2p>0</enable_p2p>\n\t<enable_mstp>0</enable_mstp>\n";
}

// keys goes in verbatim right after the root's opening tag, so it has to be whole elements ending
// in a newline, as defaultKeys gives.
std::string orvCfg(const std::string& keys) {
    return "<orv_cfg instance=\"77\" name=\"Test device\">\n" + keys +
           "\t<unit_cfg type=\"PLATFORM\">\n"
           "\t\t<chn_cfg name=\"UI1\" instance=\"1\">\n\t\t\t<bac_type>ANALOG_INPUT</bac_type>\n"
           "\t\t\t<chn_type>INPUT_10A</chn_type>\n\t\t</chn_cfg>\n\t</unit_cfg>\n"
           "\t<unit_cfg type=\"VIRTUAL\">\n"
           "\t\t<chn_cfg name=\"VP1\" instance=\"2\">\n\t\t\t<bac_type>ANALOG_VALUE</bac_type>\n"
           "\t\t\t<chn_type>VIRTUAL</chn_type>\n\t\t</chn_cfg>\n\t</unit_cfg>\n"
           "</orv_cfg>\n";
}

WorkFolder::WorkFolder(const std::string& build) : m_build(build) {
    writeFile(m_dir / "logs/log_cfg.xml", kLogCfg);
    writeFile(m_dir / "html/index.html", "<html></html>\n");
    makeDirs(cfgPath(""));
    writeCfg("platformManifest.xml", "<platformManifest platformId=\"test-platform\"/>\n");
    platDefBin(cfgPath(""));
    writeCfg("orv_cfg.xml", orvCfg());
    writeCfg("webc.xml", "<webc>\n\t<c>1</c>\n\t<c>2.5</c>\n</webc>\n");
    // Apart from the tags, each document is just an empty root named after its file: cutting the
    // four characters of ".xml" turns mstp_cfg.xml into <mstp_cfg/>.
    for (size_t i = 0; i < kFullModelDocCount; ++i) {
        std::string name = kFullModelDocs[i];
        writeCfg(name, name == "haystack_tags.xml" ? haystackTags() : "<" + name.substr(0, name.size() - 4) + "/>\n");
    }
}

// An empty name gives the build folder itself, with a trailing slash.
std::string WorkFolder::cfgPath(const std::string& name) const { return m_dir / ("platforms/" + m_build + "/" + name); }

void WorkFolder::writeCfg(const std::string& name, const std::string& data) const { writeFile(cfgPath(name), data); }

// The result of unlink is ignored, so removing a document that is not there does nothing.
void WorkFolder::removeCfg(const std::string& name) const { unlink(cfgPath(name).c_str()); }

StartResult startProgram(const WorkFolder& wf, std::vector<std::string> args, bool withDefaults,
                         const std::vector<std::string>& env) {
    if (withDefaults) {
        args.push_back("-no_browser");
        args.push_back("-web_port=" + std::to_string(freePort()));
        args.push_back("-bac_ip=127.0.0.1:" + std::to_string(freePort()));
    }
    // The program goes in front last, as argv[0], after the defaults were appended behind the
    // caller's arguments.
    args.insert(args.begin(), QX_QUARVEX_BIN);
    StartResult r;
    Process p(args, wf.path(), env);
    // Watching for the exit as well ends the wait early when start-up fails, instead of using up
    // the 20 seconds.
    waitFor(20000, [&] { return !p.running() || p.out().find("Entering main loop\n") != std::string::npos; });
    if (p.running()) {
        r.reachedMainLoop = true;
        writeFile(wf / "emu-kill", "");
    }
    // A program still running after this limit gives -1 and is killed when p goes away.
    r.exitCode = p.wait(20000);
    r.out = p.out();
    r.log = readSystemLog(wf / "logs/Quarvex");
    return r;
}

std::vector<std::pair<std::string, std::string>> readSystemLog(const std::string& path) {
    std::string text = readFile(path);
    // The pattern expects a digit at the start of a line, so a leading UTF-8 byte order mark would
    // keep the first record from matching.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // "2025-01-15 11:00:00.123 INFO  [42] ready" becomes the pair INFO and ready; the padding and
    // the bracketed number are dropped.
    static const std::regex record(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (\w+) *\[\d+\] (.*)$)");
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        // A line that does not match belongs to the record before it, which keeps multi-line
        // messages whole. Such lines ahead of the first record are skipped.
        if (std::regex_match(line, m, record))
            out.emplace_back(m[1], m[2]);
        else if (!out.empty())
            out.back().second += "\n" + line;
    }
    return out;
}

// Texts match anywhere in a message, and the level is not searched. The break keeps a record that
// contains two wanted texts from being listed twice.
std::vector<std::pair<std::string, std::string>> only(const std::vector<std::pair<std::string, std::string>>& log,
                                                      const std::vector<std::string>& wanted) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& rec : log)
        for (const auto& w : wanted)
            if (rec.second.find(w) != std::string::npos) {
                out.push_back(rec);
                break;
            }
    return out;
}

}  // namespace qxtest
