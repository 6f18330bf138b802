#include "MxEngine/modules/Process2x.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/modules/MxNeighbourhood.h"
#include "MxEngine/modules/MxVector.h"

using mxv::kLanes;
using mxv::Lift;
using mxv::VecF;

namespace {

constexpr int kBlock = 8;
// Rows 0, 1, height - 2 and height - 1 are neither compared nor copied.
constexpr int kFirstRow = 2;

// What the pixel loop reads of the block, copied out of the packed record once per frame, as values of the
// loop's type.
template <class T> struct PairSettings {
    explicit PairSettings(const cu_tagProcess2xData& b)
        : threshold(Lift<T>(b.threshold)), stretchFactor(Lift<T>(b.stretchFactor)),
          contrastScale(Lift<T>(b.contrastScale)), stretch(b.stretchOn != 0), contrast(b.contrastOn != 0) {}
    T threshold;
    T stretchFactor;
    T contrastScale;
    T zero = Lift<T>(0.0f);
    T full = Lift<T>(255.0f);
    bool stretch;
    bool contrast;
};

// H before the contrast weighting.
template <class T> T ChangeValue(T c, T p, const PairSettings<T>& s) {
    const T d = mxv::Abs(c - p);
    return s.stretch ? mxv::Max(d - s.threshold, s.zero) * s.stretchFactor : (d >= s.threshold ? d : s.zero);
}

// H weighted by the contrast (the caller checks that it is on).
template <class T> T ContrastWeighted(T h, T c, T hi, T lo, const PairSettings<T>& s) {
    const T r = mxv::Min(mxv::Max(hi - c, c - lo) * s.contrastScale, s.full);
    return h * (s.full - r) / s.full;
}

// The vector sums of one row, folded into the row's result after the row, and the frame's totals.
using VectorSums = Process2xSums<VecF>;
using FrameSums = Process2xSums<double>;

using RowResult = Process2xRowResult;

// A row's vector sums folded to one value each, as the frame's totals add them.
Process2xSums<float> FoldedSums(const VectorSums& v) {
    Process2xSums<float> r;
    r.current = mxv::SumLanes(v.current);
    r.a = mxv::SumLanes(v.a);
    r.b = mxv::SumLanes(v.b);
    r.inside = mxv::SumLanes(v.inside);
    r.outside = mxv::SumLanes(v.outside);
    return r;
}

// The frame pair over rows [first, end), each row's sums and counts into out[row].
void ProcessRows(float* previousPlane, const cu_tagProcess2xData& block, int first, int end, RowResult* out) {
    const int width = block.width;
    const PairSettings<VecF> settings(block);
    const PairSettings<float> edgeSettings(block);
    const bool aOff = block.outputAOff != 0;
    const bool bOff = block.outputBOff != 0;
    const bool ranges = block.rowRangesOn != 0;
    const bool zonePerRow = block.zonePerRow != 0;
    std::uint32_t* const outA = block.outputA;
    std::uint32_t* const outB = block.outputB;
    std::uint32_t paletteA[256];
    std::uint32_t paletteB[256];
    for (int i = 0; i < 256; ++i) {
        paletteA[i] = block.paletteA[i];
        paletteB[i] = block.paletteB[i];
    }
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = first; y < end; ++y) {
        RowResult& result = out[y];
        const std::size_t base = static_cast<std::size_t>(y) * w;
        const float* c = block.current + base;
        float* p = previousPlane + base;
        // Read by value: the fields of the packed block are not aligned.
        const int zoneLeft = zonePerRow ? block.zoneRows[2 * y] : int{block.zoneLeft};
        const int zoneRight = zonePerRow ? block.zoneRows[2 * y + 1] : int{block.zoneRight};
        NeighbourhoodWalker neighbours(c - w, c, c + w, width);
        VectorSums vectorSums;
        result = {};
        Process2xSums<float> scalarSums;
        for (int x = 0; x < width; x += kBlock) {
            bool a = !aOff;
            bool b = !bOff;
            if (ranges) {
                a = a && block.rangeAStart[y] <= x && x < block.rangeAEnd[y];
                b = b && block.rangeBStart[y] <= x && x < block.rangeBEnd[y];
            }
            const int n = std::min(kBlock, width - x);
            if (!a && !b) {
                std::copy(c + x, c + x + n, p + x);
                continue;
            }
            const bool inside = zoneLeft <= x && x < zoneRight;
            int i = x;
            if (n == kBlock) {
                for (; i < x + kBlock; i += kLanes) {
                    const VecF current = mxv::Load(c + i);
                    VecF h = ChangeValue(current, mxv::Load(p + i), settings);
                    // The weighting, with its neighbourhood and its division the larger part of the step,
                    // only scales H: where no pixel of the vector changed, it keeps the zeros (its factor
                    // 255 - R lies in 0 .. 255 for pixels that are numbers and a positive scale).
                    if (settings.contrast && mxv::LaneBits(h != settings.zero) != 0) {
                        const Neighbourhood<VecF> nb = neighbours.At(i);
                        h = ContrastWeighted(h, current, nb.max, nb.min, settings);
                    }
                    mxv::Store(p + i, current);
                    vectorSums.current += current;
                    if (a) {
                        vectorSums.a += h;
                        if (outA != nullptr) {
                            const mxv::VecI index = mxv::RoundToInt(mxv::Min(h, Lift<VecF>(255.0f)));
                            for (int lane = 0; lane < kLanes; ++lane)
                                outA[base + i + lane] = paletteA[index[lane]];
                        }
                    }
                    if (b) {
                        h = h != Lift<VecF>(0.0f) ? Lift<VecF>(1.0f) : Lift<VecF>(0.0f);
                        vectorSums.b += h;
                        if (outB != nullptr)
                            for (int lane = 0; lane < kLanes; ++lane)
                                outB[base + i + lane] = paletteB[h[lane] != 0.0f ? 255 : 0];
                    }
                    if (inside)
                        vectorSums.inside += h;
                    else
                        vectorSums.outside += h;
                }
            }
            // The remaining pixels of a row whose width is not a multiple of eight.
            for (; i < x + n; ++i) {
                float h = ChangeValue(c[i], p[i], edgeSettings);
                if (edgeSettings.contrast) {
                    const Neighbourhood<float> nb = MinMax3x3Scalar(c - w, c, c + w, i, width);
                    h = ContrastWeighted(h, c[i], nb.max, nb.min, edgeSettings);
                }
                p[i] = c[i];
                scalarSums.current += c[i];
                if (a) {
                    scalarSums.a += h;
                    if (outA != nullptr)
                        outA[base + i] = paletteA[mxv::RoundToInt(std::min(h, 255.0f))];
                }
                if (b) {
                    h = h != 0.0f ? 1.0f : 0.0f;
                    scalarSums.b += h;
                    if (outB != nullptr)
                        outB[base + i] = paletteB[h != 0.0f ? 255 : 0];
                }
                (inside ? scalarSums.inside : scalarSums.outside) += h;
            }
            if (a)
                result.countA += n;
            if (b)
                result.countB += n;
            result.evaluated += n;
            ++(inside ? result.blocksInside : result.blocksOutside);
        }
        result.vector = FoldedSums(vectorSums);
        result.scalar = scalarSums;
    }
}

} // namespace

void Process2x(mmx_array2<float>& previous, bool noFrameYet, cu_tagProcess2xData& block,
               Process2xRowRunner* runner, std::vector<Process2xRowResult>* rowResults) {
    const int width = block.width;
    const int height = block.height;
    block.sumCurrent = block.sumA = block.sumB = block.sumInside = block.sumOutside = 0.0f;
    block.blocksInside = block.blocksOutside = 1;
    block.countA = block.countB = block.evaluated = 0;
    if (width != previous.width() || height != previous.height()) {
        try {
            previous.SetSize(width, height, true);
        } catch (const std::bad_alloc&) {
            block.previous = nullptr;
            return;
        }
    }
    block.previous = previous.data();
    if (previous.data() == nullptr)
        return;
    if (noFrameYet)
        MxMemset(previous.data(), 0, previous.size() * sizeof(float));

    // Every evaluated row's result is written whole by its row before the totals read it.
    std::vector<RowResult> ownResults;
    std::vector<RowResult>& results = rowResults != nullptr ? *rowResults : ownResults;
    results.resize(static_cast<std::size_t>(std::max(height, 0)));
    const auto rows = [&](int first, int end) {
        ProcessRows(previous.data(), block, std::max(first, kFirstRow), std::min(end, height - 2),
                    results.data());
    };
    if (runner != nullptr)
        runner->RunRows(height, rows);
    else
        rows(0, height);
    FrameSums totals;
    int blocksInside = 0;
    int blocksOutside = 0;
    int countA = 0;
    int countB = 0;
    int evaluated = 0;
    for (int y = kFirstRow; y < height - 2; ++y) {
        const RowResult& r = results[static_cast<std::size_t>(y)];
        totals.current += r.vector.current;
        totals.a += r.vector.a;
        totals.b += r.vector.b;
        totals.inside += r.vector.inside;
        totals.outside += r.vector.outside;
        totals.current += r.scalar.current;
        totals.a += r.scalar.a;
        totals.b += r.scalar.b;
        totals.inside += r.scalar.inside;
        totals.outside += r.scalar.outside;
        blocksInside += r.blocksInside;
        blocksOutside += r.blocksOutside;
        countA += r.countA;
        countB += r.countB;
        evaluated += r.evaluated;
    }
    block.sumCurrent = static_cast<float>(totals.current);
    block.sumA = static_cast<float>(totals.a);
    block.sumB = static_cast<float>(totals.b);
    block.sumInside = static_cast<float>(totals.inside);
    block.sumOutside = static_cast<float>(totals.outside);
    block.blocksInside = std::max(blocksInside, 1);
    block.blocksOutside = std::max(blocksOutside, 1);
    block.countA = countA;
    block.countB = countB;
    block.evaluated = evaluated;
}
