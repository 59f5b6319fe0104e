// Number conversions shared by the point table, the data access layer and
// the object table.
#include "core/util.h"

#include <cmath>
#include <cstdlib>

int32_t truncToInt32(double x) {
    // Written so that a NaN fails the test too.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}

int32_t decimalInt(const char* text) {
    if (!text) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text, nullptr, 10)));
}

double decimalReal(const char* text) { return text ? std::strtod(text, nullptr) : 0.0; }
