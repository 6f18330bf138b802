/*
 * Measures how regularly a group's value swings, from the times at which it rises through zero.
 * Each value passes a low-pass and then a high-pass filter; an upward crossing is placed between
 * two samples, and its distance from the last one goes into a ring of periods, whose running mean
 * goes into a second ring. Frames without a crossing push empty entries, so the rings cover a
 * number of frames, not of periods. One lock guards the state of all groups, and results are
 * stored after it is released. MakeHist reads the same rings as a histogram.
 */
#include "MxEngine/modules/CMXEngineProcDT.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MxEngine/base/CMXTimer.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

constexpr float kEmpty = ProcDTRing::kEmptyEntry;
// Lower limit of the histogram range; without it a ring with no usable entry would give a range of
// minus infinity.
constexpr float kSmallestRange = 0.0001f;

bool IsGroup(int group) {
    return group >= 0 && group < CMXEngineProcDT::kGroupCount;
}

} // namespace

ProcDTGroup::ProcDTGroup() {
    highPass.SetFreq(0, true);
    lowPass.SetFreq(0, false);
}

// The reset runs in the body because it needs the store for the ring length and the clock for the
// start time.
CMXEngineProcDT::CMXEngineProcDT(CMXEngineBaseRef* engine, const CMXTimer& clock,
                                 const ProcDTVariables& variables)
    : variables_(variables), store_(engine->GetConfig()), clock_(clock) {
    Reset(-1);
}

// The setting has no limit of its own; it sizes 22 rings. It is taken at most as the longest window a source
// slot may have, which is what the frame-pair step writes into it.
int CMXEngineProcDT::RingLengthSetting() const {
    return std::clamp(store_->I1(variables_.ringLength), 0, kLongestRing);
}

// The caller holds lock_. A previous value of 0 is not negative, so the first sample after a reset
// cannot count as a crossing. The filters are left alone and keep their state.
void CMXEngineProcDT::ResetGroup(ProcDTGroup& group, int ringLength, double now) {
    group.previousValue = 0.0f;
    group.previousTime = 0.0;
    group.lastCrossingTime = now;
    for (ProcDTRing* ring : {&group.periods, &group.means}) {
        ring->entries.SetSize(static_cast<std::size_t>(ringLength));
        std::fill(ring->entries.begin(), ring->entries.end(), kEmpty);
        ring->writePosition = 0;
        ring->runningSum = 0.0f;
        ring->validCount = 0;
    }
    group.pushCount = 0;
}

// The caller holds lock_. All groups get the same ring length and the same start time.
void CMXEngineProcDT::ResetAllGroups() {
    const int ringLength = RingLengthSetting();
    const double now = clock_.GetTime();
    for (ProcDTGroup& group : groups_)
        ResetGroup(group, ringLength, now);
}

// Takes lock_ itself, so code already holding it calls ResetAllGroups instead. -1 means all
// groups; other indices out of range are ignored.
void CMXEngineProcDT::Reset(int group) {
    std::lock_guard hold(lock_);
    if (group == -1)
        ResetAllGroups();
    else if (IsGroup(group))
        ResetGroup(groups_[static_cast<std::size_t>(group)], RingLengthSetting(), clock_.GetTime());
}

// Overwrites the oldest entry and returns the mean of the valid ones, keeping sum and count up to
// date without a pass over the ring. Pushing 0.6 over 0.5 in a ring of 0.5, empty, 0.7 takes the
// sum from 1.2 to 1.3 with two valid entries, and returns 0.65.
float CMXEngineProcDT::PushValue(ProcDTGroup& group, ProcDTRing& ring, float value) {
    // A ring without entries would mean a modulo by zero below; the reset takes the length from
    // the setting again.
    if (ring.entries.size() == 0) {
        ResetAllGroups();
        return 0.0f;
    }
    if (value != kEmpty) {
        ring.runningSum += value;
        ++ring.validCount;
    }
    float& entry = ring.entries[ring.writePosition];
    if (entry != kEmpty) {
        ring.runningSum -= entry;
        --ring.validCount;
    }
    entry = value;
    ring.writePosition = static_cast<std::uint32_t>((ring.writePosition + 1) % ring.entries.size());
    ++group.pushCount;
    return ring.validCount == 0 ? 0.0f : ring.runningSum / static_cast<float>(ring.validCount);
}

// Standard deviation over the valid entries, divided by their count: 0.8, 1.0 and 1.2 give about
// 0.163. A single entry gives 0.
float CMXEngineProcDT::RingSpread(const ProcDTRing& ring) {
    double sum = 0.0;
    int count = 0;
    for (float v : ring.entries) {
        if (v != kEmpty) {
            sum += v;
            ++count;
        }
    }
    if (count == 0)
        return 0.0f;
    const double mean = sum / count;
    double squares = 0.0;
    for (float v : ring.entries)
        if (v != kEmpty)
            squares += (v - mean) * (v - mean);
    return static_cast<float>(std::sqrt(squares / count));
}

// True means that the sample was used, not that a crossing was found; a bad index or a filtered
// value of exactly 0 gives false.
bool CMXEngineProcDT::Process(float value, int groupIndex, double frameTime) {
    if (!IsGroup(groupIndex))
        return false;
    CrossingOutputs outputs{};
    bool crossed = false;
    {
        std::lock_guard hold(lock_);
        ProcDTGroup& group = groups_[static_cast<std::size_t>(groupIndex)];
        group.lowPass.SetFreq(store_->I1(variables_.lowPassKey), false);
        group.highPass.SetFreq(store_->I1(variables_.highPassKey), true);
        const float a = group.highPass.BiquadStep(group.lowPass.BiquadStep(value));
        const int ringLength = RingLengthSetting();
        // The previous sample is kept, so a crossing through an exact zero is not lost: with -1,
        // 0, 1 at times 10, 11, 12 the last sample is compared with the first and the crossing
        // falls at 11.
        if (a == 0.0f) {
            PushValue(group, group.periods, kEmpty);
            PushValue(group, group.means, kEmpty);
            return false;
        }
        // Must come before the previous value is read below, since the reset sets it to 0. A
        // changed length empties the rings of all groups, not just this one's.
        if (static_cast<std::size_t>(ringLength) != group.periods.entries.size())
            ResetAllGroups();

        const double t = frameTime;
        const float p = group.previousValue;
        if (ringLength != 0 && a > 0.0f && p < 0.0f && t > group.lastCrossingTime) {
            // The crossing lies where the straight line between the two samples meets 0.
            const double f = std::fabs(p) / (a - p);
            // With -1 at 10.0 and 3 at 10.4, f is 0.25 and the crossing lies at 10.1; after a last
            // crossing at 9.1 the period is 1.0.
            const double crossing = (1.0 - f) * group.previousTime + f * t;
            const float period = static_cast<float>(crossing - group.lastCrossingTime);
            const float mean = PushValue(group, group.periods, period);
            PushValue(group, group.means, mean);
            // Lower means steadier: a spread of 0.03 gives 0.3, and 0.1 or more gives 1.
            outputs.stability = std::min(1.0f, RingSpread(group.means) * 10.0f);
            outputs.meanPeriod = mean;
            outputs.periodSpread = RingSpread(group.periods);
            outputs.lastPeriod = period;
            crossed = true;
            group.lastCrossingTime = crossing;
        } else {
            // A reset stamps this with the clock, which may be ahead of the frame's time. Moving
            // it back to t lets later frames pass the time test above; a NaN would fail that test
            // forever.
            if (t <= group.lastCrossingTime || std::isnan(group.lastCrossingTime))
                group.lastCrossingTime = t;
            PushValue(group, group.periods, kEmpty);
            PushValue(group, group.means, kEmpty);
        }
        group.previousTime = t;
        group.previousValue = a;
    }
    // Frames without a crossing leave the stored results of the last one in place.
    if (crossed) {
        store_->PutF1(variables_.stability, outputs.stability, groupIndex, true);
        store_->PutF1(variables_.meanPeriod, outputs.meanPeriod, groupIndex, true);
        store_->PutF1(variables_.periodSpread, outputs.periodSpread, groupIndex, true);
        store_->PutF1(variables_.lastPeriod, outputs.lastPeriod, groupIndex, true);
    }
    return true;
}

// bins must hold kHistBins values. A null pointer or a bad group gives 0 and leaves bins and range
// untouched.
int CMXEngineProcDT::MakeHist(int* bins, float& range, ProcDTRingKind ringKind, int groupIndex) {
    if (bins == nullptr || !IsGroup(groupIndex))
        return 0;
    std::lock_guard hold(lock_);
    const ProcDTGroup& group = groups_[static_cast<std::size_t>(groupIndex)];
    const ProcDTRing& ring = ringKind == ProcDTRingKind::Period ? group.periods : group.means;
    std::fill(bins, bins + kHistBins, 0);

    float largest = -std::numeric_limits<float>::infinity();
    for (float v : ring.entries)
        if (v != kEmpty && v != 0.0f && v > largest)
            largest = v;
    const float top = std::max(largest, kSmallestRange);
    // Rounds the largest entry up at its first significant decimal digit: 0.0234 gives 0.03, 3.7 gives 4.
    float scale = 1.0f;
    // Stops once the product rounds to 1 or more, that is from 0.5 up: 0.07 stops at 0.7 and gives
    // a range of 0.1.
    while (std::roundf(scale * top) == 0.0f)
        scale *= 10.0f;
    range = std::ceil(scale * top) / scale;

    for (float v : ring.entries) {
        if (v == kEmpty || v == 0.0f)
            continue;
        // An entry equal to the range lands in the last bin, one at half the range near the
        // middle.
        const float position = std::roundf(v * static_cast<float>(kHistBins - 1) / range);
        // Written so that a position that is not a number falls into bin 0 rather than into an undefined
        // conversion.
        const int bin = position >= kHistBins - 1 ? kHistBins - 1
                        : position > 0.0f         ? static_cast<int>(position)
                                                  : 0;
        ++bins[bin];
    }
    // Counts pushes into both rings, empty ones included, so it is not the number of entries in
    // the bins.
    return static_cast<int>(group.pushCount);
}
