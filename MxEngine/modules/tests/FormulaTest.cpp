// Formula statistics through a real engine: the formula is the text of MX_VAR_STAT_RES_FN01, its variables
// are fed through the store, and the result is the f1 of the formula's variable.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CStatFN_Pack.h"

namespace {

constexpr int kFormula = MX_VAR_STAT_RES_FN01;
// The previous value of the formula's variable, which a formula without result leaves in place.
constexpr float kUntouched = 12345.0f;

constexpr float kA1X = 3.0f;
constexpr float kF1X = -5.0f;
// The three values differ in size and f1x is negative, so a mixed-up variable or a lost sign
// shows: [a1x - f1x] and [f1x - a1x] both come to 8 only if the square brackets drop the sign.
constexpr float kHRA128 = 7.0f;

// gtest builds the fixture anew for each test, so variables and formulas do not carry over between
// tests. Within one test they do, which is why Evaluate resets the result for each row of the
// table.
class Formula : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        // A fatal failure here keeps gtest from running the test body, so no test uses a null
        // engine or store.
        ASSERT_NE(engine, nullptr);
        store = engine->GetConfig();
    }

    float F1(int id) {
        float value = 0.0f;
        store->GetF(id, &value, nullptr, 0);
        return value;
    }
    void Put(int id, float value) { store->PutF1(id, value, 0, true); }
    // One id holds both sides of a formula: its string is the text, its f1 the result. Putting the
    // text leaves f1 as it was.
    void SetFormula(const std::wstring& text, int id = kFormula) {
        store->PutStr(id, text.c_str(), true, 0, 0);
    }

    // Sets the formula and then changes every variable the table uses once; p1 is 0.
    std::optional<float> Evaluate(const std::wstring& text) {
        // The engine is shared by the table's rows; without this put, the result of the row before
        // would pass for this one's.
        Put(kFormula, kUntouched);
        SetFormula(text);
        Put(MX_VAR_STAT_RES_F1X, kF1X);
        // Adding p1 gives a formula of constants a variable to fire on without altering its value;
        // p1 * 2 makes a divisor that is zero only once evaluated.
        Put(MX_VAR_STAT_RES_P1, 0.0f);
        Put(MX_VAR_STAT_RES_HRA_128, kHRA128);
        Put(MX_VAR_STAT_RES_A1X, kA1X);
        const float result = F1(kFormula);
        // The exact comparison works because 12345 is stored and read back without arithmetic. A
        // formula whose true result is 12345 would count as having none, so keep such rows out of
        // the table.
        if (result == kUntouched)
            return std::nullopt;
        return result;
    }

    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
};

struct FormulaCase {
    std::wstring text;
    std::optional<float> result;
};

TEST_F(Formula, TableOfFormulas) {
    // Powers group from the left: 2 ^ 3 ^ 2 is 8 ^ 2 = 64, not 2 ^ 9 = 512. A negative base counts
    // by its size, so -8 to the power 1/3 gives 2. Division by zero gives 0, while an infinite
    // power gives no result. The 300 nines are near 1e300, far above what a float holds.
    const std::vector<FormulaCase> cases = {
        {L"a1x * 2", 2 * kA1X},
        {L"A1X*2", 2 * kA1X},
        {L"a 1 x", kA1X},
        {L"\ta1x\t+ 1", kA1X + 1},
        {L"[a1x - f1x]", kA1X - kF1X},
        {L"[f1x - a1x]", kA1X - kF1X},
        {L"- a1x", -kA1X},
        {L"- a1x + 1", std::nullopt}, // the unary form applies to a two-token list only
        {L"(- a1x) + 1", 1 - kA1X},
        {L"2 ^ 3 ^ 2 + p1", 64},
        {L"(0 - 8) ^ (1 / 3) + p1", 2},
        {L"a1x | f1x", -kF1X},
        {L"5 / 0 + p1", 0},
        {L"a1x / (p1 * 2)", 0},
        {L"128", kHRA128}, // the word names MX_VAR_STAT_RES_HRA_128
        {L"1280 + p1", 1280},
        {L"a1x * 1.5", 1.5f * kA1X},
        {L"((a1x + 1) * [f1x]) - 2", (kA1X + 1) * -kF1X - 2},
        {L"a1x - f1x * 2 + 1", kA1X - kF1X * 2 + 1},
        // Any number of operators of one level is reduced, from the left.
        {L"a1x + a1x + a1x + a1x * 2", 5 * kA1X},
        {L"a1x + a1x + a1x + a1x + a1x + a1x + a1x + a1x - 1", 8 * kA1X - 1},
        {L"f1x - 1 - 1 - 1 - 1 - 1 - 1 - 1 - 1", kF1X - 8},
        // A formula that names no variable never fires.
        {L"2 ^ 3 ^ 2", std::nullopt},
        // No result.
        {L"", std::nullopt},
        {L"   ", std::nullopt},
        {L"a1x foo", std::nullopt},
        {L"foo(a1x)", std::nullopt},
        {L"a1xy", std::nullopt},
        {L"(a1x", std::nullopt},
        {L"a1x)", std::nullopt},
        {L"()", std::nullopt},
        {L"(a1x]", std::nullopt},
        {L"( [ a1x ) ]", std::nullopt},
        {L"a1x a1x", std::nullopt},
        {L"a1x *", std::nullopt},
        {L"* a1x", std::nullopt},
        {L"a1x + * 2", std::nullopt},
        {L"0 ^ (p1 - 1) + a1x", std::nullopt}, // infinite
        {L"a1x + " + std::wstring(300, L'9'), std::nullopt},
    };
    for (const FormulaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "formula \"" << c.text << "\"");
        const std::optional<float> result = Evaluate(c.text);
        // Fatal, because the comparison below reads both optionals; the first mismatch therefore
        // ends the whole table.
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) {
            EXPECT_FLOAT_EQ(*result, *c.result);
        }
    }
}

TEST_F(Formula, FiresOnceEveryNamedVariableHasChanged) {
    Put(kFormula, kUntouched);
    SetFormula(L"a1x + f1x");
    Put(MX_VAR_STAT_RES_A1X, 1.0f);
    Put(MX_VAR_STAT_RES_A1X, 2.0f);
    EXPECT_EQ(F1(kFormula), kUntouched) << "f1x has not changed yet";
    // The sum takes the newest a1x: 2 + 10 = 12. Firing uses up both changes, so the next result
    // waits for both variables again.
    Put(MX_VAR_STAT_RES_F1X, 10.0f);
    EXPECT_EQ(F1(kFormula), 12.0f);
    Put(MX_VAR_STAT_RES_F1X, 20.0f);
    EXPECT_EQ(F1(kFormula), 12.0f) << "a1x has not changed since";
    Put(MX_VAR_STAT_RES_A4, 1.0f);
    EXPECT_EQ(F1(kFormula), 12.0f) << "a variable the formula does not name";
    Put(MX_VAR_STAT_RES_A1X, 5.0f);
    EXPECT_EQ(F1(kFormula), 25.0f);
}

TEST_F(Formula, AFormulaOverItsOwnResultFiresOncePerOutsideChange) {
    // This start value enters the first sum: 1 + 3 = 4.
    Put(MX_VAR_STAT_RES_FN02, 1.0f);
    // Putting the text is a change of fn02 as well.
    SetFormula(L"fn02 + a1x", MX_VAR_STAT_RES_FN02);
    Put(MX_VAR_STAT_RES_A1X, 3.0f);
    EXPECT_EQ(F1(MX_VAR_STAT_RES_FN02), 4.0f);
    Put(MX_VAR_STAT_RES_A1X, 5.0f);
    EXPECT_EQ(F1(MX_VAR_STAT_RES_FN02), 4.0f) << "its own put did not count as a change";
    // The a1x change to 5 is still waiting, so this put completes the pair: 10 + 5 = 15.
    Put(MX_VAR_STAT_RES_FN02, 10.0f);
    EXPECT_EQ(F1(MX_VAR_STAT_RES_FN02), 15.0f);
}

TEST_F(Formula, ANewTextReplacesTheOldFormula) {
    SetFormula(L"a1x * 2");
    SetFormula(L"f1x * 3");
    Put(kFormula, kUntouched);
    // The replaced formula would have put 8 here.
    Put(MX_VAR_STAT_RES_A1X, 4.0f);
    EXPECT_EQ(F1(kFormula), kUntouched);
    Put(MX_VAR_STAT_RES_F1X, 4.0f);
    EXPECT_EQ(F1(kFormula), 12.0f);
    SetFormula(L"f1x * nothing");
    Put(MX_VAR_STAT_RES_F1X, 5.0f);
    EXPECT_EQ(F1(kFormula), 12.0f) << "a text that does not parse leaves no formula";
}

TEST_F(Formula, SettingsLoadParsesEveryFormula) {
    host.profile[{L"engine", L"MX_VAR_STAT_RES_FN10_str"}] =
        TestHost::Value{TestHost::Value::Kind::Text, 0, L"s1 - s2", {}};
    // SetUp has already created the engine, so the profile entry takes effect only through this
    // load; no text is put by hand.
    engine->RegLoad();
    EXPECT_EQ(std::wstring(store->GetStr(MX_VAR_STAT_RES_FN10)), L"s1 - s2");
    Put(MX_VAR_STAT_RES_S2, 2.0f);
    Put(MX_VAR_STAT_RES_S1, 7.0f);
    EXPECT_EQ(F1(MX_VAR_STAT_RES_FN10), 5.0f);
}

TEST_F(Formula, ParseAnswersWhetherTheTextGaveTokens) {
    CStatFN_Pack& pack = *engine->GetCore()->formulaPack;
    SetFormula(L"a1x");
    // Index 0 is the formula of MX_VAR_STAT_RES_FN01, whose text was just put; Parse is given no
    // text itself.
    EXPECT_TRUE(pack.Parse(0));
    SetFormula(L"a1x ?");
    EXPECT_FALSE(pack.Parse(0));
    EXPECT_FALSE(pack.Parse(-1));
    // The count is one past the last valid index.
    EXPECT_FALSE(pack.Parse(CStatFN_Pack::kFormulaCount));
}

} // namespace
