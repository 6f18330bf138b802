// The property grid pane on a virtual display, over the program's pack and a real core: a value typed into
// the toolkit's own editor reaches the framework's variable, Enter moves on, and the screen shows the pane's
// cells.
#include <gtest/gtest.h>

#include <wx/propgrid/manager.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "MurvexEx/CMurvexExProp.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/NativeWindow.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;
using Row = CPropertiesWndProp::Row;

// Runs the toolkit's loop, the rig's clock going on by 20 ms a round, until the condition holds (at most
// about half a minute of real time).
bool Until(FrameRig& rig, const std::function<bool()>& holds) {
    for (int round = 0; round < 500; ++round) {
        int spins = 0;
        mx::RunMessageLoopUntil([&] { return holds() || ++spins > 5; }, 1u << 30);
        if (holds())
            return true;
        rig.clock.AdvanceMs(20);
    }
    return holds();
}

wxPropertyGrid* ToolkitGrid(CPropertiesWndProp& pane) {
    auto* host = static_cast<wxWindow*>(mx::NativeWindowOf(pane.Grid()));
    if (host == nullptr)
        return nullptr;
    for (wxWindow* child : host->GetChildren())
        if (auto* manager = dynamic_cast<wxPropertyGridManager*>(child))
            return manager->GetGrid();
    return nullptr;
}

mx::COLORREF ScreenAt(CPropertiesWndProp& pane, const Row& row, int x) {
    mx::Image picture;
    const mx::RECT r = pane.Grid().RowRect(&row);
    if (!mx::CaptureWindow(pane.Grid().Handle(), picture) || r.bottom <= r.top ||
        picture.Height() <= r.bottom)
        return 0xFFFFFFFF;
    return mx::test::ColourAt(picture, x, (r.top + r.bottom) / 2);
}

// The main property pane of a pack holding the items, docked in the rig's frame; its button writes the row's
// id into MX_INFO_M_EXTERNAL. Null when the pack does not load.
CMurvexExProp* DockedMainPane(FrameRig& rig, TestFrame& frame, const char* fileName,
                              const std::string& items) {
    const std::filesystem::path file = rig.environment.folder / fileName;
    std::ofstream(file, std::ios::binary)
        << R"(<pack><property id="ID_MAIN" tab="m" align="left" size="420,90%"
        c1_width="120" onbutton="engine:1:MX_INFO_M_EXTERNAL">)" +
               items + "</property></pack>";
    CMurvexExPropPack& pack = frame.Panes();
    if (!pack.Load(mx::Utf8ToWide(file.string()).c_str()))
        return nullptr;
    pack.DockPanes(*frame.Docking());
    frame.Docking()->Update();
    return dynamic_cast<CMurvexExProp*>(pack.FindPane(L"ID_MAIN"));
}

TEST(GridOnDisplay, AValueTypedIntoTheEditorReachesTheVariableAndTheScreenShowsThePanesCells) {
    if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
        GTEST_SKIP() << reason;
    FrameRig rig({}, 1, mx::WindowSystemChoice::Display);
    if (mx::CurrentWindowSystem() != mx::WindowSystemKind::Display)
        GTEST_SKIP() << "no display";
    TestFrame& frame = rig.Create();
    rig.Start();
    frame.Show(mx::SW_SHOW);
    CoreRecord& core = *rig.app.m_cores[0];
    core.framework.PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Int(mx::VT_I4, 3), 1);
    core.framework.PutVar(MX_INFO_M_EXTERNAL, 0, mx::Variant::Int(mx::VT_I4, 4), 1);
    CMurvexExProp* pane = DockedMainPane(rig, frame, "grid.xml", R"(
      <item name="period" id="MX_INFO_M_PERIOD" src="engine" type="int" edit="true"/>
      <item name="external" id="MX_INFO_M_EXTERNAL" src="engine" type="int" edit="true" button="..."/>
      <item name="shown" id="MX_INFO_M_EXTERNAL" src="engine" type="int"/>
      <item name="log" id="MX_INFO_M_PERIOD" src="engine" type="file" mask="Logs (*.log)|*.log"/>
      <item name="folder" id="MX_INFO_M_PERIOD" src="engine" type="path"/>)");
    ASSERT_NE(pane, nullptr);
    wxPropertyGrid* grid = ToolkitGrid(*pane);
    ASSERT_NE(grid, nullptr) << "the rows stand in the toolkit's grid";
    Row& period = *pane->TopRows().at(0);
    Row& external = *pane->TopRows().at(1);
    Row& shown = *pane->TopRows().at(2);
    ASSERT_TRUE(
        Until(rig, [&] { return pane->Grid().IsVisible() && pane->Grid().RowRect(&shown).bottom > 0; }));

    pane->Select(&period);
    ASSERT_TRUE(Until(rig, [&] { return grid->GetEditorControl() != nullptr; }));
    auto* editor = dynamic_cast<wxTextCtrl*>(grid->GetEditorControl());
    ASSERT_NE(editor, nullptr) << "an editable number is edited in a text field";
    EXPECT_EQ(editor->GetValue(), "3") << "the field opens with the variable's value";
    EXPECT_EQ(grid->GetEditorControlSecondary(), nullptr) << "a row whose item names no button has none";
    // Keys as the user types them, through the X server.
    editor->SetFocus();
    ASSERT_TRUE(Until(rig, [&] { return editor->HasFocus(); }));
    editor->SelectAll();
    wxUIActionSimulator keyboard;
    keyboard.Text("17");
    Until(rig, [&] { return editor->GetValue() == "17"; });
    keyboard.Char(WXK_RETURN);
    EXPECT_TRUE(Until(rig, [&] {
        return core.framework.GetVar(MX_INFO_M_PERIOD, 0, mx::VT_I4, 1).lVal() == 17;
    })) << "the typed value reaches the framework's variable";
    EXPECT_TRUE(Until(rig, [&] { return pane->Selected() == &external; }))
        << "Enter moves on to the next row";

    // Values keep coming once the edit has ended: the next report of a variable shows in its rows.
    core.framework.PutVar(MX_INFO_M_EXTERNAL, 0, mx::Variant::Int(mx::VT_I4, 9), 1);
    pane->MarkChanged(MX_INFO_M_EXTERNAL, 0);
    EXPECT_TRUE(Until(rig, [&] { return shown.value.lVal() == 9; })) << "no edit holds the reads back";

    // The row's button, clicked with the mouse, writes the row's id into the variable "onbutton" names.
    ASSERT_TRUE(Until(rig, [&] { return grid->GetEditorControlSecondary() != nullptr; }));
    wxWindow* button = grid->GetEditorControlSecondary();
    wxUIActionSimulator mouse;
    mouse.MouseMove(button->GetScreenPosition() + button->GetSize() / 2);
    int settle = 0;
    Until(rig, [&] { return ++settle > 5; });
    mouse.MouseClick();
    EXPECT_TRUE(Until(rig, [&] {
        return core.framework.GetVar(MX_INFO_M_EXTERNAL, 0, mx::VT_I4, 1).lVal() == MX_INFO_M_EXTERNAL;
    })) << "the row's id";

    // Files and folders are edited with the toolkit's own fields and dialogs.
    EXPECT_NE(dynamic_cast<wxFileProperty*>(grid->GetPropertyByLabel("log")), nullptr);
    EXPECT_NE(dynamic_cast<wxDirProperty*>(grid->GetPropertyByLabel("folder")), nullptr);

    // The cells on the screen are the pane's: the light green name of a row the pane may edit, the selected
    // row's name in colour 5, the value cell's background.
    const int name = pane->Grid().NameWidth() - 10;
    ASSERT_EQ(shown.item->nameBackground, 0xE0FFE0u);
    EXPECT_TRUE(Until(rig, [&] { return ScreenAt(*pane, period, name) == 0xE0FFE0u; }))
        << std::hex << ScreenAt(*pane, period, name);
    EXPECT_EQ(ScreenAt(*pane, shown, name), 0xE0FFE0u) << std::hex << ScreenAt(*pane, shown, name);
    EXPECT_EQ(ScreenAt(*pane, external, name), pane->GetColor(5))
        << std::hex << ScreenAt(*pane, external, name);
    EXPECT_EQ(ScreenAt(*pane, shown, pane->Grid().NameWidth() + 60), shown.item->valueBackground);
    bool text = false;
    const mx::RECT cell = pane->Grid().RowRect(&shown);
    mx::Image picture;
    ASSERT_TRUE(mx::CaptureWindow(pane->Grid().Handle(), picture));
    for (int x = pane->Grid().NameWidth(); x < pane->Grid().NameWidth() + 40 && !text; ++x)
        for (int y = cell.top; y < cell.bottom && !text; ++y)
            text = mx::test::ColourAt(picture, x, y) != shown.item->valueBackground;
    EXPECT_TRUE(text) << "the value \"9\" is written in its cell";
}

} // namespace

namespace {

// A mouse click in the middle of a window, through the X server. The pointer comes in from beside it first,
// as a hand's does: the toolkit's button takes a click only once it has seen the pointer enter.
void ClickOn(FrameRig& rig, wxWindow& window) {
    wxUIActionSimulator mouse;
    const wxPoint middle = window.GetScreenPosition() + window.GetSize() / 2;
    for (const wxPoint& point : {middle - wxPoint(window.GetSize().x, 0), middle}) {
        mouse.MouseMove(point);
        int settle = 0;
        Until(rig, [&] { return ++settle > 5; });
    }
    mouse.MouseClick();
}

TEST(GridOnDisplay, ARowTheUserMayNotEditKeepsItsButtonAndAListsButtonWritesTheIdWithoutOpeningIt) {
    if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
        GTEST_SKIP() << reason;
    FrameRig rig({}, 1, mx::WindowSystemChoice::Display);
    if (mx::CurrentWindowSystem() != mx::WindowSystemKind::Display)
        GTEST_SKIP() << "no display";
    TestFrame& frame = rig.Create();
    rig.Start();
    frame.Show(mx::SW_SHOW);
    CoreRecord& core = *rig.app.m_cores[0];
    core.framework.PutVar(MX_INFO_M_EXTERNAL, 0, mx::Variant::Int(mx::VT_I4, 4), 1);
    CMurvexExProp* pane = DockedMainPane(rig, frame, "buttons.xml", R"(
      <item name="fixed" id="MX_INFO_M_PERIOD" src="engine" type="int" button="..."/>
      <item name="kind" id="MX_INFO_M_START" src="engine" type="select" edit="true">
        <option title="off" id="0"/><option title="on" id="1"/></item>)");
    ASSERT_NE(pane, nullptr);
    wxPropertyGrid* grid = ToolkitGrid(*pane);
    ASSERT_NE(grid, nullptr);
    Row& fixed = *pane->TopRows().at(0);
    Row& kind = *pane->TopRows().at(1);
    ASSERT_TRUE(
        Until(rig, [&] { return pane->Grid().IsVisible() && pane->Grid().RowRect(&kind).bottom > 0; }));

    // The X server drops the first click into a window it has not given the focus yet: one on the grid's
    // empty area below the rows, which does nothing, comes first.
    wxPGProperty* last = grid->GetPropertyByLabel("kind");
    ASSERT_NE(last, nullptr);
    const wxRect lastRect = grid->GetPropertyRect(last, last);
    wxUIActionSimulator mouse;
    mouse.MouseMove(
        grid->ClientToScreen(grid->CalcScrolledPosition(lastRect.GetBottomLeft()) + wxPoint(20, 30)));
    mouse.MouseClick();
    // A row the user may not edit: its button and no text field.
    pane->Select(&fixed);
    ASSERT_TRUE(Until(rig, [&] { return grid->GetEditorControlSecondary() != nullptr; }))
        << "the read-only row's button is there";
    EXPECT_EQ(grid->GetEditorControl(), nullptr) << "no text field to type into";
    ClickOn(rig, *grid->GetEditorControlSecondary());
    EXPECT_TRUE(Until(rig, [&] {
        return core.framework.GetVar(MX_INFO_M_EXTERNAL, 0, mx::VT_I4, 1).lVal() == MX_INFO_M_PERIOD;
    })) << "the read-only row's button writes its id";

    // A list row: the button stands where the list's drop-down would be, and the list stays shut.
    pane->Select(&kind);
    ASSERT_TRUE(Until(rig, [&] {
        return grid->GetSelection() != nullptr && grid->GetSelection()->GetClientData() == &kind &&
               grid->GetEditorControlSecondary() != nullptr;
    }));
    EXPECT_EQ(grid->GetEditorControl(), nullptr) << "no list control";
    ClickOn(rig, *grid->GetEditorControlSecondary());
    EXPECT_TRUE(Until(rig, [&] {
        return core.framework.GetVar(MX_INFO_M_EXTERNAL, 0, mx::VT_I4, 1).lVal() == MX_INFO_M_START;
    })) << "the list's button writes the row's id";
    EXPECT_EQ(grid->GetEditorControl(), nullptr) << "the list did not open";
}

} // namespace
