// The real program serving a working folder, and curl as its client, both
// on loopback with free ports.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/work_folder.h"
#include "web_fixture.h"

namespace qxweb {

// One reply as curl saw it.
struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // without Date
    std::string body;
    // The values of one header, in order.
    std::vector<std::string> values(const std::string& name) const;
};

// A working folder with the web fixture configuration, and the program
// running in it until the object goes away.
class WebController {
public:
    // extraArgs: e.g. "-tm640" or "-recovery"; env: extra environment;
    // build: the build folder (by default the fixture's model).
    explicit WebController(const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& env = {},
                           const std::string& orvCfg = "", const std::string& build = kBuild);
    ~WebController();
    // Starts the program on the folder as it is now; false when the web
    // server did not come up.
    bool start();
    qxtest::WorkFolder& folder() { return m_wf; }
    std::string operator/(const std::string& rel) const { return m_wf / rel; }
    int port() const { return m_port; }
    std::string url(const std::string& path) const;
    qxtest::Process& process() { return *m_proc; }
    // What runs the program (faketime and its arguments); empty: nothing.
    std::vector<std::string> launcher;

    // GET (or another method) with the configured login unless auth is
    // given ("" for none).
    HttpReply get(const std::string& path, const std::string& auth = "owner:secret",
                  const std::vector<std::string>& extra = {});
    // POST of a body with --data-binary.
    HttpReply post(const std::string& body, const std::string& auth = "owner:secret");
    // The reply body of an rdom request.
    std::string rdom(const std::string& body) { return post(body).body; }

private:
    qxtest::WorkFolder m_wf;
    std::string m_build;
    std::vector<std::string> m_args;
    std::vector<std::string> m_env;
    int m_port = 0;
    std::unique_ptr<qxtest::Process> m_proc;
};

// curl's raw -i output split into status, headers and body.
HttpReply parseReply(const std::string& raw);
// Runs curl with the arguments (after -s -S -i --path-as-is).
HttpReply curl(const std::vector<std::string>& args);

}  // namespace qxweb
