// The graph store: samples and their origin, channels, difference mode, segments and their border copies,
// display ranges, the time axis and its period, pruning, markers and resets.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "charts/MXGraph/tests/GraphTestSupport.h"
#include "platform/base/EventLog.h"

namespace mx {
namespace {

using test::GraphWindow;

// The segments are joined in key order, so a border copy appears twice: where it was stored and at
// the head of the next segment. The result is a copy, usable after ReadGraph gave up the lock, and
// empty for an unknown id.
std::vector<GraphSample> Samples(CMxGraphDX& store, int id, int channel = 0) {
    std::vector<GraphSample> all;
    store.ReadGraph(id, [&](const tagITEM& item) {
        for (const auto& [key, segment] : item.channels[static_cast<std::size_t>(channel)].segments)
            all.insert(all.end(), segment.samples.begin(), segment.samples.end());
    });
    return all;
}

std::vector<float> Times(CMxGraphDX& store, int id) {
    std::vector<float> times;
    for (const GraphSample& sample : Samples(store, id))
        times.push_back(sample.time);
    return times;
}

TEST(GraphStore, WithoutAStoreEveryMemberAnswersNothing) {
    test::TestGraph graph;
    EXPECT_FALSE(graph.AddGraph(1, 0));
    EXPECT_FALSE(graph.PushVar(1, 1.0, 2.0f, 0));
    EXPECT_FALSE(graph.PushMarker(1, 1.0));
    // Null stands for the missing store; once there is one, an unknown id gives an empty text
    // instead.
    EXPECT_EQ(graph.GetTag(1), nullptr);
    EXPECT_EQ(graph.GetPeriod(), 0.0);
    EXPECT_EQ(graph.GetCount(true), 0);
    EXPECT_EQ(graph.getMonScale(), 100) << "no window";
    EXPECT_EQ(graph.OnMouseWheel(0, 120, {0, 0}), 0);
}

TEST_F(GraphWindow, SamplesWaitForTheShownFlagAndTheFirstSetsTheOrigin) {
    graph.CreateDX();
    EXPECT_NE(graph.Handle(), nullptr) << "a window under the desktop";
    EXPECT_EQ(graph.Parent(), GetDesktopWindow());
    EXPECT_EQ(graph.ClientRect().right, 500);
    graph.AddGraph(7, 0);
    graph.Enable(7, true, 0);
    EXPECT_FALSE(graph.PushVar(7, 100.0, 1.0f, 0)) << "not shown";
    graph.OnShow(1, 0);
    EXPECT_TRUE(graph.PushVar(7, 100.0, 1.0f, 0)) << "at once, before timer 1112";
    // The integer overload counts microseconds: 102500000 is 102.5 s, which is 2.5 s after the
    // origin that the first accepted sample set at 100 s. The argument's type alone picks the
    // unit, so seconds must be passed as a double.
    EXPECT_TRUE(graph.PushVar(7, 100000000ull + 2500000ull, 2.0f, 0)) << "microseconds";
    EXPECT_EQ(Times(Store(), 7), (std::vector<float>{0.0f, 2.5f}));
    EXPECT_EQ(Store().Look().origin, 100.0f);
    EXPECT_FALSE(graph.PushVar(8, 101.0, 1.0f, 0)) << "no such graph";

    graph.Reset(200.0);
    EXPECT_TRUE(Samples(Store(), 7).empty());
    EXPECT_TRUE(graph.IsEnabled(7, 0)) << "settings stay";
    // Reset has already set the origin to 200 s, so this sample does not set it: 203 - 200 gives
    // 3.
    graph.PushVar(7, 203.0, 4.0f, 0);
    EXPECT_EQ(Times(Store(), 7), (std::vector<float>{3.0f}));
    EXPECT_EQ(Store().Look().latestTime, 3.0f);
}

TEST_F(GraphWindow, AChannelThatIsOffStoresNothingAndShowsOnlyLaterSamples) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.AddGraph(3, 0);
    graph.Enable(3, true, 0);
    EXPECT_FALSE(graph.PushVar(3, 1.0, 5.0f, 1));
    EXPECT_FALSE(graph.PushVar(3, 2.0, 5.0f, 7)) << "any channel but 0 is channel 1";
    EXPECT_TRUE(graph.Enable(3, true, 7));
    EXPECT_TRUE(graph.IsEnabled(3, 1));
    EXPECT_TRUE(graph.PushVar(3, 3.0, 6.0f, 1));
    ASSERT_EQ(Samples(Store(), 3, 1).size(), 1u);
    EXPECT_EQ(Samples(Store(), 3, 1)[0].value, 6.0f);
    EXPECT_FALSE(graph.Enable(4, true, 0)) << "no such graph";
}

TEST_F(GraphWindow, DifferenceModeSubtractsTheWindowsAverage) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.SetDiffMode(1, true);
    EXPECT_EQ(graph.GetDiffPeriod(1), 10.0);
    // The average includes the new sample itself, so it is 4 from the first one on, and 4 - 4
    // gives 0.
    for (int t = 0; t < 30; t += 3)
        graph.PushVar(1, static_cast<double>(t), 4.0f, 0);
    for (const GraphSample& sample : Samples(Store(), 1))
        EXPECT_EQ(sample.value, 0.0f) << "a constant gives 0 from the first sample on, at " << sample.time;

    graph.SetDiffPeriod(1, 5.0);
    // The average is (4 + 10) / 2 = 7, so 3 is stored. 30 s also opens a new segment, but the
    // border copy goes in front, so back() is still the new sample.
    graph.PushVar(1, 30.0, 10.0f, 0); // window 27 (4), 30 (10)
    EXPECT_FLOAT_EQ(Samples(Store(), 1).back().value, 10.0f - 7.0f);
    Store().ReadGraph(1, [](const tagITEM& item) {
        EXPECT_EQ(item.channels[0].differenceWindow.size(), 2u) << "older entries left the window";
        EXPECT_EQ(item.channels[0].lastValue, 10.0f) << "the legend shows the value as pushed";
    });
    graph.SetDiffMode(1, false);
    graph.PushVar(1, 31.0, 9.0f, 0);
    EXPECT_EQ(Samples(Store(), 1).back().value, 9.0f);
    Store().ReadGraph(1, [](const tagITEM& item) {
        EXPECT_TRUE(item.channels[0].differenceWindow.empty()) << "the next sample empties the window";
        EXPECT_EQ(item.channels[0].windowAverage, 0.0f);
    });
}

TEST_F(GraphWindow, ANewSegmentStartsWithACopyOfTheChannelsLastSample) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.SetMinMax(1, 0.0f, 10.0f, false); // so that no change of range counts the segments up
    graph.PushVar(1, 0.0, 1.0f, 0);
    graph.PushVar(1, 4.0, 2.0f, 0);
    // 6.5 s belongs to the segment with key 5, the multiple of 5 below it. DrawSegment draws each
    // segment as a line of its own, so without the copy of the sample at 4 s the curve would have
    // a gap from there to 6.5 s.
    graph.PushVar(1, 6.5, 3.0f, 0);
    Store().ReadGraph(1, [](const tagITEM& item) {
        const auto& segments = item.channels[0].segments;
        ASSERT_EQ(segments.size(), 2u);
        EXPECT_EQ(segments.begin()->first, 0.0f);
        const tagSEGMENT& second = segments.rbegin()->second;
        EXPECT_EQ(second.startKey, 5.0f);
        ASSERT_EQ(second.samples.size(), 2u);
        EXPECT_EQ(second.samples[0].time, 4.0f) << "the copy";
        EXPECT_EQ(second.samples[0].value, 2.0f);
        // sampleCount is the version that the cached points are checked against, not the length of
        // samples, which is 2 here.
        EXPECT_EQ(second.sampleCount, 1) << "the copy is not counted";
    });
}

TEST_F(GraphWindow, AddingAnIdAgainStartsItsGraphAfresh) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.AddGraph(1, 4);
    graph.Enable(1, true, 0);
    graph.SetName(1, L"pulse");
    graph.SetMinMax(1, -2.0f, 2.0f, false);
    graph.PushVar(1, 1.0, 1.0f, 0);
    graph.AddGraph(1, 5);
    EXPECT_TRUE(Samples(Store(), 1).empty());
    EXPECT_FALSE(graph.IsEnabled(1, 0));
    EXPECT_EQ(std::wstring(graph.GetName(1)), L"");
    // Both start at 9 so that reading 0 and 1, the default range, proves that GetMinMax wrote
    // them. For a known graph its result tells whether the range is automatic, not whether the
    // call worked.
    float minimum = 9.0f;
    float maximum = 9.0f;
    EXPECT_TRUE(graph.GetMinMax(1, &minimum, &maximum)) << "automatic again";
    EXPECT_EQ(minimum, 0.0f);
    EXPECT_EQ(maximum, 1.0f);
    EXPECT_EQ(std::wstring(graph.GetTag(99)), L"") << "an unknown id";
}

TEST_F(GraphWindow, TheRangeFollowsTheLastPeriodOrTheUsersChoice) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.SetPeriod(10.0);
    graph.PushVar(1, 0.0, 8.0f, 0);
    graph.PushVar(1, 3.0, -1.0f, 0);
    graph.PushVar(1, 12.0, 2.0f, 0);
    // At 13 s the last period begins at 3 s, and a sample exactly on that limit still counts. The
    // 8 at 0 s does not, although it shares a segment with the -1, so samples are judged one by
    // one.
    graph.PushVar(1, 13.0, 3.0f, 0);
    Store().ReadGraph(1, [](const tagITEM& item) {
        EXPECT_EQ(item.displayMinimum, -1.0f) << "samples from 3 s to 13 s";
        EXPECT_EQ(item.displayMaximum, 3.0f);
    });
    graph.SetMinMax(1, -5.0f, 5.0f, false);
    float minimum = 0.0f;
    float maximum = 0.0f;
    EXPECT_FALSE(graph.GetMinMax(1, &minimum, &maximum)) << "not automatic, the range still written";
    EXPECT_EQ(minimum, -5.0f);
    EXPECT_EQ(maximum, 5.0f);
    graph.PushVar(1, 14.0, 3.0f, 0);
    Store().ReadGraph(1, [](const tagITEM& item) { EXPECT_EQ(item.displayMaximum, 5.0f); });
}

TEST_F(GraphWindow, NoSampleInTheLastPeriodGivesTheEmptyRange) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.SetPeriod(10.0);
    graph.AddGraph(1, 0);
    graph.AddGraph(2, 0);
    graph.Enable(1, true, 0);
    graph.Enable(2, true, 0);
    graph.PushVar(1, 0.0, 5.0f, 0);
    // All graphs share one time axis, so this push moves the last period to 20 to 30 s for graph 1
    // too.
    graph.PushVar(2, 30.0, 6.0f, 0); // the latest time moves on; graph 1's sample is old
    graph.Enable(1, true, 1);
    graph.PushVar(1, 10.0, 7.0f, 1); // before latest - period: not counted
    Store().ReadGraph(1, [](const tagITEM& item) {
        // DrawSegment tests for this inverted pair before it takes the span; the difference of the
        // two would overflow to minus infinity.
        EXPECT_EQ(item.displayMinimum, FLT_MAX);
        EXPECT_EQ(item.displayMaximum, -FLT_MAX);
    });
}

TEST_F(GraphWindow, ThePeriodMovesThePageAtTheNextPushAndABadPeriodIsRefused) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.PushVar(1, 0.0, 1.0f, 0);
    graph.PushVar(1, 70.0, 1.0f, 0);
    EXPECT_EQ(Store().Look().pageStart, 60.0f);
    graph.SetPeriod(60.0);
    graph.SetPeriod(25.0);
    EXPECT_EQ(Store().Look().pageStart, 60.0f) << "not before the next push";
    // Pages start at multiples of the period: 71 / 25 gives 2 whole periods, so the page runs from
    // 50 to 75 s.
    graph.PushVar(1, 71.0, 1.0f, 0);
    EXPECT_EQ(Store().Look().pageStart, 50.0f);
    EXPECT_EQ(Store().Look().pageEnd, 75.0f);

    std::vector<std::string> logged;
    SetEventSinkForTesting(
        [&](std::string_view, EventType, std::string_view text) { logged.emplace_back(text); });
    for (double bad : {0.0, -3.0, std::nan(""), HUGE_VAL})
        graph.SetPeriod(bad);
    // The sink refers to the local list, so it must be removed before the test ends, or a later
    // event would write into a list that is gone.
    SetEventSinkForTesting({});
    EXPECT_EQ(graph.GetPeriod(), 25.0);
    EXPECT_EQ(logged.size(), 4u);
}

TEST_F(GraphWindow, ValuesAndTimesThatAreNotFiniteAreNotStored) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.SetDiffMode(1, true);
    int logged = 0;
    SetEventSinkForTesting([&](std::string_view, EventType, std::string_view) { ++logged; });
    EXPECT_FALSE(graph.PushVar(1, std::nan(""), 1.0f, 0));
    EXPECT_EQ(Store().Look().origin, -1.0f) << "the origin waits for a real time";
    EXPECT_FALSE(graph.PushVar(1, 1.0, std::nanf(""), 0));
    EXPECT_FALSE(graph.PushVar(1, 1.0, INFINITY, 0));
    // A NaN that had entered windowSum would stay in every later average. The window holds only
    // this sample, so 3 - 3 gives 0; with a NaN the comparison below would fail.
    EXPECT_TRUE(graph.PushVar(1, 2.0, 3.0f, 0));
    SetEventSinkForTesting({});
    EXPECT_EQ(logged, 3);
    EXPECT_EQ(Samples(Store(), 1).back().value, 0.0f) << "the difference sums stay clean";
}

TEST_F(GraphWindow, HistoryAndMarkersOlderThanTenPeriodsAreDropped) {
    graph.CreateDX();
    graph.OnShow(1, 0);
    graph.SetPeriod(2.0);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    // The first sample sets the origin to 0, so relative and absolute times agree. Ten periods are
    // 20 s: at 40 s the segment with key 20 goes, not being above 40 - 20, while the marker at
    // exactly 20 s stays.
    for (int t = 0; t <= 40; ++t) {
        graph.PushVar(1, static_cast<double>(t), 1.0f, 0);
        graph.PushMarker(-4, static_cast<double>(t));
    }
    Store().ReadGraph(1, [](const tagITEM& item) {
        EXPECT_EQ(item.channels[0].segments.begin()->first, 25.0f) << "keys above 40 - 20 stay";
    });
    const std::deque<tagMARKER> markers = Store().Markers();
    EXPECT_EQ(markers.front().relativeTime, 20.0f);
    EXPECT_EQ(markers.back().absoluteTime, 40.0f);
    EXPECT_EQ(markers.back().id, -4);
}

TEST_F(GraphWindow, MarkersMoveTheTimeAxisButSetNoOrigin) {
    graph.CreateDX();
    // A marker is accepted although OnShow has not been called, unlike a sample. The unset origin
    // is the number -1 and is subtracted like a real one: 3 - (-1) = 4.
    EXPECT_TRUE(graph.PushMarker(-5, 3000000ull));
    EXPECT_EQ(Store().Look().origin, -1.0f);
    EXPECT_EQ(Store().Markers().back().relativeTime, 4.0f) << "3 s less the unset origin -1";
    EXPECT_EQ(Store().Look().latestTime, 4.0f);
}

TEST_F(GraphWindow, CountsAndIdsOfAllAndOfTheShownGraphs) {
    Show({0, 0, 300, 100});
    graph.AddGraph(30, 0);
    graph.AddGraph(10, 2);
    graph.AddGraph(20, 1);
    graph.AddGraph(40, 1);
    // Graph 40 has only channel 1 on; one channel of the two is enough for Layout to show a graph.
    for (int id : {10, 20, 40})
        graph.Enable(id, true, id == 40 ? 1 : 0);
    // The shown graphs are the list that Layout builds, so a frame must come before they are
    // counted.
    Run(40);
    EXPECT_EQ(graph.GetCount(true), 4);
    EXPECT_EQ(graph.GetCount(false), 3);
    EXPECT_EQ(graph.GetID(0, true), 10);
    EXPECT_EQ(graph.GetID(3, true), 40);
    // Graphs 20 and 40 share order 1, and 10 has order 2. Layout collects them from a map sorted
    // by id and sorts stably, so equal orders stay in id order. An index out of range gives 0.
    EXPECT_EQ(graph.GetID(0, false), 20) << "by order, then id";
    EXPECT_EQ(graph.GetID(1, false), 40);
    EXPECT_EQ(graph.GetID(2, false), 10);
    EXPECT_EQ(graph.GetID(3, false), 0);
    EXPECT_EQ(graph.GetID(-1, true), 0);
    graph.HideAll(false);
    graph.SetTag(30, L"t"); // the layout waits for the next frame
    Run(40);
    EXPECT_EQ(graph.GetCount(false), 0) << "HideAll(false) hides like HideAll(true)";
    graph.RemoveGraph(10);
    EXPECT_FALSE(graph.IsSet(10));
    graph.RemoveAll();
    EXPECT_EQ(graph.GetCount(true), 0);
}

} // namespace
} // namespace mx
