// The e-mail rpc hook in-process: rendering of value tokens, the queue and
// its statuses, and the mail client's file.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "core/config_docs.h"
#include "core/globals.h"
#include "core/point_table.h"
#include "email/email_private.h"
#include "../core/point_fixture.h"

namespace {

using namespace qxtest;

// uip 4, bip 4, no analog outputs, one binary output, two virtual points.
enum : int { UI1, UI2, UI3, UI4, BI1, BI2, BI3, BI4, BO1, VT1, VT2, kPoints };

std::string pointsCfg() {
    std::vector<std::string> platformChannels;
    for (int i = 0; i < 4; ++i)
        platformChannels.push_back(chn("UI" + std::to_string(i + 1), i + 1, "ANALOG_INPUT", "INPUT_10A"));
    for (int i = 0; i < 4; ++i)
        platformChannels.push_back(chn("BI" + std::to_string(i + 1), i + 5, "BINARY_INPUT", "INPUT_5D"));
    platformChannels.push_back(chn("BO1", 9, "BINARY_OUTPUT", "OUTPUT_RLY"));
    return orvCfgWith(
        {unit("PLATFORM", platformChannels),
         unit("VIRTUAL", {chn("VT1", 10, "ANALOG_VALUE", "VIRTUAL"), chn("VT2", 11, "ANALOG_VALUE", "VIRTUAL")})});
}

const char kSettings[] =
    "<server>smtp.example.org</server><port>587</port><user_name>ops</user_name>"
    "<password>s3cret pass</password><from>plant@example.org</from>";

// One message element with a body and the stored values.
std::string message(const std::string& id, const std::string& body, const std::string& cc = "NONE",
                    const std::string& sv2 = "") {
    // The arguments go in unescaped, so they must already be valid XML text. sv1 and sv3 are fixed
    // and sv4 is left out on purpose: the rendering rows expect 4.5 and x for the first two and a
    // refusal for {{SV4}}.
    return "<message><id>" + id + "</id><to>eng@example.org</to><cc>" + cc + "</cc><subject>Alarm</subject><body>" +
           body + "</body><sedona_values><sv1>4.5</sv1><sv2>" + sv2 + "</sv2><sv3>x</sv3></sedona_values></message>";
}

// The whole answer is compared, tabs and line feeds included, so a change in the hook's layout
// fails every test that uses this.
std::string reply(const std::string& word) {
    return "<rdom rsp=\"ack\">\n\t<rpc>\t<status>" + word + "</status>\n</rpc>\n</rdom>\n";
}

class Email : public testing::Test {
protected:
    // The mode flag, the queue and the configuration are process-wide, so each test starts by
    // resetting what an earlier one may have left. The working folder moves to m_dir because the
    // hook names msmtprc without a path.
    Email() : m_points(pointsCfg(), pointModel(4, 4, 0, 1, 2)) {
        emulatorMode = false;
        email_reset();
        char cwd[4096];
        m_oldCwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        EXPECT_EQ(chdir(m_dir.path().c_str()), 0);
    }
    // The old working folder is restored in the body, before the members are destroyed and m_dir
    // with them. emailCfg is set to null after the delete because the next test's loadEmailCfg
    // deletes it again, which is harmless on null.
    ~Email() override {
        EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
        delete emailCfg;
        emailCfg = nullptr;
        emulatorMode = false;
        email_reset();
    }
    // Replaces the global document but does not tell the hook: a test has to send update_cfg
    // afterwards before the new messages can be sent. Passing settings replaces the whole default
    // set, so anything not named there is missing.
    void loadEmailCfg(const std::string& messages, const std::string& settings = kSettings) {
        delete emailCfg;
        writeFile(m_dir / "email_cfg.xml", "<email_cfg>" + settings + messages + "</email_cfg>");
        emailCfg = new Document((m_dir / "email_cfg.xml").c_str());
        ASSERT_TRUE(emailCfg->m_valid);
    }
    // The hook's answer to one request: its reply, or "result N" when refused.
    static std::string rpc(const std::string& fcn, const std::string& id = "") {
        std::string xml = "<rdom fcn=\"rpc\" doc=\"email_cfg.xml\"><fcn>" + fcn + "</fcn>";
        // An empty id leaves out the whole argument, so rpc("send_message") tests a request
        // without a message_id, not one with an empty element.
        if (!id.empty()) xml += "<arg><message_id>" + id + "</message_id></arg>";
        xml += "</rdom>";
        Document req(DOC_FILE, "req");
        EXPECT_TRUE(req.parseData(xml.data(), static_cast<int>(xml.size())));
        std::string out;
        int r = email_rpc(&req, out);
        return r == 0 ? out : "result " + std::to_string(r);
    }
    // at() throws on an index beyond the table, so a wrong enumerator fails the test instead of
    // writing past the end.
    static void setSvm(int point, float v) { obj_data.at(point)->val_svm = v; }

    TempDir m_dir;
    std::string m_oldCwd;
    PointFixture m_points;
};

TEST_F(Email, RenderingOfTheBody) {
    setSvm(UI1, 21.5f);
    setSvm(BI2, 0.25f);
    setSvm(BI3, -3.0f);
    setSvm(BO1, 1.0f);
    setSvm(VT2, -1.25f);
    const struct {
        std::string body;
        std::string sv2;
        std::string rendered;  // "" for BAD_TAG
    } rows[] = {
        {"Temp {{UI1}} F", "", "Temp 21.500 F"},
        {"{{BI2}}", "", "1"},
        {"{{BI3}} negative is off", "", "0 negative is off"},
        {"{{BI1}}", "", "0"},
        {"{{BO1}} {{VT2}} {{UI0004}}", "", "1 -1.250 0.000"},
        {"{{SV1}}/{{SV2}}/{{SV3}}", "", "4.5/0.0/x"},
        {"{{SV2}}", "7", "7"},
        {"no tokens { } }} here", "", "no tokens { } }} here"},
        {"{{SV4}}", "", ""},
        {"{{SV0}}", "", ""},
        {"{{UI}}", "", ""},
        {"{{UI1a}}", "", ""},
        {"{{XY1}}", "", ""},
        {"{{UI0}}", "", ""},
        {"{{UI5}}", "", ""},
        {"{{BI5}}", "", ""},
        {"{{VT3}}", "", ""},
        {"{{AO1}}", "", ""},
        {"{{BO2}}", "", ""},
        {"{{ui1}}", "", ""},
        {"{{UI-1}}", "", ""},
        {"{{UI99999999999999999999}}", "", ""},
        {"valid {{UI1}} then {{UI2", "", ""},
        {"{{SV1}} then {{XY1}}", "", ""},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        email_reset();
        loadEmailCfg(message("m", row.body, "NONE", row.sv2));
        ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
        if (row.rendered.empty()) {
            EXPECT_EQ(rpc("send_message", "m"), reply("BAD_TAG")) << row.body;
            EXPECT_TRUE(email_queue_snapshot().empty()) << row.body;
            EXPECT_EQ(rpc("check_result", "m"), reply("NOT_IN_Q")) << row.body;
            continue;
        }
        EXPECT_EQ(rpc("send_message", "m"), reply("SUCCESS")) << row.body;
        auto q = email_queue_snapshot();
        ASSERT_EQ(q.size(), 1u) << row.body;
        EXPECT_EQ(q[0].text, "To:eng@example.org\nFrom:plant@example.org\nSubject:Alarm\n\n" + row.rendered + "\n")
            << row.body;
    }
}

TEST_F(Email, MailTextAndMissingHeaders) {
    // The match on NONE is case-sensitive: "None" is kept as a CC: line, while "NONE" and a
    // missing cc element both leave the line out.
    loadEmailCfg(message("a", "hi", "None") + message("b", "hi", "NONE") +
                 "<message><id>c</id><to>t</to><subject>s</subject><body>b</body></message>" +
                 "<message><id>d</id><to>t</to><body>b</body></message>" +
                 "<message><id>e</id><subject>s</subject><body>b</body></message>" +
                 "<message><id>f</id><to>t</to><subject>s</subject></message>");
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    EXPECT_EQ(rpc("send_message", "a"), reply("SUCCESS"));
    EXPECT_EQ(rpc("send_message", "b"), reply("SUCCESS"));
    EXPECT_EQ(rpc("send_message", "c"), reply("SUCCESS"));
    // The subject is missing in d, the recipient in e and the body in f. Each of these is
    // required, unlike cc, and its absence is reported with the same word as a bad token.
    for (const char* id : {"d", "e", "f"}) EXPECT_EQ(rpc("send_message", id), reply("BAD_TAG")) << id;
    auto q = email_queue_snapshot();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].text, "To:eng@example.org\nFrom:plant@example.org\nCC:None\nSubject:Alarm\n\nhi\n");
    EXPECT_EQ(q[1].text, "To:eng@example.org\nFrom:plant@example.org\nSubject:Alarm\n\nhi\n");
    EXPECT_EQ(q[2].text, "To:t\nFrom:plant@example.org\nSubject:s\n\nb\n");

    // Without a sender no message has its From: line.
    loadEmailCfg(message("a", "hi"), "<server>s</server>");
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    EXPECT_EQ(rpc("send_message", "a"), reply("BAD_TAG"));
}

TEST_F(Email, StatusesAndIds) {
    loadEmailCfg(message("dup", "first") + message("dup", "second") + message("quiet", "q") +
                 "<message><to>t</to><subject>s</subject><body>b</body></message>");
    // Nothing is valid before the first update_cfg.
    EXPECT_EQ(rpc("send_message", "dup"), reply("BAD_ID"));
    EXPECT_EQ(rpc("check_result", "dup"), reply("BAD_ID"));
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    EXPECT_EQ(rpc("send_message", "nope"), reply("BAD_ID"));
    // The last message in the configuration has no id. A request without an id must not be matched
    // to it.
    EXPECT_EQ(rpc("send_message"), reply("BAD_ID"));
    EXPECT_EQ(rpc("check_result", "quiet"), reply("NOT_IN_Q"));

    EXPECT_EQ(rpc("send_message", "dup"), reply("SUCCESS"));
    // Sending an id again while it is still queued adds a second entry; the queue does not merge
    // duplicates.
    EXPECT_EQ(rpc("send_message", "dup"), reply("SUCCESS"));
    auto q = email_queue_snapshot();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].id, "dup");
    EXPECT_NE(q[0].text.find("\n\nsecond\n"), std::string::npos) << "the later message of an id is sent";
    EXPECT_EQ(rpc("check_result", "dup"), reply("PENDING"));
    // Asked twice to show that reading the status leaves the entry in place.
    EXPECT_EQ(rpc("check_result", "dup"), reply("PENDING"));

    // An unknown or empty function name is refused through the return value, with no status reply.
    EXPECT_EQ(rpc("reload"), "result 21");
    EXPECT_EQ(rpc(""), "result 21");
}

// A control character in a header would begin header lines of its own
// ("Bcc:" among them, which the mail client obeys): nothing is queued.
TEST_F(Email, ControlCharactersInHeadersAreRefused) {
    const char* const values[] = {
        "Hi\nBcc: victim@example.org", "Hi\rBcc: victim@example.org", "a\tb", "a\x01", "a\x1f", "a\x7f"};
    for (const char* field : {"to", "cc", "subject", "from"}) {
        for (const char* value : values) {
            email_reset();
            loadEmailCfg(message("m", "body"));
            Element* owner = std::string(field) == "from" ? emailCfg->m_root : emailCfg->m_root->getChild("message");
            owner->setChildText(field, value);
            ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
            EXPECT_EQ(rpc("send_message", "m"), reply("BAD_TAG")) << field << " " << value;
            EXPECT_TRUE(email_queue_snapshot().empty()) << field << " " << value;
            EXPECT_EQ(rpc("check_result", "m"), reply("NOT_IN_Q")) << field << " " << value;
        }
    }
    // Other text, non-ASCII included, is taken as it is.
    email_reset();
    loadEmailCfg(message("m", "line one\nline two"));
    emailCfg->m_root->getChild("message")->setChildText("subject", "Grüße: 3 > 2 & <ok>");
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    EXPECT_EQ(rpc("send_message", "m"), reply("SUCCESS"));
    auto q = email_queue_snapshot();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].text,
              "To:eng@example.org\nFrom:plant@example.org\nSubject:Grüße: 3 > 2 & <ok>\n\nline one\nline two\n");
}

// The page may delete a message through rdom after update_cfg: sending it
// then must not reach the deleted element.
TEST_F(Email, AMessageDeletedAfterUpdateIsABadId) {
    loadEmailCfg(message("gone", "body") + message("kept", "body"));
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    std::vector<Element*> messages;
    emailCfg->m_root->getChildren(messages, "message");
    // update_cfg is not sent again after this, so the hook has to notice by itself that the
    // element has left the document.
    messages[0]->remove();
    EXPECT_EQ(rpc("send_message", "gone"), reply("BAD_ID"));
    EXPECT_EQ(rpc("send_message", "kept"), reply("SUCCESS"));
    // An id changed in place is not found under its old name either.
    emailCfg->m_root->getChild("message")->setChildText("id", "renamed");
    EXPECT_EQ(rpc("send_message", "kept"), reply("BAD_ID"));
}

TEST_F(Email, EmulatorModeRefusesEverything) {
    loadEmailCfg(message("m", "b"));
    // Sent while the mode is still off, so that "m" is a known id when the mode changes.
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    emulatorMode = true;
    EXPECT_EQ(rpc("update_cfg"), reply("EMULATOR RUNNING"));
    EXPECT_EQ(rpc("update_ssmtp"), reply("EMULATOR RUNNING"));
    EXPECT_EQ(rpc("send_message", "m"), reply("EMULATOR RUNNING"));
    EXPECT_EQ(rpc("check_result", "m"), reply("EMULATOR RUNNING"));
    // The id is looked up before the mode is considered: a known id gets EMULATOR RUNNING, an
    // unknown one BAD_ID.
    EXPECT_EQ(rpc("send_message", "other"), reply("BAD_ID"));
    EXPECT_EQ(rpc("reload"), "result 21");
    EXPECT_EQ(email_send_message("m"), EMAIL_FAILURE);
    EXPECT_EQ(email_check_result("m"), EMAIL_FAILURE);
    EXPECT_TRUE(email_queue_snapshot().empty());
    EXPECT_FALSE(fileExists("msmtprc"));
}

TEST_F(Email, TheQueueIsBounded) {
    loadEmailCfg(message("m", "b"));
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    // The limit of 100000 just ends the loop should the queue turn out to have no bound; the check
    // after it then fails. The refused call is not counted, so queued equals the number of
    // entries.
    size_t queued = 0;
    while (email_send_message("m") == EMAIL_SUCCESS && queued < 100000) ++queued;
    EXPECT_LT(queued, 100000u);
    EXPECT_EQ(email_queue_snapshot().size(), queued);
    EXPECT_EQ(email_send_message("m"), EMAIL_FAILURE);
}

// The bytes the queue holds: ids and texts.
size_t queuedBytes() {
    size_t n = 0;
    for (const email_req_t& r : email_queue_snapshot()) n += r.id.size() + r.text.size();
    return n;
}

// The queue takes messages up to its byte bound exactly and refuses the
// next byte; a message too big for what is left does not keep a smaller
// one out.
TEST_F(Email, TheQueueIsBoundedInBytes) {
    const std::string big(1000000, 'b');
    loadEmailCfg(message("big", big));
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    ASSERT_EQ(email_send_message("big"), EMAIL_SUCCESS);
    const size_t entry = queuedBytes();
    const size_t fits = kMaxQueuedBytes / entry;
    for (size_t i = 1; i < fits; ++i) ASSERT_EQ(email_send_message("big"), EMAIL_SUCCESS) << i;
    EXPECT_EQ(email_send_message("big"), EMAIL_FAILURE);
    EXPECT_EQ(rpc("send_message", "big"), reply("FAILURE"));
    EXPECT_EQ(email_queue_snapshot().size(), fits);

    // A message of exactly the bytes left: its text is the fixed lines
    // (those of "big" less its body) and a body of the rest.
    const size_t left = kMaxQueuedBytes - fits * entry;
    const size_t fixed = entry - big.size() - std::string("big").size() + std::string("fill").size();
    ASSERT_GT(left, fixed);
    const std::string body(left - fixed, 'f');
    loadEmailCfg(message("big", big) + message("fill", body) + message("more", "x"));
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    EXPECT_EQ(email_send_message("big"), EMAIL_FAILURE);
    EXPECT_EQ(email_send_message("fill"), EMAIL_SUCCESS);
    EXPECT_EQ(queuedBytes(), kMaxQueuedBytes);
    EXPECT_EQ(email_send_message("more"), EMAIL_FAILURE);
    EXPECT_EQ(email_queue_snapshot().size(), fits + 1);
    EXPECT_EQ(email_check_result("fill"), EMAIL_PENDING);
    EXPECT_EQ(email_check_result("more"), EMAIL_NOT_IN_Q);
}

// Puts a descriptor on standard input for one scope.
class StdinIs {
public:
    explicit StdinIs(int fd) : m_saved(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~StdinIs() {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

// A pipe, a socket pair or a terminal: the end put on standard input,
// and the end the test reads (or leaves unread).
enum channel_kind_t { CHANNEL_PIPE, CHANNEL_SOCKET, CHANNEL_TERMINAL };

struct Channel {
    channel_kind_t kind;
    int in = -1;
    int out = -1;
    explicit Channel(channel_kind_t k) : kind(k) {
        int fds[2] = {-1, -1};
        if (kind == CHANNEL_PIPE && pipe2(fds, O_CLOEXEC) == 0) {
            in = fds[1];
            out = fds[0];
        } else if (kind == CHANNEL_SOCKET && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            in = fds[0];
            out = fds[1];
        } else if (kind == CHANNEL_TERMINAL) {
            out = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (out >= 0 && grantpt(out) == 0 && unlockpt(out) == 0)
                in = open(ptsname(out), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~Channel() {
        close(in);
        close(out);
    }
    const char* name() const { return kind == CHANNEL_PIPE ? "pipe" : kind == CHANNEL_SOCKET ? "socket" : "terminal"; }
    // Writes into the standard-input end of a pipe or socket until not
    // one more byte fits, without making that end non-blocking: a socket
    // with MSG_DONTWAIT, a pipe through a description of the test's own.
    // (A terminal passes what it holds on in the background, so it never
    // stays full.)
    void fill() const {
        const bool socket = kind == CHANNEL_SOCKET;
        int fd = socket ? dup(in) : open(("/proc/self/fd/" + std::to_string(in)).c_str(), O_WRONLY | O_NONBLOCK);
        const std::string block(65536, 'f');
        for (size_t n = block.size(); n > 0; n /= 2) {
            while ((socket ? send(fd, block.data(), n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, block.data(), n)) > 0) {
            }
        }
        close(fd);
    }
};

// The byte after queueing goes to a pipe, socket or terminal on standard
// input, never into a regular file standing there.
TEST_F(Email, TheQueuedByteOnStandardInput) {
    loadEmailCfg(message("m", "b"));
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    for (channel_kind_t kind : {CHANNEL_PIPE, CHANNEL_SOCKET, CHANNEL_TERMINAL}) {
        Channel c(kind);
        ASSERT_GE(c.in, 0) << c.name();
        StdinIs stdinIs(c.in);
        EXPECT_EQ(email_send_message("m"), EMAIL_SUCCESS) << c.name();
        char b = 0;
        EXPECT_EQ(read(c.out, &b, 1), 1) << c.name();
        EXPECT_EQ(b, 1) << c.name();
    }

    int f = open((m_dir / "cfg.xml").c_str(), O_RDWR | O_CREAT, 0600);
    {
        StdinIs stdinIs(f);
        EXPECT_EQ(email_send_message("m"), EMAIL_SUCCESS);
    }
    close(f);
    EXPECT_EQ(readFile(m_dir / "cfg.xml"), "");
}

// Nobody reads standard input: a send still answers at once, its byte is
// dropped, and the descriptor, shared with whoever started the program,
// keeps its blocking writes.
TEST_F(Email, AStandardInputNobodyReadsNeverStopsASend) {
    loadEmailCfg(message("m", "b"));
    ASSERT_EQ(rpc("update_cfg"), reply("SUCCESS"));
    for (channel_kind_t kind : {CHANNEL_PIPE, CHANNEL_SOCKET}) {
        Channel c(kind);
        ASSERT_GE(c.in, 0) << c.name();
        c.fill();
        StdinIs stdinIs(c.in);
        std::atomic<int> answered{0};
        std::thread sender([&] {
            for (int i = 0; i < 3; ++i)
                if (email_send_message("m") == EMAIL_SUCCESS) ++answered;
        });
        bool inTime = waitFor(10000, [&] { return answered == 3; });
        EXPECT_TRUE(inTime) << c.name() << ": a send waits for the reader";
        // Frees a sender that waits, so the test ends either way.
        fcntl(c.out, F_SETFL, O_NONBLOCK);
        char buf[4096];
        waitFor(10000, [&] {
            while (read(c.out, buf, sizeof buf) > 0) {
            }
            return answered == 3;
        });
        sender.join();
        EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK, 0) << c.name();
    }
}

class EmailSsmtp : public Email {
protected:
    EmailSsmtp() {
        const char* old = std::getenv("PATH");
        m_oldPath = old ? old : "";
        writeFile(m_bin / "sudo", "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + (m_bin / "sudo.log") + "\"\n");
        chmod((m_bin / "sudo").c_str(), 0755);
        setenv("PATH", (m_bin.path() + ":" + m_oldPath).c_str(), 1);
    }
    ~EmailSsmtp() override { setenv("PATH", m_oldPath.c_str(), 1); }
    std::string sudoLog() const { return readFile(m_bin / "sudo.log"); }
    static int mode(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
    TempDir m_bin;
    std::string m_oldPath;
};

TEST_F(EmailSsmtp, WritesTheMailClientFileOwnerOnly) {
    writeFile(m_dir / "msmtprc", "old contents\n");
    // Starts from a file readable by others, to prove that its old mode does not carry over to the
    // new contents.
    chmod((m_dir / "msmtprc").c_str(), 0644);
    loadEmailCfg("");
    EXPECT_EQ(rpc("update_ssmtp"), reply("SUCCESS"));
    EXPECT_EQ(readFile(m_dir / "msmtprc"),
              "account default\n"
              "host smtp.example.org\n"
              "port 587\n"
              "logfile /Brevant/Orvmona-KT/logs/msmtp.log\n"
              "tls on\n"
              "tls_starttls on\n"
              "tls_trust_file /etc/ssl/certs/ca-certificates.crt\n"
              "auth login\n"
              "user ops\n"
              "password s3cret pass\n"
              "from plant@example.org\n");
    EXPECT_EQ(mode(m_dir / "msmtprc"), 0600);
    EXPECT_EQ(sudoLog(), "cp|msmtprc|/etc/.|");

    // Missing settings give empty values; the file is still owner-only.
    loadEmailCfg("", "<server>h</server>");
    EXPECT_EQ(rpc("update_ssmtp"), reply("SUCCESS"));
    std::string text = readFile(m_dir / "msmtprc");
    EXPECT_NE(text.find("\nport \n"), std::string::npos) << text;
    EXPECT_NE(text.find("\npassword \nfrom \n"), std::string::npos) << text;
    EXPECT_EQ(mode(m_dir / "msmtprc"), 0600);
}

TEST_F(EmailSsmtp, ControlCharactersInSettingsAreRefused) {
    // The client reads its file line by line, so a line feed inside a value would start a
    // directive of its own, such as tls off. Tab, carriage return and delete (0x7f) are refused
    // too.
    const char* const rows[] = {
        "<server>smtp.example.org\npasswordeval sh -c id</server>",
        "<port>587\r</port>",
        "<user_name>a\tb</user_name>",
        "<password>pass\ntls off</password>",
        "<from>x@y\x7f</from>",
    };
    for (const char* row : rows) {
        // Written anew for each row, so the check below shows that a refused update leaves the
        // existing file as it was.
        writeFile(m_dir / "msmtprc", "before\n");
        loadEmailCfg("", row);
        EXPECT_EQ(rpc("update_ssmtp"), reply("FAILURE")) << row;
        EXPECT_EQ(readFile(m_dir / "msmtprc"), "before\n") << row;
    }
    EXPECT_EQ(sudoLog(), "");
}

TEST_F(EmailSsmtp, AFailedWriteIsAFailure) {
    loadEmailCfg("");
    // A folder in the file's place cannot be replaced by it.
    makeDirs(m_dir / "msmtprc");
    EXPECT_EQ(rpc("update_ssmtp"), reply("FAILURE"));
    // Nor can a file be created in a folder without write permission.
    rmdir((m_dir / "msmtprc").c_str());
    chmod(m_dir.path().c_str(), 0500);
    // The superuser can write in spite of the 0500 mode, so this half is skipped when access still
    // reports the folder as writable.
    if (access(m_dir.path().c_str(), W_OK) != 0) {
        EXPECT_EQ(rpc("update_ssmtp"), reply("FAILURE"));
    }
    // Gives write permission back so that the temporary folder can be emptied and removed.
    chmod(m_dir.path().c_str(), 0700);
    // A failed write must stop before the copy, or an outdated or missing file would be handed to
    // sudo.
    EXPECT_EQ(sudoLog(), "");
    EXPECT_FALSE(fileExists(m_dir / "msmtprc"));
}

// A write killed halfway leaves its owner-only temporary file, password
// and all; start-up removes it and nothing else.
TEST_F(EmailSsmtp, WhatAKilledWriteLeftIsRemoved) {
    for (const char* n : {"msmtprc.tmp-Ab12Cd", "msmtprc.tmp-abc", "other.tmp-Ab12Cd", "msmtprc"})
        writeFile(m_dir / n, "password s3cret\n");
    EXPECT_EQ(email_remove_unfinished(), 1);
    EXPECT_FALSE(fileExists(m_dir / "msmtprc.tmp-Ab12Cd"));
    for (const char* n : {"msmtprc.tmp-abc", "other.tmp-Ab12Cd", "msmtprc"}) EXPECT_TRUE(fileExists(m_dir / n)) << n;
}

}  // namespace
