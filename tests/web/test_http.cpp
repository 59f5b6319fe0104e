// The web server of the real program, with curl on loopback: login,
// methods, the mapping of URLs to files, streaming, rdom POSTs, and the
// bounds on connections, bodies and documents.
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/platform.h"
#include "web/http_private.h"
#include "web/rdom_private.h"
#include "web_fixture.h"
#include "raw_clients.h"
#include "web_process.h"

namespace {

using qxweb::HttpReply;
using qxweb::SlowSenders;
using qxweb::Sockets;
using qxweb::WebController;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The tests compare these pages byte for byte. This one is 46 bytes long, a number that
// expectRefused writes out by hand, so a change of the text needs a change there too.
const char kAuthFailed[] = "<html><body>Authorization Failed</body></html>";
const char kNotFound[] = "<html><head><title>File not found</title></head><body><h1>File not found</h1></body></html>";
// 52 bytes without the terminating NUL, which is the length the test of other methods expects in
// Content-Length.
const char kBadRequest[] = "<html><body>Request is not GET or POST</body></html>";

// Takes the extra headers by value, so the caller's list stays as it was. Putting Content-Length
// in front has no effect on the checks, because expectReply sorts both lists.
Headers length(size_t n, Headers more = {}) {
    more.insert(more.begin(), {"Content-Length", std::to_string(n)});
    return more;
}

// Compares the complete header list, not a selection: a header too many, one missing or one
// doubled fails the test. The caller's text names the failing case in each of the three checks.
void expectReply(const HttpReply& r, int status, const Headers& headers, const std::string& body,
                 const std::string& what) {
    EXPECT_EQ(r.status, status) << what;
    // Sorted copies make the comparison independent of the order in which the server sends its
    // headers, while duplicates still count.
    Headers got = r.headers;
    Headers want = headers;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(r.body, body) << what;
}

// Checks the whole refusal, including the realm the browser shows. Pass closes = true where the
// server must also end the connection, as it does for a refused POST whose body it leaves unread;
// a refused GET carries no Connection header.
void expectRefused(const HttpReply& r, const std::string& what, bool closes = false) {
    Headers h = {{"WWW-Authenticate", "Basic realm=\"Brevkit\""}};
    if (closes) h.push_back({"Connection", "close"});
    expectReply(r, 401, length(46, h), kAuthFailed, what);
}

// How long an answer may take on a loaded machine, and a bound far below
// the 30 s an idle connection holds its place.
constexpr int kAnswerMs = 20000;
constexpr uint32_t kAtOnceMs = 10000;

// Whatever the server sends within ms after the request, up to its close
// or the end of the head (or, when whole, up to its close only): empty
// when it closes or stays silent.
std::string replyHead(int fd, const std::string& request, int ms, bool whole = false) {
    if (!request.empty() && send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return "";
    std::string got;
    uint32_t start = platTickMs();
    while (whole || got.find("\r\n\r\n") == std::string::npos) {
        int left = ms - static_cast<int>(platTickMs() - start);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1) break;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

TEST(Http, EveryRequestNeedsTheConfiguredLogin) {
    WebController web;
    ASSERT_TRUE(web.start());
    expectRefused(web.get("/", ""), "GET without credentials");
    expectRefused(web.get("/", "owner:wrong"), "GET with a wrong password");
    expectRefused(web.get("/", "Owner:secret"), "the user name is case-sensitive");
    expectRefused(web.get("/", "owner:secret2"), "a longer password");
    expectRefused(web.post("<rdom fcn=\"fram\"/>", ""), "POST without credentials", true);
    expectRefused(web.post("<rdom fcn=\"fram\"/>", "owner:secre"), "POST with a wrong password", true);
    // The right login comes last: it shows that the refusals above came from the credentials and
    // not from a server that refuses everybody.
    EXPECT_EQ(web.get("/", "owner:secret").status, 200);
}

// A refused POST is answered as soon as its headers are in: its body is
// never read, let alone run.
TEST(Http, ARefusedPostIsNeverRun) {
    WebController web;
    ASSERT_TRUE(web.start());
    expectRefused(web.post("<rdom fcn=\"set\" doc=\"sys\" path=\"exit\">1</rdom>", "owner:guess"), "exit", true);
    // Only the head of a large request is sent: the answer cannot wait
    // for the body. (A client that sends the body anyway may lose the
    // answer to the reset of a close with its body unread.)
    Sockets s;
    std::string head =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic b3duZXI6Z3Vlc3M=\r\n"
        "Content-Length: 4194304\r\n\r\n";
    expectRefused(qxweb::parseReply(replyHead(s.open("127.0.0.1", web.port()), head, kAnswerMs, true)),
                  "the head of a large body", true);
    qxtest::writeFile(web / "big.xml",
                      "<rdom fcn=\"set\" doc=\"sys\" path=\"exit\">" + std::string(4 << 20, '1') + "</rdom>");
    expectRefused(qxweb::curl({"--data-binary", "@" + (web / "big.xml"), "-H", "Expect: 100-continue",
                               "--expect100-timeout", "30", web.url("/")}),
                  "a large body after 100-continue", true);
    platSleepMs(300);
    EXPECT_TRUE(web.process().running());
    EXPECT_FALSE(qxtest::fileExists(web / "emu-exit"));
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"sys\" path=\"reboot\"/>"), "<rdom rsp=\"ack\">0</rdom>");
}

TEST(Http, OtherMethodsAreNotImplemented) {
    WebController web;
    ASSERT_TRUE(web.start());
    // The refusal of a method differs from that of a login: it has a Content-Type, asks for no
    // credentials and closes the connection.
    Headers h = length(52, {{"Content-Type", "text/html"}, {"Connection", "close"}});
    for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH"})
        expectReply(web.get("/", "owner:secret", {"-X", method}), 501, h, kBadRequest, method);
    // Sent without a login and still answered with 501 instead of 401, so the method is judged
    // before the credentials.
    expectReply(web.get("/", "", {"-X", "PUT", "--data-binary", "body"}), 501, h, kBadRequest, "PUT with a body");
    // With -I curl sends HEAD, whose reply has no body to compare, so this case checks the status
    // and the type alone.
    HttpReply head = web.get("/", "owner:secret", {"-I"});
    EXPECT_EQ(head.status, 501);
    EXPECT_EQ(head.values("Content-Type"), std::vector<std::string>{"text/html"});
    // The method is compared without regard to case.
    expectReply(web.get("/", "owner:secret", {"-X", "get"}), 200, length(14), "<html></html>\n", "get");
}

// One row of the URL table: what is asked for, and the file whose contents must come back.
struct Served {
    const char* url;
    int status;
    // The Content-Type values in the order they arrive. An empty list means that the reply must
    // have no such header at all, and two entries mean that it is sent twice.
    std::vector<std::string> types;
    const char* file;  // relative to the working folder; NULL: the 404 page
};

TEST(Http, UrlsMapToFilesOfTheWebFolders) {
    WebController web;
    qxtest::writeFile(web / "html/index.html", "index page\n");
    qxtest::writeFile(web / "logs/system.log", "log line\n");
    // The same name in two folders with different text: the body tells which of them was served.
    // /logs/sub/x.txt must give the copy in html, since only a file directly in logs is found
    // there.
    qxtest::writeFile(web / "html/x.txt", "html x\n");
    qxtest::writeFile(web / "logs/sub/x.txt", "logs sub x\n");
    // A name with two known endings gets both types, css before xml.
    qxtest::writeFile(web / "html/a.xml.css", "css and xml\n");
    qxtest::writeFile(web / "html/style.CSS", "upper css\n");
    qxtest::writeFile(web / "html/pic.svg", "<svg/>\n");
    qxtest::writeFile(web / "html/logo.png", "png bytes\n");
    qxtest::writeFile(web / "html/empty.txt", "");
    qxtest::writeFile(web / "html/sub/deep.txt", "deep\n");
    qxtest::writeFile(web / "platforms/3.1.0-KA-X/sub/deep.txt", "build deep\n");
    ASSERT_TRUE(web.start());
    // Rows with the same file show the folding of paths: /img/logo.png and /img/a/logo.png both
    // end at html/logo.png. The rows with dot-dot, plain or percent-encoded, must give the 404
    // page even where the path would lead back to an existing file.
    const Served cases[] = {
        {"/", 200, {}, "html/index.html"},
        {"/index.html", 200, {}, "html/index.html"},
        {"/any/folder/index.htm", 200, {}, "html/index.html"},
        {"/logs/system.log", 200, {}, "logs/system.log"},
        {"/logs/sub/x.txt", 200, {}, "html/x.txt"},
        {"/html/x.txt", 200, {}, "html/x.txt"},
        {"/platforms/3.1.0-KA-X/platformManifest.xml", 200, {"text/xml"}, "platforms/3.1.0-KA-X/platformManifest.xml"},
        {"/platforms/3.1.0-KA-X/sub/deep.txt", 200, {}, "platforms/3.1.0-KA-X/sub/deep.txt"},
        {"/a.xml.css", 200, {"text/css", "text/xml"}, "html/a.xml.css"},
        {"/style.CSS", 200, {"text/css"}, "html/style.CSS"},
        {"/pic.svg", 200, {"image/svg+xml"}, "html/pic.svg"},
        {"/img/logo.png", 200, {}, "html/logo.png"},
        {"/img/a/logo.png", 200, {}, "html/logo.png"},
        {"/sub/deep.txt", 404, {}, nullptr},
        {"/empty.txt", 200, {}, "html/empty.txt"},
        {"/missing.html", 404, {}, nullptr},
        {"/platforms/../orv_cfg.xml", 404, {}, nullptr},
        {"/platforms/x/../../y", 404, {}, nullptr},
        {"/platforms/%2e%2e/platforms/3.1.0-KA-X/orv_cfg.xml", 404, {}, nullptr},
        {"/platforms/3.1.0-KA-X/..", 404, {}, nullptr},
    };
    for (const Served& c : cases) {
        HttpReply r = web.get(c.url);
        // A row without a file expects the 404 page; an empty file expects an empty body with
        // status 200, so the two cases stay apart.
        std::string body = c.file ? qxtest::readFile(web / c.file) : kNotFound;
        EXPECT_EQ(r.status, c.status) << c.url;
        EXPECT_EQ(r.values("Content-Type"), c.types) << c.url;
        EXPECT_EQ(r.body, body) << c.url;
    }
}

// Nothing outside the working folder, and nothing but regular files: a
// folder or a FIFO must not stall the server.
TEST(Http, OnlyRegularFilesInsideTheWorkingFolderAreServed) {
    WebController web;
    // A second temporary folder, so the link below has a real and readable target. The 404 then
    // comes from where the target lies and not from a dangling link.
    qxtest::TempDir outside;
    qxtest::writeFile(outside / "secret.txt", "secret\n");
    ASSERT_EQ(symlink((outside / "secret.txt").c_str(), (web / "html/secret.txt").c_str()), 0);
    // The counterpart to the link above: links as such are allowed, and what decides is whether
    // the target lies inside the working folder.
    ASSERT_EQ(symlink((web / "logs/log_cfg.xml").c_str(), (web / "html/inside.xml").c_str()), 0);
    // Opening a FIFO for reading blocks until somebody opens it for writing, which nobody does
    // here. A server that opened it in the plain way would hang.
    ASSERT_EQ(mkfifo((web / "html/fifo.txt").c_str(), 0600), 0);
    // The folder has the name of a text file, so its ending cannot give it away.
    qxtest::makeDirs(web / "html/folder.txt");
    ASSERT_TRUE(web.start());
    // sizeof counts the terminating NUL of the array, which is not part of the page; hence the
    // minus one.
    expectReply(web.get("/secret.txt"), 404, length(sizeof kNotFound - 1), kNotFound, "a link leading out");
    expectReply(web.get("/fifo.txt"), 404, length(sizeof kNotFound - 1), kNotFound, "a FIFO");
    expectReply(web.get("/folder.txt"), 404, length(sizeof kNotFound - 1), kNotFound, "a folder");
    HttpReply inside = web.get("/inside.xml");
    EXPECT_EQ(inside.status, 200) << "a link that stays inside";
    EXPECT_EQ(inside.body, qxtest::readFile(web / "logs/log_cfg.xml"));
}

TEST(Http, LargeFilesStreamWhole) {
    WebController web;
    // 5 MiB and 123 bytes, 5243003 in all. The odd rest makes the last block a partial one, so a
    // loss at the end of the stream would show.
    std::string data(5 * 1024 * 1024 + 123, '\0');
    // The fixed seed gives the same bytes in each run. Random bytes include NULs and line ends, so
    // any treatment of the data as text would damage the copy.
    std::mt19937 rng(7);
    for (char& c : data) c = static_cast<char>(rng());
    qxtest::writeFile(web / "html/big.bin", data);
    ASSERT_TRUE(web.start());
    std::string out = web / "downloaded.bin";
    // The download goes to a file and is compared by cmp, so that no string handling of the test
    // comes between. With -f curl fails on an error status instead of saving the error page as if
    // it were the file.
    qxtest::RunResult r =
        qxtest::run({"curl", "-s", "-S", "-f", "-u", "owner:secret", "-o", out, web.url("/big.bin")}, ".", 40000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(qxtest::run({"cmp", out, web / "html/big.bin"}, ".").exitCode, 0);
}

TEST(Http, PostsAreAnsweredWithXml) {
    WebController web;
    ASSERT_TRUE(web.start());
    Headers xml = {{"Content-Type", "text/xml"}};
    expectReply(web.post("<rdom fcn=\"fram\"/>"), 200, length(0, xml), "", "fram");
    // A refused rdom request is still HTTP 200: the failure is told in the XML. Clients have to
    // look at rsp, not at the status.
    std::string nak = "<rdom rsp=\"nak\">document not open</rdom>";
    expectReply(web.post("<rdom fcn=\"get\" doc=\"nodoc\" path=\"/\"/>"), 200, length(nak.size(), xml), nak, "nak");
    std::string parse = "<rdom rsp=\"nak\">xml parsing error</rdom>";
    // No body at all is treated like any other text that does not parse.
    expectReply(web.post(""), 200, length(parse.size(), xml), parse, "empty body");
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"sys\" path=\"scode_enabled\"/>"), "<rdom rsp=\"ack\">1</rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"rpc\" doc=\"sys\"><req>obj_qty</req></rdom>"),
              "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><uip>1</uip><bip>1</bip><aop>1</aop><bop>1</bop><vrt>2</vrt>"
              "</rpc></rdom>");
}

TEST(Http, AChangedLoginTakesEffectOnTheNextRequest) {
    WebController web;
    ASSERT_TRUE(web.start());
    // The document is put into mode W before the set that changes it.
    EXPECT_EQ(web.rdom("<rdom fcn=\"mode\" doc=\"orv_cfg.xml\" mode=\"W\"/>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"orv_cfg.xml\" path=\"web_passwd\">n3w</rdom>"), "<rdom rsp=\"ack\"/>");
    // Without a second argument the fixture logs in with the owner's original password, which has
    // just been replaced. No restart lies between the change and this request.
    expectRefused(web.get("/"), "the old password");
    EXPECT_EQ(web.get("/", "owner:n3w").status, 200);
}

// A login element without text admits nobody, not even with an empty
// password.
TEST(Http, ALoginWithoutTextAdmitsNobody) {
    // Three ways to lack a text: an empty password element, an empty user element, and no password
    // element at all.
    for (const char* keys : {"<web_user>owner</web_user><web_passwd/>", "<web_user/><web_passwd>secret</web_passwd>",
                             "<web_user>owner</web_user>"}) {
        std::string text = qxweb::fixture("orv_cfg.xml");
        size_t from = text.find("\t<web_user>");
        // The closing tag is 13 characters long, so the cut ends just behind it. It starts at the
        // tab before web_user and takes out both elements, which relies on the user coming before
        // the password in the fixture.
        size_t to = text.find("</web_passwd>") + 13;
        text.replace(from, to - from, keys);
        WebController web({}, {}, text);
        ASSERT_TRUE(web.start()) << keys;
        // Each configuration meets a login that would fit if a missing text counted as an empty
        // string: "owner:" where the password is missing, ":secret" where the user is.
        for (const char* auth : {"owner:", ":", "owner:secret", ":secret"}) expectRefused(web.get("/", auth), keys);
    }
}

TEST(Http, RecoveryModeUsesTheRecoveryLogin) {
    WebController web({"-recovery"}, {"QUARVEX_RECOVERY_USER=fixer", "QUARVEX_RECOVERY_PASSWORD=tmp-pass"});
    ASSERT_TRUE(web.start());
    // The recovery login replaces the configured one; it is not accepted beside it.
    expectRefused(web.get("/"), "the owner's login");
    EXPECT_EQ(web.get("/", "fixer:tmp-pass").status, 200);
    // The document still names the owner: recovery mode changes who is let in and leaves the
    // configuration alone.
    EXPECT_EQ(web.post("<rdom fcn=\"get\" doc=\"orv_cfg.xml\" path=\"web_user\"/>", "fixer:tmp-pass").body,
              "<rdom rsp=\"ack\">owner</rdom>");
}

// The board mode skips the recovery set-up, so the owner's login stays the
// only one even with -recovery; the recovery defaults never open it.
TEST(Http, Tm640RecoveryKeepsTheOwnersLogin) {
    WebController web({"-tm640", "-recovery"}, {"QUARVEX_RECOVERY_USER=fixer", "QUARVEX_RECOVERY_PASSWORD=tmp-pass"});
    qxtest::writeFile(web / "html/TM640.html", "board page\n");
    ASSERT_TRUE(web.start());
    expectRefused(web.get("/", "fixer:tmp-pass"), "the recovery login");
    // Checked apart from the login given in the environment, because built-in values could apply
    // even where the environment is ignored.
    expectRefused(web.get("/", "admin:pelto"), "the recovery defaults");
    EXPECT_EQ(web.get("/").status, 200);
}

TEST(Http, Tm640ServesOnlyItsPage) {
    WebController web({"-tm640"});
    qxtest::writeFile(web / "html/TM640.html", "board page\n");
    qxtest::writeFile(web / "html/brevant.bmp", "logo\n");
    qxtest::writeFile(web / "html/other.css", "other\n");
    ASSERT_TRUE(web.start());
    // Whatever is asked for, the page comes back with 200, even for files that exist, such as
    // other.css and the log configuration. The logo is matched by its whole path, so
    // /x/brevant.bmp gives the page as well.
    for (const char* url : {"/", "/index.html", "/other.css", "/logs/log_cfg.xml", "/x/brevant.bmp"}) {
        HttpReply r = web.get(url);
        expectReply(r, 200, length(11), "board page\n", url);
    }
    expectReply(web.get("/brevant.bmp"), 200, length(5), "logo\n", "its logo");
    // The rdom interface works in this mode too, but with fewer documents: sts is there, kits is
    // not open.
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"sts\" path=\"name\"/>"), "<rdom rsp=\"ack\">KA-X</rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"kits\" path=\"/\"/>"), "<rdom rsp=\"nak\">document not open</rdom>");
}

TEST(Http, RdomOrdersReachTheMainLoop) {
    WebController web;
    ASSERT_TRUE(web.start());
    // The log name is checked: web.log takes the line, while any other name tried here is answered
    // as a document that is not open.
    EXPECT_EQ(web.rdom("<rdom fcn=\"log\" doc=\"web.log\" mode=\"W\">door opened</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"log\" doc=\"other.log\" mode=\"W\">x</rdom>"),
              "<rdom rsp=\"nak\">document not open</rdom>");
    // Read directly after the reply without a pause, so the line must be in the file by the time
    // the server acknowledges.
    EXPECT_NE(qxtest::readFile(web / "logs/web.log").find("door opened"), std::string::npos);

    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"sys\" path=\"save_xml\">orv_cfg.xml</rdom>"), "<rdom rsp=\"ack\"/>");
    std::string file = "platforms/3.1.0-KA-X/orv_cfg.xml";
    // One unbroken string, so the steps must come in this order with nothing printed between them.
    // The backup is made before the file is written and deleted after it, so a complete copy
    // exists while the save is under way.
    EXPECT_NE(web.process().out().find("Asked to save orv_cfg.xml\nSaving orv_cfg.xml\nMaking backup: " + file +
                                       ".bak\nSaving file\nDeleting backup file\n"),
              std::string::npos);
    EXPECT_FALSE(qxtest::fileExists(web.folder().cfgPath("orv_cfg.xml.bak")));

    // Comes last, since the program ends on it. The reply must still reach the client before the
    // exit.
    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"sys\" path=\"reboot\">1</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(web.process().wait(5000), 0);
    // Exit code 0 is the same for a reboot and an exit; the marker file tells which of them was
    // asked for.
    EXPECT_EQ(qxtest::readFile(web / "emu-restart"), "1\n");
}

TEST(Http, AnExitRequestEndsTheProgram) {
    WebController web;
    ASSERT_TRUE(web.start());
    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"sys\" path=\"exit\">1</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_EQ(web.process().wait(5000), 0);
    EXPECT_EQ(qxtest::readFile(web / "emu-exit"), "1\n");
    EXPECT_FALSE(qxtest::fileExists(web / "emu-restart"));
}

// The virtual documents as start-up creates them in the real program.
TEST(Http, VirtualDocumentsOfTheRunningProgram) {
    WebController web;
    ASSERT_TRUE(web.start());
    // These replies are compared as whole strings, so a new element, a changed order or another
    // number format in a virtual document shows up here.
    EXPECT_EQ(web.rdom("<rdom fcn=\"gete\" doc=\"sys\" path=\"/\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><sys><reboot>0</reboot><create_cfg>0</create_cfg><scode_enabled>1</scode_enabled>"
              "<kits>0</kits><recalibrated>0</recalibrated><chn_data>0</chn_data><sched_changed>0</sched_changed>"
              "<save_xml>0</save_xml><exit>0</exit><emulator_mode>1</emulator_mode><next_gen>0</next_gen>"
              "<cfg_changed>0</cfg_changed></sys></rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"gete\" doc=\"rtd\" path=\"obj[4]\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><obj><idx>4</idx><sts>0</sts><val_raw>0</val_raw><val_scl>21.500</val_scl>"
              "<hoa_flg>0</hoa_flg><hoa_val>NULL</hoa_val><ws_control>0</ws_control><ws_placed>0</ws_placed>"
              "<mod_control>0</mod_control></obj></rdom>");
    // The last point of the list, written out in full so that it can be compared with the end of
    // the reply below.
    std::string point5 =
        "<obj><idx>5</idx><sts>0</sts><val_raw>0</val_raw><val_scl>0</val_scl><hoa_flg>0</hoa_flg>"
        "<hoa_val>NULL</hoa_val><ws_control>0</ws_control><ws_placed>0</ws_placed>"
        "<mod_control>0</mod_control></obj>";
    std::string virtuals = web.rdom("<rdom fcn=\"rpc\" doc=\"rtd\"><unit>1</unit></rdom>");
    // Only the beginning and the end of the list are fixed: it starts at point 4 and finishes with
    // point 5.
    std::string head = "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><type>virtual</type><obj><idx>4</idx>";
    EXPECT_EQ(virtuals.substr(0, head.size()), head);
    // The 13 is the length of the two closing tags, 6 for rpc and 7 for rdom. Stepping back by
    // that and by the length of point5 lands on the last obj.
    EXPECT_EQ(virtuals.substr(virtuals.size() - point5.size() - 13), point5 + "</rpc></rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"gete\" doc=\"webv\" path=\"/\" mode=\"R\"/>"),
              "<rdom rsp=\"ack\"><webv><c><ctl>0</ctl><val>1.000</val><min>0.000</min><max>100.000</max>"
              "<placed>0</placed></c><c><ctl>0</ctl><val>2.500</val><min>0.000</min><max>100.000</max>"
              "<placed>0</placed></c></webv></rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"gete\" doc=\"kits\" path=\"/\" mode=\"R\"/>"), "<rdom rsp=\"ack\"><kits/></rdom>")
        << "the build folder has no kits.scode";
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"sts\" path=\"name\"/>"), "<rdom rsp=\"ack\">KA-X</rdom>");
    // Two levels of answer: the outer ack says that the call was carried out, the inner nak that
    // it had no result for this name.
    EXPECT_EQ(web.rdom("<rdom fcn=\"rpc\" doc=\"sys\"><req>name</req><val>BO1</val></rdom>"),
              "<rdom rsp=\"ack\"><rpc><rsp>nak</rsp></rpc></rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"rpc\" doc=\"sys\"><req>instance</req><val>12</val></rdom>"),
              "<rdom rsp=\"ack\"><rpc><rsp>nak</rsp></rpc></rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"rpc\" doc=\"chnData\"><unit>2</unit></rdom>"),
              "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp><obj><name>VB1</name><chn_type>VIRTUAL</chn_type>"
              "<bac_type>BINARY_VALUE</bac_type><inp_level_lo>0</inp_level_lo><temp_units>FAHRENHEIT</temp_units>"
              "</obj></rpc></rdom>");
    // A set on the live document also reaches the configuration file: the 4 is stored as 4.000000,
    // and it is on disk when the reply arrives.
    EXPECT_EQ(web.rdom("<rdom fcn=\"set\" doc=\"rtd\" path=\"obj[2]/hoa_val\">4</rdom>"), "<rdom rsp=\"ack\"/>");
    EXPECT_NE(qxtest::readFile(web.folder().cfgPath("orv_cfg.xml")).find("<override_val>4.000000</override_val>"),
              std::string::npos);
}

// A connection that sends nothing is closed once its request is late.
TEST(Http, IdleConnectionsAreClosed) {
    WebController web;
    ASSERT_TRUE(web.start());
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(web.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    uint32_t start = platTickMs();  // no later than the server's own start
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kRequestArrivalS * 1000 + 30000), 1);
    char c;
    EXPECT_EQ(read(fd, &c, 1), 0) << "closed without a reply";
    EXPECT_GE(platTickMs() - start, kRequestArrivalS * 1000u);
    close(fd);
}

}  // namespace

namespace {

// Carries no credentials, so a connection that is served answers 401. That is enough to tell it
// from one that is refused or kept waiting.
const char kPlainGet[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A POST whose body is streamed in blocks until the server answers or
// `total` bytes are sent: the status the server gave, or 0.
int streamPost(int port, bool chunked, size_t total) {
    Sockets s;
    int fd = s.open("127.0.0.1", port);
    if (fd < 0) return 0;
    // The login is valid, so a refusal concerns the body and not the credentials.
    std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic b3duZXI6c2VjcmV0\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(total) + "\r\n\r\n";
    if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return 0;
    const size_t kBlock = 64 * 1024;
    // A chunk starts with its size in hexadecimal: 10000 is 65536, the 64 KiB of kBlock. Both
    // numbers have to change together.
    std::string block = chunked ? "10000\r\n" + std::string(kBlock, 'x') + "\r\n" : std::string(kBlock, 'x');
    for (size_t sent = 0; sent < total;) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        // Waits for either direction. A reply that arrives while the body is still going out ends
        // the sending, which is how an early 413 is noticed; ten seconds without any event end it
        // too.
        if (poll(&p, 1, 10000) != 1 || (p.revents & POLLIN)) break;
        ssize_t n = send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        if (n < 0) break;
        sent += static_cast<size_t>(n);  // a short send only ends the count early
    }
    // The empty chunk marks the end of the body. After an early refusal this may fail, which does
    // no harm: the result is not looked at.
    if (chunked) send(fd, "0\r\n\r\n", 5, MSG_NOSIGNAL);
    std::string reply = replyHead(fd, "", 10000);
    // The prefix is 9 characters long, so the number starts at offset 9: "HTTP/1.1 413 ..." gives
    // 413, as atoi stops at the blank. A missing or different beginning gives 0, which matches no
    // expected status.
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

// The test itself holds thousands of sockets.
testing::AssertionResult enoughDescriptors(uint64_t n) {
    uint64_t limit = platRaiseDescriptorLimit();
    if (limit >= n) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "needs " << n << " descriptors, the hard limit gives " << limit;
}

// Counts matches that do not overlap. The text looked for must not be empty, since the search
// would then find the same place again and again.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// With --interface curl connects from the given local address, so the server counts the request
// against that address. The time covers the whole call, the start of curl included.
HttpReply getFrom(WebController& web, const char* local, uint32_t* spentMs) {
    uint32_t start = platTickMs();
    HttpReply r = web.get("/", "owner:secret", {"--interface", local});
    *spentMs = platTickMs() - start;
    return r;
}

}  // namespace

// Idle connections from one address take that address's share only: a
// page from another address is answered at once.
TEST(HttpLimits, IdleConnectionsFromOneAddressLockNobodyElseOut) {
    ASSERT_TRUE(enoughDescriptors(2200));
    WebController web;
    ASSERT_TRUE(web.start());
    Sockets idle;
    EXPECT_EQ(idle.openMany("127.0.0.1", web.port(), 2000), 2000u);
    platSleepMs(300);
    uint32_t spent = 0;
    EXPECT_EQ(getFrom(web, "127.0.0.2", &spent).status, 200);
    EXPECT_LT(spent, kAtOnceMs) << "not after an idle connection's time limit";
    // Each refusal is a message of the library: the flood is one line.
    size_t refusals = 0;
    for (const auto& rec : qxtest::readSystemLog(web / "logs/Quarvex"))
        refusals += rec.second.find("connection limit") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 1u);
}

// Slow senders on every connection the server has and more: a header
// line each second keeps every one of them busy, yet a logged-in page from
// another address is answered, and each slow one is closed once its
// request is late (sooner while they fill the server).
TEST(HttpLimits, SlowSendersLockNobodyOut) {
    ASSERT_TRUE(enoughDescriptors(2400));
    WebController web;
    ASSERT_TRUE(web.start());
    Sockets s;
    SlowSenders slow;
    const unsigned kAddresses = kMaxConnections / kPerAddressConnections + 1;
    for (unsigned a = 1; a <= kAddresses; ++a)
        for (unsigned i = 0; i < kPerAddressConnections; ++i)
            ASSERT_TRUE(slow.add(s, "127.0.4." + std::to_string(a), web.port(), "GET / HTTP/1.1\r\n", "X-Slow: 1\r\n"));
    HttpReply page;
    std::thread user([&] { page = web.get("/", "owner:secret", {"--interface", "127.0.0.2", "--max-time", "120"}); });
    bool closed = slow.trickleUntilClosed(1000, 4 * kRequestArrivalS * 1000 + 60000);
    user.join();
    EXPECT_EQ(page.status, 200) << "the logged-in page";
    EXPECT_EQ(page.body, "<html></html>\n");
    EXPECT_TRUE(closed) << "every slow connection closed";
    size_t early = 0, answered = 0;
    for (const auto& c : slow.conns()) {
        early += c.closed && c.closedMs - c.openedMs < kCrowdedArrivalMs ? 1 : 0;
        answered += c.got.empty() ? 0 : 1;
    }
    EXPECT_EQ(early, 0u) << "closed before their bound";
    EXPECT_EQ(answered, 0u) << "a slow request got an answer";
    EXPECT_TRUE(web.process().running());
}

// Every way of sending a request slowly, head or body, with or without a
// login, on a new or a kept connection: closed once the bound passes.
TEST(HttpLimits, SlowRequestsAreClosedOnceTheirBoundPasses) {
    WebController web;
    ASSERT_TRUE(web.start());
    const std::string kLogin = "Host: 127.0.0.1\r\nAuthorization: Basic b3duZXI6c2VjcmV0\r\n";
    struct Row {
        const char* what;
        std::string head, trickle;
        const char* reply;  // how what the server sent begins
    } rows[] = {
        {"a head a line at a time", "GET / HTTP/1.1\r\n", "X-Slow: 1\r\n", ""},
        {"a request line a byte at a time", "GET /", "a", ""},
        {"a logged-in body a byte at a time", "POST / HTTP/1.1\r\n" + kLogin + "Content-Length: 1000\r\n\r\n<rdom", "x",
         ""},
        {"a logged-in chunked body a chunk at a time",
         "POST / HTTP/1.1\r\n" + kLogin + "Transfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n", ""},
        {"a body of a GET without login", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n", "x", ""},
        {"the next request on a kept connection", "GET / HTTP/1.1\r\n" + kLogin + "\r\nGET / HTTP/1.1\r\n",
         "X-Slow: 1\r\n", "HTTP/1.1 200"},
    };
    Sockets s;
    SlowSenders slow;
    for (const Row& r : rows) ASSERT_TRUE(slow.add(s, "127.0.0.1", web.port(), r.head, r.trickle)) << r.what;
    EXPECT_TRUE(slow.trickleUntilClosed(1000, 2 * kRequestArrivalS * 1000 + 30000));
    for (size_t i = 0; i < slow.conns().size(); ++i) {
        const auto& c = slow.conns()[i];
        EXPECT_TRUE(c.closed) << rows[i].what;
        EXPECT_GE(c.closedMs - c.openedMs, kRequestArrivalS * 1000u) << rows[i].what;
        EXPECT_EQ(c.got.substr(0, std::strlen(rows[i].reply)), rows[i].reply) << rows[i].what;
        if (!*rows[i].reply) {
            EXPECT_EQ(c.got, "") << rows[i].what;
        }
    }
}

// More idle connections than select can watch, from many addresses, each
// within its share.
TEST(HttpLimits, ConnectionsBeyondTheFirstThousandDescriptors) {
    ASSERT_TRUE(enoughDescriptors(1500));
    WebController web;
    ASSERT_TRUE(web.start());
    Sockets idle;
    for (int a = 1; a <= 24; ++a) idle.openMany("127.0.1." + std::to_string(a), web.port(), 50);
    platSleepMs(300);
    uint32_t spent = 0;
    EXPECT_EQ(getFrom(web, "127.0.0.2", &spent).status, 200);
    EXPECT_LT(spent, kAtOnceMs) << "not after an idle connection's time limit";
    EXPECT_TRUE(web.process().running());
}

TEST(HttpLimits, OneAddressHoldsAtMostItsShare) {
    WebController web;
    ASSERT_TRUE(web.start());
    Sockets s;
    std::vector<int> held;
    for (unsigned i = 0; i < kPerAddressConnections; ++i) held.push_back(s.open("127.0.0.3", web.port()));
    platSleepMs(300);
    int extra = s.open("127.0.0.3", web.port());
    ASSERT_GE(extra, 0);
    EXPECT_EQ(replyHead(extra, kPlainGet, 1000), "") << "one past the share";
    EXPECT_EQ(replyHead(held.back(), kPlainGet, kAnswerMs).substr(0, 12), "HTTP/1.1 401") << "the last within it";
    s.closeOne(held.front());
    // Refused until the server has seen the close.
    EXPECT_TRUE(qxtest::waitFor(kAnswerMs, [&] {
        return replyHead(s.open("127.0.0.3", web.port()), kPlainGet, 1000).substr(0, 12) == "HTTP/1.1 401";
    })) << "a share let go";
}

// Past the total a connection waits, unanswered, until one of the others
// is closed: here by the server, as every other one is late with its
// request while new clients wait.
TEST(HttpLimits, AllAddressesTogetherHoldAtMostTheTotal) {
    ASSERT_TRUE(enoughDescriptors(kMaxConnections + 300));
    WebController web;
    ASSERT_TRUE(web.start());
    Sockets s;
    std::vector<int> held;
    for (unsigned a = 1; held.size() + 1 < kMaxConnections; ++a)
        for (unsigned i = 0; i < kPerAddressConnections && held.size() + 1 < kMaxConnections; ++i)
            held.push_back(s.open("127.0.2." + std::to_string(a), web.port()));
    platSleepMs(500);
    EXPECT_EQ(replyHead(s.open("127.0.3.1", web.port()), kPlainGet, kAnswerMs).substr(0, 12), "HTTP/1.1 401")
        << "the last within the total";
    int past = s.open("127.0.3.2", web.port());
    EXPECT_EQ(replyHead(past, kPlainGet, kAnswerMs).substr(0, 12), "HTTP/1.1 401") << "one past the total";
    // The server closed them before it took the one past the total, so
    // their ends are in already.
    size_t closed = 0;
    for (int fd : held) {
        char c;
        closed += recv(fd, &c, 1, MSG_DONTWAIT) == 0 ? 1 : 0;
    }
    EXPECT_GE(closed, 1u) << "served only once another was closed";
}

// The body bound, announced and chunked, at the bound and one past it.
TEST(HttpLimits, BodiesBeyondTheBoundAreRefused) {
    WebController web;
    ASSERT_TRUE(web.start());
    std::string open = "<rdom fcn=\"fram\">";
    std::string body = open + std::string(kMaxRequestBody - open.size() - 7, 'x') + "</rdom>";
    qxtest::writeFile(web / "at.xml", body);
    qxtest::writeFile(web / "past.xml", body + " ");
    for (bool chunked : {false, true}) {
        // curl sends the body only once the server has asked for it: a
        // refusal of the head closes with no body unread, so no reset
        // can take the answer away.
        std::vector<std::string> head = {"-u", "owner:secret", "-H", "Expect: 100-continue", "--expect100-timeout",
                                         "30"};
        if (chunked) head.insert(head.end(), {"-H", "Transfer-Encoding: chunked"});
        auto post = [&](const char* file) {
            std::vector<std::string> args = head;
            args.insert(args.end(), {"--data-binary", std::string("@") + (web / file), web.url("/")});
            return qxweb::curl(args);
        };
        HttpReply at = post("at.xml");
        EXPECT_EQ(at.status, 200) << "at the bound, chunked " << chunked;
        EXPECT_EQ(at.body, "") << "at the bound, chunked " << chunked;
        HttpReply past = post("past.xml");
        EXPECT_EQ(past.status, 413) << "one past, chunked " << chunked;
        EXPECT_EQ(past.body, "<html><body>Request body too large</body></html>");
    }
    EXPECT_EQ(web.rdom("<rdom fcn=\"get\" doc=\"sys\" path=\"reboot\"/>"), "<rdom rsp=\"ack\">0</rdom>");
}

// A huge body, announced or not, is refused before it is held: the
// program's memory stays where it was.
TEST(HttpLimits, AHugeBodyLeavesMemoryFlat) {
    // In a sanitizer build freed memory would wait in the quarantine.
    const char* asan = std::getenv("ASAN_OPTIONS");
    WebController web({}, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":quarantine_size_mb=0"});
    ASSERT_TRUE(web.start());
    ASSERT_EQ(streamPost(web.port(), false, 1000), 200) << "a small body as warm-up";
    const size_t kHuge = 200u << 20;
    for (bool chunked : {false, true}) {
        long before = qxtest::residentKb(web.process().pid());
        EXPECT_EQ(streamPost(web.port(), chunked, kHuge), 413) << "chunked " << chunked;
        long grown = qxtest::residentKb(web.process().pid()) - before;
        EXPECT_LT(grown, 4096) << "kB, chunked " << chunked;
    }
    EXPECT_EQ(web.rdom("<rdom fcn=\"fram\"/>"), "");
}

// open of one file again and again holds at most the bound of documents.
TEST(HttpLimits, RepeatedOpensLeaveMemoryBounded) {
    WebController web;
    ASSERT_TRUE(web.start());
    const size_t kOpens = 2000;
    std::vector<std::string> argv = {"curl",
                                     "-s",
                                     "-u",
                                     "owner:secret",
                                     "--data-binary",
                                     "<rdom fcn=\"open\" doc=\"platforms/3.1.0-KA-X/orv_cfg.xml\"/>"};
    for (size_t i = 0; i < kOpens; ++i) argv.push_back(web.url("/"));
    long before = qxtest::residentKb(web.process().pid());
    qxtest::RunResult r = qxtest::run(argv, ".", 120000);
    long grown = qxtest::residentKb(web.process().pid()) - before;
    EXPECT_EQ(count(r.out, "<rdom rsp=\"ack\"/>"), kMaxOpenedDocuments);
    EXPECT_EQ(count(r.out, "<rdom rsp=\"nak\">could not open document</rdom>"), kOpens - kMaxOpenedDocuments);
    EXPECT_LT(grown, 16384) << "kB";
}

// The whole credential is compared: bytes after a NUL count too.
TEST(Http, TheWholeCredentialIsCompared) {
    WebController web;
    ASSERT_TRUE(web.start());
    // The third row is the one that matters most: a comparison that ended at the NUL would see the
    // correct login there. The row cut short has 15 Base64 characters, no multiple of four, and
    // must be refused even though its start decodes well.
    struct Row {
        const char* what;
        const char* header;
        int status;
    } rows[] = {
        {"the login", "Basic b3duZXI6c2VjcmV0", 200},                              // owner:secret
        {"the scheme in other case", "basic b3duZXI6c2VjcmV0", 200},               // owner:secret
        {"a NUL and more after the password", "Basic b3duZXI6c2VjcmV0AHp6", 401},  // owner:secret\0zz
        {"a NUL after the password", "Basic b3duZXI6c2VjcmV0AA==", 401},           // owner:secret\0
        {"a NUL inside the user", "Basic b3duZXIAeDpzZWNyZXQ=", 401},              // owner\0x:secret
        {"more after the password", "Basic b3duZXI6c2VjcmV0eno=", 401},            // owner:secretzz
        {"a shorter password", "Basic b3duZXI6c2VjcmU=", 401},                     // owner:secre
        {"not base64", "Basic b3duZXI6c2VjcmV0!!!!", 401},
        {"base64 cut short", "Basic b3duZXI6c2VjcmV", 401},
        {"no colon", "Basic b3duZXI=", 401},  // owner
        {"another scheme", "Bearer b3duZXI6c2VjcmV0", 401},
    };
    for (const Row& r : rows) {
        // The login argument is empty, so the header of the row is the only one with credentials.
        // Both methods are tried, as GET and POST must judge it alike.
        EXPECT_EQ(web.get("/", "", {"-H", std::string("Authorization: ") + r.header}).status, r.status) << r.what;
        std::vector<std::string> post = {"-H", std::string("Authorization: ") + r.header, "--data-binary",
                                         "<rdom fcn=\"fram\"/>", web.url("/")};
        EXPECT_EQ(qxweb::curl(post).status, r.status) << "POST, " << r.what;
    }
}

// A form of another site posts with the login the browser has cached: a
// POST that names another host or port is refused and not run. Clients
// that name no page (curl, scripts) are served.
TEST(Http, PostsFromAnotherSiteAreRefused) {
    WebController web;
    ASSERT_TRUE(web.start());
    // Address and port as curl puts them into the Host header, against which the named page has to
    // match.
    std::string own = "127.0.0.1:" + std::to_string(web.port());
    // Nothing needs to listen on this port: it is only compared, never contacted.
    std::string other = "127.0.0.1:" + std::to_string(web.port() + 1);
    // Host and port must both agree. The case of the scheme does not matter, but localhost is
    // refused though it leads to the same machine, since names are compared and not resolved.
    // Referer counts only where Origin is absent.
    struct Row {
        std::string what;
        std::vector<std::string> headers;
        int status;
    } rows[] = {
        {"no Origin, no Referer", {}, 200},
        {"Origin of the page", {"Origin: http://" + own}, 200},
        {"Origin in other case", {"Origin: HTTP://127.0.0.1:" + std::to_string(web.port())}, 200},
        {"Referer of the page", {"Referer: http://" + own + "/config.html?x=1"}, 200},
        {"Origin of the page beats another Referer", {"Origin: http://" + own, "Referer: http://evil.example/"}, 200},
        {"another host", {"Origin: http://evil.example"}, 403},
        {"another port", {"Origin: http://" + other}, 403},
        {"the same host without the port", {"Origin: http://127.0.0.1"}, 403},
        {"the same address by another name", {"Origin: http://localhost:" + std::to_string(web.port())}, 403},
        {"an opaque origin", {"Origin: null"}, 403},
        {"Referer of another site", {"Referer: http://evil.example/form.html"}, 403},
        {"Referer of another port", {"Referer: http://" + other + "/"}, 403},
    };
    for (const Row& r : rows) {
        std::vector<std::string> args = {"-u", "owner:secret"};
        for (const std::string& h : r.headers) args.insert(args.end(), {"-H", h});
        // A request that only reads, so the rows that are accepted leave the server as it was for
        // the next one.
        args.insert(args.end(), {"--data-binary", "<rdom fcn=\"get\" doc=\"sys\" path=\"reboot\"/>", web.url("/")});
        HttpReply reply = qxweb::curl(args);
        EXPECT_EQ(reply.status, r.status) << r.what;
        if (r.status == 403) {
            EXPECT_EQ(reply.body, "<html><body>Request from another site refused</body></html>") << r.what;
        }
    }
    // The form post itself: plain text that parses as an rdom request.
    HttpReply forged =
        qxweb::curl({"-u", "owner:secret", "-H", "Origin: http://evil.example", "-H", "Content-Type: text/plain",
                     "--data-binary", "<rdom fcn=\"set\" doc=\"sys\" path=\"exit\">1</rdom><!--=-->", web.url("/")});
    // A text/plain form writes its field as name=value. The equals sign inside the trailing XML
    // comment takes that place, so the whole body remains a valid exit order that would end the
    // program if run.
    EXPECT_EQ(forged.status, 403);
    // As with the refused login, an exit would need a moment to show.
    platSleepMs(300);
    EXPECT_TRUE(web.process().running());
    EXPECT_FALSE(qxtest::fileExists(web / "emu-exit"));
    // A page reached through a proxy by https names no port of its own.
    EXPECT_EQ(qxweb::curl({"-u", "owner:secret", "-H", "Host: ctl.example", "-H", "Origin: https://ctl.example",
                           "--data-binary", "<rdom fcn=\"fram\"/>", web.url("/")})
                  .status,
              200);
}
