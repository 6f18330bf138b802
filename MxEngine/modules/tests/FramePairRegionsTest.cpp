// The frame-pair step of one group over a real engine's settings: the A and B regions and the zone it is
// given, against sums worked out by hand on a 16 x 8 frame; and when it leaves them alone.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "MxEngine/base/CMXTimer.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineProc2x.h"
#include "MxEngine/modules/CMXEngineProcDT.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "platform/base/Sync.h"

namespace {

constexpr int kW = 16;
constexpr int kH = 8;

// The frame: 10 + 10 y, one more from column 8 on. The previous frame is black (the first frame pair), so
// every change is the value itself, above the threshold of 8.
std::vector<float> Frame() {
    std::vector<float> f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[static_cast<std::size_t>(y * kW + x)] = static_cast<float>(10 + 10 * y + (x >= 8 ? 1 : 0));
    return f;
}

// Rows 2 to 5 are compared, in blocks of columns 0-7 and 8-15.
//   row 2: A 0-7,   B 8-15;   zone 0-7
//   row 3: A 0-15,  no B;     zone 8-15
//   row 4: no A,    B 0-15;   zone 0-15
//   row 5: A 8-15,  B 0-7;    no zone
Process2xRegions Regions() {
    Process2xRegions r;
    r.aStart = {0, 0, 0, 0, -1, 8, 0, 0};
    r.aEnd = {0, 0, 8, 16, -1, 16, 0, 0};
    r.bStart = {0, 0, 8, 0, 0, 0, 0, 0};
    r.bEnd = {0, 0, 16, 0, 16, 8, 0, 0};
    r.zone = {0, 0, 0, 0, 0, 8, 8, 16, 0, 16, 16, 16, 0, 0, 0, 0};
    return r;
}

class FramePairRegions : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        engine->Start();
        store = engine->GetConfig();
        store->PutF1(MX_FILTER_CT, 0.0f, 0, false); // no contrast weighting
        store->PutF1(MX_FILTER_DELTA_LOF, 8.0f, 0, false);
        store->PutI1(MX_FILTER_DELTA_STRETCH, 0, 0, false);
        store->PutI1(MX_FILTER_DISABLE_2X, 0, 0, false);
        store->PutI1(MX_MACRO_ENABLE, 0, 0, false);
        store->PutI1(MX_VAR_ENGINE_START, 0, 0, false);
        store->PutI1(MX_VAR_NFRAME_OUTF, 0, 0, false); // the first pair: the previous frame is black
        periods.emplace(engine, clock,
                        ProcDTVariables{MX_VAR_STAT_RES_F6, MX_VAR_STAT_RES_F8, MX_VAR_STAT_RES_F7,
                                        MX_FILTER_BWT_F6_HI, MX_FILTER_BWT_F6_LO, MX_FILTER_F6_N,
                                        MX_VAR_STAT_RES_F9});
        spectra.emplace(engine);
    }

    // One step of group 1 over the frame; its variables in bank 1.
    bool Step(const Process2xRegions* regions) {
        const std::vector<float> frame = Frame();
        return pair.Process(engine, 1, frame.data(), kW, kH, drawing, *periods, *spectra, 0.0, nullptr,
                            nullptr, regions);
    }
    float F1(int id) { return store->F1(id, 1); }

    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    mx::CriticalSection drawing;
    CMXTimer clock;
    std::optional<CMXEngineProcDT> periods;
    std::optional<CStatFFTW_Pack> spectra;
    CMXEngineProc2x pair;
};

TEST_F(FramePairRegions, TheRegionsLimitTheComparisonAndTheZoneSplitsIt) {
    store->PutI1(MX_FILTER_DELTA_MSCONT, 1, 0, false);
    store->PutI1(MX_FILTER_CONTOUR, 5, 0, false);
    const Process2xRegions regions = Regions();
    ASSERT_TRUE(Step(&regions));
    // A: 8 x 30 (row 2) + 8 x 40 + 8 x 41 (row 3) + 8 x 61 (row 5) = 1376 over 32 pixels.
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_A1X), 1376.0f / 32.0f);
    // B: 32 pixels, every one changed.
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_F1X), 1.0f);
    // A block counts its A change, or its 0-or-1 B change where B holds it. In the zone: 8 x 30 (row 2),
    // 8 x 41 (row 3), 8 + 8 (row 4): 584 over 4 blocks; outside: 8, 8 x 40, 8 x 1 + 8 x 61: 824 over 4.
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_C1), 584.0f / 4.0f);
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_C2), 824.0f / 4.0f);
    // Every block of rows 2 to 5 was in A or B: (8 x (30 + 31 + 40 + 41 + 50 + 51 + 60 + 61)) / 64.
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_INTEGR0S), 2912.0f / 64.0f);
}

TEST_F(FramePairRegions, WithoutRegionLimitsEveryBlockCountsAndTheCentreBandSplits) {
    store->PutI1(MX_FILTER_DELTA_MSCONT, 0, 0, false);
    store->PutI1(MX_FILTER_CONTOUR, 0, 0, false);
    const Process2xRegions regions = Regions();
    ASSERT_TRUE(Step(&regions));
    // All 64 pixels in A and B: their mean value, every one changed.
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_A1X), 2912.0f / 64.0f);
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_F1X), 1.0f);
    // The band of columns 4 to 11 holds the blocks from column 8 (B's 0-or-1 change each).
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_C1), 8.0f);
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_C2), 8.0f);
}

TEST_F(FramePairRegions, TheZoneNeedsTheContourAndRegionsOfAnotherHeightAreLeftOut) {
    // The regions without the contour: the fixed band splits.
    store->PutI1(MX_FILTER_DELTA_MSCONT, 1, 0, false);
    store->PutI1(MX_FILTER_CONTOUR, 0, 0, false);
    const Process2xRegions regions = Regions();
    ASSERT_TRUE(Step(&regions));
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_A1X), 1376.0f / 32.0f);
    // In the band (blocks from column 8): 8 (row 2), 8 x 41, 8 (row 4), 8 x 61 over 4 blocks.
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_C1), (8.0f + 328.0f + 8.0f + 488.0f) / 4.0f);
    // Rows for another frame height are not used: every block counts again.
    Process2xRegions shorter = Regions();
    for (std::vector<int>* rows : {&shorter.aStart, &shorter.aEnd, &shorter.bStart, &shorter.bEnd})
        rows->pop_back();
    store->PutI1(MX_VAR_NFRAME_OUTF, 0, 0, false);
    ASSERT_TRUE(Step(&shorter));
    EXPECT_FLOAT_EQ(F1(MX_VAR_STAT_RES_A1X), 2912.0f / 64.0f);
}

} // namespace
