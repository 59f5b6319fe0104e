// Sunrise and sunset from a compact low-precision solar model: the times at
// which the sun's upper limb crosses the horizon with standard refraction,
// good to a minute or so away from the polar circles.
#include <cmath>

#include "time/time_private.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kDegToRad = kPi / 180.0;

// Refraction at the horizon, 35 minutes of arc.
constexpr double kSunriseAltitude = -35.0 / 60.0;
constexpr int kUpperLimb = 1;

double sind(double x) { return std::sin(x * kDegToRad); }
double cosd(double x) { return std::cos(x * kDegToRad); }
double atan2d(double y, double x) { return kRadToDeg * std::atan2(y, x); }
double acosd(double x) { return kRadToDeg * std::acos(x); }

// 0 to 360, and -180 to 180.
double revolution(double x) { return x - 360.0 * std::floor(x / 360.0); }
double rev180(double x) { return x - 360.0 * std::floor(x / 360.0 + 0.5); }

// Sidereal time at 0h UT, degrees.
double GMST0(double d) { return revolution(818.9874 + 0.985647352 * d); }

// The sun's ecliptic longitude (degrees) and distance (astronomical units).
void sunpos(double d, double* lon, double* r) {
    double M = revolution(356.0470 + 0.9856002585 * d);
    double w = 282.9404 + 4.70935E-5 * d;
    double e = 0.016709 - 1.151E-9 * d;
    double E = M + e * kRadToDeg * sind(M) * (1.0 + e * cosd(M));
    double x = cosd(E) - e;
    double y = std::sqrt(1.0 - e * e) * sind(E);
    *r = std::sqrt(x * x + y * y);
    double v = atan2d(y, x);
    *lon = v + w;
    if (*lon >= 360.0) *lon -= 360.0;
}

void sun_RA_dec(double d, double* ra, double* dec, double* r) {
    double lon = 0;
    sunpos(d, &lon, r);
    double x = *r * cosd(lon);
    double y = *r * sind(lon);
    double obliquity = 23.4393 - 3.563E-7 * d;
    double z = y * sind(obliquity);
    y = y * cosd(obliquity);
    *ra = atan2d(y, x);
    *dec = atan2d(z, std::sqrt(x * x + y * y));
}

// Days since 2000 January 0.0, integer divisions as in the model.
long dayNumber(int year, int month, int day) {
    return 367L * year - (7L * (year + (month + 9) / 12)) / 4 + (275L * month) / 9 + day - 730530L;
}

}  // namespace

int sunriset(int year, int month, int day, double lon, double lat, double altit, int upper_limb, double* rise,
             double* set) {
    double d = static_cast<double>(dayNumber(year, month, day)) + 0.5 - lon / 360.0;
    double sidtime = revolution(GMST0(d) + 180.0 + lon);
    double ra = 0, dec = 0, r = 0;
    sun_RA_dec(d, &ra, &dec, &r);
    // The transit nearest the mean noon at lon, where the sun's place was
    // taken: reduced around 180 degrees alone, near the date line the
    // transit would be a day away from it.
    double tsouth = 12.0 - lon / 15.0 - rev180(sidtime - lon - ra) / 15.0;
    double sradius = 0.2666 / r;
    if (upper_limb) altit -= sradius;

    double cost = (sind(altit) - sind(lat) * sind(dec)) / (cosd(lat) * cosd(dec));
    int result = 0;
    double t = 0;
    if (cost >= 1.0) {
        result = -1;
        t = 0.0;
    } else if (cost <= -1.0) {
        result = +1;
        t = 12.0;
    } else {
        t = acosd(cost) / 15.0;
    }
    *rise = tsouth - t;
    *set = tsouth + t;
    return result;
}

int sunriseSunset(const struct tm* date, float lon, float lat, float* rise, float* set) {
    double r = 0, s = 0;
    int result =
        sunriset(date->tm_year + 1900, date->tm_mon + 1, date->tm_mday, lon, lat, kSunriseAltitude, kUpperLimb, &r, &s);
    if (result == 0) {
        *rise = static_cast<float>(r);
        *set = static_cast<float>(s);
    }
    return result;
}
