// The chart windows on a real display (CTest runs this program under xvfb-run): what the screen shows of each
// window equals what it draws off the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "charts/MXGraph/CMxGraphBase.h"
#include "charts/MxStatHist/CWndHistView.h"
#include "charts/MxStatHist/tests/StatHistTestSupport.h"
#include "charts/MxStaticHist/CMxStaticHist.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using namespace stathist_test;

// The limit handed to each wait below, so a chart that never matches ends as a failed expectation
// after ten seconds and does not hang the run.
constexpr std::uint32_t kPatienceMs = 10000;

// The comparison is exact, with no colour tolerance. A null first image counts as different, so an
// empty capture cannot pass as equal to an empty drawing.
bool SamePixels(const mx::Image& a, const mx::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.IsNull())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (mx::test::ColourAt(a, x, y) != mx::test::ColourAt(b, x, y))
                return false;
    return true;
}

// Waits until the screen shows the window as render draws it.
bool ScreenShows(mx::Window& window, const std::function<mx::Image()>& render) {
    // The message loop has to run between tries, because the windows paint in answer to messages.
    // A failed capture counts as "not yet", and render is called afresh after each successful
    // capture, so both pictures reflect the present state.
    return mx::RunMessageLoopUntil(
        [&] {
            mx::Image screen;
            return mx::CaptureWindow(window.Handle(), screen) && SamePixels(screen, render());
        },
        kPatienceMs);
}

class White : public CMxStaticHist {
public:
    unsigned long GetWndColor(int) override { return 0xFFFFFF; }
    void OnHistUpdate(int, int, unsigned int* bins, float* scale, int) override {
        // A sawtooth with known heights: bin 12 gets 84, and bin 13 wraps from 91 to 1.
        for (int i = 0; i < 256; ++i)
            bins[i] = static_cast<unsigned>((i * 7) % 90);
        *scale = 1.0f;
    }
};

class ChartsOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body, so a
        // machine without a display reports a skip and not a failure.
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        std::string error;
        if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display, &error))
            GTEST_SKIP() << "no display to open windows on: " << error;
        ASSERT_TRUE(host.CreateTopLevel(L"Murvex charts", {40, 40, 740, 440}));
    }
    // GoogleTest calls this after a skipped SetUp too. The host member is still alive here, as it
    // is destroyed later with the fixture.
    void TearDown() override { mx::StopWindowSystem(); }

    mx::test::ProbeWindow host{"host"};
};

TEST_F(ChartsOnDisplay, TheScreenShowsEachChartAsItDrawsOffTheScreen) {
    ScriptedEngine engine;
    TestHost stat;
    StatHistBase(stat).scriptedEngine = &engine;
    ASSERT_TRUE(stat.Create(host.Handle(), 100, false, "x"));
    CWndHistFrame& h = H(stat);
    {
        // The inner braces release the lock before the window is moved, shown and drawn.
        std::lock_guard guard(h.dataLock);
        tagHIST_ITEM item = Item(1.0, 2.0f, 1.0f, 12.0f);
        for (int j = 0; j < 256; ++j)
            item.raw[static_cast<std::size_t>(j)] = static_cast<float>((j * 13) % 40);
        // The greatest value the loop above stores: j = 3 gives 39, while j = 4 wraps from 52 to
        // 12.
        item.vMax = 39.0f;
        item.id = MX_VAR_HIST_N_A0;
        h.blocks = {{item, item}};
    }
    h.Move({0, 0, 400, 300});
    h.Show(mx::SW_SHOW);
    h.redrawCounter.store(1);
    EXPECT_TRUE(ScreenShows(h, [&] {
        // The canvas must have the window's own size, 400 by 300, since SamePixels rejects
        // pictures of unequal size.
        mx::Image picture = mx::test::Canvas(400, 300, mx::RGB(255, 255, 255));
        mx::DrawContext dc(picture);
        h.view->Render(dc, nullptr);
        return picture;
    })) << "the histogram window";

    CMxGraphBase graph;
    graph.CreateDX();
    graph.SetParent(&host);
    // The three windows lie side by side without overlapping, so none covers pixels that the
    // capture of another compares.
    graph.Move({400, 0, 700, 150});
    graph.Show(mx::SW_SHOW);
    graph.OnShow(1, 1);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.SetName(1, L"pulse");
    for (int i = 0; i < 40; ++i)
        graph.PushVar(1, i * 0.5, static_cast<float>(i % 7), 0);
    EXPECT_TRUE(ScreenShows(graph, [&] { return graph.Picture(); })) << "the graph window";

    White hist;
    ASSERT_TRUE(hist.Create(&host, {400, 200, 656, 300}, mx::WS_CHILD | mx::WS_VISIBLE));
    hist.AddHist(1, 1, 2, 0);
    hist.UpdateHists();
    EXPECT_TRUE(ScreenShows(hist, [&] {
        mx::Image picture = mx::test::Canvas(256, 100, 0);
        mx::DrawContext dc(picture);
        hist.Draw(&dc, {0, 0, 256, 100});
        return picture;
    })) << "the histogram strip";
}

} // namespace
