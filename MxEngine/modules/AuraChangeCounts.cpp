#include "MxEngine/modules/AuraChangeCounts.h"

#include <algorithm>
#include <cmath>

namespace {

// The rule of ChangeRate for one step: more than 1 apart (a NaN step does not count).
bool Changes(float newer, float older) {
    return std::fabs(older - newer) > 1.0f;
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
    std::uint16_t* counts = counts_.data();
    if (afresh_) {
        std::fill(counts + from, counts + to, std::uint16_t{0});
        for (std::size_t k = 1; k < visited_.size(); ++k) {
            const float* newer = visited_[k - 1].plane;
            const float* older = visited_[k].plane;
            for (std::size_t i = from; i < to; ++i)
                counts[i] = static_cast<std::uint16_t>(counts[i] + Changes(newer[i], older[i]));
        }
        return;
    }
    if (visited_.size() < 2)
        return;
    const float* newest = visited_[0].plane;
    const float* next = visited_[1].plane;
    if (leavingNewer_ == nullptr) {
        for (std::size_t i = from; i < to; ++i)
            counts[i] = static_cast<std::uint16_t>(counts[i] + Changes(newest[i], next[i]));
        return;
    }
    for (std::size_t i = from; i < to; ++i)
        counts[i] = static_cast<std::uint16_t>(counts[i] + Changes(newest[i], next[i]) -
                                               Changes(leavingNewer_[i], leavingOlder_[i]));
}

int AuraChangeCounts::Rate(int x, int y) const {
    if (!counted_ || x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x;
    // The newest entry's step from the 0 before it.
    const int changes = counts_[i] + (Changes(visited_.front().plane[i], 0.0f) ? 1 : 0);
    return changes * 255 / static_cast<int>(visited_.size());
}
