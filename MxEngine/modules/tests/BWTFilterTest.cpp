// The BWT filter stages: Butterworth design and clock-driven stepping, the averaging stage, the profile rules
// of both, and the fixed-table section checked against an independent filter implementation.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "MxEngine/base/MxProcessObjects.h"
#include "MxEngine/modules/CBWTFilter.h"
#include "MxEngine/modules/CBWTFilterBW2O.h"
#include "MxEngine/tests/support/PythonReference.h"
#include "platform/base/Clock.h"

namespace {

constexpr double kPi = std::numbers::pi;

// ---- Butterworth design ----

struct DesignCase {
    int order;
    double cutoff;
    // On the unit circle the pole nearest the imaginary axis is the least damped. For order 4 that
    // is 11 pi / 8 (247.5 degrees, real part about -0.38), for order 8 it is 23 pi / 16 (258.75
    // degrees, about -0.20).
    double theta; // the analog pole angle the section must come from
};

class ButterworthDesign : public ::testing::TestWithParam<DesignCase> {};

// Checks one section in two ways: by properties a low-pass must have, and by computing its poles
// again from the analog prototype. Whatever the order, a stage holds a single second-order
// section, and the order only selects the pole pair and the frequency shift.
TEST_P(ButterworthDesign, HasUnitDcGainStablePolesAndTheLeastDampedPolePair) {
    const DesignCase c = GetParam();
    CBWTFilterBase filter;
    filter.SetOrder(c.order);
    ASSERT_TRUE(filter.Design(c.cutoff, 0));
    EXPECT_TRUE(filter.IsEnabled());
    EXPECT_EQ(filter.GetRate(), 1000.0);
    const CBWTFilterBase::Section& s = filter.GetSection();

    // At frequency 0 z is 1, so the gain is the sum of the numerator divided by the sum of the
    // denominator. Gain 1 means a constant input comes out unchanged.
    EXPECT_NEAR((s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2), 1.0, 1e-9);
    // The numerator is b0 * (1 + z^-1)^2, a double zero at half the sample rate.
    EXPECT_DOUBLE_EQ(s.b1, 2.0 * s.b0);
    EXPECT_DOUBLE_EQ(s.b2, s.b0);

    // The poles are the roots of z^2 + a1 z + a2. The root is taken in complex numbers because the
    // pair is conjugate and the discriminant negative. Both must lie inside the unit circle, or
    // the recursion would grow without bound.
    const std::complex<double> root = std::sqrt(std::complex<double>(s.a1 * s.a1 - 4.0 * s.a2));
    EXPECT_LT(std::abs((-s.a1 + root) / 2.0), 1.0);
    EXPECT_LT(std::abs((-s.a1 - root) / 2.0), 1.0);

    // Independently: the analog pole e^(i theta) of the prewarped design frequency, mapped by the bilinear
    // transform z = (1 + t s) / (1 - t s).
    const double shift = std::pow(2.0f / 3.0f, 1.0f / static_cast<float>(c.order));
    // Dividing by the shift raises the design frequency: 50 Hz at order 4 becomes 50 / 0.9036,
    // about 55.3 Hz. The shift is computed from float operands, and its rounding lies well above
    // the 1e-12 tolerance below, so changing it to double can break the match.
    const double t = std::tan(kPi * (c.cutoff / shift) / 1000.0);
    const std::complex<double> analog = std::polar(1.0, c.theta);
    const std::complex<double> z = (1.0 + t * analog) / (1.0 - t * analog);
    // A conjugate pair z and its mirror give the denominator z^2 - 2 Re(z) z + |z|^2. std::norm
    // returns the squared magnitude, not the magnitude.
    EXPECT_NEAR(s.a1, -2.0 * z.real(), 1e-12);
    EXPECT_NEAR(s.a2, std::norm(z), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ButterworthDesign,
    ::testing::Values(DesignCase{4, 0.5, 11 * kPi / 8}, DesignCase{4, 5.0, 11 * kPi / 8},
                      DesignCase{4, 50.0, 11 * kPi / 8}, DesignCase{8, 0.5, 23 * kPi / 16},
                      DesignCase{8, 5.0, 23 * kPi / 16}, DesignCase{8, 50.0, 23 * kPi / 16},
                      // just below the largest usable cut-off of each order
                      DesignCase{4, 451.7, 11 * kPi / 8}, DesignCase{8, 475.2, 23 * kPi / 16}));

// Cut-offs whose design frequency (cut-off / (2/3)^(1/n)) reaches half the 1 kHz stage clock switch the stage
// off: for order 4 that is from 451.8 Hz, for order 8 from 475.3 Hz.
struct UnusableCase {
    int order;
    double cutoff;
};

class UnusableCutoff : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableCutoff, SwitchesTheStageOffAndKeepsTheValue) {
    const UnusableCase c = GetParam();
    CBWTFilterBase filter;
    filter.SetOrder(c.order);
    // The stage starts out enabled and high-pass, so the test shows that a cut-off it cannot run
    // turns a working stage off and does not leave the old design in use.
    ASSERT_TRUE(filter.Design(5.0, 1));

    EXPECT_FALSE(filter.Design(c.cutoff, 1));
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_TRUE(filter.GetHighPass());
    // NaN differs from itself, so it needs its own check. The refused cut-off is still stored,
    // which lets Save write it back as it was.
    if (std::isnan(c.cutoff)) {
        EXPECT_TRUE(std::isnan(filter.GetFreq()));
    } else {
        EXPECT_EQ(filter.GetFreq(), c.cutoff);
    }
    // A stage that is off gives back the value on both paths, and the high-pass flag does not turn
    // it into input minus output.
    EXPECT_EQ(filter.StepTimed(3.25), 3.25);
    EXPECT_EQ(filter.Step(-7.5), -7.5);
}

// 451.9 at order 4 maps to about 500.1 Hz, just past the limit. 1000 Hz maps to about 1107 Hz,
// where the tangent of the prewarping is positive again (about 0.35), so the limit has to be
// tested on the frequency and not on the sign of the tangent.
INSTANTIATE_TEST_SUITE_P(AtOrAboveHalfTheStageClock, UnusableCutoff,
                         ::testing::Values(UnusableCase{4, 451.9}, UnusableCase{4, 500.0},
                                           UnusableCase{4, 750.0}, UnusableCase{4, 1000.0},
                                           UnusableCase{8, 475.4}, UnusableCase{8, 500.0},
                                           UnusableCase{4, std::numeric_limits<double>::infinity()},
                                           UnusableCase{4, std::numeric_limits<double>::quiet_NaN()}));

// The rate of 0 is what tells a stage that was never designed from one that was designed and is
// off, which reports 1000.
TEST(ButterworthStage, StartsOffAndPassesValuesThrough) {
    CBWTFilterBase filter;
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_EQ(filter.GetFreq(), 0.0);
    EXPECT_EQ(filter.GetRate(), 0.0);
    EXPECT_FALSE(filter.GetHighPass());
    EXPECT_EQ(filter.GetName(), L"default");
    EXPECT_EQ(filter.StepTimed(1.5), 1.5);
    EXPECT_EQ(filter.Step(-2.0), -2.0);
}

TEST(ButterworthStage, CutoffOfZeroSwitchesOffButCountsAsDesigned) {
    CBWTFilterBase filter;
    ASSERT_TRUE(filter.Design(10.0, 0));
    // The return value tells whether the stage now runs, not whether the call was accepted: the
    // cut-off of 0 is stored and the rate stays 1000.
    EXPECT_FALSE(filter.Design(0.0, -1));
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_EQ(filter.GetRate(), 1000.0);
    EXPECT_EQ(filter.Step(4.0), 4.0);
}

TEST(ButterworthStage, NegativeArgumentsKeepTheStoredSettings) {
    CBWTFilterBase filter;
    ASSERT_TRUE(filter.Design(12.0, 1));
    // With both arguments negative nothing changes, and the result is true because the stage is
    // still running at 12 Hz.
    EXPECT_TRUE(filter.Design(-1.0, -1));
    EXPECT_EQ(filter.GetFreq(), 12.0);
    EXPECT_TRUE(filter.GetHighPass());
    EXPECT_TRUE(filter.Design(-1.0, 0));
    EXPECT_EQ(filter.GetFreq(), 12.0);
    EXPECT_FALSE(filter.GetHighPass());
}

// A set-up that changes nothing leaves the running state alone; one that changes anything restarts the
// section, whose first sample then settles it on that value.
TEST(ButterworthStage, OnlyAChangedSetupRestartsTheSection) {
    // Both filters get the same 50 inputs, so their states are identical. Only kept is then set up
    // again, and exact equality with twin shows that its state was not touched.
    CBWTFilterBase kept;
    CBWTFilterBase twin;
    ASSERT_TRUE(kept.Design(20.0, 0));
    ASSERT_TRUE(twin.Design(20.0, 0));
    for (int i = 0; i < 50; ++i) {
        kept.Step(std::sin(i * 0.3));
        twin.Step(std::sin(i * 0.3));
    }
    EXPECT_TRUE(kept.Design(20.0, 0));
    EXPECT_TRUE(kept.Design(-1.0, -1));
    EXPECT_EQ(kept.Step(0.75), twin.Step(0.75));

    // One changed value, 20 to 21 Hz, is enough for a restart. The first output then equals the
    // input exactly; the second differs because the low-pass lags behind the step from 0.125 to
    // 0.5.
    ASSERT_TRUE(kept.Design(21.0, -1));
    EXPECT_EQ(kept.Step(0.125), 0.125);
    EXPECT_NE(kept.Step(0.5), 0.5);
}

TEST(ButterworthStage, HighPassGivesTheInputMinusTheLowPassOutput) {
    CBWTFilterBase low;
    CBWTFilterBase high;
    ASSERT_TRUE(low.Design(8.0, 0));
    ASSERT_TRUE(high.Design(8.0, 1));
    for (int i = 0; i < 200; ++i) {
        const double v = std::cos(i * 0.05) + 0.1 * i;
        const double lowOut = low.Step(v);
        const double highOut = high.Step(v);
        // Sample 0 only settles the two sections, so the relation is checked from sample 1 on.
        if (i > 0) {
            EXPECT_NEAR(highOut, v - lowOut, 1e-12) << "sample " << i;
        }
    }
}

// ---- Clock-driven stepping ----

class TimedStepping : public ::testing::Test {
protected:
    // Filters are constructed in the test bodies, after this call, so their construction time
    // comes from the manual clock.
    void SetUp() override { mx::SetClock(&clock_); }
    void TearDown() override { mx::SetClock(nullptr); }

    // What a timed call must do: count samples from the previous input towards x, stopping one step short.
    static double RunByHand(CBWTFilterBase& reference, double from, double x, std::uint64_t elapsedMs) {
        // With no time elapsed one sample still runs, and it is the previous input. The new value
        // is not lost: it becomes the starting point of the next call.
        if (elapsedMs == 0)
            return reference.Step(from);
        // Beyond a second the count stays at 1000, so the same straight line is spread over 1000
        // samples whether 1001 or 5000 ms have passed. This bounds the work of a single call.
        const std::uint64_t count = std::min<std::uint64_t>(elapsedMs, 1000);
        double out = 0.0;
        // From 0 to 2 in 4 ms the samples are 0, 0.5, 1 and 1.5. The value 2 itself enters as the
        // first sample of the next call, so no input is run twice.
        for (std::uint64_t k = 0; k < count; ++k)
            out = reference.Step(from + static_cast<double>(k) * (x - from) / static_cast<double>(count));
        return out;
    }

    mx::ManualClock clock_;
};

TEST_F(TimedStepping, RunsOneSamplePerElapsedMillisecondUpToASecond) {
    CBWTFilterBase timed;
    CBWTFilterBase reference;
    ASSERT_TRUE(timed.Design(20.0, 0));
    ASSERT_TRUE(reference.Design(20.0, 0));

    // Construction leaves a tenth of a second of history that starts at 0.
    double previous = 0.5;
    // The clock has not moved since construction, yet this call runs 100 samples on the line from
    // 0 to 0.5.
    EXPECT_NEAR(timed.StepTimed(previous), RunByHand(reference, 0.0, previous, 100), 1e-12);

    // 999, 1000 and 1001 surround the limit on the sample count, and each 0 follows a different
    // kind of call, so a wrongly kept previous input would show in the value after it.
    const std::uint64_t elapsed[] = {0, 1, 2, 0, 17, 999, 1000, 1001, 5000, 0, 3};
    double x = previous;
    for (std::uint64_t ms : elapsed) {
        x = std::sin(x * 7.0 + static_cast<double>(ms)) * 2.0;
        clock_.AdvanceMs(ms);
        const double expected = RunByHand(reference, previous, x, ms);
        EXPECT_NEAR(timed.StepTimed(x), expected, 1e-12) << ms << " ms";
        // The line of the next call starts at this input, not at the filter output.
        previous = x;
    }
}

TEST_F(TimedStepping, TwoCallsInOneMillisecondRunThePreviousInputOnce) {
    CBWTFilterBase timed;
    CBWTFilterBase reference;
    ASSERT_TRUE(timed.Design(50.0, 1));
    ASSERT_TRUE(reference.Design(50.0, 1));
    clock_.AdvanceMs(40);
    // 40 ms on the clock plus the 100 ms of history from construction make 140 samples.
    EXPECT_NEAR(timed.StepTimed(2.0), RunByHand(reference, 0.0, 2.0, 140), 1e-12);
    // The clock stands still, so this call runs 2.0 and the 9.0 it was given waits for the next
    // call, where it shows up as the expected input.
    EXPECT_NEAR(timed.StepTimed(9.0), reference.Step(2.0), 1e-12);
    EXPECT_NEAR(timed.StepTimed(-3.0), reference.Step(9.0), 1e-12);
}

// A NaN or an infinity is dropped by every stage: it gives back the last output, and the values after it come
// out as if it had never come.
TEST_F(TimedStepping, EveryStageDropsAnInputThatIsNoFiniteNumber) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    // Each stage kind is held by two filters with the same settings. One gets the bad values in
    // between, the other never sees them, and their outputs must stay equal bit for bit.
    struct Stage {
        const char* name;
        std::function<double(double)> withBad, clean;
    };
    CBWTFilterBase timedA, timedB, plainA, plainB;
    ASSERT_TRUE(timedA.Design(20.0, 0) && timedB.Design(20.0, 0) && plainA.Design(20.0, 1) &&
                plainB.Design(20.0, 1));
    CBWTFilterBaseAvg averageA, averageB;
    // 100 / 25 gives a window of 4 values, so a NaN let into the sum would show at once, and one
    // counted as a value would shift the mean.
    averageA.Setup(100.0f, 25.0f, 0);
    averageB.Setup(100.0f, 25.0f, 0);
    CBWTFilterBW2O periodA, periodB;
    periodA.SetFreq(10, false);
    periodB.SetFreq(10, false);
    const std::vector<Stage> stages{
        {"timed Butterworth", [&](double x) { return timedA.StepTimed(x); },
         [&](double x) { return timedB.StepTimed(x); }},
        {"Butterworth", [&](double x) { return plainA.Step(x); }, [&](double x) { return plainB.Step(x); }},
        {"averaging", [&](double x) { return averageA.Step(static_cast<float>(x)); },
         [&](double x) { return averageB.Step(static_cast<float>(x)); }},
        {"fixed-table", [&](double x) { return periodA.BiquadStep(static_cast<float>(x)); },
         [&](double x) { return periodB.BiquadStep(static_cast<float>(x)); }},
    };
    // Holds one last output for each entry of stages; a stage added to the list needs a slot here
    // too.
    double last[4] = {};
    for (int i = 0; i < 40; ++i) {
        clock_.AdvanceMs(7);
        const double x = std::sin(i * 0.7) * 3.0;
        for (std::size_t k = 0; k < stages.size(); ++k) {
            SCOPED_TRACE(std::string(stages[k].name) + " at " + std::to_string(i));
            // True for i = 4, 13, 22 and 31. The bad values arrive after the clock has moved 7 ms
            // and before the good value, so a dropped input must not use up the elapsed time
            // either: otherwise the timed stage would run one sample for x where its twin runs
            // seven.
            if (i % 9 == 4) {
                for (const float b : bad)
                    EXPECT_EQ(stages[k].withBad(b), last[k]);
            }
            last[k] = stages[k].withBad(x);
            EXPECT_EQ(last[k], stages[k].clean(x));
            EXPECT_TRUE(std::isfinite(last[k]));
        }
    }
}

TEST_F(TimedStepping, CBWTFilterStepsThroughTheClock) {
    CBWTFilterBase reference;
    ASSERT_TRUE(reference.Design(5.0, 0));
    // A stage without a profile: reads give back the default and writes go nowhere, so the test
    // sees the stepping alone.
    struct Stage final : CBWTFilter {
        int GetProfileInt(const std::wstring&, int d) override { return d; }
        void WriteProfileInt(const std::wstring&, int) override {}
        std::wstring GetProfileString(const std::wstring&, const std::wstring& d) override { return d; }
        void WriteProfileString(const std::wstring&, const std::wstring&) override {}
    } stage;
    // The rate of 123 has no effect on a Butterworth stage, which always reports the 1 kHz stage
    // clock it is designed for.
    ASSERT_TRUE(stage.Setup(123.0f, 5.0f, 0));
    EXPECT_EQ(stage.GetRate(), 1000.0f);
    clock_.AdvanceMs(250);
    // 250 ms on the clock and 100 ms of history make 350 samples. The wrapper works in float and
    // the reference in double, hence the float comparison.
    EXPECT_FLOAT_EQ(stage.Step(1.0f), static_cast<float>(RunByHand(reference, 0.0, 1.0, 350)));
}

// ---- Averaging stage ----

struct WindowCase {
    float rate;
    float cutoff;
    // 0 means that the stage has no window and passes values through.
    int window;
};

class AveragingWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(AveragingWindow, IsTheRoundedRatioOfRateAndCutoff) {
    const WindowCase c = GetParam();
    CBWTFilterBaseAvg filter;
    // Setup returns true here even where the window comes out as 0, so unlike Design of the
    // Butterworth stage its result does not tell whether the stage runs.
    EXPECT_TRUE(filter.Setup(c.rate, c.cutoff, 0));
    EXPECT_EQ(filter.GetWindowLength(), c.window);
    EXPECT_EQ(filter.GetRate(), c.rate);
    EXPECT_EQ(filter.GetFreq(), c.cutoff);
}

// 500 / 600 rounds to 1, and a window of 1 counts as none. The last two cases reach the upper
// limit of 65536 values: 500 / 1e-30 is about 5e32, which no int can hold, so the ratio has to be
// limited before it is converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, AveragingWindow,
    ::testing::Values(WindowCase{500.0f, 50.0f, 10}, WindowCase{500.0f, 200.0f, 3} /* 2.5 rounds up */,
                      WindowCase{500.0f, 333.3f, 2}, WindowCase{500.0f, 334.0f, 0} /* rounds to 1 */,
                      WindowCase{500.0f, 500.0f, 0}, WindowCase{500.0f, 600.0f, 0},
                      WindowCase{500.0f, 0.0f, 0}, WindowCase{0.0f, 50.0f, 0},
                      WindowCase{1.0e6f, 1.0f, 65536}, WindowCase{500.0f, 1.0e-30f, 65536}));

TEST(AveragingStage, NegativeArgumentsKeepTheStoredSettings) {
    CBWTFilterBaseAvg filter;
    // Rate and cut-off may come in separate calls. With the rate alone there is no window yet; the
    // next call adds 25 Hz to the stored 500 and gives 500 / 25 = 20.
    filter.Setup(500.0f, -1.0f, 0);
    EXPECT_EQ(filter.GetRate(), 500.0f);
    EXPECT_EQ(filter.GetWindowLength(), 0);
    filter.Setup(-1.0f, 25.0f, 1);
    EXPECT_EQ(filter.GetRate(), 500.0f);
    EXPECT_EQ(filter.GetWindowLength(), 20);
    EXPECT_TRUE(filter.GetHighPass());
    filter.Setup(-1.0f, -1.0f, -1);
    EXPECT_EQ(filter.GetFreq(), 25.0f);
    EXPECT_TRUE(filter.GetHighPass());
}

TEST(AveragingStage, AveragesTheLastWindowOfValues) {
    CBWTFilterBaseAvg low;
    CBWTFilterBaseAvg high;
    low.Setup(300.0f, 100.0f, 0);
    high.Setup(300.0f, 100.0f, 1);
    ASSERT_EQ(low.GetWindowLength(), 3);
    const float inputs[] = {3.0f, 6.0f, 9.0f, 12.0f, 0.0f};
    // While the window of 3 fills, the sum is divided by the number of values held: 3 / 1, then 9
    // / 2 = 4.5, then 18 / 3 = 6. After that the oldest value drops out: 27 / 3 = 9 and 21 / 3 =
    // 7.
    const float means[] = {3.0f, 4.5f, 6.0f, 9.0f, 7.0f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(low.Step(inputs[i]), means[i]) << i;
        EXPECT_FLOAT_EQ(high.Step(inputs[i]), inputs[i] - means[i]) << i;
    }
    // A new set-up starts an empty window.
    low.Setup(-1.0f, -1.0f, -1);
    // The set-up above changes no setting and still empties the window, unlike an unchanged design
    // of a Butterworth stage. With the old values 12 and 0 kept, the mean here would be 14.
    EXPECT_FLOAT_EQ(low.Step(30.0f), 30.0f);
    EXPECT_FLOAT_EQ(low.Step(0.0f), 15.0f);
}

TEST(AveragingStage, PassesValuesThroughWithoutAWindow) {
    CBWTFilterBaseAvg filter;
    // A ratio of 1 gives no window. The high-pass flag is set on purpose of the check: the input
    // minus a one-value mean would be 0, but a stage without a window must return the input.
    filter.Setup(500.0f, 500.0f, 1);
    EXPECT_EQ(filter.Step(4.0f), 4.0f);
    EXPECT_EQ(filter.Step(-8.0f), -8.0f);
}

// ---- Profile rules ----

// A profile in memory, shared by the stages that use it.
struct MemoryProfile {
    std::map<std::wstring, int> ints;
    std::map<std::wstring, std::wstring> texts;
    // Counts writes of both kinds, so a test can tell "written again with the same value" from
    // "not written".
    int writes = 0;
};

// Adds the in-memory profile to either stage class, so both run through the same load and save
// rules. The stage keeps a reference, so the profile must outlive it.
template <class Kind> class ProfiledStage final : public Kind {
public:
    ProfiledStage(MemoryProfile& profile, const std::wstring& name) : profile_(profile) {
        // The name becomes the front of each key: a stage named T\01 stores its cut-off under
        // T\01\ff. The this-> is needed because Base comes from a base class that depends on the
        // template parameter.
        this->Base().SetName(name);
    }
    int GetProfileInt(const std::wstring& key, int defaultValue) override {
        // Looked up with find, since operator[] would insert an entry on reading. Tests that
        // expect empty maps, and the rule that a stored entry makes a fresh stage save, depend on
        // reads leaving no trace.
        const auto it = profile_.ints.find(key);
        return it != profile_.ints.end() ? it->second : defaultValue;
    }
    void WriteProfileInt(const std::wstring& key, int value) override {
        ++profile_.writes;
        profile_.ints[key] = value;
    }
    std::wstring GetProfileString(const std::wstring& key, const std::wstring& defaultValue) override {
        const auto it = profile_.texts.find(key);
        return it != profile_.texts.end() ? it->second : defaultValue;
    }
    void WriteProfileString(const std::wstring& key, const std::wstring& text) override {
        ++profile_.writes;
        profile_.texts[key] = text;
    }

private:
    MemoryProfile& profile_;
};

using ProfiledButterworth = ProfiledStage<CBWTFilter>;
using ProfiledAverage = ProfiledStage<CBWTFilterAvg>;

// A stage that was never set up and has nothing stored stays out of the profile, so saving a large
// pack does not fill it with zeros.
TEST(StageProfile, FreshStagesWriteNothing) {
    MemoryProfile profile;
    ProfiledButterworth butterworth(profile, L"T\\01");
    ProfiledAverage average(profile, L"T\\04a");
    butterworth.Save();
    average.Save();
    EXPECT_EQ(profile.writes, 0);
    EXPECT_TRUE(profile.texts.empty());
    EXPECT_TRUE(profile.ints.empty());
}

TEST(StageProfile, AStoredFlagMakesAFreshStageWriteItsValues) {
    MemoryProfile profile;
    // The stored value is 0, the same as the flag of a fresh stage. It is the presence of the
    // entry that counts, not its value.
    profile.ints[L"T\\01\\hp"] = 0;
    ProfiledButterworth stage(profile, L"T\\01");
    stage.Save();
    EXPECT_EQ(profile.texts[L"T\\01\\ff"], L"0.000000");
    // The rate is 0 and not 1000, because Save does not design the stage.
    EXPECT_EQ(profile.texts[L"T\\01\\sf"], L"0.000000");
    EXPECT_EQ(profile.ints[L"T\\01\\hp"], 0);
}

TEST(StageProfile, ASetStageWritesCutoffRateAndFlag) {
    MemoryProfile profile;
    ProfiledButterworth butterworth(profile, L"T\\02");
    ProfiledAverage average(profile, L"T\\04a");
    butterworth.Setup(1000.0f, 5.0f, 1);
    average.Setup(500.0f, 50.0f, 0);
    butterworth.Save();
    average.Save();
    EXPECT_EQ(profile.texts[L"T\\02\\ff"], L"5.000000");
    EXPECT_EQ(profile.texts[L"T\\02\\sf"], L"1000.000000");
    EXPECT_EQ(profile.ints[L"T\\02\\hp"], 1);
    EXPECT_EQ(profile.texts[L"T\\04a\\ff"], L"50.000000");
    EXPECT_EQ(profile.texts[L"T\\04a\\sf"], L"500.000000");
    EXPECT_EQ(profile.ints[L"T\\04a\\hp"], 0);
    // Three entries for each of the two stages, each written once.
    EXPECT_EQ(profile.writes, 6);
}

TEST(StageProfile, LoadRestoresWhatSaveWrote) {
    MemoryProfile profile;
    {
        ProfiledButterworth butterworth(profile, L"T\\03");
        ProfiledAverage average(profile, L"T\\04a");
        butterworth.Setup(1000.0f, 7.5f, 1);
        average.Setup(250.0f, 25.0f, 1);
        butterworth.Save();
        average.Save();
    }
    ProfiledButterworth butterworth(profile, L"T\\03");
    ProfiledAverage average(profile, L"T\\04a");
    // -1 asks for the stored flag; 0 or 1 would take its place.
    butterworth.Load(-1);
    average.Load(-1);
    EXPECT_EQ(butterworth.GetFreq(), 7.5f);
    EXPECT_TRUE(butterworth.GetHighPass());
    EXPECT_TRUE(butterworth.Base().IsEnabled());
    EXPECT_EQ(average.GetFreq(), 25.0f);
    EXPECT_EQ(average.GetRate(), 250.0f);
    EXPECT_TRUE(average.GetHighPass());
    // 250 / 25 = 10: the window is not stored but worked out again from the loaded rate and
    // cut-off.
    EXPECT_EQ(average.Base().GetWindowLength(), 10);
}

TEST(StageProfile, LoadOfANeverSavedStageKeepsItsSetup) {
    MemoryProfile profile;
    ProfiledButterworth butterworth(profile, L"T\\01");
    ProfiledAverage average(profile, L"T\\04a");
    butterworth.Setup(1000.0f, 3.0f, 1);
    average.Setup(500.0f, 50.0f, 1);
    // The profile is empty, so each read falls back to the present setting. Loading therefore sets
    // the stage up with what it already has and must leave it running.
    butterworth.Load(-1);
    average.Load(-1);
    EXPECT_EQ(butterworth.GetFreq(), 3.0f);
    EXPECT_TRUE(butterworth.GetHighPass());
    EXPECT_TRUE(butterworth.Base().IsEnabled());
    EXPECT_EQ(average.Base().GetWindowLength(), 10);
    EXPECT_TRUE(average.GetHighPass());
}

TEST(StageProfile, AGivenFlagOverridesTheStoredOne) {
    MemoryProfile profile;
    profile.texts[L"T\\01\\ff"] = L"4.0";
    profile.ints[L"T\\01\\hp"] = 1;
    ProfiledButterworth stage(profile, L"T\\01");
    // The profile says high-pass, the argument says low-pass, and the argument wins. The cut-off
    // still comes from the profile.
    stage.Load(0);
    EXPECT_EQ(stage.GetFreq(), 4.0f);
    EXPECT_FALSE(stage.GetHighPass());
}

// Text without a number reads as 0, and a cut-off of 0 switches the stage off. This differs from
// text such as "nan" or "inf" in the next test, which parses but is not usable and leaves the old
// setting alone.
TEST(StageProfile, TextThatIsNoNumberSwitchesTheStageOff) {
    MemoryProfile profile;
    profile.texts[L"T\\01\\ff"] = L"abc";
    ProfiledButterworth stage(profile, L"T\\01");
    stage.Setup(1000.0f, 9.0f, 0);
    stage.Load(-1);
    EXPECT_EQ(stage.GetFreq(), 0.0f);
    EXPECT_FALSE(stage.Base().IsEnabled());
}

TEST(StageProfile, StoredValuesThatAreNoFiniteFloatKeepTheSetup) {
    // 1e39 is a finite double but exceeds the float range of about 3.4e38, so a check made before
    // the conversion to float would let an infinity through.
    for (const wchar_t* text : {L"nan", L"inf", L"-inf", L"1e39"}) {
        MemoryProfile profile;
        profile.texts[L"T\\01\\ff"] = text;
        profile.texts[L"T\\04a\\ff"] = text;
        profile.texts[L"T\\04a\\sf"] = text;
        ProfiledButterworth butterworth(profile, L"T\\01");
        butterworth.Setup(1000.0f, 9.0f, 0);
        butterworth.Load(-1);
        EXPECT_EQ(butterworth.GetFreq(), 9.0f);
        EXPECT_TRUE(butterworth.Base().IsEnabled());
        ProfiledAverage average(profile, L"T\\04a");
        average.Setup(500.0f, 50.0f, 0);
        average.Load(-1);
        // Both cut-off and rate were unusable, so the window of 500 / 50 = 10 proves that both
        // stored settings were kept.
        EXPECT_EQ(average.Base().GetWindowLength(), 10);
    }
}

TEST(StageProfile, AStoredUnusableCutoffLoadsAsAStageThatIsOffAndSavesBackUnchanged) {
    MemoryProfile profile;
    profile.texts[L"T\\01\\ff"] = L"600.000000";
    profile.ints[L"T\\01\\hp"] = 1;
    ProfiledButterworth stage(profile, L"T\\01");
    stage.Load(-1);
    EXPECT_FALSE(stage.Base().IsEnabled());
    EXPECT_EQ(stage.Step(2.5f), 2.5f);
    // Saving must not replace the cut-off by 0 just because the stage is off; the setting in the
    // profile would be lost after one load and save.
    stage.Save();
    EXPECT_EQ(profile.texts[L"T\\01\\ff"], L"600.000000");
    EXPECT_EQ(profile.ints[L"T\\01\\hp"], 1);
}

// ---- Fixed-table section ----

BiquadCoefficients TableEntry(int key, bool highPass) {
    // The table is filled when a CBWTFilterBW2O is constructed, so callers create a section before
    // they ask for an entry.
    const FilterCoefficients entry = FilterCoefficientTable().Get(key);
    return highPass ? entry.highPass : entry.lowPass;
}

struct NearestCase {
    int requested;
    int chosen;
};

class FixedTableKey : public ::testing::TestWithParam<NearestCase> {};

// The distance decides: 12 is 2 from 10 and 3 from 15, while 13 is nearer to 15. Both filter kinds
// must pick the same key.
TEST_P(FixedTableKey, IsTheNearestTableKeyWithTiesToTheSmaller) {
    const NearestCase c = GetParam();
    for (bool highPass : {false, true}) {
        CBWTFilterBW2O section;
        EXPECT_TRUE(section.SetFreq(c.requested, highPass));
        EXPECT_EQ(section.GetKey(), c.chosen) << "high-pass " << highPass;
    }
}

// Key 0 is chosen by an exact 0 alone: -3 goes to 1 although 0 is nearer, so a negative request
// does not switch the filter off. The two int limits matter because the distance from the smallest
// int to a key does not fit an int.
INSTANTIATE_TEST_SUITE_P(Cases, FixedTableKey,
                         ::testing::Values(NearestCase{12, 10}, NearestCase{13, 15}, NearestCase{18, 20},
                                           NearestCase{50, 45}, NearestCase{1000, 45}, NearestCase{-3, 1},
                                           NearestCase{25, 25}, NearestCase{0, 0},
                                           NearestCase{std::numeric_limits<int>::min(), 1},
                                           NearestCase{std::numeric_limits<int>::max(), 45}));

TEST(FixedTableSection, KeyZeroPassesValuesThrough) {
    CBWTFilterBW2O section;
    EXPECT_EQ(section.BiquadStep(1.25f), 1.25f);
    // The high-pass flag has no effect at key 0; the value still comes back as it is.
    ASSERT_TRUE(section.SetFreq(0, true));
    EXPECT_EQ(section.BiquadStep(-3.5f), -3.5f);
}

TEST(FixedTableSection, TableHasTheSecondOrderShapeOfEveryEntry) {
    CBWTFilterBW2O section; // fills the table
    for (int key : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 35, 40, 45}) {
        const BiquadCoefficients low = TableEntry(key, false);
        const BiquadCoefficients high = TableEntry(key, true);
        EXPECT_GT(low.b0, 0.0f) << key;
        EXPECT_EQ(low.b1, 2.0f * low.b0) << key;
        EXPECT_EQ(low.b2, low.b0) << key;
        // A high-pass has its double zero at z = 1, so a constant input gives 0, hence the minus
        // sign. The low-pass has it at z = -1.
        EXPECT_EQ(high.b1, -2.0f * high.b0) << key;
        EXPECT_EQ(high.b2, high.b0) << key;
        EXPECT_EQ(low.a0, 1.0f) << key;
        EXPECT_EQ(high.a0, 1.0f) << key;
        EXPECT_EQ(high.a2, low.a2) << key;
        // At key 25 k is tan(pi / 4) = 1 and a1 is 0 in exact arithmetic, so the two stored values
        // are not compared with each other. The low-pass one is still checked against the design
        // below.
        if (key != 25) {
            EXPECT_EQ(high.a1, low.a1) << key;
        }
        // The feedback half is the bilinear second-order Butterworth design for the key at 100 Hz (the gains
        // of the low keys are not, so b0 is taken as stored).
        const double k = std::tan(kPi * key / 100.0);
        // For key 25, k = 1 gives norm = 1 / (2 + sqrt 2), about 0.2929, and a2 = (2 - sqrt 2) *
        // 0.2929, about 0.1716.
        const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
        EXPECT_NEAR(low.a1, 2.0 * (k * k - 1.0) * norm, 1e-6) << key;
        EXPECT_NEAR(low.a2, (1.0 - std::numbers::sqrt2 * k + k * k) * norm, 1e-6) << key;
    }
}

TEST(FixedTableSection, ResetClearsTheStateAndKeepsTheCoefficients) {
    CBWTFilterBW2O used;
    CBWTFilterBW2O fresh;
    used.SetFreq(7, false);
    fresh.SetFreq(7, false);
    for (int i = 0; i < 20; ++i)
        used.BiquadStep(static_cast<float>(i));
    // Had any of the 20 earlier values stayed in the state, the outputs below would differ from
    // those of the fresh section, which are compared exactly.
    used.Reset();
    EXPECT_EQ(used.GetKey(), 7);
    for (float x : {1.0f, -2.0f, 0.5f})
        EXPECT_EQ(used.BiquadStep(x), fresh.BiquadStep(x));
}

TEST(FixedTableSection, ANewKeyKeepsTheState) {
    CBWTFilterBW2O section;
    section.SetFreq(10, false);
    const float first = section.BiquadStep(1.0f);
    const float second = section.BiquadStep(2.0f);
    section.SetFreq(20, false);
    const BiquadCoefficients c = TableEntry(20, false);
    // The new coefficients work on the old history: inputs 2 and 1 and outputs second and first,
    // both computed with key 10. So a key change gives no restart here, unlike a changed
    // Butterworth design.
    const float expected = c.b0 * 3.0f + c.b1 * 2.0f + c.b2 * 1.0f - c.a1 * second - c.a2 * first;
    EXPECT_FLOAT_EQ(section.BiquadStep(3.0f), expected);
}

// The section against scipy's lfilter over the same coefficients. The tool is Debian's python3-scipy.
TEST(FixedTableSection, MatchesAnIndependentFilterOfTheSameCoefficients) {
    if (const std::string missing = pyref::MissingModule("scipy.signal", "python3-scipy"); !missing.empty())
        GTEST_SKIP() << missing;
    // Each input line is one case: three numerator values, three denominator values, then the
    // samples. repr writes a float with enough digits to read back the same double.
    const std::string script = "import sys\n"
                               "from scipy.signal import lfilter\n"
                               "with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as out:\n"
                               "    for line in f:\n"
                               "        v = [float(t) for t in line.split()]\n"
                               "        y = lfilter(v[0:3], v[3:6], v[6:])\n"
                               "        out.write(' '.join(repr(float(t)) for t in y) + '\\n')\n";

    struct Case {
        int key;
        bool highPass;
    };
    const Case cases[] = {{1, false},  {1, true},  {4, false}, {10, true},
                          {25, false}, {25, true}, {45, false}};
    // A fixed seed keeps the inputs the same from run to run, so a failing sample index can be
    // found again.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::vector<float>> expectedByCase;
    std::vector<std::vector<double>> inputs;
    for (const Case& c : cases) {
        CBWTFilterBW2O section;
        ASSERT_TRUE(section.SetFreq(c.key, c.highPass));
        const BiquadCoefficients k = TableEntry(c.key, c.highPass);
        // The reference points into inputs and is used only until the end of this pass, because
        // the next emplace_back may move the elements. The order of the six coefficients must
        // match the slices in the script.
        std::vector<double>& in =
            inputs.emplace_back(std::initializer_list<double>{k.b0, k.b1, k.b2, k.a0, k.a1, k.a2});
        std::vector<float> ours;
        for (int i = 0; i < 1000; ++i) {
            const float x = uniform(random);
            // The sample is stored as a double, which holds a float exactly, so both filters work
            // on the same input.
            in.push_back(x);
            ours.push_back(section.BiquadStep(x));
        }
        expectedByCase.push_back(ours);
    }
    // One run of the script handles the whole set of cases and returns one row for each, in the
    // order of cases. The sizes are asserted before the rows are indexed.
    const std::vector<std::vector<double>> references = pyref::Run(script, inputs);
    ASSERT_EQ(references.size(), std::size(cases));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        ASSERT_EQ(references[c].size(), expectedByCase[c].size()) << "case " << c;
        for (std::size_t i = 0; i < references[c].size(); ++i) {
            const double reference = references[c][i];
            // Float rounding builds up in the recursion: the most resonant sections (key 1) drift by about
            // 6e-6.
            EXPECT_NEAR(expectedByCase[c][i], reference, 2e-5 * (1.0 + std::abs(reference)))
                << "key " << cases[c].key << " high-pass " << cases[c].highPass << " sample " << i;
        }
    }
}

} // namespace
