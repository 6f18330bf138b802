// The worker stages of the emission, through the engine: the window planes of every source slot against a
// brute-force sum of the last deltas, the 16-bit images and the centroid variables against the result planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"

namespace {

using roadtest::MovingWaves;
using roadtest::RoadEngine;
using roadtest::RoadSettings;

// Both tests feed frames of this size. It also decides where a reference delta can be nonzero,
// which is rows 2 to 13.
constexpr int kWidth = 24;
constexpr int kHeight = 16;

using Plane = std::vector<float>;

// The delta rule with the default settings (lower bound 8, no stretch, contrast damping 4), rows 2 .. H - 3.
Plane ReferenceDelta(const Plane& cur, const Plane& old) {
    Plane out(cur.size(), 0.0f);
    // Leaving out two rows at the top and bottom keeps y + dy inside the plane without a clamp.
    // Columns are not left out, so the neighbour loop clamps x instead.
    for (int y = 2; y < kHeight - 2; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float c = cur[static_cast<std::size_t>(y * kWidth + x)];
            const float d = std::fabs(c - old[static_cast<std::size_t>(y * kWidth + x)]);
            // The bound applies to the raw difference, before damping, so a value that passes here
            // may still end below 8.
            float v = d >= 8.0f ? d : 0.0f;
            float hi = c, lo = c;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = std::max(x - 1, 0); dx <= std::min(x + 1, kWidth - 1); ++dx) {
                    hi = std::max(hi, cur[static_cast<std::size_t>((y + dy) * kWidth + dx)]);
                    lo = std::min(lo, cur[static_cast<std::size_t>((y + dy) * kWidth + dx)]);
                }
            // The largest step from the pixel to its 3x3 neighbourhood damps the delta. A
            // difference of 20 beside a contrast of 10 gives 20 * (255 - 40) / 255, about 16.9;
            // from a contrast of 63.75 upwards the result is 0.
            v = v * (255.0f - std::min(std::max(hi - c, c - lo) * 4.0f, 255.0f)) / 255.0f;
            out[static_cast<std::size_t>(y * kWidth + x)] = v;
        }
    return out;
}

// Keeps its own history of grey frames and deltas, one entry per emitted frame, and sums each
// slot's window from scratch after every emission, so an error that builds up over frames shows at
// the first frame it touches.
TEST(WorkerStepsEngine, WindowPlanesEqualABruteForceSumOfTheLastDeltas) {
    RoadSettings settings;
    settings.windows[0] = 3;
    settings.windows[1] = 4;
    settings.windows[2] = 1; // a window of one frame holds no frame pair: its planes stay 0
    RoadEngine road(settings);
    road.store->PutI1(MX_FILTER_SP, 0, 0, false); // the isolated-point filter would change the result planes
    const int windows[3] = {3, 4, 1};
    const float threshold = road.F1(MX_VAR_TH);
    const float amplitude = road.F1(MX_FILTER_AM);
    ASSERT_EQ(threshold, 2.0f);
    ASSERT_EQ(amplitude, 16.0f);

    std::vector<Plane> greys;
    std::vector<Plane> deltas;
    for (int input = 0; input < 14; ++input) {
        const auto frame = MovingWaves(kWidth, kHeight, input);
        const int before = road.I1(MX_VAR_NFRAME);
        ASSERT_TRUE(road.Feed(frame, kWidth, kHeight, 8, 0.04 * (input + 1)));
        if (road.I1(MX_VAR_NFRAME) == before)
            continue; // the first input frames start the road and are not emitted
        ASSERT_EQ(road.I1(MX_VAR_NFRAME), before + 1);
        // The counter before the feed is also this frame's index in greys and deltas, so both must
        // grow by one entry per emitted frame.
        const int k = before; // frames emitted so far
        greys.emplace_back(frame.begin(), frame.end());
        const Plane old = k >= 1 ? greys[static_cast<std::size_t>(k - 1)] : Plane(greys.back().size(), 0.0f);
        // No frame pair until more frames than the frame step were counted.
        deltas.push_back(k > 1 ? ReferenceDelta(greys.back(), old) : Plane(old.size(), 0.0f));

        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE("emitted frame " + std::to_string(k) + ", slot " + std::to_string(s));
            const int n = windows[s];
            // A window of n frames holds n - 1 deltas: with n = 3 and k = 5 the sum runs over
            // deltas 4 and 5. While the window is still filling it starts at 0. With n = 1, first
            // is k + 1 and the loop below adds nothing.
            const int first = k - n + 1 >= 0 ? k - n + 2 : 0;
            // For n = 4, frame 1 divides by 2 and frame 3 onwards by 3. The outer max keeps the
            // one-frame window from dividing by zero.
            const int divisor = std::max(k - n + 1 < 0 ? k + 1 : n - 1, 1);
            const float scaleA = amplitude / static_cast<float>(divisor);
            const float scaleB = 255.0f / static_cast<float>(divisor);
            const float* aSum = road.Plane(s, 0);
            const float* bCount = road.Plane(s, 1);
            const float* aResult = road.Plane(s, 2);
            const float* bResult = road.Plane(s, 3);
            for (std::size_t p = 0; p < old.size(); ++p) {
                float sum = 0.0f;
                float count = 0.0f;
                for (int j = first; j <= k; ++j) {
                    sum += deltas[static_cast<std::size_t>(j)][p];
                    // The comparison adds 1 for each nonzero delta, whatever its size.
                    count += deltas[static_cast<std::size_t>(j)][p] != 0.0f;
                }
                // Float sums depend on the order of the additions, so A gets a tolerance. The
                // counts are small whole numbers and must match exactly.
                ASSERT_NEAR(aSum[p], sum, 1e-3f) << p;
                ASSERT_EQ(bCount[p], count) << p;
                const float a = sum * scaleA;
                const float b = count * scaleB;
                // The threshold applies after scaling. With n = 3 the scale is 8, so a sum of 0.2
                // becomes 1.6 and is cleared, while 0.3 becomes 2.4 and stays.
                ASSERT_NEAR(aResult[p], a < threshold ? 0.0f : a, 1e-2f) << p;
                ASSERT_EQ(bResult[p], b < threshold ? 0.0f : b) << p;
                ASSERT_TRUE(std::isfinite(aResult[p]));
            }
            if (k < n - 1) { // the first frames of a window divide by the frames seen so far
                EXPECT_EQ(scaleB, 255.0f / static_cast<float>(k + 1));
            }
        }
    }
    ASSERT_EQ(greys.size(), 10u); // inputs 5 .. 14
    // The moving waves leave traces in the full windows.
    float total = 0.0f;
    // Planes of zeros would satisfy the comparisons above as well, so the last count plane of slot
    // 0 must hold something.
    for (std::size_t p = 0; p < greys.back().size(); ++p)
        total += road.Plane(0, 1)[p];
    EXPECT_GT(total, 0.0f);
}

// Takes the result planes as given and derives the images and centroids from them, for the A and B
// halves of each slot after the last feed.
TEST(WorkerStepsEngine, ImagesAndCentroidVariablesFollowTheResultPlanes) {
    RoadEngine road;
    for (int input = 0; input < 12; ++input)
        ASSERT_TRUE(road.Feed(MovingWaves(kWidth, kHeight, input), kWidth, kHeight, 8, 0.04 * (input + 1)));
    ASSERT_GT(road.I1(MX_VAR_NFRAME), 3);
    int updated = 0;
    for (int s = 0; s < 3; ++s)
        for (int half = 0; half < 2; ++half) {
            SCOPED_TRACE("slot " + std::to_string(s) + (half ? " B" : " A"));
            const float* plane = road.Plane(s, 2 + half);
            const short* image = road.Image(s, half);
            std::vector<double> columns(kWidth, 0.0), rows(kHeight, 0.0);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const float v = std::min(plane[y * kWidth + x], 255.0f);
                    // Values are capped at 255 before rounding. In the default rounding mode
                    // nearbyint takes ties to the even number, so 127.5 becomes 128 and 126.5
                    // becomes 126.
                    ASSERT_EQ(image[y * kWidth + x], static_cast<short>(std::nearbyint(v))) << x << "," << y;
                    // The constant divisors cancel in the centroid quotients, so they affect only
                    // the size of the sums.
                    columns[static_cast<std::size_t>(x)] += v / kWidth;
                    rows[static_cast<std::size_t>(y)] += v / kHeight;
                }
            double cs = 0.0, cw = 0.0, rs = 0.0, rw = 0.0;
            for (int x = 0; x < kWidth; ++x) {
                cs += columns[static_cast<std::size_t>(x)];
                // Each column index is weighted by its sum: weight 1 at x = 4 and 3 at x = 8 give
                // 28 / 4 = 7.
                cw += x * columns[static_cast<std::size_t>(x)];
            }
            for (int y = 0; y < kHeight; ++y) {
                rs += rows[static_cast<std::size_t>(y)];
                rw += y * rows[static_cast<std::size_t>(y)];
            }
            // A plane without any value has no centroid, and the quotients below would divide by
            // zero.
            if (cs == 0.0 || rs == 0.0)
                continue;
            ++updated;
            const tagMX_VAR v =
                *road.store->GetVar((half ? MX_VAR_HIST_CX_AVG_B0 : MX_VAR_HIST_CX_AVG_A0) + s, 0);
            EXPECT_NEAR(v.f1, cw / cs, 1e-3);
            EXPECT_NEAR(v.f2, rw / rs, 1e-3);
            // Adding 0.5 and truncating rounds halves up, which works because the coordinates are
            // not negative.
            EXPECT_EQ(v.i1, static_cast<int>(cw / cs + 0.5));
            EXPECT_EQ(v.i2, static_cast<int>(rw / rs + 0.5));
        }
    // At least four of the six planes must have been compared, so the skip above cannot leave the
    // test without substance.
    EXPECT_GE(updated, 4);
}

} // namespace
