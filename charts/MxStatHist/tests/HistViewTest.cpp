// The statistics histogram view drawn into pictures and read back by pixel: the panels' grid rows and curves,
// the frequency range and its unit, the legend's dates, the vector chart's points and colours, the paint of
// a shown window, and right clicks reported to the host.
#include <gtest/gtest.h>

#include "charts/MxStatHist/CWndHistView.h"
#include "charts/MxStatHist/tests/StatHistTestSupport.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/draw/tests/TestFonts.h"
#include "platform/window/WindowTesting.h"

namespace {

using namespace stathist_test;
using mx::test::ColourAt;
using mx::test::Count;

// The tests compare pixels for exact equality, so these values must follow the colours the view
// draws with.
constexpr mx::COLORREF kWhite = mx::RGB(255, 255, 255);
constexpr mx::COLORREF kMinorGrid = mx::RGB(0, 127, 224);
constexpr mx::COLORREF kGreen = mx::RGB(0, 127, 0);
constexpr mx::COLORREF kRed = mx::RGB(127, 0, 0);
constexpr mx::COLORREF kLastFill = mx::RGB(192, 255, 192);

// Item bins rising (or falling) by one a bin.
tagHIST_ITEM Ramp(bool rising, float fps, int id = MX_VAR_HIST_N_A0) {
    tagHIST_ITEM item = Item(1.0, 1.0f, 1.0f, fps);
    for (int j = 0; j < 256; ++j)
        item.raw[static_cast<std::size_t>(j)] = static_cast<float>(rising ? j : 255 - j);
    // The curves are scaled by vMin and vMax, and blocks set directly into a frame skip the step
    // that computes them, so they are given here.
    item.vMin = 0.0f;
    item.vMax = 255.0f;
    item.id = id;
    item.sDATE = item.eDATE = ToOleDate({2024, 3, 5, 12, 0, 0});
    return item;
}

class HistView : public StatHistFixture {
protected:
    HistView() { host.Create(parent.Handle(), 100, false, "x"); }

    void Set(CWndHistFrame& frame, const BlockList& blocks) {
        std::lock_guard guard(frame.dataLock);
        frame.blocks = blocks;
    }
    // One panel of block 0 over (0, 0, 500, 250).
    mx::Image Panel(CWndHistFrame& frame) {
        mx::Image picture = mx::test::Canvas(500, 250, kWhite);
        mx::DrawContext dc(picture);
        // Bins are placed by dividing by the range, so it has to be taken from the new blocks
        // before the panel is drawn.
        frame.view->UpdateRangeX();
        frame.view->DrawBlock(dc, {0, 0, 500, 250}, 0);
        return picture;
    }
    mx::Image Chart(CWndHistFrame& frame) {
        mx::Image picture = mx::test::Canvas(600, 400, kWhite);
        mx::DrawContext dc(picture);
        const mx::RECT all{0, 0, 600, 400};
        frame.view->Render(dc, &all);
        return picture;
    }
};

TEST_F(HistView, APanelDrawsItsGridRowsAndEachItemsCurveScaledToItsOwnRange) {
    Set(H(host), {{Ramp(true, 1.0f), Ramp(false, 1.0f)}});
    const mx::Image picture = Panel(H(host));
    // Rows at 0.2, 0.4, 0.6 and 0.8 of the height, dotted; none between them.
    const auto grid = [&](const mx::Image& image, int row) {
        // The rows are dotted, so more than 100 matching pixels out of 500 are enough to prove
        // one.
        int n = 0;
        for (int x = 0; x < 500; ++x)
            n += ColourAt(image, x, row) == kMinorGrid;
        return n;
    };
    for (int row : {199, 150, 100, 51})
        EXPECT_GT(grid(picture, row), 100) << row;
    EXPECT_LT(grid(picture, 175), 10) << "only the vertical lines of the scale";
    // x = round(j W cFPS / (d range)), y = B - int((v - vMin) (H - 2) / (vMax - vMin) + 0.5) - 1.
    EXPECT_EQ(ColourAt(picture, 195, 152), kGreen) << "rising, bin 100";
    // With W, H and B at 500, 250 and 250 and d as 256, bin 50 gives x = round(97.7) = 98. The
    // rising curve holds 50 there, so y = 250 - int(48.6 + 0.5) - 1 = 200; the falling one holds
    // 205, so y = 250 - 199 - 1 = 50.
    EXPECT_EQ(ColourAt(picture, 98, 200), kGreen) << "rising, bin 50";
    EXPECT_EQ(ColourAt(picture, 98, 50), kRed) << "falling, bin 50";
    EXPECT_EQ(ColourAt(picture, 250, 249), mx::RGB(0, 0, 0)) << "the panel's frame";
    EXPECT_FLOAT_EQ(H(host).view->RangeX(), 1.0f);

    // SendMessage returns only after the window has handled the command, so the next picture
    // already shows its effect.
    mx::SendMessage(host.GetWindow(L"H"), mx::WM_COMMAND, 44361);
    const mx::Image greenOnly = Panel(H(host));
    EXPECT_EQ(Count(greenOnly, kRed), 0) << "the red curves hidden, their legend too";
    EXPECT_EQ(ColourAt(greenOnly, 98, 200), kGreen);
}

TEST_F(HistView, WithoutAFrequencyRangeNoCurveIsDrawn) {
    Set(H(host), {{Ramp(true, 0.0f), Ramp(false, 0.0f)}});
    // The rate is cleared in both fields, so the range is 0 and there is nothing to divide by.
    // Pixels on the path of the curves stay white.
    for (tagHIST_ITEM& item : H(host).blocks.front())
        item.mFPS = 0.0f;
    const mx::Image picture = Panel(H(host));
    EXPECT_EQ(H(host).view->RangeX(), 0.0f);
    EXPECT_EQ(ColourAt(picture, 98, 200), kWhite);
    EXPECT_EQ(ColourAt(picture, 250, 124), kWhite);
}

TEST_F(HistView, TheRangeRoundsUpWithinHalfAUnitAndTheUnitFollowsTheVariable) {
    const struct {
        std::vector<float> rates;
        float range;
    } cases[] = {{{12.6f, 9.0f}, 13.0f}, {{12.3f}, 12.3f}, {{}, 0.0f}, {{0.3f}, 0.3f}};
    // The largest rate decides. 12.6 is 0.4 below 13 and is rounded up, while 12.3 and 0.3 are 0.7
    // below the next whole number and stay. No items give 0.
    for (const auto& c : cases) {
        HistBlock block;
        for (float rate : c.rates)
            block.push_back(Item(1, 1, 1, rate));
        Set(H(host), {block});
        H(host).view->UpdateRangeX();
        EXPECT_FLOAT_EQ(H(host).view->RangeX(), c.range);
    }
    // The corner label: "12.30 Hz", or "12.30 s" for the frame-time histograms.
    Set(H(host), {{Ramp(true, 12.3f)}});
    const mx::Image hertz = Panel(H(host));
    Set(H(host), {{Ramp(true, 12.3f, MX_VAR_HIST_F6)}});
    const mx::Image seconds = Panel(H(host));
    // The two pictures differ only in the variable's id, so a difference in the lower right corner
    // comes from the unit in the label.
    int differ = 0;
    for (int y = 200; y < 250; ++y)
        for (int x = 400; x < 500; ++x)
            differ += ColourAt(hertz, x, y) != ColourAt(seconds, x, y);
    EXPECT_GT(differ, 0);
}

TEST_F(HistView, ALegendWithAStartBefore2000ShowsTheEndDate) {
    tagHIST_ITEM early = Ramp(true, 1.0f);
    early.sDATE = ToOleDate({1999, 12, 31, 23, 0, 0});
    // Equals the start date that Ramp gives, so the two pictures match pixel for pixel when the
    // end date is shown.
    early.eDATE = ToOleDate({2024, 3, 5, 12, 0, 0});
    Set(H(host), {{early}});
    const mx::Image endDate = Panel(H(host));
    Set(H(host), {{Ramp(true, 1.0f)}});
    const mx::Image startDate = Panel(H(host));
    tagHIST_ITEM other = Ramp(true, 1.0f);
    other.sDATE = ToOleDate({2023, 1, 1, 0, 0, 0});
    Set(H(host), {{other}});
    const mx::Image otherDate = Panel(H(host));
    int same = 0;
    int changed = 0;
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 500; ++x) {
            // Counts pixels that differ, and 0 is expected. The second count is the control:
            // another date must change the picture, or the match would prove nothing.
            same += ColourAt(endDate, x, y) != ColourAt(startDate, x, y);
            changed += ColourAt(otherDate, x, y) != ColourAt(startDate, x, y);
        }
    }
    EXPECT_EQ(same, 0);
    EXPECT_GT(changed, 0);
}

TEST_F(HistView, AVectorChartOfOneItemIsOneCircledPointAndTwoSingleBlocksDrawNone) {
    Set(T(host), {{Item(1, 5.0f, 1.0f, 25.0f)}});
    const mx::Image one = Chart(T(host));
    // x = a + round(pw M / mFPS) = 40 + 106, y = d - round((mFPS - 5 S) ph / mFPS) - 1 = 374 - 283 - 1.
    EXPECT_EQ(ColourAt(one, 146, 90), kLastFill);
    // Three pixels above the centre, which shows that the circle is filled.
    EXPECT_EQ(ColourAt(one, 146, 87), kLastFill);
    EXPECT_EQ(Count(one, kLastFill) > 50, true);

    Set(T(host), {{Item(1, 5.0f, 1.0f, 25.0f)}, {Item(2, 5.0f, 1.0f, 25.0f)}});
    EXPECT_EQ(Count(Chart(T(host)), kLastFill), 0);
    Set(T(host), {});
    EXPECT_EQ(Count(Chart(T(host)), kWhite), 600 * 400) << "nothing shown: white";
}

TEST_F(HistView, AnItemsMarkerColourDrawsItsArrowWhateverItsDirection) {
    // The lowest byte of a colour is red, so 0x0000FF is drawn as RGB(255, 0, 0).
    Set(T(host), {{Item(1, 5.0f, 1.0f, 25.0f), Item(2, 10.0f, 2.0f, 25.0f, 0x0000FF)}});
    const mx::Image chart = Chart(T(host));
    EXPECT_GT(Count(chart, mx::RGB(255, 0, 0)), 40) << "the arrow and the circle's outline";
    // The direction colour comes from the engine's palette when the item has none.
    for (mx::RGBQUAD& entry : engine.palette)
        entry = {10, 20, 30, 0};
    // Palette entries are in blue, green, red order, so {10, 20, 30} is drawn as RGB(30, 20, 10).
    // With all entries equal, whichever one a direction picks gives this colour.
    Set(T(host), {{Item(1, 5.0f, 1.0f, 25.0f), Item(2, 10.0f, 2.0f, 25.0f), Item(3, 5.0f, 1.0f, 25.0f)}});
    EXPECT_GT(Count(Chart(T(host)), mx::RGB(30, 20, 10)), 20);
}

TEST_F(HistView, AShownWindowPaintsItsViewUnlessDrawingIsSuspended) {
    CWndHistFrame& h = H(host);
    h.Move({0, 0, 400, 300});
    h.Show(mx::SW_SHOW);
    Set(h, {{Ramp(true, 1.0f)}});
    h.redrawCounter.store(1);
    // The window paints while messages are handled, so they are pumped before the picture is read.
    Pump(50);
    const mx::Image& shown = h.view->Picture();
    ASSERT_EQ(shown.Width(), 400);
    EXPECT_EQ(ColourAt(shown, 5, 5), mx::RGB(0, 0, 0)) << "the panel's frame";
    EXPECT_GT(Count(shown, kGreen), 100);

    TestHost quiet;
    // This host is not the fixture's, so it is given the scripted engine itself, before Create.
    // The true passed to Create suspends drawing, and all 400 x 300 pixels stay white.
    StatHistBase(quiet).scriptedEngine = &engine;
    quiet.Create(parent.Handle(), 200, true, "suspended");
    CWndHistFrame& q = H(quiet);
    q.Move({0, 0, 400, 300});
    q.Show(mx::SW_SHOW);
    Set(q, {{Ramp(true, 1.0f)}});
    Pump(50);
    EXPECT_EQ(Count(q.view->Picture(), kWhite), 400 * 300);
}

TEST_F(HistView, RightClicksReachTheHostWithTheirRowOnTheScreen) {
    CWndHistFrame& h = H(host);
    h.Move({30, 40, 430, 340});
    // The point is in the view's own coordinates. Older clicks are dropped first, so the returned
    // list holds only what this one caused.
    const auto click = [&](CWndHistFrame& frame, mx::POINT at) {
        host.clicks.clear();
        mx::testing::InjectMouse(*frame.view, {mx::MouseAction::RightUp, at, mx::MK_RBUTTON, 0});
        return host.clicks;
    };
    auto clicks = click(h, {100, 100});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].first, -1000) << "no panels";
    EXPECT_EQ(clicks[0].second.x, h.view->ClientToScreen({100, 100}).x);
    EXPECT_EQ(clicks[0].second.y, 140);

    // Block b is reported as -(b + 1). A height of 300 less 5 at the top and bottom gives two
    // panels of 145, from 5 to 150 and from 150 to 295, so rows 100 and 200 hit one each.
    Set(h, {{Item(1, 1, 1, 25)}, {Item(2, 1, 1, 25)}});
    EXPECT_EQ(click(h, {100, 100}).at(0).first, -1);
    EXPECT_EQ(click(h, {100, 200}).at(0).first, -2) << "panels of 145, from 5 down";
    EXPECT_TRUE(click(h, {2, 2}).empty()) << "outside every panel";
    T(host).Move({0, 0, 300, 200});
    EXPECT_EQ(click(T(host), {10, 10}).at(0).first, 0);
}

} // namespace
