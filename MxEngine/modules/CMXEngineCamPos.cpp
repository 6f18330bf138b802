/*
 * Takes vertical jitter out of successive pictures: a sampled column is compared with the mean of
 * earlier ones, and the best row offset becomes the distance the picture is moved. The column is
 * read before any row moves, so the ring holds positions as they came in, not corrected ones.
 * State carries over between calls, so pictures must arrive in order.
 */
#include "MxEngine/modules/CMXEngineCamPos.h"

#include <cstdint>
#include <limits>

#include "MxEngine/base/MxMemory.h"

namespace {

// Rows at each end that the shifted comparison may reach past.
constexpr int kMargin = CMXEngineCamPos::kLargestShift + 1;

} // namespace

void CMXEngineCamPos::Process(unsigned char* image, int width, int height) {
    if (image == nullptr || width <= 0 || height <= 0)
        return;
    if (height != height_) {
        height_ = height;
        frames_ = 0;
    }
    const auto h = static_cast<std::size_t>(height);
    const auto w = static_cast<std::size_t>(width);
    // The slot being filled is left out of the average below; with 21 frames counted it is slot 1.
    const int k = frames_ % kProfiles;
    mmx_array<int>& current = profiles_[static_cast<std::size_t>(k)];
    current.SetSize(h);
    const std::size_t column = w / 10;
    for (std::size_t i = 0; i < h; ++i)
        current[i] = image[i * w + column];
    if (frames_++ <= kProfiles)
        return;

    shift_ = 0;
    // Below this height no row lies far enough from both ends to be compared at every shift.
    if (height <= 2 * kMargin)
        return;
    mmx_array<int>& average = profiles_[kProfiles];
    average.SetSize(h, true);
    for (int j = 0; j < kProfiles; ++j)
        if (j != k)
            for (std::size_t i = 0; i < h; ++i)
                average[i] += profiles_[static_cast<std::size_t>(j)][i];
    for (std::size_t i = 0; i < h; ++i)
        average[i] /= kProfiles - 1;

    int best = 0;
    std::int64_t smallest = std::numeric_limits<std::int64_t>::max();
    for (int s = -kLargestShift; s < kLargestShift; ++s) {
        std::int64_t d = 0;
        for (int i = kMargin; i < height - kMargin; ++i) {
            const std::int64_t e =
                current[static_cast<std::size_t>(i)] - average[static_cast<std::size_t>(i + s)];
            d += e * e;
        }
        if (d < smallest) {
            smallest = d;
            best = s;
        }
    }
    // Content 3 rows lower than in the average matches at s = -3, so shift_ is 3 and row f takes
    // row f + 3.
    shift_ = -best;
    const int t = shift_;
    // Copying starts at the end the content moves towards, so no source row is overwritten before
    // it is read.
    if (t > 0) {
        for (int f = 0; f <= height - t - 2; ++f)
            MxMemcpy(image + static_cast<std::size_t>(f) * w, image + static_cast<std::size_t>(f + t) * w, w);
    } else if (t < 0) {
        for (int f = height - 1; f >= -t + 1; --f)
            MxMemcpy(image + static_cast<std::size_t>(f) * w, image + static_cast<std::size_t>(f + t) * w, w);
    }
}
