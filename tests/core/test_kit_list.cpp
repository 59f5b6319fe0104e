// The kit list of a Sedona image.
#include "core/kit_list.h"
#include "../support/test_support.h"

#include <gtest/gtest.h>

namespace {

using qxtest::TempDir;

// A small image: header, kit list at block 8, kit records, texts.
struct Image {
    // The header takes 24 zeroed bytes, enough for the magic number at 0, the kit list block at 20
    // and the kit count at 22.
    std::string bytes = std::string(24, '\0');
    // The low byte goes first, so the image is little-endian whatever machine runs the test. Bits
    // above the lower 16 are dropped.
    void put16(size_t off, uint32_t v) {
        grow(off + 2);
        bytes[off] = static_cast<char>(v & 0xFF);
        bytes[off + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    void put32(size_t off, uint32_t v) {
        put16(off, v & 0xFFFF);
        put16(off + 2, v >> 16);
    }
    // A block is four bytes, so block 16 starts at byte 64. The terminating NUL is copied too, as
    // it marks the end of the text in the image.
    void putText(size_t block, const std::string& s) {
        grow(block * 4 + s.size() + 1);
        bytes.replace(block * 4, s.size() + 1, s.c_str(), s.size() + 1);
    }
    // The image only ever grows here, so fields can be written in any order without losing earlier
    // ones.
    void grow(size_t n) {
        if (bytes.size() < n) bytes.resize(n, '\0');
    }
};

// Offsets follow from the block numbers. The list at block 8 is byte 32 and holds one 16-bit
// record block for each kit. A record has its name block at +2, its version block at +4 and its
// checksum at +8: kit 0 at block 10 is byte 40, giving 42, 44 and 48, and kit 1 at block 13 is
// byte 52, giving 54, 56 and 60.
Image twoKits() {
    Image img;
    img.put32(0, 0x5ED0BA07u);
    img.put16(20, 8);            // kit list block
    img.bytes[22] = 2;           // kit count
    img.put16(32, 10);           // kit 0 record at block 10
    img.put16(34, 13);           // kit 1 record at block 13
    img.put16(42, 16);           // kit 0 name block
    img.put16(44, 18);           // kit 0 version block
    img.put32(48, 0xCAFEF00Du);  // kit 0 checksum
    img.put16(54, 20);
    img.put16(56, 22);
    img.put32(60, 7);
    img.putText(16, "sys");
    img.putText(18, "1.2.28");
    img.putText(20, "inet");
    img.putText(22, "1.0.1");
    return img;
}

TEST(KitList, ReadsNameChecksumAndVersionInListOrder) {
    TempDir dir;
    qxtest::writeFile(dir / "kits.scode", twoKits().bytes);
    // The result on success is the address of the global list, so a caller owns nothing and the
    // next successful read changes what it sees.
    auto* kits = getKitDataFile((dir / "kits.scode").c_str());
    ASSERT_EQ(kits, &kit_data);
    ASSERT_EQ(kit_data.size(), 2u);
    EXPECT_EQ(kit_data[0].name, "sys");
    EXPECT_EQ(kit_data[0].version, "1.2.28");
    // The checksum is kept as a signed number, so 0xCAFEF00D is stored as -889262067.
    EXPECT_EQ(kit_data[0].checksum, static_cast<int32_t>(0xCAFEF00Du));
    EXPECT_EQ(kit_data[1].name, "inet");
    EXPECT_EQ(kit_data[1].version, "1.0.1");
    EXPECT_EQ(kit_data[1].checksum, 7);
}

TEST(KitList, ANegativeCountGivesNoKits) {
    TempDir dir;
    Image img = twoKits();
    // The count is a signed byte: 0xFE means -2. That is still a successful read, with an empty
    // list and not a null result.
    img.bytes[22] = static_cast<char>(0xFE);
    qxtest::writeFile(dir / "kits.scode", img.bytes);
    ASSERT_EQ(getKitDataFile((dir / "kits.scode").c_str()), &kit_data);
    EXPECT_TRUE(kit_data.empty());
}

TEST(KitList, AnImageThatEndsEarlyGivesTheKitsReadSoFar) {
    TempDir dir;
    Image img = twoKits();
    img.bytes[22] = 3;
    img.put16(36, 200);            // a third kit whose record is beyond the end
    // The cut leaves 82 bytes. Kit 1's name starts at byte 80 and keeps two letters, its version
    // at byte 88 is gone and becomes empty, and the third record at byte 800 ends the list. A kit
    // with damaged texts is therefore kept, and one without a record is not.
    img.bytes.resize(20 * 4 + 2);  // cuts kit 1's name to "in"
    qxtest::writeFile(dir / "kits.scode", img.bytes);
    ASSERT_EQ(getKitDataFile((dir / "kits.scode").c_str()), &kit_data);
    ASSERT_EQ(kit_data.size(), 2u);
    EXPECT_EQ(kit_data[1].name, "in");
    EXPECT_EQ(kit_data[1].version, "");
}

TEST(KitList, BadMagicOrAMissingOrUnreadableFileKeepsTheOldList) {
    TempDir dir;
    qxtest::writeFile(dir / "kits.scode", twoKits().bytes);
    // A good image is read first, so there is an old list of two kits for the failures below to
    // leave alone.
    ASSERT_NE(getKitDataFile((dir / "kits.scode").c_str()), nullptr);
    Image bad = twoKits();
    bad.put32(0, 0x5ED0BA08u);
    qxtest::writeFile(dir / "bad.scode", bad.bytes);
    qxtest::writeFile(dir / "tiny.scode", "ab");
    // A folder in place of the file exists but cannot be read, which must give a different message
    // from a missing file.
    qxtest::makeDirs(dir / "folder.scode");

    testing::internal::CaptureStdout();
    EXPECT_EQ(getKitDataFile((dir / "bad.scode").c_str()), nullptr);
    EXPECT_EQ(getKitDataFile((dir / "tiny.scode").c_str()), nullptr);
    EXPECT_EQ(getKitDataFile((dir / "none.scode").c_str()), nullptr);
    EXPECT_EQ(getKitDataFile((dir / "folder.scode").c_str()), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("getKitDataFile(): Sedona magic number not found in " + (dir / "bad.scode")), std::string::npos);
    EXPECT_NE(out.find("getKitDataFile(): " + (dir / "none.scode") + " not found"), std::string::npos);
    EXPECT_NE(out.find("getKitDataFile(): cannot read " + (dir / "folder.scode")), std::string::npos);
    EXPECT_EQ(kit_data.size(), 2u);
}

}  // namespace
