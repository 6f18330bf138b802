// The change counts against ChangeRate: a delta ring that turns frame by frame as the engine turns it, with
// the window filling, full, reset, changed, restarted numbering and a new size, and every pixel's rate
// compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "MxEngine/modules/AuraChangeCounts.h"

namespace {

// A ring of planes, newest first, numbered as the engine numbers them: every plane of a rebuilt ring gets
// the frame count, and each turn moves the oldest plane to the front with the next number.
class Ring {
public:
    Ring(int entries, int width, int height) : width_(width), height_(height) { Rebuild(entries, 0); }

    void Rebuild(int entries, std::int64_t number) {
        planes_.assign(static_cast<std::size_t>(entries), std::vector<float>(Pixels(), 0.0f));
        numbers_.assign(static_cast<std::size_t>(entries), number);
        order_.resize(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i)
            order_[static_cast<std::size_t>(i)] = i;
    }
    // The newest plane becomes the oldest one's, numbered number, filled with values of small steps, some
    // across 1 and some exactly 1 (which does not count), and a NaN now and then.
    void Turn(std::int64_t number, std::mt19937& random) {
        std::rotate(order_.begin(), order_.end() - 1, order_.end());
        numbers_[static_cast<std::size_t>(order_.front())] = number;
        std::vector<float>& plane = planes_[static_cast<std::size_t>(order_.front())];
        std::uniform_int_distribution<int> pick(0, 9);
        for (float& v : plane) {
            const int k = pick(random);
            v = k == 9 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(k) * 0.5f;
        }
    }
    void Clear() {
        for (auto& plane : planes_)
            std::fill(plane.begin(), plane.end(), 0.0f);
    }
    std::vector<AuraDeltaEntry> View() const {
        std::vector<AuraDeltaEntry> view;
        for (const int i : order_)
            view.push_back(
                {numbers_[static_cast<std::size_t>(i)], planes_[static_cast<std::size_t>(i)].data()});
        return view;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    std::size_t Pixels() const {
        return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    }

    int width_;
    int height_;
    std::vector<std::vector<float>> planes_;
    std::vector<std::int64_t> numbers_;
    std::vector<int> order_;
};

TEST(AuraChangeCounts, AnswerAsChangeRateWalksTheRing) {
    std::mt19937 random(7);
    Ring ring(12, 24, 10);
    AuraChangeCounts counts;
    std::uint64_t generation = 0;
    int window = 6;
    std::int64_t frame = 0;
    const auto check = [&](const char* what) {
        const std::vector<AuraDeltaEntry> view = ring.View();
        counts.Plan(view, window, ring.Width(), ring.Height(), generation);
        // Two bands, the lower one first.
        counts.Apply(4, ring.Height());
        counts.Apply(0, 4);
        for (int y = -1; y <= ring.Height(); ++y)
            for (int x = -1; x <= ring.Width(); ++x)
                ASSERT_EQ(counts.Rate(x, y), ChangeRate(view, window, ring.Width(), ring.Height(), x, y))
                    << what << " frame " << frame << " at " << x << "," << y;
    };
    for (int i = 0; i < 20; ++i, ++frame) { // the window fills, then stays full
        ring.Turn(frame, random);
        check("turning");
    }
    ring.Clear(); // an engine reset clears the planes and keeps their numbers
    ++generation;
    check("after a reset");
    for (int i = 0; i < 3; ++i, ++frame) {
        ring.Turn(frame, random);
        check("after a reset, turning");
    }
    window = 9; // another window without a rebuild
    check("another window");
    for (int i = 0; i < 4; ++i, ++frame) {
        ring.Turn(frame, random);
        check("the other window, turning");
    }
    frame = 0; // a new source counts frames from 0 again
    for (int i = 0; i < 12; ++i, ++frame) {
        ring.Turn(frame, random);
        check("numbers from 0 again");
    }
    ++frame; // a frame that was not counted
    ring.Turn(frame++, random);
    check("a gap in the numbers");
    ring = Ring(10, 16, 8); // a rebuild at a new size
    ++generation;
    frame = 0;
    for (int i = 0; i < 12; ++i, ++frame) {
        ring.Turn(frame, random);
        check("new size");
    }
    counts.Forget(); // a frame the counts missed
    ring.Turn(frame++, random);
    check("after a missed frame");
    EXPECT_EQ(counts.Rate(0, 0), ChangeRate(ring.View(), window, 16, 8, 0, 0));
}

TEST(AuraChangeCounts, AnEmptyRingOrNoPlanRatesZero) {
    AuraChangeCounts counts;
    EXPECT_EQ(counts.Rate(0, 0), 0);
    counts.Plan({}, 5, 8, 8, 0);
    counts.Apply(0, 8);
    EXPECT_EQ(counts.Rate(1, 1), 0);
}

} // namespace
