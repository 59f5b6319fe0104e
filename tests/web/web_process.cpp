#include "web_process.h"

#include <strings.h>

#include <sstream>

#include "web_fixture.h"

namespace qxweb {

namespace {

const char kLogCfg[] =
    "<log_cfg>\n\t<file_size>1000000</file_size>\n\t<bkp_qty>2</bkp_qty>\n\t<log>web.log</log>\n</log_cfg>\n";

}  // namespace

std::vector<std::string> HttpReply::values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) out.push_back(h.second);
    return out;
}

HttpReply parseReply(const std::string& whole) {
    HttpReply r;
    // An interim answer ("100 Continue") comes before the real one.
    std::string raw = whole;
    for (size_t end; raw.rfind("HTTP/1.1 1", 0) == 0 && (end = raw.find("\r\n\r\n")) != std::string::npos;)
        raw.erase(0, end + 4);
    size_t end = raw.find("\r\n\r\n");
    std::string head = raw.substr(0, end);
    r.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
    std::istringstream in(head);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            size_t sp = line.find(' ');
            r.status = sp == std::string::npos ? 0 : std::atoi(line.c_str() + sp + 1);
            continue;
        }
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        if (strcasecmp(name.c_str(), "Date") == 0) continue;
        r.headers.emplace_back(name, line.substr(colon + 2));
    }
    return r;
}

HttpReply curl(const std::vector<std::string>& args) {
    // parseReply depends on -i, which puts the headers before the body. With --path-as-is, curl
    // sends "/../" in a path as written.
    std::vector<std::string> argv = {"curl", "-s", "-S", "-i", "--path-as-is", "--max-time", "30"};
    argv.insert(argv.end(), args.begin(), args.end());
    qxtest::RunResult rr = qxtest::run(argv, ".", 40000);
    return parseReply(rr.out);
}

WebController::WebController(const std::vector<std::string>& extraArgs, const std::vector<std::string>& env,
                             const std::string& orvCfg, const std::string& build)
    : m_wf(build), m_build(build), m_args(extraArgs), m_env(env) {
    // Only the folder is prepared here; a test can still change its files before calling start.
    m_wf.writeCfg("orv_cfg.xml", orvCfg.empty() ? fixture("orv_cfg.xml") : orvCfg);
    qxtest::writeFile(m_wf / "logs/log_cfg.xml", kLogCfg);
}

WebController::~WebController() {
    if (m_proc && m_proc->running()) {
        // The program is asked to end through this file, and killed only when the wait reports -1.
        // m_proc is declared after m_wf, so it is destroyed before the folder.
        qxtest::writeFile(m_wf / "emu-kill", "");
        if (m_proc->wait(20000) == -1) m_proc->kill();
    }
}

bool WebController::start() {
    m_port = qxtest::freePort();
    std::vector<std::string> argv = launcher;
    for (const std::string& a :
         {std::string(QX_QUARVEX_BIN), "-build=" + m_build, std::string("-no_browser"),
          "-web_port=" + std::to_string(m_port), "-bac_ip=127.0.0.1:" + std::to_string(qxtest::freePort())})
        argv.push_back(a);
    argv.insert(argv.end(), m_args.begin(), m_args.end());
    m_proc = std::make_unique<qxtest::Process>(argv, m_wf.path(), m_env);
    // The wait also ends when the program exits early, so that a failed start does not use up the
    // time limit. The second running() check then tells the two outcomes apart.
    return qxtest::waitFor(
               20000,
               [&] { return !m_proc->running() || m_proc->out().find("Entering main loop\n") != std::string::npos; }) &&
           m_proc->running();
}

std::string WebController::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

HttpReply WebController::get(const std::string& path, const std::string& auth, const std::vector<std::string>& extra) {
    std::vector<std::string> args = extra;
    if (!auth.empty()) {
        args.push_back("-u");
        args.push_back(auth);
    }
    args.push_back(url(path));
    return curl(args);
}

HttpReply WebController::post(const std::string& body, const std::string& auth) {
    // curl takes a body that begins with '@' as the name of a file to send, so a literal body must
    // not start with it.
    std::vector<std::string> args = {"--data-binary", body};
    if (!auth.empty()) {
        args.push_back("-u");
        args.push_back(auth);
    }
    args.push_back(url("/"));
    return curl(args);
}

}  // namespace qxweb
