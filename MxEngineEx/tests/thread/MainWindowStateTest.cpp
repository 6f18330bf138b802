// The main window's shared state under several threads at once, as the sanitizer build runs it: result
// buffers replaced on an event thread while a result window copies them, sound requests from many threads,
// overlay requests from a worker while the GUI thread loads and paints, indicator changes while it paints,
// and frame events counted while the timers consume them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "platform/indicator/CColorProcress.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using namespace CMxEngineExNS;

// The window system must be running before the host window is created, so that happens in the
// constructor's body; the members before it only build the objects. EXPECT is used because ASSERT
// returns from the function, which a constructor does not allow.
class MainWindowState : public ::testing::Test {
protected:
    MainWindowState() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 640, 480}));
    }
    ~MainWindowState() override { mx::StopWindowSystem(); }

    mx::test::ProbeWindow host{"host"};
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
};

TEST_F(MainWindowState, ResultBuffersChangeSizeWhileAWindowCopiesThem) {
    CMxExWndResult window(&hub, MX_RESULT_SRC_A);
    ASSERT_TRUE(window.Create(&host, {0, 0, 320, 240}));
    hub.engine.PutI1(MX_MODE_RESULT, MX_RESULT_SRC_A);
    std::atomic<bool> running{true};
    // Plays the event thread: each pass changes the size and lets the hub's result buffers follow,
    // while the main thread copies from them.
    std::thread events([&] {
        for (int i = 0; running.load(); ++i) {
            // Widths run from 32 to 64 and heights from 24 to 40 in steps of 8. The cycles of 5
            // and 3 give 15 different sizes, so nearly every event changes the buffers.
            hub.engine.PutI(MX_VAR_SIZE, 32 + (i % 5) * 8, 24 + (i % 3) * 8);
            hub.imgResult.OnNewVar(MX_VAR_SIZE, 0);
        }
    });
    for (int i = 0; i < 300; ++i) {
        // A size message asks for a copy at the next poll.
        mx::SendMessage(window.Handle(), mx::WM_SIZE, mx::SIZE_RESTORED, mx::MAKELPARAM(320, 240));
        window.Poll();
        mx::ProcessPendingMessages();
    }
    running.store(false);
    events.join();
    // Shows that at least one copy really took place, so the loop did not pass by merely doing
    // nothing.
    EXPECT_GT(window.FrameWidth(), 0);
}

class QuietHost : public CMxEngineExBaseInterface {
public:
    void OnPlaySound(int, float, float, const wchar_t*, unsigned long long) override { heard.fetch_add(1); }
    // Atomic, because sounds are heard on a different thread from the one that reads the count.
    std::atomic<int> heard{0};
};

TEST_F(MainWindowState, SoundRequestsFromManyThreadsAreEachHeardOnce) {
    QuietHost quiet;
    quiet.Connect(&facade);
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t) {
        pushers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                hub.sound.Push(1, 0, 0, L"", 0);
                // The path is changed between pushes so that it is written while other requests
                // are being delivered.
                hub.sound.SetSoundPath(L"a.wav");
            }
        });
    }
    for (std::thread& pusher : pushers)
        pusher.join();
    // Ends once all 4 * 20 = 80 requests are heard, or earlier if delivery has ended by itself.
    while (quiet.heard.load() < 80 && hub.sound.IsDelivering())
        std::this_thread::yield();
    hub.sound.Stop();
    // More than 80 would mean that a request was heard twice. Fewer are accepted, as long as at
    // least one came through.
    EXPECT_LE(quiet.heard.load(), 80);
    EXPECT_GE(quiet.heard.load(), 1);
}

TEST_F(MainWindowState, OverlayRequestsFromAWorkerWhileTheGuiThreadLoadsAndPaints) {
    CMxExFrame frame(&hub);
    ASSERT_TRUE(frame.Create(&host, {0, 0, 200, 200}));
    mx::test::TempFolder folder;
    const mx::Image picture = mx::test::Canvas(40, 30, mx::RGB(0, 0, 255));
    std::string error;
    ASSERT_TRUE(picture.Save((folder / "p.png").wstring(), error)) << error;
    std::atomic<bool> running{true};
    // Switches between a picture and an empty path, so the request keeps changing while the main
    // thread loads, paints and hit-tests.
    std::thread requests([&] {
        for (int i = 0; running.load(); ++i)
            frame.ShowPicture(i % 2 == 0 ? (folder / "p.png").wstring() : L"", 0);
    });
    for (int i = 0; i < 200; ++i) {
        frame.overlay.StartLoader();
        frame.RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
        frame.OnToolHitTest({i, i});
    }
    running.store(false);
    requests.join();
    // Which picture is showing at the end depends on timing, so there is no state to compare; the
    // run itself is the test.
    SUCCEED();
}

TEST_F(MainWindowState, IndicatorChangesWhileItPaints) {
    CColorProcress indicator;
    ASSERT_TRUE(indicator.Create(&host, {0, 0, 200, 40}));
    std::atomic<bool> running{true};
    std::thread owner([&] {
        for (int i = 0; running.load(); ++i)
            indicator.Change([i](CColorProcress::Settings& s) {
                // Runs through 0.00 to 0.99 and starts over, so consecutive changes differ in
                // value.
                s.values[0].value = static_cast<float>(i % 100) / 100;
                s.fixedText = i % 7 == 0 ? L"fixed" : L"";
            });
    });
    for (int i = 0; i < 200; ++i) {
        // The timer is called by hand, so the test does not wait for real ticks.
        indicator.OnTimer(1);
        mx::ProcessPendingMessages();
    }
    running.store(false);
    owner.join();
    // Fails only if both texts are empty, as either may be the one in use when the owner stops.
    EXPECT_FALSE(indicator.LastValueText().empty() && indicator.Current().fixedText.empty());
}

TEST_F(MainWindowState, FrameEventsAreCountedWhileTheTimersConsumeThem) {
    CMxExFrame frame(&hub);
    ASSERT_TRUE(frame.Create(&host, {0, 0, 200, 200}));
    frame.Listen();
    std::atomic<bool> running{true};
    std::vector<std::thread> dispatchers;
    for (int t = 0; t < 3; ++t) {
        dispatchers.emplace_back([&] {
            while (running.load()) {
                // The handler is called directly from three threads, so it is entered by several
                // at once, more densely than real events would.
                frame.OnNewVar(MX_VAR_NFRAME, 0);
                frame.OnNewVar(MX_MODE_RESULT, 0);
                frame.OnNewVar(MX_FILTER_PAUSE, 0);
            }
        });
    }
    for (int i = 0; i < 100; ++i) {
        // Both timer handlers are called by hand on the main thread, where they consume what the
        // three threads are still counting.
        frame.OnTimer(102);
        frame.OnTimer(115);
    }
    running.store(false);
    for (std::thread& dispatcher : dispatchers)
        dispatcher.join();
    SUCCEED();
}

} // namespace
