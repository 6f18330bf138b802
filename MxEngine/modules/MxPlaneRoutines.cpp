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

void WindowSumRows(const float* newest, const float* oldest, float* aSum, float* bCount, float* aResult,
                   float* bResult, std::size_t n, const WindowSettings& s) {
    const bool thresholdOn = s.threshold != 0.0f;
    const auto result = [&](auto value) {
        using T = decltype(value);
        return thresholdOn ? (value < Lift<T>(s.threshold) ? Lift<T>(0.0f) : value) : value;
    };
    const auto changed = [](auto v) {
        using T = decltype(v);
        return v != Lift<T>(0.0f) ? Lift<T>(1.0f) : Lift<T>(0.0f);
    };
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const VecF k = mxv::Load(newest + i);
        const VecF o = oldest != nullptr ? mxv::Load(oldest + i) : Lift<VecF>(0.0f);
        if (s.a) {
            const VecF sum = mxv::Load(aSum + i) + (k - o);
            mxv::Store(aSum + i, sum);
            mxv::Store(aResult + i, result(sum * Lift<VecF>(s.scaleA)));
        }
        if (s.b) {
            const VecF count = mxv::Load(bCount + i) + (changed(k) - changed(o));
            mxv::Store(bCount + i, count);
            mxv::Store(bResult + i, result(count * Lift<VecF>(s.scaleB)));
        }
    }
    for (; i < n; ++i) {
        const float k = newest[i];
        const float o = oldest != nullptr ? oldest[i] : 0.0f;
        if (s.a) {
            aSum[i] = aSum[i] + (k - o);
            aResult[i] = result(aSum[i] * s.scaleA);
        }
        if (s.b) {
            bCount[i] = bCount[i] + (changed(k) - changed(o));
            bResult[i] = result(bCount[i] * s.scaleB);
        }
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

void FilterSPBand(float* plane, int width, int height, int first, int end, float* edges,
                  mmx_array<float>& scratch) {
    first = std::max(first, 0);
    end = std::min(end, height);
    if (width <= 0 || first >= end)
        return;
    const std::size_t w = static_cast<std::size_t>(width);
    const auto at = [&](int y) { return plane + static_cast<std::size_t>(y) * w; };
    float* firstEdge = edges;
    float* lastEdge = edges + w;
    // Rows 0 and height - 1 are not filtered: their edges are the rows as they are.
    std::copy_n(at(first), w, firstEdge);
    std::copy_n(at(end - 1), w, lastEdge);
    // Three rows: the unfiltered row above, the unfiltered row itself and a row of zeros that stands for the
    // first and the last row (the filter takes them as dark).
    if (scratch.size() != 3 * w)
        scratch.SetSize(3 * w);
    float* above = scratch.data();
    float* row = above + w;
    float* zeros = row + w;
    MxMemset(zeros, 0, w * sizeof(float));
    const int top = std::max(first, 1);
    const int bottom = std::min(end, height - 1);
    if (top >= bottom)
        return;
    if (top == 1)
        MxMemset(above, 0, w * sizeof(float));
    else
        std::copy_n(at(top - 1), w, above);
    const auto isolated = [](auto left, auto right, auto up, auto down) {
        using T = std::remove_cvref_t<decltype(left)>;
        const T one = Lift<T>(1.0f);
        const T zero = Lift<T>(0.0f);
        return (left <= one ? one : zero) + (right <= one ? one : zero) + (up <= one ? one : zero) +
                   (down <= one ? one : zero) >=
               Lift<T>(2.0f);
    };
    for (int y = top; y < bottom; ++y) {
        float* p = at(y);
        std::copy_n(p, w, row);
        const float* below = y + 2 < height ? p + w : zeros;
        // The band's own first and last rows stay unfiltered in the plane until the edges go back.
        float* out = y == first ? firstEdge : y == end - 1 ? lastEdge : p;
        int x = 1;
        for (; x + kLanes < width; x += kLanes) {
            const VecF v = mxv::Load(row + x);
            const auto clear = isolated(mxv::Load(row + x - 1), mxv::Load(row + x + 1), mxv::Load(above + x),
                                        mxv::Load(below + x));
            mxv::Store(out + x, clear ? Lift<VecF>(0.0f) : v);
        }
        for (; x + 1 < width; ++x)
            out[x] = isolated(row[x - 1], row[x + 1], above[x], below[x]) ? 0.0f : row[x];
        out[0] = 0.0f;
        out[width - 1] = 0.0f;
        std::swap(above, row);
    }
}

void StoreBandEdges(float* plane, int width, int first, int end, const float* edges) {
    if (width <= 0 || first >= end)
        return;
    const std::size_t w = static_cast<std::size_t>(width);
    std::copy_n(edges, w, plane + static_cast<std::size_t>(first) * w);
    if (end - 1 > first)
        std::copy_n(edges + w, w, plane + static_cast<std::size_t>(end - 1) * w);
}

PlaneSum ProjectBand(const float* plane, const float* edges, std::int16_t* image, int width, int first,
                     int end, float* columns, float* rows) {
    const std::size_t w = static_cast<std::size_t>(width);
    std::fill(columns, columns + w, 0.0f);
    const VecF top = Lift<VecF>(255.0f);
    // The band's sums go on in the same lanes from row to row, as over the band's values in one run.
    VecF sums = Lift<VecF>(0.0f);
    VecI counts = mxv::SplatI(0);
    SumAccumulator tails;
    for (int y = first; y < end; ++y) {
        const float* p = plane + static_cast<std::size_t>(y) * w;
        if (edges != nullptr && y == end - 1)
            p = edges + w;
        if (edges != nullptr && y == first)
            p = edges;
        std::int16_t* out = image + static_cast<std::size_t>(y) * w;
        VecF rowSums = Lift<VecF>(0.0f);
        int x = 0;
        for (; x + kLanes <= width; x += kLanes) {
            const VecF value = mxv::Load(p + x);
            sums += value;
            counts -= (value != Lift<VecF>(0.0f));
            const VecF v = mxv::Min(value, top);
            mxv::StoreRoundedShorts(out + x, v);
            mxv::Store(columns + x, mxv::Load(columns + x) + v);
            rowSums += v;
        }
        float rowSum = mxv::SumLanes(rowSums);
        for (; x < width; ++x) {
            tails.sum += p[x];
            tails.count += p[x] != 0.0f;
            const float v = std::min(p[x], 255.0f);
            out[x] = static_cast<std::int16_t>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f));
            columns[x] += v;
            rowSum += v;
        }
        rows[y] = rowSum;
    }
    SumAccumulator total;
    total.sum = mxv::SumLanes(sums);
    total.count = mxv::SumLanes(counts);
    total.sum += tails.sum;
    total.count += tails.count;
    return total.Result();
}
