// An in-process controller for the web tests: the fixture configuration
// in a temporary working folder, the model "KA-X", web components, a kit
// list and the virtual documents, as start-up leaves them.
#pragma once

#include <string>

#include "../support/test_support.h"

namespace qxweb {

extern const char kBuild[];  // "3.1.0-KA-X"

// The text of tests/web/fixtures/<name>.
std::string fixture(const std::string& name);

class Controller {
public:
    // Works in a fresh folder (the current directory while it lives).
    explicit Controller(const std::string& orvCfg = fixture("orv_cfg.xml"));
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    const std::string& path() const { return m_dir.path(); }
    std::string operator/(const std::string& rel) const { return m_dir / rel; }
    // A file of the build folder.
    std::string cfgPath(const std::string& name) const;

private:
    qxtest::TempDir m_dir;
    std::string m_oldCwd;
};

// n bytes of every value, in an order that is not a pattern.
std::string someBytes(size_t n);

// The reply to one request; *rc receives the handler's result.
std::string rdom(const std::string& body, int* rc = nullptr);

}  // namespace qxweb
