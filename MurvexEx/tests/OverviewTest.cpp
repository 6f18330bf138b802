// The overview of every started core: the tile grid, the tiles a core's result mask gives, the state bars,
// the stored placement and when it opens.
#include <gtest/gtest.h>

#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngine/include/MxEngineVars.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;

TEST(Overview, TheGridGivesTheWidestTilesAtMostSevenSixthsAsWideAsHigh) {
    struct Case {
        int n, width, height, columns, tileWidth, tileHeight;
    };
    for (const Case& c : {Case{5, 800, 600, 3, 266, 300}, Case{1, 800, 600, 1, 800, 600},
                          Case{2, 800, 600, 2, 400, 600}, Case{7, 800, 600, 3, 266, 200}}) {
        const auto grid = CMurvexExOverview::ArrangeGrid(c.n, c.width, c.height);
        ASSERT_TRUE(grid.has_value()) << c.n;
        EXPECT_EQ(grid->columns, c.columns) << c.n;
        EXPECT_EQ(grid->width, c.tileWidth) << c.n;
        EXPECT_EQ(grid->height, c.tileHeight) << c.n;
    }
    EXPECT_FALSE(CMurvexExOverview::ArrangeGrid(0, 800, 600).has_value());
    EXPECT_FALSE(CMurvexExOverview::ArrangeGrid(3, 2, 0).has_value()) << "no room";
    EXPECT_EQ(CMurvexExOverview::ResultIds(0b101), (std::vector<unsigned>{1, 4}));
    EXPECT_EQ(CMurvexExOverview::ResultIds(0x80000000u), (std::vector<unsigned>{0x80000000u}));
    EXPECT_EQ(CMurvexExOverview::LevelColor(20, 40), 0x00E0E0u) << "half the critical level is yellow";
    EXPECT_EQ(CMurvexExOverview::LevelColor(40, 40), 0x0000E0u);
    EXPECT_EQ(CMurvexExOverview::LevelColor(19.9f, 40), 0x00E000u);
}

TEST(Overview, StartedCoresGiveTilesAndTheCommandOpensWhatStartUpLeavesClosed) {
    FrameRig rig({}, 3);
    TestFrame& frame = rig.Create();
    rig.Start();
    ASSERT_EQ(rig.app.m_cores.size(), 3u);
    EXPECT_EQ(CMurvexExOverview::Open(rig.app, false), nullptr) << "start-up: never shown before";
    rig.app.m_cores[1]->started = 0;
    for (const auto& core : rig.app.m_cores)
        core->framework.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, 0b101), 1);
    CMurvexExOverview* overview = CMurvexExOverview::Open(rig.app, true);
    ASSERT_NE(overview, nullptr);
    overview->Move({0, 0, 1000, 600});
    overview->CheckModes();
    EXPECT_EQ(overview->Tiles(), (std::vector<std::pair<int, unsigned>>{{0, 1}, {0, 4}, {2, 1}, {2, 4}}))
        << "a core not started is left out";
    CoreRecord& last = *rig.app.m_cores[2];
    last.framework.PutVar(MX_VAR_STATE_CRITICAL, 0, mx::Variant::Float(0.4f), 1);
    last.framework.PutVar(MX_VAR_STATE_VAR, 0, mx::Variant::Float(0.2f), 1);
    overview->UpdateLevels();
    EXPECT_EQ(overview->Bar(2)->Current().barColour, 0x00E0E0u);
    EXPECT_EQ(overview->Bar(2)->Current().fixedText, L"20%");
    EXPECT_EQ(rig.app.GetProfileInt(L"Overview", L"show", 0), 1);

    EXPECT_TRUE(mx::RouteCommand(frame, 44339)) << "the command closes the open overview";
    EXPECT_EQ(CMurvexExOverview::Instance(), nullptr);
    std::vector<std::uint8_t> placement;
    ASSERT_TRUE(rig.app.GetProfileBinary(L"Overview", L"WP", placement));
    EXPECT_EQ(placement.size(), 44u);
    EXPECT_NE(CMurvexExOverview::Open(rig.app, false), nullptr) << "closed by the command: it opens again";
    mx::PostMessage(CMurvexExOverview::Instance()->Handle(), mx::WM_CLOSE);
    mx::ProcessPendingMessages();
    EXPECT_EQ(rig.app.GetProfileInt(L"Overview", L"show", 1), 0) << "the close box";
    EXPECT_EQ(CMurvexExOverview::Open(rig.app, false), nullptr);
    rig.app.WriteProfileBinary(L"Overview", L"WP", "short", 5);
    ASSERT_NE(CMurvexExOverview::Open(rig.app, true), nullptr) << "a placement of another length is ignored";
    CMurvexExOverview::Close();
}

} // namespace
