// The per-pixel frequency module over a real engine's store: depths, the bin scale and its edge rates, the
// frames a step needs, the peak bins of per-pixel sinusoids, and the intake's gates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineProcF.h"

namespace {

constexpr int kW = 16;
constexpr int kH = 8;

TEST(ProcFDepth, IsTheHighestPowerOfTwoOfTheRequest) {
    struct Case {
        int request, depth;
    };
    for (const Case c : {Case{50, 32}, Case{64, 64}, Case{1, 1}, Case{0, 1}, Case{100, 64},
                         Case{65536, 65536}, Case{131072, 1}, Case{-1, 65536}})
        EXPECT_EQ(CMXEngineProcF::DepthFor(c.request), c.depth) << c.request;
}

TEST(ProcFScale, BinsAndScaleFromTheFrameRates) {
    struct Case {
        int depth;
        float in, out;
        float scale;
        int limit;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c :
         {Case{32, 30.0f, 30.0f, 255.0f / 31.0f, 16}, Case{32, 30.0f, 15.0f, 510.0f / 31.0f, 8},
          Case{32, 0.0f, 15.0f, 0.0f, 1}, Case{32, 30.0f, 0.0f, inf, 16}, Case{32, 0.0f, 0.0f, 0.0f, 1},
          Case{1, 30.0f, 30.0f, 0.0f, 1}, Case{2, 30.0f, 30.0f, 255.0f, 1}}) {
        const CMXEngineProcF::BinScale s = CMXEngineProcF::ScaleFor(c.depth, c.in, c.out);
        EXPECT_FLOAT_EQ(s.scale, c.scale) << c.depth << ' ' << c.in << ' ' << c.out;
        EXPECT_EQ(s.limit, c.limit) << c.depth << ' ' << c.in << ' ' << c.out;
    }
    // Peak bin 5 of 32 at equal rates: about 41.13; bin 15, the largest searched: about 123.39.
    EXPECT_NEAR(5 * CMXEngineProcF::ScaleFor(32, 25.0f, 25.0f).scale, 41.13f, 0.01f);
    EXPECT_NEAR(15 * CMXEngineProcF::ScaleFor(32, 25.0f, 25.0f).scale, 123.39f, 0.01f);
}

class ProcF : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        store = engine->GetConfig();
        store->PutI1(MX_VAR_THREADS_MAX, 4, 0, false); // two module workers
        store->PutI1(MX_VAR_CFG_INIT, 1, 0, false);
        store->PutI1(MX_FILTER_DISABLE_PROCF, 0, 0, false);
        store->PutF1(MX_VAR_FPSIN, 25.0f, 0, false);
        store->PutF1(MX_VAR_FPSOUTR, 25.0f, 0, false);
        module = std::make_unique<CMXEngineProcF>(engine);
        module->SetEnabled(true);
    }

    // Frame t: pixel (x, y) is a cosine of k(x) = x % 16 periods in 32 frames (k 0: constant).
    std::vector<float> Frame(int t) const {
        std::vector<float> f(static_cast<std::size_t>(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                f[static_cast<std::size_t>(y) * kW + x] = static_cast<float>(
                    127.5 + 100.0 * std::cos(2.0 * std::numbers::pi * (x % 16) * t / 32.0 + y));
        return f;
    }
    void Feed(int t) { module->PutFrame(Frame(t).data(), kW, kH, 50); }
    std::vector<float> Picture() {
        auto hold = module->LockPicture();
        int w = 0, h = 0;
        const float* p = module->FrequencyPicture(w, h);
        return p != nullptr ? std::vector<float>(p, p + static_cast<std::size_t>(w) * h)
                            : std::vector<float>{};
    }

    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    std::unique_ptr<CMXEngineProcF> module;
};

TEST_F(ProcF, ASinusoidOfEachPixelGivesItsPeakBin) {
    int t = 0;
    // The first D + 6 = 38 frames fill the ring; the 38th makes a step possible.
    for (; t < 37; ++t) {
        Feed(t);
        EXPECT_FALSE(module->RunStep()) << t;
    }
    EXPECT_EQ(module->Depth(), 32);
    EXPECT_EQ(module->Workers(), 2);
    Feed(t++);
    ASSERT_TRUE(module->Ready());
    ASSERT_TRUE(module->RunStep());
    // The step runs in the background; the next one shows its picture.
    Feed(t++);
    ASSERT_TRUE(module->RunStep());
    const std::vector<float> picture = Picture();
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(kW * kH));
    const float scale = 255.0f / 31.0f;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int k = x % 16;
            // Bins 1 to 15 are searched; a constant pixel has none above the others and gives bin 1.
            const int expected = k == 0 ? 1 : k;
            EXPECT_NEAR(picture[static_cast<std::size_t>(y) * kW + x], expected * scale, 1e-3f)
                << x << ',' << y;
        }
}

TEST_F(ProcF, ADepthOfTwoHasOneBinAndNoSearch) {
    for (int t = 0; t < 2 + CMXEngineProcF::kSpareFrames + 1; ++t) {
        module->PutFrame(Frame(t).data(), kW, kH, 3);
        module->RunStep();
    }
    ASSERT_EQ(module->Depth(), 2);
    ASSERT_TRUE(module->RunStep());
    // Bin 1 at a scale of 255 / (2 - 1): every pixel at 255.
    for (const float v : Picture())
        ASSERT_EQ(v, 255.0f);
}

TEST_F(ProcF, TheIntakesGates) {
    // Disabled: nothing is taken.
    module->SetEnabled(false);
    Feed(0);
    EXPECT_EQ(module->FramesTaken(), 0);
    module->SetEnabled(true);
    store->PutI1(MX_VAR_CFG_INIT, 0, 0, false);
    Feed(0);
    EXPECT_EQ(module->FramesTaken(), 0);
    store->PutI1(MX_VAR_CFG_INIT, 2, 0, false);
    for (int t = 0; t < 40; ++t)
        Feed(t);
    EXPECT_EQ(module->FramesTaken(), 40);
    EXPECT_TRUE(module->RunStep());
    // A new size starts over.
    std::vector<float> large(static_cast<std::size_t>(2 * kW) * kH, 1.0f);
    module->PutFrame(large.data(), 2 * kW, kH, 50);
    EXPECT_EQ(module->FramesTaken(), 1);
    // The frame-pair road switched on: a frame that still arrives clears the module->
    store->PutI1(MX_FILTER_DISABLE_PROCF, 1, 0, false);
    Feed(0);
    EXPECT_EQ(module->Depth(), 0);
    EXPECT_EQ(module->Workers(), 0);
    EXPECT_FALSE(module->RunStep());
}

} // namespace
