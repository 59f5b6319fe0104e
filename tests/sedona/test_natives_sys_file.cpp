// Kit sys, class FileStore, on a temporary home folder: the open modes,
// handles as indices of the context's file table with its bound, names and
// symbolic links that could reach outside the home folder answered as
// failures, and every file closed when the natives are reset.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "sedona/natives.h"
#include "svm_test_util.h"
#include "../support/test_support.h"

namespace {

using qxtest::fileExists;
using qxtest::readFile;
using qxtest::writeFile;
using svmtest::A;
using svmtest::I;

// Each test has a home folder for the natives, and a second folder beside it that must stay out of
// their reach. The helpers put names into the VM's arena and call the natives directly, so a test
// can work with plain strings and handles.
class FileNatives : public ::testing::Test {
protected:
    void SetUp() override {
        // The slash matters: the failure messages show the name placed straight after the home
        // path. The setting is process-wide, which is why TearDown puts "./" back.
        svmSetHomePath(home.path() + "/");
        qxtest::makeDirs(outside.path());
    }
    void TearDown() override { svmSetHomePath("./"); }

    std::string homeOf(const std::string& name) const { return home.path() + "/" + name; }

    // doOpen; what it printed goes to *out.
    int32_t open(const std::string& name, const std::string& mode, std::string* out = nullptr) {
        uint32_t nameAt = n.text(name), modeAt = n.text(mode);
        // The native reports failures on standard output. Capturing it lets a test compare the
        // message and keeps expected failures out of the test log.
        testing::internal::CaptureStdout();
        int32_t h = n.call(sys_FileStore_doOpen, {A(nameAt), A(modeAt)}).ival;
        std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return h;
    }
    int32_t call(NativeMethod f, std::vector<Cell> params) { return n.call(f, params).ival; }
    int32_t rename(const std::string& from, const std::string& to) {
        return call(sys_FileStore_rename, {A(n.text(from)), A(n.text(to))});
    }
    int32_t size(const std::string& name) { return call(sys_FileStore_doSize, {A(n.text(name))}); }
    std::string readAll(int32_t h) {
        std::string s;
        // doRead gives a byte as 0 to 255 or a negative number at the end. A bad handle is also
        // negative, so it gives an empty string here and not an error.
        for (int32_t c; (c = call(sys_FileStore_doRead, {I(h)})) >= 0;) s += char(c);
        return s;
    }
    int32_t write(int32_t h, const std::string& s) {
        return call(sys_FileStore_doWriteBytes, {I(h), A(n.text(s)), I(0), I(int32_t(s.size()))});
    }

    // Members are destroyed in reverse order, so the VM goes first and closes its files before the
    // two folders are removed.
    qxtest::TempDir home;
    qxtest::TempDir outside;
    svmtest::NativeVm n;
};

TEST_F(FileNatives, ModesOtherThanOneOfRWMAreRefusedWithoutTouchingTheFolder) {
    // "rw" and "wb" begin with a valid letter, so they show that the whole text is compared and
    // not just its first character. A refused mode also prints nothing, unlike an open that was
    // tried and failed.
    for (const char* mode : {"rw", "", "x", "R", "wb"}) {
        SCOPED_TRACE(mode);
        std::string out;
        EXPECT_EQ(open("f", mode, &out), 0);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    }
}

TEST_F(FileNatives, AFailedOpenSaysWhy) {
    std::string out;
    EXPECT_EQ(open("missing", "r", &out), 0);
    // The message names the full path and the C mode the Sedona mode was turned into, here "rb"
    // for "r", followed by the system's error.
    EXPECT_EQ(out, "fopen('" + homeOf("missing") + "', 'rb') failed, errno=2 (No such file or directory)\n");
}

TEST_F(FileNatives, WriteCreatesTheParentFoldersAndTruncates) {
    int32_t h = open("a/b/c.txt", "w");
    ASSERT_GT(h, 0);
    EXPECT_EQ(write(h, "hello"), 1);
    EXPECT_EQ(call(sys_FileStore_doClose, {I(h)}), 1);
    EXPECT_EQ(readFile(homeOf("a/b/c.txt")), "hello");
    // Nothing is written through this second handle, so the empty file that follows is the work of
    // the open alone.
    h = open("a/b/c.txt", "w");
    EXPECT_EQ(call(sys_FileStore_doClose, {I(h)}), 1);
    EXPECT_EQ(readFile(homeOf("a/b/c.txt")), "");
}

TEST_F(FileNatives, ModifyCreatesAMissingFileAndKeepsAnExistingOne) {
    int32_t h = open("new.bin", "m");
    ASSERT_GT(h, 0);
    EXPECT_TRUE(fileExists(homeOf("new.bin")));
    EXPECT_EQ(call(sys_FileStore_doTell, {I(h)}), 0);
    EXPECT_EQ(call(sys_FileStore_doRead, {I(h)}), -1);
    call(sys_FileStore_doClose, {I(h)});

    writeFile(homeOf("old.bin"), "abcdef");
    h = open("old.bin", "m");
    ASSERT_GT(h, 0);
    EXPECT_EQ(call(sys_FileStore_doTell, {I(h)}), 0);
    // Writing starts at the beginning and replaces only what it covers: "XY" over "abcdef" leaves
    // "XYcdef". Opening with "w" would have left just "XY".
    EXPECT_EQ(write(h, "XY"), 1);
    call(sys_FileStore_doClose, {I(h)});
    EXPECT_EQ(readFile(homeOf("old.bin")), "XYcdef");

    // The first open needs the folder; it is not created for it.
    EXPECT_EQ(open("nofolder/x", "m"), 0);
    EXPECT_FALSE(fileExists(homeOf("nofolder")));
}

TEST_F(FileNatives, ReadsWritesSeeksAndTells) {
    writeFile(homeOf("data"), "0123456789");
    int32_t h = open("data", "r");
    ASSERT_GT(h, 0);
    EXPECT_EQ(call(sys_FileStore_doRead, {I(h)}), '0');
    uint32_t buf = n.bytes(std::vector<uint8_t>(8, 0));
    // One byte has been read before, so these four are '1' to '4' and the position becomes 5. They
    // go to offset 2 of the buffer, and the zeros on both sides show that nothing else was
    // touched.
    EXPECT_EQ(call(sys_FileStore_doReadBytes, {I(h), A(buf), I(2), I(4)}), 4);
    EXPECT_EQ(n.bytesAt(buf, 8), (std::vector<uint8_t>{0, 0, '1', '2', '3', '4', 0, 0}));
    EXPECT_EQ(call(sys_FileStore_doTell, {I(h)}), 5);
    EXPECT_EQ(call(sys_FileStore_doSeek, {I(h), I(8)}), 1);
    // Only two of the ten bytes remain after position 8, and a short read reports how many it got.
    // -1 is kept for a read that gets nothing.
    EXPECT_EQ(call(sys_FileStore_doReadBytes, {I(h), A(buf), I(0), I(8)}), 2);
    // At the end.
    EXPECT_EQ(call(sys_FileStore_doReadBytes, {I(h), A(buf), I(0), I(8)}), -1);
    EXPECT_EQ(call(sys_FileStore_doRead, {I(h)}), -1);
    // An impossible position on a good handle gives 0, which differs from the -1 for a bad handle.
    // The seek after it succeeds even though the end had been reached.
    EXPECT_EQ(call(sys_FileStore_doSeek, {I(h), I(-1)}), 0);
    EXPECT_EQ(call(sys_FileStore_doSeek, {I(h), I(1)}), 1);
    EXPECT_EQ(readAll(h), "123456789");
    EXPECT_EQ(call(sys_FileStore_doFlush, {I(h)}), 0);
    EXPECT_EQ(call(sys_FileStore_doClose, {I(h)}), 1);
}

// The write reports the byte written, so only 0..255 give 1.
TEST_F(FileNatives, WriteOfOneByteKeepsItsLowBits) {
    int32_t h = open("b", "w");
    EXPECT_EQ(call(sys_FileStore_doWrite, {I(h), I(65)}), 1);
    // The low byte 0x42, a 'B', is written, but the answer is 0 because 0x42 is not equal to
    // 0x142. In the same way -1 writes 0xFF, so a 0 here does not mean that the file stayed as it
    // was.
    EXPECT_EQ(call(sys_FileStore_doWrite, {I(h), I(0x142)}), 0);
    EXPECT_EQ(call(sys_FileStore_doWrite, {I(h), I(-1)}), 0);
    // Writing no bytes counts as success and leaves no 'z' in the file.
    EXPECT_EQ(call(sys_FileStore_doWriteBytes, {I(h), A(n.text("z")), I(0), I(0)}), 1);
    call(sys_FileStore_doClose, {I(h)});
    EXPECT_EQ(readFile(homeOf("b")), "AB\xFF");
}

TEST_F(FileNatives, HandlesThatNameNoOpenFileGiveMinusOne) {
    int32_t closed = open("c", "w");
    ASSERT_EQ(call(sys_FileStore_doClose, {I(closed)}), 1);
    uint32_t buf = n.bytes({0, 0});
    // 0 is what a failed open returns, closed was valid a moment ago, and the rest lie outside the
    // table on either side. INT32_MIN would overflow if 1 were subtracted from it before the
    // check.
    for (int32_t h : {0, closed, -1, kSvmMaxOpenFiles + 1, INT32_MIN}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(call(sys_FileStore_doRead, {I(h)}), -1);
        EXPECT_EQ(call(sys_FileStore_doReadBytes, {I(h), A(buf), I(0), I(2)}), -1);
        EXPECT_EQ(call(sys_FileStore_doWrite, {I(h), I(1)}), -1);
        EXPECT_EQ(call(sys_FileStore_doWriteBytes, {I(h), A(buf), I(0), I(2)}), -1);
        EXPECT_EQ(call(sys_FileStore_doTell, {I(h)}), -1);
        EXPECT_EQ(call(sys_FileStore_doSeek, {I(h), I(0)}), -1);
        EXPECT_EQ(call(sys_FileStore_doFlush, {I(h)}), -1);
        EXPECT_EQ(call(sys_FileStore_doClose, {I(h)}), -1);
    }
}

TEST_F(FileNatives, SizeIsTheLow32BitsOrMinusOne) {
    writeFile(homeOf("five"), "12345");
    EXPECT_EQ(size("five"), 5);
    EXPECT_EQ(size("none"), -1);
    // A sparse file of 4 GiB + 7 bytes.
    int fd = ::open(homeOf("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the file takes hardly any disk space. Its
    // size of 2^32 + 7 comes back as 7, because only 32 bits are returned.
    ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 7), 0);
    ::close(fd);
    EXPECT_EQ(size("big"), 7);
}

TEST_F(FileNatives, RenameReplacesAnExistingName) {
    writeFile(homeOf("a"), "A");
    writeFile(homeOf("b"), "B");
    EXPECT_EQ(rename("a", "b"), 1);
    EXPECT_FALSE(fileExists(homeOf("a")));
    EXPECT_EQ(readFile(homeOf("b")), "A");
    // The first rename has already moved "a" away, so this one has no source: it must fail and
    // must not leave a "c" behind.
    EXPECT_EQ(rename("a", "c"), 0);
    EXPECT_FALSE(fileExists(homeOf("c")));
}

// Names that could reach outside the home folder fail as a missing or
// unwritable file would; nothing is created or changed anywhere.
TEST_F(FileNatives, NamesThatLeaveTheHomeFolderAreRefused) {
    writeFile(outside / "secret", "keep");
    writeFile(homeOf("ok"), "ok");
    qxtest::makeDirs(homeOf("sub"));
    // A relative path that really leads to the other folder is worked out at run time. The fixed
    // names with ".." in the list may point to nothing and would fail anyway.
    std::string rel = std::filesystem::relative(outside.path(), home.path()).string();
    ASSERT_EQ(symlink(outside.path().c_str(), homeOf("out").c_str()), 0);
    ASSERT_EQ(symlink((outside / "secret").c_str(), homeOf("secretlink").c_str()), 0);
    // The target of this link does not exist. An open with "w" that followed it would create the
    // file outside, which the check for "nothing" at the end would find.
    ASSERT_EQ(symlink((outside / "nothing").c_str(), homeOf("dangling").c_str()), 0);
    // "sub/.." would end up at the home folder itself and is refused all the same, and so are
    // names with a backslash, which is an ordinary character in a file name on Linux.
    const char* names[] = {"",     "/etc/passwd", "..",         "../x",      "sub/../../x", "sub/..",
                           "a\\b", "..\\x",       "out/secret", "out/new/f", "secretlink",  "dangling"};
    std::vector<std::string> refused(std::begin(names), std::end(names));
    refused.push_back(rel + "/secret");
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        for (const char* mode : {"r", "w", "m"}) {
            std::string out;
            EXPECT_EQ(open(name, mode, &out), 0) << mode;
            // The error is the same for reading and writing, and the same whether or not the
            // target exists, so the answer gives nothing away about what lies outside.
            EXPECT_NE(out.find("failed, errno=13 (Permission denied)"), std::string::npos) << out;
        }
        EXPECT_EQ(size(name), -1);
        // The refused name is tried both as target and as source. "ok" must keep its content
        // through all the rounds, and "ok2" must not appear.
        EXPECT_EQ(rename("ok", name), 0);
        EXPECT_EQ(rename(name, "ok2"), 0);
        EXPECT_EQ(n.vm.fault, 0);
    }
    EXPECT_EQ(readFile(outside / "secret"), "keep");
    EXPECT_EQ(readFile(homeOf("ok")), "ok");
    EXPECT_FALSE(fileExists(homeOf("ok2")));
    EXPECT_FALSE(fileExists(outside / "nothing"));
    EXPECT_FALSE(fileExists(outside / "new"));
    EXPECT_FALSE(fileExists(homeOf("a\\b")));
}

TEST_F(FileNatives, ALinkThatStaysInsideTheHomeFolderIsFollowed) {
    qxtest::makeDirs(homeOf("real"));
    // The link holds an absolute path and is still followed, because what counts is where it
    // leads. The missing folder "deeper" is then created behind it.
    ASSERT_EQ(symlink(homeOf("real").c_str(), homeOf("link").c_str()), 0);
    int32_t h = open("link/deeper/f", "w");
    ASSERT_GT(h, 0);
    write(h, "in");
    call(sys_FileStore_doClose, {I(h)});
    EXPECT_EQ(readFile(homeOf("real/deeper/f")), "in");
    EXPECT_EQ(size("link/deeper/f"), 2);
}

// A thread keeps swapping names between what is inside (a file, a folder)
// and links to what is outside, one rename per swap. No open, creation or
// rename the natives make at any moment reaches the outside.
TEST_F(FileNatives, ALinkSwappedMeanwhileNeverLeadsOut) {
    writeFile(outside / "secret", "secret");
    qxtest::makeDirs(outside / "dir");
    qxtest::makeDirs(homeOf("realdir"));
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        // Each round prepares the new entry under a spare name and renames it over the old one. A
        // rename replaces the name in one step, so the natives find either the inside or the
        // outside version, not a gap between a delete and a create.
        for (bool link = false; !stop; link = !link) {
            std::string next = homeOf("flip.next"), dnext = homeOf("d.next");
            if (link) {
                symlink((outside / "secret").c_str(), next.c_str());
                symlink((outside / "dir").c_str(), dnext.c_str());
            } else {
                writeFile(next, "inside");
                symlink("realdir", dnext.c_str());
            }
            std::rename(next.c_str(), homeOf("flip").c_str());
            std::rename(dnext.c_str(), homeOf("d").c_str());
        }
    });
    // The texts are placed in the arena once, before the loops; adding them in each of the many
    // thousand rounds would keep using up arena space.
    const uint32_t flip = n.text("flip"), created = n.text("d/new"), mover = n.text("mover"), moved = n.text("d/moved");
    const uint32_t r = n.text("r"), w = n.text("w");
    int opened = 0, leaked = 0;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 20000; ++i) {
        int32_t h = call(sys_FileStore_doOpen, {A(flip), A(r)});
        // A refused open is normal while the link is in place, so it is skipped and not counted as
        // an error.
        if (h <= 0) continue;
        ++opened;
        // The inside file reads "inside" and the outside one "secret", so the content shows which
        // of them was really opened.
        if (readAll(h) == "secret") ++leaked;
        call(sys_FileStore_doClose, {I(h)});
    }
    for (int i = 0; i < 2000; ++i) {
        // Even rounds try to create a file below the swapped folder, odd rounds to truncate the
        // swapped file. Followed at the wrong moment, the first would leave "dir/new" outside and
        // the second would empty the outside file.
        int32_t h = call(sys_FileStore_doOpen, {A(i % 2 ? flip : created), A(w)});
        if (h > 0) call(sys_FileStore_doClose, {I(h)});
        // A successful rename takes "mover" away, so it is written again in each round.
        writeFile(homeOf("mover"), "m");
        call(sys_FileStore_rename, {A(mover), A(moved)});
    }
    testing::internal::GetCapturedStdout();
    stop = true;
    flipper.join();
    // Without at least one successful open, a leak count of 0 would prove nothing.
    EXPECT_GT(opened, 0);
    EXPECT_EQ(leaked, 0);
    EXPECT_EQ(readFile(outside / "secret"), "secret");
    EXPECT_FALSE(fileExists(outside / "dir/new"));
    EXPECT_FALSE(fileExists(outside / "dir/moved"));
}

// Opening a FIFO would wait for a writer with the VM thread, and with it
// every scan: what is not a regular file is refused at once.
TEST_F(FileNatives, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    ASSERT_EQ(mkfifo(homeOf("fifo").c_str(), 0600), 0);
    qxtest::makeDirs(homeOf("folder"));
    // Should an open block, a writer releases it after a while, so the
    // test fails rather than hangs.
    std::atomic<bool> done{false}, released{false};
    std::thread guard([&] {
        if (qxtest::waitFor(5000, [&] { return done.load(); })) return;
        // A nonblocking open of a FIFO for writing succeeds only if a reader has it open or is
        // waiting in open. So released becomes true just when one of the natives was stuck.
        int fd = ::open(homeOf("fifo").c_str(), O_WRONLY | O_NONBLOCK);
        released = fd >= 0;
        if (fd >= 0) ::close(fd);
    });
    const struct {
        const char* name;
        const char* mode;
        const char* printed;
    } cases[] = {
        {"fifo", "r", "'rb') failed, errno=6 (No such device or address)"},
        {"fifo", "w", "'wb') failed, errno=6 (No such device or address)"},
        {"fifo", "m", "'r+b') failed, errno=6 (No such device or address)"},
        {"folder", "r", "'rb') failed, errno=21 (Is a directory)"},
        {"folder", "w", "'wb') failed, errno=21 (Is a directory)"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(open(c.name, c.mode, &out), 0) << c.name << " " << c.mode;
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    // Set before the join, or the guard would wait out its five seconds.
    done = true;
    guard.join();
    EXPECT_FALSE(released) << "an open blocked until a writer came";
    EXPECT_TRUE(std::filesystem::is_directory(homeOf("folder")));
}

// At the limit every open succeeds; one past it fails as a process out of
// descriptors would, until a file is closed.
TEST_F(FileNatives, TheFileTableHoldsItsBoundAndTheResetClosesEverything) {
    int before = svmtest::openDescriptors();
    std::set<int32_t> handles;
    for (int i = 0; i < kSvmMaxOpenFiles; ++i) {
        int32_t h = open("f" + std::to_string(i), "w");
        ASSERT_GT(h, 0) << i;
        // Handles start at 1, so that 0 can mean failure, and handle h is entry h - 1 of the file
        // table.
        handles.insert(h);
        // Outside programs the controller starts inherit none of them.
        EXPECT_TRUE(fcntl(fileno(n.vm.natives.files[size_t(h - 1)]), F_GETFD) & FD_CLOEXEC);
    }
    // With as many different handles as the table has entries, a lowest of 1 and a highest of the
    // bound, each number in between was given out exactly once.
    EXPECT_EQ(handles.size(), size_t(kSvmMaxOpenFiles));
    EXPECT_EQ(*handles.begin(), 1);
    EXPECT_EQ(*handles.rbegin(), kSvmMaxOpenFiles);
    std::string out;
    EXPECT_EQ(open("one-more", "w", &out), 0);
    EXPECT_EQ(out, "fopen('" + homeOf("one-more") + "', 'wb') failed, errno=24 (Too many open files)\n");
    // The refused open must not leave a descriptor behind, so the count is still exactly the full
    // table.
    EXPECT_EQ(svmtest::openDescriptors(), before + kSvmMaxOpenFiles);

    EXPECT_EQ(call(sys_FileStore_doClose, {I(7)}), 1);
    // Entry 7 is the only free one in a full table, so the next open has to get that number again.
    // An old copy of the handle would then name the new file.
    EXPECT_EQ(open("one-more", "w"), 7);

    svmNativesReset(&n.vm);
    EXPECT_EQ(svmtest::openDescriptors(), before);
    // After the reset, a handle from before it is answered like a closed one, and the open that
    // follows shows that the table can be used again.
    EXPECT_EQ(call(sys_FileStore_doWrite, {I(7), I(1)}), -1);
    EXPECT_GT(open("again", "w"), 0);
}

TEST_F(FileNatives, AContextClosesItsFilesWhenItEnds) {
    int before = svmtest::openDescriptors();
    {
        // The second context lives only in this block and closes nothing itself, so the count
        // after the block shows what its destructor does.
        svmtest::NativeVm other;
        for (int i = 0; i < 3; ++i)
            other.call(sys_FileStore_doOpen, {A(other.text("x" + std::to_string(i))), A(other.text("w"))});
        EXPECT_EQ(svmtest::openDescriptors(), before + 3);
    }
    EXPECT_EQ(svmtest::openDescriptors(), before);
}

TEST_F(FileNatives, ANullNameEndsTheRun) {
    // The answers are the ordinary failure values, 0 for an open and -1 for a size. What sets a
    // null name apart from a missing file is the fault, which ends the run.
    EXPECT_EQ(call(sys_FileStore_doOpen, {A(0), A(n.text("r"))}), 0);
    EXPECT_EQ(n.vm.fault, kSvmFaultNull);
    EXPECT_EQ(call(sys_FileStore_doSize, {A(0)}), -1);
    EXPECT_EQ(n.vm.fault, kSvmFaultNull);
}

}  // namespace
