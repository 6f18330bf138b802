// The delta ring of the change counts' tests, shared by the plain tests and the thread tests so that both
// turn the ring exactly as the engine does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "MxEngine/modules/AuraStatLines.h"

namespace auratest {

// A ring of planes, newest first, numbered as the engine numbers them: every plane of a rebuilt ring gets
// the frame count, and each turn moves the oldest plane to the front with the next number.
class DeltaRing {
public:
    DeltaRing(int entries, int width, int height) : width_(width), height_(height) { Rebuild(entries, 0); }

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

} // namespace auratest
