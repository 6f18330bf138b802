// LD statistics through a real engine over an in-memory host profile: periods opened and closed through
// MX_VAR_LD_STARTED, by the sound level and by the values themselves, the base ring's modes, the score and
// the rate sum, the engine's slots 0-15 and the settings keys. Values are fed through the store, one second
// apart on a manual clock, and every "frame" asks the pack for its result as the frame road does.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CStatLDF_Pack.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

constexpr int kF1X = MX_VAR_STAT_RES_F1X; // level 0.2, rates 1 and 2, signed weights 1 and 1
constexpr int kA3 = MX_VAR_STAT_RES_A3;   // level 1.0, rates 1 and 2, signed weights 2 and 1
constexpr int kA1C = MX_VAR_STAT_RES_A1C; // in no start-up list

// The -1 defaults tell two kinds of failure apart. For a known variable without a result GetStat
// returns false and writes zeros, while for an id out of range it returns false and leaves the -1
// in place.
struct StatView {
    bool ok = false;
    float minA = -1, maxA = -1, minB = -1, maxB = -1, rate = -1;
    // 0 means every value stayed within the margin, 1 a deviation above or below the base, 2
    // deviations both above and below.
    int result = -1;
};

// The combined output over all variables with a result. In an open period p20 is 0.5 plus a
// twentieth of the summed weights, so 3 gives 0.65 and -4 gives 0.3; with no period it is 0.
struct Results {
    float score;
    float weights;
    float p20;
};

// Each test gets its own host, clock and started engine. The raw pointers are borrowed and never
// deleted here; store and pack belong to the engine made in SetUp and don't follow if a test
// replaces engine.
class LDStat : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        engine->Start();
        store = engine->GetConfig();
        pack = engine->GetCore()->ldPack.get();
        pack->Start();
        // The period of 10 s is longer than any test keeps one open for its values, so ring A
        // loses nothing unless a test shortens it; the base keeps only 3 s.
        store->PutF1(MX_VAR_LD_PERIOD, 10.0f, 0, true);
        store->PutF1(MX_VAR_LD_PERIOD_BASE, 3.0f, 0, true);
        store->PutF1(MX_VAR_LD_LTH, 0.25f, 0, true);
        store->PutI1(MX_VAR_LD_MODE, 1, 0, true);
        store->PutI1(MX_VAR_LD_MODE_CMP, 0, 0, true);
        store->PutI1(MX_VAR_LD_ENABLE, 1, 0, true);
    }

    // One value one second after the previous one.
    void Feed(int id, float x) {
        time.clock.AdvanceMs(1000);
        store->PutF1(id, x, 0, true);
    }
    // Three values one second apart fill the 3 s base exactly, pushing out older values of the
    // same variable.
    void FeedBase(int id, float x) {
        for (int i = 0; i < 3; ++i)
            Feed(id, x);
    }
    // True means the pack computed a result, even when no period is open and the result is all
    // zeros. It is false while LD is switched off or the base is being rebuilt.
    bool Frame() { return pack->Calc(true); }
    void SetI1(int id, int value) { store->PutI1(id, value, 0, true); }
    int I1(int id) {
        int value = 0;
        store->GetI(id, &value, nullptr, 0);
        return value;
    }

    // Reads the minimum and maximum of the current values (A) and of the base (B). Turning a
    // variable off or entering MODE_CMP 2 shows here at once; newly fed values are read after a
    // Frame.
    StatView Stat(int id) {
        StatView v;
        v.ok = engine->GetStat(id, &v.minA, &v.maxA, &v.minB, &v.maxB, &v.rate, &v.result);
        return v;
    }
    // P5 carries two floats, the score and the sum of weights; P20 carries one. They are read back
    // from the store, so call Frame first to see the effect of new values.
    Results Emitted() {
        Results r{};
        store->GetF(MX_VAR_STAT_RES_P5, &r.score, &r.weights, 0);
        store->GetF(MX_VAR_STAT_RES_P20, &r.p20, nullptr, 0);
        return r;
    }

    mx::test::ManualClockScope time; // before the engine, which reads the timer when it is built
    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    CStatLDF_Pack* pack = nullptr;
};

// When ok is false the callers pass zeros for the other numbers, which also checks that GetStat
// cleared its outputs. The rate is not compared.
void ExpectStat(const StatView& v, bool ok, float minA, float maxA, float minB, float maxB, int result,
                const std::string& where) {
    EXPECT_EQ(v.ok, ok) << where;
    EXPECT_FLOAT_EQ(v.minA, minA) << where;
    EXPECT_FLOAT_EQ(v.maxA, maxA) << where;
    EXPECT_FLOAT_EQ(v.minB, minB) << where;
    EXPECT_FLOAT_EQ(v.maxB, maxB) << where;
    EXPECT_EQ(v.result, result) << where;
}

void ExpectResults(const Results& r, float score, float weights, float p20, const std::string& where) {
    EXPECT_FLOAT_EQ(r.score, score) << where;
    EXPECT_FLOAT_EQ(r.weights, weights) << where;
    EXPECT_FLOAT_EQ(r.p20, p20) << where;
}

// ---- Periods through MX_VAR_LD_STARTED ----

struct TimelineStep {
    const char* what;
    std::function<void()> action;
    // Can be false while p20 is 0.5: an open period without any current value already emits the
    // neutral 0.5.
    bool ok;
    float minA, maxA, minB, maxB;
    int result;
    float score, weights, p20;
};

// The steps build on one another through the clock, the rings and the open period, so none can be
// moved or dropped without changing the numbers after it.
TEST_F(LDStat, PeriodsOpenedAndClosedThroughStartedGiveTheScoreAndTheRateSum) {
    // Weights of different size and sign show which one is used. One side adds 3 and p20 becomes
    // 0.5 + 3 / 20 = 0.65; both sides replace it with -4, giving 0.5 - 4 / 20 = 0.3, not the sum
    // of the two.
    engine->PutStatRate1v(kF1X, 3.0f);
    engine->PutStatRate2v(kF1X, -4.0f);
    // Margin 0.2 around the base 10: below 8 or above 12 deviates.
    const std::vector<TimelineStep> steps = {
        {"base collected, no period", [&] { FeedBase(kF1X, 10.0f); }, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {"period opened, no current value yet", [&] { SetI1(MX_VAR_LD_STARTED, 1); }, false, 0, 0, 0, 0, 0, 0,
         0, 0.5f},
        {"within the margin: result 0, P20 0.5", [&] { Feed(kF1X, 11.0f); }, true, 11, 11, 10, 10, 0, 0, 0,
         0.5f},
        {"above the margin: one side", [&] { Feed(kF1X, 13.0f); }, true, 11, 13, 10, 10, 1, 1.0f / 3.0f, 3,
         0.65f},
        {"below as well: both sides", [&] { Feed(kF1X, 7.0f); }, true, 7, 13, 10, 10, 2, 1, -4, 0.3f},
        {"period closed: results cleared", [&] { SetI1(MX_VAR_LD_STARTED, 0); }, false, 0, 0, 0, 0, 0, 0, 0,
         0},
        {"closed period: values only go to the base", [&] { Feed(kF1X, 40.0f); }, false, 0, 0, 0, 0, 0, 0, 0,
         0},
        // The base kept collecting through the period and after it: its last 3 s are 13, 7 and 40.
        {"reopened on the surviving base", [&] { SetI1(MX_VAR_LD_STARTED, 1); }, false, 0, 0, 0, 0, 0, 0, 0,
         0.5f},
        {"first value of the new period", [&] { Feed(kF1X, 12.0f); }, true, 12, 12, 7, 40, 0, 0, 0, 0.5f},
    };
    for (const TimelineStep& step : steps) {
        step.action();
        // The frame comes before the reads because it is what brings the statistics and the
        // emitted results up to date with the action.
        EXPECT_TRUE(Frame()) << step.what;
        ExpectStat(Stat(kF1X), step.ok, step.minA, step.maxA, step.minB, step.maxB, step.result, step.what);
        ExpectResults(Emitted(), step.score, step.weights, step.p20, step.what);
    }
}

TEST_F(LDStat, ScoreWeighsTheSelectedRatesOfEveryVariableWithAResult) {
    FeedBase(kF1X, 10.0f);
    // Feeding the second variable takes three more seconds, so the newest base value of F1X is 3 s
    // old when the period opens. It is still expected to have a base.
    FeedBase(kA3, 10.0f);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 13.0f); // one side: rate 1, weight 1
    Feed(kA3, -1.0f);  // margin 1.0: below 0 and above 20 deviate
    // The -1 stays in ring A beside the 25, since the period spans 10 s; without it the result
    // would be 1.
    Feed(kA3, 25.0f);  // both sides: rate 2, weight 1
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Stat(kF1X).result, 1);
    EXPECT_EQ(Stat(kA3).result, 2);
    // (1 + 2) / (2 + 2) = 0.75 over the threshold 0.25; weights 1 + 1.
    ExpectResults(Emitted(), (0.75f - 0.25f) / 0.75f, 2.0f, 0.6f, "two variables");
}

// ---- The base ring's modes ----

struct CmpCase {
    int modeCmp;
    // The base range seen after the period is closed and opened again, which is where the two
    // modes differ.
    float reopenedMinB;
    float reopenedMaxB;
};
// GoogleTest prints the parameter with this operator when a case fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& out, const CmpCase& c) {
    return out << "MODE_CMP " << c.modeCmp;
}

class LDStatCmp : public LDStat, public ::testing::WithParamInterface<CmpCase> {};

// Within a period both modes compare with the base as it stood at opening, so 50 and 60 don't
// widen it. Whether the base went on collecting shows only after reopening.
TEST_P(LDStatCmp, FrozenBaseKeepsWhatItHadWhileRingAMoves) {
    const CmpCase c = GetParam();
    FeedBase(kF1X, 10.0f);
    // Set after the base is fed, because a frozen base can only hold what it already has.
    SetI1(MX_VAR_LD_MODE_CMP, c.modeCmp);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 50.0f);
    Feed(kF1X, 60.0f);
    ASSERT_TRUE(Frame());
    ExpectStat(Stat(kF1X), true, 50, 60, 10, 10, 1, "during the period");
    // Closing and reopening starts ring A afresh, so it holds just the next 10, and takes the base
    // anew. In mode 0 the last 3 s are 10, 50 and 60, hence 10 to 60; in mode 1 it is still 10 to
    // 10.
    SetI1(MX_VAR_LD_STARTED, 0);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 10.0f);
    ASSERT_TRUE(Frame());
    ExpectStat(Stat(kF1X), true, 10, 10, c.reopenedMinB, c.reopenedMaxB, 0, "reopened");
}

INSTANTIATE_TEST_SUITE_P(Modes, LDStatCmp,
                         ::testing::Values(CmpCase{0, 10.0f, 60.0f}, // the base moved on with the period
                                           CmpCase{1, 10.0f, 10.0f}));

TEST_F(LDStat, ModeCmp2EmptiesEveryRingAndThenCollectsAWholeDay) {
    FeedBase(kF1X, 10.0f);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 50.0f);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Stat(kF1X).ok);

    // The clearing happens on this write: the statistic and the emitted results are checked before
    // another frame is asked for.
    SetI1(MX_VAR_LD_MODE_CMP, 2);
    ExpectStat(Stat(kF1X), false, 0, 0, 0, 0, 0, "cleared");
    ExpectResults(Emitted(), 0, 0, 0, "cleared");
    EXPECT_FALSE(Frame());
    // While the base is being rebuilt, opening a period does nothing.
    SetI1(MX_VAR_LD_STARTED, 1);
    EXPECT_FALSE(Frame());
    EXPECT_FALSE(Stat(kF1X).ok);

    // Five seconds apart: a 3 s base would keep one of them, the day keeps all.
    for (const float x : {20.0f, 30.0f, 40.0f}) {
        // Feed adds its own second, which makes the gap 5 s.
        time.clock.AdvanceMs(4000);
        Feed(kF1X, x);
    }
    // Leaving mode 2 ends the rebuild but keeps what was collected. The period is then closed and
    // opened so that it compares with the new base of 20 to 40, in which 35 lies.
    SetI1(MX_VAR_LD_MODE_CMP, 0);
    SetI1(MX_VAR_LD_STARTED, 0);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 35.0f);
    ASSERT_TRUE(Frame());
    ExpectStat(Stat(kF1X), true, 35, 35, 20, 40, 0, "day base");
}

// ---- Continuous mode ----

TEST_F(LDStat, ContinuousModeOpensAPeriodByItselfAndComparesWithTheTrailingBase) {
    // Shortened from the fixture's 10 s so that values leave ring A within a few steps.
    store->PutF1(MX_VAR_LD_PERIOD, 2.0f, 0, true);
    SetI1(MX_VAR_LD_MODE, 2);
    SetI1(MX_VAR_LD_MODE_CMP, 1);
    // Makes sure that the 1 seen after the first value comes from that value and not from the
    // set-up.
    ASSERT_EQ(I1(MX_VAR_LD_STARTED), 0);

    // Ring A spans 2 s; the base receives what leaves ring A's far end and spans 3 s.
    struct Step {
        float x;
        float minA, maxA, minB, maxB;
        int result;
        float score, p20;
    };
    // In the second row ring A holds 10 and 20 against a base of 10; 20 is above 12, so one side
    // deviates and the score is (0.5 - 0.25) / 0.75 = 1/3. In the last row 5 lies below the base
    // of 10 to 20 while 20 does not exceed it, again one side.
    const std::vector<Step> steps = {
        {10, 10, 10, 10, 10, 0, 0, 0.5f},
        {20, 10, 20, 10, 10, 1, 1.0f / 3.0f, 0.55f},
        {20, 20, 20, 10, 20, 0, 0, 0.5f},
        {5, 5, 20, 10, 20, 1, 1.0f / 3.0f, 0.55f},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const std::string where = "value " + std::to_string(i);
        Feed(kF1X, s.x);
        EXPECT_EQ(I1(MX_VAR_LD_STARTED), 1) << where;
        // The first value also turns the frozen base set above back to mode 0, since the base has
        // to keep moving here.
        EXPECT_EQ(I1(MX_VAR_LD_MODE_CMP), 0) << where;
        ASSERT_TRUE(Frame());
        ExpectStat(Stat(kF1X), true, s.minA, s.maxA, s.minB, s.maxB, s.result, where);
        ExpectResults(Emitted(), s.score, s.result == 0 ? 0.0f : 1.0f, s.p20, where);
    }
}

// ---- The score ----

struct ScoreCase {
    // The score is (g - threshold) / (1 - threshold), where g is the selected rate over the second
    // rate. At a threshold of 1 the divisor is zero, and the expected score is 0 below the
    // threshold and 1 from it upwards.
    float threshold;
    float rate1;
    int sides;
    float score;
};
std::ostream& operator<<(std::ostream& out, const ScoreCase& c) {
    return out << "LTH " << c.threshold << ", rate 1 " << c.rate1 << ", sides " << c.sides;
}

class LDStatScore : public LDStat, public ::testing::WithParamInterface<ScoreCase> {};

// One variable takes part, so g is rate1 / 2 for one side and 2 / 2 for both. A first rate of 3
// gives g = 1.5, and the score must still stop at 1.
TEST_P(LDStatScore, ScoreIsFiniteForEveryThreshold) {
    const ScoreCase c = GetParam();
    store->PutF1(MX_VAR_LD_LTH, c.threshold, 0, true);
    engine->PutStatRate1(kF1X, c.rate1);
    FeedBase(kF1X, 10.0f);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 13.0f);
    // 13 alone is above 12; adding 7, which is below 8, makes the deviation two-sided.
    if (c.sides == 2)
        Feed(kF1X, 7.0f);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(Stat(kF1X).result, c.sides);
    const float score = Emitted().score;
    EXPECT_TRUE(std::isfinite(score));
    EXPECT_FLOAT_EQ(score, c.score);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LDStatScore,
                         ::testing::Values(ScoreCase{0.25f, 1.0f, 1, 1.0f / 3.0f}, // g 0.5
                                           ScoreCase{0.25f, 1.0f, 2, 1.0f},        // g 1
                                           ScoreCase{1.0f, 1.0f, 1, 0.0f},         // g 0.5 below it
                                           ScoreCase{1.0f, 1.0f, 2, 1.0f},         // g 1 reaches it
                                           ScoreCase{1.0f, 3.0f, 1, 1.0f}));       // g 1.5 beyond it

// ---- Sound level and the master switch ----

struct SoundCase {
    int mode;
    int modeCmp;
    // The state before the level arrives. Cases that expect no effect start from the value that
    // the level would otherwise have changed.
    int startedBefore;
    float level;
    int startedAfter;
};
std::ostream& operator<<(std::ostream& out, const SoundCase& c) {
    return out << "mode " << c.mode << ", MODE_CMP " << c.modeCmp << ", started " << c.startedBefore
               << ", level " << c.level;
}

class LDStatSound : public LDStat, public ::testing::WithParamInterface<SoundCase> {};

// The level reaches the pack directly, without a frame, and the effect is read from the stored
// switch.
TEST_P(LDStatSound, SoundLevelOpensAndClosesPeriodsInMode0) {
    const SoundCase c = GetParam();
    SetI1(MX_VAR_LD_MODE, c.mode);
    SetI1(MX_VAR_LD_MODE_CMP, c.modeCmp);
    SetI1(MX_VAR_LD_STARTED, c.startedBefore);
    pack->OnAudioLevel(c.level); // threshold MX_VAR_AUDIO_TH 0.3 from the defaults
    EXPECT_EQ(I1(MX_VAR_LD_STARTED), c.startedAfter);
}

// A level equal to the threshold opens a period and 0.29 closes it. Mode 0 with MODE_CMP 2 stays
// closed while the base is rebuilt, and in mode 1 the level neither opens nor closes.
INSTANTIATE_TEST_SUITE_P(Levels, LDStatSound,
                         ::testing::Values(SoundCase{0, 0, 0, 0.3f, 1}, SoundCase{0, 0, 1, 0.29f, 0},
                                           SoundCase{0, 0, 1, 0.5f, 1}, SoundCase{0, 2, 0, 0.5f, 0},
                                           SoundCase{1, 0, 0, 0.5f, 0}, SoundCase{1, 0, 1, 0.1f, 1}));

TEST_F(LDStat, SwitchingOffStopsThePeriodAndFeedsNothing) {
    FeedBase(kF1X, 10.0f);
    // Empties the base of 10s, so that a base found at the end could only come from the values fed
    // while switched off. It also shows that switching off takes MODE_CMP from 2 to 1.
    SetI1(MX_VAR_LD_MODE_CMP, 2);
    SetI1(MX_VAR_LD_STARTED, 1);
    SetI1(MX_VAR_LD_ENABLE, 0);
    EXPECT_EQ(I1(MX_VAR_LD_MODE_CMP), 1);
    EXPECT_EQ(I1(MX_VAR_LD_STARTED), 0);
    EXPECT_FALSE(Frame());

    // Back to the collecting mode, so that it is the master switch, not a frozen base, that keeps
    // the 30s out.
    SetI1(MX_VAR_LD_MODE_CMP, 0);
    FeedBase(kF1X, 30.0f); // ignored while off
    SetI1(MX_VAR_LD_ENABLE, 1);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 10.0f);
    // The frame itself succeeds again; only the statistic has no result, because there is a
    // current value but nothing to compare it with.
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(Stat(kF1X).ok) << "the values fed while off would have given a base";
}

// ---- Start-up settings and the engine's slots ----

struct StartCase {
    int id;
    bool calc;
    float level;
    float rate1v;
    float rate2v;
};

// The rates 1 and 2 are the same for all cases, including variables that are off; level and signed
// weights vary by variable. Those that are off have level 0 and weights 1 and 2.
TEST_F(LDStat, StartTurnsOnTheStartUpStatisticsWithTheirDefaults) {
    const std::vector<StartCase> cases = {
        {MX_VAR_STAT_RES_A1, true, 1.0f, -2, -1}, {MX_VAR_STAT_RES_A1X, true, 1.0f, -2, -2},
        {MX_VAR_STAT_RES_F1D, true, 0.2f, 1, 2},  {MX_VAR_STAT_RES_F1, true, 0.0f, -1, -1},
        {MX_VAR_STAT_RES_F9, true, 0.0f, -1, -1}, {MX_VAR_STAT_RES_S7, true, 0.2f, -1, 0},
        {MX_VAR_STAT_RES_P4, true, 0.5f, 2, 1},   {kA1C, false, 0.0f, 1, 2},
        {MX_VAR_STAT_RES_P5, false, 0.0f, 1, 2},  {MX_VAR_STAT_RES_P20, false, 0.0f, 1, 2},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(engine->GetStatCalc(c.id), c.calc);
        EXPECT_FLOAT_EQ(engine->GetStatLevel(c.id), c.level);
        EXPECT_FLOAT_EQ(engine->GetStatRate1v(c.id), c.rate1v);
        EXPECT_FLOAT_EQ(engine->GetStatRate2v(c.id), c.rate2v);
        EXPECT_FLOAT_EQ(engine->GetStatRate1(c.id), 1.0f);
        EXPECT_FLOAT_EQ(engine->GetStatRate2(c.id), 2.0f);
        EXPECT_FLOAT_EQ(engine->GetStatRate1def(c.id), 1.0f);
        EXPECT_FLOAT_EQ(engine->GetStatRate2def(c.id), 2.0f);
    }
    EXPECT_FLOAT_EQ(engine->GetStatLevelDef(MX_VAR_STAT_RES_A4), 1.0f);
    EXPECT_FLOAT_EQ(engine->GetStatLevelDef(MX_VAR_STAT_RES_S1), 0.2f);
    EXPECT_FLOAT_EQ(engine->GetStatLevelDef(MX_VAR_STAT_RES_P1), 0.5f);
    EXPECT_FLOAT_EQ(engine->GetStatLevelDef(MX_VAR_STAT_RES_F1), 0.0f);
    // An id outside the variables gives 0 instead of reading out of bounds.
    EXPECT_FLOAT_EQ(engine->GetStatLevelDef(-5), 0.0f);
}

TEST_F(LDStat, VariablesOutsideTheStartUpListsTakePartOnlyWhenTurnedOn) {
    // The default level of this variable is 0; with 0.2 the value 13 would deviate if the variable
    // took part, so the missing result is due to its switch.
    engine->PutStatLevel(kA1C, 0.2f);
    FeedBase(kA1C, 10.0f);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kA1C, 13.0f);
    ASSERT_TRUE(Frame());
    EXPECT_FALSE(Stat(kA1C).ok);

    engine->PutStatCalc(kA1C, true);
    EXPECT_TRUE(engine->GetStatCalc(kA1C));
    FeedBase(kA1C, 10.0f);
    // Written without closing the earlier period. The expected range of 13 to 13 means that the
    // three 10s fed just before count as base and not as current values.
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kA1C, 13.0f);
    ASSERT_TRUE(Frame());
    ExpectStat(Stat(kA1C), true, 13, 13, 10, 10, 1, "turned on");
    ExpectResults(Emitted(), 1.0f / 3.0f, 1.0f, 0.55f, "turned on");

    // The statistic is cleared at once, but the emitted results change with the next frame. The
    // period is still open, so p20 falls back to 0.5 and not to 0.
    engine->PutStatCalc(kA1C, false);
    ExpectStat(Stat(kA1C), false, 0, 0, 0, 0, 0, "turned off");
    ASSERT_TRUE(Frame());
    ExpectResults(Emitted(), 0, 0, 0.5f, "turned off");
}

TEST_F(LDStat, SlotsIgnoreIdsOutsideTheVariables) {
    // The ids just below and just past the valid range, and one far beyond it.
    for (const int id : {-1, static_cast<int>(MX_VAR_CNT), 100000}) {
        SCOPED_TRACE(id);
        StatView v;
        EXPECT_FALSE(engine->GetStat(id, &v.minA, &v.maxA, &v.minB, &v.maxB, &v.rate, &v.result));
        EXPECT_EQ(v.minA, -1.0f) << "outputs untouched";
        EXPECT_EQ(v.result, -1);
        engine->PutStatCalc(id, true);
        engine->PutStatRate1(id, 5.0f);
        engine->PutStatLevel(id, 5.0f);
        // The writes above must leave no trace: the getters answer false and 0, not the values put
        // and not the defaults of 1 and 2.
        EXPECT_FALSE(engine->GetStatCalc(id));
        EXPECT_EQ(engine->GetStatRate1(id), 0.0f);
        EXPECT_EQ(engine->GetStatLevel(id), 0.0f);
        // Nothing is checked afterwards; the call only has to return without touching memory
        // outside the slots.
        pack->Put(id, 1.0f);
    }
    // Null outputs are skipped.
    FeedBase(kF1X, 10.0f);
    SetI1(MX_VAR_LD_STARTED, 1);
    Feed(kF1X, 13.0f);
    ASSERT_TRUE(Frame());
    int result = -1;
    EXPECT_TRUE(engine->GetStat(kF1X, nullptr, nullptr, nullptr, nullptr, nullptr, &result));
    EXPECT_EQ(result, 1);
}

// ---- Settings keys ----

const std::wstring kSection = L"engine";

// A key is the variable's name plus a suffix. The switch is stored as an integer and the rates,
// weights and level as text.
TEST_F(LDStat, SettingsKeysOverrideTheStartUpDefaults) {
    auto putInt = [&](const std::wstring& key, int value) {
        host.profile[{kSection, key}] = TestHost::Value{TestHost::Value::Kind::Int, value, L"", {}};
    };
    auto putText = [&](const std::wstring& key, const std::wstring& text) {
        host.profile[{kSection, key}] = TestHost::Value{TestHost::Value::Kind::Text, 0, text, {}};
    };
    putInt(L"MX_VAR_STAT_RES_A1_Calc", 0);
    putText(L"MX_VAR_STAT_RES_A1_rate1", L"1.5");
    putText(L"MX_VAR_STAT_RES_A1_rate1v", L"-3");
    putText(L"MX_VAR_STAT_RES_A1_level", L"0.75");
    putInt(L"MX_VAR_STAT_RES_A1C_Calc", 1);
    putText(L"MX_VAR_STAT_RES_A1C_rate2v", L"-0.5");
    // The second Start reads the profile again; the one in SetUp ran before these keys existed.
    // Keys written later have no effect until Start is called.
    pack->Start();

    EXPECT_FALSE(engine->GetStatCalc(MX_VAR_STAT_RES_A1));
    EXPECT_FLOAT_EQ(engine->GetStatRate1(MX_VAR_STAT_RES_A1), 1.5f);
    EXPECT_FLOAT_EQ(engine->GetStatRate1v(MX_VAR_STAT_RES_A1), -3.0f);
    EXPECT_FLOAT_EQ(engine->GetStatLevel(MX_VAR_STAT_RES_A1), 0.75f);
    EXPECT_FLOAT_EQ(engine->GetStatRate2(MX_VAR_STAT_RES_A1), 2.0f) << "no key: the default stays";
    EXPECT_FLOAT_EQ(engine->GetStatRate2v(MX_VAR_STAT_RES_A1), -1.0f);
    EXPECT_TRUE(engine->GetStatCalc(kA1C));
    EXPECT_FLOAT_EQ(engine->GetStatRate2v(kA1C), -0.5f);
    // Nobody stored this key. That it was asked for shows that the settings are read for named
    // variables beyond the statistics set above.
    EXPECT_TRUE(host.WasRead(kSection, L"MX_VAR_LOG_level"));
}

// All three values differ from the start-up defaults, so finding them in the second engine proves
// that they came from the profile.
TEST_F(LDStat, SaveWritesEveryNamedStatisticAndLoadsBackInANewEngine) {
    engine->PutStatRate2(kF1X, 3.5f);
    engine->PutStatLevel(kF1X, 0.125f);
    engine->PutStatCalc(kA1C, true);
    engine->RegSave();

    const TestHost::Value* count = host.Find(kSection, L"MX_VAR_CNT");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->number, 488);
    const TestHost::Value* calc = host.Find(kSection, L"MX_VAR_STAT_RES_A1X_Calc");
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->kind, TestHost::Value::Kind::Int);
    EXPECT_EQ(calc->number, 1);
    const TestHost::Value* weight = host.Find(kSection, L"MX_VAR_STAT_RES_A1X_rate1v");
    ASSERT_NE(weight, nullptr);
    // Weights are written in their shortest form, without trailing decimals.
    EXPECT_EQ(weight->text, L"-2");
    for (const wchar_t* suffix : {L"_Calc", L"_rate1", L"_rate2", L"_rate1v", L"_rate2v", L"_level"}) {
        EXPECT_TRUE(host.Has(kSection, std::wstring(L"MX_VAR_ENGINE_START") + suffix)) << suffix;
        EXPECT_TRUE(host.Has(kSection, std::wstring(L"MX_VAR_LOG") + suffix)) << suffix;
        // An id without a name would produce a key made of the suffix alone, so finding one would
        // mean such ids are being saved.
        EXPECT_FALSE(host.Has(kSection, suffix)) << "reserved ids have no keys";
    }

    // The same host hands its profile to the new engine. From here store and pack still point into
    // the first one, so the fixture's helpers must not be used for the second.
    engine = host.CreateEngine();
    engine->Start();
    engine->GetCore()->ldPack->Start();
    EXPECT_FLOAT_EQ(engine->GetStatRate2(kF1X), 3.5f);
    EXPECT_FLOAT_EQ(engine->GetStatLevel(kF1X), 0.125f);
    EXPECT_TRUE(engine->GetStatCalc(kA1C));
}

// The same count serves both checks: it must not move while the lock is 1 and must grow once the
// lock is 0, which shows that the lock alone held the save back.
TEST_F(LDStat, SaveWritesNothingWhileTheEngineIsLocked) {
    const int before = host.writes;
    // Set as the front sets it: the engine's threads read the flag meanwhile.
    std::atomic_ref<int>(*engine->GetLockCell()).store(1);
    pack->Save();
    EXPECT_EQ(host.writes, before);
    std::atomic_ref<int>(*engine->GetLockCell()).store(0);
    pack->Save();
    EXPECT_GT(host.writes, before);
}

// Uses no fixture, because SetUp starts the engine and the pack, and here neither may have run.
// Saving slots that were never set up would replace the stored settings with empty ones.
TEST(LDStatSettings, SaveBeforeTheFirstSetUpKeepsTheStoredSettings) {
    TestHost host;
    host.profile[{kSection, L"MX_VAR_STAT_RES_A1_Calc"}] =
        TestHost::Value{TestHost::Value::Kind::Int, 1, L"", {}};
    CMXEngineBase* engine = host.CreateEngine();
    ASSERT_NE(engine, nullptr);
    engine->RegSave();
    // The count is written by every real save, so its absence shows that the whole save was
    // skipped, not just this one key.
    EXPECT_FALSE(host.Has(kSection, L"MX_VAR_CNT"));
    EXPECT_EQ(host.Find(kSection, L"MX_VAR_STAT_RES_A1_Calc")->number, 1);
}

} // namespace
