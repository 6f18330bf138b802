// The period statistics of a real engine's store, on a manual clock: crossing times, periods measured from
// the last crossing or the last reset, the rings' running means, the resets on a change of ring length (also
// while other group threads run), the histograms of the rings and engine slot 73 over them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "MxEngine/base/CMXTimer.h"
#include "MxEngine/core/CMXEngineHistograms.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineProcDT.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

constexpr ProcDTVariables kVariables{MX_VAR_STAT_RES_F6,  MX_VAR_STAT_RES_F8,  MX_VAR_STAT_RES_F7,
                                     MX_FILTER_BWT_F6_HI, MX_FILTER_BWT_F6_LO, MX_FILTER_F6_N,
                                     MX_VAR_STAT_RES_F9};

struct Outputs {
    float mean, spread, last, stability;
};

class ProcDT : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        store = engine->GetConfig();
        // Pass-through sections, so the values below are the filtered values.
        store->PutI1(MX_FILTER_BWT_F6_LO, 0, 0, true);
        store->PutI1(MX_FILTER_BWT_F6_HI, 0, 0, true);
        SetRingLength(100);
        clock.emplace();
        periods.emplace(engine, *clock, kVariables);
    }

    void SetRingLength(int n) { store->PutI1(MX_FILTER_F6_N, n, 0, true); }

    Outputs Read(int bank) const {
        return {*store->GetF1(MX_VAR_STAT_RES_F6, bank), *store->GetF1(MX_VAR_STAT_RES_F7, bank),
                *store->GetF1(MX_VAR_STAT_RES_F8, bank), *store->GetF1(MX_VAR_STAT_RES_F9, bank)};
    }

    struct Hist {
        std::vector<int> bins = std::vector<int>(256, -1);
        float range = -1.0f;
        int pushes = -1;
        int Total() const { return std::accumulate(bins.begin(), bins.end(), 0); }
    };
    Hist MakeHist(ProcDTRingKind ring, int group) {
        Hist h;
        h.pushes = periods->MakeHist(h.bins.data(), h.range, ring, group);
        return h;
    }

    mx::test::ManualClockScope time; // before the engine and the timer, which read it
    TestHost host;
    CMXEngineBaseRef* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    std::optional<CMXTimer> clock; // 0 at the start of every test
    std::optional<CMXEngineProcDT> periods;
};

TEST_F(ProcDT, CrossingLiesWhereTheLineBetweenTheSamplesMeetsZero) {
    EXPECT_TRUE(periods->Process(-1.0f, 2, 10.0));
    EXPECT_TRUE(periods->Process(3.0f, 2, 10.1));
    // The first period runs from the reset at clock time 0 to the crossing at 10.025 s.
    const Outputs out = Read(2);
    EXPECT_NEAR(out.last, 10.025, 1e-5);
    EXPECT_NEAR(out.mean, 10.025, 1e-5);
    EXPECT_EQ(out.spread, 0.0f);
    EXPECT_EQ(out.stability, 0.0f);
    // Only the group's own bank is written.
    EXPECT_EQ(Read(0).last, 0.0f);
    EXPECT_EQ(Read(3).last, 0.0f);

    // The next crossing measures from this one: -2 to 2 between 11.0 s and 11.2 s crosses at 11.1 s.
    EXPECT_TRUE(periods->Process(-2.0f, 2, 11.0));
    EXPECT_TRUE(periods->Process(2.0f, 2, 11.2));
    EXPECT_NEAR(Read(2).last, 11.1 - 10.025, 1e-5);
}

TEST_F(ProcDT, FirstCrossingAfterAResetMeasuresFromTheReset) {
    time.clock.Advance(std::chrono::seconds(4));
    periods->Reset(-1);
    periods->Process(-1.0f, 5, 10.0);
    periods->Process(3.0f, 5, 10.1);
    EXPECT_NEAR(Read(5).last, 10.025 - 4.0, 1e-5);

    // A reset of one group restarts only that group's period.
    time.clock.Advance(std::chrono::seconds(4));
    periods->Process(-1.0f, 5, 12.0);
    periods->Process(-1.0f, 6, 12.0);
    periods->Reset(6);
    periods->Process(1.0f, 5, 12.2);
    periods->Process(-1.0f, 6, 12.3);
    periods->Process(1.0f, 6, 12.5);
    EXPECT_NEAR(Read(5).last, 12.1 - 10.025, 1e-5);
    EXPECT_NEAR(Read(6).last, 12.4 - 8.0, 1e-5);
}

TEST_F(ProcDT, AFilteredZeroIsNoSample) {
    EXPECT_FALSE(periods->Process(0.0f, 1, 10.0));
    const Hist h = MakeHist(ProcDTRingKind::Period, 1);
    EXPECT_EQ(h.pushes, 2); // an empty mark into each ring
    EXPECT_EQ(h.Total(), 0);
    EXPECT_FALSE(periods->Process(1.0f, CMXEngineProcDT::kGroupCount, 10.0));
    EXPECT_FALSE(periods->Process(1.0f, -1, 10.0));
}

TEST_F(ProcDT, RunningMeansCoverThePeriodsOfTheLastRingLengthCalls) {
    SetRingLength(4);
    periods->Reset(-1);
    // One crossing every third call, half-way between the -1 and the +1 sample; blocks start at irregular
    // times so that every period differs.
    const double starts[] = {1.0, 1.5, 2.3, 3.4, 4.0, 6.1};
    std::vector<double> periodsSeen;
    std::vector<double> meansSeen;
    double lastCrossing = 0.0;
    for (double s : starts) {
        periods->Process(-1.0f, 3, s);
        periods->Process(1.0f, 3, s + 0.1);
        const double crossing = s + 0.05;
        const double period = crossing - lastCrossing;
        lastCrossing = crossing;
        // Four calls back there is only the previous crossing.
        const double mean = periodsSeen.empty() ? period : (periodsSeen.back() + period) / 2.0;
        const double spread = periodsSeen.empty() ? 0.0 : std::abs(period - periodsSeen.back()) / 2.0;
        const double stability =
            meansSeen.empty() ? 0.0 : std::min(1.0, 10.0 * std::abs(mean - meansSeen.back()) / 2.0);
        const Outputs out = Read(3);
        EXPECT_NEAR(out.last, period, 1e-5) << s;
        EXPECT_NEAR(out.mean, mean, 1e-5) << s;
        EXPECT_NEAR(out.spread, spread, 1e-5) << s;
        EXPECT_NEAR(out.stability, stability, 1e-4) << s;
        EXPECT_EQ(MakeHist(ProcDTRingKind::Period, 3).Total(), periodsSeen.empty() ? 1 : 2) << s;
        periodsSeen.push_back(period);
        meansSeen.push_back(mean);
        periods->Process(1.0f, 3, s + 0.2);
    }
    EXPECT_EQ(MakeHist(ProcDTRingKind::Period, 3).pushes, 2 * 3 * static_cast<int>(std::size(starts)));
}

TEST_F(ProcDT, FilteredValuesCrossWhereTheFilterOutputDoes) {
    // The 45 Hz low-pass section delays and rounds a square wave; the crossings are those of its output.
    store->PutI1(MX_FILTER_BWT_F6_LO, 45, 0, true);
    CBWTFilterBW2O reference;
    reference.SetFreq(45, false);
    float previous = 0.0f;
    int crossings = 0;
    for (int k = 0; k < 40; ++k) {
        const float x = (k / 5) % 2 == 0 ? -1.0f : 1.0f;
        const double t = 1.0 + 0.01 * k;
        const float y = reference.BiquadStep(x);
        EXPECT_EQ(periods->Process(x, 4, t), y != 0.0f);
        if (previous < 0.0f && y > 0.0f)
            ++crossings;
        previous = y;
    }
    ASSERT_GT(crossings, 0);
    EXPECT_EQ(MakeHist(ProcDTRingKind::Period, 4).Total(), crossings);
}

TEST_F(ProcDT, AChangedRingLengthResetsEveryGroup) {
    for (int g : {1, 2}) {
        periods->Process(-1.0f, g, 10.0);
        periods->Process(1.0f, g, 10.2);
    }
    ASSERT_EQ(MakeHist(ProcDTRingKind::Period, 2).Total(), 1);
    SetRingLength(6);
    periods->Process(-1.0f, 1, 10.4);
    const Hist other = MakeHist(ProcDTRingKind::Period, 2);
    EXPECT_EQ(other.pushes, 0);
    EXPECT_EQ(other.Total(), 0);
    EXPECT_EQ(MakeHist(ProcDTRingKind::Period, 1).pushes, 2);

    // With no ring at all nothing is ever measured.
    SetRingLength(0);
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(periods->Process(k % 2 == 0 ? -1.0f : 1.0f, 1, 11.0 + k));
    EXPECT_EQ(MakeHist(ProcDTRingKind::Period, 1).pushes, 0);
    EXPECT_NEAR(Read(1).last, 10.1, 1e-5) << "still the period of the first crossing";

    // A negative setting counts as no ring rather than as a huge one.
    SetRingLength(-5);
    EXPECT_TRUE(periods->Process(-1.0f, 1, 20.0));
    EXPECT_TRUE(periods->Process(1.0f, 1, 20.2));
    EXPECT_EQ(MakeHist(ProcDTRingKind::Period, 1).pushes, 0);
}

TEST_F(ProcDT, HistogramRangeIsTheLargestEntryRoundedUpAtItsFirstDigit) {
    struct Case {
        double period;
        float range;
        int bin;
    };
    const Case cases[] = {{0.0234, 0.03f, 199}, {3.7, 4.0f, 236}, {0.96, 1.0f, 245}};
    SetRingLength(2);
    for (const Case& c : cases) {
        periods->Reset(-1);
        // Alternating samples cross every second call, half-way between them; a ring of two then holds the
        // newest period and an empty mark, and the ring of means holds the same period as its own mean.
        const double step = c.period / 2.0;
        for (int k = 0; k < 8; ++k)
            periods->Process(k % 2 == 0 ? -1.0f : 1.0f, 7, 10.0 + step * k);
        for (ProcDTRingKind ring : {ProcDTRingKind::Period, ProcDTRingKind::Mean}) {
            const Hist h = MakeHist(ring, 7);
            EXPECT_FLOAT_EQ(h.range, c.range) << c.period;
            EXPECT_EQ(h.pushes, 16) << c.period;
            EXPECT_EQ(h.Total(), 1) << c.period;
            EXPECT_EQ(h.bins[static_cast<std::size_t>(c.bin)], 1) << c.period;
        }
    }
}

TEST_F(ProcDT, HistogramOfEmptyRingsIsEmpty) {
    const Hist h = MakeHist(ProcDTRingKind::Mean, 0);
    EXPECT_EQ(h.pushes, 0);
    EXPECT_EQ(h.Total(), 0);
    EXPECT_FLOAT_EQ(h.range, 0.0001f);

    Hist outside;
    EXPECT_EQ(periods->MakeHist(outside.bins.data(), outside.range, ProcDTRingKind::Mean, 11), 0);
    EXPECT_EQ(outside.bins[0], -1);
    EXPECT_EQ(outside.range, -1.0f);
}

TEST_F(ProcDT, SpecialHistogramSlot) {
    SetRingLength(2);
    periods->Reset(-1);
    for (int k = 0; k < 4; ++k)
        periods->Process(k % 2 == 0 ? -1.0f : 1.0f, 9, 10.0 + 1.85 * k);

    std::vector<int> out(256, -1);
    float step = -1.0f;
    for (int id : {MX_VAR_HIST_F8, MX_VAR_HIST_F6}) {
        std::fill(out.begin(), out.end(), -1);
        EXPECT_EQ(SpecialHistogram(*periods, id, out.data(), &step, 9), 8) << id;
        EXPECT_FLOAT_EQ(step, 4.0f) << id;
        EXPECT_EQ(out[236], 1) << id;
        EXPECT_EQ(std::accumulate(out.begin(), out.end(), 0), 1) << id;
    }
    EXPECT_EQ(SpecialHistogram(*periods, MX_VAR_HIST_F8, out.data(), nullptr, 9), 8);

    std::fill(out.begin(), out.end(), -1);
    for (int id : {int{MX_VAR_HIST_F_B2}, MX_VAR_HIST_F8 + 1, 0}) {
        step = -1.0f;
        EXPECT_EQ(SpecialHistogram(*periods, id, out.data(), &step, 9), 0) << id;
        EXPECT_FLOAT_EQ(step, 0.0147058824f) << id;
    }
    step = -1.0f;
    EXPECT_EQ(SpecialHistogram(*periods, MX_VAR_HIST_F8, out.data(), &step, 11), 0);
    EXPECT_EQ(SpecialHistogram(*periods, MX_VAR_HIST_F8, nullptr, &step, 9), 0);
    EXPECT_FLOAT_EQ(step, 0.0147058824f);
    EXPECT_EQ(out[0], -1);
}

// Group threads keep crossing while the ring length changes under them and a reader makes histograms: every
// reset comes from one of the group threads, and every ring stays whole. The sanitizer build with
// MX_SANITIZE=thread also reports any access the module's lock does not cover.
TEST_F(ProcDT, RingLengthChangesWhileGroupThreadsRun) {
    constexpr int kRounds = 2000;
    constexpr int kLongestRing = 8;
    // The rings start no longer than the longest length the test sets.
    SetRingLength(kLongestRing);
    periods->Reset(-1);
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> groups;
    for (int g = 1; g < CMXEngineProcDT::kGroupCount; ++g) {
        groups.emplace_back([&, g] {
            for (int k = 0; k < kRounds; ++k)
                periods->Process(k % 2 == 0 ? -1.0f : 1.0f, g, 10.0 + 0.01 * k);
            finished.fetch_add(1);
        });
    }
    std::atomic<int> overfull{0};
    std::thread reader([&] {
        std::vector<int> bins(256);
        float range = 0.0f;
        while (!stop.load()) {
            for (int g = 0; g < CMXEngineProcDT::kGroupCount; ++g) {
                periods->MakeHist(bins.data(), range, ProcDTRingKind::Period, g);
                if (std::accumulate(bins.begin(), bins.end(), 0) > kLongestRing)
                    overfull.fetch_add(1);
            }
        }
    });
    for (int k = 0; finished.load() < CMXEngineProcDT::kGroupCount - 1; ++k)
        SetRingLength(2 + k % (kLongestRing - 1));
    for (std::thread& t : groups)
        t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(overfull.load(), 0);

    // Once the setting holds still, one call brings every group to the new length.
    SetRingLength(kLongestRing + 2);
    periods->Process(-1.0f, 1, 100.0);
    for (int g = 2; g < CMXEngineProcDT::kGroupCount; ++g)
        EXPECT_EQ(MakeHist(ProcDTRingKind::Period, g).pushes, 0) << g;
}

} // namespace
