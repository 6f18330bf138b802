// The measurement's tables: ring growth, series entries of the statistics events, the figures of a series,
// the values and colours the framework variables show, and the reference record's indicators.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

// A hub marked started (so that results are announced) on a manual clock.
class MeasureTables : public ::testing::Test {
protected:
    // The flag is cleared again in the destructor body, which runs before the facade and its hub
    // are destroyed.
    MeasureTables() { hub.started.store(true); }
    ~MeasureTables() override { hub.started.store(false); }

    // A statistics event of the engine with that value.
    void Statistic(int id, float value) {
        // The event carries the id and no value, so the engine has to hold the new value before
        // OnNewVar is called.
        hub.engine.PutF1(id, value);
        measure.OnNewVar(id, 0);
    }
    void Frames(int count) { hub.engine.PutI1(MX_VAR_NFRAME, count); }

    // Declared first, so that manual time is in force while the facade is constructed and until it
    // is gone. The two references after the facade point into it and depend on this order too.
    mx::test::ManualClockScope clock;
    CMxEngineExNS::CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxExMeasure& measure = hub.measure;
};

// Entries are stamped 1000, 2000, 3000 and so on, with no background time. An empty list gives an
// empty series that a test can fill with its own times.
tagSERIES SeriesOf(std::initializer_list<float> values) {
    tagSERIES series;
    series.id = 198;
    series.entries.Reset(16);
    std::int64_t t = 0;
    for (float value : values)
        series.entries.Push(tagVTV{t += 1000, 0, value});
    return series;
}

} // namespace

TEST(MeasureRing, GrowsByDoublingAtMostBy65536AndFromSmallTo512) {
    // Capacities double until the step would pass 65536: 100000 grows to 165536, not 200000.
    // Results below 512 are raised to 512, which is why 0 and 256 end there while 257 already
    // doubles to 514.
    const struct {
        std::size_t capacity;
        std::size_t grown;
    } cases[] = {{8192, 16384}, {100000, 165536}, {0, 512}, {256, 512}, {257, 514}};
    for (const auto& c : cases)
        EXPECT_EQ(mxex::mmx_ring<int>::GrownCapacity(c.capacity), c.grown) << c.capacity;

    mxex::mmx_ring<int> ring(8192);
    // After 8189 entries three slots are free and the capacity holds; the 8190th entry would leave
    // two, and the ring grows although it is not yet full.
    for (int i = 0; i < 8189; ++i)
        ring.Push(i);
    EXPECT_EQ(ring.Capacity(), 8192u) << "three free slots are still enough";
    ring.Push(8189);
    EXPECT_EQ(ring.Capacity(), 16384u);
    ASSERT_EQ(ring.Count(), 8190u);
    EXPECT_EQ(ring.Front(), 0);
    EXPECT_EQ(ring.Back(), 8189);

    // A ring made without a capacity accepts entries as well; its first one brings it to the
    // minimum of 512.
    mxex::mmx_ring<int> empty;
    empty.Push(7);
    EXPECT_EQ(empty.Capacity(), 512u);
}

TEST(MeasureRing, KeepsItsOrderAcrossTheWrapAndWhenCopied) {
    // Removing 0 and 1 moves the front away from the first slot, so an index has to be counted
    // from the front and not from the start of the storage: ring[0] must then give 2.
    mxex::mmx_ring<int> ring(8);
    for (int i = 0; i < 4; ++i)
        ring.Push(i);
    ring.PopFront();
    ring.PopFront();
    for (int i = 4; i < 8; ++i)
        ring.Push(i); // wraps, then grows at the seventh entry
    std::vector<int> seen;
    for (std::size_t i = 0; i < ring.Count(); ++i)
        seen.push_back(ring[i]);
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 7}));

    const mxex::mmx_ring<int> sparse(ring); // 6 of 512: compacted
    // The lambda returns a copy made from the local ring, and that ring is destroyed before the
    // checks run. The copy must therefore own its entries. 0 was popped before copying, so the
    // front is 10.
    const mxex::mmx_ring<int> full = [] {
        mxex::mmx_ring<int> r(8);
        for (int i = 0; i < 4; ++i)
            r.Push(i * 10);
        r.PopFront();
        for (int i = 4; i < 7; ++i)
            r.Push(i * 10);
        return mxex::mmx_ring<int>(r); // 6 of 8: copied as it lies
    }();
    EXPECT_EQ(sparse.Capacity(), ring.Capacity());
    EXPECT_EQ(sparse.Count(), 6u);
    EXPECT_EQ(sparse[5], 7);
    EXPECT_EQ(full.Count(), 6u);
    EXPECT_EQ(full.Front(), 10);
    EXPECT_EQ(full.Back(), 60);
}

TEST_F(MeasureTables, ASeriesDropsItsLeadingZerosAndGivesItsFigures) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float cmin, cmax, mean, median, spread, relative;
    };
    // Case one: after the zeros, 3 and 5 remain; the even count takes the middle pair's average as
    // median, and S is the root of (1 + 1) / 2 = 1. Case two: ten of eleven zeros go, leaving 0
    // and 2. Case three: mean 4, sorted 1, 2, 9, median 2, and squares 9 + 25 + 4 = 38 divided by
    // the count 3, not by 2. The relative spread divides by the mean: in case three by 4, not by
    // the median 2.
    const std::vector<Case> cases = {
        {"two leading zeros", {0, 0, 3, 5}, 3, 5, 4, 4, 1, 0.25f},
        {"eleven zeros keep one", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 0, 2, 1, 1, 1, 1},
        {"odd count", {1, 9, 2}, 1, 9, 4, 2, std::sqrt(38.0f / 3), std::sqrt(38.0f / 3) / 4},
    };
    for (const Case& c : cases) {
        tagSERIES series = SeriesOf({});
        for (std::size_t i = 0; i < c.values.size(); ++i)
            series.entries.Push(tagVTV{static_cast<std::int64_t>(i), 0, c.values[i]});
        measure.ComputeSeries(series);
        EXPECT_TRUE(series.computed) << c.name;
        EXPECT_FLOAT_EQ(series.CMIN, c.cmin) << c.name;
        EXPECT_FLOAT_EQ(series.CMAX, c.cmax) << c.name;
        EXPECT_FLOAT_EQ(series.M, c.mean) << c.name;
        EXPECT_FLOAT_EQ(series.median, c.median) << c.name;
        EXPECT_NEAR(series.S, c.spread, 1e-6) << c.name;
        EXPECT_NEAR(series.SM, c.relative, 1e-6) << c.name;
        // The computation uses up the entries, so whatever else needs them, such as splitting into
        // halves, has to come first.
        EXPECT_TRUE(series.entries.Empty()) << c.name;
    }
    // Three zeros are within the ten that may be dropped, so nothing remains and the computed flag
    // stays false.
    tagSERIES zeros = SeriesOf({0, 0, 0});
    measure.ComputeSeries(zeros);
    EXPECT_FALSE(zeros.computed) << "nothing is left to compute";
}

TEST_F(MeasureTables, ValuesBeforeAndAfterTheComputationAndOutsideTheVariables) {
    hub.engine.PutF1(198, 0.3f);
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_M, 198), 0.3f) << "the live value before completion";
    EXPECT_EQ(measure.GetValue(MX_INFO_M_S, 198), 0.0f);
    // These are the bounds of the norm for 198, 0.15 to 0.4, available without any computed
    // result. The colour test further down relies on the same range.
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_BMIN, 198), 0.15f);
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_BMAX, 198), 0.4f);
    // All three lie outside the valid ids, 488 being the first one past the end, and they read as
    // 0 instead of failing. Id 400 below is within the range but has no series.
    for (int id : {0, 488, -1})
        EXPECT_EQ(measure.GetValue(MX_INFO_M_M, id), 0.0f) << id;
    EXPECT_EQ(measure.GetValue(MX_INFO_M_M, 400), 0.0f) << "no series";
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_PERIOD, 0), 60.0f);
    EXPECT_EQ(measure.GetValue(MX_INFO_M_PROGRESS, 0), 0.0f);
    // The state word is set by hand here, without a run: -2 reports full progress, while the state
    // the fixture starts in reports 0. The last line puts -1 back.
    measure.stateWord.store(-2);
    EXPECT_EQ(measure.GetValue(MX_INFO_M_PROGRESS, 0), 1.0f);
    measure.stateWord.store(-1);
}

TEST_F(MeasureTables, AResultWithAZeroMedianHasNoRelativeSpread) {
    Frames(40);
    measure.stateWord.store(0);
    // The mean and the median are both 0 and the spread is 1, so dividing by the median would give
    // infinity. The result shown for the ratio must be 0 instead.
    for (float v : {-1.0f, 1.0f, -1.0f, 1.0f})
        Statistic(200, v);
    // These tests move the state by hand: entries are collected in state 0, and the set is
    // computed in state -3.
    measure.stateWord.store(-3);
    ASSERT_TRUE(measure.ComputeSet(0, 0));
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_M, 200), 0.0f);
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_S, 200), 1.0f);
    EXPECT_EQ(measure.GetValue(MX_INFO_M_PI, 200), 0.0f);
    // Variable 203 shows ten times 200's spread, at most 1.
    EXPECT_FLOAT_EQ(measure.SeriesCopy(0, 203).median, 0.0f) << "203 had no entries";
    measure.stateWord.store(-1);
}

// The manual clock places the events at 0, 199 and 200 ms after the start. The first two update
// the live value but leave the series empty; the limit itself is included, so the third is stored.
TEST_F(MeasureTables, BackgroundRunsTakeNoEntriesDuringTheirFirst200Milliseconds) {
    Frames(40);
    ASSERT_TRUE(measure.Start(false, 0));
    EXPECT_EQ(measure.stateWord.load(), -4);
    Statistic(198, 0.5f);
    clock.clock.AdvanceMs(199);
    Statistic(198, 0.6f);
    EXPECT_EQ(measure.SeriesCopy(0, 198).entries.Count(), 0u);
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_M, 198), 0.6f) << "the sample value follows";
    clock.clock.AdvanceMs(1);
    Statistic(198, 0.7f);
    const tagSERIES series = measure.SeriesCopy(0, 198);
    ASSERT_EQ(series.entries.Count(), 1u);
    // In a background run the entry's elapsed field holds the state word -4 rather than a time,
    // and the time since the start goes into the background field in microseconds: 200 ms is
    // 200000.
    EXPECT_EQ(series.entries.Front().elapsed, -4);
    EXPECT_EQ(series.entries.Front().background, 200000);
    EXPECT_FLOAT_EQ(series.entries.Front().value, 0.7f);
    EXPECT_EQ(measure.SeriesCopy(0, 313).entries.Count(), 0u) << "ids above 312 keep no series";
}

TEST_F(MeasureTables, TheNormColoursOfAResult) {
    // Two conditions are tested one after the other: no colour comes before five frames, whatever
    // the value, and after that the norm of 198, 0.15 to 0.4, decides. 0.5 is above it, 0.1 below
    // it, and 0.2 inside gives no colour.
    Frames(4);
    Statistic(198, 0.5f); // idle: the sample value follows the engine
    mx::DWORD colour = 0;
    EXPECT_FALSE(measure.GetColor(MX_INFO_M_M, 198, colour)) << "not before the fifth frame";
    Frames(5);
    ASSERT_TRUE(measure.GetColor(MX_INFO_M_M, 198, colour));
    EXPECT_EQ(colour, 0xE0E0A0u) << "above the norm";
    Statistic(198, 0.1f);
    ASSERT_TRUE(measure.GetColor(MX_INFO_M_M, 198, colour));
    EXPECT_EQ(colour, 0xE0A0E0u) << "below the norm";
    Statistic(198, 0.2f);
    EXPECT_FALSE(measure.GetColor(MX_INFO_M_M, 198, colour)) << "within the norm";
    Statistic(250, 5.0f);
    EXPECT_FALSE(measure.GetColor(MX_INFO_M_M, 250, colour)) << "no norm";
    EXPECT_FALSE(measure.GetColor(MX_INFO_M_CMIN, 198, colour)) << "nothing computed";
    // The colour query of the variable access asks the same rule.
    mx::DWORD cell = 0;
    // The last value sent for 198 was 0.2, which has no colour, so it has to be raised above the
    // norm again before this query can succeed.
    Statistic(198, 0.5f);
    EXPECT_TRUE(hub.Var().UpdateColor(MX_INFO_M_M, 198, 0, &cell));
    EXPECT_EQ(cell, 0xE0E0A0u);
}

TEST_F(MeasureTables, DerivedResultsFromTheRelativeSpreads) {
    Frames(40);
    measure.stateWord.store(0);
    // Each variable gets M = 1 and S = 0.5 (values 0.5 and 1.5): S / M = 0.5, S / median = 0.5.
    for (int id : {307, 306, 308, 198, 236, 233, 234, 235, 200, 203}) {
        Statistic(id, 0.5f);
        Statistic(id, 1.5f);
    }
    measure.stateWord.store(-3);
    ASSERT_TRUE(measure.ComputeSet(0, 0));
    // A weighted sum of three relative spreads, each reduced by its own offset first. With all of
    // them at 0.5 it comes to about 0.424.
    const double p21 = (0.5 - 0.16384858) * 0.356177494 + (0.5 - 0.111074881) * 0.408202633 +
                       (0.5 - 0.199925451) * 0.485254329;
    EXPECT_NEAR(measure.GetValue(MX_INFO_M_M, 238), p21, 1e-6);
    // 203's figure is 10 x S(200) = 5, limited to 1, with S 0.5: S / median 0.5 again.
    EXPECT_FLOAT_EQ(measure.SeriesCopy(0, 203).median, 1.0f);
    // The average of the ten relative spreads as a percentage. Nine are 0.5 directly and the
    // tenth, from 203, is 0.5 again, so the result is 50.
    EXPECT_NEAR(measure.GetValue(MX_INFO_M_M, 240), 100.0 * (9 * 0.5 + 0.5) / 10, 1e-4);
    // Same form as the sum above but with seven pairs of offset and weight; for spreads of 0.5 it
    // comes to about 1.134.
    double p22 = 0;
    for (const auto& [c, d] : std::vector<std::pair<double, double>>{{0.14992276, 0.49588927},
                                                                     {0.107167843, 0.464193807},
                                                                     {0.207140855, 0.072553903},
                                                                     {0.087050062, 0.386264528},
                                                                     {0.09721911, 0.513174117},
                                                                     {0.18766579, 0.578140296},
                                                                     {0.07256828, 0.49234087}})
        p22 += (0.5 - c) * d;
    EXPECT_NEAR(measure.GetValue(MX_INFO_M_M, 239), p22, 1e-6);
    measure.stateWord.store(-1);
}

TEST_F(MeasureTables, HalvesSplitAtHalfTheEntriesTime) {
    Frames(40);
    measure.stateWord.store(0);
    // The values 1 to 10 arrive 100 ms apart. The split falls at 450 ms, between the entries at
    // 400 and 500, so the halves hold 1 to 5 with mean 3 and 6 to 10 with mean 8.
    for (int k = 0; k < 10; ++k) {
        Statistic(198, static_cast<float>(k + 1));
        clock.clock.AdvanceMs(100);
    }
    // Has to run while the entries still exist, since computing a series empties it. Set 0 is the
    // whole measurement; sets 1 and 2 receive the halves and are then computed one by one.
    measure.SplitSeries();
    // Entries at 0 .. 900 ms: the first half holds 0 .. 450, the second 450 .. 900.
    EXPECT_EQ(measure.SeriesCopy(1, 198).entries.Count(), 5u);
    EXPECT_EQ(measure.SeriesCopy(2, 198).entries.Count(), 5u);
    measure.stateWord.store(-3);
    measure.ComputeSet(1, 1);
    measure.ComputeSet(2, 2);
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_M, 198, 1), 3.0f);
    EXPECT_FLOAT_EQ(measure.GetValue(MX_INFO_M_M, 198, 2), 8.0f);
    measure.stateWord.store(-1);
}

// ---- the reference record ----

TEST_F(MeasureTables, AnEmptyRecordThatIsNotLiveDeviatesByThirteen) {
    CMxExMeasureRef record(&hub, &measure);
    // Cleared before the table is built, so that the whole build runs for a record that is not
    // live.
    record.live = false;
    record.BuildVariableTable();
    // With nothing measured the deviation count stands at its full 13. The next test lets one row
    // match and gets 12.
    EXPECT_FLOAT_EQ(record.values[MX_VAR_STAT_RES_HTMV], 13.0f);
    EXPECT_FLOAT_EQ(record.values[MX_VAR_STAT_RES_HTCV], 0.0f);
    EXPECT_FLOAT_EQ(record.values[MX_VAR_STAT_RES_HT], -1.0f);
    EXPECT_FLOAT_EQ(record.values[MX_VAR_STAT_RES_P35], 0.0f) << "no halves to compare: no trend, and no NaN";
    EXPECT_EQ(record.series.size(), 20u);
    EXPECT_EQ(record.variableIds["P15"], -26);
    EXPECT_EQ(record.variableIds["P16"], -27);
    EXPECT_EQ(hub.engine.GetF1(MX_VAR_STAT_RES_HTMV), 0.0f) << "a record that is not live publishes nothing";
}

TEST_F(MeasureTables, ALiveRecordTakesTheMeasurementsValuesAndKeepsItsIndicatorsForTheEngine) {
    // The engine holds a fraction while the record keeps percentages, so 0.4178 turns into a
    // reference of 41.78. Only this row is given its matching value, which lowers the deviation
    // from 13 to 12.
    hub.engine.PutF1(307, 0.4178f); // row 0's reference mean
    CMxExMeasureRef record(&hub, &measure);
    record.BuildVariableTable();
    EXPECT_NEAR(record.series[0].reference, 41.78, 1e-3);
    EXPECT_NEAR(record.values[MX_VAR_STAT_RES_HTMV], 12.0, 1e-4) << "row 0 matches its reference";
    EXPECT_EQ(hub.engine.GetF1(MX_VAR_STAT_RES_HTMT), 0.0f) << "the measurement tells the engine";
    // The indicators are handed over as pairs of id and value in a fixed order, and the call
    // empties the list, so a second call gets nothing. The caller has to keep the result if it
    // needs it again.
    const std::vector<std::pair<int, float>> indicators = record.TakeIndicators();
    // A fatal check, because the loop below indexes the six-element order array by the number of
    // indicators.
    ASSERT_EQ(indicators.size(), 6u);
    const int order[] = {MX_VAR_STAT_RES_HTMT, MX_VAR_STAT_RES_HTCT, MX_VAR_STAT_RES_P35,
                         MX_VAR_STAT_RES_HTMV, MX_VAR_STAT_RES_HTCV, MX_VAR_STAT_RES_HT};
    for (std::size_t k = 0; k < indicators.size(); ++k) {
        EXPECT_EQ(indicators[k].first, order[k]) << k;
        EXPECT_FLOAT_EQ(indicators[k].second, record.values[order[k]]) << k;
    }
    EXPECT_FLOAT_EQ(indicators[0].second, 4.0f);
    EXPECT_FLOAT_EQ(indicators[1].second, 20.0f);
    EXPECT_FLOAT_EQ(indicators[5].second, -1.0f);
    EXPECT_TRUE(record.TakeIndicators().empty()) << "taken once";
}

TEST_F(MeasureTables, StrongCorrelationsCountBothWaysAndOnlyAbove04) {
    CMxExMeasureRef record(&hub, &measure);
    record.live = false;
    record.BuildVariableTable();
    const struct {
        double r;
        float sum;
    } cases[] = {{0.5, 1.0f}, {0.4, 0.0f}, {-0.7, 1.4f}};
    // The pair is stored in both places of the matrix and both count: 0.5 gives 1.0, and -0.7
    // counts by its size and gives 1.4. Exactly 0.4 adds nothing, so the limit itself is excluded.
    for (const auto& c : cases) {
        record.correlations[0][1] = record.correlations[1][0] = c.r;
        record.ComputeCorrelationSum();
        EXPECT_NEAR(record.values[MX_VAR_STAT_RES_HTCV], c.sum, 1e-6) << c.r;
    }
    // Key 4 (T05) has no correlation weight: its pairs never count.
    record.correlations[0][1] = record.correlations[1][0] = 0;
    record.correlations[0][4] = record.correlations[4][0] = 0.9;
    record.ComputeCorrelationSum();
    EXPECT_EQ(record.values[MX_VAR_STAT_RES_HTCV], 0.0f);

    // The table shows 0.4 and leaves the diagonal, the weightless key and the weak ones empty.
    record.correlations[0][1] = record.correlations[1][0] = 0.4;
    record.correlations[0][0] = 1.0;
    record.correlations[0][2] = 0.39;
    pugi::xml_document document;
    record.WriteCorrelationTable(document.append_child("htCor"));
    const pugi::xml_node row = document.child("htCor").child("item");
    EXPECT_STREQ(row.child_value("title"), "Aggression (E1)");
    EXPECT_STREQ(row.child_value("tag"), "T01");
    EXPECT_STREQ(row.child_value("T02"), "0.4000000000000000");
    EXPECT_STREQ(row.child_value("T01"), "");
    EXPECT_STREQ(row.child_value("T03"), "");
    EXPECT_STREQ(row.child_value("T05"), "");
    // pugixml gives an empty text for a missing child as well as for an empty one, so the presence
    // of the cell needs a check of its own.
    EXPECT_TRUE(row.child("T05")) << "the cell is there, empty";
    EXPECT_FALSE(row.child("nq")) << "only question records name their question";
}

TEST_F(MeasureTables, TheMovingSeriesChangeFromTheSixthPointOn) {
    const float is[] = {0.1f, 0.3f, 0.2f, 0.6f, 0.4f, 0.5f, 0.9f, 0.7f};
    const float es[] = {0.2f, 0.1f, 0.4f, 0.3f, 0.5f, 0.8f, 0.6f, 0.9f};
    for (int k = 0; k < 8; ++k) {
        MeasureSample sample;
        sample.values.assign(488, 0.0f);
        sample.values[295] = is[k];
        sample.values[297] = es[k];
        sample.values[243] = 0.25f;
        sample.values[233] = 0.75f;
        // One second apart, so a point's time equals its index; the last check uses this to see
        // which sample a computed point belongs to.
        sample.sampleTime = k;
        sample.question = -1;
        measure.PushSampleForTesting(sample);
    }
    CMxExMeasureRef record(&hub, &measure);
    record.live = false;
    record.BuildVariableTable();
    const auto& extraversion = record.series[12].points;
    const auto& stability = record.series[13].points;
    ASSERT_EQ(extraversion.size(), 8u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(extraversion[k].second, 25.0f) << k;
        EXPECT_FLOAT_EQ(stability[k].second, 75.0f) << k;
    }
    // Point 5: the window of points 0-3; point 6 and 7: points 0-4 and 1-5.
    const auto correlation = [&](int first, int last) {
        const int n = last - first + 1;
        double mi = 0;
        double me = 0;
        for (int k = first; k <= last; ++k) {
            mi += static_cast<float>(is[k] * 100 / 100.0f);
            me += static_cast<float>(es[k] * 100 / 100.0f);
        }
        mi /= n;
        me /= n;
        double ab = 0, aa = 0, bb = 0;
        for (int k = first; k <= last; ++k) {
            const double a = static_cast<float>(static_cast<double>(100.0f * is[k]) * 0.01) - mi;
            const double b = static_cast<float>(static_cast<double>(100.0f * es[k]) * 0.01) - me;
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        return ab / std::sqrt(aa * bb);
    };
    const auto spread = [&](int first, int last) {
        const int n = last - first + 1;
        double mean = 0;
        for (int k = first; k <= last; ++k)
            mean += 100.0f * is[k];
        mean /= n;
        double squares = 0;
        for (int k = first; k <= last; ++k)
            squares += (100.0f * is[k] - mean) * (100.0f * is[k] - mean);
        return 6 * std::sqrt(squares / n);
    };
    // Maps a coefficient from -1 to 1 onto 0 to 1. The first window has a coefficient of about
    // 0.12 and gives about 0.56. The window ends two points before the one it is written to and
    // holds at most five points, so at point 7 it starts to move.
    EXPECT_NEAR(extraversion[5].second, (correlation(0, 3) + 1) * 0.5, 1e-4);
    EXPECT_NEAR(extraversion[6].second, (correlation(0, 4) + 1) * 0.5, 1e-4);
    EXPECT_NEAR(extraversion[7].second, (correlation(1, 5) + 1) * 0.5, 1e-4);
    EXPECT_NEAR(stability[5].second, spread(0, 3), 1e-3);
    EXPECT_NEAR(stability[7].second, spread(1, 5), 1e-3);
    EXPECT_EQ(extraversion[5].first, 5.0) << "at the time of I's point";
}

TEST_F(MeasureTables, SatComparesTheHalvesAndThenTheSteps) {
    const float is[] = {0.1f, 0.2f, 0.6f};
    const float es[] = {0.1f, 0.1f, 0.3f};
    for (int k = 0; k < 3; ++k) {
        MeasureSample sample;
        sample.values.assign(488, 0.0f);
        sample.values[295] = is[k];
        sample.values[297] = es[k];
        // Shown as 50 in the record, the value that point 0 of the series must still have after
        // the later points are overwritten.
        sample.values[252] = 0.5f;
        sample.question = -1;
        measure.PushSampleForTesting(sample);
    }
    CMxExMeasureRef record(&hub, &measure);
    record.live = false;
    record.BuildVariableTable();
    // Halves [0, 1) and [1, 3): I rises by 40 - 10 = 30, E by 20 - 10 = 10.
    EXPECT_NEAR(record.values[MX_VAR_STAT_RES_P35], 20.0, 1e-4);
    const auto& sat = record.series[16].points;
    EXPECT_FLOAT_EQ(sat[0].second, 50.0f) << "point 0 keeps its value";
    // D2 = (60 - 20) - (30 - 10) goes into points 1 and 2.
    EXPECT_NEAR(sat[1].second, 20.0, 1e-4);
    EXPECT_NEAR(sat[2].second, 20.0, 1e-4);
}
