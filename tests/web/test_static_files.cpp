// Files served by the real program, as curl sees them: the exact status,
// headers and bytes of what is served and of what is refused, and that
// every response gives its file back, however its connection ends.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "platform/platform.h"
#include "web_process.h"

namespace {

using qxweb::HttpReply;
using qxweb::WebController;
using Headers = std::vector<std::pair<std::string, std::string>>;

const char kNotFound[] = "<html><head><title>File not found</title></head><body><h1>File not found</h1></body></html>";
const char kAuthHeader[] = "Authorization: Basic b3duZXI6c2VjcmV0";  // owner:secret

std::string randomBytes(size_t n, unsigned seed) {
    std::string data(n, '\0');
    std::mt19937 rng(seed);
    for (char& c : data) c = static_cast<char>(rng());
    return data;
}

// The web folder of the cases below, with a way out and every kind of
// thing that is not a regular file.
struct StaticSite {
    WebController web;
    qxtest::TempDir outside;

    StaticSite() {
        qxtest::writeFile(web / "html/index.html", "<html>index</html>\n");
        qxtest::writeFile(web / "html/small.xml", "<small>a few bytes</small>\n");
        qxtest::writeFile(web / "html/a.xml.css", "p { color: red }\n");
        qxtest::writeFile(web / "html/big100k.bin", randomBytes(100 * 1024, 1));
        qxtest::writeFile(web / "html/whole.bin", randomBytes(128 * 1024, 4));
        qxtest::writeFile(web / "html/blocks.bin", randomBytes(128 * 1024 + 1, 5));
        qxtest::writeFile(web / "html/empty.txt", "");
        qxtest::writeFile(web / "logs/system.log", "a log line\n");
        qxtest::writeFile(outside / "secret.txt", "secret\n");
        symlink((outside / "secret.txt").c_str(), (web / "html/out.txt").c_str());
        symlink(outside.path().c_str(), (web / "html/outdir").c_str());
        symlink(outside.path().c_str(), (web / "platforms/3.1.0-KA-X/outlink").c_str());
        symlink("../../html", (web / "platforms/3.1.0-KA-X/inlink").c_str());
        symlink("/dev/zero", (web / "html/zero.bin").c_str());
        symlink("loop.txt", (web / "html/loop.txt").c_str());
        symlink("gone.txt", (web / "html/dangling.txt").c_str());
        symlink("sub", (web / "html/subdir.txt").c_str());
        mkfifo((web / "html/fifo.txt").c_str(), 0600);
        qxtest::makeDirs(web / "html/sub");
        qxtest::makeDirs(web / "html/folder.txt");
    }
};

struct Case {
    const char* url;
    int status;
    Headers headers;   // every header but Date, in order
    const char* file;  // relative to the working folder; NULL: the 404 page
};

Headers length(size_t n, Headers before = {}) {
    before.push_back({"Content-Length", std::to_string(n)});
    return before;
}

const Headers kNotFoundHeaders = length(sizeof kNotFound - 1);

// What a client gets for each file, and for each request that names
// something it may not have.
const Case kCases[] = {
    {"/", 200, length(19), "html/index.html"},
    {"/small.xml", 200, length(27, {{"Content-Type", "text/xml"}}), "html/small.xml"},
    {"/a.xml.css", 200, length(17, {{"Content-Type", "text/css"}, {"Content-Type", "text/xml"}}), "html/a.xml.css"},
    {"/big100k.bin", 200, length(100 * 1024), "html/big100k.bin"},
    {"/whole.bin", 200, length(128 * 1024), "html/whole.bin"},
    {"/blocks.bin", 200, length(128 * 1024 + 1), "html/blocks.bin"},
    {"/platforms/3.1.0-KA-X/inlink/small.xml", 200, length(27, {{"Content-Type", "text/xml"}}), "html/small.xml"},
    {"/empty.txt", 200, length(0), "html/empty.txt"},
    {"/logs/system.log", 200, length(11), "logs/system.log"},
    {"/missing.html", 404, kNotFoundHeaders, nullptr},
    {"/platforms/../orv_cfg.xml", 404, kNotFoundHeaders, nullptr},
    {"/platforms/3.1.0-KA-X/..", 404, kNotFoundHeaders, nullptr},
    {"/out.txt", 404, kNotFoundHeaders, nullptr},
    {"/html/outdir", 404, kNotFoundHeaders, nullptr},
    {"/platforms/3.1.0-KA-X/outlink/secret.txt", 404, kNotFoundHeaders, nullptr},
    {"/zero.bin", 404, kNotFoundHeaders, nullptr},
    {"/loop.txt", 404, kNotFoundHeaders, nullptr},
    {"/dangling.txt", 404, kNotFoundHeaders, nullptr},
    {"/subdir.txt", 404, kNotFoundHeaders, nullptr},
    {"/fifo.txt", 404, kNotFoundHeaders, nullptr},
    {"/folder.txt", 404, kNotFoundHeaders, nullptr},
};

void expectCase(WebController& web, const Case& c) {
    HttpReply r = web.get(c.url);
    EXPECT_EQ(r.status, c.status) << c.url;
    EXPECT_EQ(r.headers, c.headers) << c.url;
    std::string body = c.file ? qxtest::readFile(web / c.file) : std::string(kNotFound);
    EXPECT_EQ(r.body.size(), body.size()) << c.url;
    EXPECT_TRUE(r.body == body) << c.url;
}

TEST(StaticFiles, ServedAndRefusedExactly) {
    StaticSite site;
    ASSERT_TRUE(site.web.start());
    for (const Case& c : kCases) expectCase(site.web, c);
}

// Several files, one connection: each response ends where its file ends.
TEST(StaticFiles, OneConnectionCarriesSeveralFiles) {
    StaticSite site;
    WebController& web = site.web;
    ASSERT_TRUE(web.start());
    std::vector<std::string> args = {"curl", "-s", "-S", "-f", "-u", "owner:secret", "-w", "%{num_connects}\n"};
    const char* files[] = {"big100k.bin", "small.xml", "empty.txt", "big100k.bin", "index.html"};
    for (size_t i = 0; i < 5; ++i) {
        args.push_back(web.url(std::string("/") + files[i]));
        args.push_back("-o");
        args.push_back(web / ("got" + std::to_string(i)));
    }
    qxtest::RunResult r = qxtest::run(args, ".", 40000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n0\n0\n0\n0\n") << "one connection for all";
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(qxtest::readFile(web / ("got" + std::to_string(i))),
                  qxtest::readFile(web / (std::string("html/") + files[i])))
            << files[i];
}

// What each descriptor of the program refers to ("socket:[N]" for a
// socket, the path for a file), counted.
std::multiset<std::string> openDescriptors(int pid) {
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::multiset<std::string> held;
    DIR* d = opendir(dir.c_str());
    if (!d) return held;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target);
        if (n > 0) held.emplace(target, static_cast<size_t>(n));
    }
    closedir(d);
    return held;
}

std::string describe(const std::multiset<std::string>& held) {
    std::string text;
    for (const std::string& t : held) text += " " + t;
    return text;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void sendGet(int fd, const std::string& path) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + kAuthHeader + "\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
}

// Reads what comes within waitMs; stops at the end of the stream (true)
// or after `upTo` bytes.
bool readFor(int fd, size_t upTo, int waitMs, std::string* got) {
    char buf[65536];
    uint32_t start = platTickMs();
    while (got->size() < upTo) {
        int left = waitMs - static_cast<int>(platTickMs() - start);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1) return false;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
        got->append(buf, static_cast<size_t>(n));
    }
    return false;
}

// A client that goes away in the middle of a large file, one that never
// reads it, and all the cases above: the program holds no more files than
// before.
TEST(StaticFiles, EveryResponseClosesItsFile) {
    StaticSite site;
    WebController& web = site.web;
    qxtest::writeFile(web / "html/large.bin", randomBytes(8 * 1024 * 1024, 2));
    ASSERT_TRUE(web.start());
    int pid = web.process().pid();
    expectCase(web, kCases[0]);
    // Another thread may hold a file for a moment when this is read, so
    // the check is that nothing is held that was not held here.
    std::multiset<std::string> before = openDescriptors(pid);
    ASSERT_FALSE(before.empty());
    for (int round = 0; round < 3; ++round)
        for (const Case& c : kCases) expectCase(web, c);
    for (int i = 0; i < 20; ++i) {
        int fd = connectTo(web.port());
        ASSERT_GE(fd, 0);
        sendGet(fd, "/large.bin");
        std::string got;
        if (i % 2 == 0) readFor(fd, 100000, 5000, &got);
        close(fd);
    }
    auto heldBefore = [&] {
        std::multiset<std::string> now = openDescriptors(pid);
        return std::includes(before.begin(), before.end(), now.begin(), now.end());
    };
    EXPECT_TRUE(qxtest::waitFor(10000, heldBefore))
        << "open:" << describe(openDescriptors(pid)) << "\nbefore:" << describe(before);
    expectCase(web, kCases[3]);
}

// A file cut short while it is being sent: the response ends early with
// the connection closed, instead of waiting for bytes that are not there,
// and the server goes on serving.
TEST(StaticFiles, AFileCutShortEndsItsResponse) {
    StaticSite site;
    WebController& web = site.web;
    const size_t size = 16 * 1024 * 1024;
    qxtest::writeFile(web / "html/shrinks.bin", randomBytes(size, 3));
    ASSERT_TRUE(web.start());
    int fd = connectTo(web.port());
    ASSERT_GE(fd, 0);
    sendGet(fd, "/shrinks.bin");
    std::string got;
    readFor(fd, 200000, 5000, &got);
    ASSERT_GE(got.size(), 200000u);
    ASSERT_EQ(truncate((web / "html/shrinks.bin").c_str(), 1000), 0);
    uint32_t start = platTickMs();
    EXPECT_TRUE(readFor(fd, size * 2, 20000, &got)) << "the connection was closed";
    EXPECT_LT(platTickMs() - start, 10000u);
    EXPECT_LT(got.size(), size);
    close(fd);
    expectCase(web, kCases[1]);
}

}  // namespace
