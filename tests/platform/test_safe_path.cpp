// Files below a folder: what stays inside is opened, created, listed and
// renamed; what leads out, what is not a regular file, and what a link
// swapped in meanwhile would reach, is refused without touching anything.
#include "platform/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "../support/test_support.h"

namespace {

using qxtest::fileExists;
using qxtest::readFile;
using qxtest::writeFile;

std::string readFd(int fd) {
    std::string s;
    char buf[256];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
}

class SafePath : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(top + "/file", "inside");
        writeFile(top + "/sub/file2", "deeper");
        writeFile(outside + "/secret", "secret");
        qxtest::makeDirs(top + "/folder");
        ASSERT_EQ(symlink("file", (top + "/rel-link").c_str()), 0);
        ASSERT_EQ(symlink((top + "/file").c_str(), (top + "/abs-link").c_str()), 0);
        ASSERT_EQ(symlink("sub", (top + "/sub-link").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/secret").c_str(), (top + "/out-link").c_str()), 0);
        ASSERT_EQ(symlink("../outside/secret", (top + "/out-rel").c_str()), 0);
        ASSERT_EQ(symlink(outside.c_str(), (top + "/out-dir").c_str()), 0);
        ASSERT_EQ(symlink("nowhere", (top + "/dangling").c_str()), 0);
        ASSERT_EQ(mkfifo((top + "/fifo").c_str(), 0600), 0);
    }
    // top has a sibling named outside, so that a relative link can reach it.
    qxtest::TempDir parent;
    std::string top = parent / "top";
    std::string outside = parent / "outside";

    // The descriptor's contents, or the errno of the refusal as "errno N".
    std::string open(const char* path, plat_open_t mode) {
        errno = 0;
        int fd = platOpenInside(top, path, mode, nullptr);
        if (fd < 0) return "errno " + std::to_string(errno);
        std::string s = mode == PLAT_OPEN_WRITE ? "opened" : readFd(fd);
        close(fd);
        return s;
    }
};

std::string refused(int err) { return "errno " + std::to_string(err); }

TEST_F(SafePath, OpensWhatStaysInsideAndRefusesTheRest) {
    const struct {
        const char* path;
        plat_open_t mode;
        std::string result;
        const char* what;
    } cases[] = {
        {"file", PLAT_OPEN_READ, "inside", "a file"},
        {"sub/file2", PLAT_OPEN_READ, "deeper", "a file in a folder"},
        {"rel-link", PLAT_OPEN_READ, "inside", "a relative link inside"},
        {"abs-link", PLAT_OPEN_READ, "inside", "an absolute link inside"},
        {"sub-link/file2", PLAT_OPEN_READ, "deeper", "through a folder link inside"},
        {"./file", PLAT_OPEN_UPDATE, "inside", "update keeps what is there"},
        {"rel-link", PLAT_OPEN_UPDATE, "inside", "update through a link inside"},
        {"out-link", PLAT_OPEN_READ, refused(EACCES), "an absolute link out"},
        {"out-rel", PLAT_OPEN_READ, refused(EACCES), "a relative link out"},
        {"out-dir/secret", PLAT_OPEN_READ, refused(EACCES), "through a folder link out"},
        {"out-link", PLAT_OPEN_WRITE, refused(EACCES), "no truncation through a link out"},
        {"out-dir/new", PLAT_OPEN_WRITE, refused(EACCES), "no creation through a folder link out"},
        {"out-rel", PLAT_OPEN_UPDATE, refused(EACCES), "no update through a link out"},
        {"dangling", PLAT_OPEN_READ, refused(ENOENT), "a dangling link"},
        {"dangling", PLAT_OPEN_WRITE, refused(ENOENT), "nothing is created through a link"},
        {"missing", PLAT_OPEN_READ, refused(ENOENT), "a missing file"},
        {"missing/new", PLAT_OPEN_WRITE, refused(ENOENT), "a missing folder"},
        {"fifo", PLAT_OPEN_READ, refused(ENXIO), "a FIFO, without blocking"},
        {"fifo", PLAT_OPEN_WRITE, refused(ENXIO), "a FIFO for writing"},
        {"fifo", PLAT_OPEN_UPDATE, refused(ENXIO), "a FIFO for both"},
        {"folder", PLAT_OPEN_READ, refused(EISDIR), "a folder"},
        {"folder", PLAT_OPEN_WRITE, refused(EISDIR), "a folder for writing"},
        {"folder/", PLAT_OPEN_WRITE, refused(EISDIR), "a path ending in a slash"},
        {"", PLAT_OPEN_READ, refused(EACCES), "empty"},
        {"/etc/passwd", PLAT_OPEN_READ, refused(EACCES), "absolute"},
        {"sub/../file", PLAT_OPEN_READ, refused(EACCES), "a .. component"},
    };
    for (const auto& c : cases) EXPECT_EQ(open(c.path, c.mode), c.result) << c.what << ": " << c.path;
    EXPECT_EQ(readFile(outside + "/secret"), "secret");
    EXPECT_FALSE(fileExists(outside + "/new"));
    EXPECT_FALSE(fileExists(top + "/nowhere"));
}

TEST_F(SafePath, WritingCreatesInARealFolderAndEmptiesAFile) {
    EXPECT_EQ(open("new", PLAT_OPEN_WRITE), "opened");
    EXPECT_TRUE(fileExists(top + "/new"));
    EXPECT_EQ(open("sub-link/new2", PLAT_OPEN_UPDATE), "");
    EXPECT_TRUE(fileExists(top + "/sub/new2"));
    struct stat st {};
    int fd = platOpenInside(top, "rel-link", PLAT_OPEN_WRITE, &st);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(write(fd, "w", 1), 1);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    close(fd);
    EXPECT_EQ(readFile(top + "/file"), "w") << "the file the link names, emptied and written";
    struct stat link {};
    ASSERT_EQ(lstat((top + "/rel-link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

TEST_F(SafePath, StatusFoldersAndRenames) {
    struct stat st {};
    EXPECT_EQ(platStatInside(top, "sub-link", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(platStatInside(top, "fifo", &st), 0) << "a FIFO's status, without opening it";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(platStatInside(top, "out-link", &st), -1);
    EXPECT_EQ(errno, EACCES);

    int fd = platOpenFolderInside(top, "sub-link");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(faccessat(fd, "file2", F_OK, 0), 0);
    close(fd);
    EXPECT_EQ(platOpenFolderInside(top, "out-dir"), -1);
    EXPECT_EQ(errno, EACCES);

    std::string leaf;
    fd = platOpenFolderOf(top, "sub-link/a/b/leaf", &leaf, true);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(leaf, "leaf");
    EXPECT_TRUE(fileExists(top + "/sub/a/b"));
    EXPECT_FALSE(fileExists(top + "/sub/a/b/leaf"));
    EXPECT_EQ(platOpenFolderOf(top, "out-dir/x/leaf", &leaf, true), -1);
    EXPECT_FALSE(fileExists(outside + "/x"));

    EXPECT_EQ(platRenameInside(top, "file", "sub-link/renamed"), 0);
    EXPECT_EQ(readFile(top + "/sub/renamed"), "inside");
    EXPECT_EQ(platRenameInside(top, "sub/renamed", "sub/file2"), 0) << "an existing name is replaced";
    EXPECT_EQ(readFile(top + "/sub/file2"), "inside");
    EXPECT_EQ(platRenameInside(top, "sub/file2", "out-dir/moved"), -1);
    EXPECT_EQ(platRenameInside(top, "out-link", "moved"), -1);
    EXPECT_EQ(platRenameInside(top, "sub/file2", "out-link"), -1);
    EXPECT_EQ(platRenameInside(top, "sub/file2", "../moved"), -1);
    EXPECT_EQ(readFile(top + "/sub/file2"), "inside");
    EXPECT_FALSE(fileExists(outside + "/moved"));
    EXPECT_EQ(readFile(outside + "/secret"), "secret");
}

// A thread keeps swapping a name between a file (or folder) inside and a
// link to one outside, each swap one rename. Whatever moment an open, a
// creation or a rename meets, it never reaches the outside.
TEST_F(SafePath, ALinkSwappedMeanwhileNeverLeadsOut) {
    qxtest::makeDirs(top + "/realdir");
    qxtest::makeDirs(outside + "/dir");
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (bool link = false; !stop; link = !link) {
            std::string tmp = top + "/flip.next", dtmp = top + "/d.next";
            if (link) {
                symlink((outside + "/secret").c_str(), tmp.c_str());
                symlink((outside + "/dir").c_str(), dtmp.c_str());
            } else {
                int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) (void)!write(fd, "inside", 6), close(fd);
                symlink("realdir", dtmp.c_str());
            }
            rename(tmp.c_str(), (top + "/flip").c_str());
            rename(dtmp.c_str(), (top + "/d").c_str());
        }
    });
    int opened = 0, leaked = 0;
    for (int i = 0; i < 20000; ++i) {
        int fd = platOpenInside(top, "flip", PLAT_OPEN_READ, nullptr);
        if (fd < 0) continue;
        ++opened;
        if (readFd(fd) == "secret") ++leaked;
        close(fd);
    }
    for (int i = 0; i < 2000; ++i) {
        int fd = platOpenInside(top, i % 2 ? "flip" : "d/new", PLAT_OPEN_WRITE, nullptr);
        if (fd >= 0) close(fd);
        writeFile(top + "/mover", "m");
        platRenameInside(top, "mover", "d/moved");
    }
    stop = true;
    flipper.join();
    EXPECT_GT(opened, 0);
    EXPECT_EQ(leaked, 0);
    EXPECT_EQ(readFile(outside + "/secret"), "secret");
    EXPECT_FALSE(fileExists(outside + "/dir/new"));
    EXPECT_FALSE(fileExists(outside + "/dir/moved"));
}

}  // namespace
