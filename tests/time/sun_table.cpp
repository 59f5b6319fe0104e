// Prints the sun times of the model for the dates and sites read from
// standard input, one "year month day latitude longitude" a line, as
// "result rise set" in hours UT: the independent comparison feeds it.
#include <cstdio>

#include "time/time_private.h"

int main() {
    int year = 0, month = 0, day = 0;
    double lat = 0, lon = 0;
    while (std::scanf("%d %d %d %lf %lf", &year, &month, &day, &lat, &lon) == 5) {
        struct tm date {};
        date.tm_year = year - 1900;
        date.tm_mon = month - 1;
        date.tm_mday = day;
        float rise = 0, set = 0;
        int r = sunriseSunset(&date, static_cast<float>(lon), static_cast<float>(lat), &rise, &set);
        std::printf("%d %.6f %.6f\n", r, rise, set);
    }
    return 0;
}
