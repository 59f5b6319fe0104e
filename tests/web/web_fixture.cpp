/*
 * Builds, inside the test process, the globals, files and open documents that rdomHandler answers
 * from. Constructing a Controller enters a temporary folder, drops earlier documents, points the
 * platform globals at a static model, then writes and loads two configuration files. After that,
 * rdom passes a request body straight to the handler with no server between. The working directory
 * and the globals belong to the whole process, so two Controllers alive at once would share them.
 */
#include "web_fixture.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <stdexcept>

#include "../support/controller_state.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/plat_def.h"
#include "web/web.h"

namespace qxweb {

const char kBuild[] = "3.1.0-KA-X";

namespace {

plat_def_t model;

void selectModel() {
    // Clears fields that an earlier test may have changed, since the model outlives each
    // Controller.
    model = plat_def_t{};
    model.type = PLAT_KA;
    model.model = "Small test model";
    model.name = "KA-X";
    model.schedule = 0;
    model.uip = 1;
    model.bip = 1;
    model.aop = 1;
    model.bop = 1;
    model.vrt = 2;
    platform = &model;
    buildParam = kBuild;
    platformRevision = "3.1.0";
    platformPath = std::string("platforms/") + kBuild + "/";
    htmlPath = "html/";
}

Document* load(const std::string& path) {
    auto* doc = new Document(path.c_str());
    if (!doc->m_valid) throw std::runtime_error("fixture does not load: " + path);
    doc->addToList();
    return doc;
}

}  // namespace

std::string fixture(const std::string& name) {
    return qxtest::readFile(std::string(QX_SOURCE_DIR) + "/tests/web/fixtures/" + name);
}

Controller::Controller(const std::string& orvCfg) {
    char buf[PATH_MAX];
    m_oldCwd = getcwd(buf, sizeof buf) ? buf : ".";
    // Must come before the files are written: cfgPath gives relative paths, which resolve in the
    // temporary folder only from here on.
    if (chdir(m_dir.path().c_str()) != 0) throw std::runtime_error("chdir");
    qxtest::forgetControllerDocuments();
    selectModel();
    qxtest::writeFile(cfgPath("orv_cfg.xml"), orvCfg);
    qxtest::writeFile(cfgPath("webc.xml"), "<webc>\n\t<c>1</c>\n\t<c>2.5</c>\n</webc>\n");
    cfg = load(cfgPath("orv_cfg.xml"));
    webc = load(cfgPath("webc.xml"));
    qxtest::buildControllerState({{"sys", 0x0BADF00D, "1.0.45"}, {"inet", 0x00000A1C, "1.0.45.2"}});
}

Controller::~Controller() {
    // The body runs before m_dir is destroyed, so the process has left the temporary folder by
    // then.
    qxtest::forgetControllerDocuments();
    if (chdir(m_oldCwd.c_str()) != 0) {
    }
}

std::string Controller::cfgPath(const std::string& name) const {
    return std::string("platforms/") + kBuild + "/" + name;
}

std::string rdom(const std::string& body, int* rc) {
    std::string reply;
    int r = rdomHandler(body, reply);
    if (rc) *rc = r;
    return reply;
}

std::string someBytes(size_t n) {
    std::string s(n, '\0');
    // Fixed non-zero seed of a xorshift generator: a zero state would stay zero. Equal n gives
    // equal bytes, and a shorter result is a prefix of a longer one.
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

}  // namespace qxweb
