// Property frames, modal dialogs and the list view on the headless window system, with the scripts that stand
// for the user; and what tests read of a window's queue and timers.
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/Button.h"
#include "platform/window/Dialog.h"
#include "platform/window/ListView.h"
#include "platform/window/PropertyFrame.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

using test::ProbeWindow;

// Drives property frames, modal dialogs, a list view, message queues, timers and key state without
// a display. Scripts and hooks answer in place of a user: a test installs one, makes the call that
// would wait for input, and checks the result and what was recorded. The fixture starts the
// headless window system first and then opens a host window, which the tests use as owner or
// parent.
class LayerDialogs : public ::testing::Test {
protected:
    LayerDialogs() {
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {100, 50, 500, 350}));
    }
    // The script, the hook and the list of shown frames are reached through free functions and do
    // not belong to the fixture, so they are emptied here to keep one test's answers out of the
    // next. The host member is destroyed only after this body, when the window system has already
    // stopped.
    ~LayerDialogs() override {
        testing::SetPropertyFrameScript({});
        testing::SetModalDialogHook(nullptr);
        testing::TakePropertyFramesShown();
        StopWindowSystem();
    }

    // Integer takes the value, then its minimum and maximum. Choice takes the index of the chosen
    // entry, so 1 is "Composite". The pages are built anew on each call, so a test may change its
    // own.
    static std::vector<PropertyPage> Pages() {
        return {{L"Picture",
                 {Property::Integer(L"Brightness", 10, 0, 255), Property::Boolean(L"Automatic", false),
                  Property::Choice(L"Input", 1, {L"Tuner", L"Composite", L"S-Video"})}},
                {L"Camera", {Property::Integer(L"Zoom", 100, 100, 500)}}};
    }

    test::ManualClockScope clock;
    ProbeWindow host{"host"};
};

TEST_F(LayerDialogs, APropertyFrameHandsBackWhatTheScriptAcceptedWithinEachRange) {
    testing::SetPropertyFrameScript([](std::vector<PropertyPage>& pages) {
        pages[0].properties[0].value = 999; // past the maximum
        pages[0].properties[1].value = 5;
        pages[0].properties[2].value = 2;
        pages[1].properties[0].value = 250;
        return IDOK;
    });
    std::vector<PropertyPage> pages = Pages();
    // 250 lies within Zoom's range of 100 to 500, so only this mark can be what keeps the value at
    // 100.
    pages[1].properties[0].readOnly = true;
    EXPECT_EQ(ShowPropertyFrame(&host, {30, 30}, L"Camera", pages), IDOK);
    EXPECT_EQ(pages[0].properties[0].value, 255);
    // A Boolean comes back as 0 or 1, so the script's 5 becomes 1.
    EXPECT_EQ(pages[0].properties[1].value, 1);
    EXPECT_EQ(pages[0].properties[2].value, 2);
    EXPECT_EQ(pages[1].properties[0].value, 100) << "read-only";
    const auto shown = testing::TakePropertyFramesShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"Camera");
    EXPECT_EQ(shown[0].at.x, 130); // the owner's client area starts at (100, 50)
    EXPECT_EQ(shown[0].at.y, 80);
    EXPECT_EQ(shown[0].pages[0].properties[0].value, 10) << "as offered";
    EXPECT_EQ(shown[0].answer, IDOK);
}

TEST_F(LayerDialogs, ACancelledFrameChangesNothingAndNothingToShowShowsNothing) {
    testing::SetPropertyFrameScript([](std::vector<PropertyPage>& pages) {
        pages[0].properties[0].value = 1;
        return IDCANCEL;
    });
    std::vector<PropertyPage> pages = Pages();
    // The script has set the brightness to 1 by the time it cancels, yet the caller's pages still
    // hold 10.
    EXPECT_EQ(ShowPropertyFrame(&host, {0, 0}, L"", pages), IDCANCEL);
    EXPECT_EQ(pages[0].properties[0].value, 10);

    std::vector<PropertyPage> empty{{L"Nothing", {}}};
    // A page without properties gives 0, which differs from both IDOK and IDCANCEL, so a caller
    // can tell "not shown" from "cancelled".
    EXPECT_EQ(ShowPropertyFrame(&host, {0, 0}, L"", empty), 0);
    int answer = -1;
    // The answer starts at -1, so a 0 can only come from the call. The thread works on this
    // function's locals by reference and must be joined before they are read.
    std::thread other([&] { answer = ShowPropertyFrame(nullptr, {0, 0}, L"", pages); });
    other.join();
    EXPECT_EQ(answer, 0) << "off the GUI thread";

    testing::SetPropertyFrameScript({});
    EXPECT_EQ(ShowPropertyFrame(nullptr, {5, 6}, L"", pages), IDOK) << "headless: accepted as offered";
    EXPECT_EQ(pages[0].properties[0].value, 10);
    // The cancelled frame and the one accepted without a script were recorded; the empty one and
    // the one asked for off the GUI thread were not.
    EXPECT_EQ(testing::TakePropertyFramesShown().size(), 2u);
}

// A dialog with a list and an OK button that ends it with the selection.
class ChooserDialog final : public Dialog {
public:
    ChooserDialog() : Dialog(L"Choose", {200, 125}) {}

    ListView list;
    Button ok;
    std::vector<int> changes;

protected:
    bool OnInitDialog() override {
        list.Create(this, {5, 5, 195, 95}, 9001);
        ok.Create(this, L"OK", {60, 100, 140, 120}, IDOK);
        // Inserting at the current count appends, so the texts take rows 0 to 6 in this order.
        for (const wchar_t* text : {L"one", L"two", L"three", L"four", L"five", L"six", L"seven"})
            list.InsertItem(list.GetItemCount(), text);
        return true;
    }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The list sends its control id in wParam and the notice in lParam. The selection is read
        // as each notice arrives, so changes is a history of it.
        if (message == WM_NOTIFY && wParam == 9001 && lParam == LVN_ITEMCHANGED)
            changes.push_back(list.GetSelection());
        return 0;
    }
    // The 100 keeps a row number from looking like a standard answer: rows 1 and 2 alone would
    // equal IDOK and IDCANCEL. Row 2 gives 102, and no selection (-1) gives 99.
    void OnOK() override { EndDialog(100 + list.GetSelection()); }
};

TEST_F(LayerDialogs, AModalDialogRunsTheScriptThatStandsForTheUser) {
    ChooserDialog dialog;
    testing::SetModalDialogHook([&](Dialog& running) {
        // A failed ASSERT leaves only this lambda; the test itself goes on after DoModal.
        ASSERT_EQ(&running, &dialog);
        EXPECT_NE(dialog.Handle(), nullptr);
        EXPECT_EQ(dialog.ClientRect().right, 200);
        // A click on the third row, then on the button.
        testing::InjectMouse(dialog.list,
                             {MouseAction::LeftDown, {10, 2 * dialog.list.ItemHeight() + 3}, MK_LBUTTON});
        testing::InjectMouse(dialog.ok, {MouseAction::LeftDown, {5, 5}, MK_LBUTTON});
        testing::InjectMouse(dialog.ok, {MouseAction::LeftUp, {5, 5}, 0});
    });
    EXPECT_EQ(dialog.DoModal(&host), 102);
    EXPECT_EQ(dialog.changes, std::vector<int>{2});
    EXPECT_EQ(dialog.Handle(), nullptr) << "the window goes with the modal run";

    testing::SetModalDialogHook([](Dialog&) {});
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL) << "left open by the script";
    testing::SetModalDialogHook(nullptr);
    EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL) << "nobody to answer";
}

TEST_F(LayerDialogs, TheListKeepsOneSelectionScrollsAndTellsItsParent) {
    ChooserDialog dialog;
    // The list has its window only during the modal run, so the checks have to be made inside the
    // hook. The hook never ends the dialog, and the result of DoModal is of no interest here.
    testing::SetModalDialogHook([&](Dialog&) {
        ListView& list = dialog.list;
        EXPECT_EQ(list.ClassName(), L"SysListView32");
        EXPECT_EQ(list.GetSelection(), -1);
        list.SetSelection(6);
        list.SetSelection(6); // no change, no notice
        list.EnsureVisible(6);
        EXPECT_GT(list.TopIndex(), 0) << "90 pixels show fewer than seven rows";
        list.InsertItem(0, L"zero");
        EXPECT_EQ(list.GetSelection(), 7) << "the same item";
        EXPECT_EQ(list.GetItemText(7), L"seven");
        EXPECT_EQ(list.GetItemText(8), L"");
        // Only eight rows exist, so 42 is out of range: it clears the selection and is not
        // ignored.
        list.SetSelection(42);
        EXPECT_EQ(list.GetSelection(), -1);
        list.SetSelection(1);
        list.DeleteAllItems();
        EXPECT_EQ(list.GetItemCount(), 0);
        // The selected row is drawn in the highlight colour.
        list.InsertItem(0, L"a");
        list.SetSelection(0);
        list.Update();
        // Height 2 falls in row 0, which is selected; one ItemHeight further down is row 1, which
        // does not exist and shows the plain window colour.
        EXPECT_EQ(test::ColourAt(list.Picture(), 100, 2), GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_EQ(test::ColourAt(list.Picture(), 100, list.ItemHeight() + 2), GetSysColor(COLOR_WINDOW));
    });
    dialog.DoModal(&host);
    // The two calls with 6 give one notice, 42 gives -1, row 1 gives 1, DeleteAllItems gives -1
    // again, and the new row gives 0.
    EXPECT_EQ(dialog.changes, (std::vector<int>{6, -1, 1, -1, 0}))
        << "an insertion moves the selection silently";
}

TEST_F(LayerDialogs, TestsReadWhatIsQueuedForAWindowAndItsTimers) {
    ProbeWindow other("other");
    ASSERT_TRUE(other.Create(&host, {0, 0, 10, 10}));
    PostMessage(host.Handle(), WM_USER + 2, 3, 4);
    // Posted between the two messages for host, to show that the queue is read per window and in
    // posting order. No loop runs in this test, so nothing is delivered meanwhile.
    PostMessage(other.Handle(), WM_USER + 9);
    PostMessage(host.Handle(), WM_USER + 1);
    host.SetTimer(121, 200);
    host.SetTimer(1, 33);
    other.SetTimer(5, 10);
    const auto queued = testing::QueuedMessages(host.Handle());
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].message, WM_USER + 2u);
    EXPECT_EQ(queued[0].wParam, 3u);
    EXPECT_EQ(queued[0].lParam, 4);
    EXPECT_EQ(queued[1].message, WM_USER + 1u);
    // The map sorts by id, so 1 comes before 121 although it was set later. Timer 5 belongs to the
    // other window and must be absent.
    EXPECT_EQ(testing::Timers(host.Handle()), (std::map<UINT_PTR, UINT>{{1, 33}, {121, 200}}));
    host.KillTimer(1);
    EXPECT_EQ(testing::Timers(host.Handle()).count(1), 0u);
}

TEST_F(LayerDialogs, AKeyIsDownWhileTheTestHoldsIt) {
    EXPECT_FALSE(IsKeyDown(VK_ESCAPE));
    testing::SetKeyDown(VK_ESCAPE, true);
    EXPECT_TRUE(IsKeyDown(VK_ESCAPE));
    EXPECT_FALSE(IsKeyDown(VK_RETURN));
    // Starts as true, so that false can only come from the other thread's call.
    bool elsewhere = true;
    std::thread([&] { elsewhere = IsKeyDown(VK_ESCAPE); }).join();
    EXPECT_FALSE(elsewhere) << "only the GUI thread asks";
    // Released by hand, since the fixture's destructor makes no call for held keys.
    testing::SetKeyDown(VK_ESCAPE, false);
    EXPECT_FALSE(IsKeyDown(VK_ESCAPE));
}

} // namespace
} // namespace mx
