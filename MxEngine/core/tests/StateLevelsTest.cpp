// State levels, motion and source set-up on a started engine: the settings apply that finds nothing to do,
// the motion counter, the level combination, the state variables of a group, the macro levels, the spread of
// P17 and the sound levels around a new source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/Clock.h"

namespace {

using roadtest::RoadEngine;

constexpr int kWidth = 32;
constexpr int kHeight = 24;

class StateLevels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(road.Feed(roadtest::MovingWaves(kWidth, kHeight, 0), kWidth, kHeight, 8, 0.04));
        engine = road.engine;
        store = road.store;
    }
    void Put(int id, float value, int bank = 0) { store->PutF1(id, value, bank, false); }
    // Averages of these variables are their last value.
    void Unaveraged(std::initializer_list<int> ids) {
        for (const int id : ids)
            engine->PutAVG(id, 1);
    }

    RoadEngine road;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
};

TEST_F(StateLevels, SettingsApplyFindsNothingToDoWhenUnchanged) {
    EXPECT_EQ(road.I1(MX_VAR_SIZE), kWidth);
    store->PutI1(MX_VAR_NFRAME, 7, 0, false);
    EXPECT_FALSE(engine->ApplySettings(kWidth, kHeight));
    EXPECT_EQ(road.I1(MX_VAR_NFRAME), 7); // nothing was reset
    EXPECT_TRUE(engine->ApplySettings(kWidth + 8, kHeight));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), kWidth + 8);
    EXPECT_EQ(road.I1(MX_VAR_NFRAME), 0);
    EXPECT_FALSE(engine->ApplySettings(kWidth + 8, kHeight));
    store->PutI1(MX_VAR_N0_RQST, 9, 0, false);
    EXPECT_TRUE(engine->ApplySettings(kWidth + 8, kHeight));
    EXPECT_EQ(road.I1(MX_VAR_N0), 9);
}

TEST_F(StateLevels, MotionCounterAndState) {
    store->PutI1(MX_FILTER_MOTION, 0, 0, false);
    store->PutI1(MX_FILTER_MOTION_SET, 5, 0, false);
    EXPECT_EQ(engine->UpdateMotion(false), 0); // motion off
    store->PutI1(MX_FILTER_MOTION, 1, 0, false);
    struct State {
        int n1, n0, disableMx1, count, want;
    };
    for (const State& c : std::vector<State>{{0, 9, 0, 5, 2},
                                             {0, 9, 0, 6, 1},
                                             {0, 9, 0, 4, 0},
                                             {10, 9, 0, 5, 2},
                                             {11, 9, 0, 5, 2}, // half, truncated
                                             {10, 8, 1, 4, 2}, // the window of slot 0 without slot 1
                                             {10, 0, 1, 5, 2}}) {
        store->PutI1(MX_VAR_N1, c.n1, 0, false);
        store->PutI1(MX_VAR_N0, c.n0, 0, false);
        store->PutI1(MX_FILTER_DISABLE_MX1, c.disableMx1, 0, false);
        store->PutI1(MX_FILTER_MOTION_SET, c.count, 0, false);
        EXPECT_EQ(engine->UpdateMotion(false), c.want) << c.n1 << "/" << c.n0 << " count " << c.count;
    }

    // A step counts on while the watched integral stays at or below the level, and keeps the old count in i2.
    struct Step {
        int disableA, tenfold, disableMx1;
        int watched;
    };
    store->PutI1(MX_VAR_N1, 100, 0, false);
    store->PutF1(MX_FILTER_MOTION_LEVEL, 0.5f, 0, false);
    for (const Step& c : std::vector<Step>{{0, 0, 0, MX_VAR_STAT_INTEGR0A},
                                           {0, 1, 0, MX_VAR_STAT_INTEGR1A},
                                           {0, 1, 1, MX_VAR_STAT_INTEGR0A},
                                           {1, 0, 0, MX_VAR_STAT_INTEGR0B},
                                           {1, 1, 0, MX_VAR_STAT_INTEGR1B}}) {
        store->PutI1(MX_FILTER_DISABLE_A, c.disableA, 0, false);
        store->PutI1(MX_FILTER_MOTION_10X, c.tenfold, 0, false);
        store->PutI1(MX_FILTER_DISABLE_MX1, c.disableMx1, 0, false);
        for (const int id :
             {MX_VAR_STAT_INTEGR0A, MX_VAR_STAT_INTEGR1A, MX_VAR_STAT_INTEGR0B, MX_VAR_STAT_INTEGR1B})
            Put(id, id == c.watched ? 0.4f : 0.9f);
        store->PutI1(MX_FILTER_MOTION_SET, 3, 0, false);
        engine->UpdateMotion(true);
        EXPECT_EQ(road.I1(MX_FILTER_MOTION_SET), 4) << c.watched;
        EXPECT_EQ(road.I2(MX_FILTER_MOTION_SET), 3) << c.watched;
        Put(c.watched, 0.6f);
        engine->UpdateMotion(true);
        EXPECT_EQ(road.I1(MX_FILTER_MOTION_SET), 0) << c.watched;
        EXPECT_EQ(road.I2(MX_FILTER_MOTION_SET), 4) << c.watched;
    }
}

TEST_F(StateLevels, MotionAtItsLimitResetsTheEngineWhenAsked) {
    store->PutI1(MX_FILTER_MOTION, 1, 0, false);
    store->PutI1(MX_VAR_N1, 10, 0, false); // limit 5
    store->PutI1(MX_FILTER_DISABLE_MX1, 0, 0, false);
    store->PutF1(MX_FILTER_MOTION_LEVEL, 1.0f, 0, false);
    Put(MX_VAR_STAT_INTEGR0A, 0.0f);
    Put(MX_VAR_STAT_INTEGR1A, 0.0f);
    for (const int autoReset : {0, 1}) {
        store->PutI1(MX_FILTER_MOTION_AUTO_RESET, autoReset, 0, false);
        store->PutI1(MX_VAR_RESET, 0, 0, false);
        store->PutI1(MX_FILTER_MOTION_SET, 4, 0, false);
        engine->MotionAutoReset(); // the count reaches 5
        EXPECT_EQ(road.I1(MX_VAR_RESET), autoReset);
        EXPECT_EQ(road.I1(MX_FILTER_MOTION_SET), autoReset != 0 ? 5 : 4);
    }
    engine->MotionAutoReset(); // 6: past the limit
    EXPECT_EQ(road.I1(MX_FILTER_MOTION_SET), 6);
}

TEST_F(StateLevels, LevelCombination) {
    struct Case {
        float t7, t6, t5;
        float p7, p6, f5x;
        float want;
    };
    for (const Case& c : std::vector<Case>{
             {0, 0, 0, 0.9f, 0.9f, 0.9f, 0.0f},       // no threshold: 0
             {0.5f, 0, 0, 0.9f, 0.2f, 0.2f, 0.8f},    // one set and exceeded
             {0.5f, 0, 0, 0.3f, 0.9f, 0.9f, 0.3f},    // one set, not exceeded: the mean of the counted ones
             {0.5f, 0.5f, 0, 0.9f, 0.6f, 0.0f, 1.0f}, // two above
             {0.5f, 0.5f, 0.5f, 0.9f, 0.6f, 0.7f, 1.0f}, // three above
             {0.5f, 0.5f, 0.5f, 0.9f, 0.1f, 0.2f, 0.8f}, // one above of three
             {0.5f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f, 0.2f}, // none above: the mean of the three
             {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, // equal is not above
         }) {
        Put(MX_VAR_STAT_RES_P7_LEVEL, c.t7);
        Put(MX_VAR_STAT_RES_P6_LEVEL, c.t6);
        Put(MX_VAR_STAT_RES_F5X_LEVEL, c.t5);
        EXPECT_FLOAT_EQ(engine->CombineLevels(c.p7, c.p6, c.f5x), c.want)
            << c.t7 << c.t6 << c.t5 << " " << c.p7 << " " << c.p6 << " " << c.f5x;
    }
}

TEST_F(StateLevels, StateVariablesOfAGroup) {
    const int g = 3;
    Unaveraged({MX_VAR_STAT_RES_P7, MX_VAR_STAT_RES_P6, MX_VAR_STAT_RES_F5X, MX_VAR_STATE_VAR_SRC,
                MX_VAR_STAT_RES_F1});
    Put(MX_VAR_STAT_RES_P7_LEVEL, 0.5f);
    Put(MX_VAR_STAT_RES_P6_LEVEL, 0.0f);
    Put(MX_VAR_STAT_RES_F5X_LEVEL, 0.0f);
    Put(MX_VAR_STATE_CRITICAL_LEV, 0.5f);
    store->PutI1(MX_MACRO_ENABLE, 0, 0, false);
    struct Case {
        float p7, s, k, f1;
        int disableState;
        float wantSource, wantCritical, wantState;
        int wantFlagA, wantFlagP;
    };
    store->PutI1(MX_VAR_STATE_FLAG_P, 0, g, false);
    Put(MX_VAR_STATE_VAR, -7.0f, g);
    for (const Case& c : std::vector<Case>{
             {0.2f, 0.0f, 0.0f, 0.0f, 0, 0.2f, 0.5f, 0.2f, 0, 0},   // below the critical level
             {0.9f, 0.0f, 0.0f, 0.0f, 0, 0.8f, 0.5f, 0.8f, 1, 1},   // one level above: 0.8
             {-0.4f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.5f, 0.0f, 0, 1},  // a negative level counts as 0
             {0.2f, 0.5f, 2.0f, 0.75f, 0, 0.2f, 1.5f, 0.2f, 0, 1},  // raised: 0.5 + 0.25 / 0.5 * 2
             {0.2f, 0.5f, -2.0f, 0.75f, 0, 0.2f, 1.5f, 0.2f, 0, 1}, // K below 0 reads the average of F1
             {0.2f, 0.5f, 2.0f, 0.25f, 0, 0.2f, 0.5f, 0.2f, 0, 1},  // F1 not above S: no raise
             {0.2f, 1.0f, 2.0f, 5.0f, 0, 0.2f, 0.5f, 0.2f, 0, 1},   // S of 1 would divide by 0
             {0.9f, 0.0f, 0.0f, 0.0f, 1, 0.8f, 0.5f, 0.2f, 1, 1},   // the state variable is kept
         }) {
        const float previousReference = road.F1(MX_VAR_STATE_VAR_REF, g);
        Put(MX_VAR_STAT_RES_P7, c.p7, g);
        Put(MX_VAR_STAT_RES_P6, 0.9f, g);
        Put(MX_VAR_STAT_RES_F5X, 0.9f, g);
        Put(MX_VAR_STATE_CRITICAL_S, c.s);
        Put(MX_VAR_STATE_CRITICAL_K, c.k);
        Put(MX_VAR_STAT_RES_F1, c.f1, g);
        store->PutI1(MX_FILTER_DISABLE_STATE, c.disableState, 0, false);
        EXPECT_FLOAT_EQ(engine->UpdateState(g), c.wantSource) << c.p7;
        EXPECT_FLOAT_EQ(road.F1(MX_VAR_STATE_VAR_SRC, g), c.wantSource) << c.p7;
        EXPECT_FLOAT_EQ(road.F1(MX_VAR_STATE_CRITICAL, g), c.wantCritical) << c.s << " " << c.k;
        EXPECT_FLOAT_EQ(road.F1(MX_VAR_STATE_VAR_REF, g), c.wantSource);
        EXPECT_FLOAT_EQ(road.F1(MX_VAR_STATE_VAR_PREV, g), previousReference);
        EXPECT_FLOAT_EQ(road.F1(MX_VAR_STATE_VAR, g), c.wantState) << c.p7;
        EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_P19, g), std::max(previousReference, c.wantSource));
        EXPECT_EQ(road.I1(MX_VAR_STATE_FLAG_A, g), c.wantFlagA) << c.p7;
        EXPECT_EQ(road.I1(MX_VAR_STATE_FLAG_P, g), c.wantFlagP) << c.p7;
    }
}

TEST_F(StateLevels, MacroLevelsOfTheWorkedExample) {
    // 200 x 100 pixels, level 150, share 5 %: 1,200 pixels at 200.
    store->PutI(MX_VAR_SIZE, 200, 100, 0, false);
    store->PutI1(MX_MACRO_FACE, 0, 0, false);
    store->PutI1(MX_MACRO_LEVEL_L, 150, 0, false);
    Put(MX_MACRO_LEVEL_S, 5.0f);
    std::vector<StatLineSetGroup>& sets = *engine->GetAuraStatSets();
    sets.resize(3);
    mmx_array<int>& histogram = sets[0][0].b.values;
    histogram.SetSize(256, true);
    histogram[200] = 1200;
    histogram[100] = 5000; // below the level
    const float level = 50.0f / 105.0f;
    const float part = 200.0f / 1200.0f;
    EXPECT_FLOAT_EQ(engine->UpdateMacroLevels(0), (part + level) / 2.0f);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_P13), level);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_P14), part);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_P15), 6.0f);

    // Other groups publish their parts but return 0; so does a share above what the histogram holds.
    sets[0][2].b.values = histogram;
    EXPECT_EQ(engine->UpdateMacroLevels(2), 0.0f);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_P13, 2), level);
    Put(MX_MACRO_LEVEL_S, 10.0f);
    EXPECT_EQ(engine->UpdateMacroLevels(0), 0.0f);
    EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P14), 0.0f);

    // Without a 256-bin histogram nothing is written.
    Put(MX_VAR_STAT_RES_P13, -1.0f, 1);
    sets[0][1].b.values.SetSize(255, true);
    EXPECT_EQ(engine->UpdateMacroLevels(1), 0.0f);
    EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P13, 1), -1.0f);
    // Face macros without a face module give 0.
    store->PutI1(MX_MACRO_FACE, 1, 0, false);
    store->PutI1(MX_FACE_ENABLE, 1, 0, false);
    EXPECT_EQ(engine->UpdateMacroLevels(0), 0.0f);
}

TEST_F(StateLevels, SpreadOfP17) {
    const int g = 4;
    Put(MX_VAR_STAT_RES_F3, 30.0f, g);
    const std::vector<float> values = {0.5f, 0.7f, 0.6f, 0.9f, 0.4f, 0.8f, 0.55f, 0.65f};
    for (std::size_t i = 0; i < values.size(); ++i) {
        Put(MX_VAR_STAT_RES_P17, values[i], g);
        engine->UpdateStatResults(g);
        if (i + 1 < 6) {
            // Fewer than six values: 0.
            EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P24, g), 0.0f);
            EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P25, g), 0.0f);
        }
    }
    double mean = 0.0;
    for (const float v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0.0;
    for (const float v : values)
        squares += (v - mean) * (v - mean);
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double cv = std::sqrt(squares / static_cast<double>(values.size())) / sorted[values.size() / 2];
    EXPECT_NEAR(road.F1(MX_VAR_STAT_RES_P25, g), cv, 1e-6);
    EXPECT_NEAR(road.F1(MX_VAR_STAT_RES_P24, g), cv * 255.0 / 30.0, 1e-5);
    EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P28, g), 0.0f);

    // P28: a low F3 once more than 50 frames were emitted; a value that is not a number is not kept.
    store->PutI1(MX_VAR_NFRAME, 51, 0, false);
    Put(MX_VAR_STAT_RES_F3, 10.0f, g);
    Put(MX_VAR_STAT_RES_P17, std::nanf(""), g);
    engine->UpdateStatResults(g);
    EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P28, g), 1.0f);
    EXPECT_NEAR(road.F1(MX_VAR_STAT_RES_P25, g), cv, 1e-6);
    // A median of 0 gives 0.
    const int h = 5;
    for (int i = 0; i < 7; ++i) {
        Put(MX_VAR_STAT_RES_P17, i < 4 ? 0.0f : 1.0f, h);
        engine->UpdateStatResults(h);
    }
    EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P25, h), 0.0f);
}

TEST_F(StateLevels, SoundLevelsAroundANewSource) {
    const auto levels = [&] { return std::pair{road.F1(MX_VAR_AUDIO_LEVEL), road.F1(MX_VAR_AUDIO_LEVEL25)}; };
    Put(MX_VAR_AUDIO_LEVEL, 0.7f);
    ASSERT_TRUE(road.Feed(roadtest::MovingWaves(kWidth, kHeight, 1), kWidth, kHeight, 8, 0.08));
    EXPECT_EQ(levels().first, 0.7f); // nothing pending: the level stays
    engine->NewSource();
    EXPECT_EQ(levels(), std::pair(0.0f, 0.0f));
    Put(MX_VAR_AUDIO_LEVEL, 0.7f);
    engine->NewSource(); // a reset is pending already: nothing
    EXPECT_EQ(levels().first, 0.7f);
    ASSERT_TRUE(road.Feed(roadtest::MovingWaves(kWidth, kHeight, 2), kWidth, kHeight, 8, 0.12));
    EXPECT_EQ(levels(), std::pair(0.0f, 0.0f));
}

TEST(TestSignal, SineOfTheEngineTime) {
    mx::ManualClock clock;
    mx::SetClock(&clock);
    {
        TestHost host;
        CMXEngineBase* engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        CMXEngineConfig* store = engine->GetConfig();
        store->PutF1(MX_VAR_STAT_CFG_SIN, 2.0f, 0, false);
        struct Case {
            int ms;
            float want;
        };
        for (const Case& c : std::vector<Case>{{0, 0.0f}, {125, 1.0f}, {125, 0.0f}, {125, -1.0f}}) {
            clock.AdvanceMs(static_cast<std::uint64_t>(c.ms));
            engine->TestSignal();
            EXPECT_NEAR(store->F1(MX_VAR_STAT_RES_SIN), c.want, 1e-5f);
        }
    }
    mx::SetClock(nullptr);
}

TEST(BlankFrames, SetTheRoadUpAndTakeItDownAgain) {
    RoadEngine road;
    ASSERT_TRUE(road.Feed(roadtest::MovingWaves(kWidth, kHeight, 0), kWidth, kHeight, 8, 0.04));
    ASSERT_EQ(road.I1(MX_VAR_SIZE), kWidth);
    road.engine->FeedBlankFrames();
    // The last no-source frame leaves no frame size; the next frame sets the road up again.
    EXPECT_EQ(road.I1(MX_VAR_SIZE), 0);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(
            road.Feed(roadtest::MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, 10.0 + 0.04 * i));
    EXPECT_EQ(road.I1(MX_VAR_SIZE), kWidth);
    EXPECT_GT(road.I1(MX_VAR_NFRAME), 0);
}

TEST(SoundLevels, ANewEngineClearsThemWithItsFirstFrame) {
    TestHost host;
    CMXEngineBase* engine = host.CreateEngine();
    ASSERT_NE(engine, nullptr);
    CMXEngineConfig* store = engine->GetConfig();
    store->PutF1(MX_VAR_AUDIO_LEVEL, 0.5f, 0, false);
    store->PutF1(MX_VAR_AUDIO_LEVEL25, 0.5f, 0, false);
    const std::vector<unsigned char> frame(16 * 16 * 3, 9);
    // Not started: the frame goes no further than the source bookkeeping, which carries out the reset.
    engine->AddImage(frame.data(), 16, 16, 24, 0.04, 0);
    EXPECT_EQ(store->F1(MX_VAR_AUDIO_LEVEL), 0.0f);
    EXPECT_EQ(store->F1(MX_VAR_AUDIO_LEVEL25), 0.0f);
}

} // namespace
