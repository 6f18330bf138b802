// The emission's thread works beside some stages: it clears the statistic sets while the workers sum the
// windows, and finishes the projections while they run stage 9. The aura computations are finished by
// whichever threads take them, and the emission goes on without waiting for the workers that took none. Frame
// by frame, a road of seven workers (many bands, each filtering its edge rows against its neighbours' sums,
// six computations finished on several threads) must then publish what a road of one worker publishes. The
// ThreadSanitizer build runs this; it sees a stage that reads what the emission writes beside it, and an
// emission that reads a computation before the thread finishing it has handed it over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/MovingFrames.h"
#include "MxEngine/core/tests/StepClock.h"
#include "MxEngine/modules/StatLineSet.h"

namespace {

using roadtest::RoadEngine;
using roadtest::RoadSettings;

constexpr int kWidth = 96;
constexpr int kHeight = 72;
constexpr int kSlots = 3;

RoadSettings On(int workers) {
    RoadSettings settings;
    settings.threads = workers;
    return settings;
}

void ExpectSameLines(const AuraStatBlock& one, const AuraStatBlock& seven, int frame, int slot, bool b) {
    ASSERT_EQ(one.lines.size(), seven.lines.size());
    for (std::size_t y = 0; y < one.lines.size(); ++y) {
        const tagAURA_STAT_LINE& l1 = one.lines[y];
        const tagAURA_STAT_LINE& l7 = seven.lines[y];
        EXPECT_EQ(l1.leftEdge, l7.leftEdge)
            << "frame " << frame << " slot " << slot << " b " << b << " row " << y;
        EXPECT_EQ(l1.rightEdge, l7.rightEdge) << "frame " << frame << " slot " << slot << " row " << y;
        EXPECT_EQ(l1.leftSum, l7.leftSum)
            << "frame " << frame << " slot " << slot << " b " << b << " row " << y;
        EXPECT_EQ(l1.rightSum, l7.rightSum)
            << "frame " << frame << " slot " << slot << " b " << b << " row " << y;
        EXPECT_EQ(l1.leftMax, l7.leftMax)
            << "frame " << frame << " slot " << slot << " b " << b << " row " << y;
        EXPECT_EQ(l1.rightMax, l7.rightMax)
            << "frame " << frame << " slot " << slot << " b " << b << " row " << y;
    }
    // The finish: totals in row order and histograms of integer counts, the same whoever finished it.
    const std::string where =
        "frame " + std::to_string(frame) + " slot " + std::to_string(slot) + " b " + std::to_string(b);
    EXPECT_EQ(one.summary.leftSum, seven.summary.leftSum) << where;
    EXPECT_EQ(one.summary.rightSum, seven.summary.rightSum) << where;
    EXPECT_EQ(one.summary.leftRows, seven.summary.leftRows) << where;
    EXPECT_EQ(one.summary.rightCount, seven.summary.rightCount) << where;
    EXPECT_EQ(one.summary.leftMean, seven.summary.leftMean) << where;
    EXPECT_EQ(one.summary.rightMaxByte, seven.summary.rightMaxByte) << where;
    EXPECT_EQ(one.maxCount, seven.maxCount) << where;
    EXPECT_EQ(one.maxMean, seven.maxMean) << where;
    EXPECT_EQ(one.maxSpread, seven.maxSpread) << where;
    EXPECT_EQ(one.balance, seven.balance) << where;
    EXPECT_EQ(one.drawScale, seven.drawScale) << where;
    for (const auto histogram : {&AuraStatBlock::rowsByColour, &AuraStatBlock::values,
                                 &AuraStatBlock::meansByColour, &AuraStatBlock::segmentValues}) {
        const mmx_array<int>& h1 = one.*histogram;
        const mmx_array<int>& h7 = seven.*histogram;
        EXPECT_TRUE(std::equal(h1.begin(), h1.end(), h7.begin(), h7.end())) << where;
    }
}

// The column sums are added band by band, so they agree within rounding; every row is one band's.
void ExpectSameProjections(const CMXEngineXHist& one, const CMXEngineXHist& seven, bool columns, int frame) {
    ASSERT_EQ(one.values.size(), seven.values.size());
    for (std::size_t i = 0; i < one.values.size(); ++i) {
        const float a = one.values[i];
        const float b = seven.values[i];
        if (columns)
            EXPECT_NEAR(a, b, 1e-5f * std::max(1.0f, std::fabs(a))) << "frame " << frame << " column " << i;
        else
            EXPECT_EQ(a, b) << "frame " << frame << " row " << i;
    }
}

// With the statistics skipped (MX_FILTER_SKIP) no aura stage runs, and the projections are finished right
// after stage 7.
class EmissionAlongside : public ::testing::TestWithParam<bool> {};

TEST_P(EmissionAlongside, SevenWorkersPublishWhatOneWorkerPublishesFrameByFrame) {
    const bool skip = GetParam();
    constexpr int kFramePeriodUs = 33333;
    mx::test::StepClockScope time;
    RoadEngine one(On(1));
    RoadEngine seven(On(7));
    for (RoadEngine* road : {&one, &seven}) {
        // Faces are looked for on the face library's own thread, at the machine's pace, not the frames'.
        road->store->PutI1(MX_FACE_ENABLE, 0, 0, false);
        ASSERT_NE(road->I1(MX_FILTER_SP), 0) << "the isolated-point filter reads the rows beside each band";
        road->store->PutI1(MX_FILTER_SKIP, skip ? 1 : 0, 0, false);
    }
    int measuredRows = 0;
    long long countedValues = 0;
    for (int frame = 0; frame < 24; ++frame) {
        const std::vector<unsigned char> pixels = roadtest::MovingFrame(kWidth, kHeight, frame);
        const double at = (frame + 1) * kFramePeriodUs / 1e6;
        ASSERT_TRUE(one.Feed(pixels, kWidth, kHeight, 24, at));
        ASSERT_TRUE(seven.Feed(pixels, kWidth, kHeight, 24, at));
        time.clock.Advance(std::chrono::microseconds(kFramePeriodUs));
        ASSERT_EQ(one.I1(MX_VAR_NFRAME), seven.I1(MX_VAR_NFRAME)) << "frame " << frame;
        const std::vector<StatLineSetGroup>& published1 = *one.engine->GetAuraStatSets();
        const std::vector<StatLineSetGroup>& published7 = *seven.engine->GetAuraStatSets();
        ASSERT_EQ(published1.size(), published7.size()) << "frame " << frame;
        if (published1.size() < kSlots)
            continue; // nothing emitted yet
        const std::size_t plane = static_cast<std::size_t>(kWidth) * kHeight;
        for (int s = 0; s < kSlots; ++s) {
            // The A and B result planes, the bands' edge rows included.
            for (const int p : {2, 3})
                ASSERT_TRUE(std::equal(one.Plane(s, p), one.Plane(s, p) + plane, seven.Plane(s, p)))
                    << "frame " << frame << " slot " << s << " plane " << p;
            const StatLineSet& a = published1[static_cast<std::size_t>(s)][0];
            const StatLineSet& b = published7[static_cast<std::size_t>(s)][0];
            ExpectSameLines(a.a, b.a, frame, s, false);
            ExpectSameLines(a.b, b.b, frame, s, true);
            ExpectSameProjections(a.columnA, b.columnA, true, frame);
            ExpectSameProjections(a.rowA, b.rowA, false, frame);
            ExpectSameProjections(a.columnB, b.columnB, true, frame);
            ExpectSameProjections(a.rowB, b.rowB, false, frame);
            for (const AuraStatBlock* half : {&b.a, &b.b}) {
                for (const tagAURA_STAT_LINE& line : half->lines)
                    measuredRows += line.leftEdge >= 0 && line.leftSum != 0.0f ? 1 : 0;
                // A frame's histogram counts this frame's values only: every thread's share of the last
                // frame is cleared, or left out, before its counts are added.
                const long long counted = std::accumulate(half->values.begin(), half->values.end(), 0LL);
                EXPECT_LE(counted, static_cast<long long>(plane)) << "frame " << frame << " slot " << s;
                countedValues += counted;
            }
        }
        for (int id = MX_VAR_HIST_CX_AVG_A0; id <= MX_VAR_HIST_CX_AVG_B2; ++id)
            EXPECT_NEAR(one.F1(id), seven.F1(id), 1e-4f * std::max(1.0f, std::fabs(one.F1(id))))
                << "frame " << frame << " centroid " << id;
        // The group results read the finished computations: skews, row-maximum spreads and balances, and
        // the histogram measures.
        for (const auto& [first, last] : {std::pair{MX_VAR_STAT_RES_S1, MX_VAR_STAT_RES_P4},
                                          std::pair{MX_VAR_STAT_RES_P8A, MX_VAR_STAT_RES_P12F}})
            for (int id = first; id <= last; ++id)
                EXPECT_NEAR(one.F1(id), seven.F1(id), 1e-4f * std::max(1.0f, std::fabs(one.F1(id))))
                    << "frame " << frame << " result " << id;
    }
    // The comparison means something only where the aura rows read values of the result planes.
    if (!skip) {
        EXPECT_GT(measuredRows, 0);
        EXPECT_GT(countedValues, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(StatisticsOnAndSkipped, EmissionAlongside, ::testing::Bool());

} // namespace
