// The engine cores: split cores as children of core 0, the configured number kept within bounds, the
// current core, the number of cores in use written back, the orderly stop done once, and the wait for an
// instance of the same base key that is still closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "MurvexEx/tests/support/RecordingLauncher.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::RecordingLauncher;
using murvex::test::SectionKey;

// Follows the application's list of CoreRecord objects from creation to the orderly stop, and then
// the wait for a closing instance. Results are read from two places: the settings store, which
// holds the configured number and the start mark, and each core's framework variables, read here
// as integers. The fixture makes no core itself, because the command line and the configured
// number have to be in place before CreateCores reads them.
int CoreVar(CoreRecord& core, int id) {
    return core.framework.GetVar(id, 0, mx::VT_INT, 1).intVal();
}

class Cores : public ::testing::Test {
protected:
    Cores() {
        app.SetRegistryKey(L"Test\\Base");
        // Reserved before the first core is made, so that adding cores up to the maximum does not
        // reallocate the vector.
        app.m_cores.reserve(kMaxCores);
    }
    void Configure(int cores) { environment.Store().SetDword(SectionKey(app, L"Settings"), L"cores", cores); }

    AppEnvironment environment;
    CMurvexExApp app;
};

TEST_F(Cores, SplitCoresAreMadeAsChildrenOfCoreZero) {
    app.SetCommandLine(CCmdl({L"/split", L"3"}));
    Configure(2);
    app.CreateCores(1);
    ASSERT_EQ(app.m_cores.size(), 1u);
    EXPECT_EQ(app.CurrentCore(), app.m_cores[0].get());
    EXPECT_EQ(CoreVar(*app.m_cores[0], MX_INFO_CORE_USE), 1);
    // -1 asks for the full number. Core 0 exists already, so two are added; the total of 3 comes
    // from "/split", which beats the configured 2.
    app.CreateCores(-1);
    ASSERT_EQ(app.m_cores.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        CoreRecord& core = *app.m_cores[static_cast<std::size_t>(i)];
        EXPECT_EQ(core.index, i);
        EXPECT_EQ(CoreVar(core, MX_INFO_CORE_ID), i);
        EXPECT_EQ(core.framework.Hub()->Parent(), i == 0 ? nullptr : app.m_cores[0]->framework.Hub()) << i;
        EXPECT_TRUE(core.Log() && core.ftp && core.camera && core.userVars && core.questions) << i;
        // Each core's ftp object has to point at the framework of the same record, not at that of
        // core 0.
        EXPECT_EQ(core.ftp->Engine(), &core.framework);
    }
    EXPECT_EQ(CoreVar(*app.m_cores[2], MX_INFO_CORE_USE), 3) << "the cores made so far";
    EXPECT_EQ(app.CurrentCore(), app.m_cores[0].get());
}

TEST_F(Cores, TheConfiguredNumberOfIndependentCores) {
    struct Case {
        std::vector<std::wstring> tokens;
        int configured;
        std::size_t made;
    };
    // A positive "/split" value wins over the configured number. Without one the configured number
    // counts, raised to at least 1. "-3" is stored as the option "/3" and reads as 0, so the last
    // row falls back to its configured 1.
    const Case cases[] = {
        {{L"/split", L"1"}, 0, 1},
        {{L"/split"}, 2, 2}, // "/split" as the last token
        {{}, -4, 1},
        {{L"/split", L"-3"}, 1, 1},
    };
    for (const Case& c : cases) {
        // A new application for every row, since cores already made would count towards the
        // number; the store is shared and is therefore written again each time.
        CMurvexExApp one;
        one.SetRegistryKey(L"Test\\Base");
        one.m_cores.reserve(kMaxCores);
        one.SetCommandLine(CCmdl(c.tokens));
        // The cast stores -4 as 4294967292. One core is expected all the same, so the value has to
        // be read back as a negative number and not as a huge one.
        environment.Store().SetDword(SectionKey(one, L"Settings"), L"cores",
                                     static_cast<mx::DWORD>(c.configured));
        one.CreateCores(-1);
        ASSERT_EQ(one.m_cores.size(), c.made) << c.configured;
        for (const auto& core : one.m_cores)
            EXPECT_EQ(core->framework.Hub()->Parent(), nullptr);
    }
}

TEST_F(Cores, OnlyAnExistingCoreBecomesCurrent) {
    Configure(2);
    app.CreateCores(-1);
    // Indexes 0 and 1 exist; the refused calls on either side leave the current core at -1.
    EXPECT_FALSE(app.SetCurrentCore(-1));
    EXPECT_FALSE(app.SetCurrentCore(2));
    EXPECT_EQ(app.CurrentCoreIndex(), -1) << "two cores made at once leave the choice to start-up";
    EXPECT_TRUE(app.SetCurrentCore(1));
    // Choosing the core that is already current succeeds too.
    EXPECT_TRUE(app.SetCurrentCore(1));
    EXPECT_EQ(app.CurrentCoreIndex(), 1);
    EXPECT_EQ(app.GetCoreId(), 1) << "the application listens to the current core";
}

TEST_F(Cores, TheNumberOfCoresInUseIsWrittenAndAsksForARestart) {
    CMurvexExDoc document(app);
    app.CreateCores(1);
    CoreRecord& core = *app.m_cores[0];
    const std::wstring settings = SectionKey(app, L"Settings");
    // 1, then 2 (a restart is asked for), then 1 again (the request stands).
    const std::pair<int, int> steps[] = {{1, 0}, {2, 1}, {1, 1}};
    for (const auto& [used, restart] : steps) {
        // OnNewVar is told the variable's id and not its value, so the value has to be in the
        // framework before the call.
        core.framework.PutVar(MX_INFO_CORE_USE, 0, mx::Variant::Int(mx::VT_INT, used), 1);
        app.OnNewVar(MX_INFO_CORE_USE, 0);
        EXPECT_EQ(environment.Store().GetDword(settings, L"cores"), static_cast<mx::DWORD>(used));
        EXPECT_EQ(app.m_bRestartAtExit, restart) << used;
    }
    app.m_bClosing = 1;
    // A 3 that must not reach the store, which keeps the 1 of the last step.
    core.framework.PutVar(MX_INFO_CORE_USE, 0, mx::Variant::Int(mx::VT_INT, 3), 1);
    app.OnNewVar(MX_INFO_CORE_USE, 0);
    EXPECT_EQ(environment.Store().GetDword(settings, L"cores"), 1u) << "nothing while the program closes";
}

TEST_F(Cores, TheOrderlyStopStopsStartedCoresOnce) {
    // Starting a framework needs a window handle, hence the headless window system and the host
    // window.
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    mx::Window host;
    ASSERT_TRUE(host.CreateTopLevel(L"host", {0, 0, 640, 480}));
    Configure(2);
    app.CreateCores(-1);
    ASSERT_NE(app.m_cores[0]->framework.Start(host.Handle()), nullptr);
    // Set by hand because no main frame starts the cores here. Core 1 stays unstarted, to show the
    // difference at the stop.
    app.m_cores[0]->started = 1;
    const std::wstring settings = SectionKey(app, L"Settings");
    {
        RecordingLauncher launcher(app, environment.Store());
        app.StopCores();
        EXPECT_TRUE(app.m_bCoresStopped);
        EXPECT_FALSE(app.m_cores[0]->Log()) << "a started core's log goes with the stop";
        EXPECT_TRUE(app.m_cores[1]->Log()) << "a core never started keeps its objects until the exit";
        EXPECT_EQ(environment.Store().GetDword(settings, L"bStartOK"), 2u);
        // A marker value: a second stop that wrote its 2 again would replace the 7.
        environment.Store().SetDword(settings, L"bStartOK", 7);
        app.StopCores();
        EXPECT_EQ(environment.Store().GetDword(settings, L"bStartOK"), 7u) << "written once";
        const std::vector<RecordingLauncher::Seen> seen = launcher.Take();
        ASSERT_EQ(seen.size(), 2u) << "each stop tells the launcher";
        EXPECT_EQ(seen[0].code, LauncherLink::kLeave);
        EXPECT_EQ(seen[1].code, LauncherLink::kLeave);
    }
    EXPECT_EQ(CoreVar(*app.m_cores[1], MX_VAR_STOP_RQST), 1) << "every core is halted";
    // The cores go first, while the window that core 0 was started on still exists; the window
    // system ends last.
    app.m_cores.clear();
    host.Destroy();
    mx::StopWindowSystem();
}

TEST_F(Cores, OpeningADocumentInACoreIsLogged) {
    app.CreateCores(1);
    app.OpenDocumentInCore(0, L"/clips/a b.avi");
    // Core 4 does not exist: the call returns 0 and writes no line, so the last two lines below
    // still belong to the call before it.
    EXPECT_EQ(app.OpenDocumentInCore(4, L"x.avi"), 0);
    const std::vector<std::wstring> lines = murvex::test::LogLines(*app.m_cores[0]->Log());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], L"OPEN\t/clips/a b.avi");
    // Core index 0 appears as "core 1" in the text.
    EXPECT_EQ(lines.back(), L"(core 1) [[video] \"/clips/a b.avi\" cannot be played]")
        << "the file is not there";
}

TEST_F(Cores, AStartWaitsWhileAnInstanceOfItsBaseKeyIsClosing) {
    mx::test::ManualClockScope clock;
    app.CreateCores(1);
    app.m_strRegBase = L"Test\\Base";
    // The mutex name is built from the base key with its backslash turned into an underscore:
    // Test\Base gives Test_Base.
    mx::NamedMutex closing(L"Global\\Murvex_Test_Base");
    ASSERT_EQ(closing.Wait(0), mx::NamedMutex::WaitResult::Acquired);
    CMxLogStorage& log = *app.m_cores[0]->Log();
    // Lines written while the core was made are left out of the later comparison.
    const std::size_t before = murvex::test::LogLines(log).size();
    const std::uint64_t start = mx::GetTickCount64();
    std::atomic<bool> done{false};
    // The wait runs on its own thread because it blocks on the manual clock, which this thread has
    // to move.
    std::thread starting([&] {
        app.AcquireInstanceMutex(false);
        done = true;
    });
    // Each attempt writes its line and sleeps 500 ms of the clock.
    std::size_t seen = before;
    // While new lines keep coming the clock stays put. It moves 500 ms when nothing has been added
    // since the last look, and the real 1 ms pause lets the other thread run.
    while (!done) {
        if (murvex::test::LogLines(log).size() != seen) {
            seen = murvex::test::LogLines(log).size();
            continue;
        }
        clock.clock.AdvanceMs(500);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    starting.join();
    const std::vector<std::wstring> lines = murvex::test::LogLines(log);
    // Fifty attempts of 500 ms make 25 s, after which the start goes on although the mutex is
    // still held. The elapsed time is tested as a minimum, since the loop may move the clock once
    // more than needed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), L"WAIT FOR CLOSE"), 50);
    EXPECT_GE(mx::GetTickCount64() - start, 25000u);

    closing.Release();
    app.AcquireInstanceMutex(false);
    EXPECT_EQ(murvex::test::LogLines(log).size(), lines.size()) << "free at once";
    app.AcquireInstanceMutex(true);
    // After the call with true the test's own mutex object can no longer get the name.
    EXPECT_EQ(closing.Wait(0), mx::NamedMutex::WaitResult::Timeout) << "held until the process ends";
}

} // namespace
