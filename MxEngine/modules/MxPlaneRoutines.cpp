#include "MxEngine/modules/MxPlaneRoutines.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/modules/MxNeighbourhood.h"
#include "MxEngine/modules/MxVector.h"

using mxv::kLanes;
using mxv::Lift;
using mxv::VecF;
using mxv::VecI;

namespace {

template <class T> T DeltaValue(T cur, T old, T hi, T lo3, const DeltaSettings& s, float stretchFactor) {
    const T zero = Lift<T>(0.0f);
    const T d = mxv::Abs(cur - old);
    T v = s.stretch ? mxv::Max(d - Lift<T>(s.lo), zero) * Lift<T>(stretchFactor)
                    : (d >= Lift<T>(s.lo) ? d : zero);
    if (s.contrast > 0.0f) {
        const T m = mxv::Max(hi - cur, cur - lo3);
        const T full = Lift<T>(255.0f);
        v = v * (full - mxv::Min(m * Lift<T>(s.contrast), full)) / full;
    }
    return v;
}

struct SumAccumulator {
    double sum = 0.0;
    std::int64_t count = 0;
    PlaneSum Result() const { return {static_cast<float>(sum), static_cast<float>(count)}; }
};

} // namespace

PlaneSum DeltaKernel(const float* cur, const float* old, float* out, int width, int firstRow, int endRow,
                     const DeltaSettings& settings) {
    const float stretchFactor = settings.lo < 255.0f ? 255.0f / (255.0f - settings.lo) : 0.0f;
    const bool contrast = settings.contrast > 0.0f;
    const std::size_t w = static_cast<std::size_t>(width);
    SumAccumulator total;
    for (int y = firstRow; y < endRow; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * w;
        const float* c = cur + base;
        const float* o = old + base;
        float* d = out + base;
        NeighbourhoodWalker neighbours(c - w, c, c + w, width);
        VecF sums = Lift<VecF>(0.0f);
        VecI counts = mxv::SplatI(0);
        int x = 0;
        for (; x + kLanes <= width; x += kLanes) {
            const VecF current = mxv::Load(c + x);
            const Neighbourhood<VecF> n = contrast ? neighbours.At(x) : Neighbourhood<VecF>{current, current};
            const VecF v = DeltaValue(current, mxv::Load(o + x), n.max, n.min, settings, stretchFactor);
            mxv::Store(d + x, v);
            sums += v;
            counts -= (v != Lift<VecF>(0.0f));
        }
        float rowSum = mxv::SumLanes(sums);
        std::int64_t rowCount = mxv::SumLanes(counts);
        for (; x < width; ++x) {
            const Neighbourhood<float> n =
                contrast ? MinMax3x3Scalar(c - w, c, c + w, x, width) : Neighbourhood<float>{c[x], c[x]};
            const float v = DeltaValue(c[x], o[x], n.max, n.min, settings, stretchFactor);
            d[x] = v;
            rowSum += v;
            rowCount += v != 0.0f;
        }
        total.sum += rowSum;
        total.count += rowCount;
    }
    return total.Result();
}

WindowStep WindowStepAt(int windowLength, long long newestFrame, int emittedFrames, float amplitude) {
    WindowStep step;
    const long long n = std::max(windowLength, 1);
    const long long oldest = newestFrame - n + 1;
    long long divisor = 0;
    if (oldest < 0) {
        divisor = static_cast<long long>(emittedFrames) + 1;
    } else {
        divisor = n - 1;
        step.leaves = true;
        step.leavingFrame = oldest;
    }
    // A divisor of 0 would make every result infinite.
    const float d = static_cast<float>(std::max(divisor, 1LL));
    step.scaleA = amplitude > 0.0f ? amplitude / d : 1.0f;
    step.scaleB = 255.0f / d;
    return step;
}

void WindowSumRows(const float* newest, const float* oldest, float* aSum, float* bCount, std::size_t n,
                   const WindowSettings& s) {
    const auto changed = [](auto v) {
        using T = decltype(v);
        return v != Lift<T>(0.0f) ? Lift<T>(1.0f) : Lift<T>(0.0f);
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const VecF k = mxv::Load(newest + i);
        const VecF o = oldest != nullptr ? mxv::Load(oldest + i) : Lift<VecF>(0.0f);
        if (s.a)
            mxv::Store(aSum + i, mxv::Load(aSum + i) + (k - o));
        if (s.b)
            mxv::Store(bCount + i, mxv::Load(bCount + i) + (changed(k) - changed(o)));
    }
    for (; i < n; ++i) {
        const float k = newest[i];
        const float o = oldest != nullptr ? oldest[i] : 0.0f;
        if (s.a)
            aSum[i] = aSum[i] + (k - o);
        if (s.b)
            bCount[i] = bCount[i] + (changed(k) - changed(o));
    }
}

PlaneSum SumAndCount(const float* values, std::size_t n) {
    VecF sums = Lift<VecF>(0.0f);
    VecI counts = mxv::SplatI(0);
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const VecF v = mxv::Load(values + i);
        sums += v;
        counts -= (v != Lift<VecF>(0.0f));
    }
    SumAccumulator total;
    total.sum = mxv::SumLanes(sums);
    total.count = mxv::SumLanes(counts);
    for (; i < n; ++i) {
        total.sum += values[i];
        total.count += values[i] != 0.0f;
    }
    return total.Result();
}

void AddInOrder(std::span<const float* const> parts, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        VecF sum = Lift<VecF>(0.0f);
        for (const float* part : parts)
            if (part != nullptr)
                sum += mxv::Load(part + i);
        mxv::Store(out + i, sum);
    }
    for (; i < n; ++i) {
        float sum = 0.0f;
        for (const float* part : parts)
            if (part != nullptr)
                sum += part[i];
        out[i] = sum;
    }
}

namespace {

// r = sum * scale, 0 below the threshold (off when 0).
class Results {
public:
    explicit Results(const ResultSettings& s) : scale_(s.scale), threshold_(s.threshold) {}
    template <class T> T operator()(T sum) const {
        const T value = sum * Lift<T>(scale_);
        return threshold_ != 0.0f ? (value < Lift<T>(threshold_) ? Lift<T>(0.0f) : value) : value;
    }
    void Row(const float* sums, float* out, int width) const {
        int x = 0;
        for (; x + kLanes <= width; x += kLanes)
            mxv::Store(out + x, (*this)(mxv::Load(sums + x)));
        for (; x < width; ++x)
            out[x] = (*this)(sums[x]);
    }

private:
    float scale_;
    float threshold_;
};

// The isolated-point filter's test: at least two of the four neighbours are at most 1.
template <class T> auto Isolated(T left, T right, T up, T down) {
    const T one = Lift<T>(1.0f);
    const T zero = Lift<T>(0.0f);
    return (left <= one ? one : zero) + (right <= one ? one : zero) + (up <= one ? one : zero) +
               (down <= one ? one : zero) >=
           Lift<T>(2.0f);
}

#if MX_VECTOR_BITS == 128
// The same test on vectors, counting the comparisons' masks (-1 where true) as integers: fewer and cheaper
// instructions than adding ones and zeros as floats. The 256-bit build keeps the float form: without AVX2 it
// has no 256-bit integer adds.
VecI Isolated(VecF left, VecF right, VecF up, VecF down) {
    const VecF one = Lift<VecF>(1.0f);
    return (left <= one) + (right <= one) + (up <= one) + (down <= one) <= mxv::SplatI(-2);
}
#endif

// One row's values go into the plane and the 16-bit image, and are added to the column projections, the
// row's projection and the band's sums, which go on in the same lanes from row to row, as over the band's
// values in one run.
class RowProjection {
public:
    RowProjection(float* plane, std::int16_t* image, float* columns, VecF& sums, VecI& counts,
                  SumAccumulator& tails)
        : plane_(plane), image_(image), columns_(columns), sums_(sums), counts_(counts), tails_(tails),
          bandSums_(sums), bandCounts_(counts) {}
    // The band's sums stay in registers for the row: the stores could alias them in memory.
    ~RowProjection() {
        sums_ = bandSums_;
        counts_ = bandCounts_;
    }
    void Vector(int x, VecF value) { mxv::StoreRoundedShorts(image_ + x, Add(x, value)); }
    // Two vectors side by side, so that their image values go out in one store where the build can.
    void Vectors(int x, VecF first, VecF second) {
        const VecF v = Add(x, first);
        mxv::StoreRoundedShorts(image_ + x, v, Add(x + kLanes, second));
    }
    // The columns after the last whole vector, once every vector is in.
    void Scalar(int x, float value) {
        if (!lanesAdded_) {
            rowSum_ = mxv::SumLanes(rowSums_);
            lanesAdded_ = true;
        }
        plane_[x] = value;
        tails_.sum += value;
        tails_.count += value != 0.0f;
        const float v = std::min(value, 255.0f);
        image_[x] = static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
        columns_[x] += v;
        rowSum_ += v;
    }
    float RowSum() const { return lanesAdded_ ? rowSum_ : mxv::SumLanes(rowSums_); }

private:
    // Everything but the image store; returns the image's values.
    VecF Add(int x, VecF value) {
        if (streaming_)
            mxv::StoreStreaming(plane_ + x, value);
        else
            mxv::Store(plane_ + x, value);
        bandSums_ += value;
        bandCounts_ -= (value != Lift<VecF>(0.0f));
        const VecF v = mxv::Min(value, Lift<VecF>(255.0f));
        mxv::Store(columns_ + x, mxv::Load(columns_ + x) + v);
        rowSums_ += v;
        return v;
    }

    float* plane_;
    bool streaming_ = reinterpret_cast<std::uintptr_t>(plane_) % sizeof(VecF) == 0;
    std::int16_t* image_;
    float* columns_;
    VecF& sums_;
    VecI& counts_;
    SumAccumulator& tails_;
    VecF bandSums_;
    VecI bandCounts_;
    VecF rowSums_ = Lift<VecF>(0.0f);
    float rowSum_ = 0.0f;
    bool lanesAdded_ = false;
};

// The lane numbers of a vector, as floats.
VecF LaneNumbers() {
    VecF lanes;
    for (int i = 0; i < kLanes; ++i)
        lanes[i] = static_cast<float>(i);
    return lanes;
}

// One filtered row in one pass: the isolated-point filter of row (readable one value before and after it)
// between above and the results of the row below, which are made into below on the way from belowSums; a
// dark row below (the plane's last row) counts as 0. The filtered values go through the projection.
void FilteredRow(const Results& results, const float* above, const float* row, const float* belowSums,
                 float* below, bool belowDark, int width, RowProjection& projection) {
    const VecF zero = Lift<VecF>(0.0f);
    const VecI keepBelow = mxv::SplatI(belowDark ? 0 : -1);
    const VecF lanes = LaneNumbers();
    const VecF last = Lift<VecF>(static_cast<float>(width - 1));
    const auto filtered = [&](int x) {
        const VecF made = results(mxv::Load(belowSums + x));
        mxv::Store(below + x, made);
        const VecF down = (VecF)((VecI)made & keepBelow);
        const VecF value = mxv::Load(row + x);
        auto clear = Isolated(mxv::Load(row + x - 1), mxv::Load(row + x + 1), mxv::Load(above + x), down);
        // The first and last columns become 0.
        if (x == 0 || x + kLanes >= width) {
            const VecF column = Lift<VecF>(static_cast<float>(x)) + lanes;
            clear = clear | (column == zero) | (column == last);
        }
        return clear ? zero : value;
    };
    int x = 0;
    for (; x + 2 * kLanes <= width; x += 2 * kLanes) {
        const VecF first = filtered(x);
        projection.Vectors(x, first, filtered(x + kLanes));
    }
    for (; x + kLanes <= width; x += kLanes)
        projection.Vector(x, filtered(x));
    for (; x < width; ++x) {
        const float made = results(belowSums[x]);
        below[x] = made;
        const float down = belowDark ? 0.0f : made;
        const bool clear = x == 0 || x == width - 1 || Isolated(row[x - 1], row[x + 1], above[x], down);
        projection.Scalar(x, clear ? 0.0f : row[x]);
    }
}

// A row that is not filtered (the plane's first and last rows): its results as they are.
void UnfilteredRow(const float* row, int width, RowProjection& projection) {
    int x = 0;
    for (; x + kLanes <= width; x += kLanes)
        projection.Vector(x, mxv::Load(row + x));
    for (; x < width; ++x)
        projection.Scalar(x, row[x]);
}

} // namespace

PlaneSum ResultBand(const float* sums, const ResultSettings& settings, float* plane, std::int16_t* image,
                    int width, int height, int first, int end, float* columns, float* rows,
                    mmx_array<float>& scratch) {
    first = std::max(first, 0);
    end = std::min(end, height);
    VecF bandSums = Lift<VecF>(0.0f);
    VecI bandCounts = mxv::SplatI(0);
    SumAccumulator tails;
    const auto total = [&] {
        SumAccumulator t;
        t.sum = mxv::SumLanes(bandSums) + tails.sum;
        t.count = mxv::SumLanes(bandCounts) + tails.count;
        return t.Result();
    };
    if (width <= 0)
        return total();
    const std::size_t w = static_cast<std::size_t>(width);
    std::fill(columns, columns + w, 0.0f);
    const auto row = [&](auto* base, int y) { return base + static_cast<std::size_t>(y) * w; };
    const Results results(settings);
    if (!settings.filter) {
        for (int y = first; y < end; ++y) {
            const float* s = row(sums, y);
            RowProjection projection(row(plane, y), row(image, y), columns, bandSums, bandCounts, tails);
            int x = 0;
            for (; x + kLanes <= width; x += kLanes)
                projection.Vector(x, results(mxv::Load(s + x)));
            for (; x < width; ++x)
                projection.Scalar(x, results(s[x]));
            rows[y] = projection.RowSum();
        }
        mxv::StreamingStoresDone();
        return total();
    }
    if (first >= end)
        return total();
    // The results of the rows above, at and below the row under way, each with a value before and after it
    // that the filter reads beside the first and last columns (their own values are 0 all the same), and a
    // row of zeros that stands for the first row above (the filter takes it as dark).
    const std::size_t stride = w + 2 * kLanes;
    if (scratch.size() != 4 * stride) {
        scratch.SetSize(4 * stride);
        std::fill(scratch.begin(), scratch.end(), 0.0f);
    }
    float* above = scratch.data() + kLanes;
    float* at = above + stride;
    float* below = at + stride;
    const float* zeros = below + stride;
    if (first > 0)
        results.Row(row(sums, first - 1), above, width);
    results.Row(row(sums, first), at, width);
    for (int y = first; y < end; ++y) {
        RowProjection projection(row(plane, y), row(image, y), columns, bandSums, bandCounts, tails);
        if (y > 0 && y < height - 1) {
            FilteredRow(results, y > 1 ? above : zeros, at, row(sums, y + 1), below, y + 1 == height - 1,
                        width, projection);
        } else {
            if (y + 1 < height)
                results.Row(row(sums, y + 1), below, width);
            UnfilteredRow(at, width, projection);
        }
        rows[y] = projection.RowSum();
        std::swap(above, at);
        std::swap(at, below);
    }
    mxv::StreamingStoresDone();
    return total();
}
