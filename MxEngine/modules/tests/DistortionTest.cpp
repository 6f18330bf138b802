// The distortion of the result pictures: buffers only while it is on, unwarped copies before the fifth frame,
// the identity warp with all statistics at 0, the factor limits, the edge centre and a stretch by pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/AuraStatBlock.h"
#include "MxEngine/modules/CMXEngineDistortion.h"

namespace {

// Drives the distortion module in two ways: whole passes through an engine from TestHost, and
// direct calls of the static helpers Factor, EdgeCentre and Warp. In a whole pass the config store
// supplies size, frame number, switch and statistics, Setup makes the buffers for the listed ids,
// a test fills one, and Process writes a range of rows from it to the output. Setup has to follow
// a change of size or switch before Buffer shows its effect. Every test picture carries its own
// coordinates in its pixels, so a comparison tells where a pixel came from.
constexpr int kW = 20;
constexpr int kH = 10;
// The eight factors of a warp that moves nothing; a test changes one of them to stretch one part
// alone.
const float kOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// Each pixel names its row and column.
std::vector<std::uint32_t> Named(int width, int height) {
    // Row in the upper 16 bits, column in the lower: row 2, column 5 is 0x00020005. The pixel at
    // 0, 0 is 0 and looks like a cleared output pixel.
    std::vector<std::uint32_t> p(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint32_t>(y << 16 | x);
    return p;
}

class Distortion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.CreateEngine(), nullptr);
        store = host.Engine()->GetConfig();
        store->PutI(MX_VAR_SIZE, kW, kH, 0, false);
        // Frame 10 is past the early frames that are copied unwarped, so a test that wants the
        // copy sets a smaller number itself.
        store->PutI1(MX_VAR_NFRAME, 10, 0, false);
        module = std::make_unique<CMXEngineDistortion>(host.Engine());
    }
    // The buffer of id filled with named pixels.
    std::uint32_t* Fill(int id) {
        // Null for an id without a buffer, and nothing is written then. The copy is kW x kH
        // pixels, so the size in the store must still be that one when Setup runs.
        std::uint32_t* buffer = module->Buffer(id);
        if (buffer != nullptr) {
            const std::vector<std::uint32_t> named = Named(kW, kH);
            std::copy(named.begin(), named.end(), buffer);
        }
        return buffer;
    }

    TestHost host;
    CMXEngineConfig* store = nullptr;
    // Declared after host, so it is destroyed first, while the engine it was built on still
    // exists.
    std::unique_ptr<CMXEngineDistortion> module;
};

TEST_F(Distortion, BuffersOnlyWhileOn) {
    // The 7s show at the end that a refused Process left the output alone.
    std::vector<std::uint32_t> out(kW * kH, 7u);
    store->PutI1(MX_FILTER_DISTORTION, 0, 0, false);
    module->Setup(std::vector<int>{1, 2});
    EXPECT_EQ(module->Buffer(1), nullptr);
    EXPECT_FALSE(module->Process(1, out.data(), 0, kH));
    store->PutI1(MX_FILTER_DISTORTION, 1, 0, false);
    module->Setup(std::vector<int>{1, 2});
    EXPECT_NE(module->Buffer(1), nullptr);
    EXPECT_NE(module->Buffer(2), nullptr);
    EXPECT_EQ(module->Buffer(4), nullptr);
    EXPECT_NE(module->Buffer(1), module->Buffer(2));
    // The switch is still on here, so the missing buffer comes from the negative width alone.
    store->PutI(MX_VAR_SIZE, -5, kH, 0, false);
    module->Setup(std::vector<int>{1});
    EXPECT_EQ(module->Buffer(1), nullptr);
    // The good size comes back first, so that the last null is due to the switch and not to the
    // size.
    store->PutI(MX_VAR_SIZE, kW, kH, 0, false);
    store->PutI1(MX_FILTER_DISTORTION, 0, 0, false);
    module->Setup(std::vector<int>{1});
    EXPECT_EQ(module->Buffer(1), nullptr);
    EXPECT_EQ(out, std::vector<std::uint32_t>(kW * kH, 7u));
}

TEST_F(Distortion, EarlyFramesAndStopsAreCopiedUnwarped) {
    store->PutI1(MX_FILTER_DISTORTION, 1, 0, false);
    // Statistics far from their targets: the warp would move pixels.
    for (const int id : {MX_VAR_STAT_RES_P17, MX_VAR_STAT_RES_P19, MX_VAR_STAT_RES_P7})
        store->PutF1(id, 5.0f, 0, false);
    module->Setup(std::vector<int>{1});
    Fill(1);
    const std::vector<std::uint32_t> named = Named(kW, kH);
    std::vector<std::uint32_t> out(kW * kH, 0u);
    // Frame 4 is the last one copied and frame 5 the first one warped, with the same buffer and
    // statistics for both.
    store->PutI1(MX_VAR_NFRAME, 4, 0, false);
    ASSERT_TRUE(module->Process(1, out.data(), 0, kH));
    EXPECT_EQ(out, named);
    store->PutI1(MX_VAR_NFRAME, 5, 0, false);
    ASSERT_TRUE(module->Process(1, out.data(), 0, kH));
    EXPECT_NE(out, named);
    *host.Engine()->GetStateCell2() = 1; // a stop is requested
    std::fill(out.begin(), out.end(), 0u);
    // The end row is exclusive. Column 0 of rows 3 and 4 holds 3 << 16 and 4 << 16, neither of
    // them 0, so a row that was not copied shows.
    ASSERT_TRUE(module->Process(1, out.data(), 3, 5)); // rows 3 and 4 only
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(out[static_cast<std::size_t>(y * kW)],
                  y == 3 || y == 4 ? named[static_cast<std::size_t>(y * kW)] : 0u);
    *host.Engine()->GetStateCell2() = 0;
}

TEST_F(Distortion, AllStatisticsAtZeroGiveTheIdentity) {
    store->PutI1(MX_FILTER_DISTORTION, 1, 0, false);
    module->Setup(std::vector<int>{2});
    Fill(2);
    std::vector<std::uint32_t> out(kW * kH, 0u);
    ASSERT_TRUE(module->Process(2, out.data(), 0, kH));
    EXPECT_EQ(out, Named(kW, kH));
    // Rows past the picture are not written.
    ASSERT_TRUE(module->Process(2, out.data(), -3, kH + 5));
    // Still the same picture: a range of -3 to 15 acts as 0 to 10.
    EXPECT_EQ(out, Named(kW, kH));
}

TEST(DistortionFactor, PulledTowardsOneNearTheTargetAndLimitedBySpread) {
    const CMXEngineDistortion::Centre middle{0.5f, 0.5f, 0.1f};
    const CMXEngineDistortion::Centre corner{0.0f, 0.0f, 0.5f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value, target;
        CMXEngineDistortion::Centre centre;
        float want;
    };
    // The wanted factor is 1 - |value - target|: 0.9 against 0.7 gives 0.8. It is held from below
    // by spread / distance to the farthest corner: 5.0 gives -3.3, raised to 0.1 / 0.707 = 0.141
    // from the middle. A NaN spread sets no limit, so -3.3 stays.
    for (const Case& c : std::vector<Case>{
             {0.0f, 0.7f, middle, 1.0f}, // 0 or less: 1
             {-2.0f, 0.7f, middle, 1.0f},
             {0.7f, 0.7f, middle, 1.0f}, // at the target
             {nan, 0.7f, middle, 1.0f},
             {inf, 0.7f, middle, 1.0f},
             {0.6f, 0.7f, middle, 0.9f},
             {0.9f, 0.7f, middle, 0.8f},
             {5.0f, 0.7f, middle, 0.1f / std::sqrt(0.5f)}, // limited by spread / distance to the corners
             {5.0f, 0.7f, corner, 0.5f / std::sqrt(2.0f)},
             {5.0f, 0.7f, {0.5f, 0.5f, nan}, -3.3f},
         }) {
        EXPECT_NEAR(CMXEngineDistortion::Factor(c.value, c.target, c.centre), c.want, 1e-5f)
            << c.value << " centre " << c.centre.x;
    }
}

TEST(DistortionCentre, MeanOfTheEdgesAndTheirSpread) {
    // Without statistics the centre is the middle pixel index as a share of the size, (15 - 1) / 2
    // / 15 and (9 - 1) / 2 / 9, and the spread is 1.
    const CMXEngineDistortion::Centre none = CMXEngineDistortion::EdgeCentre(nullptr, 15, 9);
    EXPECT_FLOAT_EQ(none.x, 7.0f / 15.0f);
    EXPECT_FLOAT_EQ(none.y, 4.0f / 9.0f);
    EXPECT_FLOAT_EQ(none.spread, 1.0f);

    AuraStatBlock block;
    block.lines.SetSize(kH, true);
    for (int i = 0; i < kH; ++i) {
        block.lines[static_cast<std::size_t>(i)].leftEdge = i < 8 ? 4 : -1;
        block.lines[static_cast<std::size_t>(i)].rightEdge = i < 8 ? 12 : -1;
    }
    // Rows 8 and 9 have no edges (both -1, equal): rows 0-7 give x 4 and 12 each.
    const CMXEngineDistortion::Centre c = CMXEngineDistortion::EdgeCentre(&block, kW, kH);
    // The mean of columns 4 and 12 is 8, and the mean of rows 0 to 7 is 3.5; each is divided by
    // its own side of the picture.
    EXPECT_FLOAT_EQ(c.x, 8.0f / kW);
    EXPECT_FLOAT_EQ(c.y, 3.5f / kH);
    double distances = 0.0;
    // Both edges of a row lie 4 columns from the centre, hence the 16 under the root and the
    // factor 2.
    for (int i = 0; i < 8; ++i)
        distances += 2.0 * std::sqrt(16.0 + (i - 3.5) * (i - 3.5));
    // Eight rows with two edges make 16 points; their mean distance in pixels is divided by the
    // height.
    EXPECT_NEAR(c.spread, distances / (16.0 * kH), 1e-6);
}

TEST(DistortionWarp, StretchesOneSideByPixels) {
    const std::vector<std::uint32_t> from = Named(kW, kH);
    std::vector<std::uint32_t> to(from.size(), 0u);
    const CMXEngineDistortion::Centre centre{0.5f, 0.5f, 1.0f};
    CMXEngineDistortion::Warp(from.data(), to.data(), kW, kH, 0, kH, kOnes, centre);
    EXPECT_EQ(to, from);

    // k5 halves the part right of the centre: column j there takes column 10 + (j - 10) / 2.
    float k[8] = {1, 1, 1, 1, 0.5f, 1, 1, 1};
    // Only rows 2 and 3 are warped again; the others must keep what the first warp wrote.
    CMXEngineDistortion::Warp(from.data(), to.data(), kW, kH, 2, 4, k, centre);
    // Even columns only: there (x - 10) / 2 is a whole number, so the source column needs no
    // rounding. Column 14 takes column 12, and 18 takes 14.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; x += 2) {
            const std::uint32_t got = to[static_cast<std::size_t>(y * kW + x)];
            if (y < 2 || y >= 4) {
                EXPECT_EQ(got, from[static_cast<std::size_t>(y * kW + x)])
                    << x << "," << y; // not warped again
                continue;
            }
            const int column = x > 10 ? 10 + (x - 10) / 2 : x;
            EXPECT_EQ(got, static_cast<std::uint32_t>(y << 16 | column)) << x << "," << y;
        }
}

} // namespace
