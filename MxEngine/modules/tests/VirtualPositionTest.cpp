// The virtual position modules over a started engine's statistic sets and pictures: the mode-1 geometry, its
// states and its beep, the mode-2 circle, point and close-up, the groups of face mode, and the projection
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineVPos.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/Beep.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;

class VirtualPosition : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        engine->Start();
        store = engine->GetConfig();
        ASSERT_GE(engine->GetImagesMX()->size(), 3u);
        // The emission's copy of the main sets, which the modules read.
        *engine->GetAuraStatSets() = *engine->GetMainStatSets();
        ASSERT_GE(engine->GetAuraStatSets()->size(), 3u);
        store->PutI(MX_VAR_SIZE, kW, kH, 0, false);
        store->PutI(MX_VIRTUAL_POS_SIZE, 100, 100, 0, false);
        store->PutF1(MX_VIRTUAL_POS_INTEGR_LEVEL, 1.0f, 0, false);
        store->PutI1(MX_VIRTUAL_POS_ENABLE, 1, 0, false);
        for (MXSourceSlot& slot : *engine->GetImagesMX())
            slot.shortPlanes->SetSize(kW, 4 * kH, true);
        mx::SetBeepSink([this](std::uint32_t) { ++beeps; });
    }
    void TearDown() override { mx::SetBeepSink({}); }

    StatLineSet& Set(int slot, int group) {
        return (*engine->GetAuraStatSets())[static_cast<std::size_t>(slot)][static_cast<std::size_t>(group)];
    }
    // The A picture of source slot 2: value v in column x of rows y0..y1.
    void Picture(int x, int y0, int y1, short v) {
        short* a = (*engine->GetImagesMX())[2].shortPlanes->GetImage()->data();
        std::fill_n(a, kW * kH, short{0});
        for (int y = y0; y <= y1; ++y)
            a[y * kW + x] = v;
    }
    // The row projection of set (2, group): rows above row v weak, row v strong.
    void Rows(int group, int v) {
        mmx_array<float>& rows = Set(2, group).rowA.values;
        rows.SetSize(kH, true);
        for (int y = 0; y < kH; ++y)
            rows[static_cast<std::size_t>(y)] = y == v ? 8.0f : (y < v ? 0.5f : 0.0f);
    }
    void Level(float v, int group = 0) { store->PutF1(MX_VAR_STAT_INTEGR2A, v, group, false); }
    std::pair<int, int> Var(int id, int bank = 0) { return {store->I1(id, bank), store->I2(id, bank)}; }

    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    int beeps = 0;
    CMXEngineVPos vpos;
};

TEST_F(VirtualPosition, ModeOneGeometry) {
    // x0 80, wx 480, y0 256, span 208: the centroid at column 320 of the rows around 300 gives px 50 and
    // py 100 - 44 * 100 / 208 = 79.
    Rows(0, 300);
    Picture(320, 297, 303, 10);
    Level(1.5f);
    vpos.Run(engine, 0);
    EXPECT_EQ(vpos.State(), 1);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS), std::make_pair(50, 79));
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS_LOCAL), std::make_pair(320, 300));
    // A flat projection puts the local row at y0; no value in its rows keeps the column.
    Rows(0, -1);
    Picture(320, 0, 0, 10);
    Level(1.6f);
    vpos.Run(engine, 0);
    EXPECT_EQ(vpos.State(), 2);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS), std::make_pair(50, 100));
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS_LOCAL), std::make_pair(320, 256));
    // A falling level blocks until it drops below the threshold.
    Level(1.2f);
    vpos.Run(engine, 0);
    EXPECT_EQ(vpos.State(), -1);
    Level(1.3f);
    vpos.Run(engine, 0);
    EXPECT_EQ(vpos.State(), -1);
    Level(0.2f);
    vpos.Run(engine, 0);
    EXPECT_EQ(vpos.State(), 0);
    // Off: nothing moves.
    store->PutI1(MX_VIRTUAL_POS_ENABLE, 0, 0, false);
    Level(5.0f);
    vpos.Run(engine, 0);
    EXPECT_EQ(vpos.State(), 0);
}

// Position sizes at the ends of the int range: the mode-1 position is worked out without overflow and stays
// between 0 and the size.
TEST_F(VirtualPosition, ModeOneKeepsTheLargestSizesInRange) {
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    const std::pair<int, int> sizes[] = {{most, most}, {least, least}, {1 << 30, 3}, {0, 0}, {-1, -1}};
    Rows(0, 300);
    Picture(320, 297, 303, 10);
    float level = 1.5f;
    for (const auto& [sx, sy] : sizes) {
        SCOPED_TRACE(std::to_string(sx) + " x " + std::to_string(sy));
        store->PutI(MX_VIRTUAL_POS_SIZE, sx, sy, 0, false);
        store->PutI(MX_VIRTUAL_POS_POS, -7, -7, 0, false);
        Level(level += 0.1f);
        vpos.Run(engine, 0);
        const auto [px, py] = Var(MX_VIRTUAL_POS_POS);
        EXPECT_GE(px, 0);
        EXPECT_LE(px, std::max(sx, 1) - 1);
        EXPECT_GE(py, std::min(sy, 0));
        EXPECT_LE(py, std::max(sy, 0));
    }
    // The largest size keeps the geometry: 240 of 480 columns across, 44 of 208 rows up.
    store->PutI(MX_VIRTUAL_POS_SIZE, most, most, 0, false);
    Level(level += 0.1f);
    vpos.Run(engine, 0);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS).first, most / 2 + 1);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS).second, most - static_cast<int>(44LL * most / 208));
}

TEST_F(VirtualPosition, BeepsOnceWhenTheLevelRisesThroughHalfTheThreshold) {
    for (const float level : {0.4f, 0.6f, 0.6f, 0.7f, 0.3f})
        Level(level), vpos.Run(engine, 0);
    EXPECT_EQ(beeps, 1);
    Level(0.55f);
    vpos.Run(engine, 0);
    EXPECT_EQ(beeps, 2);
}

TEST_F(VirtualPosition, InFaceModeBankZeroHoldsTheBestGroupsPosition) {
    store->PutI1(MX_FACE_MAX, 2, 0, false);
    CMXEngineVPos second;
    Rows(1, 300);
    Rows(2, 300);
    Level(1.5f, 1);
    Level(1.5f, 2);
    Picture(320, 297, 303, 10);
    vpos.Run(engine, 1);
    Picture(560, 297, 303, 10);
    second.Run(engine, 2);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS, 1).first, 50);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS, 2).first, 99);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS).first, 99);
    // Group 1 again, later: bank 0 stays the best group's.
    Picture(200, 297, 303, 10);
    Level(1.6f, 1);
    vpos.Run(engine, 1);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS, 1).first, 25);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS).first, 99);
}

TEST(CircleFit, ThroughThreePoints) {
    const Vector2<double> points[] = {{62, 50}, {50, 62}, {38, 50}};
    Vector2<double> centre{};
    double radius = 0.0;
    ASSERT_TRUE(CMXEngineVPos2::FitCircle(points, 3, centre, radius));
    EXPECT_NEAR(centre.x, 50.0, 1e-9);
    EXPECT_NEAR(centre.y, 50.0, 1e-9);
    EXPECT_NEAR(radius, 12.0, 1e-9);
    EXPECT_FALSE(CMXEngineVPos2::FitCircle(points, 2, centre, radius));
    const Vector2<double> line[] = {{0, 0}, {1, 1}, {2, 2}};
    EXPECT_FALSE(CMXEngineVPos2::FitCircle(line, 3, centre, radius));
}

TEST_F(VirtualPosition, ModeTwoTracksThePointNearTheTopOfTheCircle) {
    store->PutI1(MX_VIRTUAL_POS_ENABLE, 2, 0, false);
    AuraStatBlock& half = Set(1, 0).a;
    half.leftEdges.SetSize(kH);
    half.rightEdges.SetSize(kH);
    std::fill(half.leftEdges.begin(), half.leftEdges.end(), -1);
    std::fill(half.rightEdges.begin(), half.rightEdges.end(), -1);
    half.leftEdges[50] = 38;
    half.rightEdges[50] = 62;
    half.leftEdges[62] = 50;
    half.firstRow = 50;
    half.lastRow = 63;
    // A grey source to sample the close-up from.
    {
        std::shared_ptr<FRAME_IMG<unsigned char>> grey = engine->GetSrcGrey();
        grey->SetSize(kW, kH);
        std::fill_n(grey->GetImage()->data(), kW * kH, static_cast<unsigned char>(77));
    }
    vpos.Run(engine, 0);
    const CMXEngineVPos2& circle = vpos.Mode2();
    EXPECT_EQ(circle.radiusInt, 12);
    EXPECT_EQ(circle.centreXInt, 50);
    EXPECT_EQ(circle.pointYInt, 47);
    EXPECT_EQ(Var(MX_VIRTUAL_POS_POS_LOCAL), std::make_pair(50, 47));
    const mmx_array2<unsigned char>& patch = circle.LastPatch();
    ASSERT_EQ(patch.width(), CMXEngineVPos2::kPatchSide);
    EXPECT_EQ(patch(128, 128), 77);
    // The drawing: the patch in the top-left corner, over the ellipse around the point (half-axes r / 1.5
    // and r), which shows where the patch does not cover it.
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(kW) * kH, 0);
    circle.Draw(picture.data(), kW, kH);
    EXPECT_EQ(picture[0 * kW + 128], 77u * 0x010100u);
    EXPECT_EQ(picture[47 * kW + 58], 77u * 0x010100u);
    vpos.Mode2().centreXInt = 400;
    vpos.Mode2().pointYInt = 300;
    circle.Draw(picture.data(), kW, kH);
    EXPECT_EQ(picture[300 * kW + 408], 0xFFFFFFu);
    EXPECT_EQ(picture[312 * kW + 400], 0xFFFFFFu);
    EXPECT_EQ(picture[300 * kW + 400], 0u);
    // Without edges the circle stays; a radius of 0 gives an empty close-up.
    half.firstRow = half.lastRow = 0;
    vpos.Run(engine, 0);
    EXPECT_EQ(vpos.Mode2().radiusInt, 12);
    vpos.Mode2().radius = 0.0f;
    vpos.Mode2().SamplePatch();
    vpos.Mode2().FlipPatch();
    const mmx_array2<unsigned char>& empty = vpos.Mode2().LastPatch();
    EXPECT_EQ(std::count(empty.begin(), empty.end(), 0),
              CMXEngineVPos2::kPatchSide * CMXEngineVPos2::kPatchSide);
}

TEST(ProjectionRecord, NormalisesAndKeepsTheCentroidOfAZeroSum) {
    CMXEngineXHist record;
    record.values.SetSize(8, true);
    record.values[2] = 8.0f;
    record.values[6] = 8.0f;
    ASSERT_TRUE(record.Normalise());
    EXPECT_FLOAT_EQ(record.values[2], 1.0f);
    EXPECT_FLOAT_EQ(record.sum, 2.0f);
    EXPECT_FLOAT_EQ(record.centroid, 4.0f);
    EXPECT_EQ(record.centroidInt, 4);
    record.values.SetSize(8, true);
    EXPECT_FALSE(record.Normalise());
    EXPECT_FLOAT_EQ(record.centroid, 4.0f);
}

} // namespace
