// Files replaced in one step through a temporary file beside them, and
// what start-up removes of those a kill left behind.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "platform/platform.h"
#include "../support/test_support.h"

namespace {

using qxtest::readFile;
using qxtest::writeFile;

std::set<std::string> names(const std::string& dir) {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    if (d) closedir(d);
    return out;
}

plat_writer_t writes(const std::string& text) {
    return [text](int fd) { return platWriteAll(fd, text.data(), text.size()); };
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// The old file is replaced, not rewritten: a second name of it keeps the
// old contents, and nothing is left beside it.
TEST(ReplaceFile, ReplacesInOneStepWithTheModeAsked) {
    qxtest::TempDir dir;
    const mode_t umasked = 0666 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    const struct {
        int mode;
        mode_t expected;
        const char* what;
    } cases[] = {
        {kReplaceOwnerOnly, 0600, "owner only"},
        {kReplaceDefault, umasked, "as a new file"},
        {0640, 0640, "exactly these bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "target", "old");
        ASSERT_EQ(link((dir / "target").c_str(), (dir / "old-name").c_str()), 0);
        EXPECT_EQ(platReplaceFile(dir / "target", c.mode, writes("new")), 0);
        EXPECT_EQ(readFile(dir / "target"), "new");
        EXPECT_EQ(readFile(dir / "old-name"), "old");
        EXPECT_EQ(modeOf(dir / "target"), c.expected);
        EXPECT_EQ(names(dir.path()), (std::set<std::string>{"old-name", "target"}));
        unlink((dir / "old-name").c_str());
    }
    EXPECT_EQ(platReplaceFile(dir / "fresh", kReplaceOwnerOnly, writes("x")), 0) << "a missing file is created";
    EXPECT_EQ(readFile(dir / "fresh"), "x");
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
    qxtest::TempDir dir;
    writeFile(dir / "target", "old");
    errno = 0;
    EXPECT_EQ(platReplaceFile(dir / "target", kReplaceOwnerOnly,
                              [](int fd) {
                                  (void)!write(fd, "half", 4);
                                  return ENOSPC;
                              }),
              -1);
    EXPECT_EQ(errno, ENOSPC) << "the writer's error is the caller's";
    EXPECT_EQ(readFile(dir / "target"), "old");
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"target"});

    qxtest::makeDirs(dir / "folder");
    EXPECT_EQ(platReplaceFile(dir / "folder", kReplaceOwnerOnly, writes("x")), -1) << "a folder is not replaced";
    EXPECT_EQ(platReplaceFile(dir / "missing/target", kReplaceOwnerOnly, writes("x")), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"folder", "target"}));
}

TEST(ReplaceFile, TemporaryFilesAreRemovedBesideTheirTargetsOnly) {
    qxtest::TempDir dir;
    const char* const removed[] = {"a.xml.tmp-Ab12Cd", "a.xml.tmp-zzzzzz", "msmtprc.tmp-0A1b2C"};
    const char* const kept[] = {
        "a.xml",  "a.xml.tmp-abc", "a.xml.tmp-abcdefg", "a.xml.tmp-a.b_c-", "b.xml.tmp-a1B2c3", "xa.xml.tmp-a1B2c3",
        "msmtprc"};
    for (const char* n : removed) writeFile(dir / n, "x");
    for (const char* n : kept) writeFile(dir / n, "x");
    qxtest::makeDirs(dir / "a.xml.tmp-Dir123");
    ASSERT_EQ(symlink("a.xml", (dir / "a.xml.tmp-Link12").c_str()), 0);
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platRemoveTempsAt(fd, {"a.xml"}), 2);
    close(fd);
    EXPECT_EQ(platRemoveTemps(dir.path(), {"msmtprc", "none"}), 1);
    std::set<std::string> left(std::begin(kept), std::end(kept));
    left.insert({"a.xml.tmp-Dir123", "a.xml.tmp-Link12"});
    EXPECT_EQ(names(dir.path()), left) << "only regular files of the pattern beside a target";
}

}  // namespace
