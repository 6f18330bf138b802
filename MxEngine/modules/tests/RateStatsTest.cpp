// The frame-rate meter and the spectral rate statistic, on a real engine store with the clock driven by the
// test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CStatFPS.h"
#include "MxEngine/modules/CStatHR.h"
#include "platform/base/Clock.h"

namespace {

// Both suites below are aliases of this fixture. GoogleTest builds a new one for each test, so
// clock, engine and store never carry over. The clock is declared before the host and therefore
// outlives it on destruction.
class RateStats : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the engine is created, so that time read during creation already comes
        // from the manual clock. A fatal failure further down skips the test body but still runs
        // TearDown, which takes the clock out again.
        mx::SetClock(&clock);
        ASSERT_NE(host.CreateEngine(), nullptr);
        engine = host.Engine();
        store = engine->GetConfig();
        ASSERT_NE(store, nullptr);
    }
    void TearDown() override {
        // The engine goes first, while the manual clock is still installed. The clock is then
        // unset because it is a member of this fixture and is about to be destroyed.
        host.DestroyEngine();
        mx::SetClock(nullptr);
    }

    // The result is 0 if the read writes nothing, so tests that expect 0 first store another value
    // in the slot.
    float F1(int id) {
        float v = 0.0f;
        store->GetF(id, &v, nullptr, 0);
        return v;
    }

    mx::ManualClock clock;
    TestHost host;
    CMXEngineBaseRef* engine = nullptr;
    CMXEngineConfig* store = nullptr;
};

// ---- CStatFPS ----

using FrameRateMeter = RateStats;

TEST_F(FrameRateMeter, FirstFrameOnlyStartsTheMeter) {
    CStatFPS meter(engine);
    EXPECT_EQ(meter.GetFPS(), 0.0f);
    EXPECT_EQ(meter.AddFrame(), 0.0f);
    clock.AdvanceMs(100);
    // The first recorded tick alone spans no time.
    EXPECT_EQ(meter.AddFrame(), 0.0f);
    clock.AdvanceMs(100);
    // One interval of 100 ms: 1 / 0.1 s = 10.
    EXPECT_FLOAT_EQ(meter.AddFrame(), 10.0f);
}

TEST_F(FrameRateMeter, RateRightAfterResetIsZero) {
    CStatFPS meter(engine);
    meter.Reset();
    EXPECT_EQ(meter.GetFPS(), 0.0f);
    // Time passing without a frame must not produce a rate either.
    clock.AdvanceMs(500);
    EXPECT_EQ(meter.GetFPS(), 0.0f);
}

TEST_F(FrameRateMeter, TicksAHundredMillisecondsApartGiveTen) {
    struct Case {
        float periodSeconds; // MX_VAR_FPS_PERIOD
        float settled;
    };
    // 0 and values that are no usable period fall back to the 10 s window.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{10.0f, 10.0f}, Case{0.0f, 10.0f}, Case{-3.0f, 10.0f}, Case{nan, 10.0f},
                         Case{2.0f, 10.0f}, Case{1e30f, 10.0f}}) {
        SCOPED_TRACE(c.periodSeconds);
        store->PutF1(MX_VAR_FPS_PERIOD, c.periodSeconds, 0, false);
        CStatFPS meter(engine);
        float rate = 0.0f;
        // 300 frames at 100 ms cover 30 s, three times the fallback window, so old ticks have left
        // it by the end. Evenly spaced ticks give 10 for any window length, which is why the 2 s
        // case settles at the same rate.
        for (int i = 0; i < 300; ++i) {
            rate = meter.AddFrame();
            clock.AdvanceMs(100);
        }
        // The newest tick is refreshed to now, 100 ms after the last frame.
        EXPECT_LT(meter.GetFPS(), rate);
        EXPECT_FLOAT_EQ(rate, c.settled);
    }
}

TEST_F(FrameRateMeter, RateFallsWhileNoFramesArrive) {
    store->PutF1(MX_VAR_FPS_PERIOD, 10.0f, 0, false);
    CStatFPS meter(engine);
    for (int i = 0; i < 200; ++i) {
        meter.AddFrame();
        clock.AdvanceMs(100);
    }
    // The loop already left the clock 100 ms past the last frame, so this makes the gap exactly 10
    // s and doubles the 10 s span of the window.
    clock.AdvanceMs(9900);
    // 100 intervals, now spread over 20 s.
    EXPECT_FLOAT_EQ(meter.GetFPS(), 5.0f);
}

// The clock never moves here, so the ticks span 0 ms and a plain division by the span would give
// infinity.
TEST_F(FrameRateMeter, FramesWithinOneMillisecondGiveZeroNotInfinity) {
    CStatFPS meter(engine);
    meter.AddFrame();
    for (int i = 0; i < 5; ++i) {
        const float rate = meter.AddFrame();
        EXPECT_TRUE(std::isfinite(rate));
        EXPECT_EQ(rate, 0.0f);
    }
}

TEST_F(FrameRateMeter, MoreFramesThanTheRingHoldsGiveTheRateOfTheNewest) {
    // A window of 1000 s is far longer than the 20 s fed below, so age removes no tick and only
    // the ring's capacity limits what is kept. Counting frames that were already overwritten would
    // push the rate above 1000.
    store->PutF1(MX_VAR_FPS_PERIOD, 1000.0f, 0, false);
    CStatFPS meter(engine);
    float rate = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        clock.AdvanceMs(1);
        rate = meter.AddFrame();
    }
    EXPECT_FLOAT_EQ(rate, 1000.0f);
}

TEST_F(FrameRateMeter, ResetStartsAfresh) {
    CStatFPS meter(engine);
    for (int i = 0; i < 50; ++i) {
        meter.AddFrame();
        clock.AdvanceMs(100);
    }
    meter.Reset();
    EXPECT_EQ(meter.GetFPS(), 0.0f);
    clock.AdvanceMs(10);
    EXPECT_EQ(meter.AddFrame(), 0.0f);
    clock.AdvanceMs(50);
    // One interval of 50 ms gives 20; the 10 ms between the reset and the first frame do not
    // count. A reset meter has a rate at its second frame, while a newly built one needs a third.
    EXPECT_FLOAT_EQ(meter.AddFrame(), 20.0f);
}

// ---- CStatHR ----

using SpectralRate = RateStats;

constexpr int kSource = MX_VAR_STAT_RES_A1X;

// One processed frame: a new value of the source, then the statistic's step.
void Frame(CMXEngineConfig* store, CStatHR& hr, float value) {
    // The value has to be in the store before Process runs, because the statistic is handed no
    // sample and takes it from the slot it was built with.
    store->PutF1(kSource, value, 0, false);
    hr.Process();
}

// Bin i stands for i * 30 / 128 Hz, about 14.06 per minute for each bin. The kept bins 3 to 9
// therefore lie between about 42 and 127 per minute.
TEST_F(SpectralRate, BandAtOneHundredTwentyEightSamplesAndThirtyFramesIsBinsThreeToTen) {
    store->PutF1(MX_VAR_FPSOUTF, 30.0f, 0, false);
    CStatHR hr(engine, kSource, MX_VAR_STAT_RES_HRA_128, 128);
    // Noise puts energy into all bins, so a zero in the spectrum comes from the band limits and
    // not from the signal.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> noise(0.0f, 1.0f);
    for (int i = 0; i < 128; ++i)
        Frame(store, hr, noise(gen));
    // The display spectrum keeps the bins lo <= i < hi.
    std::vector<float> spectrum(64, -1.0f);
    // Writes n / 2 = 64 values. The -1 fill counts as nonzero, so a bin outside the band that was
    // left unwritten would fail the check below.
    hr.GetSpectrum(spectrum.data());
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(spectrum[i] != 0.0f, i >= 3 && i < 10) << "bin " << i << " = " << spectrum[i];
}

TEST_F(SpectralRate, SinusoidOfSeventyFivePerMinuteGivesItsPeriod) {
    store->PutF1(MX_VAR_FPSOUTF, 30.0f, 0, false);
    // 1.25 Hz over 512 samples at 30 frames per second falls at bin 1.25 * 512 / 30 = 21.33,
    // between two bins. The offset of 5 in the signal belongs to bin 0 and must not win. 700
    // frames exceed the window, so the result is also updated after the first full one.
    CStatHR hr(engine, kSource, MX_VAR_STAT_RES_HRA_512, 512);
    for (int i = 0; i < 700; ++i)
        Frame(store, hr, 5.0f + std::sin(2.0f * std::numbers::pi_v<float> * 1.25f * i / 30.0f));
    // Bins 21 and 22 of the 17.07 s window (0.813 s and 0.776 s) surround 0.8 s.
    const float seconds = 512.0f / 30.0f;
    const float period = F1(MX_VAR_STAT_RES_HRA_512);
    // Either neighbour is accepted, but the two periods lie about 0.037 s apart, so the tolerance
    // admits only a whole bin's period and no value between them.
    EXPECT_TRUE(std::fabs(period - seconds / 21.0f) < 1e-4f || std::fabs(period - seconds / 22.0f) < 1e-4f)
        << period;
}

TEST_F(SpectralRate, BandStartingAtBinTwoOrBelowGivesZero) {
    // At 100 frames per second bin 1 of 128 samples is already 47 per minute.
    store->PutF1(MX_VAR_FPSOUTF, 100.0f, 0, false);
    // The stored 7 proves that the 0 expected at the end was written by the statistic.
    store->PutF1(MX_VAR_STAT_RES_HRA_128, 7.0f, 0, false);
    CStatHR hr(engine, kSource, MX_VAR_STAT_RES_HRA_128, 128);
    for (int i = 0; i < 200; ++i)
        Frame(store, hr, std::sin(0.7f * i));
    EXPECT_EQ(F1(MX_VAR_STAT_RES_HRA_128), 0.0f);
}

TEST_F(SpectralRate, FallingCurveGivesTheBinBeforeTheTop) {
    store->PutF1(MX_VAR_FPSOUTF, 30.0f, 0, false);
    CStatHR hr(engine, kSource, MX_VAR_STAT_RES_HRA_128, 128);
    // A decaying exponential has a magnitude spectrum that falls from bin 0 to bin n/2.
    for (int i = 0; i < 128; ++i)
        Frame(store, hr, std::pow(0.9f, static_cast<float>(i)));
    // Same band as in the noise test: bins 3 to 9, with 10 as the excluded top. No bin inside a
    // falling curve rises above its neighbours, and the result is the period of bin 9, 4.267 s / 9
    // = 0.474 s.
    EXPECT_NEAR(F1(MX_VAR_STAT_RES_HRA_128), (128.0f / 30.0f) / 9.0f, 1e-5f);
}

TEST_F(SpectralRate, NothingIsWrittenBeforeTheFirstFullWindow) {
    store->PutF1(MX_VAR_STAT_RES_HRA_128, 7.0f, 0, false);
    CStatHR hr(engine, kSource, MX_VAR_STAT_RES_HRA_128, 128);
    for (int i = 0; i < 127; ++i)
        Frame(store, hr, std::sin(0.3f * i));
    EXPECT_EQ(F1(MX_VAR_STAT_RES_HRA_128), 7.0f);
    // The 128th sample completes the window, and the first result replaces the 7.
    Frame(store, hr, 0.0f);
    EXPECT_NE(F1(MX_VAR_STAT_RES_HRA_128), 7.0f);
}

TEST_F(SpectralRate, UnusableFrameRateCountsAsThirty) {
    // Same signal and expected value as in the falling curve test at 30 frames per second; a
    // negative rate used as it stands could not give this period.
    store->PutF1(MX_VAR_FPSOUTF, -5.0f, 0, false);
    CStatHR hr(engine, kSource, MX_VAR_STAT_RES_HRA_128, 128);
    for (int i = 0; i < 128; ++i)
        Frame(store, hr, std::pow(0.9f, static_cast<float>(i)));
    EXPECT_NEAR(F1(MX_VAR_STAT_RES_HRA_128), (128.0f / 30.0f) / 9.0f, 1e-5f);
}

TEST_F(SpectralRate, SpectrumBeforeTheFirstFullWindowIsZeros) {
    struct Case {
        std::size_t n;
        int zeros;
    };
    for (const Case c : {Case{512, 256}, Case{128, 64}}) {
        CStatHR hr(engine, kSource, MX_VAR_STAT_RES_HRA_512, c.n);
        for (int i = 0; i < 10; ++i)
            Frame(store, hr, 1.0f + i);
        // Longer than the larger spectrum of 256 entries, so the -1 fill shows that GetSpectrum
        // writes n / 2 values and nothing beyond them.
        std::vector<float> out(300, -1.0f);
        hr.GetSpectrum(out.data());
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(out[i], i < c.zeros ? 0.0f : -1.0f) << c.n << " entry " << i;
    }
}

} // namespace
