// The correlation module of a real engine on a manual clock: window sizes, histories sampled once a
// millisecond, correlations against numpy's corrcoef, the delay search, averaging, the pair read-out, the
// band ratio, settings, the filter stages it lends, and listeners that stop or restart it from inside its own
// announcements.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineCorrelation.h"
#include "MxEngine/tests/support/PythonReference.h"
#include "platform/base/System.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

constexpr int kA = MX_VAR_STAT_RES_A1;
constexpr int kB = MX_VAR_STAT_RES_F1X;
constexpr int kC = MX_VAR_STAT_RES_A4;

class Correlation : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        store = engine->GetConfig();
        store->SetDefaults();
        module = engine->GetCore()->correlation.get();
        // Values reach the histories unfiltered.
        for (const int id : {kA, kB, kC})
            for (int stage = 0; stage <= 4; ++stage)
                store->PutResultLevel(id, stage, -1.0f, 0.0f, 0, 0);
        store->PutI1(MX_VAR_CORRELATION_X, 0, 0, false);
        store->PutI1(MX_VAR_CORRELATION_Y, 0, 0, false);
        store->PutF1(MX_VAR_CORRELATION_TSTAT, 0.5f, 0, false); // N = 512
    }
    void TearDown() override { host.DestroyEngine(); }

    void Enable() { store->PutI1(MX_VAR_CORRELATION_ENABLE, 1, 0, true); }

    // One millisecond, then one value per variable.
    void Step(const std::vector<std::pair<int, float>>& values) {
        time.clock.AdvanceMs(1);
        for (const auto& [id, v] : values)
            store->PutF1(id, v, 0, true);
    }

    void Pass() { module->WaitPass(module->SignalPass()); }

    struct Result {
        float value = 0.0f;
        int count = -1;
        std::vector<float> pairs;
    };
    Result Read(int a, int b, int capacity = 2 * 1024) {
        Result r;
        r.pairs.assign(static_cast<std::size_t>(std::max(capacity, 0)), -99.0f);
        r.value = module->GetPairResult(a, b, r.pairs.data(), &r.count, capacity);
        return r;
    }

    mx::test::ManualClockScope time;
    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    CMXEngineCorrelation* module = nullptr;
};

TEST_F(Correlation, WindowIsTheSmallestPowerOfTwoThatCoversIt) {
    struct Case {
        double window;
        int samples;
    };
    for (const Case c : {Case{0.02, 32}, Case{0.064, 64}, Case{0.065, 128}, Case{0.0, 32}, Case{-0.0, 32},
                         Case{1e9, CMXEngineCorrelation::kMaxWindowSamples}}) {
        module->Start(c.window);
        EXPECT_EQ(module->WindowSamples(), c.samples) << c.window;
        module->Stop();
        EXPECT_EQ(module->WindowSamples(), 0);
    }
    store->PutF1(MX_VAR_CORRELATION_TSTAT, 10.0f, 0, false);
    module->Start(-1.0);
    EXPECT_EQ(module->WindowSamples(), 16384);
    module->Stop();
}

TEST_F(Correlation, HistoriesHoldOneSamplePerMillisecond) {
    store->PutF1(MX_VAR_CORRELATION_TSTAT, 0.02f, 0, false); // N = 32, rings of 96
    Enable();
    ASSERT_EQ(module->WindowSamples(), 32);
    Step({{kA, 1.0f}});
    // Twice within one millisecond: the newer value stays.
    store->PutF1(kA, 5.0f, 0, true);
    std::vector<float> ring = module->History(kA);
    ASSERT_EQ(ring.size(), 96u);
    EXPECT_EQ(ring[1], 5.0f);
    // Four milliseconds later: a ramp 5, 6, 7, 8, 9.
    time.clock.AdvanceMs(4);
    store->PutF1(kA, 9.0f, 0, true);
    ring = module->History(kA);
    EXPECT_EQ(std::vector<float>(ring.begin() + 1, ring.begin() + 6), (std::vector<float>{5, 6, 7, 8, 9}));
    // Silent for longer than the ring: a ramp over the whole ring ends in the new value.
    time.clock.AdvanceMs(1000);
    store->PutF1(kA, 105.0f, 0, true);
    ring = module->History(kA);
    const std::size_t now = 1005 % 96;
    EXPECT_EQ(ring[now], 105.0f);
    EXPECT_NEAR(ring[(now + 1) % 96], 9.0f + 96.0f / 96.0f, 1e-4f);
    EXPECT_NEAR(ring[(now + 48) % 96], 9.0f + 96.0f * 48.0f / 96.0f, 1e-3f);
    // Unsampled variables keep no history.
    EXPECT_TRUE(module->History(kC).empty());
}

TEST_F(Correlation, MatchesNumpyCorrcoef) {
    const std::string missing = pyref::MissingModule("numpy", "python3-numpy");
    if (!missing.empty())
        GTEST_SKIP() << missing;
    Enable();
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    float walk = 0.0f;
    for (int ms = 0; ms < 800; ++ms) {
        walk += noise(gen);
        Step({{kA, walk}, {kB, 0.5f * walk + 3.0f * noise(gen)}, {kC, 7.0f}});
    }
    Pass();
    const Result ab = Read(kA, kB);
    ASSERT_EQ(ab.count, 512);
    // The oldest TSTAT seconds of the window (500 samples) are correlated.
    std::vector<double> x, y;
    for (int i = 0; i < 500; ++i) {
        x.push_back(ab.pairs[2 * i]);
        y.push_back(ab.pairs[2 * i + 1]);
    }
    std::vector<double> line = x;
    line.insert(line.end(), y.begin(), y.end());
    const char* script = "import numpy, sys\n"
                         "v = numpy.loadtxt(sys.argv[1], ndmin=1)\n"
                         "n = len(v) // 2\n"
                         "open(sys.argv[2], 'w').write(repr(float(numpy.corrcoef(v[:n], v[n:])[0, 1])))\n";
    const std::vector<std::vector<double>> expected = pyref::Run(script, {line});
    ASSERT_EQ(expected.size(), 1u);
    ASSERT_EQ(expected[0].size(), 1u);
    EXPECT_NEAR(ab.value, expected[0][0], 1e-5);
    EXPECT_GT(ab.value, 0.3f);
    EXPECT_FLOAT_EQ(Read(kA, kA).value, 1.0f);
    EXPECT_EQ(Read(kA, kC).value, 0.0f);
    EXPECT_EQ(Read(kC, kC).value, 0.0f);
    // The median centres give a correlation too.
    store->PutI1(MX_VAR_CORRELATION_MEDIAN, 1, 0, true);
    Pass();
    EXPECT_FLOAT_EQ(Read(kA, kA).value, 1.0f);
    EXPECT_GT(Read(kA, kB).value, 0.3f);
}

TEST_F(Correlation, TheDelaySearchFindsAKnownDelay) {
    store->PutF1(MX_VAR_CORRELATION_TAUTO, 1.0f, 0, false);
    store->PutI1(MX_VAR_CORRELATION_X, kA, 0, false);
    store->PutI1(MX_VAR_CORRELATION_Y, kB, 0, false);
    Enable();
    // Window (0 + 0 + 1) * 1.2 + 0.5 = 1.7 s: N = 2048; B follows A 600 ms late.
    ASSERT_EQ(module->WindowSamples(), 2048);
    std::mt19937 gen(8);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> a;
    float walk = 0.0f;
    for (int ms = 0; ms < 3000; ++ms) {
        walk += noise(gen);
        a.push_back(walk);
        Step({{kA, walk}, {kB, ms >= 600 ? a[static_cast<std::size_t>(ms - 600)] : 0.0f}});
    }
    Pass();
    const Result r = Read(kA, kB, 2 * 2048);
    EXPECT_NEAR(r.value, 1.0f, 1e-5f);
    // The best delays line the two series up sample for sample.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(r.pairs[2 * i], r.pairs[2 * i + 1]) << i;
    // Without the search the same pair correlates less.
    store->PutF1(MX_VAR_CORRELATION_TAUTO, 0.0f, 0, true); // restarts
    for (int ms = 0; ms < 3000; ++ms) {
        walk += noise(gen);
        a.push_back(walk);
        Step({{kA, walk}, {kB, a[a.size() - 601]}});
    }
    Pass();
    EXPECT_LT(Read(kA, kB).value, 0.99f);
}

TEST_F(Correlation, ReadOutOfPairs) {
    Enable();
    for (int ms = 0; ms < 700; ++ms)
        Step({{kA, static_cast<float>(ms % 17)}, {kB, static_cast<float>(ms % 5)}});
    Pass();
    Result r = Read(kA, kB, 7);
    EXPECT_EQ(r.count, 512);
    EXPECT_NE(r.pairs[5], -99.0f);
    EXPECT_EQ(r.pairs[6], -99.0f);
    // No buffer: the count and the value only.
    int count = -1;
    EXPECT_EQ(module->GetPairResult(kA, kB, nullptr, &count, 7), r.value);
    EXPECT_EQ(count, 512);
    // No result: 0, the count as it was.
    for (const auto& [a, b] : {std::pair{kA, 5}, {-1, kB}, {kA, 100000}, {65536, 0}}) {
        count = -1;
        EXPECT_EQ(module->GetPairResult(a, b, nullptr, &count, 7), 0.0f);
        EXPECT_EQ(count, -1);
    }
    store->PutI1(MX_VAR_CORRELATION_ENABLE, 0, 0, true);
    EXPECT_FALSE(module->IsRunning());
    count = -1;
    EXPECT_EQ(module->GetPairResult(kA, kB, nullptr, &count, 7), 0.0f);
    EXPECT_EQ(count, -1);
    // Unknown ids as the pair's variables compute nothing.
    store->PutI1(MX_VAR_CORRELATION_X, 9999, 0, false);
    Enable();
    for (int ms = 0; ms < 700; ++ms)
        Step({{kA, static_cast<float>(ms % 17)}});
    Pass();
    count = -1;
    EXPECT_EQ(module->GetPairResult(kA, kA, nullptr, &count, 7), 0.0f);
    EXPECT_EQ(count, -1);
}

TEST_F(Correlation, AveragingGivesTheMeanOfTheAbsoluteValues) {
    store->PutF1(MX_VAR_CORRELATION_AVG, 10.0f, 0, false);
    Enable();
    std::vector<float> values;
    for (int round = 0; round < 3; ++round) {
        for (int ms = 0; ms < 700; ++ms) {
            const float x = static_cast<float>(ms % 17);
            Step({{kA, x}, {kB, round == 1 ? -x : x}});
        }
        Pass();
        values.push_back(Read(kA, kB).value);
    }
    EXPECT_FLOAT_EQ(values[0], 1.0f);
    EXPECT_GT(values[1], 0.0f);
    EXPECT_GE(values[2], 0.0f);
}

// Settings that are no numbers, or far beyond any history: every pass still runs, and its results are
// numbers.
TEST_F(Correlation, SettingsBeyondTheirRangesStillGiveNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        int id;
        float value;
    } cases[] = {
        {MX_VAR_CORRELATION_TSHIFT1, nan},  {MX_VAR_CORRELATION_TSHIFT1, -1e30f},
        {MX_VAR_CORRELATION_TSHIFT2, inf},  {MX_VAR_CORRELATION_TSHIFT2, 3e9f},
        {MX_VAR_CORRELATION_TAUTO, nan},    {MX_VAR_CORRELATION_TAUTO, -inf},
        {MX_VAR_CORRELATION_AVG, nan},      {MX_VAR_CORRELATION_AVG, 1e30f},
        {MX_VAR_CORRELATION_AVG, -inf},     {MX_VAR_CORRELATION_TSTAT, nan},
        {MX_VAR_CORRELATION_TSTAT, -1e30f},
    };
    Enable();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " = " + std::to_string(c.value));
        const float setting = store->F1(c.id);
        store->PutF1(c.id, c.value, 0, true); // restarts the module
        ASSERT_TRUE(module->IsRunning());
        for (int ms = 0; ms < 700; ++ms)
            Step({{kA, static_cast<float>(ms % 17)}, {kB, static_cast<float>(ms % 5)}});
        Pass();
        EXPECT_TRUE(std::isfinite(Read(kA, kB).value));
        store->PutF1(c.id, setting, 0, true);
    }
}

// The largest window, 1000 s (2^20 samples), with every variable's flag left unset (each one that changes is
// sampled): the histories stay within what the operator's ring memory setting leaves, which halves the
// window until they fit, and the cut is logged once.
TEST_F(Correlation, TheHistoriesOfTheLargestWindowFitTheMemorySetting) {
    constexpr int kSettingMiB = 64;
    host.WriteProfileIntEx(L"engine", L"filterRingMemory", kSettingMiB);
    store->Load();
    ASSERT_EQ(static_cast<CMXEngineConfigCPU*>(store)->RingMemoryMiB(), kSettingMiB);
    for (int id = 1; id < MX_VAR_CNT; ++id)
        module->SetEnableFlag(id, -1);
    store->PutF1(MX_VAR_CORRELATION_TSTAT, 1000.0f, 0, false);
    mx::test::EventLogCapture log;
    Enable();
    // Each history holds three windows of floats; no frame road takes any of the setting here.
    const std::uint64_t perSample = 3 * sizeof(float) * (MX_VAR_CNT - 1);
    const int n = module->WindowSamples();
    ASSERT_LE(static_cast<std::uint64_t>(n) * perSample, std::uint64_t{kSettingMiB} << 20);
    EXPECT_GT(static_cast<std::uint64_t>(n) * 2 * perSample, std::uint64_t{kSettingMiB} << 20);
    // Every variable that may be sampled changes, after more time than its whole ring: each ring is filled.
    const std::uint64_t before = mx::GetProcessMemoryBytes();
    time.clock.AdvanceMs(3 * static_cast<std::uint64_t>(n) + 10);
    for (int id = 1; id < MX_VAR_CNT; ++id)
        if (id < MX_VAR_CORRELATION_VALUE || id > MX_VAR_CORRELATION_MAKE_T)
            module->OnVarChanged(id);
    const std::uint64_t grown = mx::GetProcessMemoryBytes() - before;
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer keeps a shadow of several times every byte written: the resident size is not the
    // program's. The window above is checked all the same.
    (void)grown;
#else
    EXPECT_LE(grown, (std::uint64_t{kSettingMiB} + 8) << 20);
    EXPECT_GT(grown, static_cast<std::uint64_t>(n) * perSample / 2);
#endif
    const std::vector<std::string> entries = log.Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("correlation window cut from 1048576 to " + std::to_string(n)),
              std::string::npos)
        << entries[0];
    // A restart cuts the same way and says nothing more.
    store->PutF1(MX_VAR_CORRELATION_TSTAT, 999.0f, 0, true);
    EXPECT_EQ(module->WindowSamples(), n);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(Correlation, BandRatioOfTheVariablesOwnHistory) {
    store->PutF1(MX_VAR_CORRELATION_TSTAT, 1.0f, 0, false); // N = 1024: bin k is k Hz
    store->PutF1(MX_VAR_CORRELATION_HIPASS, 10.0f, 0, false);
    store->PutF1(MX_VAR_CORRELATION_LOPASS, 110.0f, 0, false);
    Enable();
    for (int ms = 0; ms < 1500; ++ms) {
        const double t = ms / 1000.0;
        Step({{kA, static_cast<float>(std::sin(2 * std::numbers::pi * 100.0 * t))},
              {kB, static_cast<float>(std::sin(2 * std::numbers::pi * 20.0 * t))}});
    }
    EXPECT_GT(module->BandRatio(kA), 0.9f);
    EXPECT_LT(module->BandRatio(kB), 0.1f);
    // The request writes the ratio of variable k into variable k.
    store->PutI1(MX_VAR_CORRELATION_MAKE_T, kA, 0, true);
    EXPECT_GT(store->F1(kA), 0.9f);
    EXPECT_EQ(module->BandRatio(kC), 0.0f); // no history
}

TEST_F(Correlation, SettingsAndEnableFlags) {
    EXPECT_EQ(module->EnableFlag(169), 1);
    EXPECT_EQ(module->EnableFlag(304), -1);
    EXPECT_EQ(module->EnableFlag(312), 1);
    EXPECT_EQ(module->EnableFlag(313), -1);
    module->SetEnableFlag(400, 0);
    module->SaveSettings();
    EXPECT_TRUE(host.Has(L"engine", L"correlation_En_MX_VAR_STAT_RES_A1"));
    EXPECT_TRUE(host.Has(L"engine", std::wstring(L"correlation_En_") + mxvars::TagName(400)));
    EXPECT_FALSE(host.Has(L"engine", std::wstring(L"correlation_En_") + mxvars::TagName(313)));
    EXPECT_TRUE(host.Has(L"engine", L"correlationTStat"));
    module->SetEnableFlag(400, 1);
    module->SetEnableFlag(313, 1);
    module->LoadSettings();
    EXPECT_EQ(module->EnableFlag(400), 0);
    EXPECT_EQ(module->EnableFlag(313), 1); // nothing stored: kept
}

TEST_F(Correlation, TheLentFilterStagesAreTheOperatorsAgainAfterStopAndNeverSaved) {
    // The operator's stage 3 (index 2) of A1: a 5 Hz low-pass.
    store->PutResultLevel(kA, 2, -1.0f, 5.0f, 0, 0);
    store->PutF1(MX_VAR_CORRELATION_LOPASS, 7.0f, 0, false);
    Enable();
    float cutoff = 0.0f;
    int highPass = -1;
    store->GetResultLevel(kA, 2, nullptr, &cutoff, &highPass, nullptr);
    EXPECT_FLOAT_EQ(cutoff, 7.0f);
    store->Save();
    const TestHost::Value* saved = host.Find(L"engine\\BWTFilter\\MX_VAR_STAT_RES_A1\\03", L"ff");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->text, L"5.000000");
    // An operator's change while lent goes to the operator's set-up.
    store->PutResultLevel(kA, 2, -1.0f, 6.0f, 0, 0);
    store->GetResultLevel(kA, 2, nullptr, &cutoff, nullptr, nullptr);
    EXPECT_FLOAT_EQ(cutoff, 7.0f);
    store->PutI1(MX_VAR_CORRELATION_ENABLE, 0, 0, true);
    store->GetResultLevel(kA, 2, nullptr, &cutoff, &highPass, nullptr);
    EXPECT_FLOAT_EQ(cutoff, 6.0f);
    EXPECT_EQ(highPass, 0);
}

// A listener that, on the module's own announcement, writes one setting.
struct Rewriter {
    CMXEngineConfig* store;
    int id;
    float value;
    std::atomic<int> announcements{0};
    static void OnNewVar(void* context, int id, int) {
        auto* self = static_cast<Rewriter*>(context);
        if (id != MX_VAR_CORRELATION_VALUE)
            return;
        ++self->announcements;
        if (self->id == MX_VAR_CORRELATION_ENABLE)
            self->store->PutI1(self->id, static_cast<int>(self->value), 0, true);
        else
            self->store->PutF1(self->id, self->value, 0, true);
    }
};

TEST_F(Correlation, AListenerThatStopsOrRestartsTheModuleFromItsAnnouncementDoesNotHang) {
    for (const auto& [id, value] : {std::pair{MX_VAR_CORRELATION_TSTAT, 0.6f},
                                    {MX_VAR_CORRELATION_TSHIFT1, 0.1f},
                                    {MX_VAR_CORRELATION_LOPASS, 3.0f},
                                    {MX_VAR_CORRELATION_AVG, 1.0f},
                                    {MX_VAR_CORRELATION_ENABLE, 0.0f}}) {
        store->PutF1(MX_VAR_CORRELATION_TSTAT, 0.5f, 0, false);
        Enable();
        Rewriter listener{store, id, value};
        engine->SetCallbackOnNewVar(&Rewriter::OnNewVar, &listener);
        for (int ms = 0; ms < 700; ++ms)
            Step({{kA, static_cast<float>(ms % 7)}});
        auto frame = std::async(std::launch::async, [&] {
            Pass();
            Pass();
        });
        ASSERT_EQ(frame.wait_for(std::chrono::seconds(20)), std::future_status::ready) << id;
        frame.get();
        // The pass after a stop or a restart: nothing to wait for, or a new worker's pass.
        auto after = std::async(std::launch::async, [&] { Pass(); });
        ASSERT_EQ(after.wait_for(std::chrono::seconds(20)), std::future_status::ready) << id;
        engine->RemoveCallbackOnNewVar(&Rewriter::OnNewVar, &listener);
        EXPECT_GE(listener.announcements.load(), 1) << id;
        // The listener's last write may still be on its way on the worker thread.
        const bool restarts = id != MX_VAR_CORRELATION_ENABLE;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (module->IsRunning() != restarts && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        EXPECT_EQ(module->IsRunning(), restarts) << id;
        store->PutI1(MX_VAR_CORRELATION_ENABLE, 0, 0, true);
    }
}

TEST_F(Correlation, SamplingBesideRunningPasses) {
    Enable();
    for (int ms = 0; ms < 600; ++ms)
        Step({{kA, static_cast<float>(ms % 9)}, {kB, static_cast<float>(ms % 4)}});
    std::atomic<bool> done{false};
    // Writers on another thread while passes read the same histories.
    std::thread writer([&] {
        for (int i = 0; i < 2000 && !done.load(); ++i) {
            store->PutF1(kA, static_cast<float>(i % 11), 0, true);
            store->PutF1(kB, static_cast<float>(i % 3), 0, true);
        }
    });
    for (int i = 0; i < 20; ++i)
        Pass();
    done.store(true);
    writer.join();
    int count = 0;
    module->GetPairResult(kA, kB, nullptr, &count, 0);
    EXPECT_EQ(count, 512);
}

} // namespace
