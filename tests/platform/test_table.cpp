// The lookup in constant tables: by a test, by a number field and by a
// text field.
#include "platform/table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct row_t {
    int code;
    const char* name;
};

const row_t kRows[] = {
    {1, "one"},
    {2, nullptr},
    {2, "two"},
    {3, "three"},
};

TEST(Table, TheFirstRowThatMatchesOrNone) {
    EXPECT_EQ(findRow(kRows, [](const row_t& r) { return r.code > 1; }), &kRows[1]);
    EXPECT_EQ(findRow(kRows, &row_t::code, 2), &kRows[1]);
    EXPECT_EQ(findRow(kRows, &row_t::code, 3), &kRows[3]);
    EXPECT_EQ(findRow(kRows, &row_t::code, 4), nullptr);
}

// The key is a copy, so its pointer is none of the table's; a row with no
// text is passed over.
TEST(Table, TextsAreComparedByTheirCharacters) {
    std::string two = "two";
    char three[] = "three";
    EXPECT_EQ(findRow(kRows, &row_t::name, two.c_str()), &kRows[2]);
    EXPECT_EQ(findRow(kRows, &row_t::name, three), &kRows[3]);
    EXPECT_EQ(findRow(kRows, &row_t::name, "thre"), nullptr);
    EXPECT_EQ(findRow(kRows, &row_t::name, ""), nullptr);
}

}  // namespace
