// Base64 file transfer: the codec, load64 and chunked save64 against the
// system's base64 and cmp, and the paths both refuse.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "web/base64.h"
#include "web_fixture.h"

namespace {

using qxweb::rdom;

const char kAck[] = "<rdom rsp=\"ack\"/>";
const char kWriteError[] = "<rdom rsp=\"nak\">write error</rdom>";
const char kFileNotFound[] = "<rdom rsp=\"nak\">file not found</rdom>";

// The vector starts with two stray bytes. The count must equal the final size, so a decoder that
// appended to old contents, or left them standing, would fail here.
std::string decoded(const std::string& text) {
    std::vector<uint8_t> out{9, 9};
    int n = base64asc2bin(out, text.c_str());
    EXPECT_EQ(static_cast<size_t>(n), out.size()) << text;
    return std::string(out.begin(), out.end());
}

// Encodes a single group, so bytes may hold at most three. The buffer has room for four characters
// and a zero, and starts zeroed so that the returned text ends after them.
std::string encoded(const std::string& bytes) {
    char out[5] = {0};
    encodeblock(reinterpret_cast<const uint8_t*>(bytes.data()), out, static_cast<int>(bytes.size()));
    return out;
}

// With -w0 the text comes without line breaks, so it can be compared with a load64 answer as it
// stands.
std::string systemBase64(const std::string& path) {
    qxtest::RunResult r = qxtest::run({"base64", "-w0", path}, ".");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

bool sameFile(const std::string& a, const std::string& b) { return qxtest::run({"cmp", a, b}, ".").exitCode == 0; }

// A null idx leaves the attribute out altogether, which is a different request from one with an
// empty idx.
std::string save64(const std::string& doc, const char* idx, const std::string& text) {
    std::string request = "<rdom fcn=\"save64\" doc=\"" + doc + "\"";
    if (idx) request += std::string(" idx=\"") + idx + "\"";
    return rdom(request + ">" + text + "</rdom>");
}

std::string load64(const std::string& doc) { return rdom("<rdom fcn=\"load64\" doc=\"" + doc + "\"/>"); }

// Uploads text in chunks of chunkChars characters, the last with idx -1.
void upload(const std::string& doc, const std::string& text, size_t chunkChars) {
    // The position moves on before idx is chosen, so the chunk that reaches the end is the one
    // sent as -1. A text of 9000 characters in chunks of 4000 goes out as 0, 1 and -1. The loop
    // tests its condition last, so an empty text still sends one request, with -1.
    size_t at = 0;
    int idx = 0;
    do {
        std::string part = text.substr(at, chunkChars);
        at += part.size();
        std::string i = at >= text.size() ? "-1" : std::to_string(idx++);
        ASSERT_EQ(save64(doc, i.c_str(), part), kAck) << doc << " chunk " << i;
    } while (at < text.size());
}

TEST(Base64, Codec) {
    EXPECT_EQ(encoded("abc"), "YWJj");
    EXPECT_EQ(encoded("ab"), "YWI=");
    EXPECT_EQ(encoded("a"), "YQ==");
    EXPECT_EQ(encoded("\xff\xff\xff"), "////");
    struct {
        const char* text;
        const char* bytes;
        const char* what;
    } const cases[] = {
        {"YWJj", "abc", "one group"},
        {"Y W\r\nJ\tj", "abc", "spaces and line breaks skipped"},
        {"Y!W*J-j", "abc", "characters outside the alphabet skipped"},
        {"\xd9\xd7\xca\xea", "abc", "the high bit is dropped"},
        {"YWI=", "ab", "two bytes"},
        {"YQ==", "a", "one byte"},
        {"YQ=", "a", "one pad is enough"},
        {"YWJjYW", "abc", "an incomplete group without pad is dropped"},
        {"YWJjY=", "abc", "one value before the pad gives nothing"},
        {"YWI=YWJj", "ab", "the first pad ends the text"},
        {"\xbdYWJj", "", "a pad with the high bit set ends it too"},
        {"", "", "empty"},
    };
    // In the high-bit rows, 0xd9 without its top bit is 0x59, the letter Y, and 0xbd is 0x3d, the
    // equals sign. That is why the first of them decodes like YWJj and the second ends before its
    // first group.
    for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.bytes) << c.what;
    // The vector starts with a byte in it, so finding it empty shows that a null text clears the
    // output too.
    std::vector<uint8_t> out{1};
    EXPECT_EQ(base64asc2bin(out, nullptr), 0) << "an absent text";
    EXPECT_TRUE(out.empty());
}

TEST(Base64, RoundTripsAgainstTheSystemTools) {
    qxweb::Controller ctl;
    qxtest::makeDirs("up");
    // Sizes 0 to 3 cover the empty text and endings with two, one and no pads. 100003 bytes give
    // 133340 characters, which the chunked upload below sends as 34 requests: 0 to 32, then -1.
    for (size_t size : {0, 1, 2, 3, 1000, 100003}) {
        SCOPED_TRACE(size);
        std::string name = "orig" + std::to_string(size) + ".bin";
        qxtest::writeFile(name, qxweb::someBytes(size));
        std::string text = systemBase64(name);
        EXPECT_EQ(load64(name), "<rdom rsp=\"ack\">" + text + "</rdom>");
        // A chunk size one above the text's length puts the whole text into a single request with
        // idx -1, and stays above zero for the empty file.
        upload("up/whole" + std::to_string(size) + ".bin", text, text.size() + 1);
        EXPECT_TRUE(sameFile(name, "up/whole" + std::to_string(size) + ".bin"));
        // Chunks of a multiple of four characters, as the pages cut them.
        upload("up/chunked" + std::to_string(size) + ".bin", text, 4000);
        EXPECT_TRUE(sameFile(name, "up/chunked" + std::to_string(size) + ".bin"));
        EXPECT_FALSE(qxtest::fileExists("tmp_file"));
    }
    // The check in the loop looks in the working folder; this one looks beside the targets.
    qxtest::RunResult left = qxtest::run({"ls", "-A", "up"}, ".");
    EXPECT_EQ(left.out.find("tmp_file"), std::string::npos) << left.out;
}

TEST(Base64, UploadReplacesTheTargetOnlyAtItsLastChunk) {
    qxweb::Controller ctl;
    qxtest::writeFile("target.txt", "old");
    ASSERT_EQ(chmod("target.txt", 0600), 0);
    EXPECT_EQ(save64("target.txt", "0", "YWJj"), kAck);
    EXPECT_EQ(save64("target.txt", "1", "ZGVm"), kAck);
    // Both chunks were acknowledged, yet their bytes are only in tmp_file so far.
    EXPECT_EQ(qxtest::readFile("target.txt"), "old");
    EXPECT_TRUE(qxtest::fileExists("tmp_file"));
    EXPECT_EQ(save64("target.txt", "-1", "Z2g="), kAck);
    EXPECT_EQ(qxtest::readFile("target.txt"), "abcdefgh");
    struct stat st {};
    ASSERT_EQ(stat("target.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a replaced file keeps its mode";
    EXPECT_FALSE(qxtest::fileExists("tmp_file"));
    EXPECT_FALSE(qxtest::fileExists("tmp_file_bak"));

    // Without idx the upload is abandoned; the next chunk starts afresh.
    EXPECT_EQ(save64("target.txt", "0", "eHl6"), kAck);
    EXPECT_EQ(save64("target.txt", nullptr, "eHl6"), "<rdom rsp=\"nak\">attribute not found</rdom>");
    EXPECT_EQ(save64("target.txt", "-1", "YQ=="), kAck);
    // The abandoned chunk held "xyz". Had it survived the refused request, the file would now read
    // "xyza".
    EXPECT_EQ(qxtest::readFile("target.txt"), "a");

    // A chunk of six characters adds only its first group.
    EXPECT_EQ(save64("six.txt", "0", "YWJjZG"), kAck);
    // The first chunk decodes to "abc" and its last two characters, ZG, are dropped. They are not
    // carried over to complete a group with this chunk, so the result is "abc" followed by "def".
    EXPECT_EQ(save64("six.txt", "-1", "ZGVm"), kAck);
    EXPECT_EQ(qxtest::readFile("six.txt"), "abcdef");

    EXPECT_EQ(save64("empty.txt", "-1", ""), kAck);
    EXPECT_TRUE(qxtest::fileExists("empty.txt"));
    EXPECT_EQ(load64("empty.txt"), "<rdom rsp=\"ack\"></rdom>");
}

// A page that pretty-prints its request indents the chunk's text; the
// text still counts, and the decoder skips the white space.
TEST(Base64, AnIndentedChunkIsDecoded) {
    qxweb::Controller ctl;
    EXPECT_EQ(save64("one.txt", "-1", "\n\t\tYWJj\n\t\tZGVm\n\t"), kAck);
    EXPECT_EQ(qxtest::readFile("one.txt"), "abcdef");
    EXPECT_EQ(save64("two.txt", "0", "\n  YWJj\n"), kAck);
    EXPECT_EQ(save64("two.txt", "-1", " ZGVm "), kAck);
    EXPECT_EQ(qxtest::readFile("two.txt"), "abcdef");
    EXPECT_EQ(save64("blank.txt", "-1", "\n\t\n"), kAck) << "white space alone is an empty chunk";
    EXPECT_EQ(qxtest::readFile("blank.txt"), "");
}

// An upload onto the collecting file or its record would be deleted as
// soon as it is acknowledged: such targets are refused, anywhere they
// are spelled. A NUL, which XML does not have, would cut the target's
// name: the request is refused before anything is written.
TEST(Base64, TargetsThatWouldBeLostAreRefused) {
    qxweb::Controller ctl;
    qxtest::makeDirs("html");
    ASSERT_EQ(symlink(".", "here"), 0);
    for (const char* doc : {"tmp_file", "./tmp_file", "here/tmp_file", "tmp_file.target"}) {
        EXPECT_EQ(save64(doc, "0", "eHl6"), kAck) << doc;
        EXPECT_EQ(save64(doc, "-1", "eHl6"), kWriteError) << doc;
        EXPECT_FALSE(qxtest::fileExists("tmp_file")) << doc;
        EXPECT_FALSE(qxtest::fileExists("tmp_file.target")) << doc;
    }
    EXPECT_EQ(save64("html/tmp_file", "-1", "eHl6"), kAck) << "the name elsewhere is just a name";
    EXPECT_EQ(qxtest::readFile("html/tmp_file"), "xyz");

    qxtest::makeDirs("up");
    const char kParseError[] = "<rdom rsp=\"nak\">xml parsing error</rdom>";
    EXPECT_EQ(save64(std::string("up/nul\0tail.txt", 16), "-1", "eHl6"), kParseError);
    EXPECT_EQ(save64("up/text.txt", "-1", std::string("eHl6\0eHl6", 9)), kParseError);
    EXPECT_FALSE(qxtest::fileExists("up/nul"));
    EXPECT_FALSE(qxtest::fileExists("up/text.txt"));
    EXPECT_FALSE(qxtest::fileExists("tmp_file"));
}

TEST(Base64, RefusedPathsLeaveEverythingAsItWas) {
    qxweb::Controller ctl;
    qxtest::TempDir outside;
    qxtest::writeFile(outside / "secret.txt", "secret");
    qxtest::writeFile("inside.txt", "inside");
    ASSERT_EQ(symlink(outside.path().c_str(), "out"), 0);
    ASSERT_EQ(symlink((outside / "secret.txt").c_str(), "link_out.txt"), 0);
    ASSERT_EQ(symlink("inside.txt", "link_in.txt"), 0);
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    qxtest::makeDirs("folder.txt");
    const std::string absolute = outside / "secret.txt";
    // Paths refused by their text at once; the others when the target
    // is to be replaced, which ends the upload.
    struct {
        std::string doc;
        bool refusedAtOnce;
    } const refusedSaves[] = {
        {absolute, true},          {"../secret.txt", true}, {"up/../inside.txt", true}, {"", true},
        {"out/secret.txt", false}, {"out/new.txt", false},  {"link_out.txt", false},    {"link_in.txt", false},
        {"folder.txt", false},     {"fifo.txt", false},     {"missing/new.txt", false}, {"folder.txt/", false},
    };
    for (const auto& c : refusedSaves) {
        EXPECT_EQ(save64(c.doc, "0", "eHl6"), c.refusedAtOnce ? kWriteError : kAck) << "'" << c.doc << "'";
        EXPECT_EQ(save64(c.doc, "-1", "eHl6"), kWriteError) << "'" << c.doc << "'";
        EXPECT_FALSE(qxtest::fileExists("tmp_file")) << "'" << c.doc << "'";
    }
    EXPECT_EQ(qxtest::readFile(absolute), "secret");
    EXPECT_EQ(qxtest::readFile("inside.txt"), "inside");
    EXPECT_FALSE(qxtest::fileExists(outside / "new.txt"));
    struct stat st {};
    ASSERT_EQ(lstat("link_in.txt", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("folder.txt", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    qxtest::RunResult left = qxtest::run({"ls", "-A", outside.path()}, ".");
    EXPECT_EQ(left.out, "secret.txt\n");

    const std::string refusedLoads[] = {
        absolute, "../secret.txt", "out/secret.txt", "link_out.txt", "folder.txt", "fifo.txt", "missing.txt", "",
    };
    for (const std::string& doc : refusedLoads) EXPECT_EQ(load64(doc), kFileNotFound) << doc;
    EXPECT_EQ(load64("link_in.txt"), "<rdom rsp=\"ack\">aW5zaWRl</rdom>") << "a link that stays inside is read";
}

}  // namespace
