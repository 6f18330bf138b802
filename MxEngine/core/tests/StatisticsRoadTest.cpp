// The statistics of the frame road, through the engine: the statistic sets against the planes the workers
// summed, their clearing, a switched-off source slot, the results of a moving scene against a still one, the
// face-mode group passes and the derived variables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/modules/CMXEngineAura6.h"
#include "MxEngine/modules/StatLineSet.h"

namespace {

using roadtest::RoadEngine;
using roadtest::RoadSettings;

constexpr int kWidth = 80;
constexpr int kHeight = 56; // the road crops frames to multiples of 8
constexpr int kEllipseContour = 5;
constexpr int kFaceContour = 4;
constexpr int kFirstStatistic = 169;
constexpr int kLastStatistic = 312;

// Soft waves drifting right and a bright disc circling the middle; frame 0 for every index is a still scene.
std::vector<unsigned char> Scene(int frame) {
    std::vector<unsigned char> f(static_cast<std::size_t>(kWidth * kHeight));
    const double pi = 3.141592653589793;
    const double cx = kWidth * 0.5 + 12.0 * std::cos(frame * 0.3);
    const double cy = kHeight * 0.5 + 10.0 * std::sin(frame * 0.3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double v = 110.0 + 60.0 * std::sin(2.0 * pi * (x - 0.8 * frame) / 10.0) *
                                   std::cos(2.0 * pi * y / (2.0 * kHeight));
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 64.0)
                v = 240.0;
            f[static_cast<std::size_t>(y * kWidth + x)] = static_cast<unsigned char>(std::lround(v));
        }
    return f;
}

class StatisticsRoad : public ::testing::Test {
protected:
    explicit StatisticsRoad(const RoadSettings& settings = {}) : road(settings) {
        road.store->PutI1(MX_FILTER_CONTOUR, kEllipseContour, 0, false);
    }

    // Feeds frames first .. first + count - 1 (all the still frame when still); true when the last one was
    // emitted.
    bool Run(int first, int count, bool still = false) {
        bool emitted = false;
        for (int i = first; i < first + count; ++i) {
            const int before = road.I1(MX_VAR_NFRAME);
            if (!road.Feed(Scene(still ? 0 : i), kWidth, kHeight, 8, 0.04 * (i + 1)))
                return false;
            emitted = road.I1(MX_VAR_NFRAME) == before + 1;
        }
        return emitted;
    }

    StatLineSet& Set(int slot, int group) {
        return (
            *road.engine->GetMainStatSets())[static_cast<std::size_t>(slot)][static_cast<std::size_t>(group)];
    }

    // Sum and non-zero count of plane p of source slot s.
    std::pair<double, double> PlaneSum(int s, int p) const {
        const float* plane = road.Plane(s, p);
        double sum = 0.0;
        double count = 0.0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            sum += plane[i];
            count += plane[i] != 0.0f;
        }
        return {sum, count};
    }

    std::vector<float> Bank(int bank) const {
        std::vector<float> values;
        for (int id = kFirstStatistic; id <= kLastStatistic; ++id)
            values.push_back(road.F1(id, bank));
        return values;
    }

    RoadEngine road;
};

// The sets of one frame hold what the workers summed over the frame's planes: A and B result planes for
// I[0..3], and the newest delta, which the A-sum and B-count planes of the two-frame window of slot 2 equal.
TEST_F(StatisticsRoad, IntegralsAddUpTheWorkersSumsOfTheFrame) {
    ASSERT_TRUE(Run(0, 40));
    const double pixels = kWidth * kHeight;
    const double deltaSum = PlaneSum(2, 0).first;
    const auto [deltaCount, changedPixels] = PlaneSum(2, 1);
    ASSERT_GT(deltaSum, 0.0);
    // The B-count plane of a two-frame window is 1 where the newest delta is not 0.
    ASSERT_EQ(deltaCount, changedPixels);
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        const StatLineSet& set = Set(s, 0);
        const auto [aSum, aCount] = PlaneSum(s, 2);
        const auto [bSum, bCount] = PlaneSum(s, 3);
        const double expected[12] = {aSum,
                                     bSum,
                                     aCount,
                                     bCount,
                                     aSum / pixels,
                                     bSum / pixels,
                                     aCount / pixels,
                                     bCount / pixels,
                                     deltaSum,
                                     deltaCount,
                                     deltaSum / pixels,
                                     deltaCount / pixels};
        EXPECT_FALSE(set.cleared);
        EXPECT_GT(aSum, 0.0);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(set.integrals[i], expected[i], 1e-4 * std::max(1.0, std::fabs(expected[i]))) << i;
    }
    // Slot 61 publishes the per-pixel integrals of every slot and the delta shares.
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_INTEGR0A), Set(0, 0).integrals[4]);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_INTEGR1B), Set(1, 0).integrals[5]);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_INTEGR2A), Set(2, 0).integrals[4]);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_A1), Set(0, 0).integrals[10]);
    EXPECT_FLOAT_EQ(road.F1(MX_VAR_STAT_RES_F1), Set(0, 0).integrals[11]);
    // The published copy is the frame's sets.
    const StatLineSet& published = (*road.engine->GetAuraStatSets())[0][0];
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(published.integrals[i], Set(0, 0).integrals[i]);
}

TEST_F(StatisticsRoad, ClearingEmptiesEverySetButKeepsItsArraySizes) {
    ASSERT_TRUE(Run(0, 40));
    StatLineSet& set = Set(0, 0);
    ASSERT_EQ(set.a.leftEdges.size(), static_cast<std::size_t>(kHeight));
    ASSERT_EQ(set.b.lines.size(), static_cast<std::size_t>(kHeight));
    ASSERT_EQ(set.a.rowsByColour.size(), 256u);
    // The ellipse gives most rows two edges, and the moving scene leaves values between them.
    ASSERT_GT(set.a.summary.leftRows, kHeight / 2);
    ASSERT_GT(set.b.summary.rightCount, 0);

    const auto expectCleared = [](const StatLineSet& s) {
        for (const float v : s.integrals)
            EXPECT_EQ(v, 0.0f);
        for (const AuraStatBlock* half : {&s.a, &s.b}) {
            EXPECT_EQ(half->leftEdges.size(), static_cast<std::size_t>(kHeight));
            for (std::size_t y = 0; y < half->leftEdges.size(); ++y) {
                EXPECT_EQ(half->leftEdges[y], -1);
                EXPECT_EQ(half->rightEdges[y], -1);
                EXPECT_EQ(half->lines[y].leftCount + half->lines[y].rightCount, 0);
                EXPECT_EQ(half->lines[y].leftEdge, 0);
            }
            EXPECT_EQ(half->summary.leftRows + half->summary.rightRows + half->summary.leftCount, 0);
            EXPECT_EQ(half->centre, 0);
            EXPECT_EQ(half->maxCount, 0);
            EXPECT_EQ(half->maxSpread, 0.0f);
            EXPECT_EQ(half->balance, 0.0f);
            EXPECT_EQ(half->rowsByColour.size(), 256u);
            EXPECT_EQ(half->rowsByColour.Max() + half->values.Max() + half->meansByColour.Max() +
                          half->segmentValues.Max(),
                      0);
        }
        EXPECT_TRUE(s.cleared);
    };
    road.engine->ClearStatSet(&set);
    expectCleared(set);
    EXPECT_FALSE(Set(1, 0).cleared);
    road.engine->ClearStatSetGroup(&Set(1, 0));
    expectCleared(Set(1, 0));
    EXPECT_FALSE(Set(2, 0).cleared);
    road.engine->ClearAllStatSets();
    expectCleared(Set(2, 0));
    road.engine->ClearStatSet(nullptr); // no set: nothing happens
}

TEST_F(StatisticsRoad, ASwitchedOffSlotStaysClearedAndCountsAgainAtOnce) {
    ASSERT_TRUE(Run(0, 20));
    road.store->PutI1(MX_FILTER_DISABLE_MX1, 1, 0, false);
    ASSERT_TRUE(Run(20, 5));
    StatLineSet& off = Set(1, 0);
    EXPECT_TRUE(off.cleared);
    for (const float v : off.integrals)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(road.F1(MX_VAR_STAT_INTEGR1A), 0.0f);
    EXPECT_GT(Set(0, 0).integrals[0], 0.0f);

    // A set that is cleared already is not cleared again.
    off.integrals[0] = 5.0f;
    off.a.leftEdges[0] = 7;
    road.engine->AccumulateStatSets();
    EXPECT_EQ(off.integrals[0], 5.0f);
    EXPECT_EQ(off.a.leftEdges[0], 7);
    EXPECT_TRUE(off.cleared);

    road.store->PutI1(MX_FILTER_DISABLE_MX1, 0, 0, false);
    ASSERT_TRUE(Run(25, 1));
    EXPECT_FALSE(Set(1, 0).cleared);
    const auto [aSum, aCount] = PlaneSum(1, 2);
    ASSERT_GT(aSum, 0.0);
    EXPECT_NEAR(Set(1, 0).integrals[0], aSum, 1e-4 * aSum);
    EXPECT_NEAR(Set(1, 0).integrals[2], aCount, 1e-4 * aCount);
    EXPECT_GT(road.F1(MX_VAR_STAT_INTEGR1A), 0.0f);
}

TEST_F(StatisticsRoad, WithOneGroupTheBestGroupLeavesBankZeroAsItIs) {
    ASSERT_TRUE(Run(0, 30));
    road.store->PutI1(MX_FACE_MAX, 4, 0, false);
    const std::vector<float> before = Bank(0);
    const float auraIntegral = (*road.engine->GetAuraStatSets())[0][0].integrals[0];
    ASSERT_GT(auraIntegral, 0.0f);
    road.engine->SelectBestGroup();
    EXPECT_EQ(road.I1(MX_FACE_MAX), 0);
    EXPECT_EQ(Bank(0), before);
    EXPECT_EQ((*road.engine->GetAuraStatSets())[0][0].integrals[0], auraIntegral);
}

// The frame-pair step with the contour and MX_FILTER_DELTA_MSCONT on: it compares only the blocks whose first
// column lies inside the last emitted frame's aura edges of set (0, 0) (A and B halves each) and splits the
// changes at the contour template. The sums are worked out here from the two frames and those rows.
TEST_F(StatisticsRoad, TheFramePairComparesInsideTheAuraEdgesAndSplitsAtTheTemplate) {
    road.store->PutI1(MX_FILTER_DELTA_MSCONT, 1, 0, false);
    road.store->PutF1(MX_FILTER_CT, 0.0f, 0, false); // no contrast weighting
    ASSERT_TRUE(Run(0, 30));
    const StatLineSet published = (*road.engine->GetAuraStatSets())[0][0];
    ASSERT_EQ(published.a.leftEdges.size(), static_cast<std::size_t>(kHeight));
    mmx_array<tagAURA_ZONE_POINT> zone;
    CMXEngineAura6::BuildTemplate(kWidth, kHeight, zone);
    ASSERT_TRUE(Run(30, 1));
    const std::vector<unsigned char> previous = Scene(29);
    const std::vector<unsigned char> current = Scene(30);
    const float threshold = road.F1(MX_FILTER_DELTA_LOF);
    double sumA = 0.0, sumB = 0.0, inside = 0.0, outside = 0.0;
    int countA = 0, countB = 0, blocksInside = 0, blocksOutside = 0;
    for (int y = 2; y < kHeight - 2; ++y)
        for (int x = 0; x < kWidth; x += 8) {
            const auto holds = [&](const mmx_array<int>& first, const mmx_array<int>& end) {
                return first[static_cast<std::size_t>(y)] <= x && x < end[static_cast<std::size_t>(y)];
            };
            const bool a = holds(published.a.leftEdges, published.a.rightEdges);
            const bool b = holds(published.b.leftEdges, published.b.rightEdges);
            if (!a && !b)
                continue;
            const bool in =
                zone[static_cast<std::size_t>(y)].left <= x && x < zone[static_cast<std::size_t>(y)].right;
            (in ? blocksInside : blocksOutside) += 1;
            for (int i = x; i < x + 8; ++i) {
                const std::size_t p = static_cast<std::size_t>(y * kWidth + i);
                const float d = std::fabs(static_cast<float>(current[p]) - static_cast<float>(previous[p]));
                float h = d >= threshold ? d : 0.0f;
                if (a)
                    sumA += h;
                if (b)
                    sumB += h = h != 0.0f ? 1.0f : 0.0f;
                (in ? inside : outside) += h;
            }
            countA += a ? 8 : 0;
            countB += b ? 8 : 0;
        }
    ASSERT_GT(countA, 0);
    ASSERT_LT(countA, (kHeight - 4) * kWidth);
    ASSERT_GT(sumA, 0.0);
    EXPECT_NEAR(road.F1(MX_VAR_STAT_RES_A1X), sumA / countA, 1e-4 * sumA / countA);
    EXPECT_NEAR(road.F1(MX_VAR_STAT_RES_F1X), sumB / countB, 1e-6);
    EXPECT_NEAR(road.F1(MX_VAR_STAT_RES_C1), inside / std::max(blocksInside, 1), 1e-3);
    EXPECT_NEAR(road.F1(MX_VAR_STAT_RES_C2), outside / std::max(blocksOutside, 1), 1e-3);
}

// Several hundred frames of a moving scene against the same number of a still one: every statistic of bank 0
// stays finite, and the ones computed from the statistic sets follow the motion.
TEST(StatisticsRoadWhole, StatisticsAreFiniteAndFollowTheMotion) {
    const auto run = [](bool still) {
        RoadEngine road;
        road.store->PutI1(MX_FILTER_CONTOUR, kEllipseContour, 0, false);
        for (int i = 0; i < 300; ++i)
            EXPECT_TRUE(road.Feed(Scene(still ? 0 : i), kWidth, kHeight, 8, 0.04 * (i + 1)));
        EXPECT_GT(road.I1(MX_VAR_NFRAME), 290);
        std::vector<float> values;
        for (int id = kFirstStatistic; id <= kLastStatistic; ++id)
            values.push_back(road.F1(id));
        return values;
    };
    const std::vector<float> still = run(true);
    const std::vector<float> moving = run(false);
    for (int id = kFirstStatistic; id <= kLastStatistic; ++id) {
        EXPECT_TRUE(std::isfinite(still[static_cast<std::size_t>(id - kFirstStatistic)])) << id;
        EXPECT_TRUE(std::isfinite(moving[static_cast<std::size_t>(id - kFirstStatistic)])) << id;
    }
    const int followsMotion[] = {
        MX_VAR_STAT_INTEGR2A, MX_VAR_STAT_INTEGR1A, MX_VAR_STAT_INTEGR0A, MX_VAR_STAT_INTEGR2B,
        MX_VAR_STAT_INTEGR1B, MX_VAR_STAT_INTEGR0B, MX_VAR_STAT_RES_A1,   MX_VAR_STAT_RES_A1C,
        MX_VAR_STAT_RES_A1B,  MX_VAR_STAT_RES_A2,   MX_VAR_STAT_RES_A3,   MX_VAR_STAT_RES_A4,
        MX_VAR_STAT_RES_F1,   MX_VAR_STAT_RES_F1C,  MX_VAR_STAT_RES_F1B,  MX_VAR_STAT_RES_F2,
        MX_VAR_STAT_RES_F3,   MX_VAR_STAT_RES_F4,   MX_VAR_STAT_RES_S7,   MX_VAR_STAT_RES_P1,
        MX_VAR_STAT_RES_P2,   MX_VAR_STAT_RES_P8A,  MX_VAR_STAT_RES_P8F,  MX_VAR_STAT_RES_P16,
        MX_VAR_STAT_RES_P17,  MX_VAR_STAT_RES_P18,
    };
    for (const int id : followsMotion) {
        const float s = still[static_cast<std::size_t>(id - kFirstStatistic)];
        const float m = moving[static_cast<std::size_t>(id - kFirstStatistic)];
        EXPECT_NE(s, m) << id;
    }
}

// Face mode: ten groups, of which groups 1 to 9 run their passes in parallel. Without a face module no group
// holds a face, so the road keeps their sets cleared; a pass over filled sets shows that every group writes
// its own bank, and that bank 0 gets group 1's values once, the same on every round.
TEST(StatisticsRoadFaceMode, ParallelGroupPassesWriteTheirOwnBanksAndBankZeroOnce) {
    RoadEngine road;
    road.store->PutI1(MX_FILTER_CONTOUR, kFaceContour, 0, false);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(road.Feed(Scene(i), kWidth, kHeight, 8, 0.04 * (i + 1)));
    ASSERT_GT(road.I1(MX_VAR_NFRAME), 50);
    auto& sets = *road.engine->GetMainStatSets();
    ASSERT_EQ(sets.size(), 3u);
    for (int g = 1; g < 10; ++g) {
        EXPECT_TRUE(sets[0][static_cast<std::size_t>(g)].cleared) << g;
        EXPECT_EQ(sets[0][static_cast<std::size_t>(g)].a.leftEdges.size(), static_cast<std::size_t>(kHeight));
    }
    for (int id = kFirstStatistic; id <= kLastStatistic; ++id)
        EXPECT_TRUE(std::isfinite(road.F1(id))) << id;
    EXPECT_EQ(road.F1(MX_VAR_STAT_RES_A1), 0.0f);
    EXPECT_EQ(road.I1(MX_FACE_MAX), 0);

    for (int g = 1; g < 10; ++g)
        for (int s = 0; s < 3; ++s) {
            StatLineSet& set = sets[static_cast<std::size_t>(s)][static_cast<std::size_t>(g)];
            for (int i = 0; i < 12; ++i)
                set.integrals[i] = static_cast<float>(g * 100 + s * 20 + i);
            set.cleared = false;
        }
    for (int round = 0; round < 20; ++round) {
        road.engine->UpdateGroupResults();
        for (int g = 1; g < 10; ++g) {
            SCOPED_TRACE("group " + std::to_string(g));
            const auto integral = [&](int s, int i) {
                return sets[static_cast<std::size_t>(s)][static_cast<std::size_t>(g)].integrals[i];
            };
            EXPECT_EQ(road.F1(MX_VAR_STAT_INTEGR0A, g), integral(0, 4));
            EXPECT_EQ(road.F1(MX_VAR_STAT_INTEGR1B, g), integral(1, 5));
            EXPECT_EQ(road.F1(MX_VAR_STAT_INTEGR2A, g), integral(2, 4));
            EXPECT_EQ(road.F1(MX_VAR_STAT_RES_F1, g), integral(0, 11));
            // The main-bank values go to bank 0 only.
            EXPECT_EQ(road.F1(MX_VAR_STAT_RES_A1, g), 0.0f);
        }
        EXPECT_EQ(road.F1(MX_VAR_STAT_RES_A1), sets[0][1].integrals[10]);
        EXPECT_EQ(road.F1(MX_VAR_STAT_INTEGR0A), road.F1(MX_VAR_STAT_INTEGR0A, 1));
        EXPECT_EQ(road.F1(MX_VAR_STAT_INTEGR2B), road.F1(MX_VAR_STAT_INTEGR2B, 1));
    }
}

// The derived variables P6 to P12 copy the A variant in mode A and the F variant in mode B, within the bank
// of the change; P6 and P7 read 0 while the macro switch is on.
TEST(StatisticsDerivedVariables, CopyTheVariantOfTheModeIntoTheSameBank) {
    RoadEngine road;
    struct Case {
        int modeB;
        int macro;
        int id;
        int target;
        float expected; // kUntouched: the target keeps its value
    };
    constexpr float kUntouched = -3.0f;
    constexpr float kValue = 0.75f;
    const Case cases[] = {
        {0, 0, MX_VAR_STAT_RES_P7A, MX_VAR_STAT_RES_P7, kValue},
        {0, 0, MX_VAR_STAT_RES_P7F, MX_VAR_STAT_RES_P7, kUntouched},
        {1, 0, MX_VAR_STAT_RES_P7F, MX_VAR_STAT_RES_P7, kValue},
        {1, 0, MX_VAR_STAT_RES_P6F, MX_VAR_STAT_RES_P6, kValue},
        {0, 1, MX_VAR_STAT_RES_P6A, MX_VAR_STAT_RES_P6, 0.0f},
        {1, 1, MX_VAR_STAT_RES_P7F, MX_VAR_STAT_RES_P7, 0.0f},
        {0, 1, MX_VAR_STAT_RES_P8A, MX_VAR_STAT_RES_P8, kValue},
        {1, 0, MX_VAR_STAT_RES_P8A, MX_VAR_STAT_RES_P8, kUntouched},
        {1, 0, MX_VAR_STAT_RES_P10F, MX_VAR_STAT_RES_P10, kValue},
        {0, 0, MX_VAR_STAT_RES_P12A, MX_VAR_STAT_RES_P12, kValue},
        {1, 0, MX_VAR_STAT_RES_P12F, MX_VAR_STAT_RES_P12, kValue},
        {0, 0, MX_VAR_STAT_RES_P13, MX_VAR_STAT_RES_P8, kUntouched},
        {1, 0, MX_VAR_STAT_RES_P5, MX_VAR_STAT_RES_P6, kUntouched},
    };
    for (const int bank : {0, 3})
        for (const Case& c : cases) {
            SCOPED_TRACE("id " + std::to_string(c.id) + " bank " + std::to_string(bank));
            road.store->PutI1(MX_MODE_B, c.modeB, 0, false);
            road.store->PutI1(MX_MACRO_ENABLE, c.macro, 0, false);
            for (int id = MX_VAR_STAT_RES_P6; id <= MX_VAR_STAT_RES_P12; ++id)
                road.store->PutF1(id, kUntouched, bank, false);
            road.store->PutF1(c.id, kValue, bank, true);
            EXPECT_EQ(road.F1(c.target, bank), c.expected);
            for (int id = MX_VAR_STAT_RES_P6; id <= MX_VAR_STAT_RES_P12; ++id) {
                if (id != c.target) {
                    EXPECT_EQ(road.F1(id, bank), kUntouched) << id;
                }
            }
        }
}

} // namespace
