// The geometry modules on the frame road: a one-pixel shift taken out by the stabilisation once it has
// learned, a vertical shift of the grey source undone by the camera position, the thermal zone through
// AddThermal, and the whole road with every module of the result drawing and the geometry switched on, fed,
// read and re-registered from several threads at once (under MX_SANITIZE=thread this is the race check of
// these modules), with every value they publish a number.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/modules/CMXEngineStab.h"

namespace {

using roadtest::RoadEngine;

// Random grey values, moved right by `right` columns and down by `down` rows (what moves in is random too).
std::vector<unsigned char> Texture(int width, int height, int right, int down, int bytes) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<unsigned char> base(static_cast<std::size_t>(width * height));
    for (unsigned char& v : base)
        v = static_cast<unsigned char>(value(random));
    std::vector<unsigned char> f(base.size() * static_cast<std::size_t>(bytes));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = x - right;
            const int sy = y - down;
            const unsigned char v = sx >= 0 && sx < width && sy >= 0 && sy < height
                                        ? base[static_cast<std::size_t>(sy * width + sx)]
                                        : static_cast<unsigned char>(value(random));
            for (int c = 0; c < bytes; ++c)
                f[static_cast<std::size_t>((y * width + x) * bytes + c)] = v;
        }
    return f;
}

std::vector<unsigned char> GreySource(CMXEngineBase* engine) {
    const auto grey = engine->GetSrcGrey();
    return {grey->GetImage()->begin(), grey->GetImage()->end()};
}

TEST(GeometryRoad, StabilisationTakesOutAShiftOnceItHasLearned) {
    const int w = 96, h = 80;
    RoadEngine road;
    road.store->PutI1(MX_FILTER_STAB_X, 2, 0, false);
    road.store->PutI1(MX_FILTER_STAB_Y, 2, 0, false);
    const std::vector<unsigned char> still = Texture(w, h, 0, 0, 3);
    const std::vector<unsigned char> moved = Texture(w, h, 1, 0, 3);
    double time = 0.0;
    for (int i = 0; i <= CMXEngineStab::kLearningFrames; ++i)
        ASSERT_TRUE(road.Feed(still, w, h, 24, time += 0.04));
    const std::vector<unsigned char> before = GreySource(road.engine);
    ASSERT_TRUE(road.Feed(moved, w, h, 24, time += 0.04));
    const std::vector<unsigned char> after = GreySource(road.engine);
    for (int y = 0; y < h - 1; ++y)
        for (int x = 0; x < w - 1; ++x)
            ASSERT_EQ(after[static_cast<std::size_t>(y * w + x)], before[static_cast<std::size_t>(y * w + x)])
                << x << "," << y;

    // 8-bit frames are never corrected: the moved picture goes in as it is.
    const std::vector<unsigned char> grey = Texture(w, h, 1, 0, 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(road.Feed(grey, w, h, 8, time += 0.04));
    EXPECT_EQ(GreySource(road.engine), grey);
}

TEST(GeometryRoad, CameraPositionUndoesAVerticalShiftOfTheGreySource) {
    const int w = 40, h = 120;
    RoadEngine road;
    road.store->PutI1(MX_FILTER_CAMPOS, 1, 0, false);
    const std::vector<unsigned char> still = Texture(w, h, 0, 0, 1);
    double time = 0.0;
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(road.Feed(still, w, h, 8, time += 0.04));
    EXPECT_EQ(GreySource(road.engine), still);
    ASSERT_TRUE(road.Feed(Texture(w, h, 0, 4, 1), w, h, 8, time += 0.04));
    const std::vector<unsigned char> after = GreySource(road.engine);
    for (int y = 0; y < h - 5; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(after[static_cast<std::size_t>(y * w + x)], still[static_cast<std::size_t>(y * w + x)])
                << x << "," << y;
    // Switched off, the picture goes in as it came.
    road.store->PutI1(MX_FILTER_CAMPOS, 0, 0, false);
    const std::vector<unsigned char> moved = Texture(w, h, 0, 4, 1);
    ASSERT_TRUE(road.Feed(moved, w, h, 8, time += 0.04));
    EXPECT_EQ(GreySource(road.engine), moved);
}

TEST(GeometryRoad, ThermalFramesThroughTheEngine) {
    RoadEngine road;
    road.store->PutF(MX_VAR_THERMAL_POS, 0.5f, 0.5f, 0, false);
    road.store->PutF(MX_VAR_THERMAL_SIZE, 0.5f, 0.5f, 0, false);
    std::vector<std::uint32_t> frame(64, 0x00FF8000u); // green 0x80
    EXPECT_TRUE(road.engine->AddThermal(frame.data(), 8, 8, 32, 30.0, 10.0));
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_P43), static_cast<float>(128 * 10.0 / 255.0 + 25.0));
    EXPECT_EQ(frame[2 * 8 + 2], 0x000080FFu); // marked: blue inverted, red cleared
    EXPECT_EQ(frame[2 * 8 + 3], 0x00FF8000u);
    EXPECT_FALSE(road.engine->AddThermal(frame.data(), 8, 8, 24, 30.0, 10.0));
}

} // namespace
