// The aura statistic lines: for one source slot, half and aura group, the result plane's values between each
// row's edges and the head's centre column become the block's row records, totals, row-maximum statistics,
// four histograms and drawing scale (the edges and the centre come from the group's aura module,
// CMXEngineAura6::FillStatBlock).
//
// One computation runs in three steps, so that the engine's workers can share out the rows of every group at
// once: Begin on one thread, MeasureBand for disjoint row bands on any threads (each with a share of its
// own), Finish on one thread once every band is measured. Compute runs all three on the caller's thread. The
// results never depend on how the rows were shared out. RowSegmentStat, ChangeRate and HistTestCurve are the
// per-row, per-point and per-bin rules it applies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/AuraStatBlock.h"

// One entry of the delta ring: the number of its frame and its delta plane (W x H).
struct AuraDeltaEntry {
    std::int64_t number;
    const float* plane;
};

// The histograms of one computation while they are summed, kept between computations.
struct AuraWorkSet {
    mmx_array<int> rowsByColour;
    mmx_array<int> values;
    mmx_array<int> meansByColour;
    mmx_array<int> segmentValues;
};

class AuraChangeCounts;

struct AuraStatInput {
    bool b = false;               // B half: colour indexes from the row maxima; A half: from the change rate
    const float* plane = nullptr; // the slot's A or B result plane, width x height
    int width = 0;
    int height = 0;
    int histFn = 0; // MX_VAR_STAT_CFG_HISTFN: a test curve in place of the histograms when not 0
    // The face module's murvex image (width x height) for slot 0 and B when its size matches, else null.
    std::int16_t* faceBuffer = nullptr;
    // A half only: the delta ring, newest first, and the slot's window (i1 of its window variable); or, when
    // set, the slot's change counts, which answer for that ring and window.
    std::span<const AuraDeltaEntry> deltaRing;
    int window = 0;
    const AuraChangeCounts* changes = nullptr;
};

struct AuraSegmentStat {
    int count = 0;
    float sum = 0.0f;
    float max = 0.0f;
    int position = 0;
};

// Count, sum, maximum and its column over values[0 .. length - 1], which start at column start. Each value v
// counts as e = v + 0.5 when (int)e is not 0: histogram bin clamp((int)e, 0, 255) gets +1, count and sum
// grow, and e >= max makes e the maximum (the last of equal maxima wins). The maximum starts at values[0] and
// its position at start; an empty segment reads nothing and gives zeros at start. With valueCorrections,
// each value whose bin in the value histogram (its 16-bit value clamped to 0 .. 255) is not the bin it took
// here (or it was not counted, which leaves it in bin 0 there) gets +1 there in the value histogram's bin
// and -1 in its own, so that histogram + valueCorrections is the segment's value histogram for its bins
// from 1.
AuraSegmentStat RowSegmentStat(int start, const float* values, int length, int* histogram,
                               int* valueCorrections = nullptr);

// How often point (x, y) changed over the slot's window: walking the delta ring from the newest entry down to
// the one numbered max(0, newest number - window + 1), a change is a step of more than 1 from the previous
// value (0 before the first). Returns changes * 255 / entries visited; 0 for an empty ring or a point outside
// the width x height planes.
int ChangeRate(std::span<const AuraDeltaEntry> ring, int window, int width, int height, int x, int y);

// The test curve f at x (|x| its magnitude): 1 1000 e^(-x/10), 2 1000 e^(-(x/10)^2), 3 1, 4 1000 at |x| = 25,
// 5 1000 |sin(x pi / 100)| for |x| <= 100; rounded half away from zero; 0 elsewhere and for any other f.
int HistTestCurve(int f, int x);

// One thread's share of a computation: the value and segment-value histograms of the rows it measured. Kept
// from one computation to the next, and cleared before each. Bin 0 of the value histogram may miss values
// in it: the block's histograms keep bins from 1 only.
struct AuraBandShare {
    int values[256] = {};
    int segmentValues[256] = {};
    void Clear() {
        std::fill(std::begin(values), std::end(values), 0);
        std::fill(std::begin(segmentValues), std::end(segmentValues), 0);
    }
};

class AuraStatLines {
public:
    // Clears the block's records and totals. True when there are rows to measure: the input has a plane and
    // the block's centre lies within 1 .. width - 2. Rows beyond the block's edge or record arrays are not
    // measured. The input, the block and the plane must stay until Finish.
    bool Begin(const AuraStatInput& input, AuraStatBlock& block);
    // Rows [first, end) (as far as the computation's rows reach) into the block's records, their counts
    // added to the share's histograms. A thread may measure several bands into one share.
    void MeasureBand(int first, int end, AuraBandShare& share) const;
    // The totals, the row-maximum statistics, the histograms (the shares summed) and, unless stopping, the
    // drawing scale.
    void Finish(std::span<const AuraBandShare* const> shares, bool stopping);
    // Nothing while stopping; otherwise the three steps on the caller's thread, as one band.
    void Compute(const AuraStatInput& input, AuraStatBlock& block, bool stopping);

private:
    AuraStatInput input_;
    AuraStatBlock* block_ = nullptr;
    int rows_ = 0;
    AuraWorkSet work_;
    AuraBandShare share_; // Compute's
};
