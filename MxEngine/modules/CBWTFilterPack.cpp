/*
 * Runs a variable's value through the chain of its id: a moving average, then the Butterworth
 * stages in order. One lock covers every chain, so filtering, set-up and profile access exclude
 * each other, while the last output is read without it. A Butterworth stage can be lent out with
 * temporary settings; the operator's filter then waits in owned, where set-up and the profile
 * still reach it, until the stages are returned.
 */
#include "MxEngine/modules/CBWTFilterPack.h"

#include <mutex>
#include <string>

#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/Text.h"

namespace {

// Ids whose Butterworth stages run the order-8 design.
bool UsesOrder8(int id) {
    // The bounds are inclusive. Ids in the gaps (313 to 315, 352, 353, 394 and 395) keep the
    // default order 4.
    return (id >= 169 && id <= 312) || (id >= 316 && id <= 351) || (id >= 354 && id <= 393) ||
           (id >= 396 && id <= 435);
}

// The result statistics: stage 0 smooths, stages 1 to 3 detrend, except for the X variants, which stay
// low-pass.
bool IsResultStatistic(int id) {
    return id >= 169 && id <= 312;
}

// The EEG variables, whose averaging stage runs at 500 values per second.
bool IsEegStatistic(int id) {
    return id >= 396 && id <= 435;
}

constexpr float kEegRate = 500.0f;

} // namespace

// Reads nothing from the profile: what is set here stays in force after Load wherever an entry is
// missing.
CBWTFilterPack::CBWTFilterPack(CMXEngineConfig* store)
    : chains_(std::make_unique<std::array<Chain, kKeyCount>>()) {
    for (int key = 0; key < kKeyCount; ++key) {
        const int id = key + kKeyBase;
        const std::wstring tag = mxvars::TagName(id);
        Chain& chain = (*chains_)[key];
        chain.average.SetStore(store);
        chain.average.Base().SetName(mx::FormatCW(L"%ls\\%0.2ia", tag.c_str(), kButterworthStages));
        for (int s = 0; s < kButterworthStages; ++s) {
            CBWTFilterMX& stage = chain.stages[s];
            stage.SetStore(store);
            // The name is also the profile path: stage 0 of tag ABC is ABC\01, with its cut-off as
            // entry ff.
            stage.Base().SetName(mx::FormatCW(L"%ls\\%0.2i", tag.c_str(), s + 1));
            if (!UsesOrder8(id))
                continue;
            // Stays off while the cut-off is 0, but from now on counts as designed, so Save writes it.
            stage.Base().SetOrder(8);
            stage.Base().Design(-1.0, -1);
            // The stage index serves as the high-pass flag: 0 is low-pass, a positive index
            // high-pass. The cut-off of -1 keeps the present 0.
            if (IsResultStatistic(id) && tag.back() != L'X')
                stage.Setup(static_cast<float>(CBWTFilterBase::kStageClockHz), -1.0f, s);
        }
        // Without a cut-off the average passes values through; a later cut-off of 10 gives a
        // window of 500 / 10 = 50 values.
        if (IsEegStatistic(id))
            chain.average.Setup(kEegRate, -1.0f, 0);
    }
}

CBWTFilterPack::~CBWTFilterPack() = default;

float CBWTFilterPack::Process(int id, float x) {
    if (!IsChainId(id))
        return x;
    const int key = id - kKeyBase;
    std::lock_guard guard(lock_);
    Chain& chain = (*chains_)[key];
    float v = chain.average.Step(x);
    for (CBWTFilterMX& stage : chain.stages)
        v = stage.Step(v);
    lastOutputs_[key].store(v, std::memory_order_relaxed);
    return v;
}

void CBWTFilterPack::SetStage(int id, int stage, float rate, float cutoff, int highPass, int extra) {
    // Each nested call takes the lock for itself, so Process can run between two ids.
    if (id == -1) {
        for (int each = kFirstId; each <= kLastId; ++each)
            SetStage(each, stage, rate, cutoff, highPass, extra);
        return;
    }
    // The stage number comes from the host through the store, so an unknown one is ignored like an unknown
    // id.
    if (!IsChainId(id) || stage < 0 || stage > kAveragingStage)
        return;
    std::lock_guard guard(lock_);
    Chain& chain = (*chains_)[id - kKeyBase];
    if (stage == kAveragingStage)
        chain.average.Setup(rate, cutoff, highPass);
    else if (const auto& owned = chain.owned[static_cast<std::size_t>(stage)])
        owned->Design(cutoff, highPass); // the operator's set-up, back in place when the stage is returned
    else
        chain.stages[stage].Setup(rate, cutoff, highPass);
}

// Reports the stage as it runs, so a lent stage shows its temporary settings. An unknown id or
// stage gives zeros, and null pointers are skipped.
void CBWTFilterPack::GetStage(int id, int stage, float* rate, float* cutoff, int* highPass, int* active) {
    float stageRate = 0.0f;
    float stageCutoff = 0.0f;
    int stageHighPass = 0;
    int stageActive = 0;
    if (IsChainId(id) && stage >= 0 && stage <= kAveragingStage) {
        // Taken so that a reader never sees a stage half set up.
        std::lock_guard guard(lock_);
        const Chain& chain = (*chains_)[id - kKeyBase];
        if (stage == kAveragingStage) {
            const CBWTFilterAvgMX& average = chain.average;
            stageRate = average.GetRate();
            stageCutoff = average.GetFreq();
            stageHighPass = average.GetHighPass() ? 1 : 0;
            stageActive = average.Base().GetWindowLength() > 1 ? 1 : 0;
        } else {
            const CBWTFilterMX& butterworth = chain.stages[stage];
            stageRate = butterworth.GetRate();
            stageCutoff = butterworth.GetFreq();
            stageHighPass = butterworth.GetHighPass() ? 1 : 0;
            // Can be 0 beside a positive cut-off: 480 at order 8 is designed at about 505 Hz, past
            // half the 1000 Hz clock.
            stageActive = butterworth.Base().IsEnabled() ? 1 : 0;
        }
    }
    if (rate != nullptr)
        *rate = stageRate;
    if (cutoff != nullptr)
        *cutoff = stageCutoff;
    if (highPass != nullptr)
        *highPass = stageHighPass;
    if (active != nullptr)
        *active = stageActive;
}

float CBWTFilterPack::GetLastOutput(int id) {
    return IsChainId(id) ? lastOutputs_[id - kKeyBase].load(std::memory_order_relaxed) : 0.0f;
}

// Only the stage objects know the profile, so the operator's filter is swapped into its stage for
// f and swapped out again. The lock is held throughout, so Process never runs a stage in its
// swapped state.
template <class F> void CBWTFilterPack::WithOwnedStages(F f) {
    std::lock_guard guard(lock_);
    for (int key = kFirstId - kKeyBase; key < kKeyCount; ++key) {
        Chain& chain = (*chains_)[key];
        for (int s = 0; s < kButterworthStages; ++s) {
            std::unique_ptr<CBWTFilterBase>& owned = chain.owned[static_cast<std::size_t>(s)];
            CBWTFilterMX& stage = chain.stages[static_cast<std::size_t>(s)];
            if (owned)
                std::swap(stage.Base(), *owned);
            f(stage);
            // After a Load this puts the newly read set-up into owned, and the lent filter resumes
            // with its running state.
            if (owned)
                std::swap(stage.Base(), *owned);
        }
        f(chain.average);
    }
}

void CBWTFilterPack::Load() {
    WithOwnedStages([](CBWTFilterRegBase& stage) { stage.Load(-1); });
}

void CBWTFilterPack::Save() {
    WithOwnedStages([](CBWTFilterRegBase& stage) { stage.Save(); });
}

void CBWTFilterPack::LendStage(int stage, float cutoff, int highPass) {
    if (stage < 0 || stage >= kButterworthStages)
        return;
    std::lock_guard guard(lock_);
    for (int key = kFirstId - kKeyBase; key < kKeyCount; ++key) {
        Chain& chain = (*chains_)[key];
        CBWTFilterMX& lent = chain.stages[static_cast<std::size_t>(stage)];
        std::unique_ptr<CBWTFilterBase>& owned = chain.owned[static_cast<std::size_t>(stage)];
        // Copied before the set-up below and only once: with an operator's cut-off of 10, lending
        // at 20 and again at 30 still returns 10.
        if (!owned)
            owned = std::make_unique<CBWTFilterBase>(lent.Base());
        lent.Setup(static_cast<float>(CBWTFilterBase::kStageClockHz), cutoff, highPass);
    }
}

void CBWTFilterPack::ReturnStages() {
    std::lock_guard guard(lock_);
    for (int key = kFirstId - kKeyBase; key < kKeyCount; ++key) {
        Chain& chain = (*chains_)[key];
        for (int s = 0; s < kButterworthStages; ++s) {
            std::unique_ptr<CBWTFilterBase>& owned = chain.owned[static_cast<std::size_t>(s)];
            if (owned) {
                // The copy brings back its own history and clock too, so an enabled stage's next
                // step interpolates from the last input it saw itself.
                chain.stages[static_cast<std::size_t>(s)].Base() = *owned;
                // An empty owned marks the stage as not lent: SetStage reaches the stage again,
                // and the next loan takes a new copy.
                owned.reset();
            }
        }
    }
}
