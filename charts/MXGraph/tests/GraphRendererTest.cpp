// Frames of the graph window on the headless window system, read back by pixel: the now line, the time grid,
// the curves and where their values lie, the strips, the legends, and windows too narrow or too wide.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "charts/MXGraph/tests/GraphTestSupport.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/draw/tests/TestFonts.h"

namespace mx {
namespace {

using test::ColourAt;
using test::GraphWindow;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kDarkRed = RGB(139, 0, 0);
constexpr COLORREF kNowLine = RGB(255, 0, 0);
constexpr COLORREF kGrid = RGB(144, 238, 144);
constexpr COLORREF kLegend = RGB(85, 107, 47);

// Only exact matches count, so a pixel blended at a line's edge is left out. Columns come back
// ascending.
std::vector<int> ColumnsOf(const Image& picture, int row, COLORREF colour, int from = 0) {
    std::vector<int> columns;
    for (int x = from; x < picture.Width(); ++x)
        if (ColourAt(picture, x, row) == colour)
            columns.push_back(x);
    return columns;
}

// With the latest time on the page start, Render puts the seam at column 10: columns 0 to 9 come
// from the current page, the rest from the previous one. The now line is two pixels wide around
// page column 300, so its right half lands in window column 0.
TEST_F(GraphWindow, AtTheStartOfAPageTheNowLineStandsAtThePlotsLeftEdge) {
    Show({0, 0, 300, 100});
    Run(40);
    const CMxGraphDX::View view = Store().Look();
    ASSERT_TRUE(view.hasPage);
    EXPECT_EQ(view.latestTime, view.pageStart);
    EXPECT_EQ(Store().Page().Width(), 600) << "two pages of the window's width";
    const Image& shown = graph.Picture();
    ASSERT_EQ(shown.Width(), 300);
    EXPECT_EQ(ColourAt(shown, 0, 50), kNowLine);
    EXPECT_EQ(ColourAt(shown, 1, 50), kWhite) << "10 units of the empty current page";
}

TEST_F(GraphWindow, TheGridStepFollowsThePeriod) {
    Show({0, 0, 300, 100});
    graph.AddGraph(1, 0); // not shown: its tag only asks for a frame
    const struct {
        double period;
        int spacing; // pixels: step x 300 / period
    } cases[] = {{300, 20}, {60, 25}, {30, 20}, {20, 15}, {49, 300 / 49}};
    for (const auto& c : cases) {
        graph.SetPeriod(c.period);
        graph.SetTag(1, L"x");
        Run(40);
        std::vector<int> expected;
        const float scale = 300.0f / static_cast<float>(c.period);
        const float step = c.period >= 300 ? 20.0f : c.period >= 50 ? 5.0f : c.period >= 25 ? 2.0f : 1.0f;
        // Like DrawGrid, the loop counts whole steps back from the page boundary at column 300.
        // For period 49 the step is 2 and 24 steps fit: the first line, at -48 s, falls on column
        // 6 and is filtered out; the next, at -46 s, is expected on column 18.
        for (float x = -static_cast<float>(static_cast<int>(c.period / step)) * step; x < c.period;
             x += step) {
            const int column = static_cast<int>(std::lround(x * scale + 300.0f));
            if (column > 10 && column < 300)
                expected.push_back(column);
        }
        EXPECT_EQ(ColumnsOf(graph.Picture(), 50, kGrid, 11), expected) << "period " << c.period;
        // At period 49 the lines are 2 x 300 / 49, about 12.24 pixels apart, so rounding makes the
        // gaps uneven and only positions are compared.
        if (c.period != 49) {
            EXPECT_EQ(expected[1] - expected[0], c.spacing) << c.period;
        }
    }
    // A period so long that float steps would vanish against it: no grid, and the frame is drawn.
    graph.SetPeriod(1.0e9);
    // 1.0e9 / 20 is 50 million steps, over DrawGrid's limit of 65536, so it returns before its
    // first line.
    graph.SetTag(1, L"y");
    Run(40);
    EXPECT_TRUE(ColumnsOf(graph.Picture(), 50, kGrid).empty());
    EXPECT_EQ(ColourAt(graph.Picture(), 0, 50), kNowLine);
}

TEST_F(GraphWindow, CurvesLieWhereTheirValuesPutThemLargerValuesLower) {
    Show({0, 0, 300, 100});
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.SetName(1, L"pulse");
    graph.PushVar(1, 0.0, 0.0f, 0);
    // The two values set the automatic range to 0 to 10. The curve runs from (0, 0) to (50, 100),
    // so it passes near y 48 at x 24 and y 80 at x 40.
    graph.PushVar(1, 10.0, 10.0f, 0);
    Run(40);
    const Image& shown = graph.Picture();
    // The strip spans the window; 5 units a second, 10 a unit of value, the minimum on the top edge.
    EXPECT_EQ(ColourAt(shown, 24, 48), kBlack);
    EXPECT_EQ(ColourAt(shown, 24, 44), kWhite);
    EXPECT_EQ(ColourAt(shown, 24, 52), kWhite);
    EXPECT_EQ(ColourAt(shown, 40, 80), kBlack);
    EXPECT_EQ(ColumnsOf(shown, 20, kNowLine), (std::vector<int>{49, 50})) << "the now line at 10 s";
    // The seam is 10 units beyond the now line, at column 60, so column 80 shows the previous
    // page, between its grid lines at 75 and 100.
    EXPECT_EQ(ColourAt(shown, 80, 50), kWhite) << "beyond the now line, the previous page, empty";
    int legend = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 150; ++x)
            legend += ColourAt(shown, x, y) == kLegend;
    EXPECT_GT(legend, 5) << "pulse (10.00) in the top-left corner";

    // Channel 1 in its own colour; channel 0 drawn over it.
    graph.Enable(1, true, 1);
    graph.PushVar(1, 10.0, 10.0f, 1);
    // This curve runs from (50, 100) to (60, 0) and crosses the middle row at x 55. The seam moves
    // to column 70, so column 55 still shows the current page.
    graph.PushVar(1, 12.0, 0.0f, 1);
    Run(40);
    EXPECT_EQ(ColourAt(graph.Picture(), 55, 50), kDarkRed);
}

TEST_F(GraphWindow, OneSampleOrAnEmptyRangeDrawsNoCurve) {
    Show({0, 0, 300, 100});
    graph.SetPeriod(10.0);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.PushVar(1, 1.0, 5.0f, 0);
    Run(40);
    EXPECT_EQ(test::Count(graph.Picture(), kBlack), 0) << "a figure without lines";

    graph.PushVar(1, 2.0, 6.0f, 0);
    graph.AddGraph(2, 1);
    graph.Enable(2, true, 0);
    graph.PushVar(2, 30.0, 1.0f, 0); // graph 1 has no sample in the last period now
    graph.Enable(2, false, 0);
    graph.SetTag(2, L"");
    graph.Enable(1, true, 1);
    graph.PushVar(1, 3.0, 6.0f, 1);
    // The last period is 20 to 30 s, and graph 1's samples lie at 1, 2 and 3 s. A failing
    // ASSERT_GT leaves only the lambda; the test would still go on to the frame.
    Store().ReadGraph(1, [](const tagITEM& item) { ASSERT_GT(item.displayMinimum, item.displayMaximum); });
    Run(40);
    EXPECT_EQ(test::Count(graph.Picture(), kBlack), 0);
    EXPECT_EQ(test::Count(graph.Picture(), kDarkRed), 0);
}

TEST_F(GraphWindow, ThreeStripsInAHundredAreThirtyThreeHighAndTheRestStaysEmpty) {
    Show({0, 0, 300, 100});
    for (int id : {1, 2, 3}) {
        graph.AddGraph(id, id);
        graph.Enable(id, true, 0);
    }
    graph.SetTag(1, L"a");
    Run(40);
    for (int id : {1, 2, 3}) {
        Store().ReadGraph(id, [&](const tagITEM& item) {
            // 100 / 3 in whole pixels is 33, so the third strip ends at 99 and row 99 belongs to
            // none.
            EXPECT_EQ(item.strip.top, (id - 1) * 33);
            EXPECT_EQ(item.strip.bottom, id * 33);
        });
    }
}

// The limits are strict and ignore the sign: 1.0 is not above 1 and gets three decimals, 0.1 gets
// four, and -2 gets two.
TEST_F(GraphWindow, LegendsGiveMoreDecimalsToSmallerValues) {
    const struct {
        float value;
        const wchar_t* text;
    } cases[] = {{1.5f, L"v (1.50)"},   {0.5f, L"v (0.500)"},  {1.0f, L"v (1.000)"},   {0.1f, L"v (0.1000)"},
                 {-2.0f, L"v (-2.00)"}, {0.0f, L"v (0.0000)"}, {-0.25f, L"v (-0.250)"}};
    for (const auto& c : cases)
        EXPECT_EQ(CMxGraphDX::LegendText(L"v", c.value), c.text) << c.value;
}

TEST_F(GraphWindow, NarrowWindowsDrawNothingAndTooWidePagesAreMadeCoarser) {
    Show({0, 0, 15, 100});
    Run(40);
    EXPECT_FALSE(Store().Look().hasPage);
    graph.Move({0, 0, 0, 0});
    Run(40);
    EXPECT_FALSE(Store().Look().hasPage);

    // Two pages of 20000 pixels exceed what the rasteriser draws into.
    graph.Move({0, 0, 20000, 30});
    Run(40);
    const CMxGraphDX::View view = Store().Look();
    EXPECT_TRUE(view.hasPage);
    EXPECT_EQ(view.divisor, 2);
    EXPECT_EQ(view.client.right, 10000);
    EXPECT_EQ(Store().Page().Width(), 20000);
    // Drawn at half the resolution and stretched smoothly onto the window.
    for (int x : {0, 1}) {
        // The now line keeps its two-pixel width in the half-size page, so page column 10000 is
        // stretched over window columns 0 and 1. Smoothing may mix in white, hence limits instead
        // of the exact colour.
        EXPECT_EQ(GetRValue(ColourAt(graph.Picture(), x, 15)), 255) << x;
        EXPECT_LT(GetGValue(ColourAt(graph.Picture(), x, 15)), 128) << x;
    }

    graph.Move({0, 0, 300, 100});
    Run(40);
    EXPECT_EQ(Store().Look().divisor, 1) << "each layout starts from full resolution";
}

TEST_F(GraphWindow, AHiddenWindowDrawsNoFrameAndDestroyingKeepsTheData) {
    graph.CreateDX();
    graph.OnShow(1, 1);
    graph.AddGraph(1, 0);
    graph.Enable(1, true, 0);
    graph.PushVar(1, 1.0, 1.0f, 0);
    Run(500);
    // Render draws the now line into each frame it finishes, so a picture without that colour
    // shows that none was drawn.
    EXPECT_EQ(test::Count(graph.Picture(), kNowLine), 0) << "under the desktop no frame is drawn";
    graph.Destroy();
    EXPECT_FALSE(Store().Look().hasPage);
    EXPECT_TRUE(graph.IsSet(1));
    graph.CreateDX();
    EXPECT_NE(graph.Handle(), nullptr) << "made again";
}

} // namespace
} // namespace mx
