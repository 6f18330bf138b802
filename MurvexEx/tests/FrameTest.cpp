// The main frame on the headless window system, in fixed time: the cores' start, the start sequence, the
// timers, the commands and their states, the close, the placement and the settings bundle, the framework's
// events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>

#include "MurvexEx/tests/support/FrameRig.h"
#include "MurvexEx/tests/support/RecordingLauncher.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/process/Process.h"
#include "platform/video/tests/TestClip.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/FileDialog.h"
#include "platform/window/TopLevel.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::RecordingLauncher;
using murvex::test::TestFrame;

// Runs a whole TestFrame with its cores, document and settings store inside a FrameRig and checks
// what start, timers, commands, closing and framework events leave behind. Settings a start should
// find are written before Create, Start completes the start sequence, and Advance moves the clock
// and lets timers and posted messages run. Results are read from framework variables, log lines,
// the store, the commands handed to the framework and the messages a RecordingLauncher has seen. A
// null frame handle means that the frame has closed.
int Var(CoreRecord& core, int id) {
    return core.framework.GetVar(id, 0, mx::VT_INT, 1).intVal();
}

void PutInt(CoreRecord& core, int id, int value) {
    core.framework.PutVar(id, 0, mx::Variant::Int(mx::VT_INT, value), 1);
}

int Count(const std::vector<int>& commands, int id) {
    return static_cast<int>(std::count(commands.begin(), commands.end(), id));
}

TEST(FrameStart, CoresStartTwoSecondsApartEachPausedWithItsLogStarted) {
    for (const int cores : {1, 3}) {
        FrameRig rig({}, cores);
        // Taken before Create, because the waits between the cores happen inside that call.
        const std::uint64_t before = mx::GetTickCount64();
        TestFrame& frame = rig.Create();
        const std::uint64_t spent = mx::GetTickCount64() - before;
        // Three cores have two gaps, so the start takes from 4000 to just under 6000 ms; a single
        // core takes less than 2000 ms.
        EXPECT_GE(spent, static_cast<std::uint64_t>(cores - 1) * 2000) << cores;
        EXPECT_LT(spent, static_cast<std::uint64_t>(cores - 1) * 2000 + 2000)
            << cores << ": no wait after the last";
        EXPECT_EQ(frame.started, (cores == 1 ? std::vector<int>{0} : std::vector<int>{0, 1, 2}));
        for (int i = 0; i < cores; ++i) {
            CoreRecord& core = *rig.app.m_cores[static_cast<std::size_t>(i)];
            EXPECT_EQ(core.started, 1);
            EXPECT_EQ(Var(core, MX_FILTER_PAUSE), 1) << i;
            EXPECT_EQ(rig.LogLines(i).front(), L"START");
        }
    }
}

TEST(FrameStart, ACoreThatDoesNotStartGivesUpTheRunAndClosesWithoutSaving) {
    FrameRig rig({}, 3);
    // The callback gets the frame before any core starts, so the failure of core 1 is in place in
    // time.
    TestFrame& frame = rig.Create([](TestFrame& f) { f.failing = {1}; });
    EXPECT_EQ(frame.started, (std::vector<int>{0, 1})) << "core 2 is never started";
    EXPECT_EQ(rig.app.m_cores[0]->started, 1);
    // The core that did start stays paused while the run is given up.
    EXPECT_EQ(Var(*rig.app.m_cores[0], MX_FILTER_PAUSE), 1);
    EXPECT_EQ(rig.app.m_cores[2]->started, 0);
    // The search text stops before the source line number, which changes with every edit of that
    // file.
    EXPECT_TRUE(rig.Logged(L"[ABORT REQUEST] file=CMurvexExFrame.cpp ln="));
    EXPECT_EQ(rig.app.m_nShutdownRequest, 1);
    EXPECT_TRUE(g_bNoCrashRestart);
    // The close is posted and not carried out inside Create, so the frame closes when messages run
    // here.
    rig.Advance(100);
    EXPECT_EQ(frame.Handle(), nullptr) << "closed through WM_USER+4";
    EXPECT_TRUE(rig.app.m_bCoresStopped);
    EXPECT_EQ(rig.app.ExitCode(), 1);
    // The store held no engine state before, so any value here would have been saved by this
    // close.
    EXPECT_FALSE(rig.environment.Store().GetBinary(rig.Section(L"Settings0"), L"engineState").has_value());
}

TEST(FrameStart, TheFirstStartCountsItselfAndAppliesDefaultSet99) {
    // 1 is the first start and 2 a later one. Both store the next number, 2 and 3, but the default
    // set belongs to the first alone.
    for (const int start : {1, 2}) {
        FrameRig rig;
        rig.app.m_nStart = start;
        rig.Create();
        EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Start"), L"nStart"),
                  static_cast<mx::DWORD>(start + 1));
        EXPECT_EQ(Count(rig.Handed(), 44499), 0) << "not before the start sequence";
        rig.Start();
        EXPECT_EQ(Count(rig.Handed(), 44499), start == 1 ? 1 : 0) << "a later start keeps the settings";
        // A nonzero time marks the start sequence as complete.
        EXPECT_NE(rig.app.m_tStartDone, 0u);
    }
}

TEST(FrameStart, TheCaptionHoldsTheLanguagesNameAndTheFrameworkVersion) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    EXPECT_THAT(frame.WindowText(), ::testing::EndsWith(L" [ver. 3.0/(01.08.2025)]"));
    rig.document.SetTitle(L"clip.avi");
    // The title shows without an Advance, so the caption follows the document directly.
    EXPECT_THAT(frame.WindowText(), ::testing::StartsWith(L"clip.avi - "));
    // The placeholder for an untitled document removes the separator as well, leaving no leading "
    // - ".
    rig.document.SetTitle(CMurvexExDoc::kUntitled);
    EXPECT_THAT(frame.WindowText(), ::testing::Not(::testing::HasSubstr(L" - ")));
}

// When the measurement command reaches the framework, in clock time since the frame was made.
std::vector<std::uint64_t> MeasurementTimes(float period, std::uint64_t until) {
    FrameRig rig({L"/measure_test"});
    // Set before Create, so the cycle runs with this period from the beginning.
    rig.app.m_cores[0]->framework.PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Float(period), 1);
    const std::uint64_t made = mx::GetTickCount64();
    rig.Create();
    std::vector<std::uint64_t> times;
    int seen = 0;
    while (mx::GetTickCount64() - made < until) {
        // Steps of 100 ms limit how late a command can be noticed.
        rig.Advance(100, 100);
        const int now = Count(rig.Handed(), 44364);
        // Adds one time per new command, cut to whole seconds after 50 ms are added: 20100 becomes
        // 20000, and 19960, a little early, does too.
        for (; seen < now; ++seen)
            times.push_back((mx::GetTickCount64() - made + 50) / 1000 * 1000);
    }
    return times;
}

TEST(FrameTimers, TheMeasurementTestCycleRestartsAfterThePeriodAndAPause) {
    // The first command comes at 20 s in both runs. A period of 5 s then gives a spacing of 10 s
    // and one of 30 s a spacing of 50 s, so the pause is 5 s and 20 s. Each run ends before the
    // next command would be due.
    EXPECT_EQ(MeasurementTimes(5.0f, 45000), (std::vector<std::uint64_t>{20000, 30000, 40000}));
    EXPECT_EQ(MeasurementTimes(30.0f, 125000), (std::vector<std::uint64_t>{20000, 70000, 120000}));
}

TEST(FrameTimers, AfterUncleanStartsOnlyACameraLockedCoreOpensItsSource) {
    FrameRig rig({}, 2);
    rig.app.m_bLastStartOK = false;
    // The lock is set in the section of core 1 alone, so core 0 shows what happens without it.
    rig.environment.Store().SetDword(rig.Section(L"1\\Settings"), L"cameraLock", 1);
    rig.Create();
    rig.Start();
    // The sources open about a second after the start sequence; 1100 ms is past that point.
    rig.Advance(1100);
    // Nothing after the tab is an empty path: core 0 gets no source, while the locked core 1 logs
    // "*".
    EXPECT_THAT(rig.LogLines(0), ::testing::Contains(L"OPEN\t"));
    EXPECT_THAT(rig.LogLines(1), ::testing::Contains(L"OPEN\t*"));
}

TEST(FrameTimers, OpenAsTheLastTokenOpensAnEmptyPathInEveryCore) {
    // "/open" counts although no token follows it; its value is then the empty path expected in
    // both logs.
    FrameRig rig({L"/measure", L"m.avi", L"/open"}, 2);
    rig.Create();
    rig.Start();
    rig.Advance(1100);
    for (const int core : {0, 1})
        EXPECT_THAT(rig.LogLines(core), ::testing::Contains(L"OPEN\t")) << core;
}

TEST(FrameTimers, TheKillTimeOutClosesTheProgramAMinuteAfterTheStart) {
    FrameRig rig({L"/kill", L"60"});
    // The limit is set directly, so this tests the timer and not the reading of the option.
    rig.app.m_nKillAfter = 60;
    TestFrame& frame = rig.Create();
    rig.Start();
    rig.Advance(59000, 100);
    EXPECT_NE(frame.Handle(), nullptr);
    // 59 s leave the program open, and 59 + 1.5 = 60.5 s are past the limit.
    rig.Advance(1500, 100);
    EXPECT_TRUE(rig.Logged(L"[KILL REQUEST]"));
    EXPECT_EQ(frame.Handle(), nullptr);
}

TEST(FrameTimers, EveryCoresFaceLogChecksEachMinuteOnTheHousekeepingTick) {
    FrameRig rig({}, 2);
    rig.Create();
    rig.Start();
    const auto checks = [&](int core) {
        const std::vector<std::wstring> lines = rig.LogLines(core);
        return std::count(lines.begin(), lines.end(), L"CHECK");
    };
    // Each core has its own switches, and both switches are turned on before the first tick that
    // is to count.
    for (const auto& core : rig.app.m_cores) {
        PutInt(*core, MX_INFO_CAPTURE_LOG, 1);
        PutInt(*core, MX_INFO_CAPTURE_LOG_FACE, 1);
    }
    rig.Advance(200);
    EXPECT_EQ(checks(0), 1) << "no face yet: at once";
    EXPECT_EQ(checks(1), 1);
    // 59.2 s after the switch-on there is still one check; the next 1.5 s pass the minute.
    rig.Advance(59000);
    EXPECT_EQ(checks(0), 1);
    rig.Advance(1500);
    EXPECT_EQ(checks(0), 2) << "a minute later";
    EXPECT_EQ(checks(1), 2);
}

TEST(FrameTimers, SettingsLockThemselvesAfterFifteenSecondsAtLeastAndAskThePasswordAgain) {
    FrameRig rig;
    CoreRecord& core = *rig.app.m_cores[0];
    rig.Create();
    rig.Start();
    // 5 s is below the minimum, so 15 s apply instead.
    PutInt(core, MX_INFO_LOCK_PWD_TIMEOUT, 5);
    rig.app.OnNewVar(MX_INFO_LOCK_PWD_TIMEOUT, 0); // lock activity
    core.framework.PutVar(MX_INFO_LOCK_PWD, 0, mx::Variant::Text(L"secret"), 1);
    // The first line stores a password and this one enters it, which sets the OK variable;
    // otherwise the 0 at the end would prove nothing.
    core.framework.PutVar(MX_INFO_LOCK_PWD1, 0, mx::Variant::Text(L"secret"), 1);
    ASSERT_NE(Var(core, MX_INFO_LOCK_PWD_OK), 0);
    EXPECT_FALSE(rig.app.IsSettingsWriteLocked());
    rig.Advance(10000, 100);
    EXPECT_FALSE(rig.app.IsSettingsWriteLocked()) << "not after 5 s";
    // 10 s is already twice the requested time; 15.2 s is just past the minimum.
    rig.Advance(5200, 100);
    EXPECT_TRUE(rig.app.IsSettingsWriteLocked());
    EXPECT_EQ(Var(core, MX_INFO_LOCK_PWD_OK), 0) << "the lock's password is asked again";
}

TEST(FrameTimers, TheHeartbeatGoesOnWhileTheRestartQuestionIsOpen) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // Made after the start, so the beats of the start itself are not recorded.
    RecordingLauncher launcher(rig.app, rig.environment.Store());
    std::uint64_t shown = 0, answered = 0;
    mx::testing::SetMessageBoxScript([&](const mx::testing::MessageBoxShown& box) {
        shown = mx::GetTickCount64();
        EXPECT_EQ(box.type, mx::MB_OKCANCEL | mx::MB_ICONWARNING);
        // Moving the clock inside the script lets timers run while the box is still open, as a
        // modal message loop would.
        rig.Advance(30000, 50); // the operator thinks for 30 s
        answered = mx::GetTickCount64();
        return mx::IDCANCEL;
    });
    // 1 makes the next ticks ask the question; Cancel sets it back to 0 and the program stays
    // open.
    rig.app.m_bRestartAtExit = 1;
    rig.Advance(200, 50);
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(rig.app.m_bRestartAtExit, 0) << "Cancel";
    EXPECT_NE(frame.Handle(), nullptr);
    int beats = 0;
    // Starting at the moment the box was shown includes the gap before the first beat in the
    // longest one.
    std::uint64_t last = shown, longest = 0;
    for (const RecordingLauncher::Seen& seen : launcher.Take())
        if (seen.code == LauncherLink::kWindow && seen.tick >= shown && seen.tick <= answered) {
            ++beats;
            longest = std::max(longest, seen.tick - last);
            last = seen.tick;
        }
    // One beat each 100 ms would make 300 in 30 s; ten may be missing, but no gap may exceed 200
    // ms.
    EXPECT_GE(beats, 290);
    EXPECT_LE(longest, 200u);
}

TEST(FrameTimers, ARestartConfirmedClosesTheProgramForItsRestart) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // No answer is scripted in this test; the log line and the closed frame show that the question
    // was taken as confirmed.
    rig.app.m_bRestartAtExit = 1;
    rig.Advance(300, 50);
    EXPECT_TRUE(rig.Logged(L"[RESTART REQUEST]"));
    EXPECT_EQ(frame.Handle(), nullptr);
    // Cancel gives 0 and an open question is 1, so 2 or more means that the restart was agreed to.
    EXPECT_GE(rig.app.m_bRestartAtExit, 2);
}

mx::CommandUI StateOf(TestFrame& frame, int id) {
    // A new item for each call, so the state is asked for afresh; the check makes sure that some
    // handler took the id.
    mx::CommandUI item(id);
    EXPECT_TRUE(mx::RouteUpdateCommand(frame, item));
    return item;
}

TEST(FrameCommands, FrameworkCommandsWaitForTheStartAndAnItemTheFrameworkRefusesGoes) {
    FrameRig rig;
    TestFrame& frame = rig.Create([](TestFrame& f) {
        // The framework's scripted answers, as enabled, checked and text. -1 for enabled asks for
        // the item to be removed, and an empty text leaves the item's own.
        f.states[44100] = {1, 1, L""};
        f.states[44101] = {-1, 0, L""};
        f.states[44102] = {1, 0, L"From the framework"};
    });
    // The framework would enable this item; the frame holds it back until the start is complete.
    EXPECT_FALSE(StateOf(frame, 44100).enabled) << "before the start sequence completes";
    rig.Start();
    const mx::CommandUI enabled = StateOf(frame, 44100);
    EXPECT_TRUE(enabled.enabled);
    EXPECT_TRUE(enabled.checked);
    EXPECT_TRUE(StateOf(frame, 44101).remove);
    EXPECT_EQ(StateOf(frame, 44102).text, std::optional<std::wstring>(L"From the framework"));
    EXPECT_THAT(StateOf(frame, 44379).text.value_or(L""), ::testing::Not(::testing::StartsWith(L"CPU:")))
        << "no load known yet";
    // Asking for the state of item 44379 is what sets this flag, so the sampler is not requested
    // until the item is first looked at.
    EXPECT_TRUE(rig.app.m_bCpuLoadRequested) << "the load item asks for the sampler";
    rig.app.m_nCpuLoad = 37;
    EXPECT_EQ(StateOf(frame, 44379).text, std::optional<std::wstring>(L"CPU:37%"));

    // Both commands are handled, but just the first may appear among those handed to the
    // framework.
    EXPECT_TRUE(mx::RouteCommand(frame, 44100));
    EXPECT_TRUE(mx::RouteCommand(frame, 44379));
    EXPECT_EQ(Count(rig.Handed(), 44100), 1);
    EXPECT_EQ(Count(rig.Handed(), 44379), 0) << "the frame keeps the load command";
}

TEST(FrameCommands, ResetViewIsTheFramesOwnThoughItLiesInTheFrameworksRange) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // Gives the Docking key some content, so that its removal can be seen below.
    rig.environment.Store().SetDword(rig.Section(L"Docking"), L"x", 1);
    rig.app.m_strProgramPath = "/nonexistent/MurvexEx"; // the restart fails here, so the test goes on
    // The exception comes from the failed restart, the last step; the layout is cleared and the
    // shutdown requested before it.
    EXPECT_THROW(mx::RouteCommand(frame, 44740), std::runtime_error);
    EXPECT_EQ(Count(rig.Handed(), 44740), 0);
    EXPECT_EQ(rig.app.m_nShutdownRequest, 1);
    EXPECT_FALSE(rig.environment.Store().KeyExists(rig.Section(L"Docking")));
}

TEST(FrameCommands, ExitBeatsNoCloseAndARefusedCloseLeavesTheCoresRunning) {
    FrameRig rig({L"/noclose"});
    TestFrame& frame = rig.Create();
    rig.Start();
    mx::PostMessage(frame.Handle(), mx::WM_CLOSE);
    rig.Advance(100);
    EXPECT_NE(frame.Handle(), nullptr) << "refused";
    // A close that halted the cores before asking whether it is allowed would leave one of these
    // two at 1.
    EXPECT_EQ(Var(*rig.app.m_cores[0], MX_VAR_STOP_RQST), 0) << "the cores keep running";
    EXPECT_EQ(Var(*rig.app.m_cores[0], MX_FILTER_SKIP), 0);
    // The exit command goes through although "/noclose" is still set.
    EXPECT_TRUE(mx::RouteCommand(frame, 57665)); // ID_APP_EXIT
    rig.Advance(100);
    EXPECT_EQ(frame.Handle(), nullptr);
    EXPECT_TRUE(rig.app.m_bCoresStopped);
}

TEST(FrameCommands, SimpleModeWhileSettingsAreLockedStoresNothing) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // The command switches the mode on and stores 1.
    EXPECT_TRUE(mx::RouteCommand(frame, 32866));
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Settings"), L"bSimple"), 1u);
    EXPECT_TRUE(StateOf(frame, 32866).checked);
    rig.app.SetSettingsWriteLock(true);
    // Still handled while locked, but a second switch that was stored would have turned the 1 into
    // 0.
    EXPECT_TRUE(mx::RouteCommand(frame, 32866));
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Settings"), L"bSimple"), 1u);
}

// The framework has no command of its own for it: the shell keeps the switch and clears the person's fields.
TEST(FrameCommands, UserInformationIsSwitchedByTheShellAndClearsTheFrameworksPersonFields) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    CoreRecord& core = *rig.app.m_cores[0];
    // Filled beforehand, so that the clearing can be told from a field that was empty anyway.
    core.framework.PutVar(MX_INFO_USERINFO_NAME, 0, mx::Variant::Text(L"Ann"), 1);
    EXPECT_TRUE(mx::RouteCommand(frame, 44374));
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Settings"), L"userInfo"), 1u);
    EXPECT_EQ(core.framework.GetVar(MX_INFO_USERINFO_NAME, 0, mx::VT_BSTR, 1).bstrVal(), L"");
    EXPECT_TRUE(StateOf(frame, 44374).checked);
}

// Fixture for the ways of closing. It plants known values in the store, so that a test can tell a
// close that saves from one that leaves everything alone.
class Closing : public ::testing::Test {
protected:
    // To be called after Start: a frame_x found by Create would be taken as a saved placement. The
    // length 4 stores "old" with its terminating NUL.
    void Placed() {
        rig.environment.Store().SetDword(rig.Section(L"Frame"), L"frame_x", 7);
        rig.environment.Store().SetBinary(rig.Section(L"Settings0"), L"engineState", "old", 4);
    }
    std::optional<std::vector<std::uint8_t>> EngineState() {
        return rig.environment.Store().GetBinary(rig.Section(L"Settings0"), L"engineState");
    }
    FrameRig rig;
};

TEST_F(Closing, ForcedCloseSavesNothing) {
    TestFrame& frame = rig.Create();
    rig.Start();
    Placed();
    // Made just before the close, so the first message recorded is the one the close sends.
    RecordingLauncher launcher(rig.app, rig.environment.Store());
    mx::PostMessage(frame.Handle(), CMurvexExFrame::kForcedClose);
    rig.Advance(100);
    EXPECT_EQ(frame.Handle(), nullptr);
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Frame"), L"frame_x"), 7u);
    EXPECT_EQ(EngineState(), (std::vector<std::uint8_t>{'o', 'l', 'd', 0}));
    const auto seen = launcher.Take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().code, LauncherLink::kLeave);
    // 1 is the value for a forced close.
    EXPECT_EQ(seen.front().value, 1) << "forced";
}

TEST_F(Closing, AnOrderlyCloseSavesPlacementAndTheBundle) {
    TestFrame& frame = rig.Create();
    rig.Start();
    Placed();
    mx::PostMessage(frame.Handle(), mx::WM_CLOSE);
    rig.Advance(100);
    EXPECT_EQ(frame.Handle(), nullptr);
    // The planted 7 has been replaced by the frame's real position.
    EXPECT_NE(rig.environment.Store().GetDword(rig.Section(L"Frame"), L"frame_x"), 7u);
    const auto state = EngineState();
    ASSERT_TRUE(state.has_value());
    // More than the four planted bytes, so the state was written anew.
    ASSERT_GT(state->size(), 4u);
    // The final NUL is also what allows load_string to read the bytes as a C string.
    EXPECT_EQ(state->back(), 0) << "a NUL-terminated text";
    pugi::xml_document bundle;
    EXPECT_TRUE(bundle.load_string(reinterpret_cast<const char*>(state->data())));
    // 2 is written when a run ends in good order.
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Settings"), L"bStartOK"), 2u);
}

TEST_F(Closing, AMeasurementRunningKeepsTheOldBundle) {
    TestFrame& frame = rig.Create();
    rig.Start();
    Placed();
    // Set directly in the hub: 0 stands for a measurement in progress and -1 for none. The value
    // is put back before the rig is taken down.
    rig.app.m_cores[0]->framework.Hub()->measure.stateWord = 0;
    mx::PostMessage(frame.Handle(), mx::WM_CLOSE);
    rig.Advance(100);
    rig.app.m_cores[0]->framework.Hub()->measure.stateWord = -1;
    EXPECT_EQ(frame.Handle(), nullptr);
    EXPECT_EQ(EngineState(), (std::vector<std::uint8_t>{'o', 'l', 'd', 0}));
    // The placement is left out together with the bundle, yet the frame itself does close.
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Frame"), L"frame_x"), 7u);
}

TEST(ClosingWithMeasure, TheLauncherHearsCode5) {
    FrameRig rig({L"/measure", L"clip.avi"});
    TestFrame& frame = rig.Create();
    rig.Start();
    RecordingLauncher launcher(rig.app, rig.environment.Store());
    mx::PostMessage(frame.Handle(), mx::WM_CLOSE);
    rig.Advance(100);
    const auto seen = launcher.Take();
    // With "/measure" the launcher hears kMeasured in place of kLeave, so neither a missing code
    // nor both together would pass.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const auto& s) { return s.code == LauncherLink::kMeasured; }));
    EXPECT_FALSE(
        std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.code == LauncherLink::kLeave; }));
}

// A batch run waits for its video to reach the measurement's start: one that cannot be played must end the
// run, as failed, with the reason in the event log; one that plays keeps it going.
TEST(ClosingWithMeasure, AVideoThatCannotBePlayedEndsTheRunAsFailed) {
    // The process id keeps parallel runs apart, and the umlaut checks that the path survives the
    // conversions between narrow and wide text.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("frame-measure-Übung-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path missing = folder / "missing.avi", garbage = folder / "garbage.avi",
                                playable = folder / "playable.avi";
    {
        std::ofstream out(garbage, std::ios::binary);
        // Gives the same bytes in every run, in the range 0 to 250. The largest product, 49999 *
        // 7919 = 395942081, still fits an int.
        for (int i = 0; i < 50000; ++i)
            out.put(static_cast<char>(i * 7919 % 251));
    }
    ASSERT_TRUE(mx::test::MakeClip(playable, 250, mx::test::ClipKind::MotionJpegAvi));

    for (const std::filesystem::path& clip : {missing, garbage, playable}) {
        // Declared outside the rig's scope, because the rig may still log while it is destroyed;
        // the sink is removed after that.
        std::vector<std::string> events;
        mx::SetEventSinkForTesting(
            [&](std::string_view, mx::EventType, std::string_view text) { events.emplace_back(text); });
        {
            FrameRig rig({L"/measure", mx::Utf8ToWide(clip.string())});
            TestFrame& frame = rig.Create();
            rig.Start();
            // Time enough for the opening, about a second after the start, to fail and for the
            // close to follow.
            rig.Advance(4000);
            const bool reported = std::any_of(events.begin(), events.end(), [&](const std::string& text) {
                // The whole path has to appear in the text, umlaut included.
                return text.find("[video] \"" + clip.string() + "\" cannot be played") != std::string::npos;
            });
            if (clip == playable) {
                EXPECT_NE(frame.Handle(), nullptr) << "the run goes on";
                // For the clip that plays, an open frame alone would not do: the exit code must
                // not have been set to failed either.
                EXPECT_EQ(rig.app.ExitCode(), 0);
                EXPECT_FALSE(reported);
            } else {
                EXPECT_EQ(frame.Handle(), nullptr) << clip.string() << ": the run has ended";
                EXPECT_EQ(rig.app.ExitCode(), 1) << clip.string();
                EXPECT_TRUE(reported) << clip.string();
            }
        }
        mx::SetEventSinkForTesting(nullptr);
    }
    std::filesystem::remove_all(folder);
}

// A database in front of the core's own that reports itself busy for a while.
class BusyDatabase : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    // A tick of the manual clock; 0 means not busy.
    std::uint64_t busyUntil = 0;
    // Becomes free by itself once the clock passes the limit, so the test does not have to step in
    // during the close.
    bool IsBusy() override { return mx::GetTickCount64() < busyUntil; }
};

TEST_F(Closing, TheCloseWaitsForAWritingDatabaseWithTheHeartbeatGoingOn) {
    TestFrame& frame = rig.Create();
    rig.Start();
    BusyDatabase busy;
    // Connected to the core's framework, this is the database whose IsBusy the close asks.
    busy.Connect(&rig.app.m_cores[0]->framework);
    busy.busyUntil = mx::GetTickCount64() + 5000;
    RecordingLauncher launcher(rig.app, rig.environment.Store());
    const std::uint64_t start = mx::GetTickCount64();
    mx::PostMessage(frame.Handle(), mx::WM_CLOSE);
    // The test does not move the clock here, so the 5000 ms measured below have to pass inside the
    // close itself.
    mx::ProcessPendingMessages();
    EXPECT_GE(mx::GetTickCount64() - start, 5000u);
    EXPECT_EQ(frame.Handle(), nullptr);
    int beats = 0, busyReports = 0;
    for (const auto& seen : launcher.Take()) {
        beats += seen.code == LauncherLink::kWindow;
        busyReports += seen.code == LauncherLink::kBusy && seen.tick < start + 5000;
    }
    // One beat each 100 ms would make 50 in 5 s, of which five may be missing; the busy report has
    // to come about once a second at least.
    EXPECT_GE(beats, 45);
    EXPECT_GE(busyReports, 5);
    // Disconnected before it goes out of scope, because the rig and its framework outlive this
    // local object.
    busy.Connect(nullptr);
}

TEST_F(Closing, TheEndOfTheSessionCountsAsACleanStartAndSavesNoLayout) {
    TestFrame& frame = rig.Create();
    rig.Start();
    Placed();
    // Set to 0 after the start, so the 2 expected below can come from the close alone.
    rig.environment.Store().SetDword(rig.Section(L"Settings"), L"bStartOK", 0);
    mx::PostMessage(frame.Handle(), CMurvexExFrame::kEndOfSession);
    rig.Advance(100);
    EXPECT_EQ(frame.Handle(), nullptr);
    EXPECT_TRUE(rig.Logged(L"[ABORT REQUEST]"));
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Settings"), L"bStartOK"), 2u);
    // The planted position remains: the session's end marks a clean run but skips the layout.
    EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Frame"), L"frame_x"), 7u);
}

TEST(FramePlacement, APlacementIsUsedOnlyWhereSomeScreenShowsIt) {
    struct Case {
        int x, y, cx, cy;
        bool valid;
    };
    // For a 1920 x 1080 desktop, x must stay below 1920 and y below 1080. On the other side an
    // edge at 0 still counts: -1280 + 1280 = 0 is accepted, -1281 + 1280 = -1 is not. A width or
    // height of 0 is refused.
    const Case cases[] = {
        {100, 100, 800, 600, true},  {0, 0, 0, 600, false},        {0, 0, 800, 0, false},
        {1920, 10, 800, 600, false}, {1919, 10, 800, 600, true},   {10, 1080, 800, 600, false},
        {-1280, 0, 1280, 600, true}, {-1281, 0, 1280, 600, false}, {10, -600, 800, 600, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMurvexExFrame::IsPlacementValid(c.x, c.y, c.cx, c.cy, 1920, 1080), c.valid)
            << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
}

TEST(FramePlacement, AMaximisedFrameStoresTheBitAndKeepsItsNormalRectangle) {
    {
        FrameRig rig;
        TestFrame& frame = rig.Create();
        rig.Start();
        rig.Advance(1100, 100); // the show after the placement's restore
        // The rectangle is given by its edges, so the width is 900 - 100 = 800, the value expected
        // for frame_cx.
        mx::MoveTopLevel(frame, {100, 120, 900, 720});
        frame.SavePlacement(false);
        EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Frame"), L"frame_x"), 100u);
        // Maximised after the normal rectangle was stored, so the close has to save the state
        // without the screen-wide size.
        mx::MaximizeTopLevel(frame, true);
        mx::PostMessage(frame.Handle(), mx::WM_CLOSE);
        rig.Advance(100);
        // 16777216 is 1 << 24, a single bit.
        EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Frame"), L"frame_max"), 16777216u);
        EXPECT_EQ(rig.environment.Store().GetDword(rig.Section(L"Frame"), L"frame_cx"), 800u);
        rig.environment.Store().SetDword(rig.Section(L"Start"), L"nStart", 2); // keep the test's placement
    }
}

TEST(FramePlacement, TheSavedPlacementComesBackAtTheNextStartUnlessNoScreenShowsIt) {
    // 300 lies on the screen; 5000 is beyond it, so the frame falls back to left edge 40 and width
    // 1024.
    for (const int x : {300, 5000}) {
        FrameRig rig;
        const std::wstring frameKey = rig.Section(L"Frame");
        rig.environment.Store().SetDword(frameKey, L"frame_x", static_cast<mx::DWORD>(x));
        rig.environment.Store().SetDword(frameKey, L"frame_y", 200);
        rig.environment.Store().SetDword(frameKey, L"frame_cx", 640);
        rig.environment.Store().SetDword(frameKey, L"frame_cy", 480);
        rig.environment.Store().SetDword(frameKey, L"frame_max", 16777216);
        // The stored values have to be in place by now, as the placement is read while the frame
        // is made.
        TestFrame& frame = rig.Create();
        const mx::RECT placed = mx::GetTopLevelRect(frame);
        EXPECT_EQ(placed.left, x == 300 ? 300 : 40) << x;
        EXPECT_EQ(placed.right - placed.left, x == 300 ? 640 : 1024) << x;
        EXPECT_EQ(mx::IsTopLevelMaximized(frame), x == 300) << "maximised from the start when placed";
        // A move during the start must not overwrite the stored placement, or a start cut short
        // would lose it.
        mx::MoveTopLevel(frame, {10, 10, 500, 500});
        EXPECT_NE(rig.environment.Store().GetDword(frameKey, L"frame_x"), 10u) << "no save while starting";
        rig.Start();
        // Undone on purpose, so that the delayed show has something to do. The check after it
        // holds for 5000 too: the stored maximised state is applied even when the rectangle was
        // refused.
        mx::MaximizeTopLevel(frame, false);
        rig.Advance(1100, 100);
        EXPECT_TRUE(mx::IsTopLevelMaximized(frame)) << "shown maximised a second after the restore";
    }
}

TEST(FrameBundle, TwoCoresMakeOneDocumentWithACoreElementEach) {
    FrameRig rig({}, 2);
    TestFrame& frame = rig.Create();
    rig.Start();
    // The space and the umlaut test the file name on its way to the disk and to the outside tool.
    const std::filesystem::path file = rig.environment.folder / "bundle ü.xml";
    const std::string text = frame.SaveSettingsBundle(mx::Utf8ToWide(file.string()));
    // Searching backwards from position 0 can match just there, so this tests the beginning of the
    // text.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
    std::string output;
    // xmllint reads the file as an independent parser, so it has to be installed where the tests
    // run.
    EXPECT_EQ(mx::RunAndRead({"xmllint", "--noout", file.string()}, output, 20000), 0) << output;
    EXPECT_EQ(mx::RunAndRead({"xmllint", "--xpath", "string(/murvex/@cores)", file.string()}, output, 20000),
              0);
    // The tool ends its answer with a line break, which is cut off before comparing.
    EXPECT_EQ(output.substr(0, output.find('\n')), "2");
    // XPath counts elements from 1 while core ids start at 0, so core[1] carries the id 0.
    EXPECT_EQ(
        mx::RunAndRead({"xmllint", "--xpath", "string(/murvex/core[1]/@id)", file.string()}, output, 20000),
        0);
    EXPECT_EQ(output.substr(0, output.find('\n')), "0");
    EXPECT_EQ(
        mx::RunAndRead({"xmllint", "--xpath", "string(/murvex/core[2]/@id)", file.string()}, output, 20000),
        0);
    EXPECT_EQ(output.substr(0, output.find('\n')), "1");
}

TEST(FrameBundle, AStoredEngineStateThatIsNoSettingsTextIsNotApplied) {
    FrameRig rig;
    // "<no" with its NUL: the bytes are there, but they do not form a settings document.
    rig.environment.Store().SetBinary(rig.Section(L"Settings0"), L"engineState", "<no", 4);
    // The Docking key is the witness: it has to survive the start as the sign that the stored
    // state was left unapplied.
    rig.environment.Store().SetDword(rig.Section(L"Docking"), L"kept", 1);
    rig.Create();
    rig.Start();
    EXPECT_TRUE(rig.environment.Store().KeyExists(rig.Section(L"Docking"))) << "nothing was applied";
}

TEST(FrameEvents, AVideoDeviceCommandRebuildsTheMenuAfterItAndTheTitleHalfASecondLater) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    rig.Advance(1100); // the sources have opened
    // Written straight to the store, so the title can become this path just by being read again.
    rig.environment.Store().SetString(rig.Section(L"0\\Settings0"), L"Document", L"/videos/cam.avi");
    mx::Menu& menu = frame.Menu().Bar()->GetMenu();
    const std::size_t popups = menu.Count();
    ASSERT_GT(popups, 0u);
    // One popup is taken out, so a rebuild shows itself by bringing the count back.
    menu.RemoveAt(0);
    // Phase 0 comes before the command is carried out and phase 1 after it. The title is read
    // again after either one, the menu is rebuilt after phase 1.
    frame.OnFrameworkMenu(44950, 0);
    EXPECT_EQ(menu.Count(), popups - 1) << "phase 0 rebuilds nothing";
    rig.Advance(600, 50);
    EXPECT_EQ(rig.document.GetTitle(), L"/videos/cam.avi") << "the title follows 500 ms later";
    // Emptied so that the second update can be told from the first.
    rig.document.SetTitle(L"");
    frame.OnFrameworkMenu(44950, 1);
    // The menu is fetched anew, because a rebuild may replace the object that the earlier
    // reference names.
    EXPECT_EQ(frame.Menu().Bar()->GetMenu().Count(), popups);
    EXPECT_EQ(rig.document.GetTitle(), L"");
    rig.Advance(600, 50);
    EXPECT_EQ(rig.document.GetTitle(), L"/videos/cam.avi");
}

TEST(FrameEvents, TheHistogramPaneFollowsItsFrameworkFlag) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // The edition's histogram pane, docked as a tab of the results group.
    CPropertiesWndBase* pane = frame.Panes().PaneWithRole(CMurvexExPropPack::Role::Histogram);
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->IdText(), L"ID_INFO_WND_HIST");
    ASSERT_NE(pane->Handle(), nullptr);
    CoreRecord& core = *rig.app.m_cores[0];
    // Hidden, shown and hidden again, so both changes are seen whatever the pane's first state
    // was.
    for (const int flag : {0, 1, 0}) {
        PutInt(core, MX_INFO_WND_HIST, flag);
        // The event is sent by hand with the variable already set, since the handler gets the id
        // and has to look the flag up.
        CNewVarEventMX::Dispatch(MX_INFO_WND_HIST, 0, 0);
        // The docking layout and the pane's own flag are kept separately and have to agree after
        // each change.
        EXPECT_EQ(frame.Docking()->IsPaneShown(pane->IdText()), flag != 0) << flag;
        EXPECT_EQ(pane->IsVisibleFlag(), flag != 0);
        EXPECT_FALSE(pane->HasFocus()) << "shown without the focus";
    }
}

TEST(FrameEvents, ALanguageChosenInOneCoreIsTheLanguageOfEveryCore) {
    FrameRig rig({}, 2);
    TestFrame& frame = rig.Create();
    rig.Start();
    // Makes core 1 the one that carried out the command, so core 0 is the one still to be told.
    rig.app.SetCurrentCore(1);
    frame.OnFrameworkMenu(44103, 0);
    // Before the command has taken effect nothing is passed on.
    EXPECT_EQ(Count(rig.Handed(0), 44103), 0);
    frame.OnFrameworkMenu(44103, 1);
    EXPECT_EQ(Count(rig.Handed(0), 44103), 1);
    EXPECT_EQ(Count(rig.Handed(1), 44103), 0) << "the current core has done it already";
}

TEST(FrameEvents, NamedDefaultSetsPauseFrameIntakeUntilTheyAreDone) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // Phase 0 stops the intake and phase 1 resumes it; a phase 1 that did not come would leave the
    // core skipping frames.
    frame.OnFrameworkMenu(44405, 0);
    EXPECT_EQ(Var(*rig.app.m_cores[0], MX_FILTER_SKIP), 1);
    frame.OnFrameworkMenu(44405, 1);
    EXPECT_EQ(Var(*rig.app.m_cores[0], MX_FILTER_SKIP), 0);
}

TEST(FrameEvents, TheSettingsFileCommandsUseTheDialogsAndAnswerCancelWithNothing) {
    FrameRig rig({}, 2);
    TestFrame& frame = rig.Create();
    rig.Start();
    // Drops the dialogs recorded so far, so the count of two below belongs to this test.
    mx::testing::TakeFileDialogsShown();
    // No answer is set, which acts as Cancel: no engine state may be stored.
    frame.OnFrameworkMenu(44002, 1);
    EXPECT_FALSE(rig.environment.Store().GetBinary(rig.Section(L"Settings0"), L"engineState").has_value());
    const std::filesystem::path file = rig.environment.folder / "saved";
    // A path without an extension, to see the default one added.
    mx::testing::SetFileDialogAnswer(mx::Utf8ToWide(file.string()));
    frame.OnFrameworkMenu(44002, 1);
    // The answer is shared by all file dialogs, so it is taken back before another one can use it.
    mx::testing::SetFileDialogAnswer(std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".xml")) << "the default extension";
    EXPECT_TRUE(rig.environment.Store().GetBinary(rig.Section(L"Settings0"), L"engineState").has_value());
    const auto shown = mx::testing::TakeFileDialogsShown();
    // The cancelled dialog counts as well, and its entry is the one examined below.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].flags & mx::OFN_OVERWRITEPROMPT, 0u);
    EXPECT_THAT(shown[0].initialPath, ::testing::EndsWith(L"defaults\\"));
}

} // namespace
