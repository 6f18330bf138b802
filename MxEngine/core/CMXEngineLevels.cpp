// Source set-up (contour, settings apply, new source), motion, the test signal and the state levels.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"

namespace {

constexpr int kFaceContourMode = 4;
constexpr int kFaceGroups = 10;
constexpr int kLargestWindow = 5000;
constexpr int kMotionDefaultLimit = 5;

} // namespace

void CMXEngineBaseCPU::ApplyContour(int count, const int* ids, bool reset) {
    if (count < 0 || (count > 0 && ids == nullptr))
        return;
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
    // The workers' aura step reads the aura objects while the emission holds the ring lock, so they change
    // only under it.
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
        for (auto* vector : {&core.auraA, &core.auraB}) {
            vector->resize(groupCount);
            if (rebuilt)
                for (std::vector<CMXEngineAura6>& group : *vector) {
                    group.resize(slots);
                    for (CMXEngineAura6& aura : group)
                        aura.SetEngine(this);
                }
        }
        groupCount_.store(groups);
    }
    for (int j = 0; j < count; ++j) {
        const auto slot = static_cast<std::size_t>(j);
        MXSourceSlot& source = outputs_[slot];
        source.countVariable = ids[j];
        if (reset) {
            source.floatPlanes->Free();
            source.shortPlanes->Free();
        }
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
}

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
    bool changed = true;
    if (groupCount_.load() == groups) {
        changed = height != h || width != w || n[2] != requested[2] || n[1] != requested[1] ||
                  n[0] != requested[0] || wanted != present || RoadNeedsSetup();
    } else {
        const int windows[] = {MX_VAR_N0, MX_VAR_N1, MX_VAR_N2};
        ApplyContour(3, windows, false);
    }
    int frames = std::max({requested[0], requested[1], requested[2], 2});
    const int turbo = GetFpsTurbo();
    if (turbo > 1)
        frames += turbo + 2;
    if (frames + 1 == ringLength_.load() && !changed)
        return false;
    Reset(true);
    store.PutI1(MX_VAR_N0, requested[0], 0, true);
    store.PutI1(MX_VAR_N1, requested[1], 0, true);
    store.PutI1(MX_VAR_N2, requested[2], 0, true);
    SetupFrameSize(width, height, frames);
    return true;
}

void CMXEngineBaseCPU::TestSignal() {
    const double frequency = store_->F1(MX_VAR_STAT_CFG_SIN);
    const double value = std::sin(engineTimer_.GetTime() * 2.0 * std::numbers::pi * frequency);
    store_->PutF1(MX_VAR_STAT_RES_SIN, static_cast<float>(value), 0, true);
}

void CMXEngineBaseCPU::CheckFilterDisable(int id) {
    if (store_->I1(id) != 0)
        Reset(false);
}

int CMXEngineBaseCPU::UpdateMotion(bool step) {
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_FILTER_MOTION) == 0)
        return 0;
    const bool mx1Off = store.I1(MX_FILTER_DISABLE_MX1) != 0;
    if (step) {
        const bool tenfold = store.I1(MX_FILTER_MOTION_10X) != 0 && !mx1Off;
        int watched = 0;
        if (store.I1(MX_FILTER_DISABLE_A) != 0)
            watched = tenfold ? MX_VAR_STAT_INTEGR1B : MX_VAR_STAT_INTEGR0B;
        else
            watched = tenfold ? MX_VAR_STAT_INTEGR1A : MX_VAR_STAT_INTEGR0A;
        const int old = store.I1(MX_FILTER_MOTION_SET);
        const int next = store.F1(MX_FILTER_MOTION_LEVEL) >= store.F1(watched) ? old + 1 : 0;
        store.PutI(MX_FILTER_MOTION_SET, next, old, 0, true);
    }
    const int window = store.I1(mx1Off ? MX_VAR_N0 : MX_VAR_N1);
    const int limit = window != 0 ? window / 2 : kMotionDefaultLimit;
    const int count = store.I1(MX_FILTER_MOTION_SET);
    return count == limit ? 2 : count > limit ? 1 : 0;
}

void CMXEngineBaseCPU::MotionAutoReset() {
    if (store_->I1(MX_FILTER_MOTION_AUTO_RESET) != 0 && UpdateMotion(true) == 2)
        Reset(false);
}

void CMXEngineBaseCPU::NewSource() {
    // Placeholder: the sound module's levels are reset here once it exists.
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
}

// Placeholder: the state levels are built with the statistics modules.
float CMXEngineBaseCPU::CombineLevels(float, float, float) {
    return 0.0f;
}
// Placeholder: built with the statistics modules.
float CMXEngineBaseCPU::UpdateState(int) {
    return 0.0f;
}
// Placeholder: built with the statistics modules.
float CMXEngineBaseCPU::UpdateMacroLevels(int) {
    return 0.0f;
}
// Placeholder: built with the statistics modules.
void CMXEngineBaseCPU::UpdateStatResults(int) {}
