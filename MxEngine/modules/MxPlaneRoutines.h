// Per-pixel routines of the worker image steps over float planes of width x height, rows following each other
// without gaps. The loops run on vectors of the build's width; the first and last columns of a row, whose 3 x
// 3 neighbourhood is cut by the picture's edge, take the neighbours inside the picture only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "MxEngine/base/mmx_array.h"

struct PlaneSum {
    float sum = 0.0f;
    float count = 0.0f; // values that are not 0
};

struct DeltaSettings {
    float lo = 0.0f;       // lower bound of a delta
    bool stretch = false;  // stretch above lo instead of cutting below it
    float contrast = 0.0f; // contrast damping factor; off when not above 0
};

// The delta image of rows [firstRow, endRow) (rows firstRow - 1 and endRow must exist): d = |cur - old|;
// with stretch v = max(d - lo, 0) * 255 / (255 - lo) (0 when lo >= 255), without it v = d when d >= lo,
// else 0; with contrast damping, m = the larger of (3 x 3 maximum of cur - cur) and (cur - 3 x 3 minimum) and
// v = v * (255 - min(m * contrast, 255)) / 255. Writes v into out and returns the sum and non-zero count.
PlaneSum DeltaKernel(const float* cur, const float* old, float* out, int width, int firstRow, int endRow,
                     const DeltaSettings& settings);

struct WindowSettings {
    bool a = true; // A sums are kept
    bool b = true; // B counts are kept
};

// The window of a source slot, windowLength frames long (taken as at least 1), at its newest delta, the one
// of frame newestFrame. While the window fills (its first frame would lie before frame 0) no delta leaves it
// and the results are scaled by emittedFrames + 1; after, the delta of leavingFrame leaves and the divisor is
// windowLength - 1 (at least 1). scaleA = amplitude / divisor when amplitude > 0, else 1; scaleB = 255 /
// divisor.
struct WindowStep {
    bool leaves = false;
    long long leavingFrame = 0;
    float scaleA = 1.0f;
    float scaleB = 1.0f;
};
WindowStep WindowStepAt(int windowLength, long long newestFrame, int emittedFrames, float amplitude);

// One frame of the sliding window over n pixels: newest is the delta entering the window, oldest (may be
// null: nothing leaves) the delta leaving it. A sum += newest - oldest, B count += (newest != 0) - (oldest !=
// 0); the results follow from them in ResultBand.
void WindowSumRows(const float* newest, const float* oldest, float* aSum, float* bCount, std::size_t n,
                   const WindowSettings& settings);

// Sum and non-zero count of n values.
PlaneSum SumAndCount(const float* values, std::size_t n);

// out[i] = 0 + parts[0][i] + parts[1][i] + ..., added in that order, for i below n; null parts are left out.
// out overlaps no part.
void AddInOrder(std::span<const float* const> parts, float* out, std::size_t n);

struct ResultSettings {
    float scale = 1.0f;     // result = sum * scale
    float threshold = 0.0f; // results below it become 0; off when 0
    bool filter = false;    // the isolated-point filter
};

// Rows [first, end) of a window's result plane, made from its A sum or B count plane sums: r = sum * scale,
// 0 below the threshold. With the isolated-point filter, every row y from 1 to height - 2 gets 0 in its first
// and last column, and a pixel becomes 0 when at least two of its four direct neighbours' results (r, not
// filtered) are at most 1, the first and last rows counting as 0 there; rows 0 and height - 1 keep r. Then,
// for the band's rows as written: v = min(value, 255); image = v rounded to nearest, ties to even; columns[x]
// = sum of v over the band's rows of column x, rows[y] = sum of v over row y. Returns the sum and non-zero
// count of the band's values as written, as SumAndCount gives them for the band's rows (the same to the bit
// when the width is a multiple of the vector width). The filter's neighbours are made from sums again, never
// read back from plane, so bands side by side can be made at the same time. The plane's rows are stored past
// the caches where they are aligned to the vector (no later step of the same pass reads them), and are seen
// by other threads once the caller's own stores are. sums and plane do not overlap; scratch is the caller's
// buffer for the rows under way, kept between calls.
PlaneSum ResultBand(const float* sums, const ResultSettings& settings, float* plane, std::int16_t* image,
                    int width, int height, int first, int end, float* columns, float* rows,
                    mmx_array<float>& scratch);
