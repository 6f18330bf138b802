// Conversions of computed values to pixel counts and positions. Settings and statistics can carry values that
// are not numbers or lie far outside any frame; converting those straight to int is undefined, so these clamp
// first.
#pragma once

#include <cmath>
#include <limits>

// Rounded half away from zero and held inside +-limit; not-a-number gives 0.
inline int RoundClamped(double v, int limit = std::numeric_limits<int>::max() / 2) {
    if (!(v == v))
        return 0;
    const double l = static_cast<double>(limit);
    if (v > l)
        return limit;
    if (v < -l)
        return -limit;
    return static_cast<int>(std::round(v));
}

// A computed position rounded to the nearest pixel (halves away from zero) and clamped into 0 .. n - 1; n is
// at least 1. Not-a-number gives 0.
inline int PixelIndex(float v, int n) {
    const float r = std::roundf(v);
    if (!(r > 0.0f))
        return 0;
    if (r >= static_cast<float>(n - 1))
        return n - 1;
    return static_cast<int>(r);
}
