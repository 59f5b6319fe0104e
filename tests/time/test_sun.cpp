// Sunrise and sunset: the model's own figures for the examples it is known
// by, the polar days, and the time of day that does not matter.
#include <gtest/gtest.h>

#include <cmath>

#include "time/time_private.h"

namespace {

struct tm date(int year, int month, int day, int hour = 12) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    return t;
}

TEST(Sun, TheModelsFigures) {
    const struct {
        const char* what;
        double lat, lon;
        int year, month, day;
        double rise, set, within;  // hours UT, to the figures' last decimal
    } cases[] = {
        {"equator, equinox", 0, 0, 2021, 3, 21, 6.0616, 18.1751, 0.00005},
        {"45 north, solstice", 45, 0, 2021, 6, 21, 4.2214, 19.8407, 0.00005},
        {"New York, solstice: the set is past midnight UT", 40.7, -74.0, 2021, 6, 21, 9.418, 24.512, 0.0005},
    };
    for (const auto& c : cases) {
        struct tm d = date(c.year, c.month, c.day);
        float rise = -1, set = -1;
        EXPECT_EQ(sunriseSunset(&d, static_cast<float>(c.lon), static_cast<float>(c.lat), &rise, &set), 0) << c.what;
        EXPECT_NEAR(rise, c.rise, c.within) << c.what;
        EXPECT_NEAR(set, c.set, c.within) << c.what;
    }
}

// The transit found is the one nearest the mean noon at the longitude, where
// the sun's place was taken, also when the sun runs ahead of its mean noon
// and that noon is near 0h UT (it was a day later there): the hours may then
// lie before 0 or after 24.
TEST(Sun, TheTransitNearestTheMeanNoonAtTheDateLine) {
    const struct {
        const char* what;
        float lat, lon;
        int year, month, day;
    } cases[] = {
        {"Suva in October, sun 14 minutes ahead", -18.14f, 178.44f, 2024, 10, 15},
        {"Anadyr in November", 64.73f, 177.5f, 2024, 11, 1},
        {"180 east in February, sun 14 minutes behind", 0.0f, 180.0f, 2024, 2, 11},
        {"180 west in November", 0.0f, -180.0f, 2024, 11, 3},
        {"Apia in June", -13.83f, -171.76f, 2024, 6, 21},
    };
    for (const auto& c : cases) {
        struct tm d = date(c.year, c.month, c.day);
        float rise = 0, set = 0;
        ASSERT_EQ(sunriseSunset(&d, c.lon, c.lat, &rise, &set), 0) << c.what;
        double meanNoon = 12.0 - c.lon / 15.0;
        EXPECT_NEAR((rise + set) / 2, meanNoon, 0.3) << c.what;
    }
}

// Polar night and polar day: the outputs stay as they were.
TEST(Sun, DaysWithoutSunriseLeaveTheOutputs) {
    struct tm winter = date(2021, 12, 21), summer = date(2021, 6, 21);
    float rise = 123, set = 456;
    EXPECT_EQ(sunriseSunset(&winter, 10, 78, &rise, &set), -1);
    EXPECT_EQ(sunriseSunset(&summer, 10, 78, &rise, &set), +1);
    EXPECT_EQ(rise, 123);
    EXPECT_EQ(set, 456);
    double r = 0, s = 0;
    EXPECT_EQ(sunriset(2021, 12, 21, 10, 78, -35.0 / 60.0, 1, &r, &s), -1);
    EXPECT_DOUBLE_EQ(s - r, 0.0) << "always below: no time above";
    EXPECT_EQ(sunriset(2021, 6, 21, 10, 78, -35.0 / 60.0, 1, &r, &s), +1);
    EXPECT_DOUBLE_EQ(s - r, 24.0) << "always above: the whole day";
}

TEST(Sun, TheTimeOfDayDoesNotMatter) {
    float rise0 = 0, set0 = 0;
    struct tm midnight = date(2021, 3, 21, 0);
    ASSERT_EQ(sunriseSunset(&midnight, 0, 0, &rise0, &set0), 0);
    for (int hour : {6, 12, 23}) {
        struct tm d = date(2021, 3, 21, hour);
        d.tm_min = 59;
        float rise = 0, set = 0;
        sunriseSunset(&d, 0, 0, &rise, &set);
        EXPECT_EQ(rise, rise0) << hour;
        EXPECT_EQ(set, set0) << hour;
    }
}

// The centre of the sun at the horizon without refraction comes later
// than the upper limb with it, by a few minutes.
TEST(Sun, TheUpperLimbRisesFirst) {
    double limbRise = 0, limbSet = 0, centreRise = 0, centreSet = 0;
    sunriset(2021, 3, 21, 0, 0, -35.0 / 60.0, 1, &limbRise, &limbSet);
    sunriset(2021, 3, 21, 0, 0, 0.0, 0, &centreRise, &centreSet);
    EXPECT_GT(centreRise - limbRise, 3.0 / 60);
    EXPECT_LT(centreRise - limbRise, 5.0 / 60);
    EXPECT_NEAR(centreRise - limbRise, limbSet - centreSet, 1e-3);
}

}  // namespace
