// The aura statistic lines of one worker: for one source slot, half and aura group, the result plane's values
// between each row's edges and the head's centre column become the block's row records, totals, row-maximum
// statistics, four histograms and drawing scale (the edges and the centre come from the group's aura module,
// CMXEngineAura6::FillStatBlock).
//
// Entry points of the worker's aura step (event 9):
//   AuraStatLines(stopping)            one per worker; stopping() tells whether the engine is stopping (its
//   stop
//                                      or stop-request flag is set).
//   Compute(input, block, work)        the statistic lines of one group into its block (see AuraStatInput).
//   Clear()                            the worker's stop: ends and removes every band sub-worker.
// RowSegmentStat, ChangeRate and HistTestCurve are the per-row, per-point and per-bin rules Compute applies.
//
// The rows are split into max(1, worker count / 2) bands, measured in one pass. The caller runs the first
// band; every other band of a group keeps a thread of its own from first use until Clear or destruction, and
// a band whose thread cannot be created runs on the caller's thread too, so the results never depend on the
// number of bands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/AuraStatBlock.h"
#include "platform/base/Sync.h"

// One entry of the delta ring: the number of its frame and its delta plane (W x H).
struct AuraDeltaEntry {
    std::int64_t number;
    const float* plane;
};

// The worker's work set of one aura group, kept between frames.
struct AuraWorkSet {
    mmx_array<int> rowsByColour;
    mmx_array<int> values;
    mmx_array<int> meansByColour;
    mmx_array<int> segmentValues;
};

struct AuraStatInput {
    int source = 0;
    bool b = false; // B half: colour indexes from the row maxima; A half: from the change rate
    int group = 0;
    const float* plane = nullptr; // the slot's A or B result plane, width x height
    int width = 0;
    int height = 0;
    int workerCount = 1; // the engine's worker threads
    int histFn = 0;      // MX_VAR_STAT_CFG_HISTFN: a test curve in place of the histograms when not 0
    // The face module's murvex image (width x height) for slot 0 and B when its size matches, else null.
    std::int16_t* faceBuffer = nullptr;
    // A half only: the delta ring, newest first, and the slot's window (i1 of its window variable).
    std::span<const AuraDeltaEntry> deltaRing;
    int window = 0;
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
// its position at start; an empty segment reads nothing and gives zeros at start.
AuraSegmentStat RowSegmentStat(int start, const float* values, int length, int* histogram);

// How often point (x, y) changed over the slot's window: walking the delta ring from the newest entry down to
// the one numbered max(0, newest number - window + 1), a change is a step of more than 1 from the previous
// value (0 before the first). Returns changes * 255 / entries visited; 0 for an empty ring or a point outside
// the width x height planes.
int ChangeRate(std::span<const AuraDeltaEntry> ring, int window, int width, int height, int x, int y);

// The test curve f at x (|x| its magnitude): 1 1000 e^(-x/10), 2 1000 e^(-(x/10)^2), 3 1, 4 1000 at |x| = 25,
// 5 1000 |sin(x pi / 100)| for |x| <= 100; rounded half away from zero; 0 elsewhere and for any other f.
int HistTestCurve(int f, int x);

struct AuraSubWorker;

class AuraStatLines {
public:
    explicit AuraStatLines(std::function<bool()> stopping);
    ~AuraStatLines();
    AuraStatLines(const AuraStatLines&) = delete;
    AuraStatLines& operator=(const AuraStatLines&) = delete;

    // Nothing while the engine is stopping. Otherwise clears the block's records and totals; when the block's
    // centre lies within 1 .. width - 2, measures every row and fills the histograms and (unless the engine
    // began stopping meanwhile) the drawing scale. Rows beyond the block's edge or record arrays are not
    // measured.
    void Compute(const AuraStatInput& input, AuraStatBlock& block, AuraWorkSet& work);

    void Clear();

    // Band threads now running, over all groups.
    int BandThreads();

private:
    using Bands = std::vector<std::unique_ptr<AuraSubWorker>>;

    bool Stopping() const { return stopping_ && stopping_(); }
    Bands& BandsOf(const AuraStatInput& input, int count);
    // Runs one pass on every band: threaded bands on their threads, the others here; returns when all are
    // done.
    static void RunPass(Bands& bands);

    std::function<bool()> stopping_;
    mx::CriticalSection lock_; // guards the map and band creation
    std::map<int, Bands> bands_;
};
