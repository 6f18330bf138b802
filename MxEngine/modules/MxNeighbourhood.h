// Largest and smallest value of the 3 x 3 neighbourhood of pixels of a float plane, for the contrast terms of
// the delta and frame-pair steps. Rows above and below must exist; at the first and last column of a row only
// the neighbours inside the picture count.
#pragma once

#include "MxEngine/modules/MxVector.h"

template <class T> struct Neighbourhood {
    T max;
    T min;
};

// One pixel at column x; above, row and below point at the starts of the three rows.
inline Neighbourhood<float> MinMax3x3Scalar(const float* above, const float* row, const float* below, int x,
                                            int width) {
    const int left = x > 0 ? x - 1 : x;
    const int right = x + 1 < width ? x + 1 : x;
    Neighbourhood<float> n{row[x], row[x]};
    for (const float* r : {above, row, below})
        for (int c = left; c <= right; ++c) {
            n.max = mxv::Max(n.max, r[c]);
            n.min = mxv::Min(n.min, r[c]);
        }
    return n;
}

// The pixels x .. x + kLanes - 1 (all inside the row).
inline Neighbourhood<mxv::VecF> MinMax3x3(const float* above, const float* row, const float* below, int x,
                                          int width) {
    if (x > 0 && x + mxv::kLanes < width) {
        using mxv::Load;
        using mxv::Max;
        using mxv::Min;
        const mxv::VecF a0 = Load(above + x - 1), a1 = Load(above + x), a2 = Load(above + x + 1);
        const mxv::VecF r0 = Load(row + x - 1), r1 = Load(row + x), r2 = Load(row + x + 1);
        const mxv::VecF b0 = Load(below + x - 1), b1 = Load(below + x), b2 = Load(below + x + 1);
        return {Max(Max(Max(a0, a1), Max(a2, r0)), Max(Max(r1, r2), Max(Max(b0, b1), b2))),
                Min(Min(Min(a0, a1), Min(a2, r0)), Min(Min(r1, r2), Min(Min(b0, b1), b2)))};
    }
    Neighbourhood<mxv::VecF> n{};
    for (int lane = 0; lane < mxv::kLanes; ++lane) {
        const Neighbourhood<float> one = MinMax3x3Scalar(above, row, below, x + lane, width);
        n.max[lane] = one.max;
        n.min[lane] = one.min;
    }
    return n;
}

// The neighbourhoods of a row's pixels, taken vector after vector from left to right. The 128-bit build keeps
// the column extremes of the last vectors and shifts them into place instead of loading every neighbour
// again; the 256-bit build loads them, which costs less there than shifting across its two halves.
class NeighbourhoodWalker {
public:
    NeighbourhoodWalker(const float* above, const float* row, const float* below, int width)
        : above_(above), row_(row), below_(below), width_(width) {}

    // The pixels x .. x + kLanes - 1 (all inside the row).
    Neighbourhood<mxv::VecF> At(int x) {
#if MX_VECTOR_BITS == 128
        if (x != next_) {
            current_ = Column(x);
            left_ = x > 0 ? ColumnAt(x - 1) : Neighbourhood<float>{current_.max[0], current_.min[0]};
        } else {
            left_ = {current_.max[mxv::kLanes - 1], current_.min[mxv::kLanes - 1]};
            current_ = ahead_;
        }
        const int after = x + mxv::kLanes;
        if (after + mxv::kLanes <= width_) {
            ahead_ = Column(after);
            next_ = after;
        } else {
            // The last full vector of the row: no vector follows that could be shifted in.
            const Neighbourhood<float> edge =
                after < width_
                    ? ColumnAt(after)
                    : Neighbourhood<float>{current_.max[mxv::kLanes - 1], current_.min[mxv::kLanes - 1]};
            ahead_ = {mxv::Splat(edge.max), mxv::Splat(edge.min)};
            next_ = -1;
        }
        const auto shiftInLeft = [](mxv::VecF v, float first) {
            const __m128i shifted = _mm_slli_si128((__m128i)v, 4);
            return (mxv::VecF)_mm_or_si128(shifted, (__m128i)_mm_set_ss(first));
        };
        const auto shiftInRight = [](mxv::VecF v, mxv::VecF next) {
            return (mxv::VecF)_mm_alignr_epi8((__m128i)next, (__m128i)v, 4);
        };
        const mxv::VecF maxLeft = shiftInLeft(current_.max, left_.max);
        const mxv::VecF minLeft = shiftInLeft(current_.min, left_.min);
        const mxv::VecF maxRight = shiftInRight(current_.max, ahead_.max);
        const mxv::VecF minRight = shiftInRight(current_.min, ahead_.min);
        return {mxv::Max(mxv::Max(maxLeft, current_.max), maxRight),
                mxv::Min(mxv::Min(minLeft, current_.min), minRight)};
#else
        return MinMax3x3(above_, row_, below_, x, width_);
#endif
    }

private:
#if MX_VECTOR_BITS == 128
    // The extremes of the columns x .. x + kLanes - 1 over the three rows.
    Neighbourhood<mxv::VecF> Column(int x) const {
        const mxv::VecF a = mxv::Load(above_ + x), r = mxv::Load(row_ + x), b = mxv::Load(below_ + x);
        return {mxv::Max(mxv::Max(a, r), b), mxv::Min(mxv::Min(a, r), b)};
    }
    Neighbourhood<float> ColumnAt(int x) const {
        return {mxv::Max(mxv::Max(above_[x], row_[x]), below_[x]),
                mxv::Min(mxv::Min(above_[x], row_[x]), below_[x])};
    }

    Neighbourhood<mxv::VecF> current_{};
    Neighbourhood<mxv::VecF> ahead_{};
    Neighbourhood<float> left_{};
    int next_ = -1;
#endif
    const float* above_;
    const float* row_;
    const float* below_;
    int width_;
};
