// The hub's events: what reaches the host and in which order, the engine callback, the histograms' time
// scale and N_B0 figures, the frame event's work, and resets repeated on child cores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/window/WindowSystem.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Writes every callback as one line of text into a single list, so the order between callbacks of
// different kinds can be compared as well.
class RecordingHost : public CMxEngineExBaseInterface {
public:
    void OnNewVar(int id, int index) override {
        Add("OnNewVar " + std::to_string(id) + " " + std::to_string(index));
    }
    void OnMarker(int code) override { Add("OnMarker " + std::to_string(code)); }
    void OnFaceDetected(tagMX_FACE_INFO_DATA* face) override {
        // The address is printed as a number and not followed, because a test may put a value
        // there that points to nothing.
        Add("OnFaceDetected " + std::to_string(reinterpret_cast<std::uintptr_t>(face)));
    }
    void Log(const wchar_t* text) override { Add("Log " + mx::WideToUtf8(text)); }

    void Add(std::string call) {
        // The lock is needed because a callback may arrive on a thread other than the one that
        // reads the list.
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::move(calls);
    }

    std::mutex mutex;
    std::vector<std::string> calls;
};

// The references are bound in declaration order, so facade has to stand before hub, and hub before
// engine. The host is declared last and thus destroyed before the facade it is connected to.
class HubEvents : public ::testing::Test {
public:
    // The video quality test, which announces its figures after every frame, is off: these are the hub's own.
    HubEvents() {
        host.Connect(&facade);
        hub.qualityTest.bQTest.store(0);
    }

    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxEngine21& engine = hub.engine;
    RecordingHost host;
};

TEST_F(HubEvents, TheHostHearsEachEventWithItsMarkersAndFacesInOrder) {
    const struct {
        const char* name;
        // Run just before the row's event. All rows share one fixture, so values put by one row
        // are still there in the next, and each row sets whatever its own event depends on.
        std::function<void(HubEvents&)> setUp;
        bool started;
        int id;
        int index;
        std::vector<std::string> calls;
    } cases[] = {
        {"any variable", nullptr, false, 100, 5, {"OnNewVar 100 5"}},
        {"a reset that is set",
         [](HubEvents& t) { t.engine.PutI1(84, 1); },
         false,
         84,
         0,
         {"OnMarker -3", "OnNewVar 84 0"}},
        {"a reset that is clear",
         [](HubEvents& t) { t.engine.PutI1(84, 0); },
         false,
         84,
         0,
         {"OnNewVar 84 0"}},
        {"a question test started",
         [](HubEvents& t) { t.engine.PutI1(125, 3); },
         false,
         125,
         0,
         {"OnMarker -1", "OnNewVar 125 0"}},
        {"a question test ended",
         [](HubEvents& t) { t.engine.PutI1(125, 0); },
         false,
         125,
         0,
         {"OnMarker -2", "OnNewVar 125 0"}},
        {"an address written into the face variable by someone else",
         [](HubEvents& t) { t.engine.PutI(463, 0x1234, 0); },
         false,
         463,
         0,
         {"OnNewVar 463 0"}},
        {"no face", [](HubEvents& t) { t.engine.PutI(463, 0, 0); }, false, 463, 0, {"OnNewVar 463 0"}},
        {"the tenth frame with the network on",
         [](HubEvents& t) {
             t.engine.PutI1(62, 10);
             // The tenth frame with the network enabled is the one combination here that adds the
             // two 10153 events, and they come before 10157.
             t.hub.netStatus.enabled.store(true);
         },
         true,
         62,
         0,
         {"OnNewVar 62 0", "OnNewVar 10153 -1", "OnNewVar 10153 -1", "OnNewVar 10157 0"}},
        {"the tenth frame with the network off",
         [](HubEvents& t) {
             t.engine.PutI1(62, 10);
             t.hub.netStatus.enabled.store(false);
         },
         true,
         62,
         0,
         {"OnNewVar 62 0", "OnNewVar 10157 0"}},
        {"the ninth frame with the network on",
         [](HubEvents& t) {
             // A frame count of 9 is not a multiple of ten, so 10153 stays out although the
             // network is on; 10157 still follows each frame of a started hub.
             t.engine.PutI1(62, 9);
             t.hub.netStatus.enabled.store(true);
         },
         true,
         62,
         0,
         {"OnNewVar 62 0", "OnNewVar 10157 0"}},
        {"the tenth frame before the hub started",
         [](HubEvents& t) {
             // Same values as the first frame row, but started is false: the host hears the frame
             // itself and none of the events that follow from it.
             t.engine.PutI1(62, 10);
             t.hub.netStatus.enabled.store(true);
         },
         false,
         62,
         0,
         {"OnNewVar 62 0"}},
    };
    for (const auto& c : cases) {
        if (c.setUp)
            c.setUp(*this);
        // Only the flag is set; no real start runs, so the row tests just the check that the event
        // code makes.
        hub.started.store(c.started);
        hub.OnNewVar(c.id, c.index);
        EXPECT_THAT(host.Take(), ElementsAreArray(c.calls)) << c.name;
    }
}

TEST_F(HubEvents, NothingIsHeardWhileAStartIsInProgress) {
    hub.started.store(true);
    // The start in progress must outweigh the started flag set above, for direct events as well as
    // for those from the engine callback.
    hub.startInProgress.store(1);
    // With the reset set, event 84 would also give a marker, so an empty list shows that markers
    // are held back too.
    engine.PutI1(84, 1);
    for (int id : {84, 125, 62, 463, 100})
        hub.OnNewVar(id, 0);
    CMxExApp::OnNewVarCallback(&hub, 100, 0);
    EXPECT_TRUE(host.Take().empty());
    hub.startInProgress.store(0);
    hub.OnNewVar(100, 0);
    // Exactly one call is heard: the events that came during the start were dropped, not kept for
    // later.
    EXPECT_THAT(host.Take(), ElementsAre("OnNewVar 100 0"));
}

TEST_F(HubEvents, TheEngineCallbackDispatchesOnlyARunningHubButAlwaysPassesTheLog) {
    // The callback carries only an id and an index; the text that reaches Log is read from
    // variable 487.
    engine.PutStr(487, L"engine says", 0);
    CMxExApp::OnNewVarCallback(&hub, 100, 1);
    CMxExApp::OnNewVarCallback(&hub, 487, 0);
    // Before the start, event 100 is dropped, and 487 passes its text on but is not itself
    // delivered as OnNewVar.
    EXPECT_THAT(host.Take(), ElementsAre("Log engine says"));

    hub.started.store(true);
    CMxExApp::OnNewVarCallback(&hub, 100, 1);
    CMxExApp::OnNewVarCallback(&hub, 487, 0);
    // On a running hub 487 does both, and OnNewVar comes before the log text.
    EXPECT_THAT(host.Take(), ElementsAre("OnNewVar 100 1", "OnNewVar 487 0", "Log engine says"));

    // started is still true here, so this shows that stopping alone is enough to shut out
    // everything but the log.
    hub.stopping.store(true);
    CMxExApp::OnNewVarCallback(&hub, 100, 1);
    CMxExApp::OnNewVarCallback(&hub, 487, 0);
    EXPECT_THAT(host.Take(), ElementsAre("Log engine says"));
    // A null hub must be accepted; the check is simply that the call returns.
    CMxExApp::OnNewVarCallback(nullptr, 487, 0);
}

TEST(HistogramTimeScale, AQuarterOfTheFilterDepthOrHalfTheN0FramesAtMostAMinute) {
    const struct {
        float depth;
        int frames;
        float rate;
        bool given;
        double seconds;
    } cases[] = {
        {20, 0, 25, true, 5.0},     {0, 256, 25, true, 5.12},  {400, 0, 25, true, 60.0},
        {0, 10000, 25, true, 60.0}, {-1, 256, 25, true, 5.12}, {20, 256, 0, false, 0.0},
        {20, 256, -5, false, 0.0},
    };
    for (const auto& c : cases) {
        // No row expects -7, so a function that returns true without writing its result is caught.
        double seconds = -7;
        EXPECT_EQ(HistogramTimeScale(c.depth, c.frames, c.rate, &seconds), c.given)
            << c.depth << " " << c.frames;
        if (c.given) {
            EXPECT_NEAR(seconds, c.seconds, 1e-6) << c.depth << " " << c.frames;
        }
    }
}

TEST_F(HubEvents, TheStatisticsHistogramsGetTheTimeScaleOfEveryEventWhileStarted) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    for (CMxExStatHist& adapter : hub.stat.adapters)
        adapter.Create(nullptr, 100, false, "x");
    // The time window's length, which the best time span sets.
    const auto span = [&](int n) { return StatHistBase(hub.stat.adapters[n]).t->windowLength; };
    // A depth of 20 at a rate of 25 gives 20 / 4 = 5 seconds, the length expected below once the
    // hub is started.
    engine.PutF1(57, 20);
    engine.PutF1(69, 25);
    hub.OnNewVar(100, 0);
    EXPECT_EQ(span(0), 10.0) << "not started: the length a window starts with";
    hub.started.store(true);
    hub.OnNewVar(100, 0);
    EXPECT_EQ(span(0), 5.0);
    EXPECT_EQ(span(3), 5.0);
    // Not every adapter takes the scale: 0 and 3 get the 5 seconds, while 4 reads -1 and 1 still
    // has the 10 it began with.
    EXPECT_EQ(span(4), -1.0);
    EXPECT_EQ(span(1), 10.0);
    mx::StopWindowSystem();
}

// The spread is the histogram's standard deviation over its bins.
TEST(HistogramFigures, ModeMeanAndSpreadOfTheBinsInTheHistogramsUnits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bins; // (bin, count)
        // The value that bin 255 stands for. A scale of 255 makes values equal bin numbers; 51
        // makes each bin worth 51 / 255 = 0.2, so bins 100 and 200 become 20 and 40.
        float scale;
        float mode;
        float mean;
        float spread;
    };
    // For the unequal bins the mean is (0 * 1 + 4 * 3) / 4 = 3 and the variance (9 * 1 + 1 * 3) /
    // 4 = 3, divided by the full count, not by one less. Among equal maxima the lowest bin wins,
    // so 5 is the mode although 9 is listed first.
    const Case cases[] = {
        {"one bin", {{40, 7}}, 255, 40, 40, 0},
        {"two equal bins", {{10, 3}, {30, 3}}, 255, 10, 20, 10},
        {"unequal bins", {{0, 1}, {4, 3}}, 255, 4, 3, std::sqrt(3.0f)},
        {"the first of equal maxima is the mode", {{9, 5}, {5, 5}}, 255, 5, 7, 2},
        {"scaled", {{100, 2}, {200, 2}}, 51, 20, 30, 10},
        {"empty", {}, 255, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Zeroed for each case, so bins that are not listed count nothing. The empty case has a
        // total of 0 and must still give zeros instead of a division by it.
        int bins[256] = {};
        for (const auto& [bin, count] : c.bins)
            bins[bin] = count;
        const HistogramFigures figures = MeasureHistogram(bins, c.scale);
        EXPECT_FLOAT_EQ(figures.mode, c.mode) << c.name;
        EXPECT_FLOAT_EQ(figures.mean, c.mean) << c.name;
        EXPECT_NEAR(figures.spread, c.spread, 1e-5) << c.name;
    }
}

TEST_F(HubEvents, TheFrameEventPublishesTheEnginesFigures) {
    engine.PutF1(171, 0.75f);
    // A leftover value that the frame event has to overwrite with the histogram's mode.
    engine.PutF1(148, 9);
    hub.measure.stateWord.store(1234);
    hub.OnNewVar(62, 0);
    EXPECT_EQ(engine.GetF1(173), 0.75f);
    EXPECT_EQ(engine.GetI1(79), 1);
    int bins[256] = {};
    float scale = 0;
    engine.GetStatHist(128, bins, &scale, 0);
    // Takes the scale the engine gives with the histogram or, if that is not positive, variable
    // 69, so the expected figures are worked out from the same bins that the event measures.
    const HistogramFigures figures = MeasureHistogram(bins, scale > 0 ? scale : engine.GetF1(69));
    EXPECT_EQ(engine.GetF1(148), figures.mode);
    EXPECT_EQ(engine.GetF1(149), figures.mean);
    EXPECT_EQ(engine.GetF1(150), figures.spread);
    // Variable 79 follows the state word: 1 for 1234 above, 0 for -1.
    hub.measure.stateWord.store(-1);
    hub.OnNewVar(62, 0);
    EXPECT_EQ(engine.GetI1(79), 0);
}

// A listener of the hub's core, for what the hub announces.
class CoreListener : public CNewVarEvent {
public:
    CoreListener() { Listen(); }
    ~CoreListener() override { StopListening(); }
    void OnNewVar(int id, int) override {
        // Announcements can be delivered on a worker, so the list is guarded while it grows.
        std::lock_guard lock(mutex);
        ids.push_back(id);
    }
    int GetCoreId() override { return 0; }
    std::mutex mutex;
    std::vector<int> ids;
};

TEST_F(HubEvents, AStartedHubAnnouncesTheAverageAfterEachFrameAndTheCorrelation) {
    CoreListener listener;
    hub.OnNewVar(62, 0);
    hub.OnNewVar(438, 0);
    EXPECT_TRUE(listener.ids.empty());
    hub.started.store(true);
    hub.OnNewVar(62, 0);
    hub.OnNewVar(438, 0);
    // 62 and 438 are missing because they were handed straight to the hub and not dispatched; the
    // listener hears just what the hub announces in answer, 10157 for the frame and 10018 for 438.
    EXPECT_EQ(listener.ids, (std::vector<int>{10157, 10018}));
}

std::vector<CMxExApp*> ChildrenOf(CMxEngineEx21& core) {
    std::vector<CMxExApp*> children;
    core.Hub()->ForEachChild([&](CMxExApp& child) { children.push_back(&child); });
    return children;
}

TEST(HubChildren, AResetOfTheParentIsRepeatedOnEachChild) {
    CMxEngineEx21 parent(0, 0);
    CMxEngineEx21 first(1, 0);
    CMxEngineEx21 second(2, 0);
    first.SetParent(&parent);
    second.SetParent(&parent);
    // A core that has a parent keeps it: this second call changes nothing, as the three checks
    // below confirm.
    second.SetParent(&first); // once only
    EXPECT_EQ(ChildrenOf(parent), (std::vector<CMxExApp*>{first.Hub(), second.Hub()}));
    EXPECT_TRUE(ChildrenOf(first).empty());
    EXPECT_EQ(second.Hub()->Parent(), parent.Hub());
    // Cleared first, so a 1 found afterwards can only have come from the parent's reset.
    first.GetEngine()->PutI1(84, 0);
    second.GetEngine()->PutI1(84, 0);
    parent.Hub()->OnNewVar(84, 0);
    EXPECT_EQ(first.GetEngine()->GetI1(84), 1);
    EXPECT_EQ(second.GetEngine()->GetI1(84), 1);
}

TEST(HubChildren, ChildrenCountTimeAsTheirParentAfterEachFrame) {
    // The manual clock has to be in place before the first core is made, since the cores count
    // their time from their creation.
    mx::test::ManualClockScope clock;
    CMxEngineEx21 parent(0, 0);
    clock.clock.AdvanceMs(700);
    CMxEngineEx21 child(1, 0);
    child.SetParent(&parent);
    clock.clock.AdvanceMs(300);
    // The parent has lived 700 + 300 ms, which is 1000000 microseconds, and the child only the
    // last 300 ms. The frame event then brings the child to the parent's count.
    EXPECT_EQ(parent.GetTimeMKS(), 1000000u);
    EXPECT_EQ(child.GetTimeMKS(), 300000u);
    parent.Hub()->OnNewVar(62, 0);
    EXPECT_EQ(child.GetTimeMKS(), 1000000u);
}

TEST(HubChildren, AChildThatWentIsNoLongerReachedAndOneWhoseParentWentStandsAlone) {
    auto parent = std::make_unique<CMxEngineEx21>(0, 0);
    auto first = std::make_unique<CMxEngineEx21>(1, 0);
    CMxEngineEx21 second(2, 0);
    first->SetParent(parent.get());
    second.SetParent(parent.get());
    first.reset();
    EXPECT_EQ(ChildrenOf(*parent), (std::vector<CMxExApp*>{second.Hub()}));
    // The parent's reset goes on to the child that is left, and to nothing freed.
    second.GetEngine()->PutI1(84, 0);
    parent->Hub()->OnNewVar(84, 0);
    EXPECT_EQ(second.GetEngine()->GetI1(84), 1);

    // A parent that goes first leaves its child a core of its own, which later goes without reaching it.
    parent.reset();
    // The child's link must have been cleared when the parent went; otherwise it would point to
    // freed memory, also when the child itself ends.
    EXPECT_EQ(second.Hub()->Parent(), nullptr);
}

TEST(HubChildren, ARingOfParentsIsRefused) {
    CMxEngineEx21 top(0, 0);
    CMxEngineEx21 middle(1, 0);
    CMxEngineEx21 bottom(2, 0);
    middle.SetParent(&top);
    bottom.SetParent(&middle);
    // bottom already descends from top through middle, so this would close a ring; the next call
    // tries the shortest ring, a core that is its own parent.
    top.SetParent(&bottom);
    top.SetParent(&top);
    EXPECT_EQ(top.Hub()->Parent(), nullptr);
    EXPECT_TRUE(ChildrenOf(bottom).empty());
}

} // namespace
