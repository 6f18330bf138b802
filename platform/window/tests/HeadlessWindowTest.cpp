// Windows, messages, timers, the bounded pump, paints and captures on the headless window system, with time
// from a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/EventLog.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

using test::ProbeWindow;
using ::testing::ElementsAre;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class Headless : public ::testing::Test {
protected:
    // The host is 400 by 300 with its corner at (100, 50). Tests that compare screen points add
    // this offset to the places of their child windows.
    Headless() {
        std::string error;
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless, &error)) << error;
        EXPECT_TRUE(host.CreateTopLevel(L"host", {100, 50, 500, 350}));
    }
    // Runs before the members are destroyed, so host and the manual clock are both still alive
    // while the system stops.
    ~Headless() override { StopWindowSystem(); }

    // Moving the clock only makes timers due; they fire when the messages are processed, so both
    // steps are needed.
    void AdvanceAndPump(std::uint64_t ms) {
        clock.clock.AdvanceMs(ms);
        ProcessPendingMessages();
    }

    // Declared before host, so the manual clock is in place before the system starts and outlasts
    // the windows.
    test::ManualClockScope clock;
    ProbeWindow host{"host"};
};

TEST(WindowSystemStart, WithoutADisplayAutomaticRunsHeadlessAndDisplayFails) {
    // Both variables are overridden for this scope, so the result does not depend on the machine
    // that runs the test.
    test::EnvScope display("DISPLAY", "");
    test::EnvScope wayland("WAYLAND_DISPLAY", "");
    std::string error;
    EXPECT_FALSE(StartWindowSystem(WindowSystemChoice::Display, &error));
    EXPECT_THAT(error, ::testing::HasSubstr("no display"));
    // A failed start leaves no system behind, so the window below cannot be created and a later
    // start is still possible.
    EXPECT_EQ(CurrentWindowSystem(), WindowSystemKind::None);
    ProbeWindow window;
    EXPECT_FALSE(window.CreateTopLevel(L"x", {0, 0, 10, 10})) << "nothing runs yet";

    EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Automatic, &error));
    EXPECT_EQ(CurrentWindowSystem(), WindowSystemKind::Headless);
    // Asking again for the kind that is running succeeds; asking for another kind is refused and
    // the running system stays.
    EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
    EXPECT_FALSE(StartWindowSystem(WindowSystemChoice::Display, &error));
    EXPECT_TRUE(window.CreateTopLevel(L"x", {0, 0, 10, 10}));
    StopWindowSystem();
    EXPECT_EQ(CurrentWindowSystem(), WindowSystemKind::None);
    EXPECT_EQ(window.Handle(), nullptr) << "stopping destroys what is left";
}

TEST(WindowSystemStart, ADisplayThatCannotBeOpenedGivesAReasonOrTheHeadlessSystem) {
    test::EnvScope display("DISPLAY", ":987"); // no server there
    test::EnvScope wayland("WAYLAND_DISPLAY", "");
    std::string error;
    EXPECT_FALSE(StartWindowSystem(WindowSystemChoice::Display, &error));
    EXPECT_THAT(error, ::testing::HasSubstr(":987 could not be opened"));
    // Automatic tries the named display, cannot open it and falls back, where the explicit choice
    // above reported an error.
    EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Automatic, &error));
    EXPECT_EQ(CurrentWindowSystem(), WindowSystemKind::Headless);
    StopWindowSystem();
}

TEST_F(Headless, ChildWindowsNeedACreatedParentAndTheGuiThread) {
    ProbeWindow orphanParent, child;
    // The parent object exists but has no window yet.
    EXPECT_FALSE(child.Create(&orphanParent, {0, 0, 10, 10}));
    // Starts as true so that the false checked below must come from the call on the other thread.
    bool createdElsewhere = true;
    std::thread([&] { createdElsewhere = child.Create(&host, {0, 0, 10, 10}); }).join();
    EXPECT_FALSE(createdElsewhere);
    child.acceptCreate = false;
    EXPECT_FALSE(child.Create(&host, {0, 0, 10, 10}));
    // The log holds nothing from the two earlier failures: a missing parent and a wrong thread are
    // refused before any handler runs. A window refused by its own create handler does get its
    // destroy handler.
    EXPECT_THAT(child.Log(), ElementsAre("w create", "w destroy")) << "a refused window is destroyed at once";
    EXPECT_EQ(child.Handle(), nullptr);
    // The refusal leaves the object reusable, so the same one is created properly now.
    child.acceptCreate = true;
    child.ClearLog();
    // {5, 6, 25, 36} are edges, so the size reported to the handler is 20 by 30.
    EXPECT_TRUE(child.Create(&host, {5, 6, 25, 36}, WS_CHILD | WS_VISIBLE, 42));
    EXPECT_THAT(child.Log(), ElementsAre("w create", "w size 20x30"));
    EXPECT_EQ(child.Id(), 42);
    EXPECT_EQ(child.Parent(), &host);
    EXPECT_EQ(Window::FromHandle(child.Handle()), &child);
    EXPECT_FALSE(child.Create(&host, {0, 0, 1, 1})) << "a window exists already";
}

TEST_F(Headless, DestroyingAParentDestroysItsChildrenAfterItsOwnHandlerAndHandlesAreNeverReused) {
    // One log shared by three windows, since the order between them is what is tested.
    std::vector<std::string> log;
    ProbeWindow parent("parent", &log), child("child", &log), grandchild("grandchild", &log);
    ASSERT_TRUE(parent.Create(&host, {0, 0, 100, 100}));
    ASSERT_TRUE(child.Create(&parent, {0, 0, 50, 50}));
    ASSERT_TRUE(grandchild.Create(&child, {0, 0, 10, 10}));
    const HWND old = child.Handle();
    // Left in the queue on purpose: it must vanish together with the window.
    PostMessage(old, WM_USER + 1);
    log.clear();
    EXPECT_TRUE(parent.Destroy());
    EXPECT_THAT(log, ElementsAre("parent destroy", "child destroy", "grandchild destroy"));
    EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(Window::FromHandle(old), nullptr);
    EXPECT_FALSE(PostMessage(old, WM_USER + 1));
    // There is no window left, so a second Destroy does nothing and says so.
    EXPECT_FALSE(parent.Destroy());
    EXPECT_TRUE(host.Children().empty());
    ProcessPendingMessages();
    // 1025 is WM_USER + 1, the message posted before the destruction.
    EXPECT_EQ(child.Count("child message 1025 0 0"), 0) << "what was queued for it went with it";
    ASSERT_TRUE(child.Create(&host, {0, 0, 5, 5}));
    // The same object gets a new handle. A thread that still holds the old one therefore cannot
    // reach the new window by mistake.
    EXPECT_NE(child.Handle(), old);
}

TEST_F(Headless, DeletingAWindowObjectDestroysItsWindow) {
    auto child = std::make_unique<ProbeWindow>();
    ASSERT_TRUE(child->Create(&host, {0, 0, 5, 5}));
    const HWND handle = child->Handle();
    child.reset();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(host.Children().empty());
}

TEST_F(Headless, AWindowThatHandsItselfOverInItsOwnHandlerIsDeletedAtTheNextDispatch) {
    // Sets the caller's flag from its destructor, which shows exactly when the object is deleted.
    // The flag must outlive the object.
    struct Reaped : ProbeWindow {
        explicit Reaped(bool& gone) : gone_(gone) {}
        ~Reaped() override { gone_ = true; }
        bool& gone_;
    };
    bool gone = false;
    auto owned = std::make_unique<Reaped>(gone);
    Reaped* window = owned.get();
    ASSERT_TRUE(window->Create(&host, {0, 0, 5, 5}));
    const HWND handle = window->Handle();
    // `owned` is empty after the move, so the system alone decides when the object goes. Deleting
    // it here would also destroy the function object that is running.
    window->onMessage = [&](UINT) {
        window->Destroy();
        DeleteWindowLater(std::move(owned));
        // The handler still runs on its object.
        window->fill = RGB(1, 2, 3);
    };
    // ProbeWindow answers this message with wParam + 1, here 0 + 1. The answer still arrives
    // although the window was destroyed on the way.
    EXPECT_EQ(SendMessage(handle, WM_USER + 1), 1);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_FALSE(gone) << "not while its handler runs";
    ProcessPendingMessages();
    EXPECT_TRUE(gone) << "the next dispatch deletes it";
}

TEST_F(Headless, MessagesPostedFromAnyThreadArriveInOrderOnTheGuiThread) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    // Gets the messages and the paint caused by the creation out of the way, so that the count of
    // 6 below holds only what is posted.
    ProcessPendingMessages();
    window.ClearLog();
    // Joined before the pump runs, so the messages are known to be queued and the order is the
    // poster's own.
    std::thread([&] {
        for (WPARAM i = 0; i < 5; ++i)
            EXPECT_TRUE(PostMessage(window.Handle(), WM_USER + 2, i, -static_cast<LPARAM>(i)));
        EXPECT_TRUE(PostMessage(window.Handle(), WM_COMMAND, MAKEWPARAM(44364, 0)));
    }).join();
    EXPECT_TRUE(window.Log().empty()) << "nothing runs before the GUI thread pumps";
    // Five numbered messages and one command.
    EXPECT_EQ(ProcessPendingMessages(), 6);
    EXPECT_THAT(window.Log(), ElementsAre("w message 1026 0 0", "w message 1026 1 -1", "w message 1026 2 -2",
                                          "w message 1026 3 -3", "w message 1026 4 -4", "w command 44364"));
    // The handlers ran on the thread that pumped, not on the one that posted.
    for (const std::thread::id id : window.messageThreads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(Headless, SendMessageAnswersAtOnceOnTheGuiThreadOnly) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    // The answer is wParam + 1, so 42 proves that the handler ran and its result came back.
    EXPECT_EQ(SendMessage(window.Handle(), WM_USER + 1, 41), 42);
    LRESULT elsewhere = -1;
    // Off the GUI thread the call does not wait for an answer; it returns 0 and replaces the -1
    // set above.
    std::thread([&] { elsewhere = SendMessage(window.Handle(), WM_USER + 1, 41); }).join();
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(SendMessage(nullptr, WM_USER + 1, 41), 0);
    window.Commands().On(7, [] {});
    // The result tells whether a command handler took the id: 7 is registered and 8 is not.
    EXPECT_EQ(SendMessage(window.Handle(), WM_COMMAND, 7), 1);
    EXPECT_EQ(SendMessage(window.Handle(), WM_COMMAND, 8), 0);
    window.ClearLog();
    // The handler is told 30 by 40, unpacked from lParam, but sending the message by hand does not
    // resize anything.
    SendMessage(window.Handle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 40));
    EXPECT_THAT(window.Log(), ElementsAre("w size 30x40"));
    EXPECT_EQ(window.ClientRect().right, 10) << "the window keeps its size";
}

TEST_F(Headless, ClosingDestroysByDefault) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    // Posted and not sent, so the window is destroyed during the pump and not inside this call.
    PostMessage(window.Handle(), WM_CLOSE);
    ProcessPendingMessages();
    EXPECT_EQ(window.Count("w close"), 1);
    EXPECT_EQ(window.Handle(), nullptr);
}

TEST_F(Headless, TimersFireByTheClockAndDoNotMakeUpMissedTicks) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    ASSERT_TRUE(window.SetTimer(102, 100));
    ASSERT_TRUE(window.SetTimer(110, 1000));
    ProcessPendingMessages();
    window.ClearLog();
    // One millisecond short of the first period; the next step completes the 100.
    AdvanceAndPump(99);
    EXPECT_TRUE(window.Log().empty());
    AdvanceAndPump(1);
    EXPECT_THAT(window.Log(), ElementsAre("w timer 102"));
    window.ClearLog();
    // The time is now 1050. Timer 102 missed its ticks at 200, 300 and so on up to 1000 and fires
    // once for them; timer 110 was due at 1000.
    AdvanceAndPump(950); // 102 was due nine times: it fires once
    EXPECT_THAT(window.Log(), ElementsAre("w timer 102", "w timer 110"));
    window.ClearLog();
    // At 1100 nothing happens: after firing at 1050, timer 102 is next due at 1150, not on the old
    // grid of hundreds.
    AdvanceAndPump(50);
    EXPECT_TRUE(window.Log().empty()) << "the next tick counts from the late one";
    AdvanceAndPump(50);
    EXPECT_THAT(window.Log(), ElementsAre("w timer 102"));

    window.ClearLog();
    ASSERT_TRUE(window.SetTimer(102, 300)); // restarts with the new period
    EXPECT_TRUE(window.KillTimer(110));
    // The first call removed it, so there is nothing left to kill.
    EXPECT_FALSE(window.KillTimer(110));
    // Counted from the restart at 1150, the new period ends at 1450. This step reaches 1449.
    AdvanceAndPump(299);
    EXPECT_TRUE(window.Log().empty());
    AdvanceAndPump(1);
    EXPECT_THAT(window.Log(), ElementsAre("w timer 102"));
}

TEST_F(Headless, TimersSetFromOtherThreadsAndOfDestroyedWindows) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    bool set = false;
    // The timer is only set from the other thread; it fires on the thread that pumps.
    std::thread([&] { set = window.SetTimer(7, 0); }).join(); // 0 means the shortest period, 10 ms
    ASSERT_TRUE(set);
    ProcessPendingMessages();
    window.ClearLog();
    AdvanceAndPump(10);
    EXPECT_THAT(window.Log(), ElementsAre("w timer 7"));
    // The timer is still running here and must go with its window.
    window.Destroy();
    window.ClearLog();
    AdvanceAndPump(100);
    EXPECT_TRUE(window.Log().empty());
    EXPECT_FALSE(window.SetTimer(7, 10));
}

TEST_F(Headless, BoundedPumpStopsAtItsLimit) {
    ProbeWindow window, other("other");
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    ASSERT_TRUE(other.Create(&host, {0, 0, 10, 10}));
    ProcessPendingMessages();
    window.ClearLog();
    for (int i = 0; i < 600; ++i)
        PostMessage(window.Handle(), WM_USER + 5, i);
    PostMessage(other.Handle(), WM_USER + 5, 0);
    EXPECT_EQ(PumpMessages(window.Handle()), PumpResult::Done);
    // One call stops at 502 messages, its default limit, and leaves 98 for the next. This keeps a
    // long queue from holding up the caller.
    EXPECT_EQ(window.Log().size(), 502u);
    EXPECT_EQ(other.Count("other message 1029 0 0"), 0) << "other windows' messages wait";
    EXPECT_EQ(PumpMessages(window.Handle()), PumpResult::Done);
    EXPECT_EQ(window.Log().size(), 600u);
    EXPECT_EQ(PumpMessages(window.Handle()), PumpResult::Done) << "nothing left";
    // Without a window the call just returns.
    EXPECT_EQ(PumpMessages(nullptr), PumpResult::Done);
}

TEST_F(Headless, BoundedPumpIsCancelledByCloseAndOkOrCancelCommandsWithoutDispatchingThem) {
    // The result expected when this message arrives at a child in the middle of three queued
    // messages.
    struct Case {
        UINT message;
        WPARAM wParam;
        PumpResult result;
    };
    const Case cases[] = {
        {WM_CLOSE, 0, PumpResult::Cancelled},
        {WM_COMMAND, IDOK, PumpResult::Cancelled},
        {WM_COMMAND, IDCANCEL, PumpResult::Cancelled},
        {WM_COMMAND, 3, PumpResult::Done},
        {WM_USER + 9, 0, PumpResult::Done},
    };
    for (const Case& c : cases) {
        ProbeWindow window, child("child");
        ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
        ASSERT_TRUE(child.Create(&window, {0, 0, 5, 5}));
        ProcessPendingMessages();
        window.ClearLog();
        child.ClearLog();
        // This one comes before the case's message and is dispatched either way, so the window's
        // log has at least one line.
        PostMessage(window.Handle(), WM_USER + 1);
        PostMessage(child.Handle(), c.message, c.wParam); // messages of children count as the window's
        // Reached only if the pump was not cancelled, which is why the expected size of the
        // window's log is 1 or 2.
        PostMessage(window.Handle(), WM_USER + 2);
        EXPECT_EQ(PumpMessages(window.Handle()), c.result) << c.message << " " << c.wParam;
        const bool cancelled = c.result == PumpResult::Cancelled;
        EXPECT_EQ(window.Log().size(), cancelled ? 1u : 2u);
        EXPECT_EQ(child.Log().size(), cancelled ? 0u : 1u) << "the cancelling message is not dispatched";
        // Even WM_CLOSE leaves the child alive, since its handler never ran.
        EXPECT_NE(child.Handle(), nullptr);
    }
}

TEST_F(Headless, BoundedPumpEndsWhenAHandlerDestroysTheWindow) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    // The first message destroys the window. The second is then dropped, and the pump ends with
    // Done and not Cancelled.
    window.onMessage = [&](UINT) { window.Destroy(); };
    PostMessage(window.Handle(), WM_USER + 1);
    PostMessage(window.Handle(), WM_USER + 2);
    EXPECT_EQ(PumpMessages(window.Handle()), PumpResult::Done);
    EXPECT_EQ(window.Count("w message 1025 0 0"), 1);
    EXPECT_EQ(window.Count("w message 1026 0 0"), 0);
}

TEST_F(Headless, BoundedPumpCountsDueTimersAndPaintsOfTheWindow) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    window.SetTimer(1, 100);
    // Only the clock moves. Nothing has been pumped since the creation, so the first paint is
    // still outstanding.
    clock.clock.AdvanceMs(100);
    window.ClearLog();
    // The limit of 2 is used up by one timer and one paint, so both count like messages, and the
    // timer comes first.
    EXPECT_EQ(PumpMessages(window.Handle(), 2), PumpResult::Done);
    EXPECT_THAT(window.Log(), ElementsAre("w timer 1", "w paint"));
}

TEST_F(Headless, PaintsAreCoalescedAndEraseFillsTheWindowColour) {
    class Plain : public Window {
    public:
        int paints = 0;
        void OnPaint(DrawContext& dc) override {
            ++paints;
            // Covers a corner only, so the pixel at (5, 5) shows what the erase left behind.
            dc.FillSolidRect({0, 0, 2, 2}, kRed);
        }
    } window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 8, 6}));
    ProcessPendingMessages();
    EXPECT_EQ(window.paints, 1);
    ASSERT_EQ(window.Picture().Width(), 8);
    ASSERT_EQ(window.Picture().Height(), 6);
    EXPECT_EQ(test::ColourAt(window.Picture(), 0, 0), kRed);
    EXPECT_EQ(test::ColourAt(window.Picture(), 5, 5), GetSysColor(COLOR_WINDOW));
    // Five marks here and one from another thread add up to a single paint: the count goes from 1
    // to 2.
    for (int i = 0; i < 5; ++i)
        window.Invalidate(false);
    // Off the GUI thread RDW_UPDATENOW does not paint at once; the request joins the other marks
    // and waits for the pump.
    std::thread([&] { window.RedrawWindow(RDW_INVALIDATE | RDW_UPDATENOW); }).join();
    ProcessPendingMessages();
    EXPECT_EQ(window.paints, 2);
    window.Invalidate(false);
    // Paints inside the call, without a pump, if something is marked.
    window.Update();
    EXPECT_EQ(window.paints, 3) << "Update paints at once";
    window.Update();
    EXPECT_EQ(window.paints, 3) << "nothing was marked";
}

TEST_F(Headless, CaptureShowsTheWindowWithItsShownChildren) {
    ProbeWindow frame("frame"), tile("tile"), hidden("hidden");
    frame.fill = RGB(255, 255, 255);
    tile.fill = kRed;
    hidden.fill = kBlue;
    ASSERT_TRUE(frame.Create(&host, {10, 10, 50, 40}));
    // The tile is 30 by 40, but only 10 by 10 of it lies inside the frame of 40 by 30. That gives
    // the 100 red pixels counted below.
    ASSERT_TRUE(tile.Create(&frame, {30, 20, 60, 60})); // reaches past the frame's right and bottom edges
    // Created without WS_VISIBLE. It lies over the corner (0, 0), which must stay white and not
    // turn blue.
    ASSERT_TRUE(hidden.Create(&frame, {0, 0, 5, 5}, WS_CHILD));
    Image picture;
    ASSERT_TRUE(CaptureWindow(frame.Handle(), picture));
    EXPECT_EQ(picture.Width(), 40);
    EXPECT_EQ(picture.Height(), 30);
    EXPECT_EQ(test::ColourAt(picture, 29, 19), RGB(255, 255, 255));
    EXPECT_EQ(test::ColourAt(picture, 30, 20), kRed);
    EXPECT_EQ(test::ColourAt(picture, 39, 29), kRed);
    EXPECT_EQ(test::ColourAt(picture, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(test::Count(picture, kRed), 10 * 10);

    // A hidden window cannot be captured, and neither can a destroyed one or one without area.
    frame.Show(SW_HIDE);
    EXPECT_FALSE(CaptureWindow(frame.Handle(), picture));
    frame.Show(SW_SHOW);
    // Kept before Destroy, because the object's own handle is null afterwards.
    const HWND gone = tile.Handle();
    tile.Destroy();
    EXPECT_FALSE(CaptureWindow(gone, picture));
    ProbeWindow empty;
    ASSERT_TRUE(empty.Create(&host, {0, 0, 0, 0}));
    EXPECT_FALSE(CaptureWindow(empty.Handle(), picture));
}

TEST_F(Headless, GeometryParentsAndVisibility) {
    ProbeWindow a("a"), b("b"), child("child");
    ASSERT_TRUE(a.Create(&host, {10, 20, 110, 120}));
    ASSERT_TRUE(b.Create(&host, {200, 0, 300, 50}));
    ASSERT_TRUE(child.Create(&a, {5, 5, 15, 25}));
    // The host's corner, then the place of `a`, then the child's, then the point: 100 + 10 + 5 + 1
    // = 116.
    EXPECT_EQ(child.ClientToScreen({1, 2}).x, 100 + 10 + 5 + 1);
    EXPECT_EQ(child.ClientToScreen({1, 2}).y, 50 + 20 + 5 + 2);
    const RECT onScreen = child.WindowRect();
    EXPECT_EQ(onScreen.left, 115);
    // 50 + 20 + 25 = 95, the child's lower edge carried to the screen.
    EXPECT_EQ(onScreen.bottom, 95);
    EXPECT_EQ(child.ScreenToClient({115, 75}).x, 0);

    child.ClearLog();
    // The new rectangle is 40 by 30, so the size handler runs.
    EXPECT_TRUE(child.Move({5, 5, 45, 35}));
    EXPECT_THAT(child.Log(), ElementsAre("child size 40x30"));
    child.ClearLog();
    EXPECT_TRUE(child.Move({7, 7, 47, 37}));
    EXPECT_TRUE(child.Log().empty()) << "a move without a change of size";

    // Returns the former parent. The child keeps its place relative to the parent, (7, 7), so it
    // moves on the screen.
    EXPECT_EQ(child.SetParent(&b), &a);
    EXPECT_EQ(child.Parent(), &b);
    EXPECT_TRUE(a.Children().empty());
    EXPECT_EQ(child.ClientToScreen({0, 0}).x, 100 + 200 + 7);
    // Null is the sign of refusal. Moving `b` under its own child would make the chain of parents
    // a circle.
    EXPECT_EQ(b.SetParent(&child), nullptr) << "a window cannot move under its own child";
    EXPECT_EQ(host.SetParent(&a), nullptr) << "top-level windows stay top-level";

    EXPECT_TRUE(child.IsVisible());
    // The result is whether the window was shown before the call, so hiding gives true and showing
    // it again gives false.
    EXPECT_TRUE(b.Show(SW_HIDE));
    EXPECT_FALSE(child.IsVisible()) << "a hidden parent hides its children";
    EXPECT_FALSE(b.Show(SW_SHOWNOACTIVATE));
    EXPECT_TRUE(child.IsVisible());
    // For a child, maximised means filling its parent: `b` is 100 by 50.
    child.Show(SW_SHOWMAXIMIZED);
    EXPECT_EQ(child.ClientRect().right, 100);
    EXPECT_EQ(child.ClientRect().bottom, 50);
}

TEST_F(Headless, WindowsUnderTheDesktopWaitUnseenForARealParent) {
    ProbeWindow window;
    // A null parent is allowed and means the desktop, unlike a parent object without a window,
    // which is refused.
    ASSERT_TRUE(window.Create(nullptr, {0, 0, 100, 100}));
    EXPECT_EQ(window.Parent(), GetDesktopWindow());
    EXPECT_FALSE(window.IsVisible());
    // Nothing calls Show here: the window was marked visible from the start and only lacked a
    // parent that is on the screen.
    EXPECT_EQ(window.SetParent(&host), GetDesktopWindow());
    EXPECT_TRUE(window.IsVisible());
}

TEST_F(Headless, ToolTipsFollowTheToolUnderThePointer) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 100, 100}));
    int asked = 0;
    // Counts how often it is asked and finds a tool in the left half only. The id is built from
    // the point, so two places give two ids under the same text.
    window.hitTest = [&](POINT point) {
        ++asked;
        return point.x < 50 ? ToolHit{(point.x << 16) | point.y, L"left half"} : ToolHit{};
    };
    testing::InjectMouse(window, {MouseAction::Move, {10, 10}, 0, 0});
    EXPECT_EQ(asked, 0) << "tooltips are off until enabled";
    EXPECT_EQ(window.Count("w mouse 0 10,10"), 1);
    window.EnableToolTips(true);
    testing::InjectMouse(window, {MouseAction::Move, {10, 10}, 0, 0});
    EXPECT_EQ(window.CurrentToolTip(), L"left half");
    testing::InjectMouse(window, {MouseAction::Move, {70, 10}, 0, 0});
    EXPECT_EQ(window.CurrentToolTip(), L"");
    testing::InjectMouse(window, {MouseAction::Move, {20, 10}, 0, 0});
    EXPECT_EQ(window.CurrentToolTip(), L"left half");
    // Clears the tip without waiting for the pointer to leave the tool.
    window.CancelToolTips();
    EXPECT_EQ(window.CurrentToolTip(), L"");
    testing::InjectMouse(window, {MouseAction::LeftDown, {20, 10}, MK_LBUTTON, 0});
    // The three are the moves to x = 10, 70 and 20 made after tooltips were enabled. The press at
    // x = 20 adds none.
    EXPECT_EQ(asked, 3) << "only moves ask";
    window.Enable(false);
    window.ClearLog();
    testing::InjectMouse(window, {MouseAction::LeftUp, {20, 10}, 0, 0});
    EXPECT_TRUE(window.Log().empty()) << "a disabled window gets no mouse input";
}

TEST_F(Headless, MouseInputForwardedToTheParentKeepsItsScreenPoint) {
    ProbeWindow parent("parent"), child("child");
    ASSERT_TRUE(parent.Create(&host, {10, 10, 200, 200}));
    ASSERT_TRUE(child.Create(&parent, {30, 40, 80, 90}));
    EXPECT_TRUE(child.ForwardMouseToParent({MouseAction::Wheel, {5, 6}, 0, 120}));
    // The point is given in the child's coordinates and arrives in the parent's: 30 + 5 = 35 and
    // 40 + 6 = 46.
    EXPECT_EQ(parent.Count("parent mouse 10 35,46"), 1);
    // A top-level window has no parent to forward to.
    EXPECT_FALSE(host.ForwardMouseToParent({MouseAction::Move, {1, 1}, 0, 0}));
}

TEST_F(Headless, CommandsRouteUpThroughTheParents) {
    ProbeWindow parent("parent"), child("child");
    ASSERT_TRUE(parent.Create(&host, {0, 0, 10, 10}));
    ASSERT_TRUE(child.Create(&parent, {0, 0, 5, 5}));
    int ran = 0;
    // The handlers sit on the parent only, so a command that starts at the child has to climb one
    // level to be found.
    parent.Commands().OnRange(44900, 44999, [&](int id) { ran = id; });
    // The range answers for each id separately: 44901 comes back checked, others in the range do
    // not.
    parent.Commands().OnUpdateRange(44900, 44999,
                                    [](CommandUI& command) { command.checked = command.id == 44901; });
    EXPECT_TRUE(RouteCommand(child, 44905));
    EXPECT_EQ(ran, 44905);
    // Just past the end of the range, 44999, so no window on the way up takes it.
    EXPECT_FALSE(RouteCommand(child, 45000));
    CommandUI state{44901};
    EXPECT_TRUE(RouteUpdateCommand(child, state));
    EXPECT_TRUE(state.checked);
    CommandUI unknown{7};
    EXPECT_FALSE(RouteUpdateCommand(child, unknown));
}

TEST_F(Headless, MessageBoxesAreAnsweredWithoutAScreenAndNeverLostOffTheGuiThread) {
    // Discards what earlier tests may have left, so that the count of 4 and the indices below
    // refer to this test.
    testing::TakeMessageBoxesShown();
    struct Case {
        UINT type;
        int answer;
    };
    // With no answer set, each kind of box is answered by its affirmative button.
    const Case cases[] = {{MB_OK, IDOK}, {MB_YESNO | MB_ICONQUESTION, IDYES}, {MB_RETRYCANCEL, IDRETRY}};
    for (const Case& c : cases)
        EXPECT_EQ(MessageBox(&host, L"text", L"caption", c.type), c.answer);
    // A set answer replaces the default, which would have been IDYES for this kind.
    testing::SetMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBox(nullptr, L"again", L"caption", MB_YESNO), IDNO);
    testing::SetMessageBoxAnswer(0);
    const auto shown = testing::TakeMessageBoxesShown();
    // Three boxes from the table and the one answered with IDNO.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[3].text, L"again");
    EXPECT_EQ(shown[1].type, MB_YESNO | MB_ICONQUESTION);

    std::vector<std::string> logged;
    SetEventSinkForTesting(
        [&](std::string_view, EventType, std::string_view text) { logged.emplace_back(text); });
    int answer = -1;
    // Off the GUI thread no box appears and the answer is 0, which is no button. The text goes to
    // the event log as caption, colon and text, so it is not lost.
    std::thread([&] { answer = MessageBox(nullptr, L"from a worker", L"Murvex"); }).join();
    // The sink refers to `logged` by reference, so it has to be removed before that vector goes
    // out of scope.
    SetEventSinkForTesting({});
    EXPECT_EQ(answer, 0);
    EXPECT_THAT(logged, ElementsAre("Murvex: from a worker"));
}

TEST_F(Headless, SystemColoursAndTheDoubleClickTime) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
    // An index outside the table gives 0 and does not read past its ends.
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(31), 0u);
    EXPECT_GT(GetDoubleClickTime(), 0u);
}

TEST_F(Headless, WindowColoursByIdSmallIconsAndTheDpiOfAWindow) {
    const struct {
        int id;
        int systemColour;
    } cases[] = {{1, COLOR_BTNFACE},       {2, COLOR_BTNSHADOW},  {3, COLOR_BTNHIGHLIGHT},
                 {4, COLOR_ACTIVECAPTION}, {5, COLOR_HIGHLIGHT},  {6, COLOR_WINDOW},
                 {8, COLOR_WINDOW},        {9, COLOR_WINDOWTEXT}, {10, COLOR_WINDOWTEXT}};
    // The window colours are defined through the system colours, so both sides are looked up and
    // no value is written out here.
    for (const auto& c : cases)
        EXPECT_EQ(GetWndColor(c.id), GetSysColor(c.systemColour)) << c.id;
    EXPECT_EQ(GetWndColor(0), 0u);
    EXPECT_EQ(GetWndColor(11), 0u);
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    EXPECT_EQ(GetSystemMetrics(0), 0);

    EXPECT_EQ(GetDpiForWindow(host.Handle()), 96u) << "no scaling without a display";
    ProbeWindow gone;
    ASSERT_TRUE(gone.Create(&host, {0, 0, 10, 10}));
    // Taken while the window exists. The old handle then gives 0, which is no valid scale and can
    // be told apart from 96.
    const HWND handle = gone.Handle();
    gone.Destroy();
    EXPECT_EQ(GetDpiForWindow(handle), 0u);
    std::thread([&] { EXPECT_EQ(GetDpiForWindow(host.Handle()), 0u) << "off the GUI thread"; }).join();
}

TEST_F(Headless, TheTextOfAWindowIsItsTitleOrWhatItIsGiven) {
    EXPECT_EQ(host.WindowText(), L"host");
    ProbeWindow child;
    ASSERT_TRUE(child.Create(&host, {0, 0, 10, 10}));
    EXPECT_EQ(child.WindowText(), L"");
    child.SetWindowText(L"PE");
    EXPECT_EQ(child.WindowText(), L"PE");
}

TEST_F(Headless, TheKeyHookSeesKeysFirstAndTheFocusNamesItsClass) {
    ProbeWindow edit;
    edit.className = L"Edit";
    ASSERT_TRUE(edit.Create(&host, {0, 0, 10, 10}));
    // The window exists but has not been given the focus, so there is no class to name.
    EXPECT_EQ(FocusedWindowClass(), L"");
    edit.SetFocus();
    EXPECT_TRUE(edit.HasFocus());
    EXPECT_EQ(FocusedWindowClass(), L"Edit");
    std::vector<MSG> seen;
    // The hook's result decides about the key: true swallows it, and InjectKeyDown reports that.
    // Here Tab is swallowed and A passes through.
    SetKeyHook([&](const MSG& message) {
        seen.push_back(message);
        return message.wParam == VK_TAB;
    });
    EXPECT_FALSE(testing::InjectKeyDown('A'));
    EXPECT_TRUE(testing::InjectKeyDown(VK_TAB));
    // An empty function removes the hook. It must go before `seen` does, and the Tab that follows
    // is no longer recorded.
    SetKeyHook({});
    EXPECT_FALSE(testing::InjectKeyDown(VK_TAB));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(seen[0].hwnd, edit.Handle());
    EXPECT_EQ(seen[0].wParam, static_cast<WPARAM>('A'));
    edit.Destroy();
    EXPECT_EQ(FocusedWindowClass(), L"");
}

TEST_F(Headless, TheMainWindowIsKnownOnTheGuiThreadOnly) {
    SetMainWindow(&host);
    EXPECT_EQ(GetMainWindow(), &host);
    // Starts as a real window so that the null checked below must come from the call.
    Window* elsewhere = &host;
    std::thread([&] { elsewhere = GetMainWindow(); }).join();
    EXPECT_EQ(elsewhere, nullptr);
    // The system forgets the main window when it is destroyed, so no caller gets a pointer to a
    // window that is gone.
    host.Destroy();
    EXPECT_EQ(GetMainWindow(), nullptr);
}

TEST_F(Headless, TheLoopWaitsOnTheClockForPostsAndTimers) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    ProcessPendingMessages();
    window.ClearLog();
    std::thread poster([&] {
        // Without this the post could arrive before the loop sleeps, and waking a sleeping loop
        // would go untested.
        clock.AwaitWaiters(1); // the loop is parked
        PostMessage(window.Handle(), WM_USER + 3);
    });
    // The limit of 1000 is measured on the manual clock, which nobody moves in this part, so only
    // the post can end the wait.
    EXPECT_TRUE(RunMessageLoopUntil([&] { return window.Count("w message 1027 0 0") == 1; }, 1000));
    poster.join();

    window.SetTimer(5, 200);
    std::thread ticker([&] {
        clock.AwaitWaiters(1);
        // Makes the timer due and wakes the loop, which then finds the tick and dispatches it.
        clock.clock.AdvanceMs(200);
    });
    EXPECT_TRUE(RunMessageLoopUntil([&] { return window.Count("w timer 5") == 1; }, 1000));
    ticker.join();
    // Otherwise it would become due again while the clock moves on by 1000 below.
    window.KillTimer(5);

    std::thread late([&] {
        clock.AwaitWaiters(1);
        clock.clock.AdvanceMs(1000);
    });
    // The condition is never met, so the loop can end only when the clock reaches the limit.
    EXPECT_FALSE(RunMessageLoopUntil([] { return false; }, 1000)) << "the time-out reads the clock";
    late.join();

    // Quits from inside a handler, so the loop ends after a message it dispatched itself and
    // returns the 17.
    window.onMessage = [](UINT message) {
        if (message == WM_USER + 4)
            QuitMessageLoop(17);
    };
    PostMessage(window.Handle(), WM_USER + 4);
    EXPECT_EQ(RunMessageLoop(), 17);

    // The loop is parked when the quit arrives, so the call has to wake it as well as set the
    // result.
    std::thread quitter([&] {
        clock.AwaitWaiters(1);
        QuitMessageLoop(4);
    });
    EXPECT_EQ(RunMessageLoop(), 4) << "a quit from another thread";
    quitter.join();
}

TEST(WindowSystemStop, ThreadsThatPostWhileTheSystemStopsAreRefusedAfterwards) {
    ASSERT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
    ProbeWindow window;
    ASSERT_TRUE(window.CreateTopLevel(L"w", {0, 0, 10, 10}));
    // Copied before the threads start, because the window's own handle changes when the system
    // stops.
    const HWND handle = window.Handle();
    std::atomic<int> refused{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            // Ends only when a post is refused. If stopping did not refuse posts, the joins below
            // would never return.
            while (PostMessage(handle, WM_USER + 1)) {
                window.Invalidate();
                std::this_thread::yield();
            }
            ++refused;
            EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255)) << "the colours stay known";
        });
    }
    // Dispatches while the posters are still at work, so that the stop meets a system in use.
    ProcessPendingMessages(50);
    StopWindowSystem();
    for (std::thread& poster : posters)
        poster.join();
    // Each of the three posters leaves its loop once and adds one.
    EXPECT_EQ(refused, 3);
    EXPECT_FALSE(IsWindow(handle));
}

// Posts, timer changes and paint marks from several threads while the GUI thread dispatches; meant for the
// thread sanitizer build as much as for the ordinary one.
TEST_F(Headless, ManyThreadsPostAndMarkWhileTheGuiThreadDispatches) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 10, 10}));
    ProcessPendingMessages();
    window.ClearLog();
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is copied because the loop variable changes while the thread runs; the rest is
        // shared by reference and outlives the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread has its own message number, 1034 to 1037, and wParam counts its
                // posts, so the log can be taken apart by thread.
                PostMessage(window.Handle(), WM_USER + 10 + t, i);
                window.Invalidate(i % 2 == 0);
                // Sets the same timer again and again to exercise restarts. The manual clock
                // stands still, so it never becomes due.
                window.SetTimer(100 + t, 50);
            }
            ++finished;
        });
    }
    // Keeps dispatching for as long as posts are being made, which is where the threads meet.
    while (finished < 4)
        ProcessPendingMessages();
    for (std::thread& thread : threads)
        thread.join();
    // The last posts may have come after the final round of the loop above, so one more pump
    // collects them.
    ProcessPendingMessages();
    // The order between threads is left open. What must hold is that no post is lost and that each
    // thread's own 200 arrive in the order they were made.
    for (int t = 0; t < 4; ++t) {
        std::vector<std::string> ofThread;
        for (const std::string& line : window.Log())
            if (line.rfind("w message " + std::to_string(WM_USER + 10 + t) + " ", 0) == 0)
                ofThread.push_back(line);
        ASSERT_EQ(ofThread.size(), 200u);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(ofThread[i],
                      "w message " + std::to_string(WM_USER + 10 + t) + " " + std::to_string(i) + " 0");
    }
}

} // namespace
} // namespace mx
