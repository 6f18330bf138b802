// The aura statistic lines: the per-segment rule, the change rate and the test curves, then whole blocks on
// small planes (row records, totals, maxima statistics, colour indexes, histograms, drawing scale), the same
// block computed with one band and with its rows shared out among threads, and the block measured from a
// real engine's aura outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MxEngine/base/RowChunks.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/AuraStatLines.h"
#include "MxEngine/modules/CMXEngineAura6.h"

namespace {

TEST(AuraRowSegmentStat, CountsValuesFromOneHalfAndTheLastEqualMaximumWins) {
    const struct {
        const char* name;
        std::vector<float> values;
        int count;
        float sum, max;
        int position;
        std::vector<int> bins; // histogram bins 0..4
    } cases[] = {
        // 0.2 and 0.4 round to 0 and are skipped; both 3.0 give 3.5, the second one's column is kept.
        {"ties", {0.2f, 3.0f, 1.0f, 3.0f, 0.4f}, 3, 8.5f, 3.5f, 13, {0, 1, 0, 2, 0}},
        // Nothing counts, yet the first value seeds the maximum.
        {"all below one half", {0.4f, 0.1f}, 0, 0.0f, 0.4f, 10, {0, 0, 0, 0, 0}},
        // -2 gives -1.5, truncated to -1: counted in bin 0, and above the seed -2.
        {"negative", {-2.0f}, 1, -1.5f, -1.5f, 10, {1, 0, 0, 0, 0}},
        {"empty", {}, 0, 0.0f, 0.0f, 10, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<int> histogram(256);
        const AuraSegmentStat s =
            RowSegmentStat(10, c.values.data(), static_cast<int>(c.values.size()), histogram.data());
        EXPECT_EQ(s.count, c.count) << c.name;
        EXPECT_FLOAT_EQ(s.sum, c.sum) << c.name;
        EXPECT_FLOAT_EQ(s.max, c.max) << c.name;
        EXPECT_EQ(s.position, c.position) << c.name;
        EXPECT_EQ(std::vector<int>(histogram.begin(), histogram.begin() + 5), c.bins) << c.name;
    }
    std::vector<int> histogram(256);
    const float large[] = {300.0f};
    RowSegmentStat(0, large, 1, histogram.data());
    EXPECT_EQ(histogram[255], 1);
}

// The plain rule, value by value, against the vector loop on long segments of mixed values: the same counts,
// the same maximum and column, the same histogram, and the same sum within the float rounding of adding the
// values in another order.
TEST(AuraRowSegmentStat, LongSegmentsMatchTheValueByValueRule) {
    std::mt19937 random(7);
    const float special[] = {0.0f,
                             0.49f,
                             0.5f,
                             -1.5f,
                             -1.49f,
                             3.0f,
                             3.0f,
                             254.6f,
                             1e9f,
                             -1e9f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    std::uniform_real_distribution<float> spread(-4.0f, 40.0f);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 400; ++round) {
        std::vector<float> values(static_cast<std::size_t>(round % 70));
        for (float& v : values) {
            const int kind = pick(random);
            v = kind == 0   ? 0.0f
                : kind == 1 ? special[static_cast<std::size_t>(random() % std::size(special))]
                            : std::round(spread(random) * 2.0f) / 2.0f; // many ties
        }
        const int n = static_cast<int>(values.size());
        AuraSegmentStat want;
        want.position = 5;
        double exactSum = 0.0;
        double magnitudes = 0.0;
        std::vector<int> wantBins(256);
        if (n > 0) {
            want.max = values[0];
            for (int i = 0; i < n; ++i) {
                const float e = values[static_cast<std::size_t>(i)] + 0.5f;
                if (std::isnan(e) || (e > -1.0f && e < 1.0f))
                    continue;
                const int k = e >= 2147483648.0f ? 255 : e < -2147483648.0f ? 0 : static_cast<int>(e);
                ++wantBins[static_cast<std::size_t>(std::clamp(k, 0, 255))];
                ++want.count;
                want.sum += e;
                exactSum += e;
                magnitudes += std::fabs(e);
                if (e >= want.max) {
                    want.max = e;
                    want.position = 5 + i;
                }
            }
        }
        std::vector<int> bins(256);
        const AuraSegmentStat got = RowSegmentStat(5, values.data(), n, bins.data());
        ASSERT_EQ(got.count, want.count) << round;
        if (std::isfinite(exactSum))
            ASSERT_NEAR(got.sum, exactSum, 2.0 * n * std::numeric_limits<float>::epsilon() * magnitudes)
                << round;
        else
            ASSERT_EQ(got.sum, want.sum) << round;
        ASSERT_TRUE(got.max == want.max || (std::isnan(got.max) && std::isnan(want.max))) << round;
        ASSERT_EQ(got.position, want.position) << round;
        ASSERT_EQ(bins, wantBins) << round;
    }
}

TEST(AuraChangeRate, ChangesOverTheWindowOfThePoint) {
    // Newest first: frames 10, 9, 8, 7; point (1, 1) of 3 x 2 planes holds 5, 5, 0, 9.
    const std::vector<float> p10 = {0, 0, 0, 0, 5, 0}, p9 = {0, 0, 0, 0, 5, 0}, p8 = {0, 0, 0, 0, 0, 0},
                             p7 = {0, 0, 0, 0, 9, 0};
    const std::vector<AuraDeltaEntry> ring = {
        {10, p10.data()}, {9, p9.data()}, {8, p8.data()}, {7, p7.data()}};
    // Window 3 ends at frame 8: 0 -> 5 and 5 -> 0 change, 5 -> 5 does not.
    EXPECT_EQ(ChangeRate(ring, 3, 3, 2, 1, 1), 2 * 255 / 3);
    // A window beyond the ring walks to its end: 0 -> 9 changes too.
    EXPECT_EQ(ChangeRate(ring, 50, 3, 2, 1, 1), 3 * 255 / 4);
    EXPECT_EQ(ChangeRate(ring, 3, 3, 2, 0, 0), 0);
    EXPECT_EQ(ChangeRate({}, 3, 3, 2, 1, 1), 0);
    EXPECT_EQ(ChangeRate(ring, 3, 3, 2, 3, 1), 0);
    EXPECT_EQ(ChangeRate(ring, 3, 3, 2, 1, -1), 0);
}

TEST(AuraHistTestCurve, Curves) {
    const struct {
        int f, x, value;
    } cases[] = {
        {1, 0, 1000}, {1, 10, 368},  {2, 10, 368}, {2, 20, 18}, {3, 77, 1},     {4, 25, 1000}, {4, -25, 1000},
        {4, 24, 0},   {5, 50, 1000}, {5, 25, 707}, {5, 101, 0}, {5, -50, 1000}, {6, 25, 0},    {0, 25, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistTestCurve(c.f, c.x), c.value) << "f " << c.f << " x " << c.x;
}

// A block over a plane of width x height with the given edges per row and centre column.
struct Fixture {
    Fixture(int w, int h) : width(w), height(h), plane(static_cast<std::size_t>(w) * h) {
        block.leftEdges.SetSize(static_cast<std::size_t>(h));
        block.rightEdges.SetSize(static_cast<std::size_t>(h));
        block.lines.SetSize(static_cast<std::size_t>(h), true);
        std::fill(block.leftEdges.begin(), block.leftEdges.end(), -1);
        std::fill(block.rightEdges.begin(), block.rightEdges.end(), -1);
    }

    float& At(int x, int y) { return plane[static_cast<std::size_t>(y) * width + x]; }

    AuraStatInput Input(bool b = true) const {
        AuraStatInput in;
        in.b = b;
        in.plane = plane.data();
        in.width = width;
        in.height = height;
        return in;
    }

    int width;
    int height;
    std::vector<float> plane;
    AuraStatBlock block;
};

class AuraStatLinesBlock : public ::testing::Test {
protected:
    bool stopping = false;
    AuraStatLines lines;
};

TEST_F(AuraStatLinesBlock, RowsAreMeasuredBetweenTheirEdgesAndTheCentre) {
    Fixture f(16, 4);
    f.block.centre = 8;
    f.block.leftEdges[0] = 2;
    f.At(5, 0) = 9.5f; // left maximum 10 at column 5
    f.At(3, 0) = 2.0f;
    f.block.rightEdges[1] = 14;
    f.At(8, 1) = 3.5f; // right maximum 4 at the centre column
    f.At(13, 1) = 1.2f;
    f.At(14, 1) = 50.0f; // the right edge is not part of the side
    f.At(1, 0) = 50.0f;  // nor is anything left of the left edge
    lines.Compute(f.Input(), f.block, stopping);

    const tagAURA_STAT_LINE& r0 = f.block.lines[0];
    EXPECT_EQ(r0.leftEdge, 2);
    EXPECT_EQ(r0.rightEdge, -1); // a side without an edge keeps its edge and nothing else
    EXPECT_EQ(r0.rightCount, 0);
    EXPECT_EQ(r0.leftLength, 6);
    EXPECT_EQ(r0.leftValues, f.plane.data() + 2);
    EXPECT_EQ(r0.leftCount, 2);
    EXPECT_FLOAT_EQ(r0.leftSum, 2.5f + 10.0f);
    EXPECT_FLOAT_EQ(r0.leftMax, 10.0f);
    EXPECT_EQ(r0.leftMaxByte, 10);
    EXPECT_EQ(r0.leftMaxPosition, 5);
    EXPECT_EQ(r0.leftMean, 6);    // 12.5 / 2 = 6.25
    EXPECT_EQ(r0.leftColour, 10); // B: the rounded maximum
    EXPECT_EQ(r0.smoothLeftEdge, 2);

    const tagAURA_STAT_LINE& r1 = f.block.lines[1];
    EXPECT_EQ(r1.rightEdge, 14);
    EXPECT_EQ(r1.rightLength, 6);
    EXPECT_EQ(r1.rightValues, f.plane.data() + 16 + 8);
    EXPECT_EQ(r1.rightCount, 2);
    EXPECT_FLOAT_EQ(r1.rightMax, 4.0f);
    EXPECT_EQ(r1.rightMaxPosition, 8);
    EXPECT_EQ(r1.rightMean, 3); // 5.7 / 2 = 2.85
    EXPECT_EQ(r1.rightColour, 4);

    const tagAURA_STAT_LINE& rows2 = f.block.lines[2];
    EXPECT_EQ(rows2.leftEdge, -1);
    EXPECT_EQ(rows2.rightEdge, -1);
    EXPECT_EQ(rows2.leftCount + rows2.rightCount + rows2.leftColour + rows2.rightColour, 0);

    const tagAURA_STAT_LINE& t = f.block.summary;
    EXPECT_EQ(t.leftRows, 1);
    EXPECT_EQ(t.rightRows, 1);
    EXPECT_EQ(t.leftEdge, 2);
    EXPECT_EQ(t.rightEdge, 14);
    EXPECT_EQ(t.leftCount, 2);
    EXPECT_FLOAT_EQ(t.leftMax, 10.0f);
    EXPECT_EQ(t.leftMaxByte, 10);
    EXPECT_EQ(t.leftColour, 10);
    EXPECT_EQ(t.rightColour, 4);
    EXPECT_EQ(t.leftMean, 6);
    EXPECT_EQ(t.rightMean, 3);

    // Row maxima 10 and 4: mean 7, balance (7 - 4) / (10 - 7), spread sqrt((9 + 9) / 2).
    EXPECT_EQ(f.block.maxCount, 2);
    EXPECT_FLOAT_EQ(f.block.maxMean, 7.0f);
    EXPECT_FLOAT_EQ(f.block.balance, 1.0f);
    EXPECT_FLOAT_EQ(f.block.maxSquares, 18.0f);
    EXPECT_FLOAT_EQ(f.block.maxSpread, 3.0f);
    // Mean head width 14 - 2 over the largest maximum 10.
    EXPECT_FLOAT_EQ(f.block.drawScale, 1.2f);

    // Histograms: colours 10 and 4 with their rounded means; the rounded segment values 2, 10, 4, 1; every
    // other pixel of the plane is 0, whose bin is cleared.
    ASSERT_EQ(f.block.rowsByColour.size(), 256u);
    EXPECT_EQ(f.block.rowsByColour[10], 1);
    EXPECT_EQ(f.block.rowsByColour[4], 1);
    EXPECT_EQ(f.block.meansByColour[10], 6);
    EXPECT_EQ(f.block.meansByColour[4], 3);
    EXPECT_EQ(f.block.segmentValues[10], 1);
    EXPECT_EQ(f.block.segmentValues[4], 1);
    EXPECT_EQ(f.block.segmentValues[1], 1);
    EXPECT_EQ(f.block.segmentValues[2], 1);
    EXPECT_EQ(f.block.values[50], 2);
    EXPECT_EQ(f.block.values[10], 1); // 9.5 rounds to even
    EXPECT_EQ(f.block.values[4], 1);  // 3.5 rounds to even
    for (const mmx_array<int>* h :
         {&f.block.rowsByColour, &f.block.values, &f.block.meansByColour, &f.block.segmentValues})
        EXPECT_EQ((*h)[0], 0);
}

// Every value of the plane in its bin of the value histogram, every counted value of the sides in its bin
// of the segment-value histogram, and the face buffer's 16-bit values, against the rules written out value by
// value. The plane mixes ties of .5 (whose two bins differ where the rounding to even goes down), values just
// below .5, values beyond the 16-bit range, infinities and NaN, in the vector and in the last columns of each
// row, with rows of one side, of both, of none and with edges beyond the row.
TEST(AuraStatLinesValues, EveryValueGoesToItsBinsAndTheFaceBufferHoldsItsShortValue) {
    const float pool[] = {0.0f,
                          0.5f,
                          1.5f,
                          2.5f,
                          3.5f,
                          254.5f,
                          255.5f,
                          0.49999997f,
                          2.4999998f,
                          -0.5f,
                          -1.5f,
                          -2.5f,
                          3e9f,
                          -3e9f,
                          40000.0f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
    const auto shortValue = [](float v) -> std::int16_t {
        if (std::isnan(v) || v <= -32768.0f)
            return -32768;
        return v >= 32767.0f ? 32767 : static_cast<std::int16_t>(std::nearbyint(v));
    };
    const int w = 45;
    const int h = 9;
    Fixture f(w, h);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> spread(-5.0f, 300.0f);
    for (float& v : f.plane)
        v = random() % 3 == 0 ? pool[random() % std::size(pool)] : std::round(spread(random) * 2.0f) / 2.0f;
    const int c = 21;
    f.block.centre = c;
    const int left[] = {0, 3, -1, 20, 21, -1, 7, 1, 0};
    const int right[] = {44, 45, 30, -1, 60, -1, 22, 40, 21};
    std::copy(std::begin(left), std::end(left), f.block.leftEdges.begin());
    std::copy(std::begin(right), std::end(right), f.block.rightEdges.begin());

    std::vector<int> values(256);
    std::vector<int> segmentValues(256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = f.At(x, y);
            ++values[static_cast<std::size_t>(std::clamp<int>(shortValue(v), 0, 255))];
            const bool side = (left[y] >= 0 && x >= std::min(left[y], c) && x < c) ||
                              (right[y] >= 0 && x >= c && x < std::clamp(right[y], c, w));
            const float e = v + 0.5f;
            if (side && (e >= 1.0f || e <= -1.0f))
                ++segmentValues[static_cast<std::size_t>(e >= 255.0f ? 255
                                                         : e <= 0.0f ? 0
                                                                     : static_cast<int>(e))];
        }
    values[0] = 0;
    segmentValues[0] = 0;

    std::vector<std::int16_t> face(static_cast<std::size_t>(w) * h);
    AuraStatInput in = f.Input();
    in.faceBuffer = face.data();
    AuraStatLines lines;
    lines.Compute(in, f.block, false);
    EXPECT_EQ(std::vector<int>(f.block.values.begin(), f.block.values.end()), values);
    EXPECT_EQ(std::vector<int>(f.block.segmentValues.begin(), f.block.segmentValues.end()), segmentValues);
    for (std::size_t i = 0; i < face.size(); ++i)
        ASSERT_EQ(face[i], shortValue(f.plane[i]))
            << "column " << i % w << " row " << i / w << " value " << f.plane[i];
}

TEST_F(AuraStatLinesBlock, SmoothedEdgesAverageTheNeighbouringRowsThatHaveOne) {
    Fixture f(64, 4);
    f.block.centre = 50;
    const int left[] = {10, 20, -1, 40};
    for (int y = 0; y < 4; ++y)
        f.block.leftEdges[y] = left[y];
    lines.Compute(f.Input(), f.block, stopping);
    EXPECT_EQ(f.block.lines[0].smoothLeftEdge, 15);
    EXPECT_EQ(f.block.lines[1].smoothLeftEdge, 15);
    EXPECT_EQ(f.block.lines[2].smoothLeftEdge, 0);
    EXPECT_EQ(f.block.lines[3].smoothLeftEdge, 40);
    EXPECT_EQ(f.block.lines[3].leftEdge, 40);
}

TEST_F(AuraStatLinesBlock, AColourIsTheChangeRateAtTheRowMaximum) {
    Fixture f(32, 4);
    f.block.centre = 16;
    f.block.leftEdges[1] = 4;
    f.At(9, 1) = 50.0f;
    f.block.rightEdges[2] = 30;
    std::vector<std::vector<float>> deltas(3, std::vector<float>(32 * 4));
    deltas[0][1 * 32 + 9] = 8.0f; // 0 -> 8 -> 0 -> 8: every step changes
    deltas[2][1 * 32 + 9] = 8.0f;
    const std::vector<AuraDeltaEntry> ring = {
        {5, deltas[0].data()}, {4, deltas[1].data()}, {3, deltas[2].data()}};
    AuraStatInput in = f.Input(false);
    in.deltaRing = ring;
    in.window = 10;
    lines.Compute(in, f.block, stopping);
    EXPECT_EQ(f.block.lines[1].leftMaxPosition, 9);
    EXPECT_EQ(f.block.lines[1].leftColour, 255);
    EXPECT_EQ(f.block.lines[2].rightColour, 0); // a flat point
    EXPECT_EQ(f.block.rowsByColour[255], 1);
    EXPECT_EQ(f.block.meansByColour[255], 51);
}

TEST_F(AuraStatLinesBlock, TestCurveFourFillsEveryHistogramAtTwentyFive) {
    for (const bool b : {false, true}) {
        Fixture f(32, 4);
        f.block.centre = 16;
        f.block.leftEdges[0] = 2;
        f.At(5, 0) = 7.0f;
        AuraStatInput in = f.Input(b);
        in.histFn = 4;
        lines.Compute(in, f.block, stopping);
        std::vector<int> expected(256);
        if (b) {
            expected[103] = 1000;
            expected[153] = 1000;
        } else {
            expected[25] = 1000;
        }
        for (const mmx_array<int>* h :
             {&f.block.rowsByColour, &f.block.values, &f.block.meansByColour, &f.block.segmentValues})
            EXPECT_EQ(std::vector<int>(h->begin(), h->end()), expected) << (b ? "B" : "A");
    }
}

TEST_F(AuraStatLinesBlock, AllZeroPlaneGivesAFiniteDrawingScale) {
    Fixture f(64, 8);
    f.block.centre = 32;
    for (int y = 0; y < 8; ++y) {
        f.block.leftEdges[y] = 10;
        f.block.rightEdges[y] = 50;
    }
    f.block.drawScale = 5.0f;
    lines.Compute(f.Input(), f.block, stopping);
    EXPECT_EQ(f.block.summary.leftRows, 8);
    EXPECT_EQ(f.block.summary.leftMax, 0.0f);
    EXPECT_EQ(f.block.summary.rightMax, 0.0f);
    EXPECT_TRUE(std::isfinite(f.block.drawScale));
    EXPECT_EQ(f.block.drawScale, 0.0f);
    EXPECT_EQ(f.block.balance, 0.0f);
}

TEST_F(AuraStatLinesBlock, RowsWithoutEdgesGiveScaleZero) {
    Fixture f(64, 8);
    f.block.centre = 32;
    f.block.drawScale = 5.0f;
    lines.Compute(f.Input(), f.block, stopping);
    EXPECT_EQ(f.block.drawScale, 0.0f);
    EXPECT_EQ(f.block.maxCount, 0);
    EXPECT_EQ(f.block.summary.leftRows + f.block.summary.rightRows, 0);
}

TEST_F(AuraStatLinesBlock, CentreOutsideTheRowClearsTheRecordsAndKeepsTheRest) {
    Fixture f(64, 4);
    f.block.leftEdges[0] = 10;
    f.block.lines[0].leftCount = 9;
    f.block.summary.leftRows = 9;
    f.block.maxMean = 3.0f;
    f.block.drawScale = 2.0f;
    f.block.rowsByColour.SetSize(256, true);
    f.block.rowsByColour[7] = 70;
    for (const int centre : {0, 63}) {
        f.block.centre = centre;
        lines.Compute(f.Input(), f.block, stopping);
        EXPECT_EQ(f.block.lines[0].leftCount, 0);
        EXPECT_EQ(f.block.summary.leftRows, 0);
        EXPECT_EQ(f.block.maxMean, 0.0f);
        EXPECT_EQ(f.block.drawScale, 2.0f);
        EXPECT_EQ(f.block.rowsByColour[7], 70);
    }
}

TEST_F(AuraStatLinesBlock, NothingHappensWhileTheEngineStops) {
    Fixture f(64, 4);
    f.block.centre = 32;
    f.block.leftEdges[0] = 10;
    f.block.lines[0].leftCount = 9;
    f.block.drawScale = 2.0f;
    stopping = true;
    lines.Compute(f.Input(), f.block, stopping);
    EXPECT_EQ(f.block.lines[0].leftCount, 9);
    EXPECT_EQ(f.block.drawScale, 2.0f);
}

TEST_F(AuraStatLinesBlock, EdgesBeyondTheRowMeasureOnlyTheRow) {
    Fixture f(32, 2);
    f.block.centre = 16;
    f.block.rightEdges[1] = 40; // a block edge past the row's end
    f.block.leftEdges[1] = 20;  // a left edge past the centre
    for (float& v : f.plane)
        v = 3.0f;
    lines.Compute(f.Input(), f.block, stopping);
    EXPECT_EQ(f.block.lines[1].rightCount, 16);
    EXPECT_EQ(f.block.lines[1].leftCount, 0);
}

// A plane with structure in every row, edges that vary and leave some rows out, and a delta ring.
struct BandScene {
    BandScene() : f(640, 480), deltas(4, std::vector<float>(640 * 480)), face(640 * 480, -7) {
        unsigned state = 12345;
        const auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return (state >> 16) & 0x7FFF;
        };
        for (float& v : f.plane)
            v = static_cast<float>(next() % 3000) / 10.0f - 20.0f;
        for (auto& d : deltas)
            for (float& v : d)
                v = static_cast<float>(next() % 4);
        f.block.centre = 320;
        for (int y = 0; y < 480; ++y) {
            f.block.leftEdges[y] = y % 7 == 0 ? -1 : 40 + y % 200;
            f.block.rightEdges[y] = y % 11 == 0 ? -1 : 600 - y % 150;
        }
        ring = {
            {30, deltas[0].data()}, {29, deltas[1].data()}, {28, deltas[2].data()}, {27, deltas[3].data()}};
    }

    AuraStatInput Input(bool b) {
        AuraStatInput in = f.Input(b);
        in.deltaRing = ring;
        in.window = 3;
        in.faceBuffer = face.data();
        return in;
    }

    Fixture f;
    std::vector<std::vector<float>> deltas;
    std::vector<AuraDeltaEntry> ring;
    std::vector<std::int16_t> face;
};

// The segment addresses point into each block's own plane: compared as offsets from it.
tagAURA_STAT_LINE WithOffsets(tagAURA_STAT_LINE line, const float* plane) {
    const auto offset = [plane](const float* p) { return reinterpret_cast<const float*>(p - plane); };
    line.leftValues = line.leftValues != nullptr ? offset(line.leftValues) : nullptr;
    line.rightValues = line.rightValues != nullptr ? offset(line.rightValues) : nullptr;
    return line;
}

void ExpectSameBlocks(const Fixture& fa, const Fixture& fb, const char* what) {
    const AuraStatBlock& a = fa.block;
    const AuraStatBlock& b = fb.block;
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t y = 0; y < a.lines.size(); ++y) {
        const tagAURA_STAT_LINE la = WithOffsets(a.lines[y], fa.plane.data());
        const tagAURA_STAT_LINE lb = WithOffsets(b.lines[y], fb.plane.data());
        ASSERT_EQ(std::memcmp(&la, &lb, sizeof(tagAURA_STAT_LINE)), 0) << what << " row " << y;
    }
    EXPECT_EQ(std::memcmp(&a.summary, &b.summary, sizeof(tagAURA_STAT_LINE)), 0) << what;
    EXPECT_EQ(a.maxMean, b.maxMean) << what;
    EXPECT_EQ(a.maxSpread, b.maxSpread) << what;
    EXPECT_EQ(a.maxSquares, b.maxSquares) << what;
    EXPECT_EQ(a.maxCount, b.maxCount) << what;
    EXPECT_EQ(a.balance, b.balance) << what;
    EXPECT_EQ(a.drawScale, b.drawScale) << what;
    for (const auto member : {&AuraStatBlock::rowsByColour, &AuraStatBlock::values,
                              &AuraStatBlock::meansByColour, &AuraStatBlock::segmentValues})
        EXPECT_EQ(std::vector<int>((a.*member).begin(), (a.*member).end()),
                  std::vector<int>((b.*member).begin(), (b.*member).end()))
            << what;
}

// However the rows are shared out among threads, and in whatever order the bands run and their shares are
// summed, the block is the same as that of one band; a thread may add several bands to its share.
TEST(AuraStatLinesBands, AnySplitOfTheRowsGivesTheSameBlock) {
    struct Split {
        int bands;
        int threads;
    };
    // 2 bands; 7 bands of 69 rows; 32 bands of 16 rows, of which the last two are empty, each on a thread of
    // its own and taken by 3 threads.
    const Split splits[] = {{2, 2}, {7, 7}, {32, 32}, {32, 3}};
    for (const bool b : {false, true}) {
        BandScene single;
        AuraStatLines one;
        one.Compute(single.Input(b), single.f.block, false);
        ASSERT_GT(single.f.block.summary.leftRows, 0);
        ASSERT_GT(single.f.block.maxCount, 0);
        // The face buffer receives the rows rounded to 16 bits.
        for (std::size_t i = 0; i < single.face.size(); i += 997)
            EXPECT_EQ(single.face[i], static_cast<std::int16_t>(std::nearbyint(single.f.plane[i]))) << i;

        for (const Split& split : splits) {
            BandScene many;
            AuraStatLines lines;
            std::vector<AuraBandShare> shares(static_cast<std::size_t>(split.threads));
            const int band = (480 + split.bands - 1) / split.bands;
            // Twice, so that the second computation reuses the first one's shares and sums.
            for (int round = 0; round < 2; ++round) {
                ASSERT_TRUE(lines.Begin(many.Input(b), many.f.block));
                for (AuraBandShare& share : shares)
                    share.Clear();
                RowChunks chunks;
                chunks.Begin(split.bands * band, band);
                std::vector<std::thread> threads;
                for (int k = split.threads - 1; k >= 0; --k)
                    threads.emplace_back([&, k] {
                        int first = 0;
                        int end = 0;
                        while (chunks.Take(first, end))
                            lines.MeasureBand(first, end, shares[static_cast<std::size_t>(k)]);
                    });
                for (std::thread& t : threads)
                    t.join();
                std::vector<const AuraBandShare*> order;
                for (int k = split.threads - 1; k >= 0; --k)
                    order.push_back(&shares[static_cast<std::size_t>(k)]);
                lines.Finish(order, false);
                const std::string what = std::string(b ? "B, " : "A, ") + std::to_string(split.bands) +
                                         " bands on " + std::to_string(split.threads) + " threads";
                ExpectSameBlocks(single.f, many.f, what.c_str());
                EXPECT_EQ(many.face, single.face) << what;
            }
        }
    }
}

// The whole aura step of one group on a real engine: outline, edges into the block, statistic lines.
TEST(AuraStatLinesEngine, EllipseOutlineMeasuresTheRowsInsideIt) {
    TestHost host;
    CMXEngineBaseRef* engine = host.CreateEngine();
    ASSERT_NE(engine, nullptr);
    CMXEngineConfig* store = engine->GetConfig();
    store->PutI(MX_VAR_SIZE, 640, 480, 0, false);
    store->PutI1(MX_FILTER_CONTOUR, 5, 0, false);

    Fixture f(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            f.At(x, y) = x < 320 ? 20.0f : 40.0f;
    std::vector<short> image(640 * 480, 1);
    CMXEngineAura6 aura;
    aura.SetEngine(engine);
    aura.SetGroupIndex(0);
    aura.Process(image.data(), 640, 480);
    aura.FillStatBlock(f.block);
    AuraStatLines lines;
    lines.Compute(f.Input(), f.block, false);

    // Rows 49..431 lie inside the ellipse.
    EXPECT_EQ(f.block.summary.leftRows, 383);
    EXPECT_EQ(f.block.summary.rightRows, 383);
    const tagAURA_STAT_LINE& middle = f.block.lines[240];
    EXPECT_EQ(middle.leftEdge, 128);
    EXPECT_EQ(middle.leftCount, 192);
    EXPECT_EQ(middle.leftMean, 21); // 20.5 rounded half away from zero
    EXPECT_EQ(middle.rightEdge, 512);
    EXPECT_EQ(middle.rightMean, 41);
    EXPECT_EQ(f.block.lines[40].leftEdge, -1);
    EXPECT_EQ(f.block.lines[40].leftCount, 0);
}

} // namespace
