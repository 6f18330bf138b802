#include "MxEngine/modules/AuraStatLines.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

#include <immintrin.h>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/modules/AuraChangeCounts.h"
#include "MxEngine/modules/MxVector.h"

namespace {

constexpr int kBins = 256;

// What every band of one computation reads and writes; the rows of each band are its own.
struct AuraPass {
    const AuraStatInput* input;
    AuraStatBlock* block;
    int rows; // rows measured: the frame's, as far as the block's arrays reach
};

// Truncates toward zero like a plain conversion, saturating where that conversion would be undefined; NaN
// gives 0.
int TruncToInt(float v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0f)
        return INT_MAX;
    if (v < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

int RoundHalfAway(float v) {
    return v >= 0.0f ? TruncToInt(v + 0.5f) : TruncToInt(v - 0.5f);
}

int ClampedByte(float v) {
    return std::clamp(RoundHalfAway(v), 0, kBins - 1);
}

// Round to nearest, ties to even, saturating to the 16-bit range; NaN becomes the lowest 16-bit value (the
// vector conversion's integer indefinite value).
std::int16_t RoundedShort(float v) {
    if (!(v > -32768.0f))
        return -32768;
    if (v >= 32767.0f)
        return 32767;
    return static_cast<std::int16_t>(std::nearbyint(v));
}

// Lanes from 32767 up (infinity too) become 32767, so that the vector conversion saturates as RoundedShort
// does: from 2^31 up it would give its indefinite value, the lowest. NaN stays NaN.
mxv::VecF ShortRange(mxv::VecF v) {
    return mxv::Min(mxv::Splat(32767.0f), v);
}

void ConvertRow(const float* in, std::int16_t* out, int width) {
    int x = 0;
    for (; x + mxv::kLanes <= width; x += mxv::kLanes)
        mxv::StoreRoundedShorts(out + x, ShortRange(mxv::Load(in + x)));
    for (; x < width; ++x)
        out[x] = RoundedShort(in[x]);
}

// A value's bin in the value histogram: its 16-bit value clamped to 0 .. 255.
int ValueBin(float v) {
    return std::clamp<int>(RoundedShort(v), 0, kBins - 1);
}

// ValueBin of every lane, as floats: the values are brought to -1 .. 256 first, which keeps every bin (NaN
// goes to -1) and keeps the conversion in range.
mxv::VecF ValueBins(mxv::VecF v) {
    const mxv::VecF near = mxv::Min(mxv::Max(v, mxv::Splat(-1.0f)), mxv::Splat(256.0f));
    const mxv::VecF rounded = __builtin_convertvector(mxv::RoundToInt(near), mxv::VecF);
    return mxv::Min(mxv::Max(rounded, mxv::Splat(0.0f)), mxv::Splat(255.0f));
}

// The value bins of values[0 .. 7] as eight 16-bit lanes.
__m128i EightValueBins(const float* values) {
#if MX_VECTOR_BITS == 256
    const __m256i rounded = _mm256_cvtps_epi32((__m256)ShortRange(mxv::Load(values)));
    const __m128i shorts =
        _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extractf128_si256(rounded, 1));
#else
    const __m128i shorts = _mm_packs_epi32(_mm_cvtps_epi32((__m128)ShortRange(mxv::Load(values))),
                                           _mm_cvtps_epi32((__m128)ShortRange(mxv::Load(values + 4))));
#endif
    return _mm_min_epi16(_mm_max_epi16(shorts, _mm_setzero_si128()), _mm_set1_epi16(kBins - 1));
}

} // namespace

namespace {

// AuraLineColours: the colour index of every side of the band's rows that has an edge.
void LineColours(const AuraPass& pass, int firstRow, int endRow) {
    const AuraStatInput& in = *pass.input;
    AuraStatBlock& block = *pass.block;
    for (int y = firstRow; y < std::min(endRow, pass.rows); ++y) {
        tagAURA_STAT_LINE& line = block.lines[y];
        const auto changeRate = [&](int x) {
            return in.changes != nullptr ? in.changes->Rate(x, y)
                                         : ChangeRate(in.deltaRing, in.window, in.width, in.height, x, y);
        };
        if (block.leftEdges[y] >= 0)
            line.leftColour = in.b ? line.leftMaxByte : changeRate(line.leftMaxPosition);
        if (block.rightEdges[y] >= 0)
            line.rightColour = in.b ? line.rightMaxByte : changeRate(line.rightMaxPosition);
    }
}

// Eight partial histograms of value bins, value x % 8 into partial x % 8, so that runs of equal values do not
// wait on each other's increments: each partial takes one increment of every eight values. Eight values
// that all fall in bin 0 take none.
struct ValueCounts {
    int partial[8][kBins] = {};

    void Add(const float* values, int count) {
        int x = 0;
        for (; x + 8 <= count; x += 8) {
            const __m128i bins = EightValueBins(values + x);
            // The bins are taken out of the register four at a time: this is the hottest loop of the aura
            // statistics.
            const auto low4 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bins));
            const auto high4 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bins, bins)));
            // Bin 0 is not kept (see AuraBandShare): the still parts of a plane need no increments.
            if ((low4 | high4) == 0)
                continue;
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                ++partial[k][(low4 >> (16 * k)) & 0xFFFF];
                ++partial[4 + k][(high4 >> (16 * k)) & 0xFFFF];
            }
        }
        for (; x < count; ++x)
            ++partial[x & 7][ValueBin(values[x])];
    }

    void AddTo(int* histogram) const {
        for (int i = 0; i < kBins; ++i) {
            int sum = 0;
            for (const auto& counts : partial)
                sum += counts[i];
            histogram[i] += sum;
        }
    }
};

int RoundedMean(const AuraSegmentStat& s) {
    return s.count != 0 ? RoundHalfAway(s.sum / static_cast<float>(s.count)) : 0;
}

// The mean of a row's edge with those of its neighbouring rows that have one.
int SmoothedEdge(const mmx_array<int>& edges, int rows, int y) {
    int sum = edges[y];
    int count = 1;
    if (y > 0 && edges[y - 1] >= 0) {
        sum += edges[y - 1];
        ++count;
    }
    if (y + 1 < rows && edges[y + 1] >= 0) {
        sum += edges[y + 1];
        ++count;
    }
    return sum / count;
}

// The columns [begin, end) that a row's two sides cover; begin = end when it has neither.
struct Covered {
    int begin;
    int end;
};

// The columns that row y's sides cover.
Covered RowCovered(const AuraPass& pass, int y) {
    const AuraStatBlock& block = *pass.block;
    const int c = block.centre;
    const int left = block.leftEdges[y];
    const int right = block.rightEdges[y];
    return {left >= 0 ? std::min(left, c) : c, right >= 0 ? std::clamp(right, c, pass.input->width) : c};
}

// The records of both sides of row y, which cover the columns of RowCovered, with their segment-value
// histogram, and the corrections that make it the value histogram of those columns.
void MeasureRow(const AuraPass& pass, Covered covered, int* segmentValues, int* valueCorrections, int y) {
    const AuraStatInput& in = *pass.input;
    AuraStatBlock& block = *pass.block;
    const auto width = static_cast<std::size_t>(in.width);
    const int c = block.centre;
    const float* row = in.plane + static_cast<std::size_t>(y) * width;
    tagAURA_STAT_LINE& line = block.lines[y];
    line.leftEdge = block.leftEdges[y];
    if (line.leftEdge >= 0) {
        const int begin = covered.begin;
        const AuraSegmentStat s =
            RowSegmentStat(begin, row + begin, c - begin, segmentValues, valueCorrections);
        line.smoothLeftEdge = SmoothedEdge(block.leftEdges, pass.rows, y);
        line.leftLength = c - line.leftEdge;
        line.leftValues = row + begin;
        line.leftCount = s.count;
        line.leftSum = s.sum;
        line.leftMax = s.max;
        line.leftMaxPosition = s.position;
        line.leftMaxByte = ClampedByte(s.max);
        line.leftMean = RoundedMean(s);
    }
    line.rightEdge = block.rightEdges[y];
    if (line.rightEdge >= 0) {
        const int end = covered.end;
        const AuraSegmentStat s = RowSegmentStat(c, row + c, end - c, segmentValues, valueCorrections);
        line.smoothRightEdge = SmoothedEdge(block.rightEdges, pass.rows, y);
        line.rightLength = line.rightEdge - c;
        line.rightValues = row + c;
        line.rightCount = s.count;
        line.rightSum = s.sum;
        line.rightMax = s.max;
        line.rightMaxPosition = s.position;
        line.rightMaxByte = ClampedByte(s.max);
        line.rightMean = RoundedMean(s);
    }
}

// The band's value histogram, its rows converted to 16 bits into the face buffer when there is one, and the
// records of both sides of each of its measured rows with their segment-value histogram and colour indexes.
// A row's colour needs only its own record, so one pass does it all. A value counted in the segment-value
// histogram is in the same bin of the value histogram but for a few (ties of .5 among them), so each value
// of the sides takes one increment, into the band's segment values, which go into both histograms with the
// corrections; the rest of the row goes into the value histogram alone.
void MeasureRows(const AuraPass& pass, int firstRow, int endRow, AuraBandShare& share) {
    const AuraStatInput& in = *pass.input;
    const auto width = static_cast<std::size_t>(in.width);
    ValueCounts counts;
    int segmentValues[kBins] = {};
    // Row by row, so that a row's values are read again while they are still at hand.
    for (int y = firstRow; y < endRow; ++y) {
        const float* row = in.plane + y * width;
        if (in.faceBuffer != nullptr)
            ConvertRow(row, in.faceBuffer + y * width, in.width);
        // In column order, so that the row is read from memory as one stream.
        const Covered covered = y < pass.rows ? RowCovered(pass, y) : Covered{0, 0};
        counts.Add(row, covered.begin);
        if (y < pass.rows)
            MeasureRow(pass, covered, segmentValues, share.values, y);
        counts.Add(row + covered.end, in.width - covered.end);
    }
    counts.AddTo(share.values);
    for (int i = 0; i < kBins; ++i) {
        share.values[i] += segmentValues[i];
        share.segmentValues[i] += segmentValues[i];
    }
    LineColours(pass, firstRow, endRow);
}

} // namespace

// The plain rule, value by value: e = v + 0.5 counts when its truncation is not 0, that is outside (-1, 1)
// and not NaN; e >= max makes e the maximum, so the maximum is the largest counted e at its last column when
// that reaches values[0]. The vector loop keeps each lane's largest value and its last column, and each
// lane's own sum: one sum in column order would make every add wait for the one before it. The lanes' sums
// are added up in lane order, then the values after the last whole vector.
AuraSegmentStat RowSegmentStat(int start, const float* values, int length, int* histogram,
                               int* valueCorrections) {
    AuraSegmentStat stat;
    stat.position = start;
    if (values == nullptr || length <= 0)
        return stat;
    float largest = -std::numeric_limits<float>::infinity();
    int column = 0;
    int i = 0;
    if (length >= mxv::kLanes) {
        const mxv::VecF half = mxv::Splat(0.5f);
        const mxv::VecF one = mxv::Splat(1.0f);
        const mxv::VecF low = mxv::Splat(0.0f);
        const mxv::VecF high = mxv::Splat(255.0f);
        mxv::VecF laneLargest = mxv::Splat(largest);
        mxv::VecF laneSum = low;
        // Counted lanes are -1 in the comparison mask: counted down per lane, which needs no bit count (a
        // library call where the processor has no instruction for it).
        mxv::VecI laneCount = mxv::SplatI(0);
        mxv::VecI laneColumn = mxv::SplatI(-1);
        mxv::VecI columns;
        for (int k = 0; k < mxv::kLanes; ++k)
            columns[k] = k;
        constexpr int kAllLanes = (1 << mxv::kLanes) - 1;
        for (; i + mxv::kLanes <= length; i += mxv::kLanes, columns += mxv::kLanes) {
            const mxv::VecF raw = mxv::Load(values + i);
            const mxv::VecF v = raw + half;
            const mxv::VecI counted = (v >= one) | (v <= -one);
            int lanes = mxv::LaneBits(counted);
            if (lanes == 0)
                continue;
            const mxv::VecI raised = counted & (v >= laneLargest);
            laneLargest = raised ? v : laneLargest;
            laneColumn = raised ? columns : laneColumn;
            laneCount -= counted;
            laneSum += counted ? v : low;
            if (histogram == nullptr)
                continue;
            const mxv::VecI bins = __builtin_convertvector(mxv::Min(mxv::Max(v, low), high), mxv::VecI);
            if (valueCorrections != nullptr) {
                const mxv::VecF valueBins = ValueBins(raw);
                const mxv::VecI other = counted & (valueBins != __builtin_convertvector(bins, mxv::VecF));
                for (int differ = mxv::LaneBits(other); differ != 0; differ &= differ - 1) {
                    const int k = __builtin_ctz(static_cast<unsigned>(differ));
                    ++valueCorrections[static_cast<int>(valueBins[k])];
                    --valueCorrections[bins[k]];
                }
            }
            if (lanes == kAllLanes) {
#pragma GCC unroll 8
                for (int k = 0; k < mxv::kLanes; ++k)
                    ++histogram[bins[k]];
                continue;
            }
            for (; lanes != 0; lanes &= lanes - 1)
                ++histogram[bins[__builtin_ctz(static_cast<unsigned>(lanes))]];
        }
        for (int k = 0; k < mxv::kLanes; ++k) {
            stat.count += laneCount[k];
            stat.sum += laneSum[k];
        }
        for (int k = 0; k < mxv::kLanes; ++k)
            largest = std::max(largest, laneLargest[k]);
        column = -1;
        for (int k = 0; k < mxv::kLanes; ++k)
            if (laneLargest[k] == largest)
                column = std::max(column, laneColumn[k]);
    }
    for (; i < length; ++i) {
        const float e = values[i] + 0.5f;
        if (!(e >= 1.0f || e <= -1.0f))
            continue;
        ++stat.count;
        stat.sum += e;
        if (e >= largest) {
            largest = e;
            column = i;
        }
        if (histogram == nullptr)
            continue;
        const int bin = static_cast<int>(std::clamp(e, 0.0f, 255.0f));
        ++histogram[bin];
        if (valueCorrections == nullptr)
            continue;
        if (const int valueBin = ValueBin(values[i]); valueBin != bin) {
            ++valueCorrections[valueBin];
            --valueCorrections[bin];
        }
    }
    stat.max = values[0];
    if (stat.count != 0 && largest >= stat.max) {
        stat.max = largest;
        stat.position = start + column;
    }
    return stat;
}

int ChangeRate(std::span<const AuraDeltaEntry> ring, int window, int width, int height, int x, int y) {
    if (ring.empty() || x < 0 || x >= width || y < 0 || y >= height)
        return 0;
    const std::int64_t oldest = std::max<std::int64_t>(0, ring.front().number - window + 1);
    const std::size_t point = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
    float previous = 0.0f;
    int changes = 0;
    int visited = 0;
    for (const AuraDeltaEntry& entry : ring) {
        const float d = entry.plane[point];
        if (std::fabs(d - previous) > 1.0f)
            ++changes;
        previous = d;
        ++visited;
        if (entry.number == oldest)
            break;
    }
    return changes * 255 / visited;
}

int HistTestCurve(int f, int x) {
    const double v = x;
    switch (f) {
    case 1:
        return static_cast<int>(std::lround(1000.0 * std::exp(-v / 10.0)));
    case 2:
        return static_cast<int>(std::lround(1000.0 * std::exp(-(v / 10.0) * (v / 10.0))));
    case 3:
        return 1;
    case 4:
        return std::abs(x) == 25 ? 1000 : 0;
    case 5:
        return std::abs(x) <= 100
                   ? static_cast<int>(std::lround(1000.0 * std::fabs(std::sin(v * std::numbers::pi / 100.0))))
                   : 0;
    default:
        return 0;
    }
}

bool AuraStatLines::Begin(const AuraStatInput& in, AuraStatBlock& block) {
    input_ = in;
    block_ = &block;
    rows_ = 0;
    for (mmx_array<int>* histogram :
         {&work_.rowsByColour, &work_.values, &work_.meansByColour, &work_.segmentValues})
        histogram->SetSize(kBins, true);
    block.ClearMeasures();
    const int c = block.centre;
    if (in.plane == nullptr || in.width <= 0 || in.height <= 0 || c < 1 || c > in.width - 2)
        return false;
    rows_ = static_cast<int>(std::min({static_cast<std::size_t>(in.height), block.leftEdges.size(),
                                       block.rightEdges.size(), block.lines.size()}));
    return true;
}

void AuraStatLines::MeasureBand(int first, int end, AuraBandShare& share) const {
    const AuraPass pass{&input_, block_, rows_};
    MeasureRows(pass, std::clamp(first, 0, input_.height), std::clamp(end, 0, input_.height), share);
}

void AuraStatLines::Compute(const AuraStatInput& in, AuraStatBlock& block, bool stopping) {
    if (stopping || !Begin(in, block))
        return;
    share_.Clear();
    MeasureBand(0, in.height, share_);
    const AuraBandShare* shares[] = {&share_};
    Finish(shares, stopping);
}

void AuraStatLines::Finish(std::span<const AuraBandShare* const> shares, bool stopping) {
    AuraStatBlock& block = *block_;
    const AuraStatInput& in = input_;
    AuraWorkSet& work = work_;
    const int rows = rows_;
    for (const AuraBandShare* share : shares)
        for (int i = 0; i < kBins; ++i) {
            work.values[static_cast<std::size_t>(i)] += share->values[i];
            work.segmentValues[static_cast<std::size_t>(i)] += share->segmentValues[i];
        }

    // The totals in row order, left sides first, so that the float sums do not depend on the bands; the
    // colours' counts and the rounded means are integers, counted in the same passes.
    tagAURA_STAT_LINE& total = block.summary;
    float maximaSum = 0.0f;
    float lowest = 10000.0f;
    float highest = 0.0f;
    const auto addRowMaximum = [&](float max) {
        maximaSum += max;
        ++block.maxCount;
        lowest = std::min(lowest, max);
        highest = std::max(highest, max);
    };
    for (int y = 0; y < rows; ++y) {
        const tagAURA_STAT_LINE& line = block.lines[y];
        if (line.leftEdge < 0)
            continue;
        ++total.leftRows;
        total.leftCount += line.leftCount;
        total.leftSum += line.leftSum;
        total.leftEdge += line.leftEdge;
        total.leftMax = std::max(total.leftMax, line.leftMax);
        addRowMaximum(line.leftMax);
        total.leftColour = std::max(total.leftColour, line.leftColour);
        ++work.rowsByColour[static_cast<std::size_t>(line.leftColour)];
        work.meansByColour[static_cast<std::size_t>(line.leftColour)] += line.leftMean;
        total.leftMean += line.leftMean;
    }
    for (int y = 0; y < rows; ++y) {
        const tagAURA_STAT_LINE& line = block.lines[y];
        if (line.rightEdge < 0)
            continue;
        ++total.rightRows;
        total.rightCount += line.rightCount;
        total.rightSum += line.rightSum;
        total.rightEdge += line.rightEdge;
        total.rightMax = std::max(total.rightMax, line.rightMax);
        addRowMaximum(line.rightMax);
        total.rightColour = std::max(total.rightColour, line.rightColour);
        ++work.rowsByColour[static_cast<std::size_t>(line.rightColour)];
        work.meansByColour[static_cast<std::size_t>(line.rightColour)] += line.rightMean;
        total.rightMean += line.rightMean;
    }
    if (total.leftRows > 0)
        total.leftMaxByte = ClampedByte(total.leftMax);
    if (total.rightRows > 0)
        total.rightMaxByte = ClampedByte(total.rightMax);

    if (block.maxCount != 0) {
        const float m = static_cast<float>(block.maxCount);
        const float mean = maximaSum / m;
        block.maxMean = mean;
        if (highest > lowest && highest - mean > 0.0f)
            block.balance = (mean - lowest) / (highest - mean);
        float leftSquares = 0.0f;
        float rightSquares = 0.0f;
        for (int y = 0; y < rows; ++y) {
            if (block.leftEdges[y] > 0)
                leftSquares += (block.lines[y].leftMax - mean) * (block.lines[y].leftMax - mean);
            if (block.rightEdges[y] > 0)
                rightSquares += (block.lines[y].rightMax - mean) * (block.lines[y].rightMax - mean);
        }
        block.maxSquares = leftSquares + rightSquares;
        block.maxSpread = std::sqrt(block.maxSquares / m);
    }

    if (in.histFn != 0) {
        for (int i = 0; i < kBins; ++i)
            work.rowsByColour[static_cast<std::size_t>(i)] =
                HistTestCurve(in.histFn, in.b ? std::abs(i - 128) : i);
        work.values = work.rowsByColour;
        work.meansByColour = work.rowsByColour;
        work.segmentValues = work.rowsByColour;
    }
    for (mmx_array<int>* histogram :
         {&work.rowsByColour, &work.values, &work.meansByColour, &work.segmentValues})
        (*histogram)[0] = 0;
    block.rowsByColour = work.rowsByColour;
    block.values = work.values;
    block.meansByColour = work.meansByColour;
    block.segmentValues = work.segmentValues;

    if (stopping)
        return;
    block.drawScale = 0.0f;
    if (total.leftRows > 0 && total.rightRows > 0) {
        const float headWidth = static_cast<float>(total.rightEdge) / static_cast<float>(total.rightRows) -
                                static_cast<float>(total.leftEdge) / static_cast<float>(total.leftRows);
        const float largest = std::max(total.leftMax, total.rightMax);
        // With no value above 0 in either side there is no length to scale: a 0 scale draws nothing.
        if (largest > 0.0f)
            block.drawScale = headWidth / largest;
    }
}
