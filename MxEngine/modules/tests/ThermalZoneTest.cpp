// The thermal zone statistic on a real engine store: the zone's rectangle, the temperatures of its samples,
// the middle third, the checkerboard marks in the caller's frame and the frames it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineThermalZone.h"

namespace {

// Runs the thermal zone module on frames built in memory and checks what it returns, publishes and
// draws. The fixture creates an engine and writes kUnset, far below the temperatures expected
// here, into the four result variables, so a result that was not published stays recognisable. A
// test then puts the zone's centre and size into the store, calls CalcThermalZoneStat, and reads
// the rectangle from the module, the statistics from the store and the marks from the frame
// itself.
constexpr float kUnset = -1000.0f;

class ThermalZone : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host.CreateEngine(), nullptr);
        store = host.Engine()->GetConfig();
        module = std::make_unique<CMXEngineThermalZone>(host.Engine());
        // Relies on the ids P43 to P46 being consecutive.
        for (int id = MX_VAR_STAT_RES_P43; id <= MX_VAR_STAT_RES_P46; ++id)
            store->PutF1(id, kUnset, 0, false);
    }
    // Position is the zone's centre and size its full extent, both as fractions of the frame: x
    // 0.5 and w 0.2 at width 640 give 320 - 64 = 256 to 320 + 64 = 384.
    void Zone(float x, float y, float w, float h) {
        store->PutF(MX_VAR_THERMAL_POS, x, y, 0, false);
        store->PutF(MX_VAR_THERMAL_SIZE, w, h, 0, false);
    }
    float F1(int id) { return store->F1(id); }

    // Declared before the module so that it is destroyed after it: the module is built on this
    // host's engine. The store pointer is borrowed from that engine.
    TestHost host;
    CMXEngineConfig* store = nullptr;
    std::unique_ptr<CMXEngineThermalZone> module;
    CMXEngineThermalZone& zone() { return *module; }
};

// A frame whose green bytes are given, the other bytes set.
std::vector<std::uint32_t> Frame(int width, int height, std::uint8_t green = 0) {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width * height),
                                      0x7F000000u | 0x00C00000u | static_cast<std::uint32_t>(green) << 8 |
                                          0x30u);
}

TEST_F(ThermalZone, RectangleFollowsPositionAndSize) {
    struct Case {
        float x, y, w, h;
        mx::RECT want;
    };
    for (const Case& c : std::vector<Case>{
             {0.5f, 0.5f, 0.2f, 0.2f, {256, 192, 384, 288}},
             {0.95f, 0.5f, 0.2f, 0.2f, {544, 192, 640, 288}}, // cut at the right edge
             {0.0f, 0.0f, 0.2f, 0.2f, {0, 0, 64, 48}},        // below 1 becomes 0
             {0.5f, 0.5f, 0.0f, 0.0f, {320, 240, 320, 240}},  // empty
             {2.0f, 2.0f, 0.2f, 0.2f, {640, 480, 640, 480}},  // outside the frame
             {std::numeric_limits<float>::quiet_NaN(), 1e30f, 1e30f, -5.0f, {0, 480, 640, 480}},
         }) {
        Zone(c.x, c.y, c.w, c.h);
        std::vector<std::uint32_t> frame = Frame(640, 480);
        ASSERT_TRUE(zone().CalcThermalZoneStat(frame.data(), 640, 480, 32, 30.0, 10.0));
        // Read after the calculation, which works the rectangle out from the store and the frame
        // size; right and bottom are exclusive.
        const mx::RECT r = zone().GetZone();
        EXPECT_EQ(r.left, c.want.left) << c.x;
        EXPECT_EQ(r.top, c.want.top) << c.y;
        EXPECT_EQ(r.right, c.want.right) << c.x;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.y;
    }
}

TEST_F(ThermalZone, SamplesBecomeTemperaturesAndTheMeanTakesTheMiddleThird) {
    // A 3 x 3 zone in a 10 x 10 frame: columns 4-6 and rows 4-6.
    Zone(0.5f, 0.5f, 0.3f, 0.3f);
    std::vector<std::uint32_t> frame = Frame(10, 10);
    const std::uint8_t greens[9] = {255, 0, 90, 10, 30, 20, 60, 200, 40};
    // Fills the zone row by row: i = 7 lands in row 6, column 5, index 65, with green 200. Only
    // the green byte carries the sample.
    for (int i = 0; i < 9; ++i)
        frame[static_cast<std::size_t>((4 + i / 3) * 10 + 4 + i % 3)] = static_cast<std::uint32_t>(greens[i])
                                                                        << 8;
    ASSERT_TRUE(zone().CalcThermalZoneStat(frame.data(), 10, 10, 32, 30.0, 10.0));
    // Sorted: 0 10 20 30 40 60 90 200 255; the middle third is 30, 40, 60.
    const double mean = (30.0 + 40.0 + 60.0) / 3.0;
    // Sample deviation of the middle third, divided by n - 1 = 2: about 15.28 around a mean of
    // 43.33.
    const double spread = std::sqrt(
        ((30.0 - mean) * (30.0 - mean) + (40.0 - mean) * (40.0 - mean) + (60.0 - mean) * (60.0 - mean)) /
        2.0);
    // Level 30 is the centre of the span of 10, so 0 maps to 30 - 5 = 25 and 255 to 35. The spread
    // goes through the same formula, offset included, and comes out near 25.6 here.
    const auto temperature = [](double v) { return static_cast<float>(v * 10.0 / 255.0 + 25.0); };
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P43), temperature(mean));
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P44), 25.0f); // 0 at level 30, span 10
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P45), 35.0f); // 255
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P46), temperature(spread));
}

TEST_F(ThermalZone, ZoneIsMarkedAsACheckerboard) {
    Zone(0.5f, 0.5f, 0.5f, 0.5f); // columns 2-5, rows 2-5 of 8 x 8
    const std::uint32_t pixel = 0xAB123456u;
    std::vector<std::uint32_t> frame(64, pixel);
    ASSERT_TRUE(zone().CalcThermalZoneStat(frame.data(), 8, 8, 32, 0.0, 0.0));
    // Green and the top byte survive: 0xAB123456 becomes 0xAB0034A9.
    const std::uint32_t marked = (pixel & 0xFF00FF00u) | (0x56u ^ 0xFFu); // blue inverted, red cleared
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Row 2 has its marks at columns 2 and 4, row 3 at columns 3 and 5, so 8 of the 16
            // zone pixels change.
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(frame[static_cast<std::size_t>(y * 8 + x)],
                      inside && (x - 2) % 2 == y % 2 ? marked : pixel)
                << x << "," << y;
        }
}

TEST_F(ThermalZone, SmallZonesPublishNoNotANumber) {
    // One sample: no middle third, so no mean; the spread is 0 and converts like a temperature.
    Zone(0.5f, 0.5f, 0.1f, 0.1f);
    std::vector<std::uint32_t> frame = Frame(10, 10, 51);
    // Level 51 is a fifth of 255, so it converts to 25 + 2 = 27.
    ASSERT_TRUE(zone().CalcThermalZoneStat(frame.data(), 10, 10, 32, 30.0, 10.0));
    EXPECT_EQ(F1(MX_VAR_STAT_RES_P43), kUnset);
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P44), 27.0f);
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P45), 27.0f);
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P46), 25.0f);

    // Two samples: a middle third of one, whose spread is 0.
    Zone(0.5f, 0.5f, 0.2f, 0.1f);
    // The same frame can be used again although the first call marked it, because the marks leave
    // the green byte as it was.
    ASSERT_TRUE(zone().CalcThermalZoneStat(frame.data(), 10, 10, 32, 30.0, 10.0));
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P43), 27.0f);
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_P46), 25.0f);

    // No sample at all: nothing is published.
    for (int id = MX_VAR_STAT_RES_P43; id <= MX_VAR_STAT_RES_P46; ++id)
        store->PutF1(id, kUnset, 0, false);
    // The variables were reset just above since the earlier calls had filled them. An empty zone
    // still returns true, unlike a refused frame.
    Zone(0.5f, 0.5f, 0.0f, 0.0f);
    ASSERT_TRUE(zone().CalcThermalZoneStat(frame.data(), 10, 10, 32, 30.0, 10.0));
    for (int id = MX_VAR_STAT_RES_P43; id <= MX_VAR_STAT_RES_P46; ++id)
        EXPECT_EQ(F1(id), kUnset) << id;
}

TEST_F(ThermalZone, RefusedFramesAreLeftAlone) {
    // A valid, non-empty zone, so that each refusal comes from the arguments of the call and not
    // from the rectangle.
    Zone(0.5f, 0.5f, 0.5f, 0.5f);
    const std::vector<std::uint32_t> original = Frame(8, 8, 100);
    struct Case {
        int width, height, bits;
        double level, span;
    };
    for (const Case& c : std::vector<Case>{{8, 8, 24, 30.0, 10.0},
                                           {8, 8, 8, 30.0, 10.0},
                                           {0, 8, 32, 30.0, 10.0},
                                           {8, -1, 32, 30.0, 10.0},
                                           {8, 8, 32, std::numeric_limits<double>::quiet_NaN(), 10.0},
                                           {8, 8, 32, 30.0, std::numeric_limits<double>::infinity()}}) {
        // A fresh copy for each case, so a frame altered by one case can't affect the next.
        std::vector<std::uint32_t> frame = original;
        EXPECT_FALSE(zone().CalcThermalZoneStat(frame.data(), c.width, c.height, c.bits, c.level, c.span));
        EXPECT_EQ(frame, original);
    }
    EXPECT_FALSE(zone().CalcThermalZoneStat(nullptr, 8, 8, 32, 30.0, 10.0));
    // Checked once after all the refused calls: a single one that published would show here.
    for (int id = MX_VAR_STAT_RES_P43; id <= MX_VAR_STAT_RES_P46; ++id)
        EXPECT_EQ(F1(id), kUnset) << id;
}

} // namespace
