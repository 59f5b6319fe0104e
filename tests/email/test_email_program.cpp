// The e-mail rpc commands through the real program and curl, in platform
// and emulator mode, with standard input closed at start or a socket
// nobody reads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "email/email_private.h"
#include "../support/work_folder.h"

namespace {

using namespace qxtest;

// The body uses a stored value and no point token, so the message renders whatever points the work
// folder configures.
const char kEmailCfg[] =
    "<email_cfg>\n\t<server>smtp.example.org</server>\n\t<port>587</port>\n\t<user_name>ops</user_name>\n"
    "\t<password>pw</password>\n\t<from>plant@example.org</from>\n\t<message>\n\t\t<id>alarm</id>\n"
    "\t\t<to>eng@example.org</to>\n\t\t<cc>NONE</cc>\n\t\t<subject>Alarm</subject>\n"
    "\t\t<body>Stored {{SV1}}</body>\n\t\t<sedona_values>\n\t\t\t<sv1>2.5</sv1>\n\t\t</sedona_values>\n"
    "\t</message>\n</email_cfg>\n";

std::string reply(const std::string& word) {
    return "<rdom rsp=\"ack\">\n\t<rpc>\t<status>" + word + "</status>\n</rpc>\n</rdom>\n";
}

// What the program starts with: its mode, its standard input (closed
// unless a descriptor of the test is given), its configuration and
// environment.
struct Launch {
    bool platformMode = true;
    int stdinFd = -1;
    std::string emailCfg = kEmailCfg;
    std::vector<std::string> env;
};

Launch inMode(bool platformMode) {
    Launch launch;
    launch.platformMode = platformMode;
    return launch;
}

class EmailProgram {
public:
    explicit EmailProgram(bool platformMode) : EmailProgram(inMode(platformMode)) {}
    explicit EmailProgram(const Launch& launch) : m_wf("1.0-FULL"), m_port(freePort()) {
        m_wf.writeCfg("email_cfg.xml", launch.emailCfg);
        writeFile(m_bin / "sudo", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + (m_bin / "sudo.log") + "\"\n");
        chmod((m_bin / "sudo").c_str(), 0755);
        const char* path = std::getenv("PATH");
        const std::string in =
            launch.stdinFd < 0 ? "<&-"
                               : "<&" + std::to_string(launch.stdinFd) + " " + std::to_string(launch.stdinFd) + "<&-";
        std::vector<std::string> argv = {"sh",
                                         "-c",
                                         "exec \"$0\" \"$@\" " + in,
                                         QX_QUARVEX_BIN,
                                         "-build=1.0-FULL",
                                         "-no_browser",
                                         "-web_port=" + std::to_string(m_port),
                                         "-bac_ip=127.0.0.1:" + std::to_string(freePort())};
        if (launch.platformMode) argv.push_back("-platform");
        std::vector<std::string> env = launch.env;
        env.push_back("PATH=" + m_bin.path() + ":" + (path ? path : ""));
        m_proc = std::make_unique<Process>(argv, m_wf.path(), env);
    }
    ~EmailProgram() {
        writeFile(m_wf / "emu-kill", "");
        if (m_proc->wait(20000) == -1) m_proc->kill();
    }
    bool started() {
        return waitFor(20000,
                       [&] { return readFile(m_wf / "logs/Quarvex").find("Entering main loop") != std::string::npos; });
    }
    static std::string request(const std::string& fcn, const std::string& id) {
        std::string body = "<rdom fcn=\"rpc\" doc=\"email_cfg.xml\"><fcn>" + fcn + "</fcn>";
        if (!id.empty()) body += "<arg><message_id>" + id + "</message_id></arg>";
        body += "</rdom>";
        return body;
    }
    std::string rpc(const std::string& fcn, const std::string& id = "") { return rpcTimes(1, fcn, id).out; }
    // The same request n times on one connection, in one curl run that
    // is killed when it is not through within the time limit.
    RunResult rpcTimes(size_t n, const std::string& fcn, const std::string& id = "", int timeoutMs = 40000) {
        std::vector<std::string> argv = {
            "curl", "-s", "-S", "--max-time", "30", "-u", "owner:secret", "--data-binary", request(fcn, id)};
        for (size_t i = 0; i < n; ++i) argv.push_back("http://127.0.0.1:" + std::to_string(m_port) + "/");
        return run(argv, ".", timeoutMs);
    }
    WorkFolder m_wf;
    TempDir m_bin;
    int m_port;
    std::unique_ptr<Process> m_proc;
};

// Every regular file below dir whose name ends in one of the suffixes.
void textFiles(const std::string& dir, std::vector<std::string>* out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            textFiles(path, out);
        } else if (S_ISREG(st.st_mode) && (name.find(".xml") != std::string::npos ||
                                           dir.find("/logs") != std::string::npos || name == "msmtprc")) {
            out->push_back(path);
        }
    }
    closedir(d);
}

TEST(EmailProgram, PlatformModeRepliesAndNoByteInAnyFile) {
    EmailProgram p(true);
    ASSERT_TRUE(p.started()) << p.m_proc->out();
    EXPECT_EQ(p.rpc("send_message", "alarm"), reply("BAD_ID"));
    EXPECT_EQ(p.rpc("update_cfg"), reply("SUCCESS"));
    EXPECT_EQ(p.rpc("check_result", "alarm"), reply("NOT_IN_Q"));
    EXPECT_EQ(p.rpc("send_message", "alarm"), reply("SUCCESS"));
    EXPECT_EQ(p.rpc("send_message", "alarm"), reply("SUCCESS"));
    EXPECT_EQ(p.rpc("check_result", "alarm"), reply("PENDING"));
    EXPECT_EQ(p.rpc("update_ssmtp"), reply("SUCCESS"));
    EXPECT_EQ(p.rpc("reload"), "<rdom rsp=\"nak\">rpc_fcn_not_defined</rdom>");

    struct stat st {};
    ASSERT_EQ(stat((p.m_wf / "msmtprc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(readFile(p.m_wf / "msmtprc").find("\nhost smtp.example.org\nport 587\n"), std::string::npos);
    EXPECT_EQ(readFile(p.m_bin / "sudo.log"), "cp|msmtprc|/etc/.|");

    std::vector<std::string> files;
    textFiles(p.m_wf.path(), &files);
    EXPECT_FALSE(files.empty());
    for (const std::string& f : files) EXPECT_EQ(readFile(f).find('\x01'), std::string::npos) << f;
}

TEST(EmailProgram, EmulatorModeReplies) {
    EmailProgram p(false);
    ASSERT_TRUE(p.started()) << p.m_proc->out();
    EXPECT_EQ(p.rpc("update_cfg"), reply("EMULATOR RUNNING"));
    EXPECT_EQ(p.rpc("update_ssmtp"), reply("EMULATOR RUNNING"));
    // update_cfg was refused, so no id ever became known; hence BAD_ID here and not EMULATOR
    // RUNNING.
    EXPECT_EQ(p.rpc("send_message", "alarm"), reply("BAD_ID"));
    EXPECT_EQ(p.rpc("check_result", "alarm"), reply("BAD_ID"));
    EXPECT_FALSE(fileExists(p.m_wf / "msmtprc"));
    // The script creates the log when it runs, so empty text means that sudo was not called.
    EXPECT_EQ(readFile(p.m_bin / "sudo.log"), "");
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Standard input a socket whose other end nobody reads: the byte of each
// queued message never holds up the web thread, every request is
// answered, and the descriptor, shared with the test, stays blocking.
TEST(EmailProgram, AStandardInputNobodyReadsLeavesEverySendAnswered) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int programEnd = fds[0], unread = fds[1];
    fcntl(programEnd, F_SETFD, 0);
    Launch launch;
    launch.stdinFd = programEnd;
    EmailProgram p(launch);
    fcntl(programEnd, F_SETFD, FD_CLOEXEC);
    ASSERT_TRUE(p.started()) << p.m_proc->out();
    ASSERT_EQ(p.rpc("update_cfg"), reply("SUCCESS"));

    const size_t kSends = 2000;
    RunResult r = p.rpcTimes(kSends, "send_message", "alarm", 120000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(count(r.out, reply("SUCCESS")), kMaxQueuedMessages);
    EXPECT_EQ(count(r.out, reply("FAILURE")), kSends - kMaxQueuedMessages);
    EXPECT_EQ(p.rpc("check_result", "alarm"), reply("PENDING"));

    // The bytes that found room arrived; the rest were dropped.
    fcntl(unread, F_SETFL, O_NONBLOCK);
    std::string got(kSends, '\0');
    ssize_t n = read(unread, &got[0], got.size());
    ASSERT_GT(n, 0);
    EXPECT_LE(static_cast<size_t>(n), kMaxQueuedMessages);
    EXPECT_EQ(got.find_first_not_of('\x01'), static_cast<size_t>(n));
    EXPECT_EQ(fcntl(programEnd, F_GETFL) & O_NONBLOCK, 0);
    close(programEnd);
    close(unread);
}

// Messages of 1 MiB each fill the queue's bytes long before its count:
// the program's memory grows by the byte bound, not by every send.
TEST(EmailProgram, BigMessagesStopAtTheQueuesBytes) {
    Launch launch;
    std::string cfg = kEmailCfg;
    cfg.replace(cfg.find("Stored {{SV1}}"), std::strlen("Stored {{SV1}}"), std::string(1 << 20, 'x'));
    launch.emailCfg = cfg;
    // In a sanitizer build freed memory would wait in the quarantine.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0");
    EmailProgram p(launch);
    ASSERT_TRUE(p.started()) << p.m_proc->out();
    ASSERT_EQ(p.rpc("update_cfg"), reply("SUCCESS"));
    ASSERT_EQ(p.rpc("send_message", "alarm"), reply("SUCCESS")) << "warm-up";

    const long before = qxtest::residentKb(p.m_proc->pid());
    RunResult r = p.rpcTimes(300, "send_message", "alarm", 120000);
    const long grown = qxtest::residentKb(p.m_proc->pid()) - before;
    const size_t queued = 1 + count(r.out, reply("SUCCESS"));
    const size_t entry = std::strlen("alarm") +
                         std::strlen("To:eng@example.org\nFrom:plant@example.org\nSubject:Alarm\n\n") + (1 << 20) +
                         std::strlen("\n");
    EXPECT_EQ(queued, kMaxQueuedBytes / entry);
    EXPECT_EQ(count(r.out, reply("FAILURE")), 300 - (queued - 1));
    EXPECT_LT(grown, static_cast<long>(kMaxQueuedBytes / 1024 + 8192)) << "kB";
}

// A header holding a line break, set through rdom, would add a Bcc: the
// mail client obeys; the send is refused and nothing is queued.
TEST(EmailProgram, AHeaderCannotAddARecipient) {
    EmailProgram p(true);
    ASSERT_TRUE(p.started()) << p.m_proc->out();
    ASSERT_EQ(postOnce(p.m_port, "<rdom fcn=\"mode\" doc=\"email_cfg.xml\" mode=\"W\"/>"), "<rdom rsp=\"ack\"/>");
    ASSERT_EQ(
        postOnce(p.m_port,
                 "<rdom fcn=\"set\" doc=\"email_cfg.xml\" path=\"message/subject\">Hi\nBcc: victim@example.org</rdom>"),
        "<rdom rsp=\"ack\"/>");
    ASSERT_EQ(postOnce(p.m_port, "<rdom fcn=\"get\" doc=\"email_cfg.xml\" path=\"message/subject\"/>"),
              "<rdom rsp=\"ack\">Hi\nBcc: victim@example.org</rdom>");
    ASSERT_EQ(p.rpc("update_cfg"), reply("SUCCESS"));
    EXPECT_EQ(p.rpc("send_message", "alarm"), reply("BAD_TAG"));
    EXPECT_EQ(p.rpc("check_result", "alarm"), reply("NOT_IN_Q"));
}

}  // namespace
