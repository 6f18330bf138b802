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

using NarrowCounts = std::uint16_t __attribute__((vector_size(mxv::kLanes * 2)));

mxv::VecI LoadCounts(const std::uint16_t* p) {
    NarrowCounts v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, mxv::VecI);
}

// Exact: a count is never above the window's steps, which the narrow counts are kept for only while they fit.
void StoreCounts(std::uint16_t* p, mxv::VecI v) {
    const NarrowCounts narrow = __builtin_convertvector(v, NarrowCounts);
    std::memcpy(p, &narrow, sizeof narrow);
}

// Bit j of a byte for lane j of the vectors that make up its eight pixels.
mxv::VecI LaneBitWeights() {
    mxv::VecI weights{};
    for (int j = 0; j < mxv::kLanes; ++j)
        weights[j] = 1 << j;
    return weights;
}

// -1 in the lanes whose bit of bits is set, 0 in the others. The test is made on floats: the 256-bit build
// has no 256-bit integer comparison, and the compiler made one of a lane at a time.
mxv::VecI LaneMask(int bits, mxv::VecI weights) {
    const mxv::VecF set = __builtin_convertvector(mxv::SplatI(bits) & weights, mxv::VecF);
    return set != mxv::VecF{};
}

// One row of width pixels: counts[x] += step(newer[x], older[x]) - the leaving step's mark at x (none without
// leaving), and the new step's marks into marks. leaving may be marks itself: each byte is read before it is
// written.
template <class Count>
void CountStepRow(Count* counts, const float* newer, const float* older, const std::uint8_t* leaving,
                  std::uint8_t* marks, int width) {
    constexpr int kVectorsPerByte = 8 / mxv::kLanes;
    const mxv::VecI weights = LaneBitWeights();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const int left = leaving != nullptr ? leaving[x / 8] : 0;
        int changed = 0;
        for (int v = 0; v < kVectorsPerByte; ++v) {
            const int at = x + v * mxv::kLanes;
            const mxv::VecI step = Changes(mxv::Load(newer + at), mxv::Load(older + at));
            const mxv::VecI gone = LaneMask(left >> (v * mxv::kLanes), weights);
            StoreCounts(counts + at, LoadCounts(counts + at) - step + gone);
            changed |= mxv::LaneBits(step) << (v * mxv::kLanes);
        }
        marks[x / 8] = static_cast<std::uint8_t>(changed);
    }
    if (x == width)
        return;
    const int left = leaving != nullptr ? leaving[x / 8] : 0;
    int changed = 0;
    for (int j = 0; x + j < width; ++j) {
        const int step = Changes(newer[x + j], older[x + j]) ? 1 : 0;
        counts[x + j] = static_cast<Count>(counts[x + j] + step - (left >> j & 1));
        changed |= step << j;
    }
    marks[x / 8] = static_cast<std::uint8_t>(changed);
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
    const std::size_t steps = walk.size() > 1 ? walk.size() - 1 : 0;
    afresh_ = !turnedByOne || (!wide_ && steps > kNarrowSteps);
    // While the window fills, the newest step comes in beside the others; once it is full, it takes the
    // place of the oldest step's marks.
    leaving_ = !afresh_ && kept + 1 == visited_.size() && steps > 0;
    if (afresh_) {
        const std::size_t pixels =
            static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
        wide_ = steps > kNarrowSteps;
        narrowCounts_.SetSize(wide_ ? 0 : pixels);
        wideCounts_.SetSize(wide_ ? pixels : 0);
        rowBytes_ = (static_cast<std::size_t>(std::max(width, 0)) + 7) / 8;
        const std::size_t planeBytes = rowBytes_ * static_cast<std::size_t>(std::max(height, 0));
        if (planeBytes != markPlaneBytes_)
            marks_.clear();
        markPlaneBytes_ = planeBytes;
        marks_.resize(steps);
        for (std::unique_ptr<std::uint8_t[]>& plane : marks_)
            if (!plane)
                plane = std::make_unique_for_overwrite<std::uint8_t[]>(planeBytes);
    } else if (leaving_) {
        marks_.push_front(std::move(marks_.back()));
        marks_.pop_back();
    } else if (steps > marks_.size()) {
        marks_.push_front(std::make_unique_for_overwrite<std::uint8_t[]>(markPlaneBytes_));
    }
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
    if (wide_)
        CountRows(wideCounts_.data(), first, end);
    else
        CountRows(narrowCounts_.data(), first, end);
}

template <class Count> void AuraChangeCounts::CountRows(Count* all, int first, int end) {
    const std::size_t width = static_cast<std::size_t>(width_);
    for (int y = std::clamp(first, 0, height_); y < std::clamp(end, 0, height_); ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * width;
        const std::size_t markRow = static_cast<std::size_t>(y) * rowBytes_;
        Count* counts = all + row;
        if (afresh_) {
            std::fill(counts, counts + width, 0);
            for (std::size_t k = 1; k < visited_.size(); ++k)
                CountStepRow(counts, visited_[k - 1].plane + row, visited_[k].plane + row, nullptr,
                             marks_[k - 1].get() + markRow, width_);
        } else if (visited_.size() >= 2) {
            std::uint8_t* marks = marks_.front().get() + markRow;
            CountStepRow(counts, visited_[0].plane + row, visited_[1].plane + row, leaving_ ? marks : nullptr,
                         marks, width_);
        }
    }
}

int AuraChangeCounts::Rate(int x, int y) const {
    if (!counted_ || x < 0 || x >= width_ || y < 0 || y >= height_)
        return 0;
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x;
    // The newest entry's step from the 0 before it.
    const int counted = wide_ ? wideCounts_[i] : narrowCounts_[i];
    const int changes = counted + (Changes(visited_.front().plane[i], 0.0f) ? 1 : 0);
    return changes * 255 / static_cast<int>(visited_.size());
}

std::uint64_t AuraChangeCounts::Bytes() const {
    return narrowCounts_.ReservedBytes() + wideCounts_.ReservedBytes() + marks_.size() * markPlaneBytes_;
}
