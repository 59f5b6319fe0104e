// The enumeration tables, their lookups and the configuration vocabulary.
#include "core/vocab_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The entries of a table between its first row and its end row.
std::vector<enum_entry_t> entries(const enum_entry_t* table) {
    std::vector<enum_entry_t> out;
    // Starts after the first row and stops at the row with value -1 and null text. A table without
    // that end row would be read past its end. The copies still point at the table's own strings.
    for (const enum_entry_t* row = table + 1; !(row->value == -1 && !row->text); ++row) out.push_back(*row);
    return out;
}

// Pins the size and both ends of each table, so an added, lost or shifted row is noticed.
TEST(VocabTables, ShapeOfEachTable) {
    struct Row {
        const enum_entry_t* table;
        size_t count;
        const char* first;
        const char* last;
    } rows[] = {
        {chk_bac_type, 19, "ANALOG_INPUT", "SCHEDULE"},
        {chk_chn_type, 25, "INPUT_RAW", "INPUT_THM_100KA"},
        {chk_temp_units, 2, "CELSIUS", "FAHRENHEIT"},
        {chk_bac_units, 105, "SQUARE_METERS", "REVOLUTIONS_PER_MINUTE"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.table[0].text, nullptr) << r.first << ": the first row carries no text";
        auto e = entries(r.table);
        // The counts are all above zero, so passing this also makes front() and back() valid.
        ASSERT_EQ(e.size(), r.count) << r.first;
        EXPECT_STREQ(e.front().text, r.first);
        EXPECT_STREQ(e.back().text, r.last);
    }
}

TEST(VocabTables, ValuesFollowTheirRows) {
    auto units = entries(chk_bac_units);
    // In this table an entry's position is its value: DEGREES_CELSIUS stands at 62 and has the
    // value 62.
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].value, static_cast<int32_t>(i)) << units[i].text;
    auto chn = entries(chk_chn_type);
    for (size_t i = 0; i < chn.size(); ++i) EXPECT_EQ(chn[i].value, static_cast<int32_t>(i)) << chn[i].text;
    // Multi-state value (19) stands before notification class (15).
    auto bac = entries(chk_bac_type);
    // Here position and value part ways: position 15 holds value 19 and position 16 holds value
    // 15. Code must therefore search this table by value and not index it.
    EXPECT_STREQ(bac[15].text, "MULTI_STATE_VALUE");
    EXPECT_EQ(bac[15].value, 19);
    EXPECT_EQ(bac[16].value, 15);
}

// Both directions, with their misses: text lookup is case-sensitive and gives -1 for unknown,
// empty or null text, while value lookup gives null.
TEST(VocabTables, Lookups) {
    struct Row {
        const enum_entry_t* table;
        const char* text;
        int32_t value;
    } rows[] = {
        {chk_bac_type, "BINARY_VALUE", 5},      {chk_bac_type, "MULTI_STATE_VALUE", 19},
        {chk_bac_type, "binary_value", -1},     {chk_bac_type, "", -1},
        {chk_bac_units, "DEGREES_CELSIUS", 62}, {chk_bac_units, "NO_UNITS", 95},
        {chk_chn_type, "INPUT_PULSE", 9},       {chk_chn_type, "OUTPUT_10A", 16},
        {chk_temp_units, "FAHRENHEIT", 1},      {chk_temp_units, nullptr, -1},
    };
    for (const auto& r : rows) EXPECT_EQ(str_to_enum(r.table, r.text), r.value) << (r.text ? r.text : "null");
    EXPECT_STREQ(enum_to_str(chk_bac_units, 62), "DEGREES_CELSIUS");
    EXPECT_STREQ(enum_to_str(chk_bac_type, 19), "MULTI_STATE_VALUE");
    // 18 lies below the largest value in use, 19, yet no row carries it.
    EXPECT_EQ(enum_to_str(chk_bac_type, 18), nullptr);
    // The 105 units run from 0 to 104, so this is the first value past them.
    EXPECT_EQ(enum_to_str(chk_bac_units, 105), nullptr);
    EXPECT_EQ(enum_to_str(chk_temp_units, -1), nullptr) << "the end row is no entry";
}

// The TAG_ constants are used as indexes into orv_tags, so names and constants must keep the same
// order and number. The array ends with a null pointer, which the count relies on.
TEST(VocabTables, ConfigurationNamesInOrder) {
    size_t n = 0;
    while (orv_tags[n]) ++n;
    EXPECT_EQ(n, 95u);
    EXPECT_EQ(n, static_cast<size_t>(TAG_COUNT));
    EXPECT_STREQ(orv_tags[0], "address");
    EXPECT_STREQ(orv_tags[TAG_orv_cfg], "orv_cfg");
    EXPECT_EQ(TAG_orv_cfg, 15) << "orv_cfg stands after bac_units";
    EXPECT_STREQ(orv_tags[TAG_chn_cfg], "chn_cfg");
    EXPECT_STREQ(orv_tags[94], "write_priority");
}

}  // namespace
