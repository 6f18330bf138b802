// The frame-pair pixel step: compares the current grey frame with the previous one inside the A and B
// regions, in blocks of eight horizontally adjacent pixels, and sums what changed. Its parameters and results
// travel in one packed block whose layout is shared with the other engine builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "MxEngine/base/mmx_array.h"

#pragma pack(push, 1)
struct cu_tagProcess2xData {
    std::uint8_t outputAOff; // 1 when MX_FILTER_DISABLE_A is set
    std::uint8_t outputBOff; // 1 when MX_FILTER_DISABLE_B is set
    std::int32_t width;
    std::int32_t height;
    std::int32_t pixelCount;
    float contrastScale; // f1 of MX_FILTER_CT
    std::uint8_t contrastOn;
    std::uint8_t stretchOn;
    std::uint8_t rowRangesOn;
    float threshold;     // f1 of MX_FILTER_DELTA_LOF
    float stretchFactor; // 255 - threshold
    std::int32_t zonePerRow;
    std::int32_t zoneLeft;
    std::int32_t zoneTop;
    std::int32_t zoneRight; // exclusive
    std::int32_t zoneBottom;
    std::int32_t resultFlags; // i1 of MX_MODE_RESULT
    std::uint32_t paletteA[256];
    std::uint32_t paletteB[256];
    const float* current;
    float* previous; // set by Process2x
    const int* rangeAStart;
    const int* rangeAEnd; // exclusive
    const int* rangeBStart;
    const int* rangeBEnd; // exclusive
    const int* zoneRows;  // (left, right exclusive) per row
    std::uint32_t* outputA;
    std::uint32_t* outputB;
    float sumCurrent;
    float sumA;
    float sumB;
    float sumInside;
    float sumOutside;
    std::int32_t blocksInside;
    std::int32_t blocksOutside;
    std::int32_t countA;
    std::int32_t countB;
    std::int32_t evaluated;
};
#pragma pack(pop)

static_assert(offsetof(cu_tagProcess2xData, contrastScale) == 14);
static_assert(offsetof(cu_tagProcess2xData, threshold) == 21);
static_assert(offsetof(cu_tagProcess2xData, resultFlags) == 49);
static_assert(offsetof(cu_tagProcess2xData, paletteA) == 53);
static_assert(offsetof(cu_tagProcess2xData, paletteB) == 1077);
static_assert(offsetof(cu_tagProcess2xData, current) == 2101);
static_assert(offsetof(cu_tagProcess2xData, zoneRows) == 2149);
static_assert(offsetof(cu_tagProcess2xData, outputB) == 2165);
static_assert(offsetof(cu_tagProcess2xData, sumCurrent) == 2173);
static_assert(offsetof(cu_tagProcess2xData, evaluated) == 2209);
static_assert(sizeof(cu_tagProcess2xData) == 2213);

// The sums of the pixel step (the current frame, A, B, inside and outside the zone), in one type.
template <class T> struct Process2xSums {
    T current{};
    T a{};
    T b{};
    T inside{};
    T outside{};
};

// What one row gives the frame's totals: the sums of its vector lanes and those of its pixels after the last
// whole vector, added in that order row after row, and its counts.
struct Process2xRowResult {
    Process2xSums<float> vector;
    Process2xSums<float> scalar;
    int blocksInside = 0;
    int blocksOutside = 0;
    int countA = 0;
    int countB = 0;
    int evaluated = 0;
};

// One frame pair over rows 2 .. height - 3. previous is the previous frame of the caller's record: it is
// re-sized (and so cleared) when the block's size differs from it, filled with 0 when noFrameYet, and holds
// the current frame's evaluated rows afterwards. Per pixel: D = |C - P|; H = max(D - T, 0) * (255 - T) with
// stretch, else D when D >= T, else 0; with contrast weighting H = H * (255 - min(R, 255)) / 255, R being
// the 3 x 3 contrast of C times the scale. A block counts for A and B when their regions hold its first
// column; B takes H as 0 or 1. Blocks are eight pixels; the last block of a row whose width is not a multiple
// of eight holds the row's remaining pixels only. The output images receive the palette colour of each pixel.
// An allocation failure of previous leaves the results at 0 (block counts 1) and the frame unprocessed.
//
// The rows are independent: a runner, when given, shares them out (each band on any thread), and the sums
// are added in row order afterwards, so the results are the same however they were shared. rowResults, when
// given, holds the rows' sums and is kept by the caller from frame to frame: a frame then allocates nothing.
class Process2xRowRunner {
public:
    virtual ~Process2xRowRunner() = default;
    // Calls rows(first, end) for disjoint bands that together cover [0, height), and returns when all have
    // returned.
    virtual void RunRows(int height, const std::function<void(int first, int end)>& rows) = 0;
};
void Process2x(mmx_array2<float>& previous, bool noFrameYet, cu_tagProcess2xData& block,
               Process2xRowRunner* runner = nullptr, std::vector<Process2xRowResult>* rowResults = nullptr);
