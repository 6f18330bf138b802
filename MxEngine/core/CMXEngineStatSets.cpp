// Statistic sets: their accumulation from the workers' sums and their clearing; the per-group result
// variables, the zone statistics of the delta image, the derived variables P6 to P12 and the best face group.
#include <algorithm>
#include <bitset>
#include <vector>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "MxEngine/modules/MxPlaneRoutines.h"
#if MX_ENGINE_GPU
#include "MxEngine/cuda/CMXEngineCuda.h"
#endif

namespace {

constexpr int kSourceSlotSwitches = 3; // MX_FILTER_DISABLE_MX0 .. MX_FILTER_DISABLE_MX2

// The results a change of the macro switch to a new non-zero value zeroes, in the order they are written.
constexpr int kMacroZeroed[] = {
    MX_VAR_STAT_RES_P1,   MX_VAR_STAT_RES_P2,   MX_VAR_STAT_RES_P3,   MX_VAR_STAT_RES_P4,
    MX_VAR_STAT_RES_P8A,  MX_VAR_STAT_RES_P8F,  MX_VAR_STAT_RES_P9A,  MX_VAR_STAT_RES_P9F,
    MX_VAR_STAT_RES_P10A, MX_VAR_STAT_RES_P10F, MX_VAR_STAT_RES_P11A, MX_VAR_STAT_RES_P11F,
    MX_VAR_STAT_RES_P12A, MX_VAR_STAT_RES_P12F, MX_VAR_STAT_RES_P16,  MX_VAR_STAT_RES_P17,
    MX_VAR_STAT_RES_P18,  MX_VAR_STAT_RES_S1,   MX_VAR_STAT_RES_S2,   MX_VAR_STAT_RES_S3,
    MX_VAR_STAT_RES_S4,   MX_VAR_STAT_RES_S5,   MX_VAR_STAT_RES_S6,   MX_VAR_STAT_RES_S7};

// The integrals copied from bank 1 into bank 0 when the groups run in parallel.
constexpr int kIntegrals[] = {MX_VAR_STAT_INTEGR0A, MX_VAR_STAT_INTEGR0B, MX_VAR_STAT_INTEGR1A,
                              MX_VAR_STAT_INTEGR1B, MX_VAR_STAT_INTEGR2A, MX_VAR_STAT_INTEGR2B};

float Ratio(float x, float n) {
    return n != 0.0f ? x / n : 0.0f;
}

// The mean of the left side's and the right side's mean value.
float SideMeans(const AuraStatBlock& half) {
    const tagAURA_STAT_LINE& t = half.summary;
    return 0.5f * (Ratio(t.leftSum, static_cast<float>(t.leftCount)) +
                   Ratio(t.rightSum, static_cast<float>(t.rightCount)));
}

// How far the left side's sum exceeds the right side's, per counted value.
float SumSkew(const AuraStatBlock& half) {
    const tagAURA_STAT_LINE& t = half.summary;
    return Ratio(t.leftSum - t.rightSum, static_cast<float>(t.leftCount + t.rightCount));
}

float CountSkew(const AuraStatBlock& half) {
    const tagAURA_STAT_LINE& t = half.summary;
    return Ratio(static_cast<float>(t.leftCount - t.rightCount),
                 static_cast<float>(t.leftCount + t.rightCount));
}

// The larger side maximum; the right one when they are unordered.
float LargerMaximum(const AuraStatBlock& half) {
    return half.summary.leftMax > half.summary.rightMax ? half.summary.leftMax : half.summary.rightMax;
}

void ClearHalf(AuraStatBlock& half) {
    std::fill(half.leftEdges.begin(), half.leftEdges.end(), -1);
    std::fill(half.rightEdges.begin(), half.rightEdges.end(), -1);
    half.ClearMeasures();
    half.centre = 0;
    for (mmx_array<int>* histogram :
         {&half.rowsByColour, &half.values, &half.meansByColour, &half.segmentValues})
        histogram->SetSize(histogram->size(), true);
}

// What a source slot the engine does not have reads as.
const StatLineSet& EmptySet() {
    static const StatLineSet empty;
    return empty;
}

void SizeHalfRows(AuraStatBlock& half, std::size_t rows) {
    half.leftEdges.SetSize(rows);
    half.rightEdges.SetSize(rows);
    half.lines.SetSize(rows, true);
}

} // namespace

void CMXEngineBaseCPU::SizeStatSetRows(int height) {
    const auto groups = static_cast<std::size_t>(groupCount_.load());
    const auto rows = static_cast<std::size_t>(std::max(height, 0));
    for (StatLineSetGroup& sets : mainStatSets_)
        for (std::size_t g = 0; g < sets.size(); ++g) {
            SizeHalfRows(sets[g].a, g < groups ? rows : 0);
            SizeHalfRows(sets[g].b, g < groups ? rows : 0);
        }
    AllStatSetsChanged();
}

void CMXEngineBaseCPU::AllStatSetsChanged() {
    setGroupsToClear_ = MX_BANK_CNT;
    setGroupsToPublish_ = MX_BANK_CNT;
}

void CMXEngineBaseCPU::ClearFrameStatSets() {
    const int groups = groupCount_.load();
    for (StatLineSetGroup& sets : mainStatSets_)
        for (int g = 0; g < std::max(groups, setGroupsToClear_) && g < MX_BANK_CNT; ++g)
            ClearStatSet(&sets[static_cast<std::size_t>(g)]);
    setGroupsToClear_ = groups;
}

void CMXEngineBaseCPU::PublishStatSets() {
    const int groups = groupCount_.load();
    CritSecGuard snapshot(snapshotLock_);
    if (auraStatSets_.size() != mainStatSets_.size()) {
        auraStatSets_ = mainStatSets_;
    } else {
        for (std::size_t s = 0; s < mainStatSets_.size(); ++s)
            for (int g = 0; g < std::max(groups, setGroupsToPublish_) && g < MX_BANK_CNT; ++g)
                auraStatSets_[s][static_cast<std::size_t>(g)] = mainStatSets_[s][static_cast<std::size_t>(g)];
    }
    setGroupsToPublish_ = groups;
}

void CMXEngineBaseCPU::ClearStatSet(StatLineSet* set) {
    if (set == nullptr)
        return;
    std::fill(std::begin(set->integrals), std::end(set->integrals), 0.0f);
    ClearHalf(set->a);
    ClearHalf(set->b);
    set->cleared = true;
}

void CMXEngineBaseCPU::ClearStatSetGroup(StatLineSet* firstOfEleven) {
    if (firstOfEleven == nullptr)
        return;
    for (int i = 0; i < MX_BANK_CNT; ++i)
        ClearStatSet(firstOfEleven + i);
}

void CMXEngineBaseCPU::ClearAllStatSets() {
    for (StatLineSetGroup& sets : mainStatSets_)
        ClearStatSetGroup(sets.data());
}

void CMXEngineBaseCPU::AccumulateStatSets() {
    CMXEngineConfigCPU& store = *store_;
    const auto [w, h] = FrameSize();
    const float pixels = static_cast<float>(static_cast<long long>(w) * h);
    if (pixels == 0.0f)
        return;
    const bool a = store.I1(MX_FILTER_DISABLE_A) == 0;
    const bool b = store.I1(MX_FILTER_DISABLE_B) == 0;
    const bool starting = startCounter_.load() != 0;
    const int groups = groupCount_.load();
    const int slots = static_cast<int>(mainStatSets_.size());
    for (int g = groups > 1 ? 1 : 0; g < groups; ++g) {
        const bool skipped = g >= 1 && !GroupHasFace(g);
        for (int s = 0; s < slots; ++s) {
            StatLineSet& set = mainStatSets_[static_cast<std::size_t>(s)][static_cast<std::size_t>(g)];
            const bool switchedOff = s < kSourceSlotSwitches && store.I1(MX_FILTER_DISABLE_MX0 + s) != 0;
            if (switchedOff || (starting && s > 0) || skipped) {
                if (!set.cleared)
                    ClearStatSet(&set);
                continue;
            }
            set.cleared = false;
            float* I = set.integrals;
#if MX_ENGINE_GPU
            // The GPU build's sums are one record of the whole frame per slot, in its CUDA context.
            if (static_cast<std::size_t>(s) < core_->cuda->records.size()) {
                const WorkerSourceRecord& r = core_->cuda->records[static_cast<std::size_t>(s)];
                if (a) {
                    I[8] += r.deltaSum;
                    I[0] += r.aSum;
                    I[2] += r.aCount;
                }
                if (b) {
                    I[9] += r.deltaCount;
                    I[1] += r.bSum;
                    I[3] += r.bCount;
                }
            }
#else
            // The delta's worker by worker, in table order, and the result planes' unit by unit in row order,
            // so that the float sums do not depend on timing.
            for (const auto& worker : workers_)
                if (worker && static_cast<std::size_t>(s) < worker->records.size()) {
                    const WorkerSourceRecord& r = worker->records[static_cast<std::size_t>(s)];
                    if (a)
                        I[8] += r.deltaSum;
                    if (b)
                        I[9] += r.deltaCount;
                }
            for (const bool half : {false, true}) {
                if (!(half ? b : a))
                    continue;
                const std::size_t plane = 2 * static_cast<std::size_t>(s) + (half ? 1 : 0);
                for (int u = 0; u < kIntResultUnits; ++u)
                    if (const IntResultUnit* unit = MadeIntResultUnit(plane, u)) {
                        I[half ? 1 : 0] += unit->sum.sum;
                        I[half ? 3 : 2] += unit->sum.count;
                    }
            }
#endif
            I[10] = I[8] / pixels;
            I[11] = I[9] / pixels;
            for (int i = 0; i < 4; ++i)
                I[4 + i] = I[i] / pixels;
        }
    }
}

void CMXEngineBaseCPU::UpdateGroupResults() {
    const int macro = store_->I1(MX_MACRO_ENABLE);
    const int groups = groupCount_.load();
    if (groups > 1) {
        // Each pass writes only its own bank; the bank-0 values every pass would otherwise write (and push
        // through the shared filter chains) are written once, below, from group 1, whose integrals bank 0
        // takes as well.
        std::vector<mx::Thread> passes(static_cast<std::size_t>(groups - 1));
        for (int g = 1; g < groups; ++g)
            // A pass whose thread cannot be made runs here: the frame's results stay whole.
            if (!passes[static_cast<std::size_t>(g - 1)].Start([this, g] { UpdateGroupResultVars(g); }))
                UpdateGroupResultVars(g);
        for (mx::Thread& pass : passes)
            pass.Join();
        UpdateMainBankResults(1);
        UpdateZoneStats();
        for (const int id : kIntegrals)
            store_->PutF1(id, store_->F1(id, 1), 0, true);
    } else {
        UpdateGroupResultVars(0);
        UpdateZoneStats();
    }
    lastMacro_ = macro;
}

void CMXEngineBaseCPU::UpdateMainBankResults(int group) {
    CMXEngineConfigCPU& store = *store_;
    const StatLineSet& s0 =
        mainStatSets_.empty() ? EmptySet() : mainStatSets_[0][static_cast<std::size_t>(group)];
    const bool variants = store.I1(MX_FILTER_DISABLE_2X) != 0 || startCounter_.load() != 0 ||
                          store.I1(MX_VAR_ENGINE_START) != 0;
    store.PutF1(MX_VAR_STAT_RES_A1, s0.integrals[10], 0, true);
    if (variants)
        store.PutF1(MX_VAR_STAT_RES_A1X, s0.integrals[10], 0, true);
    store.PutF1(MX_VAR_STAT_RES_A4, GetAVG(MX_VAR_STAT_RES_A1, nullptr, group), 0, true);
    if (variants)
        store.PutF1(MX_VAR_STAT_RES_A4X, GetAVG(MX_VAR_STAT_RES_A1X, nullptr, group), 0, true);
}

void CMXEngineBaseCPU::UpdateGroupResultVars(int g) {
    CMXEngineConfigCPU& store = *store_;
    const auto put = [&](int id, float value) { store.PutF1(id, value, g, true); };
    const int macro = store.I1(MX_MACRO_ENABLE);
    const auto set = [&](std::size_t slot) -> const StatLineSet& {
        return slot < mainStatSets_.size() ? mainStatSets_[slot][static_cast<std::size_t>(g)] : EmptySet();
    };
    const StatLineSet& s0 = set(0);
    const StatLineSet& s1 = set(1);
    const StatLineSet& s2 = set(2);

    put(MX_VAR_STAT_INTEGR0A, s0.integrals[4]);
    put(MX_VAR_STAT_INTEGR0B, s0.integrals[5]);
    put(MX_VAR_STAT_INTEGR1A, s1.integrals[4]);
    put(MX_VAR_STAT_INTEGR1B, s1.integrals[5]);
    put(MX_VAR_STAT_INTEGR2A, s2.integrals[4]);
    put(MX_VAR_STAT_INTEGR2B, s2.integrals[5]);
    // While the frame-pair module is off or a start runs, this pass writes the frame-pair variants itself.
    const bool variants = store.I1(MX_FILTER_DISABLE_2X) != 0 || startCounter_.load() != 0 ||
                          store.I1(MX_VAR_ENGINE_START) != 0;
    if (g == 0)
        UpdateMainBankResults(0);
    put(MX_VAR_STAT_RES_A2, SideMeans(s1.a));
    put(MX_VAR_STAT_RES_A3, SideMeans(s0.a));

    const float changed = s0.integrals[11];
    put(MX_VAR_STAT_RES_F1, changed);
    if (variants) {
        const float before = store.F1(MX_VAR_STAT_RES_F1X, g);
        put(MX_VAR_STAT_RES_F1X, changed);
        put(MX_VAR_STAT_RES_F1D, changed - before);
        store.PutI1(MX_FILTER_F6_N, store.I1(MX_VAR_N0), g, true);
        if (macro != 0)
            put(MX_VAR_STAT_RES_F6, 0.0f);
        else
            periods_->Process(changed, g, CurrentFrameTime());
    }
    put(MX_VAR_STAT_RES_F2, SideMeans(s1.b));
    put(MX_VAR_STAT_RES_F3, SideMeans(s0.b));
    put(MX_VAR_STAT_RES_F4, LargerMaximum(s0.a));

    if (macro != 0 && macro != lastMacro_) {
        for (const int id : kMacroZeroed)
            put(id, 0.0f);
        put(MX_VAR_STAT_RES_F5, 0.0f);
        if (variants)
            put(MX_VAR_STAT_RES_F5X, 0.0f);
    }
    if (ShouldSkipFrame() || IsSignalFlat()) {
        put(MX_VAR_STAT_RES_F5, 0.0f);
        if (variants)
            put(MX_VAR_STAT_RES_F5X, 0.0f);
    } else {
        const auto bandShare = [&](int id) {
            CStatFFTW* spectrum = core_->fftPack->GetStat(id, g);
            return spectrum != nullptr ? spectrum->BandShare() : 0.0f;
        };
        put(MX_VAR_STAT_RES_F5, bandShare(MX_VAR_STAT_RES_F1));
        if (variants)
            put(MX_VAR_STAT_RES_F5X, bandShare(MX_VAR_STAT_RES_F1X));
    }

    put(MX_VAR_STAT_RES_S1, SumSkew(s2.a));
    put(MX_VAR_STAT_RES_S2, SumSkew(s1.a));
    put(MX_VAR_STAT_RES_S3, SumSkew(s0.a));
    put(MX_VAR_STAT_RES_S4, CountSkew(s2.a));
    put(MX_VAR_STAT_RES_S5, CountSkew(s1.a));
    put(MX_VAR_STAT_RES_S6, CountSkew(s0.a));
    put(MX_VAR_STAT_RES_S7, s0.a.summary.leftMax - s0.a.summary.rightMax);
    put(MX_VAR_STAT_RES_P1, s1.b.maxSpread);
    put(MX_VAR_STAT_RES_P2, s0.b.maxSpread);
    put(MX_VAR_STAT_RES_P3, s1.b.balance);
    put(MX_VAR_STAT_RES_P4, s0.b.balance);

    const bool means = store.I1(MX_FILTER_HISTNW) != 0;
    const mmx_array<int>& ha = means ? s0.a.meansByColour : s0.a.rowsByColour;
    const mmx_array<int>& hb = means ? s0.b.meansByColour : s0.b.rowsByColour;
    const int na = static_cast<int>(ha.size());
    const int nb = static_cast<int>(hb.size());
    put(MX_VAR_STAT_RES_P8A, HistMeanLow(ha.data(), na));
    put(MX_VAR_STAT_RES_P8F, HistMeanLow(hb.data(), nb));
    if (store.I1(MX_FILTER_DISABLE_ENTR) == 0) {
        put(MX_VAR_STAT_RES_P9A, HistEntropyDiff(ha.data(), na));
        put(MX_VAR_STAT_RES_P9F, HistEntropyDiff(hb.data(), nb));
        put(MX_VAR_STAT_RES_P10A, HistGeoScale(ha.data(), na));
        put(MX_VAR_STAT_RES_P10F, HistGeoScale(hb.data(), nb));
        put(MX_VAR_STAT_RES_P11A, HistSpreadRatio(ha.data(), na));
        put(MX_VAR_STAT_RES_P11F, HistSpreadRatio(hb.data(), nb));
        put(MX_VAR_STAT_RES_P12A, HistModeSpread(ha.data(), na));
        put(MX_VAR_STAT_RES_P12F, HistModeSpread(hb.data(), nb));
    }
    const float fit = HistGaussFit(hb.data(), nb);
    const float symmetry = LineSymmetry(&s0.a);
    put(MX_VAR_STAT_RES_P16, fit);
    put(MX_VAR_STAT_RES_P17, symmetry);
    put(MX_VAR_STAT_RES_P18, 0.5f * (fit + symmetry));

    UpdateStatResults(g);
}

bool CMXEngineBaseCPU::ZoneStatsMeasurable() const {
    const auto [w, h] = FrameSize();
    const FRAME_IMG<float>* delta = deltaRing_.empty() ? nullptr : deltaRing_.front().get();
    return delta != nullptr && !mainStatSets_.empty() && w > 0 && h > 0 && delta->Width() == w &&
           delta->Height() == h && mainStatSets_[0][0].b.lines.size() >= static_cast<std::size_t>(h);
}

// Row by row: the inside is the run of columns from the smoothed left to the smoothed right edge of slot 0's
// B lines, the outside the rest of the row.
void CMXEngineBaseCPU::MeasureZoneRows(int first, int end) {
    const int w = FrameSize().first;
    const float* plane = deltaRing_.front()->GetImage()->data();
    const mmx_array<tagAURA_STAT_LINE>& lines = mainStatSets_[0][0].b.lines;
    for (int y = first; y < end; ++y) {
        const float* row = plane + static_cast<std::size_t>(y) * w;
        const tagAURA_STAT_LINE& line = lines[static_cast<std::size_t>(y)];
        const int left = std::max(line.smoothLeftEdge, 0);
        const int right = std::min(line.smoothRightEdge, w - 1);
        ZoneRow& zone = zoneRows_[static_cast<std::size_t>(y)];
        if (left > right) {
            zone = {SumAndCount(row, static_cast<std::size_t>(w)), {}, 0};
            continue;
        }
        // Each value is read once, in column order.
        const PlaneSum before = SumAndCount(row, static_cast<std::size_t>(left));
        zone.in = SumAndCount(row + left, static_cast<std::size_t>(right - left + 1));
        const PlaneSum after = SumAndCount(row + right + 1, static_cast<std::size_t>(w - 1 - right));
        zone.out = {before.sum + after.sum, before.count + after.count};
        zone.inside = right - left + 1;
    }
}

void CMXEngineBaseCPU::UpdateZoneStats() {
    const auto [w, h] = FrameSize();
    double insideSum = 0.0;
    double outsideSum = 0.0;
    double insideChanged = 0.0;
    double outsideChanged = 0.0;
    long long insideCount = 0;
    const bool measurable = ZoneStatsMeasurable();
    if (measurable) {
        // The workers measure their bands of rows, with the aura rows when slot 0's B lines were measured
        // there; the rows are added in row order.
        if (!std::exchange(zoneRowsMeasured_, false)) {
            zoneRows_.resize(static_cast<std::size_t>(h));
            RunRows(h, [this](int first, int end) { MeasureZoneRows(first, end); });
        }
        for (const ZoneRow& zone : zoneRows_) {
            insideCount += zone.inside;
            insideSum += zone.in.sum;
            insideChanged += zone.in.count;
            outsideSum += zone.out.sum;
            outsideChanged += zone.out.count;
        }
    }
    zoneRowsMeasured_ = false;
    const long long outsideCount = measurable ? static_cast<long long>(w) * h - insideCount : 0;
    const double nIn = insideCount != 0 ? static_cast<double>(insideCount) : 1.0;
    const double nOut = outsideCount != 0 ? static_cast<double>(outsideCount) : 1.0;
    store_->PutF1(MX_VAR_STAT_RES_F1C, static_cast<float>(insideChanged / nIn), 0, true);
    store_->PutF1(MX_VAR_STAT_RES_F1B, static_cast<float>(outsideChanged / nOut), 0, true);
    store_->PutF1(MX_VAR_STAT_RES_A1C, static_cast<float>(insideSum / nIn), 0, true);
    store_->PutF1(MX_VAR_STAT_RES_A1B, static_cast<float>(outsideSum / nOut), 0, true);
}

void CMXEngineBaseCPU::UpdateDerivedVars(int id, int, int bank) {
    if (id < MX_VAR_STAT_RES_P7A || id > MX_VAR_STAT_RES_P12F)
        return;
    CMXEngineConfigCPU& store = *store_;
    const bool modeB = store.I1(MX_MODE_B) != 0;
    const bool macro = store.I1(MX_MACRO_ENABLE) != 0;
    int target = 0;
    bool zeroWithMacro = false;
    switch (id) {
    case MX_VAR_STAT_RES_P7A:
    case MX_VAR_STAT_RES_P7F:
        target = MX_VAR_STAT_RES_P7;
        zeroWithMacro = true;
        if (modeB != (id == MX_VAR_STAT_RES_P7F))
            return;
        break;
    case MX_VAR_STAT_RES_P6A:
    case MX_VAR_STAT_RES_P6F:
        target = MX_VAR_STAT_RES_P6;
        zeroWithMacro = true;
        if (modeB != (id == MX_VAR_STAT_RES_P6F))
            return;
        break;
    default: {
        // 220/221 -> P8, 222/223 -> P9, ... 228/229 -> P12: the A id in mode A, the F id in mode B.
        const int offset = id - MX_VAR_STAT_RES_P8A;
        target = MX_VAR_STAT_RES_P8 + offset / 2;
        if (modeB != (offset % 2 == 1))
            return;
        break;
    }
    }
    store.PutF1(target, zeroWithMacro && macro ? 0.0f : store.F1(id, bank), bank, true);
}

void CMXEngineBaseCPU::SelectBestGroup() {
    // The statistic sets are the emission's: they change under the ring lock only.
    CritSecGuard ring(locks_[kRingLock]);
    ChooseBestGroup(true);
}

void CMXEngineBaseCPU::ChooseBestGroup(bool withSets) {
    CMXEngineConfigCPU& store = *store_;
    const int groups = groupCount_.load();
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    if (groups == 1 || !face) {
        if (store.I1(MX_FACE_MAX) != 0)
            store.PutI1(MX_FACE_MAX, 0, 0, true);
        // Face mode learns again which results its group passes write.
        if (groups == 1)
            store.ForgetWritten();
        return;
    }
    if (withSets)
        for (int g = 1; g < groups; ++g)
            if (face->IsEmpty(g))
                for (std::size_t s = 0; s < mainStatSets_.size(); ++s) {
                    ClearStatSet(&mainStatSets_[s][static_cast<std::size_t>(g)]);
                    // The host's histogram reads see the published sets under the snapshot lock.
                    CritSecGuard snapshot(snapshotLock_);
                    if (s < auraStatSets_.size())
                        ClearStatSet(&auraStatSets_[s][static_cast<std::size_t>(g)]);
                }
    // The results the group passes write into the group banks (any of them, since face mode began): bank 0
    // takes those from the best group, or reads them 0 without one, and keeps its own, which no group bank
    // receives (the zone statistics, the face contrast, the thermal zone, A1 and A4 from group 1, the
    // macro parts of the selected face, ...).
    std::bitset<MX_VAR_CNT> groupResults;
    for (int g = 1; g < groups && g < MX_BANK_CNT; ++g)
        groupResults |= store.WrittenIds(g);
    int chosen = -1;
    float best = -1.0f;
    int widest = -1;
    for (int g = 1; g < groups; ++g) {
        if (face->IsEmpty(g))
            continue;
        const mx::RECT r = face->GetFaceRect(g);
        const int width = r.right - r.left;
        const float state = store.F1(MX_VAR_STATE_VAR, g);
        if (state > best || (state == best && width > widest)) {
            chosen = g;
            best = state;
            widest = width;
        } else if (chosen < 0) {
            chosen = g;
        }
    }
    store.PutI1(MX_FACE_MAX, chosen, 0, true);
    for (int id = MX_STAT_START + 1; id <= MX_VAR_STAT_RES_P12; ++id) {
        if (!groupResults.test(static_cast<std::size_t>(id)))
            continue;
        tagMX_VAR record = store.Var(id, chosen > 0 ? chosen : 0);
        if (chosen <= 0)
            record.f1 = 0.0f;
        store.PutVar(id, &record, 0);
    }
    if (withSets && chosen > 0) {
        CritSecGuard snapshot(snapshotLock_);
        for (std::size_t s = 0; s < auraStatSets_.size(); ++s)
            auraStatSets_[s][0] = auraStatSets_[s][static_cast<std::size_t>(chosen)];
    }
}
