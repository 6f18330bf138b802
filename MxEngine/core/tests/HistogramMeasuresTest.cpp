// The histogram measures of a real engine, called through the interface: against an independent numpy
// reference on a table of histograms, and on the edge cases the measures are defined by. Also the line
// symmetry, the histogram getters, spreads and asymmetries over statistic sets, and the sorted-copy median.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "MxEngine/core/CMXEngineHistograms.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/StatLineSet.h"
#include "MxEngine/tests/support/PythonReference.h"

namespace {

// The fixture stores this rate in the engine's configuration and the reference script receives it
// as its third argument, so both sides scale their bins alike. A bin i of n stands at i * 25 / n.
constexpr float kRate = 25.0f; // MX_VAR_FPSOUTR for the measures that scale bins by the output rate

// The order of the fields is shared by the initialiser in All, the array built for the comparison
// and the slots r[0] to r[5] of the script. Moving one field means moving it in those places too.
struct Measures {
    float meanLow, spreadRatio, entropyDiff, geoScale, modeSpread, gaussFit;
};

class HistogramMeasures : public ::testing::Test {
protected:
    // No frame is fed in these tests, so the output rate is written by hand. With a rate of 0
    // HistMeanLow would return 0 whatever the histogram holds.
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        engine->GetConfig()->PutF1(MX_VAR_FPSOUTR, kRate, 0, true);
    }

    // Runs the six measures on one histogram. The results are matched to the fields by position
    // alone, and since they are all floats the compiler would not notice two calls swapped.
    Measures All(const std::vector<int>& h) const {
        const int n = static_cast<int>(h.size());
        return {engine->HistMeanLow(h.data(), n),     engine->HistSpreadRatio(h.data(), n),
                engine->HistEntropyDiff(h.data(), n), engine->HistGeoScale(h.data(), n),
                engine->HistModeSpread(h.data(), n),  engine->HistGaussFit(h.data(), n)};
    }

    TestHost host;
    CMXEngineBaseRef* engine = nullptr;
};

// Samples a bell curve at whole bins and rounds to counts, so the tails become truly empty bins.
// With mean 100, sigma 15 and height 10000, bin 115 holds 6065, while bins up to 33 and from 167
// on round to 0. A mean near an end simply cuts the curve off there.
std::vector<int> Gaussian(int n, double mean, double sigma, double height) {
    std::vector<int> h(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        h[static_cast<std::size_t>(i)] =
            static_cast<int>(std::lround(height * std::exp(-0.5 * std::pow((i - mean) / sigma, 2.0))));
    return h;
}

// The measures written out again in numpy, each from its definition, independently of the engine's loops.
constexpr const char* kReferenceScript = R"(import sys
import numpy as np

F = float(sys.argv[3])

def measures(h):
    h = np.asarray(h, dtype=np.float64)
    n = len(h)
    i = np.arange(n, dtype=np.float64)
    hb, ib = h[1:], i[1:]
    T = hb.sum()
    nz = hb[hb != 0]
    K = len(nz)
    r = [0.0] * 6
    if n >= 2 and T != 0 and F != 0:
        f = ib * F / n
        mu = np.average(f, weights=hb)
        r[0] = (mu - np.sqrt(np.average((f - mu) ** 2, weights=hb))) / F
    if n >= 2 and K >= 2 and T != 0:
        x = ib / n
        mu = np.average(x, weights=hb)
        m2 = np.average((x - mu) ** 2, weights=hb)
        m4 = np.average((x - mu) ** 4, weights=hb)
        r[1] = m2 / np.sqrt(m4)
    if K > 0 and T != 0:
        p = nz / T
        r[2] = -(p * np.log(p)).sum() - np.log(n)
        geometric_mean = np.exp((p * np.log(nz)).sum())
        r[3] = T / n * 0.5 / geometric_mean
    if n > 1 and K > 0:
        M = hb.max()
        last = len(hb) - 1 - int(np.argmax(hb[::-1]))
        f = ib * F / n
        m = hb != 0
        D = np.abs((f[last] - f[m]) * (M - hb[m])).sum()
        r[4] = np.log(D / K) if D != 0 else 0.0
    Tall = h.sum()
    if Tall > 0 and np.count_nonzero(h) > 0:
        mu = np.average(i, weights=h)
        sigma = np.sqrt(np.average((i - mu) ** 2, weights=h))
        if sigma != 0:
            m = h != 0
            g = np.exp(-0.5 * ((i[m] - mu) / sigma) ** 2) / (4 * np.pi ** 2)
            s = g.sum() / Tall
            E = (g ** 2).sum()
            R = ((h[m] * s - g) ** 2).sum()
            r[5] = min(1.0, max(0.0, 1 - np.sqrt(R) / np.sqrt(E)))
    return r

with open(sys.argv[1]) as src, open(sys.argv[2], 'w') as out:
    for line in src:
        r = measures([int(t) for t in line.split()])
        out.write(' '.join(repr(float(v)) for v in r) + '\n')
)";

// Collects histograms that each stress a different condition, has the script compute all of them
// in one run, and compares the engine's six values per histogram with the script's.
TEST_F(HistogramMeasures, AgreeWithAnIndependentReference) {
    // Without numpy there is no reference to compare with, so the test is reported as skipped
    // instead of failed.
    if (const std::string missing = pyref::MissingModule("numpy", "python3-numpy"); !missing.empty())
        GTEST_SKIP() << missing;

    // A fixed seed, so that a failure can be repeated with the same histograms.
    std::mt19937 random(20240612);
    std::uniform_int_distribution<int> counts(0, 100000);
    // About three bins in ten stay empty, which exercises the difference between the number of
    // bins and the number of occupied bins. A count is drawn only for the bins that are filled.
    std::bernoulli_distribution empty(0.3);
    std::vector<int> sparse(256);
    for (int& c : sparse)
        c = empty(random) ? 0 : counts(random);
    std::vector<int> shortRandom(16);
    for (int& c : shortRandom)
        c = counts(random);
    // Summed means: every count below 2^31, their totals and weighted sums far above it.
    std::vector<int> large(256, 0);
    // Bins 1 to 199 hold 20000997 to 20198403. They add up to 3999840300, and weighted by bin
    // number to roughly 4e11, so a signed 32-bit accumulator would overflow in either sum.
    for (int i = 1; i < 200; ++i)
        large[static_cast<std::size_t>(i)] = 20000000 + 997 * i;
    std::vector<int> singleBin(256, 0);
    // One occupied bin has no spread, so the measures that divide by a spread or need two occupied
    // bins must take their zero branch.
    singleBin[37] = 500;
    std::vector<int> allInBinZero(256, 0);
    allInBinZero[0] = 1000;
    std::vector<int> binsZeroAndOne(256, 0);
    binsZeroAndOne[0] = 100;
    binsZeroAndOne[1] = 100;

    struct Case {
        const char* name;
        std::vector<int> h;
    };
    const std::vector<Case> cases = {
        {"single bin", singleBin},
        {"all in bin 0", allInBinZero},
        {"bins 0 and 1", binsZeroAndOne},
        {"gaussian", Gaussian(256, 100.0, 15.0, 10000.0)},
        {"skewed gaussian tail", Gaussian(256, 20.0, 40.0, 300.0)},
        {"random", sparse},
        {"16 random bins", shortRandom},
        {"large counts", large},
        {"300 bins", Gaussian(300, 220.0, 30.0, 5000.0)},
    };

    // The reference runner is given doubles. Every int converts to double exactly, so both sides
    // work on the same counts.
    std::vector<std::vector<double>> inputs;
    for (const Case& c : cases)
        inputs.emplace_back(c.h.begin(), c.h.end());
    const std::vector<std::vector<double>> references =
        pyref::Run(kReferenceScript, inputs, std::to_string(kRate));
    // Fatal checks on the number of rows, and below on the number of values per row, because the
    // loop indexes into both. Output that is too short ends the test here instead of being read
    // past its end.
    ASSERT_EQ(references.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(references[i].size(), 6u) << c.name;
        const double* ref = references[i].data();
        const Measures m = All(c.h);
        const float ours[6] = {m.meanLow, m.spreadRatio, m.entropyDiff, m.geoScale, m.modeSpread, m.gaussFit};
        // The tolerance is absolute near zero and relative for large values: 2e-5 for a reference
        // of 0, 2.2e-4 for one of 10. The engine returns floats while the script computes in
        // double, so exact equality cannot be expected.
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(ours[k], ref[k], 2e-5 * (1.0 + std::abs(ref[k]))) << c.name << ", slot " << 93 + k;
    }
}

// Five of the measures skip bin 0, so a histogram with all its counts there looks empty to them
// and gives 0. The fit counts bin 0 like any other bin.
TEST_F(HistogramMeasures, BinZeroEntersOnlyTheGaussianFit) {
    std::vector<int> allInBinZero(256, 0);
    allInBinZero[0] = 1000;
    const Measures zero = All(allInBinZero);
    EXPECT_EQ(zero.meanLow, 0.0f);
    EXPECT_EQ(zero.spreadRatio, 0.0f);
    EXPECT_EQ(zero.entropyDiff, 0.0f);
    EXPECT_EQ(zero.geoScale, 0.0f);
    EXPECT_EQ(zero.modeSpread, 0.0f);

    // Bin 1 alone gives the Gaussian fit no spread; with bin 0 beside it the fit has two bins to work on.
    std::vector<int> binOne(256, 0);
    binOne[1] = 100;
    std::vector<int> binsZeroAndOne = binOne;
    binsZeroAndOne[0] = 100;
    EXPECT_EQ(All(binOne).gaussFit, 0.0f);
    // By the reference formula the two equal bins lie one sigma either side of the mean 0.5, so
    // their curve values are equal, the scaled counts match them exactly and the fit is 1.
    EXPECT_GT(All(binsZeroAndOne).gaussFit, 0.0f);
    // Bin 0 is not counted, so both histograms have one occupied bin with probability 1. The
    // entropy is 0 in both and the difference is -ln 256, about -5.545.
    EXPECT_EQ(All(binsZeroAndOne).entropyDiff, All(binOne).entropyDiff);
}

// With a single occupied bin the entropy is 0, which leaves minus the logarithm of the bin count:
// -2.773 for 16 bins and -5.545 for 256. Two lengths are used so that a fixed 256 inside the
// measure would show.
TEST_F(HistogramMeasures, SingleBin) {
    for (int n : {16, 256}) {
        std::vector<int> h(static_cast<std::size_t>(n), 0);
        h[5] = 1234;
        const Measures m = All(h);
        EXPECT_EQ(m.spreadRatio, 0.0f) << n;
        EXPECT_FLOAT_EQ(m.entropyDiff, static_cast<float>(-std::log(n))) << n;
        EXPECT_EQ(m.gaussFit, 0.0f) << n;
    }
}

TEST_F(HistogramMeasures, ModeSpreadTakesTheLaterOfEqualMaxima) {
    std::vector<int> h(256, 0);
    h[10] = 50;
    h[20] = 50;
    h[30] = 10;
    // The distance between neighbouring bins once scaled by the rate: 25 / 256, about 0.0977.
    const double step = kRate / 256.0;
    // The mode at bin 20: bin 10 differs in position only, bin 30 by 10 positions and 40 counts.
    const double spread = 10 * step * 40;
    // The sum of products is 39.0625 and is divided by the three occupied bins before the
    // logarithm, giving about 2.57. Had bin 10 been taken as the mode, bin 30 would lie 20
    // positions away, the sum would double and the result would be about 3.26.
    EXPECT_FLOAT_EQ(engine->HistModeSpread(h.data(), 256), static_cast<float>(std::log(spread / 3)));
}

TEST_F(HistogramMeasures, AnExactGaussianFitsAndLongHistogramsAreRead) {
    // The temporary histogram lives until the end of the full expression, so the pointer from
    // data() is valid throughout the call.
    EXPECT_GT(engine->HistGaussFit(Gaussian(256, 128.0, 20.0, 100000.0).data(), 256), 0.999f);
    // Far beyond 256 bins, with all of the curve past bin 256.
    const std::vector<int> far = Gaussian(2000, 1500.0, 50.0, 100000.0);
    // The curve starts near bin 1253, so a reader that stopped at bin 256 would find nothing but
    // zeros and return 0.
    EXPECT_GT(engine->HistGaussFit(far.data(), 2000), 0.999f);
    // A second peak in the far bins spoils the fit, so the bins past 256 are really read.
    std::vector<int> twoPeaks = Gaussian(2000, 100.0, 20.0, 100000.0);
    // A plateau of 100 bins as high as the first peak. It moves the mean between the two and
    // widens sigma, so one bell curve can no longer describe the counts.
    for (int i = 1700; i < 1800; ++i)
        twoPeaks[static_cast<std::size_t>(i)] = 100000;
    EXPECT_LT(engine->HistGaussFit(twoPeaks.data(), 2000), 0.5f);
}

TEST_F(HistogramMeasures, NoInputGivesZero) {
    const std::vector<int> h(256, 7);
    // Two passes: a null pointer with a length of 256, then a valid pointer with a length of 0.
    // Either one alone has to be enough for a result of 0.
    for (const int* data : {static_cast<const int*>(nullptr), h.data()}) {
        const int n = data == nullptr ? 256 : 0;
        EXPECT_EQ(engine->HistMeanLow(data, n), 0.0f);
        EXPECT_EQ(engine->HistSpreadRatio(data, n), 0.0f);
        EXPECT_EQ(engine->HistEntropyDiff(data, n), 0.0f);
        EXPECT_EQ(engine->HistGeoScale(data, n), 0.0f);
        EXPECT_EQ(engine->HistModeSpread(data, n), 0.0f);
        EXPECT_EQ(engine->HistGaussFit(data, n), 0.0f);
    }
    // Without an output rate there is nothing to scale by.
    engine->GetConfig()->PutF1(MX_VAR_FPSOUTR, 0.0f, 0, true);
    EXPECT_EQ(engine->HistMeanLow(h.data(), 256), 0.0f);
}

// One per-row aura record with the four fields the symmetry and asymmetry measures read.
tagAURA_STAT_LINE Line(int leftMean, int rightMean, int leftColour, int rightColour) {
    // The empty braces zero the fields that are not set below, so a record never carries leftover
    // values.
    tagAURA_STAT_LINE line{};
    line.leftMean = leftMean;
    line.rightMean = rightMean;
    line.leftColour = leftColour;
    line.rightColour = rightColour;
    return line;
}

// The lines are sized to the list before the copy, because std::copy writes into existing elements
// and does not grow the target. An empty list gives a block with no rows.
void SetLines(AuraStatBlock& block, const std::vector<tagAURA_STAT_LINE>& lines) {
    block.lines.SetSize(lines.size(), true);
    std::copy(lines.begin(), lines.end(), block.lines.begin());
}

// Only the listed bins are written after the sizing, and the expected values in the tests count on
// 0 in the others. A bin listed twice keeps its last count; counts are not added up.
void SetBins(mmx_array<int>& histogram, const std::vector<std::pair<int, int>>& counts) {
    histogram.SetSize(256, true);
    for (const auto& [bin, count] : counts)
        histogram[static_cast<std::size_t>(bin)] = count;
}

// Each row with a side contributes the difference of its means divided by the larger mean, and the
// difference of its colours divided by 255. The symmetry is 1 minus the sum of both over twice the
// number of such rows. A row with one side only counts as 1 in both parts, whatever its colours.
// The mixed case gives 1 - 2.7 / 6 = 0.55.
TEST_F(HistogramMeasures, LineSymmetryOfAHalf) {
    struct Case {
        const char* name;
        std::vector<tagAURA_STAT_LINE> rows;
        float expected;
    };
    const Case cases[] = {
        {"no rows", {}, 0.0f},
        {"only rows without sides", {Line(0, 0, 40, 90), Line(0, 0, 0, 0)}, 0.0f},
        {"equal sides", {Line(100, 100, 30, 30)}, 1.0f},
        {"one side only is fully asymmetric", {Line(0, 80, 0, 12)}, 0.0f},
        {"means differ by half", {Line(10, 20, 100, 100)}, 0.75f},
        {"means by half, colours by all", {Line(20, 10, 0, 255)}, 0.25f},
        // S = 0.5 + 1 + 0, U = 0 + 1 + 51/255; rows without sides do not count.
        {"mixed",
         {Line(10, 20, 7, 7), Line(5, 0, 1, 2), Line(0, 0, 9, 9), Line(40, 40, 100, 151)},
         1.0f - (1.5f + 1.2f) / 6.0f},
    };
    for (const Case& c : cases) {
        AuraStatBlock half;
        SetLines(half, c.rows);
        EXPECT_FLOAT_EQ(engine->LineSymmetry(&half), c.expected) << c.name;
    }
    EXPECT_EQ(engine->LineSymmetry(nullptr), 0.0f);
}

// The histogram getters, spreads and asymmetries over statistic sets the test fills by hand.
class StatSetHistograms : public HistogramMeasures {
protected:
    void SetUp() override {
        HistogramMeasures::SetUp();
        CMXEngineConfig& store = *engine->GetConfig();
        // Nothing here makes the frame-skip test answer true.
        store.PutI1(MX_FILTER_MOTION, 0, 0, true);
        store.PutI1(MX_FILTER_NSKIP, 0, 0, true);
        store.PutI1(MX_MACRO_ENABLE, 0, 0, true);
        // The frame is 8 wide and 4 high. AsymmetryOfTheRows relies on the height, since its fifth
        // row must fall outside the frame.
        store.PutI(MX_VAR_SIZE, 8, 4, 0, true);
    }

    // Face mode gives ten aura groups, of which groups 1-9 are measured; otherwise group 0 alone.
    void UseGroups(bool face) {
        // The mode is stored before ApplyContour is called, and the three windows give the three
        // slots checked below. Tests call this before MainSet, which indexes into those sets.
        engine->GetConfig()->PutI1(MX_FILTER_CONTOUR, face ? 4 : 0, 0, true);
        const int windows[] = {MX_VAR_N0, MX_VAR_N1, MX_VAR_N2};
        engine->ApplyContour(3, windows, false);
        ASSERT_EQ(engine->GetMainStatSets()->size(), 3u);
    }

    // Returns a reference into the engine's own set in slot 0, so what a test writes there is what
    // the next calculation reads. The indices are not checked; UseGroups must have run first.
    StatLineSet& MainSet(int group) {
        return (*engine->GetMainStatSets())[0][static_cast<std::size_t>(group)];
    }

    // The bank is the number of the aura group whose result is read.
    float Var(int id, int bank) { return *engine->GetConfig()->GetF1(id, bank); }

    // Three aura slots of one group, each histogram with its own marker: bin 1 names the slot, bin 2 the
    // half, bin 3 the histogram (0 rows by colour, 1 values, 2 sums of means, 3 segment values).
    std::vector<StatLineSetGroup>& MarkedAuraSets() {
        // This is the engine's own vector, handed back by reference so that a test can shrink it
        // or empty a histogram afterwards.
        std::vector<StatLineSetGroup>& sets = *engine->GetAuraStatSets();
        sets.resize(3);
        for (int slot = 0; slot < 3; ++slot)
            for (int b = 0; b < 2; ++b) {
                AuraStatBlock& half = b != 0 ? sets[static_cast<std::size_t>(slot)][0].b
                                             : sets[static_cast<std::size_t>(slot)][0].a;
                // Counts through the four histograms in the order of the list. The segment values
                // of half B in slot 2, for example, end up with bin 1 = 2, bin 2 = 1 and bin 3 =
                // 3, so a copied histogram tells where it came from.
                int which = 0;
                for (mmx_array<int>* h :
                     {&half.rowsByColour, &half.values, &half.meansByColour, &half.segmentValues})
                    SetBins(*h, {{1, slot}, {2, b}, {3, which++}});
            }
        return sets;
    }
};

TEST_F(StatSetHistograms, GettersCopyTheTypesSlotAndHalf) {
    std::vector<int> out(256, -1);
    float fps = -1.0f;
    // A getter that finds no set returns 0 and leaves the output alone, which the -1 put in
    // beforehand makes visible.
    EXPECT_EQ(engine->GetHist2(MX_RESULT_MX1_B, out.data(), &fps, 0), 0) << "no aura sets yet";
    EXPECT_EQ(out[0], -1);

    std::vector<StatLineSetGroup>& sets = MarkedAuraSets();
    // A successful getter returns the current frame number. A value other than 0 is needed here to
    // tell success from the 0 of a failed call.
    engine->GetConfig()->PutI1(MX_VAR_NFRAME, 77, 0, true);
    struct Case {
        int type;
        int slot, b;
    };
    // Only the types for the first and second slot lead away from slot 0. The others differ in the
    // half alone, and an unknown type falls back to slot 0, half A.
    const Case cases[] = {{MX_RESULT_MX1_A, 1, 0}, {MX_RESULT_MX1_B, 1, 1},    {MX_RESULT_MX2_A, 2, 0},
                          {MX_RESULT_MX2_B, 2, 1}, {MX_RESULT_MX0_A, 0, 0},    {MX_RESULT_DELTA_FB, 0, 1},
                          {MX_RESULT_SRC_B, 0, 1}, {MX_RESULT_DELTA_FA, 0, 0}, {0x12345, 0, 0}};
    for (const Case& c : cases) {
        // The previous round left this setting at 1, so it has to be put back before the rows by
        // colour are expected from GetHist1.
        engine->GetConfig()->PutI1(MX_FILTER_HISTNW, 0, 0, true);
        EXPECT_EQ(engine->GetHist1(c.type, out.data(), &fps, 0), 77) << c.type;
        EXPECT_EQ(out[1], c.slot) << c.type;
        EXPECT_EQ(out[2], c.b) << c.type;
        EXPECT_EQ(out[3], 0) << "rows by colour, type " << c.type;
        EXPECT_EQ(fps, kRate);
        EXPECT_EQ(engine->GetHist2(c.type, out.data(), nullptr, 0), 77);
        EXPECT_EQ(out[3], 1) << "values, type " << c.type;
        EXPECT_EQ(engine->GetHist3(c.type, out.data(), nullptr, 0), 77);
        EXPECT_EQ(out[3], 3) << "segment values, type " << c.type;
        // The setting switches GetHist1 from the rows by colour to the sums of means of the same
        // slot and half.
        engine->GetConfig()->PutI1(MX_FILTER_HISTNW, 1, 0, true);
        EXPECT_EQ(engine->GetHist1(c.type, out.data(), nullptr, 0), 77);
        EXPECT_EQ(out[3], 2) << "sums of means, type " << c.type;
    }
    EXPECT_EQ(engine->GetHist1(MX_RESULT_MX1_A, nullptr, nullptr, 0), 77) << "a null output is allowed";

    // Cleared once for the four failing calls that follow. The final check of out[1] then shows
    // that none of them wrote to the bin that names the slot.
    std::fill(out.begin(), out.end(), -1);
    EXPECT_EQ(engine->GetHist2(MX_RESULT_MX1_A, out.data(), nullptr, -1), 0);
    EXPECT_EQ(engine->GetHist2(MX_RESULT_MX1_A, out.data(), nullptr, 1), 0) << "group beyond the one group";
    sets[1][0].a.values.SetSize(0);
    EXPECT_EQ(engine->GetHist2(MX_RESULT_MX1_A, out.data(), nullptr, 0), 0) << "histogram without storage";
    // Comes last because it drops the slot whose values were emptied just above.
    sets.resize(1);
    EXPECT_EQ(engine->GetHist2(MX_RESULT_MX2_A, out.data(), nullptr, 0), 0) << "slot beyond the sets";
    EXPECT_EQ(out[1], -1);
}

// Slot 17 names each histogram by its variable: the slot, the half and the histogram of the aura sets that
// the variable stands for, and the period histograms of the two ProcDT variables.
TEST_F(StatSetHistograms, HistogramVariablesNameTheirSlotHalfAndHistogram) {
    MarkedAuraSets();
    engine->GetConfig()->PutI1(MX_VAR_NFRAME, 9, 0, true);
    engine->GetConfig()->PutI1(MX_FILTER_HISTNW, 0, 0, true);
    struct Case {
        int type;
        int slot, b, histogram; // 0 rows by colour, 1 values, 3 segment values
    };
    const Case cases[] = {
        {MX_VAR_HIST_N_A0, 0, 0, 0}, {MX_VAR_HIST_N_B0, 0, 1, 0}, {MX_VAR_HIST_N_A1, 1, 0, 0},
        {MX_VAR_HIST_N_B1, 1, 1, 0}, {MX_VAR_HIST_N_A2, 2, 0, 0}, {MX_VAR_HIST_N_B2, 2, 1, 0},
        {MX_VAR_HIST_C_A1, 1, 0, 1}, {MX_VAR_HIST_C_B1, 1, 1, 1}, {MX_VAR_HIST_C_A2, 2, 0, 1},
        {MX_VAR_HIST_C_B2, 2, 1, 1}, {MX_VAR_HIST_F_A0, 0, 0, 3}, {MX_VAR_HIST_F_B0, 0, 1, 3},
        {MX_VAR_HIST_F_A1, 1, 0, 3}, {MX_VAR_HIST_F_B1, 1, 1, 3}, {MX_VAR_HIST_F_A2, 2, 0, 3},
        {MX_VAR_HIST_F_B2, 2, 1, 3},
    };
    std::vector<int> out(256, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::fill(out.begin(), out.end(), -1);
        EXPECT_EQ(engine->GetStatHist(c.type, out.data(), nullptr, 0), 9);
        EXPECT_EQ(out[1], c.slot);
        EXPECT_EQ(out[2], c.b);
        EXPECT_EQ(out[3], c.histogram);
    }
    // These two variables are checked against a direct call of GetHistSpecial instead of markers.
    // The outputs start from different values, -1 and -2 for the steps, so they cannot agree
    // merely because neither call wrote anything.
    for (const int type : {MX_VAR_HIST_F6, MX_VAR_HIST_F8}) {
        std::vector<int> special(256, -2);
        float step = -1.0f;
        float specialStep = -2.0f;
        const int count = engine->GetHistSpecial(type, special.data(), &specialStep, 0);
        EXPECT_EQ(engine->GetStatHist(type, out.data(), &step, 0), count) << type;
        EXPECT_EQ(step, specialStep) << type;
        // A negative count would make the end of the range lie before its beginning, hence the
        // lower bound of 0.
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::max(count, 0), special.begin())) << type;
    }
}

// The per-group results of slot 61 over sets filled by hand: each slot and half carries values of its own,
// so a formula that reads the wrong slot, half or field gives a wrong number.
TEST_F(StatSetHistograms, GroupResultsTakeEachFromItsSlotHalfAndField) {
    UseGroups(false);
    // Fills group 0 of one slot. Spread and balance are set for half B only, the half from which
    // the results P1 to P4 are taken.
    const auto fill = [&](int slot, float lsumA, int lcA, float rsumA, int rcA, float lmaxA, float rmaxA,
                          float lsumB, int lcB, float rsumB, int rcB, float spreadB, float balanceB) {
        StatLineSet& set = (*engine->GetMainStatSets())[static_cast<std::size_t>(slot)][0];
        set.a.summary.leftSum = lsumA;
        set.a.summary.leftCount = lcA;
        set.a.summary.rightSum = rsumA;
        set.a.summary.rightCount = rcA;
        set.a.summary.leftMax = lmaxA;
        set.a.summary.rightMax = rmaxA;
        set.b.summary.leftSum = lsumB;
        set.b.summary.leftCount = lcB;
        set.b.summary.rightSum = rsumB;
        set.b.summary.rightCount = rcB;
        set.b.maxSpread = spreadB;
        set.b.balance = balanceB;
    };
    fill(0, 12.0f, 3, 40.0f, 5, 7.0f, 9.5f, 30.0f, 6, 8.0f, 4, 0.75f, 1.25f);
    fill(1, 50.0f, 10, 6.0f, 2, 11.0f, 4.0f, 27.0f, 9, 14.0f, 7, 2.5f, 3.5f);
    fill(2, 90.0f, 9, 33.0f, 11, 1.0f, 2.0f, 5.0f, 1, 5.0f, 1, 4.0f, 6.0f);
    engine->UpdateGroupResults();
    struct Case {
        int id;
        float expected;
    };
    // The expected values are written as formulas over the numbers filled in above. A2 is the
    // average of 50 / 10 and 6 / 2, which is 4. Differences keep their sign: S3 is -28 / 8 = -3.5.
    const Case cases[] = {
        {MX_VAR_STAT_RES_A2, 0.5f * (50.0f / 10 + 6.0f / 2)}, // slot 1, A
        {MX_VAR_STAT_RES_A3, 0.5f * (12.0f / 3 + 40.0f / 5)}, // slot 0, A
        {MX_VAR_STAT_RES_F2, 0.5f * (27.0f / 9 + 14.0f / 7)}, // slot 1, B
        {MX_VAR_STAT_RES_F3, 0.5f * (30.0f / 6 + 8.0f / 4)},  // slot 0, B
        {MX_VAR_STAT_RES_F4, 9.5f},                           // slot 0, A: the larger maximum
        {MX_VAR_STAT_RES_S1, (90.0f - 33.0f) / (9 + 11)},     // slot 2, A
        {MX_VAR_STAT_RES_S2, (50.0f - 6.0f) / (10 + 2)},      // slot 1, A
        {MX_VAR_STAT_RES_S3, (12.0f - 40.0f) / (3 + 5)},      // slot 0, A
        {MX_VAR_STAT_RES_S4, (9.0f - 11.0f) / (9 + 11)},      // counts of slot 2, A
        {MX_VAR_STAT_RES_S5, (10.0f - 2.0f) / (10 + 2)},
        {MX_VAR_STAT_RES_S6, (3.0f - 5.0f) / (3 + 5)},
        {MX_VAR_STAT_RES_S7, 7.0f - 9.5f}, // slot 0, A
        {MX_VAR_STAT_RES_P1, 2.5f},        // slot 1, B spread
        {MX_VAR_STAT_RES_P2, 0.75f},       // slot 0, B spread
        {MX_VAR_STAT_RES_P3, 3.5f},        // slot 1, B balance
        {MX_VAR_STAT_RES_P4, 1.25f},       // slot 0, B balance
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Var(c.id, 0), c.expected) << c.id;

    // No counts: the ratios are 0, not NaN.
    fill(0, 12.0f, 0, 40.0f, 0, 7.0f, 9.5f, 30.0f, 0, 8.0f, 0, 0.75f, 1.25f);
    // Only slot 0 has lost its counts, so only results that divide by its counts are checked
    // again. Unguarded, 12 / 0 would give infinity and 0 / 0 NaN.
    engine->UpdateGroupResults();
    for (const int id : {MX_VAR_STAT_RES_A3, MX_VAR_STAT_RES_F3, MX_VAR_STAT_RES_S3, MX_VAR_STAT_RES_S6})
        EXPECT_EQ(Var(id, 0), 0.0f) << id;
}

// The result is four times the standard deviation plus the mode, divided by 512. In the first case
// that is (4 * sqrt(76 / 4) + 10) / 512, about 0.0536. The 2 in the mean is half the total, which
// rounds the integer division. The 500 counts in bin 0 are left out; otherwise the mode would be
// 0.
TEST_F(StatSetHistograms, SpreadOfTheSummedMeans) {
    UseGroups(false);
    // t = 4, w = 50, mean = (50 + 2) / 4 = 13, V = 3 * 9 + 49 = 76, mode 10.
    SetBins(MainSet(0).b.meansByColour, {{10, 3}, {20, 1}, {0, 500}});
    // Every count in bin 0 only: nothing occupied, 0.
    SetBins(MainSet(0).a.meansByColour, {{0, 9}});
    // A value other than 0 is stored first, so the 0 expected below must have been written by the
    // calculation.
    engine->GetConfig()->PutF1(MX_VAR_STAT_RES_P7A, 0.5f, 0, true);
    engine->CalcSpreadValues();
    EXPECT_FLOAT_EQ(Var(MX_VAR_STAT_RES_P7F, 0), static_cast<float>((4.0 * std::sqrt(19.0) + 10.0) / 512.0));
    EXPECT_EQ(Var(MX_VAR_STAT_RES_P7A, 0), 0.0f);

    // Counts large enough that 32-bit sums of squared distances overflow.
    SetBins(MainSet(0).b.meansByColour, {{1, 40000000}, {255, 40000000}});
    // Each bin adds 40000000 * 127 * 127, about 6.5e11. The two bins are equally high and the
    // expected value adds 1, so the lower bin is the mode here, unlike in HistModeSpread. The
    // result is 509 / 512.
    engine->CalcSpreadValues();
    const double spread = std::sqrt(127.0 * 127.0); // mean 128, every count 127 bins away
    EXPECT_FLOAT_EQ(Var(MX_VAR_STAT_RES_P7F, 0), static_cast<float>((4.0 * spread + 1.0) / 512.0));

    engine->GetConfig()->PutI1(MX_MACRO_ENABLE, 1, 0, true);
    engine->CalcSpreadValues();
    EXPECT_EQ(Var(MX_VAR_STAT_RES_P7F, 0), 0.0f) << "macro levels on";
    // The macro setting is taken back first, so that the frame skip is tested by itself.
    engine->GetConfig()->PutI1(MX_MACRO_ENABLE, 0, 0, true);
    engine->GetConfig()->PutI1(MX_FILTER_NSKIP, 5, 0, true);
    engine->CalcSpreadValues();
    EXPECT_EQ(Var(MX_VAR_STAT_RES_P7F, 0), 0.0f) << "frame skipped";
}

// Only group 3 gets a histogram. Groups 1 and 2 before it are empty, so its result shows that the
// pass goes on after them.
TEST_F(StatSetHistograms, AGroupWithoutHistogramDoesNotEndThePass) {
    UseGroups(true);
    for (int g = 0; g < MX_BANK_CNT; ++g)
        engine->GetConfig()->PutF1(MX_VAR_STAT_RES_P7A, 0.5f, g, true);
    SetBins(MainSet(3).a.meansByColour, {{8, 2}});
    engine->CalcSpreadValue(false);
    EXPECT_EQ(Var(MX_VAR_STAT_RES_P7A, 0), 0.5f) << "group 0 takes the best group's results elsewhere";
    EXPECT_EQ(Var(MX_VAR_STAT_RES_P7A, 1), 0.0f);
    // Both counts sit in bin 8, so the spread is 0 and only the mode is left: 8 / 512.
    EXPECT_FLOAT_EQ(Var(MX_VAR_STAT_RES_P7A, 3), 8.0f / 512.0f);
    // The groups after the filled one are visited as well: their preset 0.5 is replaced by 0.
    for (int g = 4; g < 10; ++g)
        EXPECT_EQ(Var(MX_VAR_STAT_RES_P7A, g), 0.0f) << g;
}

// Both differences of a row are divided by the larger of their two values, so colours 100 and 50
// give 0.5 here, whereas LineSymmetry divides colour differences by 255. Of the first four rows
// only the first and third count, which makes the divisor 2 * 2. Were the fifth row included, the
// result would be about 0.5.
TEST_F(StatSetHistograms, AsymmetryOfTheRows) {
    UseGroups(false);
    // Rows with any field 0 are ignored; the fifth row lies below the frame's four rows.
    SetLines(MainSet(0).a, {Line(10, 20, 100, 50), Line(0, 30, 4, 4), Line(40, 40, 7, 7), Line(9, 9, 0, 3),
                            Line(1, 100, 1, 100)});
    SetLines(MainSet(0).b, {Line(0, 5, 5, 5)});
    // Preset to a value other than 0, so that the check on half B proves the result is written
    // even when no row counts.
    engine->GetConfig()->PutF1(MX_VAR_STAT_RES_P6F, 0.5f, 0, true);
    engine->CalcAsymmetryValues();
    EXPECT_FLOAT_EQ(Var(MX_VAR_STAT_RES_P6A, 0), 0.25f); // (0.5 + 0.5 + 0) / (2 * 2)
    EXPECT_EQ(Var(MX_VAR_STAT_RES_P6F, 0), 0.0f) << "no row counts";

    // The row that was ignored as the fifth now lies inside the frame. Both its differences are 99
    // / 100, and so is their average.
    SetLines(MainSet(0).a, {Line(1, 100, 1, 100)});
    engine->CalcAsymmetryValues();
    EXPECT_FLOAT_EQ(Var(MX_VAR_STAT_RES_P6A, 0), 0.99f);
    MainSet(0).a.lines.SetSize(0);
    engine->CalcAsymmetryValues();
    EXPECT_EQ(Var(MX_VAR_STAT_RES_P6A, 0), 0.0f) << "no per-row records";
}

// The copy is sorted in descending order and the median is the element at index n / 2. With an
// even count that is the smaller of the two middle values: 2 for 4, 3, 2, 1. Duplicates are kept,
// and the largest int stands beside negative values, where comparing by subtraction would
// overflow.
TEST_F(HistogramMeasures, SortedCopyMedian) {
    struct Case {
        std::vector<int> src;
        std::vector<int> sorted;
        int median;
    };
    const Case cases[] = {
        {{5, 1, 4, 2, 3}, {5, 4, 3, 2, 1}, 3},
        {{1, 2, 3, 4}, {4, 3, 2, 1}, 2},
        {{-3, 9, 9, -3, 0, 2147483647}, {2147483647, 9, 9, 0, -3, -3}, 0},
        {{42}, {42}, 42},
    };
    for (const Case& c : cases) {
        std::vector<int> dst(c.src.size(), -1);
        EXPECT_EQ(engine->SortedCopyMedian(c.src.data(), dst.data(), static_cast<unsigned>(c.src.size())),
                  c.median);
        EXPECT_EQ(dst, c.sorted);
    }
    // Nothing to sort: no median, and nothing is read or written.
    int untouched = 77;
    // The null source is passed with a count of 0, and the output variable shows whether anything
    // was stored.
    EXPECT_EQ(engine->SortedCopyMedian(nullptr, &untouched, 0), 0);
    EXPECT_EQ(untouched, 77);
}

} // namespace
