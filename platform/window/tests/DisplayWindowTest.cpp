// Real windows on a display: CTest runs this program under xvfb-run. What the screen shows is read back and
// compared with what the windows painted; messages and timers go through the toolkit's own loop.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/window.h>

#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/Dialog.h"
#include "platform/window/DockManager.h"
#include "platform/window/NativeOwner.h"
#include "platform/window/Notebook.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

using test::ProbeWindow;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr std::uint32_t kPatienceMs = 10000;

class OnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        std::string error;
        if (!StartWindowSystem(WindowSystemChoice::Display, &error))
            GTEST_SKIP() << "no display to open windows on: " << error;
        ASSERT_TRUE(host.CreateTopLevel(L"Murvex test", {40, 40, 360, 280}));
    }
    void TearDown() override { StopWindowSystem(); }

    // Waits until the screen shows colour at (x, y) of the window.
    bool ScreenShows(Window& window, int x, int y, COLORREF colour) {
        return RunMessageLoopUntil(
            [&] {
                Image picture;
                return CaptureWindow(window.Handle(), picture) && picture.Width() > x &&
                       picture.Height() > y && test::ColourAt(picture, x, y) == colour;
            },
            kPatienceMs);
    }

    ProbeWindow host{"host"};
};

TEST_F(OnDisplay, NumbersKeepTheDecimalPointAfterTheToolkitStarted) {
    // Whatever set the locale from the environment (CTest gives this program a German one) before the window
    // system starts, numbers come out with a point afterwards.
    StopWindowSystem();
    std::setlocale(LC_ALL, "");
    ASSERT_TRUE(StartWindowSystem(WindowSystemChoice::Display));
    ASSERT_EQ(CurrentWindowSystem(), WindowSystemKind::Display);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");
    EXPECT_EQ(std::atof("0.25"), 0.25);
}

TEST_F(OnDisplay, TheScreenShowsWhatTheWindowsPainted) {
    ProbeWindow left("left"), right("right");
    host.fill = kWhite;
    left.fill = kRed;
    right.fill = kBlue;
    ASSERT_TRUE(left.Create(&host, {0, 0, 160, 120}));
    ASSERT_TRUE(right.Create(&host, {160, 120, 320, 240}));
    ASSERT_TRUE(ScreenShows(host, 80, 60, kRed));
    Image picture;
    ASSERT_TRUE(CaptureWindow(host.Handle(), picture));
    EXPECT_EQ(picture.Width(), 320);
    EXPECT_EQ(picture.Height(), 240);
    EXPECT_EQ(test::ColourAt(picture, 240, 180), kBlue);
    EXPECT_EQ(test::ColourAt(picture, 240, 60), kWhite);
    EXPECT_EQ(test::ColourAt(picture, 159, 119), kRed);
    EXPECT_EQ(test::ColourAt(picture, 160, 120), kBlue);
    ASSERT_TRUE(CaptureWindow(right.Handle(), picture));
    EXPECT_EQ(picture.Width(), 160);
    EXPECT_EQ(test::Count(picture, kBlue), 160 * 120);

    // A repaint asked for on another thread, a move and a hide all reach the screen.
    left.fill = RGB(0, 160, 0);
    std::thread([&] { left.Invalidate(); }).join();
    EXPECT_TRUE(ScreenShows(host, 80, 60, RGB(0, 160, 0)));
    right.Move({0, 120, 160, 240});
    EXPECT_TRUE(ScreenShows(host, 80, 180, kBlue));
    EXPECT_TRUE(ScreenShows(host, 240, 180, kWhite));
    right.Show(SW_HIDE);
    EXPECT_TRUE(ScreenShows(host, 80, 180, kWhite));
    EXPECT_FALSE(CaptureWindow(right.Handle(), picture));
}

TEST_F(OnDisplay, PostedMessagesAndTimersRunInTheToolkitLoop) {
    ProbeWindow window;
    ASSERT_TRUE(window.Create(&host, {0, 0, 50, 50}));
    std::thread([&] {
        for (WPARAM i = 0; i < 3; ++i)
            PostMessage(window.Handle(), WM_USER + 1, i);
    }).join();
    ASSERT_TRUE(RunMessageLoopUntil([&] { return window.Count("w message 1025 2 0") == 1; }, kPatienceMs));
    EXPECT_EQ(window.Count("w message 1025 0 0"), 1);
    for (const std::thread::id id : window.messageThreads)
        EXPECT_EQ(id, std::this_thread::get_id());

    ASSERT_TRUE(window.SetTimer(102, 20));
    EXPECT_TRUE(RunMessageLoopUntil([&] { return window.Count("w timer 102") >= 3; }, kPatienceMs));
    window.KillTimer(102);

    window.onMessage = [](UINT message) {
        if (message == WM_USER + 7)
            QuitMessageLoop(3);
    };
    PostMessage(window.Handle(), WM_USER + 7);
    EXPECT_EQ(RunMessageLoop(), 3);

    std::thread quitter([] { QuitMessageLoop(5); });
    EXPECT_EQ(RunMessageLoop(), 5) << "a quit from another thread";
    quitter.join();
}

// A dialog that ends itself once its timer has run a few times, so that the modal loop is the toolkit's own.
class TimedDialog final : public Dialog {
public:
    TimedDialog() : Dialog(L"Murvex dialog", {120, 80}) {}

    int ticks = 0;

protected:
    bool OnInitDialog() override { return SetTimer(7, 20); }
    void OnTimer(UINT_PTR) override {
        if (++ticks == 3)
            EndDialog(IDOK);
    }
};

TEST_F(OnDisplay, AModalDialogRunsInTheToolkitLoopUntilItEnds) {
    TimedDialog dialog;
    EXPECT_EQ(dialog.DoModal(&host), IDOK);
    EXPECT_EQ(dialog.ticks, 3);
    EXPECT_EQ(dialog.Handle(), nullptr);
}

TEST_F(OnDisplay, WindowsGoWhileTheirMessagesAndPaintsAreStillQueued) {
    auto window = std::make_unique<ProbeWindow>();
    ASSERT_TRUE(window->Create(&host, {0, 0, 50, 50}));
    const HWND handle = window->Handle();
    PostMessage(handle, WM_USER + 1);
    window->Invalidate();
    window.reset();
    PostMessage(host.Handle(), WM_CLOSE);
    EXPECT_TRUE(RunMessageLoopUntil([&] { return host.Handle() == nullptr; }, kPatienceMs));
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(host.Count("host close"), 1);
}

TEST_F(OnDisplay, PagesOutliveTheirNotebookAndGoLater) {
    // The frame's close destroys the notebook before the pages that were its tabs: their own end must not
    // reach the notebook that has gone.
    ProbeWindow first, second;
    ASSERT_TRUE(first.Create(&host, {0, 0, 10, 10}));
    ASSERT_TRUE(second.Create(&host, {0, 0, 10, 10}));
    {
        Notebook book;
        ASSERT_TRUE(book.Create(&host, {0, 0, 300, 200}, 1));
        book.AddPage(first, L"one");
        book.AddPage(second, L"two");
        EXPECT_EQ(book.PageCount(), 2);
        book.Destroy();
    }
    first.Destroy();
    second.Destroy();
    EXPECT_FALSE(IsWindow(first.Handle()));
    EXPECT_TRUE(IsWindow(host.Handle()));
}

TEST_F(OnDisplay, AMarkTheToolkitPaintsInsteadIsAskedForOnceAndNotAtEveryTurnOfTheLoop) {
    // A docking manager takes its frame's paints, so the frame's own mark stays; asking the toolkit for it
    // again at every turn of the loop repainted the whole frame, with every child, without end.
    ProbeWindow child("child");
    child.fill = kRed;
    ASSERT_TRUE(child.Create(&host, {0, 0, 160, 120}));
    ASSERT_TRUE(ScreenShows(host, 80, 60, kRed));
    // The toolkit may keep the frame a while after the test: the handler reaches nothing of the test.
    NativeWindow(host)->Bind(wxEVT_PAINT, [](wxPaintEvent& event) {
        wxPaintDC taken(static_cast<wxWindow*>(event.GetEventObject()));
    });
    int childPaints = 0;
    NativeWindow(child)->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++childPaints;
        event.Skip();
    });
    std::thread([&] { host.Invalidate(); }).join();
    // A timer turns the loop a hundred times.
    ASSERT_TRUE(host.SetTimer(1, 10));
    RunMessageLoopUntil([] { return false; }, 1000);
    host.KillTimer(1);
    EXPECT_GE(host.Count("host timer 1"), 20);
    EXPECT_LE(childPaints, 3);
}

TEST_F(OnDisplay, TheToolkitsLayoutKeepsTabMembersPanesBesideAndFloatRectangles) {
    ProbeWindow center, head, tab, beside, floating;
    for (ProbeWindow* window : {&center, &head, &tab, &beside, &floating})
        ASSERT_TRUE(window->Create(&host, {0, 0, 100, 100}));
    DockManager dock(host);
    dock.SetCenter(center);
    PaneInfo info;
    info.name = L"head";
    info.side = kDockRight;
    ASSERT_TRUE(dock.AddPane(head, info));
    info.name = L"tab";
    info.side = kDockLeft;
    info.tabOf = L"head";
    ASSERT_TRUE(dock.AddPane(tab, info));
    info.name = L"beside";
    info.tabOf.clear();
    info.besideOf = L"head";
    info.besideSide = kDockBottom;
    ASSERT_TRUE(dock.AddPane(beside, info));
    info.name = L"float";
    info.besideOf.clear();
    info.side = 0;
    info.floating = {100, 100, 500, 500};
    ASSERT_TRUE(dock.AddPane(floating, info));
    dock.Update();
    std::map<std::wstring, unsigned> sides;
    for (const PaneInfo& pane : dock.Panes())
        sides[pane.name] = pane.side;
    EXPECT_EQ(sides[L"head"], kDockRight);
    EXPECT_EQ(sides[L"tab"], kDockRight) << "a tab member takes its head's place";
    EXPECT_EQ(sides[L"beside"], kDockBottom);
    EXPECT_EQ(sides[L"float"], 0u);
}

TEST_F(OnDisplay, ATabGroupIsANotebookPaneWithIconTabsUnderTheCaptionOfTheChosenPane) {
    ProbeWindow center, head, tab, other;
    for (ProbeWindow* window : {&center, &head, &tab, &other})
        ASSERT_TRUE(window->Create(&host, {0, 0, 100, 100}));
    DockManager dock(host);
    dock.SetCenter(center);
    PaneInfo info;
    info.name = L"head";
    info.caption = L"Head caption";
    info.side = kDockRight;
    ASSERT_TRUE(dock.AddPane(head, info));
    info.name = L"tab";
    info.caption = L"Tab caption";
    info.tabOf = L"head";
    info.iconOnlyTab = true;
    info.icon.emplace();
    ASSERT_TRUE(info.icon->Create(16, 16, 24));
    ASSERT_TRUE(dock.AddPane(tab, info));
    info.name = L"other";
    info.caption = L"Other caption";
    info.icon.reset();
    ASSERT_TRUE(dock.AddPane(other, info));
    dock.Update();
    RunMessageLoopUntil([] { return false; }, 100);

    auto* book = dynamic_cast<wxAuiNotebook*>(NativeWindow(head)->GetParent());
    ASSERT_NE(book, nullptr) << "the group's panes are pages of one notebook";
    EXPECT_EQ(NativeWindow(tab)->GetParent(), book);
    ASSERT_EQ(book->GetPageCount(), 3u);
    EXPECT_EQ(book->GetPageText(0), "Head caption") << "no icon: the caption";
    EXPECT_EQ(book->GetPageText(1), "") << "an icon-only tab";
    EXPECT_EQ(book->GetPageText(2), "Other caption") << "icon-only without an icon: the caption";
    EXPECT_EQ(dock.ActiveTab(L"head"), L"other") << "the pane attached last is in front";
    EXPECT_EQ(dock.ShownCaption(L"head"), L"Other caption");
    EXPECT_TRUE(other.IsVisible());
    EXPECT_FALSE(head.IsVisible());

    ASSERT_TRUE(dock.SelectTab(L"tab"));
    dock.Update();
    EXPECT_EQ(book->GetSelection(), 1);
    EXPECT_EQ(dock.ShownCaption(L"other"), L"Tab caption");
    // A page sits inside the notebook, which is no window of ours: its place on the screen, and that of a
    // window inside it, are where the toolkit put them.
    ProbeWindow inner;
    ASSERT_TRUE(inner.Create(&tab, {7, 5, 20, 20}));
    RunMessageLoopUntil([] { return false; }, 100);
    const wxPoint page = NativeWindow(tab)->GetScreenPosition();
    EXPECT_EQ(tab.ClientToScreen({3, 4}).x, page.x + 3);
    EXPECT_EQ(tab.ClientToScreen({3, 4}).y, page.y + 4);
    EXPECT_EQ(tab.WindowRect().left, page.x);
    EXPECT_EQ(inner.WindowRect().left, NativeWindow(inner)->GetScreenPosition().x);
    EXPECT_EQ(inner.WindowRect().top, NativeWindow(inner)->GetScreenPosition().y);
    EXPECT_EQ(inner.ScreenToClient({page.x + 10, page.y + 9}).x, 3);
    ASSERT_TRUE(dock.SetCaption(L"tab", L"Renamed"));
    EXPECT_EQ(dock.ShownCaption(L"head"), L"Renamed") << "the chosen pane's caption follows it";
    EXPECT_FALSE(dock.SelectTab(L"center")) << "not a pane of a group";

    // A hidden member leaves the notebook; the group's state comes back from its panes' own states.
    const std::wstring tabState = dock.SavePaneState(L"tab");
    ASSERT_TRUE(dock.ShowPane(L"tab", false));
    EXPECT_EQ(book->GetPageCount(), 2u);
    EXPECT_FALSE(dock.IsPaneShown(L"tab"));
    EXPECT_EQ(dock.ActiveTab(L"head"), L"head") << "the first pane that shows";
    EXPECT_TRUE(dock.LoadPaneState(L"tab", tabState));
    EXPECT_TRUE(dock.IsPaneShown(L"tab"));
    EXPECT_EQ(book->GetPageCount(), 3u);
    EXPECT_EQ(book->GetPageIndex(NativeWindow(tab)), 1) << "back in its place";
    for (const wchar_t* bad : {L"", L"mxpane1|shown=2;side=4|", L"mxpane1|shown=1;side=3|",
                               L"mxpane1|shown=1;side=4", L"other|shown=1;side=4|"})
        EXPECT_FALSE(dock.LoadPaneState(L"tab", bad)) << bad;

    // A pane on its own keeps the toolkit's description of its place; another pane's is refused.
    ProbeWindow single;
    ASSERT_TRUE(single.Create(&host, {0, 0, 100, 100}));
    PaneInfo alone;
    alone.name = L"single";
    alone.side = kDockBottom;
    ASSERT_TRUE(dock.AddPane(single, alone));
    dock.Update();
    const std::wstring singleState = dock.SavePaneState(L"single");
    ASSERT_TRUE(dock.LoadPaneState(L"single", L"mxpane1|shown=0;side=1|"));
    EXPECT_FALSE(dock.IsPaneShown(L"single"));
    EXPECT_TRUE(dock.LoadPaneState(L"single", singleState));
    dock.Update();
    EXPECT_TRUE(dock.IsPaneShown(L"single"));
    EXPECT_EQ(dock.Panes().back().side, kDockBottom);
    std::wstring foreign = singleState;
    foreign.replace(foreign.find(L"name=single"), 11, L"name=nobody");
    EXPECT_FALSE(dock.LoadPaneState(L"single", foreign));

    // Removing the group's panes takes the notebook away; the last page goes back to the frame.
    ASSERT_TRUE(dock.RemovePane(L"head"));
    ASSERT_TRUE(dock.RemovePane(L"other"));
    EXPECT_EQ(dock.ActiveTab(L"tab"), L"tab");
    ASSERT_TRUE(dock.RemovePane(L"tab"));
    EXPECT_EQ(NativeWindow(tab)->GetParent(), NativeWindow(host));
}

TEST_F(OnDisplay, DesktopServices) {
    EXPECT_NE(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(GetSysColor(99), 0u);
    EXPECT_GT(GetDoubleClickTime(), 0u);
    EXPECT_EQ(FocusedWindowClass().find(L"Edit"), std::wstring::npos);
    const RECT screen = GetDesktopWindow()->WindowRect();
    EXPECT_GE(screen.right - screen.left, 320);
}

} // namespace
} // namespace mx
