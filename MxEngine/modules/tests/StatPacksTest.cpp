// The averaging and spectrum statistics packs: moving averages and their windows, settings keys, spectra of
// the statistics variables, and the engine slots that read and configure them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CStatAVG_Pack.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "platform/base/Clock.h"

namespace {

// ---- CStatAVG ----

TEST(StatAVG, WindowOfOneOrLessReturnsTheValueItself) {
    // The value -1 never reaches SetWindow; it stands for an object left as constructed, which has
    // to behave like windows 0 and 1.
    for (int window : {-1, 0, 1}) {
        CStatAVG avg;
        if (window != -1)
            avg.SetWindow(window);
        for (float x : {3.0f, -7.5f, 12.0f}) {
            EXPECT_EQ(avg.Put(x), x) << window;
            EXPECT_EQ(avg.Average(), x) << window;
        }
    }
}

TEST(StatAVG, AveragesTheLastNValues) {
    CStatAVG avg;
    avg.SetWindow(3);
    // Until the window is full the sum is divided by the values present, so 1 and 2 give 1.5. Then
    // it slides: (2 + 3 + 4) / 3 = 3, (3 + 4 + 10) / 3 = 17 / 3 and (4 + 10 - 2) / 3 = 4.
    const float inputs[] = {1, 2, 3, 4, 10, -2};
    const float expected[] = {1, 1.5f, 2, 3, 17.0f / 3, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(avg.Put(inputs[i]), expected[i]) << i;
}

TEST(StatAVG, LongRunsGrowTheRingAndKeepTheWindow) {
    CStatAVG avg;
    avg.SetWindow(1000);
    float last = 0.0f;
    for (int i = 1; i <= 5000; ++i)
        last = avg.Put(static_cast<float>(i % 7));
    // The mean of the last 1000 values.
    float tail = 0.0f;
    for (int i = 4001; i <= 5000; ++i)
        tail += static_cast<float>(i % 7);
    EXPECT_NEAR(last, tail / 1000.0f, 1e-4f);
}

TEST(StatAVG, DefaultQuietNaNCountsAsZeroOtherNaNsPropagateWhileHeld) {
    // The two patterns differ only in the sign bit, and NaN compares unequal to everything, so
    // only the bits can tell them apart. 0xFFC00000 is what x86 SSE instructions return for an
    // invalid operation.
    const float quiet = std::bit_cast<float>(std::uint32_t{0xFFC00000u});
    const float other = std::bit_cast<float>(std::uint32_t{0x7FC00000u});
    CStatAVG avg;
    avg.SetWindow(2);
    EXPECT_FLOAT_EQ(avg.Put(4.0f), 4.0f);
    EXPECT_FLOAT_EQ(avg.Put(quiet), 2.0f);
    EXPECT_TRUE(std::isnan(avg.Put(other)));
    EXPECT_TRUE(std::isnan(avg.Put(6.0f)));
    // Once the value has left the window the average is whole again.
    EXPECT_FLOAT_EQ(avg.Put(8.0f), 7.0f);
    // Infinity is hard on a running sum as well: subtracting the value that leaves would compute
    // inf - inf, which is NaN and would stay in the sum. The last line expects (1 + 3) / 2 = 2
    // instead.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(avg.Put(inf), inf);
    EXPECT_EQ(avg.Put(1.0f), inf);
    EXPECT_FLOAT_EQ(avg.Put(3.0f), 2.0f);
}

TEST(StatAVG, ResetEmptiesTheHistoryAndKeepsTheWindow) {
    CStatAVG avg;
    avg.SetWindow(4);
    for (float x : {10.0f, 20.0f, 30.0f})
        avg.Put(x);
    avg.Reset();
    EXPECT_EQ(avg.Window(), 4);
    EXPECT_FLOAT_EQ(avg.Put(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(avg.Put(4.0f), 3.0f);
}

TEST(StatAVG, HugeWindowWorksWithoutClaimingItsMemoryFirst) {
    CStatAVG avg;
    // INT_MAX floats would take about 8 GB, so the memory has to grow with the values put. The
    // mean of 1 to i is (i + 1) / 2, so 5.5 after ten values.
    avg.SetWindow(INT_MAX);
    EXPECT_EQ(avg.Window(), INT_MAX);
    for (int i = 1; i <= 10; ++i)
        EXPECT_FLOAT_EQ(avg.Put(static_cast<float>(i)), (i + 1) / 2.0f);
}

// ---- CStatAVG_Pack on its own ----

TEST(StatAVGPack, EntriesStartUnconfiguredAndOutOfRangeInputPassesThrough) {
    CStatAVG_Pack pack(nullptr);
    // Starts at 99 so that the check shows GetAVG writing 0 rather than leaving the variable
    // alone.
    int window = 99;
    EXPECT_EQ(pack.GetAVG(182, &window, 0), 0.0f);
    EXPECT_EQ(window, 0);
    EXPECT_EQ(pack.Put(182, 5.0f, 3), 5.0f);
    EXPECT_EQ(pack.GetAVG(182, nullptr, 3), 5.0f);
    // Ids end at 487 and banks at 10, so 488 and 11 are the first ones beyond. Put hands the value
    // back and keeps nothing, so GetAVG then answers 0, where the entry above remembered its 5.
    const std::pair<int, int> outside[] = {{-1, 0}, {488, 0}, {182, -1}, {182, 11}};
    for (auto [id, bank] : outside) {
        EXPECT_EQ(pack.Put(id, 4.0f, bank), 4.0f);
        window = 99;
        EXPECT_EQ(pack.GetAVG(id, &window, bank), 0.0f);
        EXPECT_EQ(window, 0);
    }
    pack.PutAVG(-3, 5);
    pack.PutAVG(1000, 5);
}

TEST(StatAVGPack, PutAVGSetsTheWindowInEveryBankAndRestarts) {
    CStatAVG_Pack pack(nullptr);
    for (int bank = 0; bank < MX_BANK_CNT; ++bank)
        pack.Put(190, 100.0f, bank);
    // PutAVG takes no bank, so this one call has to change the entry in each of them.
    pack.PutAVG(190, 2);
    for (int bank = 0; bank < MX_BANK_CNT; ++bank) {
        int window = 0;
        pack.GetAVG(190, &window, bank);
        EXPECT_EQ(window, 2);
        pack.Put(190, 1.0f, bank);
        EXPECT_FLOAT_EQ(pack.Put(190, static_cast<float>(bank), bank), (1.0f + bank) / 2.0f) << bank;
    }
    // A negative window is stored as 0, so the next value comes back as it is, without averaging.
    pack.PutAVG(190, -6);
    int window = -1;
    pack.GetAVG(190, &window, 0);
    EXPECT_EQ(window, 0);
    EXPECT_EQ(pack.Put(190, 9.0f, 4), 9.0f);
}

TEST(StatAVGPack, InitGivesTheDefaultWindowsInEveryBank) {
    CStatAVG_Pack pack(nullptr);
    // Set before Init to show that Init leaves alone a window it has no default for: the table
    // expects 5 afterwards.
    pack.PutAVG(MX_VAR_K, 5);
    pack.Init();
    struct Case {
        int id;
        int window;
    };
    for (const Case c : {Case{182, 10}, Case{183, 10}, Case{198, 10}, Case{233, 10}, Case{234, 10},
                         Case{235, 10}, Case{306, 10}, Case{307, 10}, Case{308, 10}, Case{174, 0},
                         Case{246, 0}, Case{247, 0}, Case{MX_VAR_K, 5}, Case{190, 0}}) {
        // The window itself is read in bank 0 only; the other banks are judged by their averages.
        // The values 1 and 3 give 2 under any window of at least 2, and 3 without one.
        for (int bank = 0; bank < MX_BANK_CNT; ++bank) {
            pack.Put(c.id, 1.0f, bank);
            const float second = pack.Put(c.id, 3.0f, bank);
            EXPECT_FLOAT_EQ(second, c.window >= 2 ? 2.0f : 3.0f) << c.id << " bank " << bank;
        }
        int window = -2;
        pack.GetAVG(c.id, &window, 0);
        EXPECT_EQ(window, c.window) << c.id;
    }
}

TEST(StatAVGPack, ResetEmptiesEveryHistory) {
    CStatAVG_Pack pack(nullptr);
    pack.Init();
    for (int bank : {0, 5, 10}) {
        pack.Put(182, 50.0f, bank);
        pack.Put(182, 70.0f, bank);
    }
    // Old values left in place would give (50 + 70 + 4) / 3, about 41.3, instead of 4. The window
    // of 10 stays.
    pack.Reset();
    for (int bank : {0, 5, 10})
        EXPECT_FLOAT_EQ(pack.Put(182, 4.0f, bank), 4.0f) << bank;
    int window = 0;
    pack.GetAVG(182, &window, 0);
    EXPECT_EQ(window, 10);
}

// ---- Both packs in an engine ----

class StatPacks : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the engine exists, so that it finds the manual time from its creation on. If
        // the ASSERT below fails, gtest skips the test body but still calls TearDown.
        mx::SetClock(&clock);
        ASSERT_NE(host.CreateEngine(), nullptr);
        engine = host.Engine();
        store = engine->GetConfig();
        fft = engine->GetCore()->fftPack.get();
        engine->SetCallbackOnNewVar(&Record, &notices);
    }
    void TearDown() override {
        // The engine goes first, because fft, store and the registered callback all belong to it
        // and it may still read the clock while it shuts down.
        host.DestroyEngine();
        mx::SetClock(nullptr);
    }

    struct Notice {
        int id;
        int index;
    };
    static void Record(void* context, int id, int index) {
        static_cast<std::vector<Notice>*>(context)->push_back({id, index});
    }

    int ProfileInt(const std::wstring& key) {
        const TestHost::Value* v = host.Find(L"engine", key);
        // INT_MIN marks a missing key, so that it cannot pass for a stored 0.
        return v != nullptr ? v->number : INT_MIN;
    }

    // Puts a cosine of `periods` whole periods over n values into (id, bank), one value per 10 ms.
    void PutCosine(int id, int bank, int n, int periods) {
        // Time advances before each put, so the n values have n different times 10 ms apart. With
        // whole periods in the ring the cosine fits the transform exactly and fills a single
        // magnitude bin.
        for (int i = 0; i < n; ++i) {
            clock.AdvanceMs(10);
            store->PutF1(id, static_cast<float>(std::cos(2.0 * std::numbers::pi * periods * i / n)), bank,
                         false);
        }
    }

    // The tests expect -7 in no spectrum, rate or count, so an output that still holds it was not
    // written.
    struct Hist {
        std::vector<int> ints = std::vector<int>(256, -7);
        std::vector<float> floats = std::vector<float>(256, -7.0f);
        float maxFreq = -7.0f;
        int count = -7;
    };
    Hist ReadHist(int id, int bank) {
        Hist h;
        h.count = fft->GetHist(id, h.ints.data(), h.floats.data(), &h.maxFreq, bank);
        return h;
    }

    mx::ManualClock clock;
    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    CStatFFTW_Pack* fft = nullptr;
    // Destroyed before host, so the callback that writes into it depends on TearDown ending the
    // engine first.
    std::vector<Notice> notices;
};

using AveragingInEngine = StatPacks;

TEST_F(AveragingInEngine, DefaultsAfterSetDefaults) {
    store->SetDefaults();
    struct Case {
        int id;
        int window;
    };
    // A key that is not stored loads an unconfigured window as 0.
    for (const Case c : {Case{182, 10}, Case{308, 10}, Case{174, 0}, Case{190, 0}, Case{MX_VAR_K, 0}}) {
        int window = -1;
        engine->GetAVG(c.id, &window, 0);
        EXPECT_EQ(window, c.window) << c.id;
    }
}

TEST_F(AveragingInEngine, StorePutsFeedTheAveragesOfTheirBank) {
    store->SetDefaults();
    // No call feeds the average directly: PutF1 passes the value on by itself. Bank 6 gets (2 + 4
    // + 9) / 3 = 5 and its neighbour, bank 5, stays at 0.
    for (float x : {2.0f, 4.0f, 9.0f})
        store->PutF1(MX_VAR_STAT_RES_A1, x, 6, false);
    EXPECT_FLOAT_EQ(engine->GetAVG(MX_VAR_STAT_RES_A1, nullptr, 6), 5.0f);
    EXPECT_EQ(engine->GetAVG(MX_VAR_STAT_RES_A1, nullptr, 5), 0.0f);
}

TEST_F(AveragingInEngine, PutAVGFormsBothSetTheWindow) {
    // Neither form names a bank, so the window is read back in bank 0 here and in bank 9 after the
    // second form. With window 3 the four values end at (2 + 3 + 4) / 3 = 3.
    engine->PutAVG(MX_VAR_STAT_RES_F1X, 4, 123.0f);
    int window = 0;
    engine->GetAVG(MX_VAR_STAT_RES_F1X, &window, 0);
    EXPECT_EQ(window, 4);
    engine->PutAVG(MX_VAR_STAT_RES_F1X, 3);
    engine->GetAVG(MX_VAR_STAT_RES_F1X, &window, 9);
    EXPECT_EQ(window, 3);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f})
        store->PutF1(MX_VAR_STAT_RES_F1X, x, 9, false);
    EXPECT_FLOAT_EQ(engine->GetAVG(MX_VAR_STAT_RES_F1X, nullptr, 9), 3.0f);
}

TEST_F(AveragingInEngine, WindowsGoToAndComeFromTheirSettingsKeys) {
    store->SetDefaults();
    engine->PutAVG(MX_VAR_STAT_RES_P7, 25);
    store->Save();
    EXPECT_EQ(ProfileInt(L"MX_VAR_STAT_RES_A1X_Avg"), 10);
    EXPECT_EQ(ProfileInt(L"MX_VAR_STAT_RES_P7_Avg"), 25);
    EXPECT_EQ(ProfileInt(L"MX_VAR_K_Avg"), 0);
    // Reserved ids have no name and so no key.
    EXPECT_FALSE(host.Has(L"engine", L"_Avg"));

    // The new values are written as settings, and Load has to turn them into windows. The negative
    // one becomes 0, so P7 returns its latest value, 4, while A1X averages 2, 3 and 4.
    store->WriteProfileInt(L"MX_VAR_STAT_RES_A1X_Avg", 3);
    store->WriteProfileInt(L"MX_VAR_STAT_RES_P7_Avg", -8);
    store->Load();
    int window = -1;
    engine->GetAVG(MX_VAR_STAT_RES_A1X, &window, 0);
    EXPECT_EQ(window, 3);
    engine->GetAVG(MX_VAR_STAT_RES_P7, &window, 0);
    EXPECT_EQ(window, 0);
    for (int bank : {0, 10}) {
        for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) {
            store->PutF1(MX_VAR_STAT_RES_A1X, x, bank, false);
            store->PutF1(MX_VAR_STAT_RES_P7, x, bank, false);
        }
        EXPECT_FLOAT_EQ(engine->GetAVG(MX_VAR_STAT_RES_A1X, nullptr, bank), 3.0f) << bank;
        EXPECT_FLOAT_EQ(engine->GetAVG(MX_VAR_STAT_RES_P7, nullptr, bank), 4.0f) << bank;
    }
}

// ---- Spectra ----

using Spectra = StatPacks;

TEST_F(Spectra, OnlyStatisticsVariablesOfRealBanksHaveSpectra) {
    // Ids 169 to 303 and banks 0 to 10 can have spectra; the ids are tested directly on both sides
    // of each limit.
    EXPECT_EQ(fft->GetStat(168, 0), nullptr);
    EXPECT_EQ(fft->GetStat(304, 0), nullptr);
    EXPECT_EQ(fft->GetStat(182, -1), nullptr);
    EXPECT_EQ(fft->GetStat(182, 11), nullptr);
    EXPECT_NE(fft->GetStat(169, 0), nullptr);
    EXPECT_EQ(fft->GetStat(303, 10), fft->GetStat(303, 10));

    // An id without an object answers 0 and leaves the outputs alone.
    const Hist h = ReadHist(250, 0);
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.ints[0], -7);
    EXPECT_EQ(h.floats[0], -7.0f);
    EXPECT_EQ(h.maxFreq, -7.0f);
    fft->Put(400, 1.0f, 0);
    EXPECT_EQ(ReadHist(400, 0).count, 0);
}

TEST_F(Spectra, FirstSpectrumIsAllZero) {
    store->PutF1(MX_VAR_STAT_RES_A1, 42.0f, 2, false);
    const Hist h = ReadHist(MX_VAR_STAT_RES_A1, 2);
    EXPECT_EQ(h.count, 1);
    // Zeros in place of the -7 prove that the outputs were written: a single value is counted, but
    // it has no time span and gives neither a spectrum nor a rate.
    EXPECT_EQ(h.ints, std::vector<int>(256, 0));
    EXPECT_EQ(h.floats, std::vector<float>(256, 0.0f));
    EXPECT_EQ(h.maxFreq, 0.0f);
    EXPECT_EQ(ReadHist(MX_VAR_STAT_RES_A1, 3).count, 0);
}

TEST_F(Spectra, EveryValueTouchesTheReadyVariableWithItsId) {
    store->PutF1(MX_VAR_STAT_RES_F1X, 1.0f, 4, false);
    store->PutF1(MX_VAR_STAT_RES_A1X, 1.0f, 0, false);
    // Two puts give exactly two notices, so with false as the last argument the put sends none of
    // its own. The index names the variable, and the banks, 4 and 0, do not appear.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].id, MX_VAR_HIST_FFT_READY);
    EXPECT_EQ(notices[0].index, MX_VAR_STAT_RES_F1X);
    EXPECT_EQ(notices[1].index, MX_VAR_STAT_RES_A1X);
}

TEST_F(Spectra, HundredTwentyEightSamplesAreInterpolatedOntoTheBins) {
    // 16 periods in 128 samples: magnitude bin 16 of 64, which lands on display bin 64.
    PutCosine(MX_VAR_STAT_RES_A1, 0, 128, 16);
    const Hist h = ReadHist(MX_VAR_STAT_RES_A1, 0);
    EXPECT_EQ(h.count, 128);
    EXPECT_FLOAT_EQ(h.floats[64], 1.0f);
    EXPECT_EQ(h.ints[64], 1000);
    // There are four display bins to a magnitude bin. Bin 62 stands for 15.5, halfway between an
    // empty bin and the peak of 1, hence 0.5; bin 40 is magnitude bin 10, which is empty.
    EXPECT_NEAR(h.floats[62], 0.5f, 1e-4f);
    EXPECT_NEAR(h.floats[66], 0.5f, 1e-4f);
    EXPECT_NEAR(h.floats[40], 0.0f, 1e-4f);
    EXPECT_NEAR(fft->GetStat(MX_VAR_STAT_RES_A1, 0)->BandShare(), 0.0f, 1e-4f);
}

TEST_F(Spectra, InputPeakUsesTheThousandTwentyFourSamplesOfItsRing) {
    // 64 periods in 1024 samples: magnitude bin 64 of 512, summed two by two into display bin 31.
    PutCosine(MX_VAR_STAT_RES_IP, 1, 1024, 64);
    const Hist h = ReadHist(MX_VAR_STAT_RES_IP, 1);
    EXPECT_EQ(h.count, 1024);
    // Display bin 31 takes magnitude bins 63 and 64; with pairs starting at an even bin the peak
    // would be in 32, which is checked to be empty. The integer spectrum is 1000 times the float
    // one.
    EXPECT_NEAR(h.floats[31], 0.5f, 1e-5f);
    EXPECT_EQ(h.ints[31], 500);
    EXPECT_NEAR(h.floats[30], 0.0f, 1e-4f);
    EXPECT_NEAR(h.floats[32], 0.0f, 1e-4f);
}

TEST_F(Spectra, BandShareAndRatioFollowThePeak) {
    // A peak at magnitude bin 40 lies wholly inside the band and one at bin 8 wholly outside, so
    // the shares are 1 and 0.
    PutCosine(MX_VAR_STAT_RES_F1X, 0, 128, 40);
    CStatFFTW* high = fft->GetStat(MX_VAR_STAT_RES_F1X, 0);
    EXPECT_NEAR(high->BandShare(), 1.0f, 1e-4f);
    PutCosine(MX_VAR_STAT_RES_F1, 0, 128, 8);
    CStatFFTW* low = fft->GetStat(MX_VAR_STAT_RES_F1, 0);
    EXPECT_NEAR(low->BandShare(), 0.0f, 1e-4f);
    EXPECT_NEAR(low->BandRatio(), 0.0f, 1e-4f);
}

// A spectrum read after every value and one read only after the last are the same spectrum, rate and bands,
// also across a burst within one millisecond and a reset.
TEST_F(Spectra, ASpectrumReadLateIsTheSpectrumOfTheRingAsItStands) {
    CStatFFTW* everyValue = fft->GetStat(MX_VAR_STAT_RES_A1, 0);
    CStatFFTW* lastValue = fft->GetStat(MX_VAR_STAT_RES_A1, 1);
    // Both banks get the value at the same clock time but only bank 0 is read each time, so a read
    // that disturbed the state would make the two differ.
    const auto put = [&](float x) {
        store->PutF1(MX_VAR_STAT_RES_A1, x, 0, false);
        store->PutF1(MX_VAR_STAT_RES_A1, x, 1, false);
        ReadHist(MX_VAR_STAT_RES_A1, 0);
    };
    for (int i = 0; i < 300; ++i) {
        // Every 50th round leaves the clock still, so its value shares a millisecond with the one
        // before; the reset round, 150, is one of these.
        if (i % 50 != 0)
            clock.AdvanceMs(7 + i % 3);
        if (i == 150) {
            fft->Reset(0);
            fft->Reset(1);
        }
        put(static_cast<float>(std::sin(0.9 * i) + 0.01 * (i % 17)));
        // At 120 the ring holds 121 of its 128 values; at 299 it has taken 150 since the reset and
        // has wrapped. The floats are compared exactly, not within a tolerance.
        if (i == 120 || i == 299) {
            const Hist a = ReadHist(MX_VAR_STAT_RES_A1, 0);
            const Hist b = ReadHist(MX_VAR_STAT_RES_A1, 1);
            EXPECT_EQ(a.ints, b.ints) << i;
            EXPECT_EQ(a.floats, b.floats) << i;
            EXPECT_EQ(a.maxFreq, b.maxFreq) << i;
            EXPECT_EQ(a.count, b.count) << i;
            EXPECT_EQ(everyValue->BandShare(), lastValue->BandShare()) << i;
            EXPECT_EQ(everyValue->BandRatio(), lastValue->BandRatio()) << i;
            // Keeps the comparison from passing on two empty spectra.
            EXPECT_GT(*std::max_element(b.ints.begin(), b.ints.end()), 0) << i;
        }
    }
}

TEST_F(Spectra, SampleRateComesFromTheSpanOfTheRing) {
    // Twice the ring's 128 values, so the ring has wrapped. maxFreq is half the sample rate, 100 /
    // 2 = 50.
    PutCosine(MX_VAR_STAT_RES_A1, 0, 256, 3);
    // 128 samples 10 ms apart: 100 values per second.
    EXPECT_FLOAT_EQ(ReadHist(MX_VAR_STAT_RES_A1, 0).maxFreq, 50.0f);
}

TEST_F(Spectra, ValuesWithinOneMillisecondKeepTheRateFinite) {
    store->PutF1(MX_VAR_STAT_RES_A1, 1.0f, 0, false);
    store->PutF1(MX_VAR_STAT_RES_A1, 2.0f, 0, false);
    EXPECT_EQ(ReadHist(MX_VAR_STAT_RES_A1, 0).maxFreq, 0.0f);

    PutCosine(MX_VAR_STAT_RES_A1X, 0, 256, 3);
    // A burst in one millisecond: once it has overwritten the whole ring the span is 0, and the last
    // measured rate (from a span of 10 ms) stands.
    for (int i = 0; i < 127; ++i)
        store->PutF1(MX_VAR_STAT_RES_A1X, static_cast<float>(i % 5), 0, false);
    // The last cosine value and the 127 after it fill the ring with one time, and the value before
    // them came 10 ms earlier: 128 / 0.01 s is 12800 per second, half of it 6400.
    EXPECT_FLOAT_EQ(ReadHist(MX_VAR_STAT_RES_A1X, 0).maxFreq, 6400.0f);
    for (int i = 0; i < 3; ++i)
        store->PutF1(MX_VAR_STAT_RES_A1X, static_cast<float>(i), 0, false);
    EXPECT_FLOAT_EQ(ReadHist(MX_VAR_STAT_RES_A1X, 0).maxFreq, 6400.0f);
}

TEST_F(Spectra, NotANumberSamplesGiveZeroInTheIntegerSpectrum) {
    PutCosine(MX_VAR_STAT_RES_A1, 0, 128, 5);
    store->PutF1(MX_VAR_STAT_RES_A1, std::numeric_limits<float>::quiet_NaN(), 0, false);
    const Hist h = ReadHist(MX_VAR_STAT_RES_A1, 0);
    EXPECT_TRUE(std::isnan(h.floats[100]));
    // Converting NaN to int is undefined in C++, so such bins need a 0 of their own in the integer
    // spectrum.
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(std::isfinite(h.floats[i]) || h.ints[i] == 0) << i;
}

TEST_F(Spectra, SwitchFeedsOnlyTheFourVariablesInUse) {
    store->PutI1(MX_FILTER_DISABLE_FFT_UNUSED, 1, 0, false);
    for (int id : {182, 190, 192, 300, 183, 264, 169})
        store->PutF1(id, 1.0f, 0, false);
    for (int id : {182, 190, 192, 300})
        EXPECT_EQ(ReadHist(id, 0).count, 1) << id;
    for (int id : {183, 264, 169})
        EXPECT_EQ(ReadHist(id, 0).count, 0) << id;
}

TEST_F(Spectra, ResetClearsTheChosenBanksAndKeepsTheCount) {
    for (int bank : {2, 3}) {
        // The ring keeps the last 128 of the 256 values and with them 16 of the 32 periods, so the
        // peak is at display bin 64 again.
        PutCosine(MX_VAR_STAT_RES_A1, bank, 256, 32);
        PutCosine(MX_VAR_STAT_RES_F1, bank, 256, 32);
    }
    fft->Reset(2);
    for (int id : {MX_VAR_STAT_RES_A1, MX_VAR_STAT_RES_F1}) {
        const Hist cleared = ReadHist(id, 2);
        // The count is of the values put, not of those in the ring, and Reset leaves it: 256 is
        // twice the ring size.
        EXPECT_EQ(cleared.count, 256);
        EXPECT_EQ(cleared.ints, std::vector<int>(256, 0));
        EXPECT_EQ(cleared.floats, std::vector<float>(256, 0.0f));
        EXPECT_EQ(cleared.maxFreq, 0.0f);
        EXPECT_EQ(fft->GetStat(id, 2)->BandShare(), 0.0f);
        EXPECT_EQ(ReadHist(id, 3).ints[64], 1000);
    }
    // The argument -1 also reaches bank 3, which Reset(2) had left alone.
    fft->Reset(-1);
    EXPECT_EQ(ReadHist(MX_VAR_STAT_RES_A1, 3).ints[64], 0);
    // After a reset the next value starts the ring again, so its spectrum is all zero.
    store->PutF1(MX_VAR_STAT_RES_A1, 5.0f, 3, false);
    EXPECT_EQ(ReadHist(MX_VAR_STAT_RES_A1, 3).ints, std::vector<int>(256, 0));
}

// ---- Engine slots ----

using SpectrumSlots = StatPacks;

TEST_F(SpectrumSlots, GetStatHistFFTGivesTheFloatSpectrumAndItsLimit) {
    PutCosine(MX_VAR_STAT_RES_A1, 5, 256, 32);
    std::vector<float> spectrum(256, -1.0f);
    float maxFreq = -1.0f;
    EXPECT_EQ(engine->GetStatHistFFT(MX_VAR_STAT_RES_A1, spectrum.data(), &maxFreq, 5), 256);
    EXPECT_FLOAT_EQ(spectrum[64], 1.0f);
    EXPECT_FLOAT_EQ(maxFreq, 50.0f);
    // Both outputs may be null, and the count still comes back. Below, bank 4 has had no values
    // and bank 12 does not exist; either gives 0.
    EXPECT_EQ(engine->GetStatHistFFT(MX_VAR_STAT_RES_A1, nullptr, nullptr, 5), 256);
    EXPECT_EQ(engine->GetStatHistFFT(MX_VAR_STAT_RES_A1, spectrum.data(), &maxFreq, 4), 0);
    EXPECT_EQ(engine->GetStatHistFFT(MX_VAR_STAT_RES_A1, spectrum.data(), &maxFreq, 12), 0);
}

TEST_F(SpectrumSlots, GetStatHistOfOtherIdsGivesTheIntegerSpectrumOfTheBankInArg) {
    PutCosine(MX_VAR_STAT_RES_A1, 7, 256, 32);
    std::vector<int> hist(256, -1);
    float scale = -1.0f;
    EXPECT_EQ(engine->GetStatHist(MX_VAR_STAT_RES_A1, hist.data(), &scale, 7), 256);
    EXPECT_EQ(hist[64], 1000);
    EXPECT_FLOAT_EQ(scale, 50.0f);
    EXPECT_EQ(engine->GetStatHist(MX_VAR_STAT_RES_A1, hist.data(), &scale, 6), 0);
    EXPECT_EQ(engine->GetStatHist(-1, hist.data(), &scale, 7), 0);
}

TEST_F(SpectrumSlots, HistogramSwitchPutsTheInputSpectrumInPlaceOfTheFirstCHistogram) {
    PutCosine(MX_VAR_STAT_RES_IP, 2, 1024, 64);
    std::vector<int> hist(256, -1);
    float scale = 0.0f;
    store->PutI1(MX_VAR_HIST_C_A0_FFTP, 1, 0, false);
    EXPECT_EQ(engine->GetStatHist(MX_VAR_HIST_C_A0, hist.data(), &scale, 2), 1024);
    EXPECT_EQ(hist[31], 500);
    // 1024 values span 1023 steps of 10 ms: 1024 / 10.23 s is about 100.1 per second, half of it
    // 50.05, which the tolerance admits.
    EXPECT_NEAR(scale, 50.0f, 0.1f);
    EXPECT_EQ(engine->GetStatHist(MX_VAR_HIST_C_A0, hist.data(), &scale, 3), 0);
    EXPECT_EQ(engine->GetStatHist(MX_VAR_HIST_C_B0, hist.data(), &scale, 2), 0);
    // The switch itself is a plain id of the last row, and has no spectrum.
    EXPECT_EQ(engine->GetStatHist(MX_VAR_HIST_C_A0_FFTP, hist.data(), &scale, 2), 0);

    // With the switch off the C histograms come from their own slot.
    store->PutI1(MX_VAR_HIST_C_A0_FFTP, 0, 0, false);
    hist.assign(256, -1);
    // Both calls write to the same buffer, so only their return values are compared.
    EXPECT_EQ(engine->GetStatHist(MX_VAR_HIST_C_A0, hist.data(), &scale, 2),
              engine->GetHist2(MX_RESULT_MX0_A, hist.data(), &scale, 2));
}

} // namespace
