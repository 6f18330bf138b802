// What a program's main frame is built from, on the headless window system: the menu bar and its states,
// toolbars, the docking layout and its saved text, the notebook with its tabs, the slider, the folder picker,
// the page window and the frame's own state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/DesktopMetrics.h"
#include "platform/window/DockManager.h"
#include "platform/window/FileDialog.h"
#include "platform/window/FolderDialog.h"
#include "platform/window/HtmlDialog.h"
#include "platform/window/MenuBar.h"
#include "platform/window/Notebook.h"
#include "platform/window/Slider.h"
#include "platform/window/ToolBar.h"
#include "platform/window/TopLevel.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

using test::ProbeWindow;

// A frame that answers the states of its commands from a table.
class StateFrame : public ProbeWindow {
public:
    // The name given here heads the lines that ProbeWindow writes to its log.
    StateFrame() : ProbeWindow("frame") {}
    struct State {
        bool enabled = true;
        bool checked = false;
        // Empty means the item keeps its own text; OnUpdateCommand copies the text only when there
        // is some.
        std::wstring text;
        bool remove = false;
    };
    // Keyed by command id. A missing key differs from a default State: the first makes
    // OnUpdateCommand answer false, the second claims the command as enabled and unchecked.
    std::map<int, State> states;
    std::vector<int> commands;

    // Claims every id, in the table or not, so `commands` is the full record, in order, of what
    // menus and toolbars sent here.
    bool OnCommand(int id) override {
        commands.push_back(id);
        return true;
    }
    // For an unknown id the command is left untouched and the answer is false, which the tests use
    // to show that an item or button then keeps the state it had.
    bool OnUpdateCommand(CommandUI& command) override {
        const auto found = states.find(command.id);
        if (found == states.end())
            return false;
        command.enabled = found->second.enabled;
        command.checked = found->second.checked;
        if (!found->second.text.empty())
            command.text = found->second.text;
        command.remove = found->second.remove;
        return true;
    }
};

// The image is an index as returned by ToolBar::AddImage; -1 stays in place for buttons that are
// given none.
ToolButton Tool(int id, std::wstring caption, int image = -1, bool showText = false) {
    ToolButton button;
    button.id = id;
    button.caption = std::move(caption);
    button.image = image;
    button.showText = showText;
    return button;
}

// Which half of the size counts depends on the side: the layout test passes {150, 0} for a left
// pane and gets a strip 150 wide, and {0, 100} for a bottom pane and gets one 100 high.
PaneInfo Pane(std::wstring name, unsigned side = kDockLeft, SIZE size = {200, 200}) {
    PaneInfo info;
    info.name = std::move(name);
    info.side = side;
    info.size = size;
    return info;
}

// The order of the braces must follow the order of the fields in State, since this is aggregate
// initialisation.
StateFrame::State Is(bool enabled, bool checked, std::wstring text = {}, bool remove = false) {
    return {enabled, checked, std::move(text), remove};
}

class Facilities : public ::testing::Test {
protected:
    // The frame object is built before this body runs, but its window can only be created once the
    // system has started, so the two steps must stay in this order.
    Facilities() {
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
        // The rectangle is left, top, right, bottom, so the frame is 800 by 600 at (10, 20). The
        // docking test relies on the height of 600.
        EXPECT_TRUE(frame.CreateTopLevel(L"frame", {10, 20, 810, 620}));
    }
    // A destructor's body runs before the members are destroyed, so the system stops while the
    // frame object still exists, and its window goes with the system.
    ~Facilities() override { StopWindowSystem(); }

    StateFrame frame;
};

TEST_F(Facilities, APopupAsksTheFrameForEachItemAsItOpensAndAChoiceGoesToTheFrame) {
    MenuBar bar(frame);
    Menu menu;
    Menu& file = menu.AppendPopup(L"File");
    file.AppendCommand(100, L"Open");
    file.AppendSeparator();
    file.AppendCommand(101, L"Gone");
    file.AppendCommand(102, L"Plain");
    Menu& sub = file.AppendPopup(L"More", 103);
    sub.AppendCommand(104, L"Deep");
    bar.SetMenu(std::move(menu));
    // Disabled, checked and renamed at once, so each of the three fields must be copied to the
    // item separately.
    frame.states[100] = Is(false, true, L"Open now");
    // The empty text is of no account here: the last argument asks for the item to be taken out of
    // the popup.
    frame.states[101] = Is(true, false, L"", true);
    frame.states[103] = Is(true, true);
    std::vector<std::size_t> opened;
    // Notes the number of items at the moment of the call. The popup starts with five entries,
    // separator included, and the handler sees 4, so it runs after the states were asked and the
    // removed item was dropped.
    bar.SetOpenHandler([&](Menu& popup) { opened.push_back(popup.Count()); });

    // Fetched again from the bar because `menu` was moved into it; the tests below must look at
    // the bar's own copy.
    Menu& popup = *bar.GetMenu().Item(0).popup;
    bar.OpenPopup(popup);
    ASSERT_EQ(popup.Count(), 4u) << "the removed item is gone";
    EXPECT_EQ(popup.Item(0).text, L"Open now");
    // After the removal the indices are 0 Open, 1 the separator, 2 Plain and 3 More.
    EXPECT_FALSE(popup.Item(0).enabled);
    EXPECT_TRUE(popup.Item(0).checked);
    EXPECT_EQ(popup.Item(2).text, L"Plain") << "a command nobody knows keeps its text";
    EXPECT_TRUE(popup.Item(3).checked) << "a popup with an id asks too";
    EXPECT_EQ(popup.Item(3).popup->Item(0).text, L"Deep") << "only the opened popup is asked";
    EXPECT_EQ(opened, std::vector<std::size_t>{4});
    // A second opening asks again. Removal is lasting, so 101 is not there to be asked and the
    // count stays at 4.
    bar.OpenPopup(popup);
    EXPECT_EQ(popup.Count(), 4u);
    // Find looks into nested popups as well: 104 sits inside More, one level below the popup that
    // was opened.
    EXPECT_NE(bar.GetMenu().Find(104), nullptr);
    EXPECT_EQ(bar.GetMenu().Find(101), nullptr);

    // The list then holds 102 alone, which also shows that opening the popup twice sent no
    // command.
    EXPECT_TRUE(bar.Choose(102));
    EXPECT_EQ(frame.commands, std::vector<int>{102});
}

TEST_F(Facilities, AnAutoHiddenBarShowsOnF10AndGoesAfterAChoice) {
    MenuBar bar(frame);
    EXPECT_TRUE(bar.IsShown());
    EXPECT_FALSE(bar.OnKeyDown(VK_F10)) << "a bar in sight leaves F10 to others";
    bar.SetAutoHide(true);
    EXPECT_FALSE(bar.IsShown());
    EXPECT_FALSE(bar.OnKeyDown(VK_F1));
    EXPECT_TRUE(bar.OnKeyDown(VK_F10));
    EXPECT_TRUE(bar.IsShown());
    // The id 7 is in no menu, yet the bar hides again: the choice itself ends the showing,
    // whatever the command is.
    bar.Choose(7);
    EXPECT_FALSE(bar.IsShown());
}

TEST_F(Facilities, ToolButtonsTakeTheirStatesFromTheFrameAndADisabledOneSendsNothing) {
    ToolBar bar(frame, 41002);
    bar.SetImageSize({16, 16});
    Image square;
    // Twice the list's size in each direction, so a width of 16 afterwards can only come from
    // scaling or cutting to the size set above.
    ASSERT_TRUE(square.Create(32, 32, 24));
    EXPECT_EQ(bar.AddImage(square), 0);
    EXPECT_EQ(bar.ImageAt(0).Width(), 16) << "images take the list's size";
    // The first size is the button's and the second the image's; ButtonSize reports the 38 of the
    // first.
    bar.SetLockedSizes({38, 38}, {32, 32});
    bar.AddButton(Tool(200, L"Go", 0, true));
    bar.AddSeparator();
    bar.AddButton(Tool(201, L"Stop"));
    // Id 0 is refused. Four things are added but three remain, with the separator at index 1 and
    // Stop at index 2.
    bar.AddButton(Tool(0, L"not a command"));
    ASSERT_EQ(bar.Buttons().size(), 3u);
    EXPECT_EQ(bar.ButtonSize().cx, 38);
    // Button 200 gets no entry, so the frame answers false for it and the button stays enabled.
    frame.states[201] = Is(false, true);
    bar.UpdateStates();
    EXPECT_TRUE(bar.Buttons()[0].enabled);
    EXPECT_FALSE(bar.Buttons()[2].enabled);
    EXPECT_TRUE(bar.Buttons()[2].checked);
    // Neither a disabled button nor an id that is not on the bar reaches the frame, so only 200 is
    // recorded at the end.
    EXPECT_FALSE(bar.Click(201));
    EXPECT_TRUE(bar.Click(200));
    EXPECT_FALSE(bar.Click(999));
    EXPECT_EQ(frame.commands, std::vector<int>{200});
}

TEST_F(Facilities, TheDockingLayoutLaysOutStripsAndComesBackFromItsText) {
    DockManager dock(frame);
    ProbeWindow center("center"), left("left"), bottom("bottom");
    // The 10 by 10 rectangles are placeholders; Update gives the docked windows their real places.
    ASSERT_TRUE(center.Create(&frame, {0, 0, 10, 10}));
    ASSERT_TRUE(left.Create(&frame, {0, 0, 10, 10}));
    ASSERT_TRUE(bottom.Create(&frame, {0, 0, 10, 10}));
    ToolBar tools(frame, 41001);
    tools.SetLockedSizes({38, 38}, {32, 32});
    dock.SetCenter(center);
    EXPECT_TRUE(dock.AddToolBar(tools, Pane(L"bar", kDockTop)));
    EXPECT_TRUE(dock.AddPane(left, Pane(L"left pane", kDockLeft, {150, 0})));
    EXPECT_TRUE(dock.AddPane(bottom, Pane(L"bottom", kDockBottom, {0, 100})));
    EXPECT_FALSE(dock.AddPane(bottom, Pane(L"left pane"))) << "names are unique";
    // The space became an underscore when the pane was added. Lookups convert their argument too,
    // which is why \"left pane\" still finds it below.
    EXPECT_TRUE(dock.HasPane(L"left_pane")) << "names keep to letters, digits and _";
    dock.Update();
    // WindowRect is in screen coordinates, so the frame's own corner is subtracted to get a place
    // inside the frame.
    EXPECT_EQ(left.WindowRect().left - frame.WindowRect().left, 0);
    const RECT inner = center.WindowRect();
    EXPECT_EQ(inner.left - frame.WindowRect().left, 150);
    EXPECT_EQ(inner.top - frame.WindowRect().top, 42) << "the toolbar's strip";
    // The height left between the toolbar's strip and the bottom pane: 600 - 42 - 100 = 458. The
    // left pane takes width only.
    EXPECT_EQ(inner.bottom - inner.top, 600 - 42 - 100);

    // Saved while the left pane is shown, so that loading it later has something to undo.
    const std::wstring saved = dock.SavePerspective();
    EXPECT_TRUE(dock.ShowPane(L"left pane", false));
    dock.Update();
    EXPECT_FALSE(left.IsVisible());
    EXPECT_EQ(center.WindowRect().left - frame.WindowRect().left, 0);
    // The text is judged by its opening word. A refused text changes nothing: the pane hidden
    // above is still hidden.
    EXPECT_FALSE(dock.LoadPerspective(L"layout2|something else|")) << "another kind of text";
    EXPECT_FALSE(dock.IsPaneShown(L"left pane"));
    EXPECT_TRUE(dock.LoadPerspective(saved));
    EXPECT_TRUE(dock.IsPaneShown(L"left pane"));
    // No Update is called between the load and this check: loading applies the layout to the
    // windows itself.
    EXPECT_TRUE(left.IsVisible());
    // An entry for an unknown pane is skipped without failing the load, and a bad value spoils
    // only its own field: side=99 is ignored for the bottom pane while shown=0 beside it is taken.
    EXPECT_TRUE(dock.LoadPerspective(L"mxlayout1|name=nobody;side=4;shown=0|name=bottom;side=99;shown=0|"));
    EXPECT_FALSE(dock.IsPaneShown(L"bottom"));
    // Panes keep the order in which they were added, so index 2 is the bottom pane.
    EXPECT_EQ(dock.Panes()[2].side, kDockBottom) << "an unknown side is not taken";
}

TEST_F(Facilities, ATabGroupTakesItsHeadsPlaceAndShowsTheChosenPaneOnly) {
    DockManager dock(frame);
    ProbeWindow center("center"), head("head"), tab("tab"), other("other");
    for (ProbeWindow* window : {&center, &head, &tab, &other})
        ASSERT_TRUE(window->Create(&frame, {0, 0, 10, 10}));
    dock.SetCenter(center);
    PaneInfo info = Pane(L"head", kDockLeft, {150, 0});
    info.caption = L"Head";
    ASSERT_TRUE(dock.AddPane(head, info));
    // The pane's own side, the bottom, and its size do not count while it is a tab; the head's
    // left side and width of 150 are used.
    info = Pane(L"tab", kDockBottom);
    info.caption = L"Tab";
    info.tabOf = L"head";
    ASSERT_TRUE(dock.AddPane(tab, info));
    info = Pane(L"other");
    info.caption = L"Other";
    info.tabOf = L"tab"; // a member of the group: the group's head takes it
    ASSERT_TRUE(dock.AddPane(other, info));
    info = Pane(L"lonely");
    info.tabOf = L"nobody";
    ProbeWindow lonely("lonely");
    ASSERT_TRUE(lonely.Create(&frame, {0, 0, 10, 10}));
    ASSERT_TRUE(dock.AddPane(lonely, info));
    EXPECT_TRUE(dock.Panes().back().tabOf.empty()) << "a group no pane heads: a pane of its own";
    // Removed before the layout is worked out, because as a pane of its own it would take room on
    // the left and shift the centre.
    ASSERT_TRUE(dock.RemovePane(L"lonely"));
    dock.Update();

    // The group was given as \"tab\" but is stored as \"head\": groups are one level deep and are
    // named by their head.
    EXPECT_EQ(dock.Panes()[2].tabOf, L"head");
    // The pane added last is the active one. Any member's name can be used to ask about the group.
    EXPECT_EQ(dock.ActiveTab(L"tab"), L"other");
    EXPECT_EQ(dock.ShownCaption(L"head"), L"Other");
    EXPECT_TRUE(other.IsVisible());
    EXPECT_FALSE(head.IsVisible());
    EXPECT_FALSE(tab.IsVisible());
    const RECT place = other.WindowRect();
    EXPECT_EQ(place.right - place.left, 150) << "the head's size and side";
    EXPECT_EQ(center.WindowRect().left - frame.WindowRect().left, 150);

    // Takes effect at once, with no Update needed: the windows are shown and hidden by the call.
    ASSERT_TRUE(dock.SelectTab(L"tab"));
    EXPECT_TRUE(tab.IsVisible());
    EXPECT_FALSE(other.IsVisible());
    EXPECT_EQ(dock.ShownCaption(L"other"), L"Tab");

    // Hidden panes leave the group; the group's place goes with its last pane.
    const std::wstring headState = dock.SavePaneState(L"head");
    // The active tab is the one being hidden, so the head takes over although \"other\" is still
    // shown in the group.
    ASSERT_TRUE(dock.ShowPane(L"tab", false));
    EXPECT_EQ(dock.ActiveTab(L"head"), L"head");
    // This single-pane text starts with its own word, mxpane1, and names no pane; the pane is
    // chosen by the first argument.
    ASSERT_TRUE(dock.LoadPaneState(L"head", L"mxpane1|shown=0;side=4|"));
    ASSERT_TRUE(dock.ShowPane(L"other", false));
    dock.Update();
    // Head, tab and other are now all hidden, so no tab is active and the strip of 150 goes back
    // to the centre.
    EXPECT_EQ(dock.ActiveTab(L"head"), L"");
    EXPECT_EQ(center.WindowRect().left - frame.WindowRect().left, 0);
    // The state was saved while another tab covered the head. It still brings the head back, so
    // \"shown\" in the saved text means being part of the layout, not being the visible tab.
    EXPECT_TRUE(dock.LoadPaneState(L"head", headState));
    dock.Update();
    EXPECT_TRUE(head.IsVisible());
    EXPECT_EQ(center.WindowRect().left - frame.WindowRect().left, 150);
    // A whole layout's text is refused here even though it has an entry for this very pane.
    EXPECT_FALSE(dock.LoadPaneState(L"head", L"mxlayout1|name=head;side=4;shown=1|"));
    EXPECT_EQ(dock.SavePaneState(L"nobody"), L"");
}

// Turns the notebook's three notifications into one log, so that a test can check their order as
// well as their number.
class Book : public Notebook {
public:
    std::vector<std::string> log;

protected:
    void OnActivePageChanged(int index) override { log.push_back("active " + std::to_string(index)); }
    // The label is narrowed character by character, which suits the plain ASCII labels of these
    // tests and nothing wider.
    void OnPageRenamed(int index, const std::wstring& label) override {
        log.push_back("renamed " + std::to_string(index) + " " + std::string(label.begin(), label.end()));
    }
    void OnNavigate(Navigate which) override {
        log.push_back("navigate " + std::to_string(static_cast<int>(which)));
    }
};

TEST_F(Facilities, TheNotebookShowsOnePageAtATimeAndHidesItsStripForOnePage) {
    Book book;
    ASSERT_TRUE(book.Create(&frame, {0, 0, 400, 300}, 1));
    book.SetTabsHiddenForOnePage(true);
    ProbeWindow first("first"), second("second");
    ASSERT_TRUE(first.Create(&frame, {0, 0, 10, 10}));
    ASSERT_TRUE(second.Create(&frame, {0, 0, 10, 10}));
    // The page was created under the frame; adding it moves it under the notebook.
    EXPECT_EQ(book.AddPage(first, L"MX"), 0);
    EXPECT_EQ(first.Parent(), &book);
    EXPECT_FALSE(book.TabsShown());
    EXPECT_EQ(first.ClientRect().bottom, 300) << "no strip for one page";
    EXPECT_EQ(book.AddPage(second, L"MX 2"), 1);
    EXPECT_TRUE(book.TabsShown());
    // The first page became active by being added, which logged \"active 0\". Adding a second page
    // does not take its place.
    EXPECT_EQ(book.GetActivePage(), 0);
    EXPECT_TRUE(first.IsVisible());
    EXPECT_FALSE(second.IsVisible());
    EXPECT_TRUE(book.SetActivePage(1));
    // Valid indices are 0 and 1. The refusal also leaves no line in the log.
    EXPECT_FALSE(book.SetActivePage(2));
    EXPECT_TRUE(second.IsVisible());
    EXPECT_FALSE(first.IsVisible());
    EXPECT_EQ(second.ClientRect().bottom, 300 - book.TabStripHeight());
    // The button only reports the wish: the log gets \"navigate 3\" and no new \"active\" line.
    testing::Click(book.NavigationButton(Notebook::Navigate::Last));
    EXPECT_EQ(book.log, (std::vector<std::string>{"active 0", "active 1", "navigate 3"}));

    second.Destroy();
    EXPECT_EQ(book.PageCount(), 1) << "a page window that goes leaves the notebook";
}

TEST_F(Facilities, ADoubleClickOnATabRenamesItInPlace) {
    Book book;
    ASSERT_TRUE(book.Create(&frame, {0, 0, 400, 300}, 1));
    ProbeWindow first("first"), second("second");
    ASSERT_TRUE(first.Create(&frame, {0, 0, 10, 10}));
    ASSERT_TRUE(second.Create(&frame, {0, 0, 10, 10}));
    book.AddPage(first, L"MX 1");
    book.AddPage(second, L"MX 2");
    const RECT tab = book.TabRect(1);
    // The middle of the tab, in the notebook's own coordinates, so the double click cannot land on
    // a neighbour.
    const POINT inside{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2};
    testing::InjectMouse(book, {MouseAction::LeftDoubleClick, inside});
    EXPECT_EQ(book.RenameField(), nullptr) << "renaming is off unless allowed";
    book.SetRenameAllowed(true);
    testing::InjectMouse(book, {MouseAction::LeftDoubleClick, inside});
    ASSERT_NE(book.RenameField(), nullptr);
    EXPECT_EQ(book.RenameField()->Text(), L"MX 2");
    // The backspace removes the 2 from \"MX 2\", Cam is added to the remaining \"MX \", and Return
    // accepts \"MX Cam\". The field must therefore open with the caret at the end and nothing
    // selected.
    testing::TypeText(*book.RenameField(), L"\bCam\r");
    EXPECT_EQ(book.RenameField(), nullptr);
    EXPECT_EQ(book.PageLabel(1), L"MX Cam");
    ASSERT_TRUE(book.BeginRename(0));
    testing::TypeText(*book.RenameField(), L"X\x1b");
    EXPECT_EQ(book.PageLabel(0), L"MX 1") << "Escape drops the new name";
    // The last entry still belongs to page 1, so a cancelled rename sends no notification.
    EXPECT_EQ(book.log.back(), "renamed 1 MX Cam");
}

TEST_F(Facilities, DraggingTheSliderTellsTheParentThenTheEndOfTheDrag) {
    std::vector<std::string> log;
    ProbeWindow parent("parent", &log);
    ASSERT_TRUE(parent.Create(&frame, {0, 0, 300, 40}));
    Slider slider;
    ASSERT_TRUE(slider.Create(&parent, {0, 0, 216, 30}, 1));
    slider.SetRange(0, 12346);
    slider.SetPos(99999);
    EXPECT_EQ(slider.GetPos(), 12346) << "kept inside the range";
    slider.SetPos(0);
    log.clear();
    // At position 0 the thumb is at the left end, so x = 8 must hit it. A press beside the thumb
    // would page instead of starting a drag, as the vertical part shows.
    testing::InjectMouse(slider, {MouseAction::LeftDown, {8, 15}});
    EXPECT_TRUE(slider.IsDragging());
    testing::InjectMouse(slider, {MouseAction::Move, {108, 15}});
    testing::InjectMouse(slider, {MouseAction::LeftUp, {108, 15}});
    EXPECT_FALSE(slider.IsDragging());
    // x = 108 is the middle of a slider 216 wide, which gives half of the range: 12346 / 2 = 6173.
    EXPECT_EQ(slider.GetPos(), 6173);
    ASSERT_EQ(log.size(), 3u);
    // The slider's handle travels as the message's lParam, which lets a parent tell several
    // sliders apart.
    const std::string handle = std::to_string(reinterpret_cast<LPARAM>(slider.Handle()));
    // 276 is WM_HSCROLL. The low word of wParam holds the code and the high word the position. The
    // press itself sends nothing; the move sends the track code, and the release sends the other
    // two.
    EXPECT_EQ(log[0], "parent message 276 " + std::to_string(MAKEWPARAM(TB_THUMBTRACK, 6173)) + " " + handle);
    EXPECT_EQ(log[1],
              "parent message 276 " + std::to_string(MAKEWPARAM(TB_THUMBPOSITION, 6173)) + " " + handle);
    EXPECT_EQ(log[2], "parent message 276 " + std::to_string(MAKEWPARAM(TB_ENDTRACK, 6173)) + " " + handle);
    slider.SetVertical(true);
    log.clear();
    // y = 29 is at the lower end of a slider 30 high, well past the thumb in the middle. A page is
    // a fifth of the range: 6173 + 2469 = 8642.
    testing::InjectMouse(slider, {MouseAction::LeftDown, {100, 29}});
    testing::InjectMouse(slider, {MouseAction::LeftUp, {100, 29}});
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(slider.GetPos(), 6173 + 12346 / 5) << "a page towards the click";
    // 277 is WM_VSCROLL: the message follows the slider's direction, while its parameters are
    // packed as before.
    EXPECT_EQ(log[0], "parent message 277 " + std::to_string(MAKEWPARAM(TB_PAGEDOWN, slider.GetPos())) + " " +
                          handle);
    slider.Enable(false);
    testing::InjectMouse(slider, {MouseAction::LeftDown, {8, 15}});
    EXPECT_FALSE(slider.IsDragging());
}

TEST_F(Facilities, PickersAndPagesAreAnsweredAsTheTestSays) {
    testing::SetFolderDialogAnswer(L"/data/db");
    EXPECT_EQ(ShowFolderDialog(L"Database", L"/old", &frame), std::optional<std::wstring>(L"/data/db"));
    // An empty answer stands for a cancelled picker.
    testing::SetFolderDialogAnswer(std::nullopt);
    EXPECT_EQ(ShowFolderDialog(L"Database", L"/old", &frame), std::nullopt);
    // The cancelled picker is recorded like the answered one, hence two entries.
    const auto pickers = testing::TakeFolderDialogsShown();
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[0].initialFolder, L"/old");

    testing::SetFileDialogAnswer(L"/x/settings");
    // The answer has no extension, so the default one, xml, is appended.
    EXPECT_EQ(ShowFileDialog(FileDialogKind::Save, L"", OFN_OVERWRITEPROMPT, &frame, L"/p/defaults/", L"xml"),
              std::optional<std::wstring>(L"/x/settings.xml"));
    // An extension that is already there is kept: txt is not replaced by xml.
    testing::SetFileDialogAnswer(L"/x.y/settings.txt");
    EXPECT_EQ(ShowFileDialog(FileDialogKind::Save, L"", 0, &frame, L"", L"xml"),
              std::optional<std::wstring>(L"/x.y/settings.txt"));
    testing::SetFileDialogAnswer(std::nullopt);
    const auto files = testing::TakeFileDialogsShown();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].initialPath, L"/p/defaults/");
    EXPECT_EQ(files[0].flags, OFN_OVERWRITEPROMPT);

    EXPECT_TRUE(ShowHtmlPage(&frame, L"Result", L"file:///r/a_M.html", {800, 600}));
    const auto pages = testing::TakeHtmlPagesShown();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].url, L"file:///r/a_M.html");
}

TEST_F(Facilities, TheFrameKeepsItsMaximisedStateAndOuterRectangle) {
    EXPECT_FALSE(IsTopLevelMaximized(frame));
    EXPECT_TRUE(MaximizeTopLevel(frame, true));
    EXPECT_TRUE(IsTopLevelMaximized(frame));
    EXPECT_TRUE(MaximizeTopLevel(frame, false));
    EXPECT_FALSE(IsTopLevelMaximized(frame));
    EXPECT_TRUE(MoveTopLevel(frame, {30, 40, 530, 440}));
    // The rectangle comes back exactly as it was given to MoveTopLevel, in screen coordinates and
    // not as a width and height.
    const RECT outer = GetTopLevelRect(frame);
    EXPECT_EQ(outer.left, 30);
    EXPECT_EQ(outer.bottom, 440);
    frame.SetWindowText(L"title");
    EXPECT_EQ(frame.WindowText(), L"title");

    DesktopMetrics wide;
    // A negative left edge is what a desktop has when a screen stands to the left of the main one.
    wide.virtualScreen = {-1280, 0, 1920, 1200};
    testing::SetDesktopMetrics(wide);
    EXPECT_EQ(GetDesktopMetrics().virtualScreen.left, -1280);
    // Without a value the headless system's own metrics apply again.
    testing::SetDesktopMetrics(std::nullopt);
    EXPECT_EQ(GetDesktopMetrics().virtualScreen.right, 1920);
    EXPECT_EQ(GetDesktopMetrics().icon.cx, 32);
}

} // namespace
} // namespace mx
