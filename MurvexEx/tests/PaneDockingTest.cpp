// The program's pack on a frame with a real core: where each pane of a pack file docks, which panes the shell
// reaches by kind, and panes placed as tabs of the main view.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "MurvexEx/CMurvexExProp.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;
using Role = CMurvexExPropPack::Role;

// An array compares and prints as a whole under gtest, so one check covers all four edges and a
// failure shows them.
std::array<long, 4> Box(const mx::RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// Looks the pane up by name in the dock manager's own list, so a pane that was loaded but not
// docked is not found. That is recorded as a non-fatal failure, because a helper that returns a
// value cannot use ASSERT; the caller then goes on with an empty PaneInfo and its own checks run
// against defaults.
mx::PaneInfo Placed(const mx::DockManager& dock, const std::wstring& name) {
    for (const mx::PaneInfo& info : dock.Panes())
        if (info.name == name)
            return info;
    ADD_FAILURE() << "not docked: " << mx::WideToUtf8(name);
    return {};
}

TEST(PaneDocking, HeadsDockByTheirAlignLaterPanesJoinOrDockBeside) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // The umlaut in the name takes the path through the UTF-8 to wide conversion below, which a
    // plain ASCII name would not exercise.
    const std::filesystem::path file = rig.environment.folder / "pänes.xml";
    std::ofstream(file, std::ios::binary) << R"(<pack>
      <property id="ID_A" align="right" tab="g"/>
      <property id="ID_B" tab="g"/>
      <property id="ID_C" tab="g/left"/>
      <property id="ID_D" align="bottom"/>
      <property id="ID_E" align="top"/>
      <property id="ID_F" align="float" tab="f" size="0,300"/>
      <property id="ID_G" align="float" tab="h" size="200,100"/>
      <vpos id="ID_V" tab="view" title="Video"/>
      <property id="ID_W" tab="viewer"/>
      <qt id="ID_Q1" tab="q1"/><qt id="ID_Q2" tab="q2"/>
      <graph id="ID_G1" tab="g1"/><graph id="ID_G2" tab="g2"/>
      <histstat id="ID_HS" tab="hs"/>
    </pack>)";
    CMurvexExPropPack& pack = frame.Panes();
    // The frame came up with the edition's panes; the roles asked for here are those of this file's.
    pack.DeleteAll();
    // Load builds the panes and DockPanes puts them into the dock manager. Placed reads the
    // manager, so both steps have to come before the checks.
    ASSERT_TRUE(pack.Load(mx::Utf8ToWide(file.string()).c_str()));
    mx::DockManager& dock = *frame.Docking();
    pack.DockPanes(dock);

    const mx::PaneInfo a = Placed(dock, L"ID_A");
    EXPECT_EQ(a.side, mx::kDockRight) << "the head docks by its align";
    EXPECT_TRUE(a.tabOf.empty());
    EXPECT_EQ(Placed(dock, L"ID_B").tabOf, L"ID_A") << "a later pane of the group is its tab";
    // In "g/left" the part after the slash is a side of the group's head: the pane docks to the
    // left of ID_A instead of becoming one of its tabs.
    const mx::PaneInfo c = Placed(dock, L"ID_C");
    EXPECT_EQ(c.besideOf, L"ID_A");
    EXPECT_EQ(c.besideSide, mx::kDockLeft);
    EXPECT_EQ(Placed(dock, L"ID_D").side, mx::kDockBottom) << "the first of the group *";
    // ID_E asks for the top, but ID_D already heads the group of panes without a tab, so its align
    // has no effect and it joins ID_D at the bottom.
    EXPECT_EQ(Placed(dock, L"ID_E").tabOf, L"ID_D") << "panes without tab: tabs of the first";
    const mx::PaneInfo f = Placed(dock, L"ID_F");
    EXPECT_EQ(f.side, 0u);
    // The size is "0,300": one zero is enough to drop both numbers, so the usable 300 is ignored
    // too and the box is 400 by 400.
    EXPECT_EQ(Box(f.floating), Box({100, 100, 500, 500})) << "a zero size floats at the default";
    const mx::RECT outer = frame.WindowRect();
    // Half of the pane's 200 by 100 is taken off the middle of the frame. A frame of 0, 0, 1000,
    // 800 would give left 400 and top 350, hence a box of 400, 350, 600, 450. The real window
    // rectangle is used so that the check does not depend on the frame's size.
    const int left = (outer.left + outer.right) / 2 - 100;
    const int top = (outer.top + outer.bottom) / 2 - 50;
    EXPECT_EQ(Box(Placed(dock, L"ID_G").floating), Box({left, top, left + 200, top + 100})) << "centred";

    CPropertiesWndBase* video = pack.FindPane(L"ID_V");
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(dock.HasPane(L"ID_V")) << "a view pane is not docked";
    EXPECT_GE(frame.View()->FindTab(*video), 0) << "but a tab of the view";
    EXPECT_TRUE(video->IsSimple());
    // "viewer" begins with "view" but is a group name like any other, so the token is compared
    // whole.
    EXPECT_TRUE(dock.HasPane(L"ID_W")) << "only the token view places in the view";

    // Two panes of a kind compete for one role here, and the kinds differ in who wins: the qt role
    // stays with the first pane, the graph role passes to the latest. The order of the elements in
    // the pack file therefore matters.
    EXPECT_EQ(pack.PaneWithRole(Role::QualityTest), pack.FindPane(L"ID_Q1")) << "the first qt";
    EXPECT_EQ(pack.PaneWithRole(Role::Graph), pack.FindPane(L"ID_G2")) << "the last graph";
    EXPECT_EQ(pack.PaneWithRole(Role::VideoPosition), video);
    ASSERT_NE(pack.FindPane(L"ID_HS"), nullptr);
    // The histstat pane exists, as just checked, yet it does not answer for the histogram role.
    // Panes left over from the frame's start could answer here, which is why the pack was emptied
    // before the load.
    for (const Role role : {Role::Histogram, Role::AiCapture})
        EXPECT_EQ(pack.PaneWithRole(role), nullptr);

    // Headless, a tab shares the place of its group's head.
    dock.Update();
    EXPECT_EQ(Box(pack.FindPane(L"ID_B")->WindowRect()), Box(pack.FindPane(L"ID_A")->WindowRect()));
    EXPECT_NE(Box(pack.FindPane(L"ID_C")->WindowRect()), Box(pack.FindPane(L"ID_A")->WindowRect()));
}

// Takes one group of two tabs through docking, a caption change, a save and a reload. The pack is
// not emptied first: Load adds to the panes already there, and the checks ask for ID_A and ID_B by
// name.
TEST(PaneDocking, AGroupShowsItsChosenPanesTitleAndEachPaneKeepsItsStateWhileTheLayoutIsRestored) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    const std::filesystem::path file = rig.environment.folder / "group.xml";
    std::ofstream(file, std::ios::binary) << R"(<pack>
      <property id="ID_A" align="right" tab="g" title="Alpha"/>
      <property id="ID_B" tab="g" title="Beta"/>
    </pack>)";
    CMurvexExPropPack& pack = frame.Panes();
    ASSERT_TRUE(pack.Load(mx::Utf8ToWide(file.string()).c_str()));
    mx::DockManager& dock = *frame.Docking();
    pack.DockPanes(dock);
    dock.Update();
    CPropertiesWndBase& a = *pack.FindPane(L"ID_A");
    CPropertiesWndBase& b = *pack.FindPane(L"ID_B");
    EXPECT_EQ(dock.ActiveTab(L"ID_A"), L"ID_B") << "the tab attached last is in front";
    // The wrong caption is planted so that the next check proves a rewrite. The update is called
    // on ID_A although ID_B is the chosen tab, and it is still ID_B's title that must appear.
    dock.SetCaption(L"ID_B", L"stale");
    a.UpdateCaption(true);
    EXPECT_EQ(dock.ShownCaption(L"ID_A"), L"Beta") << "the group's caption: the chosen pane's title";

    // The state offered to LoadState is the one the pane has just saved, so the refusal comes from
    // the moment of the call and not from the text.
    const std::wstring state = b.SaveState(dock);
    ASSERT_FALSE(state.empty());
    EXPECT_FALSE(b.LoadState(dock, state)) << "a pane loads its state only while the layout is restored";

    // The frame keeps each pane's state with its layout, and a reload brings a hidden tab back hidden.
    ASSERT_TRUE(frame.ShowPane(&b, false, false, false));
    frame.SaveSettingsBundle(L"");
    EXPECT_NE(rig.app.GetProfileString(L"Docking", L"Pane-ID_B", L"").find(L"shown=0"), std::wstring::npos);
    // The pane is shown again after the save, so the shown state and the saved one differ. Without
    // this step the checks after the reload would pass even if nothing had been loaded.
    ASSERT_TRUE(frame.ShowPane(&b, true, false, false));
    EXPECT_EQ(dock.ActiveTab(L"ID_A"), L"ID_B");
    frame.ReloadDockingLayout();
    EXPECT_FALSE(dock.IsPaneShown(L"ID_B"));
    EXPECT_FALSE(b.IsVisibleFlag()) << "the remembered visibility follows the loaded state";
    EXPECT_FALSE(b.IsVisible());
    // The group can be asked for through either of its panes. With ID_B hidden, the front tab
    // falls to ID_A.
    EXPECT_EQ(dock.ActiveTab(L"ID_B"), L"ID_A");
    EXPECT_TRUE(a.IsVisible());
}

TEST(PaneDocking, AGroupsTabsTurnIconOnlyWithItsLayoutAndADelayedShowLaysTheFrameOutAfterTheWaitingMessages) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    const std::filesystem::path file = rig.environment.folder / "tabs.xml";
    std::ofstream(file, std::ios::binary) << R"(<pack>
      <property id="ID_A" align="right" tab="g" title="Alpha"/>
      <property id="ID_B" tab="g" title="Beta"/>
      <property id="ID_D" align="bottom" title="Delta"/>
    </pack>)";
    CMurvexExPropPack& pack = frame.Panes();
    pack.DeleteAll();
    ASSERT_TRUE(pack.Load(mx::Utf8ToWide(file.string()).c_str()));
    mx::DockManager& dock = *frame.Docking();
    pack.DockPanes(dock);
    dock.Update();
    CPropertiesWndBase& a = *pack.FindPane(L"ID_A");
    CPropertiesWndBase& b = *pack.FindPane(L"ID_B");
    CPropertiesWndBase& d = *pack.FindPane(L"ID_D");

    // The call goes to one tab and changes the whole group, which is why both panes are checked
    // after it.
    b.UpdateTabs(false);
    EXPECT_FALSE(Placed(dock, L"ID_A").iconOnlyTab);
    EXPECT_FALSE(Placed(dock, L"ID_B").iconOnlyTab) << "every tab of the group shows its caption";
    a.AdjustLayout();
    EXPECT_TRUE(Placed(dock, L"ID_A").iconOnlyTab) << "the layout makes every tab icon-only, the head's too";
    EXPECT_TRUE(Placed(dock, L"ID_B").iconOnlyTab);
    d.UpdateTabs(true);
    EXPECT_FALSE(Placed(dock, L"ID_D").iconOnlyTab) << "a pane outside a group has no tabs";

    // The group's layout on timer 102: a pane hidden behind the layout's back leaves its room to the main
    // view 200 ms later.
    ASSERT_NE(frame.View(), nullptr);
    const mx::Window& view = *frame.View();
    const auto height = [&] { return view.WindowRect().bottom - view.WindowRect().top; };
    // The baseline is taken while ID_D is still docked at the bottom. The lambda measures anew at
    // each call, so later heights can be compared with this one.
    const long withBottomPane = height();
    // The layout timer waits for the shell's last start step, which the rig leaves out.
    rig.app.m_bStartupDone = true;
    // The dock manager is called directly because the frame's ShowPane would lay the frame out
    // itself, as the last lines of this test show. This way the room can only be given back by the
    // timer that AdjustLayout starts.
    ASSERT_TRUE(dock.ShowPane(L"ID_D", false));
    a.AdjustLayout();
    rig.Advance(100);
    EXPECT_EQ(height(), withBottomPane) << "not before 200 ms";
    // (The hidden pane's caption timer, at 250 ms, lays the frame out too: the look comes before it.)
    rig.Advance(120, 20);
    // 100 and 120 make 220 ms: past the layout timer's 200 and short of the caption timer's 250,
    // so the gain in height belongs to the layout timer.
    const long alone = height();
    EXPECT_GT(alone, withBottomPane) << "the view takes the hidden pane's room";

    // A show at once lays the frame out at once; a delayed one after the messages waiting now.
    ASSERT_TRUE(frame.ShowPane(&d, true, true, false));
    EXPECT_TRUE(dock.IsPaneShown(L"ID_D"));
    // The third argument of ShowPane asks for the delay. The pane already counts as shown, but the
    // view keeps its full height until the pending messages have run.
    EXPECT_EQ(height(), alone) << "the delayed show has not laid the frame out yet";
    mx::ProcessPendingMessages();
    EXPECT_EQ(height(), withBottomPane);
    ASSERT_TRUE(frame.ShowPane(&d, false, false, false));
    EXPECT_EQ(height(), alone);
}

// The main property pane of a pack file on the rig's core.
CMurvexExProp& MainPane(FrameRig& rig, TestFrame& frame, const std::string& items) {
    const std::filesystem::path file = rig.environment.folder / "main.xml";
    // The items are pasted in as they are, so a caller can pass several elements or nested
    // options.
    std::ofstream(file, std::ios::binary)
        << "<pack><property id=\"ID_MAIN\" tab=\"m\">" + items + "</property></pack>";
    EXPECT_TRUE(frame.Panes().Load(mx::Utf8ToWide(file.string()).c_str()));
    // The pack hands out the base class; the cast also checks that a property element became the
    // program's own pane class. The pack keeps the pane, and callers get a reference.
    auto* pane = dynamic_cast<CMurvexExProp*>(frame.Panes().FindPane(L"ID_MAIN"));
    EXPECT_NE(pane, nullptr);
    return *pane;
}

// The access through at() is checked, so a pane that built no rows stops the test instead of
// reading past the end.
CPropertiesWndProp::Row& FirstRow(CMurvexExProp& pane) {
    return *pane.TopRows().at(0);
}

TEST(ProgramPane, ASwitchWritesOneThenZeroAndSelectionsReadTheSecondField) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    CoreRecord& core = *rig.app.m_cores[0];
    // The last argument is the field of the variable: the plain int item works on field 1 and
    // select2 on field 2. Each variable is given its value in the field its item is bound to.
    core.framework.PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Int(mx::VT_I4, 0), 1);
    core.framework.PutVar(MX_INFO_M_EXTERNAL, 0, mx::Variant::Int(mx::VT_I4, 1), 2);
    CMurvexExProp& pane = MainPane(rig, frame, R"(
        <item name="sw" id="MX_INFO_M_PERIOD" src="engine" type="int" flags="switch"/>
        <item name="sel" id="MX_INFO_M_EXTERNAL" src="engine" type="select2">
          <option title="off" id="0"/><option title="on" id="1"/></item>)");
    CPropertiesWndProp::Row& toggle = FirstRow(pane);
    EXPECT_EQ(toggle.item->switchColor, 0u) << "the variable is 0";
    // The variable starts at 0, so the first double click writes 1 and the second, starting from
    // 1, writes 0 again.
    for (const int expected : {1, 0}) {
        pane.DoubleClick(toggle);
        EXPECT_EQ(core.framework.GetVar(MX_INFO_M_PERIOD, 0, mx::VT_I4, 1).lVal(), expected);
    }
    CPropertiesWndProp::Row& select = *pane.TopRows().at(1);
    // The first read comes before the options are read: the variable's next report shows the option.
    pane.MarkChanged(MX_INFO_M_EXTERNAL, 0);
    // MarkChanged flags the item and ProcessChanges does the reading: the stored 1 is matched with
    // the option of id 1 and shown as its title.
    pane.ProcessChanges();
    EXPECT_EQ(select.value.bstrVal(), L"on") << "select2 reads the second field";
    // An edit is imitated by putting the title into the row. UpdateItem turns "off" back into its
    // option's id 0 and writes that to the variable.
    select.value = mx::Variant::Text(L"off");
    pane.UpdateItem(select.item, true, true);
    EXPECT_EQ(core.framework.GetVar(MX_INFO_M_EXTERNAL, 0, mx::VT_I4, 2).lVal(), 0) << "and writes it";
}

TEST(ProgramPane, NothingIsEditedUnderNowrite) {
    // The second option is the counter-check: the same item must be editable there, so the 0 under
    // /NOWRITE cannot come from an item that was never editable. The options are handed over when
    // a rig is built, so each pass has its own.
    for (const wchar_t* option : {L"/NOWRITE", L"/other"}) {
        FrameRig rig({option});
        TestFrame& frame = rig.Create();
        rig.Start();
        CMurvexExProp& pane = MainPane(
            rig, frame, R"(<item name="v" id="MX_INFO_M_PERIOD" src="engine" type="int" edit="true"/>)");
        EXPECT_EQ(pane.EditItem(FirstRow(pane)), std::wstring(option) == L"/other" ? 1 : 0)
            << mx::WideToUtf8(option);
    }
}

} // namespace
