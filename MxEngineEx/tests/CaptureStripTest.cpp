// The capture strip window on the headless window system: made hidden when a host first asks, the captured
// pictures laid out in a row or a column and scaled to the nearest pixel, and repaints carried out by its
// 40 ms timer when the core's events or the window's size marked it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/tests/support/CapturedEntries.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using capturetest::CaptureAcceptedEntries;
using capturetest::EntryPicture;
using capturetest::NonWhite;
using capturetest::ScaledMismatches;

// 2024-05-01 10:20:30 local time.
constexpr std::int64_t kSessionStart = 1714558830;

class CaptureStrip : public ::testing::Test {
protected:
    CaptureStrip() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 640, 480}));
        s.hub.engine.PutI(MX_VAR_SIZE, 640, 480);
    }
    ~CaptureStrip() override {
        strip.Destroy();
        mx::StopWindowSystem();
    }

    // Lets time pass in timer-sized steps and carries out what became due.
    void Advance(std::uint64_t ms) {
        for (std::uint64_t step = 0; step < ms; step += 10) {
            clock.clock.AdvanceMs(10);
            mx::ProcessPendingMessages();
        }
    }
    void Announce(int id, int core) { CNewVarEvent::Dispatch(&s.hub, id, 0, core); }
    mx::RECT Whole() const { return strip.ClientRect(); }

    mx::test::ManualClockScope clock{1000, sessiontest::LocalFileTimeAt(kSessionStart)};
    sessiontest::SessionHub s;
    CMxExCapture& capture = s.hub.capture;
    CMxExCaptureWnd& strip = capture.StripWindow();
    mx::test::ProbeWindow host{"host"};
};

TEST_F(CaptureStrip, IsMadeHiddenOnceUnderTheParentItIsGiven) {
    EXPECT_EQ(strip.Handle(), nullptr) << "no window before a host asks";
    EXPECT_EQ(strip.Open(nullptr), nullptr);
    const mx::HWND handle = strip.Open(&host);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(strip.Open(&host), handle) << "the same window on later calls";
    EXPECT_EQ(strip.Parent(), &host);
    EXPECT_FALSE(strip.IsVisible());
    EXPECT_EQ(strip.ClientRect().right, 10);
    EXPECT_EQ(strip.ClientRect().bottom, 10);
}

// Each case: the window's size, whether automatic capture is on, and the top-left corners of the cells the
// three captured 32 x 24 pictures appear in, each three times as large (96 x 72) for a 640 x 480 frame.
TEST_F(CaptureStrip, LaysOutTheCapturedPicturesAndScalesThemToTheNearestPixel) {
    CaptureAcceptedEntries(s, 3, 32, 24);
    ASSERT_NE(strip.Open(&host), nullptr);
    struct Case {
        const char* name;
        int width, height;
        float interval;
        std::vector<mx::POINT> cells;
    };
    const Case cases[] = {
        {"row", 303, 100, 1.0f, {{0, 0}, {101, 0}, {202, 0}}},
        {"exactly the frame's shape: a row", 304, 228, 1.0f, {{0, 0}, {101, 0}, {202, 0}}},
        {"narrower than the frame's shape: a column", 96, 300, 1.0f, {{0, 0}, {0, 77}, {0, 154}}},
        {"automatic capture off: the first entry fills the strip", 303, 72, 0.0f, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.SetDT(c.interval);
        strip.Move({0, 0, c.width, c.height});
        Advance(40);
        const mx::Image& shown = strip.Picture();
        ASSERT_EQ(shown.Width(), c.width);
        ASSERT_EQ(shown.Height(), c.height);
        int insideCells = 0;
        for (std::size_t i = 0; i < c.cells.size(); ++i) {
            const mx::POINT at = c.cells[i];
            EXPECT_EQ(ScaledMismatches(shown, at.x, at.y, *EntryPicture(capture, static_cast<int>(i)), 3), 0)
                << "entry " << i;
            insideCells += NonWhite(shown, {at.x, at.y, at.x + 96, at.y + 72});
        }
        EXPECT_EQ(NonWhite(shown, Whole()), insideCells) << "white around the cells";
        EXPECT_EQ(strip.UpdateMarks(), 0);
    }
}

TEST_F(CaptureStrip, MarksFollowItsOwnCoresEventsAndStayUntilAPaintShowsSomething) {
    capture.SetDT(1.0f);
    ASSERT_NE(strip.Open(&host), nullptr);
    strip.Move({0, 0, 303, 72});
    Advance(200);
    EXPECT_NE(strip.UpdateMarks() & CMxExCaptureWnd::kErase, 0) << "no entries: nothing painted";
    EXPECT_EQ(NonWhite(strip.Picture(), Whole()), 0) << "but erased";

    // The status that accepts the entries announces them; the timer alone shows them.
    CaptureAcceptedEntries(s, 3, 32, 24);
    EXPECT_EQ(strip.UpdateMarks(), CMxExCaptureWnd::kRepaint | CMxExCaptureWnd::kErase);
    Advance(40);
    EXPECT_EQ(strip.UpdateMarks(), 0);
    EXPECT_EQ(ScaledMismatches(strip.Picture(), 202, 0, *EntryPicture(capture, 2), 3), 0);

    const int core = s.hub.GetCoreId();
    Announce(MX_INFO_IMAGE_AUTO_CAPTURE, core);
    EXPECT_EQ(strip.UpdateMarks(), CMxExCaptureWnd::kRepaint) << "the same count: no erase";
    Advance(40);
    Announce(MX_VAR_SIZE, core + 1);
    Announce(MX_VAR_NFRAME, core);
    EXPECT_EQ(strip.UpdateMarks(), 0) << "another core's event, and an id the strip does not follow";
    capture.SetImageCountMax(1);
    capture.CheckAndPurge();
    EXPECT_EQ(strip.UpdateMarks(), CMxExCaptureWnd::kErase) << "a purge repaints in full";
    Advance(40);
    EXPECT_EQ(ScaledMismatches(strip.Picture(), 0, 0, *EntryPicture(capture, 0), 3), 0);
    EXPECT_EQ(NonWhite(strip.Picture(), {96, 0, 303, 72}), 0) << "the purged entries are gone";

    // A frame of no size leaves the strip blank until the frame has a size again.
    s.hub.engine.PutI(MX_VAR_SIZE, 0, 0);
    Announce(MX_VAR_SIZE, core);
    Advance(120);
    EXPECT_EQ(NonWhite(strip.Picture(), Whole()), 0);
    EXPECT_EQ(strip.UpdateMarks(), CMxExCaptureWnd::kErase);
    s.hub.engine.PutI(MX_VAR_SIZE, 640, 480);
    Advance(40);
    EXPECT_EQ(ScaledMismatches(strip.Picture(), 0, 0, *EntryPicture(capture, 0), 3), 0);
}

class CaptureStripHost : public HeadlessCore {};

// The capture's window for hosts starts out under the framework main window; a host moves it into a pane of
// its own, where it outlives the main window.
TEST_F(CaptureStripHost, GetWindowMakesTheStripUnderTheMainWindow) {
    CMxEngineExNS::CMxEngineEx21 facade(0, 0);
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture = facade.GetCapture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->GetWindow(), nullptr) << "no main window yet";
    ASSERT_NE(Start(facade), nullptr);
    mx::HWND elsewhere = nullptr;
    std::thread([&] { elsewhere = capture->GetWindow(); }).join();
    EXPECT_EQ(elsewhere, nullptr) << "windows are made on the GUI thread only";
    const mx::HWND handle = capture->GetWindow();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(capture->GetWindow(), handle);
    mx::Window* strip = mx::Window::FromHandle(handle);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->Parent(), mx::Window::FromHandle(facade.GetWindow()));
    EXPECT_FALSE(strip->IsVisible());

    mx::test::ProbeWindow pane("pane");
    ASSERT_TRUE(pane.Create(&host, {0, 0, 300, 100}));
    strip->SetParent(&pane);
    strip->Show(mx::SW_SHOW);
    Stop(facade);
    EXPECT_EQ(capture->GetWindow(), handle);
    EXPECT_TRUE(strip->IsVisible());
    strip->Destroy();
}

} // namespace
