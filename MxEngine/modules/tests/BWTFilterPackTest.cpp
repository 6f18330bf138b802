// The filter pack of the statistics variables: construction presets, processing through the chains, stage
// set-up and read-back, and loading and saving through a real engine store over an in-memory host profile.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/modules/CBWTFilter.h"
#include "MxEngine/modules/CBWTFilterPack.h"
#include "platform/base/Clock.h"

namespace {

// Each field starts at -1, a value these tests do not expect from GetStage. A 0 read back
// therefore proves that the pack wrote the output and did not just leave it alone.
struct StageSetup {
    float rate = -1.0f;
    float cutoff = -1.0f;
    int highPass = -1;
    int active = -1;
};

// Stage numbers 0 to 3 are the Butterworth stages and 4 is the averaging stage, although the
// averaging stage runs first in a chain.
StageSetup ReadStage(CBWTFilterPack& pack, int id, int stage) {
    StageSetup s;
    pack.GetStage(id, stage, &s.rate, &s.cutoff, &s.highPass, &s.active);
    return s;
}

// ---- Without a profile ----

TEST(BWTFilterPack, FreshPackPassesEveryValueThroughAndRecordsIt) {
    CBWTFilterPack pack(nullptr);
    // 169 and 436 are the first and last id with a chain. The inputs are multiples of 0.25, from
    // -27.75 for id 169 to 39 for id 436, so float holds them exactly and plain equality is a fair
    // check. Neighbouring ids get different values, which would expose a mixed-up slot.
    for (int id = 169; id <= 436; ++id) {
        const float x = static_cast<float>(id) * 0.25f - 70.0f;
        EXPECT_EQ(pack.Process(id, x), x) << id;
        EXPECT_EQ(pack.GetLastOutput(id), x) << id;
    }
}

TEST(BWTFilterPack, IdsOutsideTheChainsAreNotTouched) {
    CBWTFilterPack pack(nullptr);
    pack.Process(169, 1.5f);
    pack.Process(436, 2.5f);
    // 168 and 437 are the direct neighbours of the id range. Process hands the value back for such
    // ids but records nothing, so GetLastOutput stays 0, and GetStage answers with zeros.
    for (int id : {168, 437, -1, 0, 487, 100000}) {
        EXPECT_EQ(pack.Process(id, 7.0f), 7.0f) << id;
        EXPECT_EQ(pack.GetLastOutput(id), 0.0f) << id;
        // For id -1 this call is not ignored: SetStage takes it as every id and gives stage 0 of
        // each chain a 5 Hz cut-off. As a reading id, -1 still has no chain, so the zeros below
        // hold for it too.
        pack.SetStage(id, 0, -1.0f, 5.0f, 0, 0);
        const StageSetup s = ReadStage(pack, id, 0);
        EXPECT_EQ(s.rate, 0.0f);
        EXPECT_EQ(s.cutoff, 0.0f);
        EXPECT_EQ(s.highPass, 0);
        EXPECT_EQ(s.active, 0);
    }
    // The outputs recorded at both ends of the range survive, even though the -1 pass above
    // changed stage 0 of these chains: setting a stage does not clear the last output.
    EXPECT_EQ(pack.GetLastOutput(169), 1.5f);
    EXPECT_EQ(pack.GetLastOutput(436), 2.5f);
}

TEST(BWTFilterPack, UnknownStageNumbersAreIgnored) {
    CBWTFilterPack pack(nullptr);
    // 5 is the first number past the averaging stage. A stage of -1 has no "every stage" meaning,
    // unlike an id of -1.
    for (int stage : {-1, 5, 1000}) {
        pack.SetStage(183, stage, 500.0f, 50.0f, 1, 0);
        const StageSetup s = ReadStage(pack, 183, stage);
        EXPECT_EQ(s.rate, 0.0f);
        EXPECT_EQ(s.cutoff, 0.0f);
        EXPECT_EQ(s.highPass, 0);
        EXPECT_EQ(s.active, 0);
    }
    // The arguments above would give the averaging stage a window of 500 / 50 = 10 and also suit a
    // Butterworth stage. An unchanged value shows that the call did not land in another stage of
    // the chain.
    EXPECT_EQ(pack.Process(183, 3.0f), 3.0f);
}

// The cut-off and the active flag are not part of a case, because the test expects 0 for both in
// each preset.
struct PresetCase {
    int id;
    int stage;
    float rate;
    int highPass;
};

class ConstructionPreset : public ::testing::TestWithParam<PresetCase> {};

// A preset designs a stage with a cut-off of 0. That records the rate and the high-pass flag but
// leaves the stage off, so a rate above 0 together with active 0 means "designed, not running".
TEST_P(ConstructionPreset, IsReportedAndNoStageIsActive) {
    const PresetCase c = GetParam();
    CBWTFilterPack pack(nullptr);
    const StageSetup s = ReadStage(pack, c.id, c.stage);
    EXPECT_EQ(s.rate, c.rate);
    EXPECT_EQ(s.cutoff, 0.0f);
    EXPECT_EQ(s.highPass, c.highPass);
    EXPECT_EQ(s.active, 0);
}

// The rate tells how a stage was set up: 1000 is the fixed clock of a designed Butterworth stage,
// 500 the preset of an EEG averaging stage, and 0 a stage that construction did not design.
INSTANTIATE_TEST_SUITE_P(
    Stages, ConstructionPreset,
    ::testing::Values(
        // MX_VAR_STAT_RES_A1X: an X variant stays low-pass in every stage
        PresetCase{182, 0, 1000.0f, 0}, PresetCase{182, 1, 1000.0f, 0}, PresetCase{182, 2, 1000.0f, 0},
        PresetCase{182, 3, 1000.0f, 0}, PresetCase{182, 4, 0.0f, 0},
        // MX_VAR_STAT_RES_A1: stage 0 smooths, stages 1 to 3 detrend
        PresetCase{183, 0, 1000.0f, 0}, PresetCase{183, 1, 1000.0f, 1}, PresetCase{183, 2, 1000.0f, 1},
        PresetCase{183, 3, 1000.0f, 1}, PresetCase{183, 4, 0.0f, 0},
        // designed but left low-pass
        PresetCase{316, 1, 1000.0f, 0}, PresetCase{393, 3, 1000.0f, 0},
        // EEG: the averaging stage runs at 500 values per second
        PresetCase{396, 4, 500.0f, 0}, PresetCase{435, 4, 500.0f, 0}, PresetCase{396, 2, 1000.0f, 0},
        // never designed
        PresetCase{313, 0, 0.0f, 0}, PresetCase{353, 2, 0.0f, 0}, PresetCase{395, 1, 0.0f, 0},
        PresetCase{436, 3, 0.0f, 0}, PresetCase{436, 4, 0.0f, 0}));

TEST(BWTFilterPack, SetStageForEveryIdSetsThatStageOnly) {
    CBWTFilterPack pack(nullptr);
    // An id of -1 addresses every chain and a rate of -1 keeps the stored one. The last argument
    // does not decide whether the stage is active: other tests pass 0 there and still read active
    // 1 when the cut-off is usable.
    pack.SetStage(-1, 2, -1.0f, 5.0f, 0, 1);
    for (int id = 169; id <= 436; ++id) {
        const StageSetup s = ReadStage(pack, id, 2);
        // This holds for ids such as 313 as well, whose stages had rate 0 before: designing a
        // Butterworth stage sets its rate to 1000.
        EXPECT_EQ(s.rate, 1000.0f) << id;
        EXPECT_EQ(s.cutoff, 5.0f) << id;
        EXPECT_EQ(s.highPass, 0) << id;
        EXPECT_EQ(s.active, 1) << id;
        EXPECT_EQ(ReadStage(pack, id, 1).active, 0) << id;
        EXPECT_EQ(ReadStage(pack, id, 4).active, 0) << id;
    }
    // The presets of the other stages must survive. The high-pass flag 0 went to stage 2 alone, so
    // stage 1 of id 183 still detrends and the EEG averaging rate is still 500.
    EXPECT_EQ(ReadStage(pack, 183, 1).highPass, 1);
    EXPECT_EQ(ReadStage(pack, 400, 4).rate, 500.0f);
}

TEST(BWTFilterPack, GetStageFillsOnlyTheOutputsGiven) {
    CBWTFilterPack pack(nullptr);
    int highPass = -1;
    pack.GetStage(183, 1, nullptr, nullptr, &highPass, nullptr);
    EXPECT_EQ(highPass, 1);
    float cutoff = -1.0f;
    // Id 437 has no chain, yet an output that is given is still set to 0. A caller never reads
    // back its own old value.
    pack.GetStage(437, 1, nullptr, &cutoff, nullptr, nullptr);
    EXPECT_EQ(cutoff, 0.0f);
}

struct EegCutoffCase {
    float cutoff;
    int active;
};

class EegAveraging : public ::testing::TestWithParam<EegCutoffCase> {};

// The window is the rate divided by the cut-off, rounded. 500 / 333.3 is just above 1.5 and gives
// 2, so the stage runs; 500 / 334 is about 1.497 and gives 1, which would average nothing, so the
// stage is off.
TEST_P(EegAveraging, RunsOnlyWhenTheWindowHoldsTwoValuesOrMore) {
    const EegCutoffCase c = GetParam();
    CBWTFilterPack pack(nullptr);
    // Rate and high-pass flag are -1 and keep the preset, so the 500 read back comes from
    // construction. The cut-off is kept as given even when the stage ends up off.
    pack.SetStage(400, 4, -1.0f, c.cutoff, -1, 0);
    const StageSetup s = ReadStage(pack, 400, 4);
    EXPECT_EQ(s.rate, 500.0f);
    EXPECT_EQ(s.cutoff, c.cutoff);
    EXPECT_EQ(s.active, c.active);
}

INSTANTIATE_TEST_SUITE_P(Cutoffs, EegAveraging,
                         ::testing::Values(EegCutoffCase{50.0f, 1}, EegCutoffCase{333.3f, 1},
                                           EegCutoffCase{334.0f, 0}, EegCutoffCase{500.0f, 0},
                                           EegCutoffCase{0.0f, 0}));

TEST(BWTFilterPack, UnusableCutoffSwitchesTheStageOff) {
    CBWTFilterPack pack(nullptr);
    // 500 Hz is half the 1 kHz stage clock and beyond the limit of both filter orders in use. The
    // cut-off is stored and reported, but the stage stays off and the chain passes the value on.
    pack.SetStage(200, 0, -1.0f, 500.0f, 0, 0);
    const StageSetup s = ReadStage(pack, 200, 0);
    EXPECT_EQ(s.cutoff, 500.0f);
    EXPECT_EQ(s.active, 0);
    EXPECT_EQ(pack.Process(200, 4.5f), 4.5f);
}

// ---- Processing through the clock ----

class PackChain : public ::testing::Test {
protected:
    // The clock has to be in place before a test body constructs its filters, because a
    // Butterworth stage measures its first time span from its construction.
    void SetUp() override { mx::SetClock(&clock_); }
    // clock_ is destroyed with the fixture, so the global pointer to it must be taken back first.
    void TearDown() override { mx::SetClock(nullptr); }

    mx::ManualClock clock_;
};

// A chain is the averaging stage followed by the Butterworth stages in order, each on the stage clock.
TEST_F(PackChain, RunsAveragingThenTheButterworthStagesInOrder) {
    CBWTFilterPack pack(nullptr);
    // A second chain built by hand from the single stages. Order 8 is what the pack uses for id
    // 183, and the high-pass flags 0 and 1 repeat the presets of its stages 0 and 1, which the -1
    // arguments below leave in place.
    CBWTFilterBaseAvg average;
    CBWTFilterBase smooth;
    CBWTFilterBase detrend;
    average.Setup(500.0f, 50.0f, 0);
    smooth.SetOrder(8);
    detrend.SetOrder(8);
    smooth.Design(5.0, 0);
    detrend.Design(0.5, 1);
    // Id 183 has no averaging preset, so the rate must be given here; with -1 it would stay 0 and
    // the stage would have no window.
    pack.SetStage(183, 4, 500.0f, 50.0f, 0, 0);
    pack.SetStage(183, 0, -1.0f, 5.0f, -1, 0);
    pack.SetStage(183, 1, -1.0f, 0.5f, -1, 0);

    for (int i = 0; i < 40; ++i) {
        // The steps are 0, 20, 40 and 60 ms in turn, so the run also covers two values that arrive
        // in the same millisecond. Both chains then read the same time, because the clock does not
        // move between them.
        clock_.AdvanceMs(static_cast<std::uint64_t>(i % 4) * 20);
        const float x = std::sin(static_cast<float>(i) * 0.4f) + 0.05f * static_cast<float>(i);
        // The averaging stage counts values and ignores the clock, while the Butterworth stages
        // run one sample per elapsed millisecond. The casts pass a float from stage to stage.
        float expected = average.Step(x);
        expected = static_cast<float>(smooth.StepTimed(expected));
        expected = static_cast<float>(detrend.StepTimed(expected));
        const float out = pack.Process(183, x);
        EXPECT_FLOAT_EQ(out, expected) << i;
        EXPECT_EQ(pack.GetLastOutput(183), out);
    }
}

struct OrderCase {
    int id;
    int order;
};

class StageOrder : public PackChain, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(StageOrder, FollowsTheIdRanges) {
    const OrderCase c = GetParam();
    CBWTFilterPack pack(nullptr);
    CBWTFilterBase reference;
    reference.SetOrder(c.order);
    reference.Design(30.0, 0);
    pack.SetStage(c.id, 3, -1.0f, 30.0f, 0, 0);
    for (int i = 0; i < 10; ++i) {
        clock_.AdvanceMs(7);
        const float x = static_cast<float>(i % 3);
        EXPECT_FLOAT_EQ(pack.Process(c.id, x), static_cast<float>(reference.StepTimed(x))) << i;
    }
}

// The ids sit on both sides of each change of order. Order 4 covers 313 to 315, 352 to 353, 394 to
// 395 and 436, which are 8 of the 268 ids; the other 260 have designed Butterworth stages.
INSTANTIATE_TEST_SUITE_P(Ids, StageOrder,
                         ::testing::Values(OrderCase{169, 8}, OrderCase{312, 8}, OrderCase{313, 4},
                                           OrderCase{315, 4}, OrderCase{316, 8}, OrderCase{351, 8},
                                           OrderCase{352, 4}, OrderCase{353, 4}, OrderCase{354, 8},
                                           OrderCase{393, 8}, OrderCase{394, 4}, OrderCase{395, 4},
                                           OrderCase{396, 8}, OrderCase{435, 8}, OrderCase{436, 4}));

// ---- Profile through the engine's store ----

class PackProfile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(host_.CreateEngine(), nullptr);
        store_ = host_.Engine()->GetConfig();
        ASSERT_NE(store_, nullptr);
        // Clearing comes after the engine is created, so that entries and writes made during its
        // start cannot count as the work of a pack.
        host_.profile.clear();
        host_.writes = 0;
    }

    // The stage part is "01" to "04" for stages 0 to 3 and "04a" for the averaging stage, number
    // 4. The entries below it are ff for the cut-off, sf for the rate and hp for the high-pass
    // flag.
    static std::wstring Section(int id, const wchar_t* stage) {
        return std::wstring(L"engine\\BWTFilter\\") + mxvars::TagName(id) + L"\\" + stage;
    }
    std::wstring Text(int id, const wchar_t* stage, const wchar_t* entry) const {
        const TestHost::Value* v = host_.Find(Section(id, stage), entry);
        return v != nullptr && v->kind == TestHost::Value::Kind::Text ? v->text : L"<none>";
    }
    int Int(int id, const wchar_t* stage, const wchar_t* entry) const {
        const TestHost::Value* v = host_.Find(Section(id, stage), entry);
        return v != nullptr && v->kind == TestHost::Value::Kind::Int ? v->number : -100;
    }

    TestHost host_;
    CMXEngineConfig* store_ = nullptr;
};

TEST_F(PackProfile, SaveOfAFreshPackWritesOnlyTheStagesItDesigned) {
    CBWTFilterPack pack(store_);
    pack.Save();

    EXPECT_EQ(Section(183, L"01"), L"engine\\BWTFilter\\MX_VAR_STAT_RES_A1\\01");
    EXPECT_EQ(Text(183, L"01", L"ff"), L"0.000000");
    EXPECT_EQ(Text(183, L"01", L"sf"), L"1000.000000");
    EXPECT_EQ(Int(183, L"01", L"hp"), 0);
    EXPECT_EQ(Int(183, L"02", L"hp"), 1);
    EXPECT_EQ(Text(396, L"04a", L"sf"), L"500.000000");
    EXPECT_EQ(Text(396, L"04a", L"ff"), L"0.000000");
    // Never set and never stored: nothing written.
    EXPECT_FALSE(host_.Has(Section(183, L"04a"), L"ff"));
    EXPECT_FALSE(host_.Has(Section(313, L"01"), L"ff"));
    EXPECT_FALSE(host_.Has(Section(436, L"04"), L"hp"));
    EXPECT_FALSE(host_.Has(Section(168, L"01"), L"ff"));
    // Three values for each designed stage: four stages of 260 ids and the averaging stages of 40 EEG ids.
    EXPECT_EQ(host_.writes, 3 * (4 * 260 + 40));
}

TEST_F(PackProfile, SaveWritesASetStageUnderItsSection) {
    CBWTFilterPack pack(store_);
    pack.SetStage(183, 0, -1.0f, 5.0f, 0, 0);
    pack.SetStage(183, 4, 200.0f, 20.0f, 1, 0);
    // Stage 1 of id 313 has no preset, so setting it is what makes Save write it. Compare the
    // fresh pack, which leaves the sections of this id empty.
    pack.SetStage(313, 1, -1.0f, 2.5f, 1, 0);
    pack.Save();

    EXPECT_EQ(Text(183, L"01", L"ff"), L"5.000000");
    EXPECT_EQ(Text(183, L"01", L"sf"), L"1000.000000");
    EXPECT_EQ(Int(183, L"01", L"hp"), 0);
    EXPECT_EQ(Text(183, L"04a", L"ff"), L"20.000000");
    EXPECT_EQ(Text(183, L"04a", L"sf"), L"200.000000");
    EXPECT_EQ(Int(183, L"04a", L"hp"), 1);
    EXPECT_EQ(Text(313, L"02", L"ff"), L"2.500000");
    EXPECT_EQ(Int(313, L"02", L"hp"), 1);
}

TEST_F(PackProfile, LoadRestoresWhatSaveWrote) {
    {
        // The first pack is gone before the second one loads, so the settings can travel through
        // the profile alone.
        CBWTFilterPack pack(store_);
        pack.SetStage(183, 0, -1.0f, 5.0f, 0, 0);
        pack.SetStage(183, 2, -1.0f, 0.25f, 1, 0);
        pack.SetStage(183, 4, 200.0f, 20.0f, 1, 0);
        pack.SetStage(313, 3, -1.0f, 12.0f, 0, 0);
        pack.SetStage(410, 4, -1.0f, 100.0f, 0, 0);
        pack.Save();
    }
    CBWTFilterPack pack(store_);
    pack.Load();

    struct Expected {
        int id;
        int stage;
        float rate;
        float cutoff;
        int highPass;
        int active;
    };
    // Stage 1 of id 183 was not set here, but its preset was saved with cut-off 0 and comes back
    // off with its high-pass flag. Id 410 runs because 500 / 100 gives a window of 5.
    const Expected expected[] = {
        {183, 0, 1000.0f, 5.0f, 0, 1},
        {183, 1, 1000.0f, 0.0f, 1, 0},
        {183, 2, 1000.0f, 0.25f, 1, 1},
        {183, 4, 200.0f, 20.0f, 1, 1},
        {313, 3, 1000.0f, 12.0f, 0, 1},
        {410, 4, 500.0f, 100.0f, 0, 1},
        // Never saved: they keep their set-up, and a Butterworth stage now counts as designed.
        {313, 0, 1000.0f, 0.0f, 0, 0},
        {313, 4, 0.0f, 0.0f, 0, 0},
    };
    for (const Expected& e : expected) {
        const StageSetup s = ReadStage(pack, e.id, e.stage);
        EXPECT_EQ(s.rate, e.rate) << e.id << " stage " << e.stage;
        EXPECT_EQ(s.cutoff, e.cutoff) << e.id << " stage " << e.stage;
        EXPECT_EQ(s.highPass, e.highPass) << e.id << " stage " << e.stage;
        EXPECT_EQ(s.active, e.active) << e.id << " stage " << e.stage;
    }
}

TEST_F(PackProfile, LoadReadsSettingsWrittenByTheHost) {
    // Only the cut-off and the flag are stored, without a rate: a profile may be incomplete, and
    // what is absent keeps the value from construction.
    host_.profile[{Section(200, L"02"), L"ff"}] = TestHost::Value{TestHost::Value::Kind::Text, 0, L"2.5", {}};
    host_.profile[{Section(200, L"02"), L"hp"}] = TestHost::Value{TestHost::Value::Kind::Int, 0, L"", {}};
    // A cut-off the stage clock cannot run, as a profile may hold it: the stage stays off.
    host_.profile[{Section(200, L"03"), L"ff"}] = TestHost::Value{TestHost::Value::Kind::Text, 0, L"800", {}};
    CBWTFilterPack pack(store_);
    pack.Load();

    const StageSetup second = ReadStage(pack, 200, 1);
    EXPECT_EQ(second.cutoff, 2.5f);
    EXPECT_EQ(second.highPass, 0);
    EXPECT_EQ(second.active, 1);
    const StageSetup third = ReadStage(pack, 200, 2);
    EXPECT_EQ(third.cutoff, 800.0f);
    // No flag was stored for this stage, so the 1 is its construction preset.
    EXPECT_EQ(third.highPass, 1);
    EXPECT_EQ(third.active, 0);
}

TEST_F(PackProfile, StagesOfTheEngineKeepTheirSettingsInTheHostProfile) {
    CBWTFilterMX stage;
    stage.SetStore(store_);
    // The key is split at its last backslash: the front part joins the section below
    // engine\BWTFilter and the rest is the entry. A key without a backslash, like "plain" below,
    // lands directly in engine\BWTFilter.
    stage.WriteProfileString(L"MX_VAR_STAT_RES_A1\\01\\ff", L"6.5");
    stage.WriteProfileInt(L"plain", 3);
    const TestHost::Value* cutoff = host_.Find(L"engine\\BWTFilter\\MX_VAR_STAT_RES_A1\\01", L"ff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->text, L"6.5");
    const TestHost::Value* plain = host_.Find(L"engine\\BWTFilter", L"plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->number, 3);
    EXPECT_EQ(stage.GetProfileString(L"MX_VAR_STAT_RES_A1\\01\\ff", L"-1"), L"6.5");
    EXPECT_EQ(stage.GetProfileString(L"MX_VAR_STAT_RES_A1\\01\\sf", L"-1"), L"-1");
    EXPECT_EQ(stage.GetProfileInt(L"plain", 0), 3);

    CBWTFilterAvgMX average;
    average.SetStore(store_);
    // The averaging class reads what the Butterworth class wrote, so both use the same root
    // section. Distinct stage names such as 01 and 04a are what keep their settings apart.
    EXPECT_EQ(average.GetProfileString(L"MX_VAR_STAT_RES_A1\\01\\ff", L"-1"), L"6.5");
    average.WriteProfileInt(L"MX_VAR_STAT_RES_A1\\04a\\hp", 1);
    EXPECT_EQ(host_.Find(L"engine\\BWTFilter\\MX_VAR_STAT_RES_A1\\04a", L"hp")->number, 1);
}

TEST(BWTFilterPack, WithoutAStoreLoadAndSaveChangeNothing) {
    CBWTFilterPack pack(nullptr);
    pack.SetStage(183, 0, -1.0f, 5.0f, 0, 0);
    pack.Save();
    // Load without a store must not reset the stage to its preset, which would show here as a
    // cut-off of 0.
    pack.Load();
    const StageSetup s = ReadStage(pack, 183, 0);
    EXPECT_EQ(s.cutoff, 5.0f);
    EXPECT_EQ(s.active, 1);
}

} // namespace
