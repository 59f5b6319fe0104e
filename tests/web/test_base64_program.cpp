// Base64 transfer through the real program with curl: a file uploaded in
// chunks arrives byte for byte, and load64 sends what base64 gives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "web_fixture.h"
#include "web_process.h"

namespace {

// One request whose reply is never read beyond its first byte: the
// client of a download that takes nothing.
class UnreadReply {
public:
    UnreadReply(int port, const std::string& body) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        std::string text =
            "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic b3duZXI6c2VjcmV0\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        timeval limit{30, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        char first = 0;
        m_answered = connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()) &&
                     recv(m_fd, &first, 1, 0) == 1;
    }
    ~UnreadReply() { close(m_fd); }
    UnreadReply(const UnreadReply&) = delete;
    UnreadReply& operator=(const UnreadReply&) = delete;
    bool answered() const { return m_answered; }

private:
    int m_fd;
    bool m_answered = false;
};

// Downloads of 64 MiB that their clients do not read hold next to no
// memory of the program: the reply is made as it is taken. A client that
// reads gets every byte.
TEST(Base64Program, UnreadDownloadsHoldNoReplyInMemory) {
    qxweb::WebController web;
    const size_t kFile = 64u << 20;
    qxtest::writeFile(web / "big.bin", qxweb::someBytes(kFile));
    ASSERT_TRUE(web.start());
    const long before = qxtest::residentKb(web.process().pid());
    std::vector<std::unique_ptr<UnreadReply>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<UnreadReply>(web.port(), "<rdom fcn=\"load64\" doc=\"big.bin\"/>"));
        ASSERT_TRUE(held.back()->answered()) << "download " << i;
    }
    const long after = qxtest::residentKb(web.process().pid());
    RecordProperty("rss_before_kb", static_cast<int>(before));
    RecordProperty("rss_after_kb", static_cast<int>(after));
    EXPECT_LT(after - before, 200 * 1024) << before << " kB before, " << after << " kB with 8 unread replies";

    qxtest::RunResult b64 = qxtest::run({"base64", "-w0", "big.bin"}, web.folder().path(), 60000);
    ASSERT_EQ(b64.exitCode, 0);
    qxweb::HttpReply whole = web.post("<rdom fcn=\"load64\" doc=\"big.bin\"/>");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.values("Content-Type"), std::vector<std::string>{"text/xml"});
    EXPECT_EQ(whole.values("Content-Length"), std::vector<std::string>{std::to_string(whole.body.size())});
    EXPECT_TRUE(whole.body == "<rdom rsp=\"ack\">" + b64.out + "</rdom>") << "a reply of " << whole.body.size();
}

TEST(Base64Program, ChunkedUploadAndDownloadWithCurl) {
    qxweb::WebController web;
    qxtest::writeFile(web / "orig.bin", qxweb::someBytes(100003));
    ASSERT_TRUE(web.start());
    qxtest::RunResult b64 = qxtest::run({"base64", "-w0", "orig.bin"}, web.folder().path());
    ASSERT_EQ(b64.exitCode, 0);
    const std::string& text = b64.out;
    const size_t chunk = 32768;
    for (size_t at = 0, idx = 0; at < text.size(); at += chunk, ++idx) {
        std::string i = at + chunk >= text.size() ? "-1" : std::to_string(idx);
        std::string request =
            "<rdom fcn=\"save64\" doc=\"copy.bin\" idx=\"" + i + "\">" + text.substr(at, chunk) + "</rdom>";
        ASSERT_EQ(web.rdom(request), "<rdom rsp=\"ack\"/>") << "chunk " << i;
    }
    EXPECT_EQ(qxtest::run({"cmp", "orig.bin", "copy.bin"}, web.folder().path()).exitCode, 0);
    EXPECT_EQ(web.rdom("<rdom fcn=\"load64\" doc=\"copy.bin\"/>"), "<rdom rsp=\"ack\">" + text + "</rdom>");
    EXPECT_EQ(web.rdom("<rdom fcn=\"load64\" doc=\"html\"/>"), "<rdom rsp=\"nak\">file not found</rdom>");
}

}  // namespace
