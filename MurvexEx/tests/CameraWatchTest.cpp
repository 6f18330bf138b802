// The camera time-out watch on a manual clock, with a real framework facade and capture window: the first
// ten seconds, a frozen camera with the lock off and on, moving frames, and the states that suppress it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "MurvexEx/CVideoCheck.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "mxamcap/CAMCapWnd.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::LogLines;

// Runs CVideoCheck passes against one real core whose frame count and video time stand still until
// a test changes them. Two results are counted: the events caught by a test sink and the OPEN
// lines in the core's log. The fixture first brings the application into the state in which a
// frozen camera is reported: settings ready, start-up done, core started, a document set. Run then
// moves the manual clock and makes the passes, so each limit is tested to about a tenth of a
// second.
class CameraWatch : public ::testing::Test {
protected:
    CameraWatch() {
        mx::SetEventSinkForTesting([this](std::string_view, mx::EventType type, std::string_view text) {
            std::lock_guard guard(lock);
            // Events of every type are collected and just the errors get a prefix, so an empty
            // list means that nothing at all was logged.
            errors.emplace_back(type == mx::EventType::Error ? "error: " + std::string(text)
                                                             : std::string(text));
        });
        app.SetRegistryKey(L"Test\\Watch");
        app.m_cores.reserve(kMaxCores);
        app.CreateCores(1);
        app.m_nSettingsReady = 1;
        app.m_bStartupDone = true;
        Core().started = 1;
        Document(L"Cam 1");
        Frames(5);
        // Together with the fixed count of 5 this keeps both watched values still; a change in
        // either one is enough to keep the watch quiet, as the last test shows.
        Core().framework.Hub()->video.lastVideoTime = 2.5;
    }
    // The sink writes to lock and errors, which are destroyed before app. Removing it here keeps
    // an event logged during the application's destruction from reaching a dead vector.
    ~CameraWatch() override { mx::SetEventSinkForTesting(nullptr); }

    CoreRecord& Core() { return *app.m_cores[0]; }
    void Document(const std::wstring& document) {
        Core().settings.WriteProfileStringEx(Core().settings.GetCoreGroup(L"Settings0").c_str(), L"Document",
                                             document.c_str());
    }
    void Frames(int count) {
        Core().framework.PutVar(MX_VAR_NFRAME_IN, 0, mx::Variant::Int(mx::VT_INT, count), 1);
    }
    void Lock(bool on) {
        Core().framework.PutVar(MX_INFO_CAMERA_LOCK, 0, mx::Variant::Int(mx::VT_INT, on ? 1 : 0), 1);
    }
    // Passes every 100 ms for the given time.
    void Run(CVideoCheck& watch, std::uint64_t ms) {
        // The clock moves before each pass, so 300 ms gives three passes at +100, +200 and +300.
        for (std::uint64_t t = 0; t < ms; t += 100) {
            clock.clock.AdvanceMs(100);
            watch.Check(window);
        }
    }
    std::vector<std::string> Errors() {
        std::lock_guard guard(lock);
        return errors;
    }
    std::size_t Opens() {
        const std::vector<std::wstring> lines = LogLines(*Core().Log());
        // Counts exact matches, so the document name set in the constructor has to stay "Cam 1".
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), L"OPEN\tCam 1"));
    }

    // Declared first, so it exists before the application and outlives it.
    mx::test::ManualClockScope clock;
    AppEnvironment environment;
    CMurvexExApp app;
    CAMCapWnd window;
    std::mutex lock;
    std::vector<std::string> errors;
};

TEST_F(CameraWatch, AFrozenCameraIsReportedOnceEveryTwentySecondsWithTheLockOff) {
    ASSERT_EQ(Core().framework.GetVar(MX_VAR_NFRAME_IN, 0, mx::VT_INT, 1).intVal(), 5)
        << "the test sets the count";
    Lock(false);
    CVideoCheck watch(0);
    Run(watch, 9900);
    // An extra pass at 9.9 s, without any movement of the clock.
    watch.Check();
    EXPECT_TRUE(Errors().empty()) << "nothing in the first ten seconds";
    Run(watch, 20000);
    EXPECT_TRUE(Errors().empty()) << "20 s frozen is not yet too long";
    // Comparison starts at 10 s and more than 20 s must pass: 9.9 + 20 = 29.9 s is still quiet,
    // 30.2 s is past the limit.
    Run(watch, 300);
    EXPECT_THAT(Errors(),
                ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith("error: "),
                                                        ::testing::HasSubstr("camera timeout [Cam 1]"))));
    Run(watch, 19000);
    EXPECT_EQ(Errors().size(), 1u) << "not at every pass";
    // From 49.2 s to 50.2 s, just over 20 s after the first report at about 30.1 s.
    Run(watch, 1000);
    EXPECT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Opens(), 0u);
}

TEST_F(CameraWatch, WithTheLockOnTheCameraIsStoppedAndReopenedTenSecondsLater) {
    Lock(true);
    CVideoCheck watch(0);
    Run(watch, 30500); // compared from 10 s on, reported and stopped at 30.1 s
    EXPECT_EQ(Errors().size(), 1u);
    Run(watch, 9500);
    EXPECT_EQ(Errors().size(), 1u) << "stopped: no more reports";
    EXPECT_EQ(Opens(), 0u);
    // The stop at 30.1 s plus ten seconds gives 40.1 s: no OPEN line at 40.0 s, one at 40.2 s.
    Run(watch, 200);
    EXPECT_EQ(Opens(), 1u) << "ten seconds after the stop";
    Run(watch, 19800);
    EXPECT_EQ(Errors().size(), 1u) << "the restart starts the watch anew";
    // Now at 60.3 s, a little over 20 s after the reopening; the ten seconds of quiet at the very
    // start are not granted again.
    Run(watch, 300);
    EXPECT_EQ(Errors().size(), 2u) << "still frozen 20 s after the restart";
    Run(watch, 10000);
    EXPECT_EQ(Opens(), 2u) << "and stopped and reopened again";
}

TEST_F(CameraWatch, NothingIsReportedWhenAValueMovesOrNothingIsWatched) {
    Lock(false);
    CVideoCheck watch(0);
    Run(watch, 10000);
    for (int i = 0; i < 300; ++i) { // 30 s of frames with a still video time
        Frames(10 + i);
        Run(watch, 100);
    }
    EXPECT_TRUE(Errors().empty()) << "the frame count moves";
    // NaN compares unequal even to itself, so the video time counts as moving although the frame
    // count now rests at 309.
    Core().framework.Hub()->video.lastVideoTime = std::numeric_limits<double>::quiet_NaN();
    Run(watch, 30000);
    EXPECT_TRUE(Errors().empty()) << "a NaN video time never stands still";
    Core().framework.Hub()->video.lastVideoTime = 3.0;

    const struct {
        const char* what;
        std::function<void()> set, reset;
    } states[] = {
        {"no document", [&] { Document(L""); }, [&] { Document(L"Cam 1"); }},
        {"shell not ready", [&] { app.m_bStartupDone = false; }, [&] { app.m_bStartupDone = true; }},
        {"shell closing", [&] { app.m_bClosing = 1; }, [&] { app.m_bClosing = 0; }},
        {"abort requested", [&] { app.m_nShutdownRequest = 1; }, [&] { app.m_nShutdownRequest = 0; }},
        {"core not started", [&] { Core().started = 0; }, [&] { Core().started = 1; }},
    };
    for (const auto& state : states) {
        state.set();
        // Longer than the 20 s limit, so a state that failed to suppress the watch would show up
        // under its own name.
        Run(watch, 30000);
        EXPECT_TRUE(Errors().empty()) << state.what;
        state.reset();
    }
    watch.Check(); // the facade has no capture window here: never watched
    EXPECT_TRUE(Errors().empty());
    // One pass is enough for the report, so the time spent in the suppressing states counts
    // towards the 20 s; a watch that began anew after them would stay silent here.
    Run(watch, 100);
    EXPECT_EQ(Errors().size(), 1u) << "frozen all along: reported once all is back";
}

} // namespace
