// How long the pacing thread waits after an emission so that the emitted rate settles at its limit.
#pragma once

#include <algorithm>
#include <cmath>

struct PacingStep {
    long long waitMicroseconds;
    double correction; // carried into the next round
};

// delayMs: what is left of the frame period after the emission (0 to 2000); rate: the emitted rate; limit:
// the rate limit (0 for none). While both are known the delay shrinks when the emission lags far behind, and
// a correction of up to +-2 ms follows the rate: it grows while frames go out too fast and falls while they
// go out too slowly, so the wait always pushes the rate towards the limit.
inline PacingStep PacingWait(int delayMs, double correction, float rate, float limit) {
    int d = std::min(delayMs, 2000);
    if (limit > 0.0f && rate > 0.0f) {
        const double r = std::min(static_cast<double>(rate) / (static_cast<double>(limit) + 0.08), 4.0);
        if (r < 0.5)
            d /= 2;
        else if (r < 1.0)
            d = static_cast<int>(d * r);
        const double step = std::fabs(rate - limit) > 1.0f ? 0.3 : 0.1;
        if (rate < limit && correction > -2.0)
            correction -= step;
        else if (rate > limit && correction < 2.0)
            correction += step;
    } else {
        correction = 0.0;
    }
    const long long target = std::min(std::llround((d + correction) * 1000.0), 2000000LL);
    return {target, correction};
}
