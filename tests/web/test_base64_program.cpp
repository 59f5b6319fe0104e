// Base64 transfer through the real program with curl: a file uploaded in
// chunks arrives byte for byte, and load64 sends what base64 gives.
#include <gtest/gtest.h>

#include <string>

#include "web_fixture.h"
#include "web_process.h"

namespace {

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
