// The hub's start and stop with the framework main window on the headless window system: cores counted
// across the process, the options Start applies, the start-up hold, the bounded message pump, the frame
// timers (devices, the control file, the close rules) and document opening.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/DelayedOpen.h"
#include "MxEngineEx/include/SettingsTransfer.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/process/tests/RecordingOpener.h"
#include "platform/window/WindowSystem.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every framework event of one core, in order.
class EventLog : public CNewVarEvent {
public:
    // Registers on construction and signs off in the destructor, so events are recorded exactly
    // while the object lives. Tests create it at the point from which they want to hear.
    EventLog() { Listen(); }
    ~EventLog() override { StopListening(); }
    // Locked, since the test reads the list through Take and Heard while events may come from
    // another thread.
    void OnNewVar(int id, int index) override {
        std::lock_guard lock(mutex);
        events.emplace_back(id, index);
    }
    // Ties the listener to no single core: with this -1 the tests hear events of core 0 and of
    // core 1.
    int GetCoreId() override { return -1; }
    // Empties the list, so each call returns what came since the last one. Heard leaves the
    // entries in place.
    std::vector<std::pair<int, int>> Take() {
        std::lock_guard lock(mutex);
        return std::move(events);
    }
    bool Heard(int id) {
        std::lock_guard lock(mutex);
        return std::any_of(events.begin(), events.end(), [id](const auto& e) { return e.first == id; });
    }

    std::mutex mutex;
    std::vector<std::pair<int, int>> events;
};

// The messages a probe window was handed.
std::size_t Messages(const mx::test::ProbeWindow& window) {
    // The window's log is text; lines with " message " in them are counted as messages and others
    // are passed over.
    return static_cast<std::size_t>(
        std::count_if(window.Log().begin(), window.Log().end(),
                      [](const std::string& line) { return line.find(" message ") != std::string::npos; }));
}

class StartStop : public HeadlessCore {
protected:
    // A core with the host's command line.
    struct Core {
        Core(int index, std::vector<std::wstring> commandLine)
            : facade(index, 0), base(std::move(commandLine)) {
            // The command line reaches the hub through this part, so it is connected here, before
            // a test calls Start.
            base.Connect(&facade);
            facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, index), 1);
        }
        // A test that ended early still stops its core.
        ~Core() {
            // A test that stopped its core has no frame left, and Stop is not repeated. The body
            // runs before `base` and `facade` are destroyed, so both still serve the stop.
            if (Hub().frame)
                facade.Stop();
        }
        CMxExApp& Hub() { return *facade.Hub(); }

        CMxEngineEx21 facade;
        TestHostBase base;
    };
};

TEST_F(StartStop, TwoCoresAndOnlyTheLastStopEndsTheEngineForGood) {
    Core first(0, {});
    Core second(1, {});
    const mx::HWND a = Start(first.facade);
    const mx::HWND b = Start(second.facade);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mx::Window::FromHandle(a)->Parent(), &host) << "inside the host's window";
    EXPECT_FALSE(mx::Window::FromHandle(a)->IsVisible()) << "the host shows it where it wants";
    EXPECT_EQ(first.facade.GetWindow(), a);
    EXPECT_TRUE(first.facade.IsStarted());
    EXPECT_EQ(CMxExApp::StartedInstanceCount(), 2);

    first.facade.Stop();
    EXPECT_EQ(CMxExApp::StartedInstanceCount(), 1) << "the engine of the other core runs on";
    EXPECT_EQ(first.facade.GetWindow(), nullptr);
    EXPECT_FALSE(mx::IsWindow(a));
    // So the flag does not tell whether a core is running; the instance count and the window do.
    EXPECT_TRUE(first.facade.IsStarted()) << "the started flag stays";
    // The count stays at 1, which shows that a core gives up its share of the engine once, however
    // often it is stopped.
    first.facade.Stop();
    EXPECT_EQ(CMxExApp::StartedInstanceCount(), 1) << "a second stop ends nothing under the running core";
    second.facade.Stop();
    EXPECT_EQ(CMxExApp::StartedInstanceCount(), 0);

    // A core starts again after its stop.
    ASSERT_NE(Start(first.facade), nullptr);
    // The count had gone down to 0 before, so the engine is brought up anew and not just joined.
    EXPECT_EQ(CMxExApp::StartedInstanceCount(), 1);
    first.facade.Stop();
}

// The main window's end asks the engine to skip frames and stop; a core started again works as the first
// time.
TEST_F(StartStop, ACoreStartedAgainTakesItsFramesAsTheFirstTime) {
    Core core(0, {});
    CMxExApp& hub = core.Hub();
    // PCM, one channel, 22050 samples and so 44100 bytes per second, 2 bytes per sample, 16 bits.
    mx::WAVEFORMATEX format{1, 1, 22050, 44100, 2, 16, 0};
    std::vector<unsigned char> samples(64, 0x55);
    // 32 by 24 pixels of 3 bytes, matching the width, height and 24 bits passed to AddImage.
    std::vector<unsigned char> frame(32 * 24 * 3, 0x80);
    for (int run = 0; run < 2; ++run) {
        ASSERT_NE(Start(core.facade), nullptr) << run;
        Advance(300); // past the start-up hold
        // Stop leaves the skip flag at 1, as the end of the loop checks, so in the second run
        // these lines show that Start took it back. Otherwise AddImage would be asked of an engine
        // told to skip.
        EXPECT_EQ(hub.engine.GetI1(MX_FILTER_SKIP), 0) << run;
        EXPECT_EQ(hub.engine.GetI1(MX_VAR_STOP_RQST), 0) << run;
        EXPECT_TRUE(hub.engine.AddImage(frame.data(), 32, 24, 24, 0.04 * run)) << "the frame of run " << run;
        // The time is 1.5 in the first run and 2.5 in the second, so the first run's value cannot
        // pass for the second's.
        hub.defaultBase.OnAudioFrame(1.5 + run, samples.data(), 64, &format);
        EXPECT_EQ(hub.video.lastAudioTime.load(), 1.5 + run) << "the sound of run " << run << " is taken";
        Stop(core.facade);
        EXPECT_EQ(hub.engine.GetI1(MX_FILTER_SKIP), 1) << run;
    }
}

TEST_F(StartStop, TheCopyNumberGivesTheVersionAndThePortOfTheNetworkLinks) {
    struct Case {
        int core;
        std::vector<std::wstring> commandLine;
        int version;
        int port;
    };
    // The port is 15223 plus the core number plus the copy number: core 2 as copy 3 gets 15228.
    // The version is the copy number if there is one, otherwise the core number plus 1, so core 2
    // gives 3 with and without /copy 3.
    const Case cases[] = {
        {0, {}, 1, 15223},
        {2, {}, 3, 15225},
        {0, {L"/copy", L"3"}, 3, 15226},
        {2, {L"/copy", L"3"}, 3, 15228},
        {0, {L"/copy"}, 1, 15223}, // no value: no copy
    };
    for (const Case& c : cases) {
        Core core(c.core, c.commandLine);
        ASSERT_NE(Start(core.facade), nullptr);
        EXPECT_EQ(VariantToInt(core.facade.GetVar(10156, 0, mx::VT_INT, 1)), c.version) << c.core;
        EXPECT_EQ(core.Hub().netStatus.localPortTcp.load(), c.port) << c.core;
        core.facade.Stop();
    }
}

// A delayed opening waits for a data-write thread that never ends: the stop waits for it only so long.
TEST_F(StartStop, AStopGoesOnAfterItsWaitForADelayedOpeningAndSaysSo) {
    // Declared before the core, so it is still there to record the file that is opened after the
    // stop.
    mx::test::RecordingOpener opener;
    Core core(0, {});
    ASSERT_NE(Start(core.facade), nullptr);
    int writer = 0;
    // A non-null pointer stands for a thread that still writes. The address of `writer` serves as
    // one; nothing is read through it here.
    const auto dataWriteThread = std::make_shared<std::atomic<void*>>(&writer);
    // The pending openings are counted beyond this core, so the test waits for the count to return
    // to this value and not to 0.
    const int before = PendingDelayedOpens();
    ShellExecuteDelayed(dataWriteThread, 0, nullptr, L"open", L"/reports/late.html");
    mx::test::EventLogCapture reports;
    // The clock moves while the stop sleeps on it.
    std::atomic<bool> stopped{false};
    // Stop blocks this thread while it sleeps on the manual clock, so another thread has to move
    // the time: 10 ms on the clock for every 200 microseconds or so of real time.
    std::thread ticker([&] {
        while (!stopped.load()) {
            clock.clock.AdvanceMs(10);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const std::uint64_t stopBegan = mx::GetTickCount64();
    core.facade.Stop();
    const std::uint64_t stopTook = mx::GetTickCount64() - stopBegan;
    stopped.store(true);
    ticker.join();
    EXPECT_GE(stopTook, CMxExApp::kStopWaitMs);
    // The clock runs on in steps while the stop does its other work, so it cannot end exactly at
    // the limit. Twice the limit still shows that it waited once.
    EXPECT_LT(stopTook, 2 * CMxExApp::kStopWaitMs);
    EXPECT_EQ(core.facade.GetWindow(), nullptr) << "the stop went on to the end";
    EXPECT_THAT(reports.Take(), ::testing::Contains(HasSubstr("1 delayed file openings still wait")));
    // Once the thread ends, the file still opens.
    dataWriteThread->store(nullptr);
    // The waiting side looks again as the clock moves, so the time is advanced until its entry is
    // gone.
    while (PendingDelayedOpens() != before) {
        clock.clock.AdvanceMs(50);
        std::this_thread::yield();
    }
    EXPECT_THAT(opener.NextArguments(), ElementsAre("/reports/late.html"));
}

// Applied once at the start: what is changed later stays changed, whatever frames come.
TEST_F(StartStop, TheSetOptionsWriteTheirVariablesAtTheStart) {
    // Of the six options three take effect. MX_VAR_K=1=2, the unknown tag and the last /setI
    // without a value are passed over and do not keep the others from being applied.
    Core core(0, {L"/setI", L"MX_VAR_K=3", L"/setF", L"MX_FILTER_CROPF=0.25", L"/setF", L"MX_VAR_K=1=2",
                  L"/setI", L"NO_SUCH_TAG=5", L"/setI", L"MX_FILTER_RESIZE=200", L"/setI"});
    ASSERT_NE(Start(core.facade), nullptr);
    CMxExEngine& engine = core.Hub().engine;
    EXPECT_FLOAT_EQ(engine.GetF1(MX_VAR_K), 3.0f) << "the argument with two \"=\" is left out";
    EXPECT_FLOAT_EQ(engine.GetF1(MX_FILTER_CROPF), 0.25f);
    EXPECT_EQ(engine.GetI1(MX_FILTER_RESIZE), 200);
    // Overwrites the 200 from the command line. The frame events and timer ticks below would bring
    // it back if the options were applied more than once.
    engine.PutI1(MX_FILTER_RESIZE, 320);
    for (int frame = 1; frame <= 3; ++frame) {
        engine.PutI1(MX_VAR_NFRAME, frame);
        core.Hub().frame->OnNewVar(MX_VAR_NFRAME, 0);
        Advance(100);
    }
    EXPECT_EQ(engine.GetI1(MX_FILTER_RESIZE), 320);
    core.facade.Stop();
}

// Hooks into the start: Start asks the host for its options, and each question raises an event
// from within it.
class StartListener : public TestHostBase {
public:
    bool IsOptionSet(const wchar_t* name, int count) override {
        // An event raised while the start runs.
        if (app != nullptr)
            app->OnNewVar(100, 0);
        return TestHostBase::IsOptionSet(name, count);
    }
    void OnNewVar(int id, int) override { heard.push_back(id); }
    std::vector<int> heard;
};

TEST_F(StartStop, EventsDuringTheStartAreNotForwarded) {
    CMxEngineEx21 facade(0, 0);
    StartListener listener;
    listener.Connect(&facade);
    ASSERT_NE(Start(facade), nullptr);
    // The hook raised 100 during the start. The same event sent afterwards does arrive, so its
    // absence here is not for want of a connection.
    EXPECT_THAT(listener.heard, ::testing::Not(::testing::Contains(100)));
    facade.Hub()->OnNewVar(100, 0);
    EXPECT_THAT(listener.heard, ::testing::Contains(100));
    facade.Stop();
}

TEST_F(StartStop, AStartOffTheGuiThreadMakesNoWindowAndSaysWhy) {
    mx::test::EventLogCapture reports;
    CMxEngineEx21 facade(0, 0);
    // Set to a non-null value, so the null checked below must come from Start.
    mx::HWND window = reinterpret_cast<mx::HWND>(1);
    // Joined at once, so the two threads do not run side by side and `window` can be read without
    // a lock.
    std::thread([&] { window = facade.Start(host.Handle()); }).join();
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(CMxExApp::StartedInstanceCount(), 0) << "the failed start has been stopped";
    EXPECT_EQ(facade.GetWindow(), nullptr);
    EXPECT_THAT(reports.Take(), ::testing::Contains(HasSubstr("not called on the GUI thread")));
}

// A plain TEST in a suite of its own, without the fixture that supplies the headless window system
// and the host window.
TEST(StartStopWithoutWindows, WithoutAWindowSystemStartSaysSo) {
    mx::test::EventLogCapture reports;
    CMxEngineEx21 facade(0, 0);
    EXPECT_EQ(facade.Start(nullptr), nullptr);
    EXPECT_EQ(CMxExApp::StartedInstanceCount(), 0);
    EXPECT_THAT(reports.Take(), ::testing::Contains(HasSubstr("no window system")));
}

TEST_F(StartStop, TheFirstTwoHundredMillisecondsHoldTheFramesAndATickDuringAStartDoesNothing) {
    Core core(0, {});
    ASSERT_NE(Start(core.facade), nullptr);
    CMxExApp& hub = core.Hub();
    EXPECT_EQ(hub.halt.load(), 1);
    // Raised by hand to look like a start in progress. 300 ms go by, more than the hold lasts, but
    // no tick is allowed to end it.
    hub.startInProgress.fetch_add(1);
    Advance(300);
    EXPECT_EQ(hub.halt.load(), 1) << "no tick while a start runs";
    hub.startInProgress.fetch_sub(1);
    // With the counter back, the next ticks end the hold.
    Advance(200);
    EXPECT_EQ(hub.halt.load(), 0);
    // The question window's first load goes through the picture loader, whose load holds the tick off.
    WaitForThePictureLoader(hub);
    Advance(100);
    EXPECT_EQ(hub.frameWindow.load(), 1) << "the housekeeping tick runs";
    core.facade.Stop();
}

TEST_F(StartStop, TheBoundedPumpStopsAfter502MessagesOrAtAClose) {
    Core core(0, {});
    ASSERT_NE(Start(core.facade), nullptr);
    mx::Window* frame = mx::Window::FromHandle(core.facade.GetWindow());
    mx::test::ProbeWindow child("child");
    ASSERT_TRUE(child.Create(frame, {0, 0, 10, 10}));
    // More messages than one call of the pump may handle: 502 of the 600 are delivered and 98 stay
    // in the queue for the ordinary loop.
    for (int i = 0; i < 600; ++i)
        mx::PostMessage(child.Handle(), mx::WM_USER + 5, static_cast<mx::WPARAM>(i));
    core.Hub().defaultBase.ProcessMessages();
    EXPECT_EQ(Messages(child), 502u);
    child.ClearLog();
    mx::ProcessPendingMessages();
    ASSERT_EQ(Messages(child), 98u);
    child.ClearLog();

    for (int i = 0; i < 10; ++i)
        mx::PostMessage(child.Handle(), mx::WM_USER + 5, static_cast<mx::WPARAM>(i));
    mx::PostMessage(frame->Handle(), mx::WM_CLOSE);
    // Posted behind the close, so it shows where the pump stops: the ten messages ahead of the
    // close arrive, this one does not.
    mx::PostMessage(child.Handle(), mx::WM_USER + 6);
    core.Hub().defaultBase.ProcessMessages();
    EXPECT_EQ(Messages(child), 10u);
    EXPECT_TRUE(mx::IsWindow(frame->Handle())) << "the close is taken off, not carried out";

    // The host pumps now: Stop leaves the window to it.
    core.facade.Stop();
    EXPECT_NE(core.facade.GetWindow(), nullptr);
}

TEST_F(StartStop, TheCameraOptionOpensItsDeviceFiveSecondsAfterTheStart) {
    Core core(0, {L"/camera", L"2"});
    mx::test::TempFolder folder;
    std::unique_ptr<mx::SettingsStore> store =
        mx::SettingsStore::Open((folder / "store.db").string(), mx::StoreAccess::ReadWrite, nullptr);
    TestHostReg settings(0, store.get());
    settings.Connect(&core.facade);
    // A document left from an earlier run. The camera option takes precedence, so Start has to
    // drop it.
    core.Hub().StoreDocument(L"old.avi");
    EventLog events;
    ASSERT_NE(Start(core.facade), nullptr);
    EXPECT_EQ(core.Hub().CurrentDocument(), L"") << "the stored document is dropped";
    EXPECT_EQ(core.Hub().GetDocument(), L"*null");
    // The timer was set while Start ran.
    ASSERT_LT(startDuration, 4000u);
    // The timer was set at an unknown moment within Start. This goes to 10 ms before the earliest
    // time it can fire: if Start took 300 ms, 4690 more make 4990 since it began.
    Advance(5000 - startDuration - 10);
    EXPECT_FALSE(events.Heard(44200));
    events.Take();
    // Now past the latest possible time: with the same 300 ms, 5310 since Start began, against
    // 5300 for a timer set at its very end.
    Advance(startDuration + 20);
    EXPECT_THAT(events.Take(), ::testing::Contains(std::pair{44200, 0}));
    Advance(5000);
    EXPECT_FALSE(events.Heard(44200)) << "once";
    // The engine saves its settings during Stop, so the transaction is opened before and committed
    // after it.
    mx::SettingsStore::Transaction transaction = store->Begin();
    core.facade.Stop();
    EXPECT_TRUE(transaction.Commit());

    mx::test::EventLogCapture reports;
    // 105 lies outside the range of device numbers. The start still succeeds, and the option is
    // refused with a report.
    Core wrong(0, {L"/camera", L"105"});
    ASSERT_NE(Start(wrong.facade), nullptr);
    EXPECT_THAT(reports.Take(), ::testing::Contains(HasSubstr("from 1 to 100")));
    wrong.facade.Stop();
}

TEST_F(StartStop, TheControlFileIsCarriedOutByTheFramesTimer) {
    mx::test::TempFolder folder;
    const std::filesystem::path file = folder / "control.xml";
    Core core(0, {L"/control_file", file.wstring()});
    ASSERT_NE(Start(core.facade), nullptr);
    Advance(300); // timer 116 starts with the end of the start-up hold
    // Right content under the wrong root element: it is not carried out, and the file is not
    // deleted.
    std::ofstream(file) << "<settings><set id=\"77\" type=\"int\">1</set></settings>";
    Advance(400);
    EXPECT_TRUE(std::filesystem::exists(file)) << "another root stays";
    // Opening the file for writing replaces its content. With the root mx_set the next tick
    // applies it and removes the file, so a command is carried out once.
    std::ofstream(file) << "<mx_set><set id=\"77\" type=\"int\">1</set></mx_set>";
    Advance(200);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The effect of id 77 in the file, seen in the engine variable.
    EXPECT_EQ(core.facade.GetEngine()->GetI1(MX_FILTER_PAUSE), 1);
    core.facade.Stop();
}

// A session database that has written its files.
class FinishedDatabase : public CMxEngineExDatabaseInterface {
public:
    bool IsStarted() override { return running; }
    unsigned GetLastSessionFiles(int, wchar_t*, int) override { return 1; }
    bool running = false;
};

TEST_F(StartStop, TheCloseRulesAskTheHostToClose) {
    // The close options are kept for the whole process, so they are reset before, between and
    // after the two parts. Otherwise /stop1 would still be in force for /measure.
    CMxExFrame::ResetProcessOptionsForTesting();
    {
        Core core(0, {L"/stop1"});
        ASSERT_NE(Start(core.facade), nullptr);
        CMxExApp& hub = core.Hub();
        TestCapWnd capture;
        // A file that plays and is shown holds back the close of /stop1, even over three seconds
        // of ticks.
        capture.Change([](TestCapWnd::Answers& answers) { answers.playingFile = answers.previewing = true; });
        hub.video.SetCapWndForTesting(&capture);
        Advance(3000);
        EXPECT_EQ(hub.closeRequests.load(), 0) << "not while the file plays";
        capture.Change(
            [](TestCapWnd::Answers& answers) { answers.playingFile = answers.previewing = false; });
        Advance(1000);
        EXPECT_EQ(hub.closeRequests.load(), 1);
        // The close request also raises the process-wide transfer count, which is why it is set
        // back to 0 after each part.
        EXPECT_EQ(SettingsTransfers().load(), 1);
        // Frames are held again once the close has been asked for.
        EXPECT_EQ(hub.halt.load(), 1);
        Advance(2000);
        EXPECT_EQ(hub.closeRequests.load(), 1) << "once";
        // `capture` is declared after `core` and destroyed before it, so the hub must let go of
        // the pointer first.
        hub.video.SetCapWndForTesting(nullptr);
        core.facade.Stop();
    }
    SettingsTransfers().store(0);
    CMxExFrame::ResetProcessOptionsForTesting();
    {
        Core core(0, {L"/measure"});
        FinishedDatabase database;
        database.Connect(&core.facade);
        ASSERT_NE(Start(core.facade), nullptr);
        CMxExApp& hub = core.Hub();
        // The rule wants more than 30 seconds of video: exactly 30 is not enough, 31 is.
        hub.video.lastVideoTime.store(30.0); // the time of the last video frame
        Advance(2000);
        EXPECT_EQ(hub.closeRequests.load(), 0) << "30 s of video are not enough";
        hub.video.lastVideoTime.store(31.0);
        database.running = true;
        Advance(1000);
        EXPECT_EQ(hub.closeRequests.load(), 0) << "a session still runs";
        // The last condition. With enough video, a finished session and a session file present,
        // the next ticks ask for the close.
        database.running = false;
        Advance(1000);
        EXPECT_EQ(hub.closeRequests.load(), 1);
        core.facade.Stop();
    }
    SettingsTransfers().store(0);
    CMxExFrame::ResetProcessOptionsForTesting();
}

TEST(DocumentKinds, WhatADocumentTextNames) {
    mx::test::TempFolder folder;
    // Writes the file and returns its full path, as a document text would name it.
    const auto file = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return (folder / name).wstring();
    };
    const std::wstring questions = file("test.LDQ", "<ld><q/></ld>");
    const std::wstring otherRoot = file("other.ldq", "<questions/>");
    // A well-formed question file of 1000009 bytes, refused for its size alone: its root is the
    // same as that of the accepted one.
    const std::wstring large = file("large.ldq", "<ld>" + std::string(1000000, ' ') + "</ld>");
    const std::wstring broken = file("broken.ldq", "<ld>");
    // Empty, yet it counts as a video: the extension decides, in either case, provided the file
    // exists. The missing .avi below is Other.
    const std::wstring clip = file("clip.MP4", "");
    struct Case {
        std::wstring text;
        DocumentKind kind;
    };
    // Question files need the extension, the root "ld", well-formed text and a moderate size.
    // Stream addresses are known by their scheme, and an "*options" tail is ignored for the kind.
    // Letter case does not matter for extension, scheme and tail, but it does for "*VIDEO:".
    const Case cases[] = {
        {questions, DocumentKind::QuestionFile},
        {otherRoot, DocumentKind::Other},
        {large, DocumentKind::Other},
        {broken, DocumentKind::Other},
        {L"RTSP://camera/stream *options rtsp_transport=tcp", DocumentKind::Video},
        {L"http://camera/mjpeg", DocumentKind::Video},
        {clip, DocumentKind::Video},
        {clip + L" *OPTIONS loop", DocumentKind::Video},
        {(folder / "missing.avi").wstring(), DocumentKind::Other},
        {L"*VIDEO:*menu*00", DocumentKind::Device},
        {L"*video:*menu*00", DocumentKind::Other},
        {L"", DocumentKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyDocument(c.text), c.kind) << mx::WideToUtf8(c.text);
}

// Gives the document tests a settings store in a folder of their own. `folder` is declared before
// `store`, so the folder outlives the open database in it.
class Documents : public StartStop {
protected:
    Documents() {
        std::string error;
        store = mx::SettingsStore::Open((folder / "store.db").string(), mx::StoreAccess::ReadWrite, &error);
        EXPECT_NE(store, nullptr) << error;
    }

    mx::test::TempFolder folder;
    std::unique_ptr<mx::SettingsStore> store;
};

TEST_F(Documents, OpeningAskedForAnnouncesItselfAndClearsAStoredDocumentNoPartTakes) {
    Core core(1, {});
    TestHostReg settings(1, store.get());
    settings.Connect(&core.facade);
    CMxExApp& hub = core.Hub();
    ASSERT_NE(Start(core.facade), nullptr);
    // Created after the start, so that the start's own events are not in the list.
    EventLog events;
    hub.StoreDocument(L"something");
    core.facade.OpenDocument(L"*");
    EXPECT_EQ(hub.CurrentDocument(), L"") << "the stored text named nothing";
    std::vector<std::pair<int, int>> announced = events.Take();
    // The opening pauses and resumes the engine. Those events are taken out, so the order of the
    // four announcements is compared by itself and the pause is checked by its final value.
    std::erase_if(announced, [](const auto& event) { return event.first == MX_FILTER_PAUSE; });
    EXPECT_THAT(announced, ElementsAre(std::pair{10141, 57601}, std::pair{44200, 0}, std::pair{10060, 0},
                                       std::pair{10063, 0}));
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 0) << "paused while it opens, then not";

    hub.StoreDocument(L"something");
    // While this lock is set, an opening asked for without a document leaves the stored text
    // alone, unlike the one above. A question file named outright is still opened further down.
    hub.Var().PutVarInt(10057, 0, 1); // the camera is locked
    core.facade.OpenDocument(nullptr);
    EXPECT_EQ(hub.CurrentDocument(), L"something");

    std::ofstream(folder / "q.ldq") << "<ld/>";
    core.facade.OpenDocument((folder / "q.ldq").wstring().c_str());
    EXPECT_EQ(hub.ld.QuestionFilePath(), (folder / "q.ldq").wstring());
    // Drops the events of the question file, so that whatever the next call raised would stand
    // out.
    events.Take();
    hub.stopping.store(true);
    core.facade.OpenDocument(L"*");
    EXPECT_TRUE(events.Take().empty()) << "nothing while the hub stops";
    hub.stopping.store(false);
    // The engine saves its settings as it stops: in one store transaction, as the host's saves are.
    mx::SettingsStore::Transaction transaction = store->Begin();
    core.facade.Stop();
    EXPECT_TRUE(transaction.Commit());
}

TEST_F(Documents, TheCropFileOfAVideoAndTheResizeOption) {
    const std::wstring video = (folder / "clip.avi").wstring();
    std::ofstream(folder / "clip.avi") << "";
    // The star in the crop option is replaced by the path of the video: clip.avi looks for
    // clip.avi.crop. The core is not started; OpenDocument works here without it.
    Core core(0, {L"/crop_file", L"*.crop", L"/resize", L"320"});
    CMxExApp& hub = core.Hub();
    struct Case {
        std::string line;
        bool applied;
    };
    // Tab-separated: a name, then x, y, width and height of the area, then width and height of the
    // picture. Text after the first line is ignored. A missing height or a width of 0, by which
    // nothing can be divided, makes the line unusable.
    const Case cases[] = {
        {"face\t100\t50\t64\t48\t640\t480\r\nsecond line", true},
        {"face\t100\t50\t64\t48\t640", false},
        {"face\t100\t50\t64\t48\t0\t480", false},
    };
    for (const Case& c : cases) {
        // Fractions of a picture stay far below 9, so a 9 read back means that the crop was not
        // touched. It is set again for each case because the first one does change it.
        hub.engine.PutF(MX_FILTER_CROPF, 9, 9);
        std::ofstream(folder / "clip.avi.crop") << c.line;
        core.facade.OpenDocument(video.c_str());
        float a = 0;
        float b = 0;
        hub.engine.GetF(MX_FILTER_CROPF, a, b);
        if (!c.applied) {
            EXPECT_EQ(a, 9) << c.line;
            continue;
        }
        // The crop is larger than the area in the file: 112 for a width of 64, and 88 for a height
        // of 48, as fractions of 640 and 480.
        EXPECT_FLOAT_EQ(a, 112.0f / 640);
        EXPECT_FLOAT_EQ(b, 88.0f / 480);
        hub.engine.GetF(MX_FILTER_CROPF_POS, a, b);
        // The position is the centre of the area: 100 + 64 / 2 = 132 and 50 + 48 / 2 = 74.
        EXPECT_FLOAT_EQ(a, 132.0f / 640);
        EXPECT_FLOAT_EQ(b, 74.0f / 480);
    }
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_RESIZE), 320);
    // The option is still set but its file is gone: opening the same video again must leave the
    // crop as it is.
    std::filesystem::remove(folder / "clip.avi.crop");
    hub.engine.PutF(MX_FILTER_CROPF, 9, 9);
    core.facade.OpenDocument(video.c_str());
    EXPECT_EQ(hub.engine.GetF1(MX_FILTER_CROPF), 9) << "no crop file";
}

} // namespace
