#include "MxEngine/modules/AuraChangeCounts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "MxEngine/modules/MxVector.h"

namespace {

// The rule of ChangeRate for one step: more than 1 apart (a NaN step does not count).
bool Changes(float newer, float older) {
    return std::fabs(older - newer) > 1.0f;
}

// The same for a vector of steps: -1 in the lanes that change, 0 in the others.
mxv::VecI Changes(mxv::VecF newer, mxv::VecF older) {
    return mxv::Abs(older - newer) > mxv::Splat(1.0f);
}

mxv::VecI LoadCounts(const std::int32_t* p) {
    mxv::VecI v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreCounts(std::int32_t* p, mxv::VecI v) {
    std::memcpy(p, &v, sizeof v);
}

// counts[i] += step(a[i], b[i]) - step(c[i], d[i]) over [from, to); without c, only the first step.
void AddSteps(std::int32_t* counts, const float* a, const float* b, const float* c, const float* d,
              std::size_t from, std::size_t to) {
    std::size_t i = from;
    for (; i + mxv::kLanes <= to; i += mxv::kLanes) {
        mxv::VecI v = LoadCounts(counts + i) - Changes(mxv::Load(a + i), mxv::Load(b + i));
        if (c != nullptr)
            v += Changes(mxv::Load(c + i), mxv::Load(d + i));
        StoreCounts(counts + i, v);
    }
    for (; i < to; ++i)
        counts[i] += (Changes(a[i], b[i]) ? 1 : 0) - (c != nullptr && Changes(c[i], d[i]) ? 1 : 0);
}

} // namespace

void AuraChangeCounts::Plan(std::span<const AuraDeltaEntry> ring, int window, int width, int height,
                            std::uint64_t generation) {
    // The window as ChangeRate walks it: from the newest entry down to the one numbered oldest.
    std::vector<AuraDeltaEntry> walk;
    if (!ring.empty()) {
        const std::int64_t oldest = std::max<std::int64_t>(0, ring.front().number - window + 1);
        for (const AuraDeltaEntry& entry : ring) {
            walk.push_back(entry);
            if (entry.number == oldest)
                break;
        }
    }
    const auto same = [](const AuraDeltaEntry& a, const AuraDeltaEntry& b) {
        return a.number == b.number && a.plane == b.plane;
    };
    // The last window behind a new newest entry: whole (while the window fills), or without its oldest entry.
    const std::size_t kept = walk.empty() ? 0 : walk.size() - 1;
    const bool turnedByOne = counted_ && width == width_ && height == height_ && window == window_ &&
                             generation == generation_ && !walk.empty() && !visited_.empty() &&
                             walk.front().number == visited_.front().number + 1 &&
                             (kept == visited_.size() || kept + 1 == visited_.size()) &&
                             std::equal(walk.begin() + 1, walk.end(), visited_.begin(), same);
    afresh_ = !turnedByOne;
    leavingNewer_ = nullptr;
    leavingOlder_ = nullptr;
    if (turnedByOne && kept + 1 == visited_.size()) {
        leavingNewer_ = visited_[visited_.size() - 2].plane;
        leavingOlder_ = visited_.back().plane;
    }
    if (afresh_)
        counts_.SetSize(static_cast<std::size_t>(std::max(width, 0)) *
                        static_cast<std::size_t>(std::max(height, 0)));
    visited_ = std::move(walk);
    width_ = width;
    height_ = height;
    window_ = window;
    generation_ = generation;
    counted_ = !visited_.empty();
}

void AuraChangeCounts::Apply(int first, int end) {
    if (!counted_ || width_ <= 0)
        return;
    const std::size_t from = static_cast<std::size_t>(std::clamp(first, 0, height_)) * width_;
    const std::size_t to = static_cast<std::size_t>(std::clamp(end, 0, height_)) * width_;
    std::int32_t* counts = counts_.data();
    if (afresh_) {
        std::fill(counts + from, counts + to, 0);
        for (std::size_t k = 1; k < visited_.size(); ++k)
            AddSteps(counts, visited_[k - 1].plane, visited_[k].plane, nullptr, nullptr, from, to);
        return;
    }
    if (visited_.size() >= 2)
        AddSteps(counts, visited_[0].plane, visited_[1].plane, leavingNewer_, leavingOlder_, from, to);
}

int AuraChangeCounts::Rate(int x, int y) const {
    if (!counted_ || x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x;
    // The newest entry's step from the 0 before it.
    const int changes = counts_[i] + (Changes(visited_.front().plane[i], 0.0f) ? 1 : 0);
    return changes * 255 / static_cast<int>(visited_.size());
}
