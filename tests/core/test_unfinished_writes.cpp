// Writes killed at the worst moment. The real program is killed with
// SIGKILL as soon as the temporary file of a replacement appears (a
// configuration save, an upload, the mail client's file), again and again:
// the target is always the old file or the whole new one, and the next
// start leaves nothing else behind.
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/work_folder.h"

namespace {

using namespace qxtest;

const char kBuildName[] = "1.0-FULL";
const char kEmailCfg[] =
    "<email_cfg>\n\t<server>smtp.example.org</server>\n\t<port>587</port>\n\t<user_name>ops</user_name>\n"
    "\t<password>pw</password>\n\t<from>plant@example.org</from>\n</email_cfg>\n";
const char kMsmtprcEnd[] = "password pw\nfrom plant@example.org\n";
constexpr int kRounds = 10;

// Files created in one folder, as inotify reports them.
class CreateWatch {
public:
    explicit CreateWatch(const std::string& dir) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(m_fd, dir.c_str(), IN_CREATE);
    }
    ~CreateWatch() { close(m_fd); }
    CreateWatch(const CreateWatch&) = delete;
    CreateWatch& operator=(const CreateWatch&) = delete;
    // True once a name matching the pattern is created; false after timeoutMs.
    bool waitFor(const std::regex& pattern, int timeoutMs) {
        alignas(inotify_event) char buf[8192];
        pollfd p{m_fd, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0) {
            ssize_t n = read(m_fd, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0 && std::regex_match(e->name, pattern)) return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return false;
    }

private:
    int m_fd;
};

// The temporary files of a replacement of target, written independently of
// the program's own pattern.
std::regex tempsOf(const std::string& target) {
    return std::regex(std::regex_replace(target, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      R"(\.tmp-[A-Za-z0-9]{6})");
}

std::vector<std::string> namesMatching(const std::string& dir, const std::regex& pattern) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::regex_match(e->d_name, pattern)) out.push_back(e->d_name);
    if (d) closedir(d);
    return out;
}

// The program in platform mode on the model with e-mail, with a sudo that
// only notes what it was asked.
class Program {
public:
    Program() : wf(kBuildName) {
        wf.writeCfg("email_cfg.xml", kEmailCfg);
        writeFile(m_bin / "sudo", "#!/bin/sh\nexit 0\n");
        chmod((m_bin / "sudo").c_str(), 0755);
    }
    ~Program() {
        if (m_proc) m_proc->kill();
    }
    // A fresh start on the folder as it is; its standard output so far.
    bool start() {
        m_port = freePort();
        const char* path = std::getenv("PATH");
        std::vector<std::string> argv = {
            QX_QUARVEX_BIN, std::string("-build=") + kBuildName,   "-no_browser",
            "-platform",    "-web_port=" + std::to_string(m_port), "-bac_ip=127.0.0.1:" + std::to_string(freePort())};
        m_proc.reset();
        m_proc = std::make_unique<Process>(argv, wf.path(),
                                           std::vector<std::string>{"PATH=" + m_bin.path() + ":" + (path ? path : "")});
        return waitFor(20000, [&] { return m_proc->out().find("Entering main loop\n") != std::string::npos; });
    }
    std::string out() { return m_proc->out(); }
    std::string post(const std::string& body) { return postOnce(m_port, body); }
    void kill() { m_proc->kill(); }

    WorkFolder wf;

private:
    TempDir m_bin;
    int m_port = 0;
    std::unique_ptr<Process> m_proc;
};

struct Write {
    std::string folder;                             // the target's folder, in the working folder
    std::string target;                             // its name
    std::function<void(Program&)> prepare;          // what comes before the request
    std::string request;                            // the request that replaces the target
    std::function<bool(const std::string&)> whole;  // the target's contents are a whole version
};

// Kills the program in the window of each replacement and starts it anew;
// how many kills left a temporary file behind.
int killLoop(Program& p, const Write& w) {
    const std::regex temps = tempsOf(w.target);
    const std::string folder = p.wf / w.folder;
    int leftBehind = 0;
    EXPECT_TRUE(p.start());
    for (int round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        w.prepare(p);
        CreateWatch watch(folder);
        std::thread request([&] { p.post(w.request); });
        bool seen = watch.waitFor(temps, 20000);
        p.kill();
        request.join();
        EXPECT_TRUE(seen) << "no temporary file of " << w.target;
        bool left = !namesMatching(folder, temps).empty();
        leftBehind += left;
        EXPECT_TRUE(w.whole(readFile(folder + "/" + w.target))) << "a torn " << w.target;

        EXPECT_TRUE(p.start());
        EXPECT_EQ(namesMatching(folder, temps), std::vector<std::string>{});
        EXPECT_FALSE(fileExists(p.wf / "tmp_file"));
        EXPECT_FALSE(fileExists(p.wf / "tmp_file.target"));
        if (left) {
            EXPECT_NE(p.out().find("Removed unfinished save files of"), std::string::npos) << p.out();
        }
    }
    ::testing::Test::RecordProperty("kills_that_left_a_temporary_file", leftBehind);
    return leftBehind;
}

TEST(UnfinishedWrites, ConfigurationSave) {
    Program p;
    Write w{"platforms/" + std::string(kBuildName), "orv_cfg.xml", [](Program&) {},
            "<rdom fcn=\"set\" doc=\"sys\" path=\"save_xml\">orv_cfg.xml</rdom>",
            [](const std::string& text) { return text.find("</orv_cfg>\n") != std::string::npos; }};
    int left = killLoop(p, w);
    EXPECT_GE(left, 1) << "no kill came between a temporary file and its rename";
    EXPECT_EQ(namesMatching(p.wf / w.folder, std::regex(R"(.*\.tmp-.*)")), std::vector<std::string>{});
}

// An upload of 8 MiB in chunks of 3 MiB of text, over an old file of 1 MiB.
TEST(UnfinishedWrites, Upload) {
    Program p;
    std::string oldBytes(1 << 20, 'o');
    std::string newBytes;
    for (size_t i = 0; i < (8u << 20); ++i) newBytes += static_cast<char>((i * 7919u) >> 3);
    writeFile(p.wf / "html/up/big.bin", oldBytes);
    writeFile(p.wf / "new.bin", newBytes);
    RunResult b64 = run({"base64", "-w0", "new.bin"}, p.wf.path(), 60000);
    ASSERT_EQ(b64.exitCode, 0);
    const size_t chunk = 3u << 20;
    std::vector<std::string> chunks;
    for (size_t at = 0; at < b64.out.size(); at += chunk) {
        std::string idx = at + chunk >= b64.out.size() ? "-1" : std::to_string(chunks.size());
        chunks.push_back("<rdom fcn=\"save64\" doc=\"html/up/big.bin\" idx=\"" + idx + "\">" +
                         b64.out.substr(at, chunk) + "</rdom>");
    }
    ASSERT_GE(chunks.size(), 3u);
    Write w{"html/up", "big.bin",
            [&](Program& prog) {
                for (size_t i = 0; i + 1 < chunks.size(); ++i)
                    ASSERT_EQ(prog.post(chunks[i]), "<rdom rsp=\"ack\"/>") << "chunk " << i;
            },
            chunks.back(), [&](const std::string& text) { return text == oldBytes || text == newBytes; }};
    int left = killLoop(p, w);
    EXPECT_GE(left, 1) << "no kill came between a temporary file and its rename";
    std::vector<std::string> names = namesMatching(p.wf / "html/up", std::regex(".*"));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{".", "..", "big.bin"}));
}

TEST(UnfinishedWrites, MailClientFile) {
    Program p;
    Write w{".", "msmtprc", [](Program&) {}, "<rdom fcn=\"rpc\" doc=\"email_cfg.xml\"><fcn>update_ssmtp</fcn></rdom>",
            [](const std::string& text) {
                return text.empty() ||
                       (text.rfind("account default\n", 0) == 0 && text.size() > sizeof kMsmtprcEnd &&
                        text.compare(text.size() - (sizeof kMsmtprcEnd - 1), std::string::npos, kMsmtprcEnd) == 0);
            }};
    int left = killLoop(p, w);
    EXPECT_GE(left, 1) << "no kill came between a temporary file and its rename";
}

}  // namespace
