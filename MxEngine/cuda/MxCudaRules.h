// The per-element and per-pixel rules of the GPU build's kernels, and the work shares of their launches. Each
// rule is written once: the kernels run it on the device, the tests run it on the processor beside the
// processor build's own routines, and the device must give what those routines give for one video.
#pragma once

#include <cstdint>

#if defined(__CUDACC__)
#define MX_HD __host__ __device__ __forceinline__
#else
#include <cmath>
#define MX_HD inline
#endif

namespace mxcuda {

// ---- comparisons and rounding as the processor build makes them ----

// A NaN operand gives the second operand, as in the processor build's vector code.
MX_HD float Min(float a, float b) {
    return a < b ? a : b;
}
MX_HD float Max(float a, float b) {
    return a > b ? a : b;
}
MX_HD float Abs(float a) {
    return fabsf(a);
}

// Nearest integer, ties to even (the processor's default rounding). v must be finite and within int range.
MX_HD int RoundToInt(float v) {
#if defined(__CUDA_ARCH__)
    return __float2int_rn(v);
#else
    return static_cast<int>(std::nearbyint(v));
#endif
}

// A result value as a 16-bit integer: nearest, ties to even, saturated.
MX_HD std::int16_t Rounded16(float v) {
#if defined(__CUDA_ARCH__)
    const float r = rintf(v);
#else
    const float r = std::nearbyint(v);
#endif
    if (!(r > -32768.0f))
        return -32768; // also what the processor's conversion gives a NaN
    if (r > 32767.0f)
        return 32767;
    return static_cast<std::int16_t>(r);
}

// ---- intake conversions ----

// Grey of a blue, green, red pixel: the largest of green and the halves of blue and red.
MX_HD unsigned char GreyOf(const unsigned char* bgr) {
    const unsigned char blue = bgr[0] >> 1;
    const unsigned char red = bgr[2] >> 1;
    const unsigned char half = blue > red ? blue : red;
    return bgr[1] > half ? bgr[1] : half;
}

// ---- neighbourhoods ----

struct MinMax {
    float max;
    float min;
};

// The 3 x 3 neighbourhood of column x; above, row and below point at the starts of three rows. At the first
// and last column only the neighbours inside the picture count.
MX_HD MinMax MinMax3x3(const float* above, const float* row, const float* below, int x, int width) {
    const int left = x > 0 ? x - 1 : x;
    const int right = x + 1 < width ? x + 1 : x;
    MinMax n{row[x], row[x]};
    const float* rows[3] = {above, row, below};
    for (int r = 0; r < 3; ++r)
        for (int c = left; c <= right; ++c) {
            n.max = Max(n.max, rows[r][c]);
            n.min = Min(n.min, rows[r][c]);
        }
    return n;
}

// ---- delta image ----

// The delta image leaves its two outermost rows at the top and at the bottom untouched.
constexpr int kDeltaBorderRows = 2;

struct DeltaRule {
    float lo;            // lower bound of a delta
    float stretchFactor; // 255 / (255 - lo), 0 when lo >= 255
    float contrast;      // contrast damping factor; off when not above 0
    bool stretch;        // stretch above lo instead of cutting below it
};

MX_HD DeltaRule MakeDeltaRule(float lo, bool stretch, float contrast) {
    return {lo, lo < 255.0f ? 255.0f / (255.0f - lo) : 0.0f, contrast, stretch};
}

// One pixel of the delta image; hi and lo3 are the extremes of the current frame's 3 x 3 neighbourhood (read
// only when the contrast damping is on).
MX_HD float DeltaValue(float cur, float old, float hi, float lo3, const DeltaRule& s) {
    const float d = Abs(cur - old);
    float v = s.stretch ? Max(d - s.lo, 0.0f) * s.stretchFactor : (d >= s.lo ? d : 0.0f);
    if (s.contrast > 0.0f) {
        const float m = Max(hi - cur, cur - lo3);
        v = v * (255.0f - Min(m * s.contrast, 255.0f)) / 255.0f;
    }
    return v;
}

// ---- window sums ----

struct WindowRule {
    float scaleA;    // A result = A sum * scaleA
    float scaleB;    // B result = B count * scaleB
    float threshold; // results below it become 0; off when 0
    bool a;          // A sums and results are kept
    bool b;          // B counts and results are kept
};

MX_HD float WindowResult(float value, float threshold) {
    return threshold != 0.0f && value < threshold ? 0.0f : value;
}

MX_HD float Changed(float v) {
    return v != 0.0f ? 1.0f : 0.0f;
}

// One pixel of the sliding window: newest enters it, oldest leaves it (0 when nothing leaves).
MX_HD void WindowSumPixel(float newest, float oldest, float& aSum, float& bCount, float& aResult,
                          float& bResult, const WindowRule& s) {
    if (s.a) {
        aSum = aSum + (newest - oldest);
        aResult = WindowResult(aSum * s.scaleA, s.threshold);
    }
    if (s.b) {
        bCount = bCount + (Changed(newest) - Changed(oldest));
        bResult = WindowResult(bCount * s.scaleB, s.threshold);
    }
}

// ---- integral results ----

// What a result plane's pixel adds to its projections and shows in its 16-bit image.
MX_HD float ProjectionValue(float plane) {
    return Min(plane, 255.0f);
}

// The row projection adds the row's values in the order of the processor build's 256-bit loop: eight lanes,
// lane j taking the columns 8k + j of the row's whole vectors, folded lane by lane, then the remaining
// columns.
constexpr int kProjectionLanes = 8;

// ---- isolated-point filter ----

// A pixel is cleared when at least two of its four direct neighbours are at most 1.
MX_HD bool Isolated(float left, float right, float up, float down) {
    const float dark = (left <= 1.0f ? 1.0f : 0.0f) + (right <= 1.0f ? 1.0f : 0.0f) +
                       (up <= 1.0f ? 1.0f : 0.0f) + (down <= 1.0f ? 1.0f : 0.0f);
    return dark >= 2.0f;
}

// ---- frame pair ----

// The frame pair compares rows 2 .. height - 3 in blocks of eight horizontally adjacent pixels.
constexpr int kPairBlock = 8;
constexpr int kPairBorderRows = 2;

struct PairRule {
    float threshold;     // f1 of MX_FILTER_DELTA_LOF
    float stretchFactor; // the block's stretch factor
    float contrastScale; // f1 of MX_FILTER_CT
    bool stretch;
    bool contrast;
};

// One pixel of the frame pair; hi and lo are the extremes of the current frame's 3 x 3 neighbourhood (read
// only with the contrast weighting on).
MX_HD float PairValue(float c, float p, float hi, float lo, const PairRule& s) {
    const float d = Abs(c - p);
    float h = s.stretch ? Max(d - s.threshold, 0.0f) * s.stretchFactor : (d >= s.threshold ? d : 0.0f);
    if (s.contrast) {
        const float r = Min(Max(hi - c, c - lo) * s.contrastScale, 255.0f);
        h = h * (255.0f - r) / 255.0f;
    }
    return h;
}

// The palette entry of an A output pixel.
MX_HD int PaletteIndexA(float h) {
    return RoundToInt(Min(h, 255.0f));
}

// ---- work shares of the launches ----

// Every block holds one thread; the grid carries every thread. per is the run of consecutive elements (or
// pixels of one row, or frame-pair blocks of one row) that one thread handles.
struct LaunchShape {
    int per = 1;
    int gridX = 0;
    int gridY = 0;
};

// The share of about one thread per device core: q = count / cores; per = 1 when q is 0, else the smaller of
// q and limit, and at least 1.
inline int SharePer(long long count, long long limit, int cores) {
    const long long q = count / (cores > 0 ? cores : 1);
    if (q == 0)
        return 1;
    const long long per = q < limit ? q : limit;
    return per > 0 ? static_cast<int>(per) : 1;
}

// n elements in one row of threads.
inline LaunchShape ElementLaunch(long long n, int cores) {
    if (n <= 0)
        return {};
    const int per = SharePer(n, n / 4, cores);
    return {per, static_cast<int>((n + per - 1) / per), 1};
}

// width x height pixels: one row of threads per image row.
inline LaunchShape ImageLaunch(int width, int height, int cores) {
    if (width <= 0 || height <= 0)
        return {};
    const int per = SharePer(static_cast<long long>(width) * height, width / 4, cores);
    return {per, (width + per - 1) / per, height};
}

// The elements [first, end) of thread t.
struct Share {
    long long first;
    long long end;
};

MX_HD Share ShareOf(long long t, int per, long long n) {
    const long long first = t * per;
    const long long end = first + per < n ? first + per : n;
    return {first < n ? first : n, end};
}

// Number of frame-pair blocks in a row of width pixels.
MX_HD int PairBlocks(int width) {
    return (width + kPairBlock - 1) / kPairBlock;
}

} // namespace mxcuda
