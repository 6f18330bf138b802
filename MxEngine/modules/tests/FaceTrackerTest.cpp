// The face tracker on a manual clock: the straight-line fit of a track's edges, keyed and unkeyed detections,
// the window, the order by area and the tracks that give way.
#include <gtest/gtest.h>

#include <vector>

#include "MxEngine/modules/CMXFaceTracker.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

class FaceTracker : public ::testing::Test {
protected:
    std::vector<mx::RECT> Rects(int* keys = nullptr) {
        std::vector<mx::RECT> rects;
        tracker.GetRects(rects, keys);
        return rects;
    }

    mx::test::ManualClockScope time;
    CMXFaceTracker tracker;
};

bool Same(const mx::RECT& a, const mx::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(FaceTracker, FitsEachEdgeAndReadsItNow) {
    tracker.SetWindow(250);
    tracker.Add(0, {90, 100, 190, 200}, 0);
    time.clock.AdvanceMs(100);
    tracker.Add(0, {100, 100, 200, 200}, 0);
    // Points (t 0, 100), (t 100, 90) and the newest again: the line reads 100 now.
    std::vector<mx::RECT> rects = Rects();
    EXPECT_TRUE(Same(rects[0], {100, 100, 200, 200}));
    // 50 ms later the line has moved on by 5.
    time.clock.AdvanceMs(50);
    rects = Rects();
    EXPECT_TRUE(Same(rects[0], {105, 100, 205, 200}));
}

TEST_F(FaceTracker, PointsOfOneTimeGiveTheirMean) {
    // No line through points of one time: the newest twice and the older once, averaged.
    tracker.Add(0, {100, 100, 200, 200}, 0);
    tracker.Add(0, {130, 100, 230, 200}, 0);
    EXPECT_TRUE(Same(Rects()[0], {120, 100, 220, 200}));
}

TEST_F(FaceTracker, OldPointsLeaveWithTheWindow) {
    tracker.SetWindow(250);
    tracker.Add(0, {10, 10, 50, 50}, 0);
    time.clock.AdvanceMs(250);
    EXPECT_NE(Rects()[0].left, Rects()[0].right);
    time.clock.AdvanceMs(1);
    EXPECT_TRUE(Same(Rects()[0], {}));
}

TEST_F(FaceTracker, DetectionsGoToTheTrackTheyBelongTo) {
    // Two touching unkeyed detections: one track.
    tracker.Add(0, {10, 10, 50, 50}, 0);
    tracker.Add(0, {50, 50, 90, 90}, 0);
    std::vector<mx::RECT> rects = Rects();
    EXPECT_NE(rects[0].left, rects[0].right);
    EXPECT_TRUE(Same(rects[1], {}));
    // One apart: a track of its own.
    tracker.Add(0, {200, 200, 240, 240}, 0);
    EXPECT_NE(Rects()[1].left, Rects()[1].right);
    // A rectangle of no width goes nowhere.
    tracker.Add(0, {300, 10, 300, 90}, 0);
    EXPECT_TRUE(Same(Rects()[2], {}));
}

TEST_F(FaceTracker, AKeyedDetectionReplacesItsTracksHistory) {
    tracker.Add(0, {10, 10, 50, 50}, 7);
    time.clock.AdvanceMs(10);
    tracker.Add(0, {300, 300, 340, 340}, 7);
    int keys[CMXFaceTracker::kTracks] = {};
    const std::vector<mx::RECT> rects = Rects(keys);
    EXPECT_TRUE(Same(rects[0], {300, 300, 340, 340}));
    EXPECT_EQ(keys[0], 7);
    EXPECT_TRUE(Same(rects[1], {}));
}

TEST_F(FaceTracker, LargestFaceFirstWithStartTrackZeroOnly) {
    tracker.Add(0, {0, 0, 10, 10}, 0);
    tracker.Add(0, {100, 100, 200, 200}, 0);
    EXPECT_TRUE(Same(Rects()[0], {100, 100, 200, 200}));
    tracker.Clear();
    tracker.Add(1, {0, 0, 10, 10}, 0);
    tracker.Add(1, {100, 100, 200, 200}, 0);
    const std::vector<mx::RECT> rects = Rects();
    EXPECT_TRUE(Same(rects[0], {}));
    EXPECT_TRUE(Same(rects[1], {0, 0, 10, 10}));
    EXPECT_TRUE(Same(rects[2], {100, 100, 200, 200}));
}

TEST_F(FaceTracker, WhenEveryTrackHoldsAnotherKeyTheOneSeenLongestAgoGivesWay) {
    tracker.SetWindow(100000);
    for (int k = 1; k <= CMXFaceTracker::kTracks; ++k) {
        tracker.Add(0, {k * 10, 0, k * 10 + 5, 5}, k);
        time.clock.AdvanceMs(1);
    }
    // Key 1 was seen first; seeing it again keeps it.
    tracker.Add(0, {10, 0, 15, 5}, 1);
    tracker.Add(0, {500, 500, 600, 600}, 99);
    int keys[CMXFaceTracker::kTracks] = {};
    Rects(keys);
    int found99 = 0, found2 = 0, found1 = 0;
    for (const int k : keys) {
        found99 += k == 99;
        found2 += k == 2;
        found1 += k == 1;
    }
    EXPECT_EQ(found99, 1);
    EXPECT_EQ(found2, 0);
    EXPECT_EQ(found1, 1);
}

TEST_F(FaceTracker, AFitTurnedInsideOutDropsTheOldestPoints) {
    tracker.SetWindow(1000);
    // Right edges 400, 110 and 120, 10 ms apart: the line through them reads 93 now, left of the left edge,
    // so the oldest point goes and the rest give 120.
    tracker.Add(0, {100, 100, 400, 200}, 0);
    time.clock.AdvanceMs(10);
    tracker.Add(0, {100, 100, 110, 200}, 0);
    time.clock.AdvanceMs(10);
    tracker.Add(0, {100, 100, 120, 200}, 0);
    EXPECT_TRUE(Same(Rects()[0], {100, 100, 120, 200}));
}

} // namespace
