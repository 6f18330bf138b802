// The video quality test's verdicts and quality, and the automatic measurement start, on a started core with
// the manual clock: the engine's values are put through the engine front, the capture window is a test's
// stand-in, and the main window's timers run as the clock moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "MxEngineEx/tests/support/TestHost.h"

namespace {

using namespace CMxEngineExNS;

// The ids of the framework events of the cores.
class Heard : public CNewVarEvent {
public:
    // Listening lasts exactly as long as the object. A test declares it as a local, so it is gone
    // before the fixture's destructor stops the core.
    Heard() { Listen(); }
    ~Heard() override { StopListening(); }
    void OnNewVar(int id, int) override {
        // The lock covers the list for both the event side and the test side, so counting or
        // clearing cannot meet a half-finished append.
        std::lock_guard lock(mutex_);
        ids_.push_back(id);
    }
    int GetCoreId() override { return -1; }
    int Count(int id) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(ids_.begin(), ids_.end(), id));
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        ids_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<int> ids_;
};

// The database's check of the current item, which the measurement's toggle asks before it starts one:
// counted, and refused, so that no measurement starts.
class ItemChecks : public CMxEngineExDatabaseInterface {
public:
    bool CheckItemID(const wchar_t*, bool) override {
        checks.fetch_add(1);
        return false;
    }
    // One count stands for one attempt of the automatic start to toggle the measurement. Because
    // the check is refused, a test reads attempts here and not running measurements.
    std::atomic<int> checks{0};
};

// Fixture with a started core whose inputs describe a good picture, so a test changes just the
// value it is about and can blame the verdict on that. The command line is handed over at
// construction because the core is already running when the constructor ends.
class Started : public HeadlessCore {
protected:
    explicit Started(std::vector<std::wstring> commandLine = {}) : base(std::move(commandLine)) {
        // The host and the item check are connected before the start, so both are in place for
        // whatever the core asks from then on.
        base.Connect(&facade);
        items.Connect(&facade);
        // This is an EXPECT because the fatal ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_NE(Start(facade), nullptr);
        // A good picture unless a test says otherwise: statistics in range, no face detection, 25 frames
        // per second, a previewing camera, and video for more than the first five seconds.
        engine().PutI1(MX_FACE_ENABLE, 0);
        // The tests below bracket the limits: 15 here gives verdict 4 and 16 passes, while 31 in
        // the next value gives verdict 5. The defaults 20 and 10 lie inside.
        engine().PutF1(MX_VAR_STAT_RES_P31, 20);
        engine().PutF1(MX_VAR_STAT_RES_P32, 10);
        // 25 passes, whereas both 15 and 120 lead to verdict 3 in the tests below.
        engine().PutF1(MX_VAR_FPSIN, 25);
        engine().PutI1(MX_VAR_NFRAME, 1);
        Capture([](TestCapWnd::Answers& answers) { answers.previewing = true; });
        hub().video.SetCapWndForTesting(&capture);
        // The time must lie beyond the first five seconds, since bad frames before that are
        // counted as good and no verdict could be provoked.
        hub().video.lastVideoTime.store(6.0);
    }
    ~Started() override {
        // The hub lets go of the window before the core stops. The members themselves are
        // destroyed after this body, in reverse order, so the window outlives the facade as well.
        hub().video.SetCapWndForTesting(nullptr);
        Stop(facade);
    }

    // The capture window's state from now on, from nothing running.
    template <class Edit> void Capture(Edit edit) {
        // Each call begins with fresh answers, so flags from an earlier call do not carry over:
        // setting only capturing also ends a preview that was on.
        TestCapWnd::Answers answers;
        edit(answers);
        capture.Set(answers);
    }

    CMxExApp& hub() { return *facade.Hub(); }
    CMxEngine21& engine() { return hub().engine; }
    QualityTest& quality() { return hub().qualityTest; }
    int Toggles() { return items.checks.load(); }
    // Frames that the quality test judges: each new frame count the engine announces is judged once.
    int Judge(int frames = 1) {
        // The count goes on from whatever the test has put, so a test that puts 4 first has frame
        // 5 judged next. Putting a count by hand is itself an announcement, which is why tests do
        // it before Reset() when they check the percentage.
        for (int i = 0; i < frames; ++i)
            engine().PutI1(MX_VAR_NFRAME, engine().GetI1(MX_VAR_NFRAME) + 1);
        // This is the verdict after the last of the frames; the earlier ones show only in the
        // quality percentage.
        return quality().verdict.load();
    }

    // Before the core, which asks it until its stop.
    TestCapWnd capture;
    CMxEngineEx21 facade{0, 0};
    TestHostBase base;
    ItemChecks items;
};

using Quality = Started;

// Ten slow frames at 4.5 s count as good and ten more at 5.5 s as bad, so the quality falls from
// 100 to 10 of 20, which is 50.
TEST_F(Quality, EveryFrameOfTheFirstFiveSecondsIsGood) {
    engine().PutF1(MX_VAR_FPSIN, 15);
    hub().video.lastVideoTime.store(4.5);
    quality().Reset();
    EXPECT_EQ(Judge(10), 0);
    EXPECT_FLOAT_EQ(quality().quality.load(), 100.0f);
    hub().video.lastVideoTime.store(5.5);
    EXPECT_EQ(Judge(10), 3) << "the frame rate counts from the sixth second";
    EXPECT_FLOAT_EQ(quality().quality.load(), 50.0f);
}

TEST_F(Quality, TheVerdictsComeInTheirOrderAndArePublished) {
    engine().PutF1(MX_VAR_FPSIN, 15);
    // With the count at 4 the next frame is number 5, the last one that is let through whatever
    // its rate. The reset after it keeps this put out of the six frames counted below.
    engine().PutI1(MX_VAR_NFRAME, 4);
    quality().Reset();
    EXPECT_EQ(Judge(), 0) << "frame 5 of a slow camera";
    EXPECT_EQ(Judge(), 3) << "frame 6";
    engine().PutF1(MX_VAR_FPSIN, 120);
    EXPECT_EQ(Judge(), 3) << "too fast";
    engine().PutF1(MX_VAR_FPSIN, 25);
    engine().PutF1(MX_VAR_STAT_RES_P31, 15);
    EXPECT_EQ(Judge(), 4);
    // The first statistic goes back into range, so that the second one alone can cause the next
    // verdict.
    engine().PutF1(MX_VAR_STAT_RES_P31, 16);
    engine().PutF1(MX_VAR_STAT_RES_P32, 31);
    EXPECT_EQ(Judge(), 5);
    // The second statistic is still 31 here, so two checks fail at once and the verdict shows
    // which is asked first.
    engine().PutF1(MX_VAR_FPSIN, 15);
    EXPECT_EQ(Judge(), 3) << "the frame rate comes before the statistics";
    // The engine's value carries the last verdict and its neighbour P34 the percentage. The two
    // framework variables read below must agree with them.
    EXPECT_FLOAT_EQ(engine().GetF1(MX_VAR_STAT_RES_P33), 3.0f);
    // 1 good frame of 6 judged since the reset.
    EXPECT_NEAR(quality().quality.load(), 100.0f / 6.0f, 0.01f);
    EXPECT_NEAR(engine().GetF1(MX_VAR_STAT_RES_P34), 100.0f / 6.0f, 0.01f);
    EXPECT_EQ(VariantToInt(hub().Var().GetVar(MX_INFO_CHQ_TEST_TYPE, 0, mx::VT_INT, 1)), 3);
    EXPECT_NEAR(VariantToFloat(hub().Var().GetVar(MX_INFO_CHQ_TEST_VALUE, 0, mx::VT_R4, 1)), 100.0f / 6.0f,
                0.01f);
}

// The same slow rate is used in both halves. Three frames leave the verdict at 0 with neither flag
// set, and a single frame gives 3 once capturing is set, so the window's state makes the
// difference.
TEST_F(Quality, WithoutAPreviewOrCaptureNothingIsJudged) {
    engine().PutF1(MX_VAR_FPSIN, 15);
    engine().PutI1(MX_VAR_NFRAME, 30);
    Capture([](TestCapWnd::Answers&) {});
    EXPECT_EQ(Judge(3), 0);
    Capture([](TestCapWnd::Answers& answers) { answers.capturing = true; });
    EXPECT_EQ(Judge(), 3) << "a capture counts as well";
}

TEST_F(Quality, AfterAResetNoFaceIsKnownAndOnlyTheFaceWidthDecides) {
    engine().PutI1(MX_FACE_ENABLE, 1);
    engine().PutI(MX_VAR_SIZE, 640, 480);
    // This face comes before the reset, which forgets when a face was last seen but keeps the
    // rectangle: its width of 400 - 100 = 300 still decides below.
    quality().AddFaceRect(100, 100, 400, 400);
    quality().Reset();
    EXPECT_EQ(quality().LastFaceTime(), QualityTest::kNoFace);
    engine().PutI1(MX_VAR_NFRAME, 25);
    // Five seconds without a face would exceed the two-second limit if a face time were known, so
    // the good verdict proves that the reset cleared it.
    Advance(5000);
    EXPECT_EQ(Judge(), 0) << "a face of 300 pixels, none lost since no face is known";
    // One narrow rectangle is enough to change the width, because a face after such a gap replaces
    // the older ones. Its height stays 300, so the width of 150 alone is too small.
    quality().AddFaceRect(100, 100, 250, 400);
    EXPECT_EQ(Judge(), 1) << "a face of 150 pixels is too small";
    engine().PutI1(MX_FACE_QUALITY_SIZE_MIN, 100);
    EXPECT_EQ(Judge(), 0) << "the engine's smallest face size replaces 200";
    // The width still passes the lowered limit of 100, so the verdict now comes from the time
    // since the last face. A lost face and a small one share the number 1.
    Advance(2100);
    EXPECT_EQ(Judge(), 1) << "the face has been lost for more than two seconds";
}

TEST_F(Quality, AFaceBackAfterTheGapReplacesTheWholeHistory) {
    for (int i = 0; i < QualityTest::kRingSize; ++i)
        quality().AddFaceRect(0, 0, 300, 300);
    // Half a second is below the gap limit, so the next face joins the seven remaining old ones
    // and cannot move the median.
    Advance(500);
    quality().AddFaceRect(10, 20, 100, 110);
    EXPECT_EQ(quality().FaceMedians(), (std::array<int, 4>{0, 0, 300, 300})) << "one face of eight";
    Advance(2100); // more than faceDT, 2 s
    quality().AddFaceRect(10, 20, 100, 110);
    EXPECT_EQ(quality().FaceMedians(), (std::array<int, 4>{10, 20, 100, 110}));
    quality().AddFaceRect(30, 40, 200, 210);
    EXPECT_EQ(quality().FaceMedians(), (std::array<int, 4>{10, 20, 100, 110}))
        << "the mean of the 4th and 5th of 7 and 1";
    quality().AddFaceRect(50, 60, 70, 60);
    EXPECT_EQ(quality().FaceMedians(), (std::array<int, 4>{10, 20, 100, 110})) << "an empty face is none";
}

TEST_F(Quality, SwitchedOffTheTestClearsOncePublishesZeroAndStartsAfresh) {
    Heard heard;
    engine().PutF1(MX_VAR_FPSIN, 15);
    engine().PutI1(MX_VAR_NFRAME, 10);
    EXPECT_EQ(Judge(4), 3);
    quality().bQTest.store(0);
    // Events from the four bad frames are dropped here, so the counts below belong to the time
    // after the switch alone.
    heard.Clear();
    // Two frames are judged while the test is off, yet one event of each kind is expected: the
    // second frame finds everything cleared already.
    Judge(2);
    Advance(50);
    EXPECT_EQ(quality().verdict.load(), 0);
    EXPECT_EQ(heard.Count(MX_INFO_CHQ_TEST_VALUE), 1);
    EXPECT_EQ(heard.Count(MX_INFO_CHQ_TEST_QUALITY), 1);
    EXPECT_EQ(heard.Count(MX_INFO_CHQ_TEST_TYPE), 0);
    EXPECT_EQ(VariantToFloat(hub().Var().GetVar(MX_INFO_CHQ_TEST_VALUE, 0, mx::VT_R4, 1)), 0.0f)
        << "no quality while the test is off";
    quality().bQTest.store(1);
    engine().PutF1(MX_VAR_FPSIN, 25);
    // A single good frame must bring the quality to 100. Had the slow frames stayed in the count,
    // it would be far lower.
    EXPECT_EQ(Judge(), 0);
    EXPECT_FLOAT_EQ(quality().quality.load(), 100.0f) << "the bad frames before went with the switch";
}

// The marked pixels hold x + y. Over 6 rows and 4 columns they add up to 552, so the level is 552
// / 24 = 23, and one stray pixel of 1000 would lift it visibly.
TEST(QualityEdgeLevel, IsTheMeanOfTheOuterStripsOfTheLowerThird) {
    // 16 x 20: rows 13 to 18 (a third of the rows that ends a twentieth above the bottom), columns 0-1 and
    // 14-15. Everything else is far brighter, so a strip one pixel off changes the level.
    constexpr int kWidth = 16;
    constexpr int kHeight = 20;
    std::vector<float> image(kWidth * kHeight, 1000.0f);
    double handSum = 0;
    int pixels = 0;
    for (int y = 13; y <= 18; ++y) {
        for (int x : {0, 1, 14, 15}) {
            image[y * kWidth + x] = static_cast<float>(x + y);
            handSum += x + y;
            ++pixels;
        }
    }
    // No core stands behind this object; the level is taken from the image handed in.
    QualityTest test(nullptr);
    const std::optional<float> level = test.EdgeLevel(image.data(), kWidth, kHeight);
    ASSERT_TRUE(level.has_value());
    EXPECT_NEAR(*level, handSum / pixels, 1e-3);
    // A third of 2 rows rounds down to 0, so there is nothing to average and the result is empty
    // instead of a division by zero.
    EXPECT_FALSE(test.EdgeLevel(image.data(), 4, 2).has_value()) << "no rows in the strip";
}

class AiTest : public Started {
protected:
    AiTest() : Started({L"/aiTest"}) {}
};

// A rate of 15 after frame 10 gives verdict 3 in the other fixture. With this switch the verdict
// stays 0 and the percentage does not drop.
TEST_F(AiTest, KeepsTheQualityAt100) {
    engine().PutF1(MX_VAR_FPSIN, 15);
    engine().PutI1(MX_VAR_NFRAME, 10);
    EXPECT_EQ(Judge(5), 0);
    EXPECT_FLOAT_EQ(quality().quality.load(), 100.0f);
}

using AutoStart = Started;

TEST_F(AutoStart, APlayedFileStartsAMeasurementWithinOneTickAfterItsTenthFrame) {
    hub().autoStart.bAutoStart.store(1);
    Capture([](TestCapWnd::Answers& answers) { answers.playingFile = answers.previewing = true; });
    engine().PutI1(MX_VAR_NFRAME_IN, 9);
    engine().PutI1(MX_VAR_NFRAME, 9);
    Advance(30);
    EXPECT_EQ(Toggles(), 0);
    engine().PutI1(MX_VAR_NFRAME_IN, 10);
    engine().PutI1(MX_VAR_NFRAME, 10);
    // The clock moves by 20 ms, a single tick, so the tenth frame has to be acted on at once and
    // without the ten-second wait of a camera.
    Advance(20);
    EXPECT_EQ(Toggles(), 1);
}

TEST_F(AutoStart, ACameraStartsOneAfter200FramesAndTenSeconds) {
    hub().autoStart.bAutoStart.store(1);
    int frame = 0;
    // A frame per step, the frames in counted on.
    auto run = [&](int ms) {
        // A new frame is put before each 20 ms of clock, so no tick finds the source frozen.
        for (int step = 0; step < ms; step += 20) {
            ++frame;
            engine().PutI1(MX_VAR_NFRAME, frame);
            engine().PutI1(MX_VAR_NFRAME_IN, frame);
            Advance(20);
        }
    };
    // These are 199 frames. The 200th comes with the first step of the next run, which then ends
    // less than 9.9 s after it; the last 300 ms carry the time past ten seconds.
    run(199 * 20);
    EXPECT_EQ(Toggles(), 0);
    run(9900);
    EXPECT_EQ(Toggles(), 0) << "less than ten seconds since the 200th frame";
    run(300);
    EXPECT_EQ(Toggles(), 1);
}

TEST_F(AutoStart, AFrozenSourceOrAutomaticCaptureOffDoesNothing) {
    Capture([](TestCapWnd::Answers& answers) { answers.playingFile = answers.previewing = true; });
    engine().PutI1(MX_VAR_NFRAME_IN, 50);
    engine().PutI1(MX_VAR_NFRAME, 50);
    Advance(100);
    EXPECT_EQ(Toggles(), 0) << "automatic capture is off";
    hub().autoStart.bAutoStart.store(1);
    engine().PutI1(MX_VAR_NFRAME_IN, 0);
    // The zero has to last for a few ticks so that the automatic start sees the source begin anew
    // before the count returns to 50.
    Advance(40);
    engine().PutI1(MX_VAR_NFRAME_IN, 50);
    // Thirty seconds pass with the frame count still at 50. Time alone must not start anything,
    // and the single frame put afterwards does so within one tick.
    Advance(30000);
    EXPECT_EQ(Toggles(), 0) << "no frame since the last step";
    engine().PutI1(MX_VAR_NFRAME, 51);
    Advance(20);
    EXPECT_EQ(Toggles(), 1);
}

TEST_F(AutoStart, WithTestType1AMeasurementEndsTenSecondsAfterTheLastFace) {
    Heard heard;
    hub().autoStart.bAutoStart.store(1);
    // The state is set directly, which makes IsStarted() true without the toggle, so the toggle
    // count can stay at 0 to the end.
    hub().measure.stateWord.store(-4);
    engine().PutI(MX_VAR_SIZE, 640, 480);
    int frame = 100;
    auto run = [&](int ms) {
        for (int step = 0; step < ms; step += 20) {
            engine().PutI1(MX_VAR_NFRAME, ++frame);
            engine().PutI1(MX_VAR_NFRAME_IN, frame);
            // The verdict is stored after the frame count, because the new count is judged at once
            // and would overwrite it. The value 1 stands for a lost or too small face, as in the
            // tests above.
            quality().verdict.store(1);
            Advance(20);
        }
    };
    run(2000);
    EXPECT_TRUE(hub().measure.IsStarted()) << "no face was seen: nobody left";
    quality().AddFaceRect(100, 100, 400, 400);
    // The run stops 40 ms short of ten seconds after the face, and the next 60 ms take it to 10.02
    // s, so the end must fall between the two checks.
    run(9960);
    EXPECT_TRUE(hub().measure.IsStarted());
    heard.Clear();
    run(60);
    EXPECT_FALSE(hub().measure.IsStarted()) << "the measurement was ended";
    EXPECT_GE(heard.Count(MX_INFO_M_PROGRESS), 1);
    EXPECT_EQ(Toggles(), 0) << "a running measurement is not toggled";
}

} // namespace
