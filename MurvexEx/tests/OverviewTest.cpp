// The overview of every started core: the tile grid, the tiles a core's result mask gives, the state bars,
// the stored placement and when it opens.
#include <gtest/gtest.h>

#include <thread>

#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/CNewVarEventMX.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/sessions/CMxExCapture.h"
#include "platform/draw/DrawContext.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;

TEST(Overview, TheGridGivesTheWidestTilesAtMostSevenSixthsAsWideAsHigh) {
    struct Case {
        int n, width, height, columns, tileWidth, tileHeight;
    };
    // Sizes are whole pixels with the remainder dropped. Five tiles in 3 columns need 2 rows: 800
    // / 3 = 266 wide and 600 / 2 = 300 high. Seven need a third row, which brings the height down
    // to 200.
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
    // Each set bit gives its own value, lowest first: 0b101 is 1 and 4. The next line takes the
    // top bit, which must stay an unsigned value.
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
    // Core 1 gets the same result mask as the others below, so its missing tiles can only be due
    // to this.
    rig.app.m_cores[1]->started = 0;
    for (const auto& core : rig.app.m_cores)
        core->framework.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, 0b101), 1);
    CMurvexExOverview* overview = CMurvexExOverview::Open(rig.app, true);
    ASSERT_NE(overview, nullptr);
    overview->Move({0, 0, 1000, 600});
    // Called directly, so the tiles match the masks now and the test need not wait for a tick.
    overview->CheckModes();
    // Pairs of core index and result id, ordered by core and then by bit.
    EXPECT_EQ(overview->Tiles(), (std::vector<std::pair<int, unsigned>>{{0, 1}, {0, 4}, {2, 1}, {2, 4}}))
        << "a core not started is left out";
    CoreRecord& last = *rig.app.m_cores[2];
    last.framework.PutVar(MX_VAR_STATE_CRITICAL, 0, mx::Variant::Float(0.4f), 1);
    last.framework.PutVar(MX_VAR_STATE_VAR, 0, mx::Variant::Float(0.2f), 1);
    // The event names the variable and the core but carries no value, so the variables must be set
    // before it. 0.2 is half of the critical 0.4, which gives yellow and 20%.
    CNewVarEventMX::Dispatch(MX_VAR_STATE_VAR, 0, 2);
    // Core 1 has no tiles, so core 2's are numbers 2 and 3: a tile number does not follow from the
    // core number alone.
    for (const std::size_t tile : {2, 3}) {
        EXPECT_EQ(overview->Bar(tile)->Current().barColour, 0x00E0E0u) << tile;
        EXPECT_EQ(overview->Bar(tile)->Current().fixedText, L"20%") << tile;
        EXPECT_FLOAT_EQ(overview->Bar(tile)->Current().values[0].value, 20) << tile;
    }
    EXPECT_EQ(overview->Bar(0)->Current().fixedText, L"") << "another core's event";
    // The default passed in is the opposite of what is expected, here and after the close box, so
    // a missing entry fails the check.
    EXPECT_EQ(rig.app.GetProfileInt(L"Overview", L"show", 0), 1);

    EXPECT_TRUE(mx::RouteCommand(frame, 44339)) << "the command closes the open overview";
    EXPECT_EQ(CMurvexExOverview::Instance(), nullptr);
    std::vector<std::uint8_t> placement;
    ASSERT_TRUE(rig.app.GetProfileBinary(L"Overview", L"WP", placement));
    EXPECT_EQ(placement.size(), 44u);
    // Closing by command leaves the stored "show" at 1, so the start-up call opens again. The
    // close box further down stores 0, and the same call then gives nothing.
    EXPECT_NE(CMurvexExOverview::Open(rig.app, false), nullptr) << "closed by the command: it opens again";
    // Counted while the overview is open, to prove that closing takes away exactly one listener.
    const int listening = CNewVarEventMX::ListenerCount();
    // Posted and not sent: the window closes when the pending messages are processed.
    mx::PostMessage(CMurvexExOverview::Instance()->Handle(), mx::WM_CLOSE);
    mx::ProcessPendingMessages();
    EXPECT_EQ(rig.app.GetProfileInt(L"Overview", L"show", 1), 0) << "the close box";
    EXPECT_EQ(CNewVarEventMX::ListenerCount(), listening - 1) << "no events once its window is gone";
    // The object went with its window at the next dispatch; the core's events reach no overview.
    mx::ProcessPendingMessages();
    CNewVarEventMX::Dispatch(MX_VAR_STATE_VAR, 0, 2);
    EXPECT_EQ(CMurvexExOverview::Open(rig.app, false), nullptr);
    // Five bytes instead of the 44 stored above; the overview must open all the same.
    rig.app.WriteProfileBinary(L"Overview", L"WP", "short", 5);
    ASSERT_NE(CMurvexExOverview::Open(rig.app, true), nullptr) << "a placement of another length is ignored";
    CMurvexExOverview::Close();
}

// Frame and level events arrive on the cores' threads: they count frames for the event's own core's tiles and
// set its bars; the next 10 ms tick paints the tiles that got frames.
TEST(Overview, EventsOfEveryCoreReachItsTilesFromOtherThreads) {
    FrameRig rig({}, 2);
    rig.Create();
    rig.Start();
    // Two results on each of two cores make four tiles: 0 and 1 for core 0, 2 and 3 for core 1.
    for (const auto& core : rig.app.m_cores)
        core->framework.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, 0b11), 1);
    CMurvexExOverview* overview = CMurvexExOverview::Open(rig.app, true);
    ASSERT_NE(overview, nullptr);
    overview->Move({0, 0, 1000, 600});
    overview->CheckModes();
    ASSERT_EQ(overview->Tiles().size(), 4u);
    ASSERT_NE(overview->HistoryWindow(), nullptr);
    // The last fifth of 1000 starts at 800, and the strip begins 5 pixels further in.
    EXPECT_EQ(overview->HistoryWindow()->WindowRect().left - overview->WindowRect().left, 805)
        << "the strip takes the last fifth";
    // The first ticks paint every tile whole; afterwards only frames make a tile paint.
    for (int i = 0; i < 3; ++i)
        rig.Advance(10, 10);

    rig.app.m_cores[1]->framework.PutVar(MX_VAR_STATE_CRITICAL, 0, mx::Variant::Float(0.4f), 1);
    rig.app.m_cores[1]->framework.PutVar(MX_VAR_STATE_VAR, 0, mx::Variant::Float(0.4f), 1);
    std::vector<std::thread> threads;
    // Two threads send one kind of frame event and two the other, 25 each and all for core 1, so
    // both kinds have to count: 4 x 25 = 100.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i)
                CNewVarEventMX::Dispatch(t % 2 == 0 ? MX_VAR_NFRAME : MX_VAR_NFRAME_OUTF, 0, 1);
            CNewVarEventMX::Dispatch(MX_VAR_STATE_VAR, 0, 1);
        });
    // Joined before anything is checked, so no event is still on its way. No tick has run since
    // the threads started either, and the counts are not yet cleared by a paint.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(overview->PendingFrames(0), 0);
    EXPECT_EQ(overview->PendingFrames(1), 0);
    // Every tile of the core counts all its frames; the 100 are not shared out between tiles 2 and
    // 3.
    EXPECT_GE(overview->PendingFrames(2), 100) << "core 1's tiles";
    EXPECT_GE(overview->PendingFrames(3), 100);
    EXPECT_EQ(overview->Bar(3)->Current().fixedText, L"40%");
    EXPECT_EQ(overview->Bar(3)->Current().barColour, 0x0000E0u) << "the critical level is red";
    rig.Advance(10, 10);
    EXPECT_EQ(overview->PendingFrames(2), 0) << "painted";
    EXPECT_EQ(overview->PendingFrames(3), 0);

    // A core that stops takes its tiles with it; its late events find none.
    rig.app.m_cores[1]->started = 0;
    rig.Advance(10, 10);
    EXPECT_EQ(overview->Tiles().size(), 2u);
    CNewVarEventMX::Dispatch(MX_VAR_NFRAME, 0, 1);
    // The rig has two cores, so number 7 matches none; such an event has to be dropped without
    // touching a tile.
    CNewVarEventMX::Dispatch(MX_VAR_STATE_VAR, 0, 7);
    EXPECT_EQ(overview->PendingFrames(0), 0);
    CMurvexExOverview::Close();
}

// Two real captures of a core, settled by their sessions: the strip shows the newer one at the top, each as
// wide as the strip and in proportion, 5 pixels apart.
TEST(Overview, TheStripDrawsTheCoresCapturesNewestFirst) {
    FrameRig rig({}, 1);
    rig.Create();
    rig.Start();
    CoreRecord& core = *rig.app.m_cores[0];
    core.framework.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    auto* capture = dynamic_cast<CMxExCapture*>(core.framework.GetCapture());
    ASSERT_NE(capture, nullptr);
    capture->SetImageCountMax(5);
    // Saves one capture whose first picture is a 40 x 20 block of one colour and whose other
    // pictures are empty, then marks its session "OK". The session name is read after SaveCapture,
    // so that the status goes to the session just saved.
    const auto save = [&](mx::COLORREF colour) {
        std::unique_ptr<CMxExCaptureJob> job = capture->MakeJob(false, -1.0f);
        job->pictures.fill(nullptr);
        job->pictures[0] = std::make_shared<mx::Image>();
        ASSERT_TRUE(job->pictures[0]->Create(40, 20, 32));
        mx::DrawContext(*job->pictures[0]).FillSolidRect({0, 0, 40, 20}, colour);
        capture->SaveCapture(*job, false);
        wchar_t session[256] = {};
        core.framework.GetDB()->GetSessionName(session, 256);
        capture->SetStatus(session, "OK");
    };
    save(0x0000FF);
    // A second between the saves gives the captures different times, which decide their order in
    // the strip.
    rig.Advance(1000, 100);
    save(0xFF0000);
    ASSERT_EQ(capture->GetImageCount(), 2);

    CMurvexExOverview* overview = CMurvexExOverview::Open(rig.app, true);
    ASSERT_NE(overview, nullptr);
    overview->Move({0, 0, 1000, 600});
    rig.Advance(20, 10);
    mx::Window* strip = overview->HistoryWindow();
    ASSERT_NE(strip, nullptr);
    const mx::Image& picture = strip->Picture();
    ASSERT_EQ(picture.Width(), 195) << "from 805 to 1000";
    // 195 x 97 each: the newer (blue) from 0, the older (red) from 102.
    EXPECT_EQ(mx::test::ColourAt(picture, 100, 50), 0xFF0000u) << "the newest first";
    // The height is 195 x 20 / 40 = 97, so the gap is rows 97 to 101 and the older capture covers
    // 102 to 198. Rows 50, 99, 150 and 250 hit the first picture, the gap, the second and the
    // empty rest.
    EXPECT_EQ(mx::test::ColourAt(picture, 100, 99), 0xFFFFFFu) << "the gap";
    EXPECT_EQ(mx::test::ColourAt(picture, 100, 150), 0x0000FFu);
    EXPECT_EQ(mx::test::ColourAt(picture, 100, 250), 0xFFFFFFu) << "nothing below";
    CMurvexExOverview::Close();
}

TEST(Overview, TheStripShowsTheNewestCaptureFirst) {
    using Captured = CMurvexExOverview::Captured;
    // The handles are plain numbers in disguise: they are compared and read back, and no picture
    // stands behind them.
    const auto handle = [](int n) { return reinterpret_cast<mx::HBITMAP>(static_cast<std::uintptr_t>(n)); };
    // Entries 2 and 4 agree in both numbers, so 2 is dropped. Entry 3 shares its id with 4 but not
    // its time and stays. Entries 3 and 1 have the same time, and the lower id goes first.
    const std::vector<Captured> captured{{handle(1), 100, 4},
                                         {handle(2), 300, 1},
                                         {handle(3), 100, 1},
                                         {handle(4), 300, 1},
                                         {handle(5), 200, 2}};
    std::vector<int> order;
    for (const Captured& entry : CMurvexExOverview::StripOrder(captured, 1000))
        order.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(entry.image)));
    EXPECT_EQ(order, (std::vector<int>{4, 5, 3, 1})) << "same age and id: the later entry stays";
    EXPECT_TRUE(CMurvexExOverview::StripOrder({}, 5).empty());
}

} // namespace
