// Source set-up (contour, settings apply, new source), motion, the test signal and the state levels.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/modules/CMXEngineAudio2.h"
#include "MxEngine/modules/MxRounding.h"

namespace {

// The contour setting that works with kFaceGroups groups; any other setting uses one.
constexpr int kFaceContourMode = 4;
constexpr int kFaceGroups = 10;
constexpr int kLargestWindow = 5000;
// Steps a quiet run must last when the averaging window is 0 and gives no limit of its own.
constexpr int kMotionDefaultLimit = 5;
// At this contour setting CombineLevels gives 0 as long as the face slots are empty.
constexpr int kLargestFaceContourMode = 2;
// The combined level when exactly one of the three values is above its threshold.
constexpr float kOneLevelAbove = 0.8f;
constexpr int kHistogramBins = 256;
// The spread of P17 needs this many values and takes at most the newest so many.
constexpr std::size_t kFewestSpreadValues = 6;
constexpr std::size_t kMostSpreadValues = 2048;
constexpr int kFramesBeforeP28 = 50;
constexpr float kP28FrequencyLimit = 20.0f;

} // namespace

// Sets up count source slots, with one aura object per group and slot in both auraA and auraB;
// ids[j] names the variable that holds the window of slot j. A negative count, or null ids with a
// positive count, changes nothing, while a count of 0 accepts null ids and leaves no slots.
void CMXEngineBaseCPU::ApplyContour(int count, const int* ids, bool reset) {
    WithoutThrowing([&] {
        if (count < 0 || (count > 0 && ids == nullptr))
            return;
        // After the sync, the ring lock is taken and released at once: this waits for a current
        // holder to finish before the set-up goes on.
        Sync(true, 0);
        { CritSecGuard pass(locks_[kRingLock]); }
        const int groups = store_->I1(MX_FILTER_CONTOUR) == kFaceContourMode ? kFaceGroups : 1;
        const auto groupCount = static_cast<std::size_t>(groups);
        CMXEngineProcCore& core = *core_;
        bool changed = false;
        {
            CritSecGuard hold(locks_[kGroupLock]);
            changed = core.auraA.size() != groupCount || core.auraB.size() != groupCount || groups != count;
        }
        // The workers' aura step reads the aura objects while the emission holds the ring lock, so they
        // change only under it.
        CritSecGuard ring(locks_[kRingLock]);
        const bool rebuilt = static_cast<int>(outputs_.size()) != count || changed;
        const auto slots = static_cast<std::size_t>(count);
        if (rebuilt) {
            mainStatSets_.resize(slots);
            outputs_.resize(slots);
            sourceSlots_.store(count);
        }
        {
            CritSecGuard hold(locks_[kGroupLock]);
            // A group count that differs from the present size has already made rebuilt true, so
            // newly added groups get their slots in the same pass.
            for (auto* vector : {&core.auraA, &core.auraB}) {
                vector->resize(groupCount);
                if (rebuilt)
                    for (std::vector<CMXEngineAura6>& group : *vector) {
                        // All groups get the engine pointer here, including group 0, which the
                        // later loop over the slots skips when there are ten groups.
                        group.resize(slots);
                        for (CMXEngineAura6& aura : group)
                            aura.SetEngine(this);
                    }
            }
            groupCount_.store(groups);
        }
        AllStatSetsChanged();
        for (int j = 0; j < count; ++j) {
            const auto slot = static_cast<std::size_t>(j);
            MXSourceSlot& source = outputs_[slot];
            source.countVariable = ids[j];
            // ApplySettings passes false and so keeps the planes of slots that survive the resize.
            if (reset) {
                source.floatPlanes->Free();
                source.shortPlanes->Free();
            }
            // With ten groups this runs over 1 to 9, so group 0 keeps its group index and its
            // statistics; with one group it runs over 0 only.
            for (int g = groups == kFaceGroups ? 1 : 0; g < groups; ++g) {
                const auto group = static_cast<std::size_t>(g);
                for (auto* vector : {&core.auraA, &core.auraB}) {
                    CMXEngineAura6& aura = (*vector)[group][slot];
                    aura.SetEngine(this);
                    aura.SetGroupIndex(g);
                }
                if (rebuilt)
                    ClearStatSet(&mainStatSets_[slot][group]);
            }
        }
    });
}

// Compares the requested windows, frame size, worker count and group count with the present set-up
// and rebuilds only on a difference. True means that a rebuild took place.
bool CMXEngineBaseCPU::ApplySettings(int width, int height) {
    CMXEngineConfigCPU& store = *store_;
    const auto [w, h] = FrameSize();
    const int n[3] = {store.I1(MX_VAR_N0), store.I1(MX_VAR_N1), store.I1(MX_VAR_N2)};
    // Window requests above 5000 frames are taken as 5000.
    const int requested[3] = {std::min(store.I1(MX_VAR_N0_RQST), kLargestWindow),
                              std::min(store.I1(MX_VAR_N1_RQST), kLargestWindow),
                              std::min(store.I1(MX_VAR_N2_RQST), kLargestWindow)};
    store.PutI1(MX_VAR_FPS_TURBO, 0, 0, false);
    const int wanted = GetThreadCount();
    const int present = PresentWorkers();
    const int groups = store.I1(MX_FILTER_CONTOUR) == kFaceContourMode ? kFaceGroups : 1;
    // Stays true when the group count differs, so that a change of contour alone forces the
    // rebuild past the ring length test below.
    bool changed = true;
    if (groupCount_.load() == groups) {
        changed = height != h || width != w || n[2] != requested[2] || n[1] != requested[1] ||
                  n[0] != requested[0] || wanted != present || RoadNeedsSetup();
    } else {
        const int windows[] = {MX_VAR_N0, MX_VAR_N1, MX_VAR_N2};
        ApplyContour(3, windows, false);
    }
    // The ring must cover the longest window, and at least 2 frames even if all requests are 0.
    // Windows of 100, 50 and 20 with a turbo of 3 give 100 + 3 + 2 = 105 frames, which is compared
    // with a ring length of 106.
    int frames = std::max({requested[0], requested[1], requested[2], 2});
    const int turbo = GetFpsTurbo();
    if (turbo > 1)
        frames += turbo + 2;
    if (frames + 1 == ringLength_.load() && !changed)
        return false;
    // A frame whose rings the memory could not hold is not set up for; the road stays as it is.
    if (!SetupFits(width, height, frames))
        return false;
    // The windows are stored only after both early returns. A refused window change therefore
    // still differs from its request and is tried again at the next call. The stored value is the
    // capped one, so a request of 6000 compares as 5000 with 5000 next time and causes no further
    // rebuild.
    Reset(true);
    store.PutI1(MX_VAR_N0, requested[0], 0, true);
    store.PutI1(MX_VAR_N1, requested[1], 0, true);
    store.PutI1(MX_VAR_N2, requested[2], 0, true);
    SetupFrameSize(width, height, frames);
    return true;
}

void CMXEngineBaseCPU::TestSignal() {
    const double frequency = store_->F1(MX_VAR_STAT_CFG_SIN);
    // The frequency counts cycles per unit of the engine timer: 0.5 at time 0.5 gives sin(pi / 2)
    // = 1.
    const double value = std::sin(engineTimer_.GetTime() * 2.0 * std::numbers::pi * frequency);
    store_->PutF1(MX_VAR_STAT_RES_SIN, static_cast<float>(value), 0, true);
}

// Resets only while the setting id is non-zero; a setting of zero does nothing.
void CMXEngineBaseCPU::CheckFilterDisable(int id) {
    if (store_->I1(id) != 0)
        Reset(false);
}

// Counts how many steps in a row the watched value stayed at or below the motion level. Returns 0
// while the run is short or the filter is off, 2 when it is exactly at the limit and 1 beyond it.
// A window of 100 gives a limit of 50, so counts of 49, 50 and 51 return 0, 2 and 1. Without step
// the count is only read.
int CMXEngineBaseCPU::UpdateMotion(bool step) {
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_FILTER_MOTION) == 0)
        return 0;
    const bool mx1Off = store.I1(MX_FILTER_DISABLE_MX1) != 0;
    if (step) {
        // The tenfold choice watches an INTEGR1 value, so it is dropped when MX1 is disabled and
        // the INTEGR0 value is used.
        const bool tenfold = store.I1(MX_FILTER_MOTION_10X) != 0 && !mx1Off;
        int watched = 0;
        if (store.I1(MX_FILTER_DISABLE_A) != 0)
            watched = tenfold ? MX_VAR_STAT_INTEGR1B : MX_VAR_STAT_INTEGR0B;
        else
            watched = tenfold ? MX_VAR_STAT_INTEGR1A : MX_VAR_STAT_INTEGR0A;
        const int old = store.I1(MX_FILTER_MOTION_SET);
        // One step above the level starts the run again from 0.
        const int next = store.F1(MX_FILTER_MOTION_LEVEL) >= store.F1(watched) ? old + 1 : 0;
        store.PutI(MX_FILTER_MOTION_SET, next, old, 0, true);
    }
    const int window = store.I1(mx1Off ? MX_VAR_N0 : MX_VAR_N1);
    const int limit = window != 0 ? window / 2 : kMotionDefaultLimit;
    const int count = store.I1(MX_FILTER_MOTION_SET);
    return count == limit ? 2 : count > limit ? 1 : 0;
}

// Relies on 2 being returned only at the exact limit, so a continuing run resets once and not at
// each step. UpdateMotion(true) also advances the count, and the short circuit keeps it from doing
// so here while auto reset is off.
void CMXEngineBaseCPU::MotionAutoReset() {
    if (store_->I1(MX_FILTER_MOTION_AUTO_RESET) != 0 && UpdateMotion(true) == 2)
        Reset(false);
}

void CMXEngineBaseCPU::NewSource() {
    WithoutThrowing([&] {
        audio_->ResetLevels();
        // Held to the end of the lambda, so no other holder of the ring lock sees the reset done
        // but the frame counters still at their old values.
        CritSecGuard ring(locks_[kRingLock]);
        Reset(true);
        store_->PutI1(MX_VAR_NFRAME, 0, 0, true);
        store_->PutI1(MX_VAR_NFRAME_IN, 0, 0, true);
        store_->PutI1(MX_VAR_NFRAME_OUTF, 0, 0, true);
        {
            std::lock_guard hold(intervalLock_);
            intervals_.clear();
        }
        store_->PutI1(MX_VAR_NDROP, 0, 0, true);
    });
}

// Merges three values into one level; a threshold of 0 takes its value out. With thresholds 0.5, 0
// and 1.0, the values 0.3, 0.6 and 0.9 leave two counted and none above, giving (0.3 + 0 + 0.9) /
// 2 = 0.6. One value above gives 0.8, two or more give 1.
float CMXEngineBaseCPU::CombineLevels(float p7, float p6, float f5x) {
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_FILTER_CONTOUR) == kLargestFaceContourMode && FaceSlotsEmpty())
        return 0.0f;
    struct Level {
        // A reference, so that zeroing an excluded value below also removes it from the sum of the
        // parameters.
        float& value;
        float threshold;
    };
    const Level levels[] = {{p7, store.F1(MX_VAR_STAT_RES_P7_LEVEL)},
                            {p6, store.F1(MX_VAR_STAT_RES_P6_LEVEL)},
                            {f5x, store.F1(MX_VAR_STAT_RES_F5X_LEVEL)}};
    int counted = 0;
    int above = 0;
    for (const Level& level : levels) {
        if (level.threshold != 0.0f) {
            ++counted;
            // Strictly above: a value equal to its threshold does not count.
            above += level.value > level.threshold;
        } else {
            level.value = 0.0f;
        }
    }
    if (counted == 0)
        return 0.0f;
    if (above == 0)
        return (p7 + p6 + f5x) / static_cast<float>(counted);
    return above == 1 ? kOneLevelAbove : 1.0f;
}

// Stores the combined level of a group, averages it into the reference, and sets the flags by
// comparing that with the critical level. Returns the reference, or 0 for a group outside the
// bank.
float CMXEngineBaseCPU::UpdateState(int group) {
    if (group < 0 || group >= MX_BANK_CNT)
        return 0.0f;
    CMXEngineConfigCPU& store = *store_;
    const auto avg = [&](int id) { return GetAVG(id, nullptr, group); };
    const auto put = [&](int id, float value) { store.PutF1(id, value, group, true); };
    float combined = 0.0f;
    if (store.I1(MX_MACRO_ENABLE) != 0) {
        combined = UpdateMacroLevels(group);
    } else {
        combined = CombineLevels(avg(MX_VAR_STAT_RES_P7), avg(MX_VAR_STAT_RES_P6), avg(MX_VAR_STAT_RES_F5X));
        // Called for the P13 to P15 results it stores; its return value is not used in this mode.
        UpdateMacroLevels(group);
    }
    // A level that is not a number would stay in the averages of the state for their whole window.
    put(MX_VAR_STATE_VAR_SRC, std::isfinite(combined) ? std::max(combined, 0.0f) : 0.0f);
    // Read after the store above, because this averages the same variable.
    float reference = avg(MX_VAR_STATE_VAR_SRC);

    float critical = store.F1(MX_VAR_STATE_CRITICAL_LEV);
    const float s = store.F1(MX_VAR_STATE_CRITICAL_S);
    // S of 1 or more would divide by 0 or below: no raise then.
    if (s > 0.0f && s < 1.0f) {
        // The sign of K picks the input, the current F1 above 0 and its average otherwise; its
        // size scales the raise. With a level of 0.5, S 0.6, x 0.8 and K 0.5 the critical level
        // becomes 0.5 + 0.2 / 0.4 * 0.5 = 0.75.
        const float k = store.F1(MX_VAR_STATE_CRITICAL_K);
        const float x = k > 0.0f ? store.F1(MX_VAR_STAT_RES_F1, group) : avg(MX_VAR_STAT_RES_F1);
        if (s < x)
            critical += (x - s) / (1.0f - s) * std::fabs(k);
    }
    put(MX_VAR_STATE_CRITICAL, critical);

    // Has to run before the new reference is written, or the previous value would be lost and P19,
    // the larger of the two, would see only the new one.
    store.CopyRecord(MX_VAR_STATE_VAR_REF, MX_VAR_STATE_VAR_PREV, group);
    reference = std::isfinite(reference) ? std::max(reference, 0.0f) : 0.0f;
    put(MX_VAR_STATE_VAR_REF, reference);
    // When the state is disabled only this variable keeps its last value; the reference, P19 and
    // the flags go on being updated.
    if (store.I1(MX_FILTER_DISABLE_STATE) == 0)
        put(MX_VAR_STATE_VAR, reference);
    put(MX_VAR_STAT_RES_P19, std::max(store.F1(MX_VAR_STATE_VAR_PREV, group), reference));
    // Flag A follows each comparison, while flag P is only ever set in this method and stays set
    // when the level falls again.
    if (reference >= critical) {
        store.PutI1(MX_VAR_STATE_FLAG_A, 1, group, true);
        store.PutI1(MX_VAR_STATE_FLAG_P, 1, group, true);
    } else {
        store.PutI1(MX_VAR_STATE_FLAG_A, 0, group, true);
    }
    return reference;
}

// Derives P13 to P15 from the brightness histogram of a group, or asks FaceMacroLevel in face
// mode. The early returns leave the stored results as they were.
float CMXEngineBaseCPU::UpdateMacroLevels(int group) {
    if (group < 0 || group >= MX_BANK_CNT)
        return 0.0f;
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_MACRO_FACE) != 0 && store.I1(MX_FACE_ENABLE) != 0)
        return inCall_.load() == 0 && store.I1(MX_FILTER_PAUSE) == 0 ? FaceMacroLevel() : 0.0f;
    // The published aura sets belong to the emission, which calls this while it holds the ring lock.
    if (auraStatSets_.empty())
        return 0.0f;
    const mmx_array<int>& histogram = auraStatSets_[0][static_cast<std::size_t>(group)].b.values;
    if (histogram.size() != kHistogramBins)
        return 0.0f;
    const int low = store.I1(MX_MACRO_LEVEL_L);
    const double share = store.F1(MX_MACRO_LEVEL_S);
    const auto [w, h] = FrameSize();
    const double area = static_cast<double>(w) * static_cast<double>(h);
    std::int64_t count = 0;
    std::int64_t weighted = 0;
    // A negative low starts at bin 0; one of 256 or more skips the loop and leaves both sums at 0.
    if (low < kHistogramBins)
        for (int k = std::max(low, 0); k < kHistogramBins; ++k) {
            count += histogram[static_cast<std::size_t>(k)];
            weighted += static_cast<std::int64_t>(k) * histogram[static_cast<std::size_t>(k)];
        }
    const std::int64_t mean = count != 0 ? weighted / count : 0;
    // The mean of the bins is at most 255, so low < mean also keeps the divisor above 0. Low 55
    // and mean 155 give 100 / 200 = 0.5.
    const double level = low < mean ? static_cast<double>(mean - low) / (255.0 - low) : 0.0;
    // The share is a percentage of the frame area: 1 percent of 10000 pixels is a limit of 100,
    // and a count of 400 then gives a part of 300 / 400 = 0.75.
    const std::int64_t limit = RoundClamped(share / 100.0 * area);
    const double part = limit < count && count != 0 ? static_cast<double>(count - limit) / count : 0.0;
    store.PutF1(MX_VAR_STAT_RES_P13, static_cast<float>(level), group, true);
    store.PutF1(MX_VAR_STAT_RES_P14, static_cast<float>(part), group, true);
    store.PutF1(MX_VAR_STAT_RES_P15, area > 0.0 ? static_cast<float>(count * 100.0 / area) : 0.0f, group,
                true);
    // Every valid group stores its results, but only group 0 can return a level other than 0. A
    // part of 0.75 and a level of 0.5 return 0.625.
    if (group == 0 && count >= limit && count != 0 && low < kHistogramBins - 1)
        return static_cast<float>((part + level) / 2.0);
    return 0.0f;
}

// Adds the current P17 to the ring of the group and derives P24 and P25 from the ring's spread.
// Too few values or a median of 0 give 0 for both.
void CMXEngineBaseCPU::UpdateStatResults(int group) {
    if (group < 0 || group >= MX_BANK_CNT)
        return;
    CMXEngineConfigCPU& store = *store_;
    const float value = store.F1(MX_VAR_STAT_RES_P17, group);
    const float f3 = store.F1(MX_VAR_STAT_RES_F3, group);
    c_tbuf<c_tbuf_var<float>>& ring = statWindows_[static_cast<std::size_t>(group)];
    // A value that is not a number would stay in the spread for the ring's whole window.
    if (std::isfinite(value))
        ring.Push(engineTimer_.GetTime(), value);
    float spread = 0.0f;
    float p24 = 0.0f;
    const std::size_t entries = ring.Count();
    if (entries >= kFewestSpreadValues) {
        const std::size_t m = std::min(entries, kMostSpreadValues);
        // Working buffer kept per group, so its memory is reused from call to call; nth_element
        // reorders this copy and not the ring.
        std::vector<float>& values = spreadValues_[static_cast<std::size_t>(group)];
        values.resize(m);
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            values[i] = ring.At(i).value;
            sum += values[i];
        }
        const double mean = sum / static_cast<double>(m);
        double squares = 0.0;
        for (const float v : values)
            squares += (v - mean) * (v - mean);
        const double sigma = squares != 0.0 ? std::sqrt(squares / static_cast<double>(m)) : 0.0;
        // Only the middle value is needed, not the whole order.
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m / 2), values.end());
        // For an even m this is the upper of the two middle values. The values 1, 1, 1, 3, 3, 3
        // have sigma 1 and median 3, so P25 is 1 / 3, and an F3 of 8.5 makes P24 255 / 3 / 8.5 =
        // 10.
        const double median = values[m / 2];
        if (median != 0.0) {
            const double cv = sigma / median;
            spread = static_cast<float>(cv);
            p24 = f3 != 0.0f ? static_cast<float>(cv * 255.0 / f3) : 0.0f;
        }
    }
    store.PutF1(MX_VAR_STAT_RES_P24, std::isfinite(p24) ? p24 : 0.0f, group, true);
    store.PutF1(MX_VAR_STAT_RES_P25, std::isfinite(spread) ? spread : 0.0f, group, true);
    // Frame 50 still gives 0; from frame 51 on the result is 1 as long as F3 is below 20.
    store.PutF1(MX_VAR_STAT_RES_P28,
                store.I1(MX_VAR_NFRAME) > kFramesBeforeP28 && f3 < kP28FrequencyLimit ? 1.0f : 0.0f, group,
                true);
}
