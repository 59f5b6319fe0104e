// The enumeration tables through which configuration texts become numbers,
// and the names of the configuration vocabulary.
#include "core/vocab_tables.h"

#include <cstring>

namespace {

// The tables carry no length, so this value together with a null text marks where a scan stops. No
// entry below has the value -1, which leaves it free as the not-found result of str_to_enum.
constexpr int32_t kEnd = -1;

}  // namespace

// Values need not follow row order: MULTI_STATE_VALUE is 19 yet stands before 15, and no row has
// 18. The lookups therefore compare the value field instead of indexing by position; 18 gives a
// null text.
const enum_entry_t chk_bac_type[] = {
    {0, nullptr},
    {0, "ANALOG_INPUT"},
    {1, "ANALOG_OUTPUT"},
    {2, "ANALOG_VALUE"},
    {3, "BINARY_INPUT"},
    {4, "BINARY_OUTPUT"},
    {5, "BINARY_VALUE"},
    {6, "CALENDAR"},
    {7, "COMMAND"},
    {8, "DEVICE"},
    {9, "EVENT_ENROLLMENT"},
    {10, "FILE_0"},
    {11, "GROUP"},
    {12, "LOOP"},
    {13, "MULTI_STATE_INPUT"},
    {14, "MULTI_STATE_OUTPUT"},
    {19, "MULTI_STATE_VALUE"},
    {15, "NOTIFICATIONCLASS"},
    {16, "PROGRAM"},
    {17, "SCHEDULE"},
    {kEnd, nullptr},
};

// The kChn constants in the header repeat numbers from this table, such as 19 for OUTPUT_RLY and
// 22 for VIRTUAL, so both must change together. Inputs are not one range: they take 0 to 12,
// outputs 13 to 21, and 23 and 24 are inputs again.
const enum_entry_t chk_chn_type[] = {
    {0, nullptr},
    {0, "INPUT_RAW"},
    {1, "INPUT_5A"},
    {2, "INPUT_5D"},
    {3, "INPUT_10A"},
    {4, "INPUT_10D"},
    {5, "INPUT_20MA"},
    {6, "INPUT_THM_10KT2"},
    {7, "INPUT_THM_10KT3"},
    {8, "INPUT_RES"},
    {9, "INPUT_PULSE"},
    {10, "INPUT_MCD_BIN"},
    {11, "INPUT_MCD_IREG"},
    {12, "INPUT_MCD_HREG"},
    {13, "OUTPUT_RAW"},
    {14, "OUTPUT_5A"},
    {15, "OUTPUT_5D"},
    {16, "OUTPUT_10A"},
    {17, "OUTPUT_10D"},
    {18, "OUTPUT_20MA"},
    {19, "OUTPUT_RLY"},
    {20, "OUTPUT_MCD_BIN"},
    {21, "OUTPUT_MCD_HREG"},
    {22, "VIRTUAL"},
    {23, "INPUT_THM_20KT4"},
    {24, "INPUT_THM_100KA"},
    {kEnd, nullptr},
};

// CELSIUS shares the value 0 with the leading row, which has no text.
const enum_entry_t chk_temp_units[] = {
    {0, nullptr},
    {0, "CELSIUS"},
    {1, "FAHRENHEIT"},
    {kEnd, nullptr},
};

// The values of the BACnet engineering-units enumeration, 0 to 104.
const enum_entry_t chk_bac_units[] = {
    {0, nullptr},
    {0, "SQUARE_METERS"},
    {1, "SQUARE_FEET"},
    {2, "MILLIAMPERES"},
    {3, "AMPERES"},
    {4, "OHMS"},
    {5, "VOLTS"},
    {6, "KILOVOLTS"},
    {7, "MEGAVOLTS"},
    {8, "VOLT_AMPERES"},
    {9, "KILOVOLT_AMPERES"},
    {10, "MEGAVOLT_AMPERES"},
    {11, "VOLT_AMPERES_REACTIVE"},
    {12, "KILOVOLT_AMPERES_REACTIVE"},
    {13, "MEGAVOLT_AMPERES_REACTIVE"},
    {14, "DEGREES_PHASE"},
    {15, "POWER_FACTOR"},
    {16, "JOULES"},
    {17, "KILOJOULES"},
    {18, "WATT_HOURS"},
    {19, "KILOWATT_HOURS"},
    {20, "BTU"},
    {21, "THERM"},
    {22, "TON_HOR"},
    {23, "JOULES_PER_KILOGRAM_DRY_AIR"},
    {24, "BTU_PER_POUND_DRY_AIR"},
    {25, "CYCLES_PER_HOUR"},
    {26, "CYCLES_PER_MINUTE"},
    {27, "HERTZ"},
    {28, "GRAMS_WATER_PER_KG_DRY_AIR"},
    {29, "PERCENT_RELATIVE_HUMIDITY"},
    {30, "MILLIMETER"},
    {31, "METERS"},
    {32, "INCH"},
    {33, "FEET"},
    {34, "WATTS_PER_SQUARE_FOOT"},
    {35, "WATTS_PER_SQUARE_METER"},
    {36, "LUMEN"},
    {37, "LUX"},
    {38, "FOOT_CANDLES"},
    {39, "KILOGRAMS"},
    {40, "POUNDS_MASS"},
    {41, "TONS"},
    {42, "KILOGRAMS_PER_SECOND"},
    {43, "KILOGRAMS_PER_MINUTE"},
    {44, "KILOGRAMS_PER_HOUR"},
    {45, "POUNDS_MASS_PER_MINUTE"},
    {46, "POUNDS_MASS_PER_HOUR"},
    {47, "WATTS"},
    {48, "KILOWATTS"},
    {49, "MEGAWATTS"},
    {50, "BTU_PER_HOUR"},
    {51, "HORSEPOWER"},
    {52, "TONS_REFRIGERATIONS"},
    {53, "PASCALS"},
    {54, "KILOPASCAL"},
    {55, "BAR"},
    {56, "POUNDS_FORCE_PER_SQUARE_INCH"},
    {57, "CENTIMETERS_OF_WATER"},
    {58, "INCHES_OF_WATER"},
    {59, "MILLIMETERS_OF_MERCURY"},
    {60, "CENTIMETERS_OF_MERCURY"},
    {61, "INCHES_OF_MERCURY"},
    {62, "DEGREES_CELSIUS"},
    {63, "DEGREES_KELVIN"},
    {64, "DEGREES_FAHRENHEIT"},
    {65, "DEGREE_DAYS_CELSIUS"},
    {66, "DEGREE_DAYS_FAHRENHEIT"},
    {67, "YEAR"},
    {68, "MONTH"},
    {69, "WEEK"},
    {70, "DAY"},
    {71, "HOUR"},
    {72, "MINUTE"},
    {73, "SECOND"},
    {74, "METERS_PER_SECOND"},
    {75, "KILOMETERS_PER_HOUR"},
    {76, "FEET_PER_SECOND"},
    {77, "FEET_PER_MINUTE"},
    {78, "MILES_PER_HOUR"},
    {79, "CUBIC_FEET"},
    {80, "CUBIC_METERS"},
    {81, "IMPERIAL_GALLONS"},
    {82, "LITERS"},
    {83, "US_GALLONS"},
    {84, "CUBIC_FEET_PER_MINUTE"},
    {85, "CUBIC_METERS_PER_SECOND"},
    {86, "IMPERIAL_GALLONS_PER_MINUTE"},
    {87, "LITERS_PER_SECOND"},
    {88, "LITERS_PER_MINUTE"},
    {89, "US_GALLONS_PER_MINUTE"},
    {90, "DEGREES_ANGULAR"},
    {91, "DEGREES_CELSIUS_PER_HOUR"},
    {92, "DEGREES_CELSIUS_PER_MINUTE"},
    {93, "DEGREES_FAHRENHEIT_PER_HOUR"},
    {94, "DEGREES_FAHRENHEIT_PER_MINUTE"},
    {95, "NO_UNITS"},
    {96, "PARTS_PER_MILLION"},
    {97, "PARTS_PER_BILLION"},
    {98, "PERCENT"},
    {99, "PERCENT_PER_SECOND"},
    {100, "PER_MINUTE"},
    {101, "PER_SECOND"},
    {102, "PSI_PER_DEGREE_FAHRENHEIT"},
    {103, "RADIANS"},
    {104, "REVOLUTIONS_PER_MINUTE"},
    {kEnd, nullptr},
};

// Each name in QX_ORV_TAGS becomes a string here and a TAG_ index in the header, in the same
// order, so orv_tags[TAG_address] is "address". Inserting a name shifts both together. The closing
// null sits at index TAG_COUNT.
const char* const orv_tags[] = {
#define QX_TAG_NAME(name) #name,
    QX_ORV_TAGS(QX_TAG_NAME)
#undef QX_TAG_NAME
        nullptr,
};

namespace {

// Both fields are tested, so neither a row that merely lacks a text nor an entry that merely has
// the value -1 would end a scan.
bool isEnd(const enum_entry_t& row) { return row.value == kEnd && !row.text; }

}  // namespace

// Linear search with an exact, case-sensitive match: in chk_bac_type "CALENDAR" gives 6,
// "calendar" gives -1. A null table also gives -1.
int32_t str_to_enum(const enum_entry_t* table, const char* text) {
    if (!table || !text) return -1;
    // Starts past the leading row. Nothing else bounds the loop, so a table without its end row
    // would be read beyond its array.
    for (const enum_entry_t* row = table + 1; !isEnd(*row); ++row)
        if (row->text && std::strcmp(row->text, text) == 0) return row->value;
    // 0 could not report a miss, since it is a real value in each table here.
    return -1;
}

// The result points at the table's own string literal, so the caller must not free it.
const char* enum_to_str(const enum_entry_t* table, int32_t value) {
    if (!table) return nullptr;
    // Skipping the leading row matters here: its value 0 would match first and return null instead
    // of, say, "CELSIUS".
    for (const enum_entry_t* row = table + 1; !isEnd(*row); ++row)
        if (row->value == value) return row->text;
    return nullptr;
}
