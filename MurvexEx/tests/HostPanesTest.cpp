// The panes that host framework windows, on a frame with two real cores: the current core's window moves in,
// the other's is hidden, and none is destroyed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "MurvexEx/CMurvexExHostPanes.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;

// Goes from the core's graph to its native handle and back to the window object. Each call asks
// the framework again, so the answer is the window the core has at that moment.
mx::Window& GraphWindow(CoreRecord& core) {
    mx::Window* window = mx::Window::FromHandle(core.framework.GetGraph()->GetWindow());
    EXPECT_NE(window, nullptr);
    return *window;
}

// Switches between two cores, hides and shows the pane, and moves it into the view and back,
// checking after each step whose graph is visible.
TEST(HostPanes, ACoreSwitchMovesTheOtherCoresGraphIn) {
    FrameRig rig({}, 2);
    TestFrame& frame = rig.Create();
    rig.Start();
    ASSERT_EQ(rig.app.m_cores.size(), 2u);
    const std::filesystem::path file = rig.environment.folder / "graph.xml";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when Load reads it.
    std::ofstream(file, std::ios::binary) << R"(<pack>
      <graph id="ID_GRAPH" tab="g" title="Grafik ü"><item id="MX_INFO_M_PERIOD" name="period" enabled="1"/></graph>
      <histstat id="ID_STAT" tab="s"/>
    </pack>)";
    CMurvexExPropPack& pack = frame.Panes();
    ASSERT_TRUE(pack.Load(mx::Utf8ToWide(file.string()).c_str()));
    pack.DockPanes(*frame.Docking());
    auto* pane = dynamic_cast<CMurvexExGraph*>(pack.PaneWithRole(CMurvexExPropPack::Role::Graph));
    ASSERT_NE(pane, nullptr);
    CoreRecord& first = *rig.app.m_cores[0];
    CoreRecord& second = *rig.app.m_cores[1];
    EXPECT_EQ(first.framework.GetGraph()->GetCount(true), 1) << "the description's curve";

    // Two steps in this order: choosing the core moves no window by itself here, and
    // AttachCoreWindows then brings in the graph of the core that is current.
    ASSERT_TRUE(rig.app.SetCurrentCore(0));
    pack.AttachCoreWindows();
    EXPECT_EQ(GraphWindow(first).Parent(), pane);
    EXPECT_TRUE(GraphWindow(first).IsVisible());
    EXPECT_FALSE(GraphWindow(second).IsVisible());

    ASSERT_TRUE(rig.app.SetCurrentCore(1));
    pack.AttachCoreWindows();
    // Kept as a bare handle, so IsWindow can tell a hidden window from a destroyed one.
    const mx::HWND firstWindow = first.framework.GetGraph()->GetWindow();
    EXPECT_EQ(GraphWindow(second).Parent(), pane);
    EXPECT_TRUE(GraphWindow(second).IsVisible());
    EXPECT_FALSE(GraphWindow(first).IsVisible());
    EXPECT_TRUE(mx::IsWindow(firstWindow)) << "the other core's window stays";
    const mx::RECT client = pane->ClientRect();
    const mx::RECT hosted = GraphWindow(second).ClientRect();
    EXPECT_EQ(hosted.right - hosted.left, client.right - client.left) << "stretched over the pane";

    frame.ShowPane(pane, false, false, false);
    EXPECT_FALSE(GraphWindow(first).IsVisible());
    EXPECT_FALSE(GraphWindow(second).IsVisible()) << "a hidden graph pane hides every core's graph";
    frame.ShowPane(pane, true, false, false);
    EXPECT_TRUE(GraphWindow(second).IsVisible());

    // The same command works as a toggle: the first call puts the pane into the view, the second
    // returns it to docking.
    pane->OnPaneMenuResult(CMurvexExGraph::kToViewCommand);
    EXPECT_GE(frame.View()->FindTab(*pane), 0) << "into the view";
    EXPECT_TRUE(pane->IsSimple());
    pane->OnPaneMenuResult(CMurvexExGraph::kToViewCommand);
    EXPECT_LT(frame.View()->FindTab(*pane), 0) << "and back";
    EXPECT_FALSE(pane->IsSimple());
    EXPECT_TRUE(frame.Docking()->IsPaneShown(L"ID_GRAPH"));

    CPropertiesWndBase* stat = pack.FindPane(L"ID_STAT");
    ASSERT_NE(stat, nullptr) << "a statistics pane without tag shows nothing";
}

// Seconds become whole milliseconds: 0.25 gives 250, and 0.0004 is 0.4 ms and gives 0. NaN and
// values too large also end as 0, so a caller cannot tell them from a very short period.
TEST(HostPanes, HistogramPeriodsInWholeMilliseconds) {
    EXPECT_EQ(CMurvexExHist::PeriodMs(0.25f), 250);
    EXPECT_EQ(CMurvexExHist::PeriodMs(0.0004f), 0);
    EXPECT_EQ(CMurvexExHist::PeriodMs(std::nanf("")), 0);
    EXPECT_EQ(CMurvexExHist::PeriodMs(1e30f), 0) << "beyond what the framework takes";
}

} // namespace
