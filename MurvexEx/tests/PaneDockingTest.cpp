// The program's pack on a frame with a real core: where each pane of a pack file docks, which panes the shell
// reaches by kind, and panes placed as tabs of the main view.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "platform/base/Text.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;
using Role = CMurvexExPropPack::Role;

std::array<long, 4> Box(const mx::RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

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
    ASSERT_TRUE(pack.Load(mx::Utf8ToWide(file.string()).c_str()));
    mx::DockManager& dock = *frame.Docking();
    pack.DockPanes(dock);

    const mx::PaneInfo a = Placed(dock, L"ID_A");
    EXPECT_EQ(a.side, mx::kDockRight) << "the head docks by its align";
    EXPECT_TRUE(a.tabOf.empty());
    EXPECT_EQ(Placed(dock, L"ID_B").tabOf, L"ID_A") << "a later pane of the group is its tab";
    const mx::PaneInfo c = Placed(dock, L"ID_C");
    EXPECT_EQ(c.besideOf, L"ID_A");
    EXPECT_EQ(c.besideSide, mx::kDockLeft);
    EXPECT_EQ(Placed(dock, L"ID_D").side, mx::kDockBottom) << "the first of the group *";
    EXPECT_EQ(Placed(dock, L"ID_E").tabOf, L"ID_D") << "panes without tab: tabs of the first";
    const mx::PaneInfo f = Placed(dock, L"ID_F");
    EXPECT_EQ(f.side, 0u);
    EXPECT_EQ(Box(f.floating), Box({100, 100, 500, 500})) << "a zero size floats at the default";
    const mx::RECT outer = frame.WindowRect();
    const int left = (outer.left + outer.right) / 2 - 100;
    const int top = (outer.top + outer.bottom) / 2 - 50;
    EXPECT_EQ(Box(Placed(dock, L"ID_G").floating), Box({left, top, left + 200, top + 100})) << "centred";

    CPropertiesWndBase* video = pack.FindPane(L"ID_V");
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(dock.HasPane(L"ID_V")) << "a view pane is not docked";
    EXPECT_GE(frame.View()->FindTab(*video), 0) << "but a tab of the view";
    EXPECT_TRUE(video->IsSimple());
    EXPECT_TRUE(dock.HasPane(L"ID_W")) << "only the token view places in the view";

    EXPECT_EQ(pack.PaneWithRole(Role::QualityTest), pack.FindPane(L"ID_Q1")) << "the first qt";
    EXPECT_EQ(pack.PaneWithRole(Role::Graph), pack.FindPane(L"ID_G2")) << "the last graph";
    EXPECT_EQ(pack.PaneWithRole(Role::VideoPosition), video);
    ASSERT_NE(pack.FindPane(L"ID_HS"), nullptr);
    for (const Role role : {Role::Histogram, Role::AiCapture})
        EXPECT_EQ(pack.PaneWithRole(role), nullptr);

    // Headless, a tab shares the place of its group's head.
    dock.Update();
    EXPECT_EQ(Box(pack.FindPane(L"ID_B")->WindowRect()), Box(pack.FindPane(L"ID_A")->WindowRect()));
    EXPECT_NE(Box(pack.FindPane(L"ID_C")->WindowRect()), Box(pack.FindPane(L"ID_A")->WindowRect()));
}

} // namespace
