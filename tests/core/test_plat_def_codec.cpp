// The scrambled plat_def.bin form.
#include "core/plat_def.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatDefCodec, RoundTripsAnyBytes) {
    std::string all;
    // The counter is an int because one 8-bit wide would never reach 256 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // The empty text gives a two-byte file, and the 5000 zero bytes check that length comes from
    // the string's size, not from a terminator.
    for (const std::string& text :
         {std::string(), std::string("x"), std::string("<platforms/>\n"), all, std::string(5000, '\0') + all}) {
        std::string file = platDefScramble(text);
        EXPECT_EQ(file.size(), text.size() + 2);
        EXPECT_EQ(platDefDescramble(file), text);
    }
}

TEST(PlatDefCodec, TheFileDoesNotShowTheText) {
    std::string text = "<platforms><platform><name>KA</name></platform></platforms>";
    std::string file = platDefScramble(text);
    // The searched word occurs in both tags of the text.
    EXPECT_EQ(file.find("platform"), std::string::npos);
    EXPECT_EQ(platDefScramble(text), file) << "one text gives one file";
}

TEST(PlatDefCodec, TwoBytesOrFewerGiveAnEmptyText) {
    EXPECT_EQ(platDefDescramble(""), "");
    EXPECT_EQ(platDefDescramble("a"), "");
    EXPECT_EQ(platDefDescramble("ab"), "");
}

}  // namespace
