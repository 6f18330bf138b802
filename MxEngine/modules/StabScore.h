// The stabilisation's score of one candidate shift over one row, the module's hot loop, in vector lanes of
// the build's width. Over the row's pixels q:
//   weight = (shifted[q] + edges[q]) / (2 * levels)                        (integer division)
//   score += weight * (largest colour difference between now and before at q) / peak, where weight > mean
// All inputs are whole numbers held as floats: edge sums of at most 50 gradient pictures of 255 (so weights
// and colour differences of at most 255), levels 1 .. 50, peak and mean 0 .. 255. Each integer division is a
// float multiplication of (x + 0.5) by the divisor's inverse, truncated: x / d lies at least 0.5 / d away
// from the next integer on both sides, far more than the rounding of the product can move it, so every
// quotient, and the score, is exactly that of the integer formula.
#pragma once

#include <cstdint>

struct StabRowInput {
    const float* edges;     // the edge picture's row
    const float* shifted;   // the edge picture at the candidate's shift
    const float* now[3];    // blue, green and red of the current frame's row
    const float* before[3]; // of the previous frame, at the candidate's shift
    int count;              // pixels
};

std::uint64_t StabRowScore(const StabRowInput& row, int levels, std::uint32_t mean, std::uint32_t peak);
