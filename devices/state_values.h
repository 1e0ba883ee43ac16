// What the state rules of several devices share: the range a floating-point value of a running
// machine stays in (filter states, fractions), which a saved record is judged by.
#pragma once

#include <cmath>

// Filter states and fractions of a running machine stay far inside this; a value beyond it (or
// not finite) would turn into an integer sample out of range.
constexpr double STATE_FLOAT_LIMIT = 1e8;

// Whether a saved floating-point value is one a running machine could hold.
inline bool StateFloatValid(double value) {
    return std::isfinite(value) && std::fabs(value) < STATE_FLOAT_LIMIT;
}
