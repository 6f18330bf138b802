// The value indicator drawn off the screen and read back by pixels (number texts, bar colours and boundary,
// fixed texts, lamps, the hatched overlay) and its redraw timer on the headless window system.
#include "platform/indicator/CColorProcress.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/draw/tests/TestFonts.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

// The colours are COLORREFs with red in the lowest byte, so 0x0000FF is red and 0x00FFFF yellow.
// White and 0x00E000 are also the control's default background and bar colours, which the tests
// that set no colours rely on.
constexpr mx::COLORREF kWhite = 0xFFFFFF;
constexpr mx::COLORREF kGreen = 0x00E000;
constexpr mx::COLORREF kRed = 0x0000FF;
constexpr mx::COLORREF kYellow = 0x00FFFF;

// The indicator's picture for a size, as its paint draws it.
mx::Image Render(CColorProcress& indicator, int width, int height) {
    // The canvas starts grey, a colour none of these tests gives the indicator, so a pixel the
    // control leaves alone can be told from one it paints white.
    mx::Image picture = mx::test::Canvas(width, height, 0x808080);
    {
        // The context's scope ends before the picture is handed back. ExpectedBar, whose context
        // is still alive at its return, calls Flush instead.
        mx::DrawContext dc(picture);
        // fitFonts is false, so the fonts stay in the indicator after the draw and a test can ask
        // MainFont() for the height that was used.
        indicator.DrawAny(dc, {0, 0, width, height}, false, false);
        if (indicator.Current().values.size() >= 2)
            indicator.DrawOverlay(dc, {0, 0, width, height});
    }
    return picture;
}

// Replaces the whole of record 0 and leaves the other settings as they are. Going through Change
// also marks an indicator for redraw once it has a window.
void SetValue(CColorProcress& indicator, float minimum, float maximum, float value) {
    indicator.Change([&](CColorProcress::Settings& s) { s.values[0] = {minimum, maximum, value}; });
}

TEST(Indicator, NumberTexts) {
    struct Case {
        float maximum;
        float value;
        const wchar_t* format;
        const wchar_t* text;
    };
    // Without a usable format the range's maximum decides the digits: up to 1 as many as three,
    // with trailing zeros dropped (0.0625 gives 0.063, 0.5 stays 0.5), for 50 and 100 one, for 500
    // none. A value of 10 in a range up to 1 gives no text, while 9.9 still does. "%d" and "%s%f"
    // are not a single floating-point conversion, so they fall back to the usual text. The halves
    // such as 42.25 and 12.5 are exact in binary; rounding to even would give 42.2 and 12.
    const Case cases[] = {
        {1, 0.25f, L"", L"0.25"},
        {1, 0.5f, L"", L"0.5"},
        {1, 1, L"", L"1"},
        {1, 0, L"", L"0"},
        {50, 12.34f, L"", L"12.3"},
        {500, 12.34f, L"", L"12"},
        {1, 10, L"", L""},
        {1, 9.9f, L"", L"9.9"},
        {1, 0.25f, L"%0.2f V", L"0.25 V"},
        {1, 0.25f, L"%d", L"0.25"},
        {1, 0.25f, L"%s%f", L"0.25"},
        {1, 0.25f, L"%5.1f%%", L"  0.3%"},
        // Exact halves of the last digit go away from zero.
        {100, 42.25f, L"", L"42.3"},
        {100, -42.25f, L"", L"-42.3"},
        {1, 0.0625f, L"", L"0.063"},
        {500, 12.5f, L"", L"13"},
        {100, 42.25f, L"%0.1f V", L"42.3 V"},
        {100, 42.25f, L"%.f", L"42"},
        {100, 42.24f, L"", L"42.2"},
    };
    for (const Case& c : cases) {
        CColorProcress indicator;
        indicator.Change([&](CColorProcress::Settings& s) {
            s.values[0] = {0, c.maximum, c.value};
            s.valueFormat = c.format;
        });
        // The text is recorded by the draw, so LastValueText can only be asked after a Render.
        Render(indicator, 200, 40);
        EXPECT_EQ(indicator.LastValueText(), c.text)
            << c.value << " of " << c.maximum << " with " << c.format;
    }
    CColorProcress hidden;
    hidden.Change([](CColorProcress::Settings& s) {
        s.values[0] = {0, 1, 0.5f};
        s.showValue = false;
    });
    Render(hidden, 200, 40);
    EXPECT_EQ(hidden.LastValueText(), L"");
}

// What the bar draws: the filled part, the rest in the background colour and the text in the middle, drawn
// here with the font and place the rules give.
mx::Image ExpectedBar(int width, int height, int boundary, mx::COLORREF fill, int fontHeight,
                      const std::wstring& text) {
    // White stands for the background colour, so only the filled part and the text are still to be
    // drawn. The boundary is an x position, which makes this helper fit for wide bars only.
    mx::Image picture = mx::test::Canvas(width, height, kWhite);
    mx::DrawContext dc(picture);
    if (boundary > 0)
        dc.FillSolidRect({0, 0, boundary, height}, fill);
    dc.SelectFont(mx::Font(mx::FontRequest{fontHeight, mx::FW_NORMAL, L"Arial Unicode MS"}));
    dc.SetBkMode(mx::TRANSPARENT);
    const mx::SIZE size = dc.GetTextExtent(text);
    // The halves are cut by integer division. The pictures are compared pixel by pixel, so a
    // control that rounded the other way would be one pixel off and fail.
    dc.TextOut((width - size.cx) / 2, (height - size.cy) / 2, text);
    dc.Flush();
    return picture;
}

// The ASSERT macros need a function returning void and leave only this function, so a mismatch
// reports the first differing pixel and the calling test goes on.
void ExpectSamePicture(const mx::Image& got, const mx::Image& expected, const std::string& label) {
    ASSERT_EQ(got.Width(), expected.Width());
    for (int y = 0; y < got.Height(); ++y)
        for (int x = 0; x < got.Width(); ++x)
            ASSERT_EQ(mx::test::ColourAt(got, x, y), mx::test::ColourAt(expected, x, y))
                << label << " at " << x << "," << y;
}

TEST(Indicator, TheBarEndsAtTheValueAndTheNumberSitsInTheMiddle) {
    CColorProcress indicator;
    SetValue(indicator, 0, 1, 0.25f);
    // 200 x 40: font size min(200 / 8, 40) = 25, the bar ends at 200 * 0.25.
    ExpectSamePicture(Render(indicator, 200, 40), ExpectedBar(200, 40, 50, kGreen, 25, L"0.25"), "0.25");
    EXPECT_EQ(indicator.MainFont().Height(), 25);

    SetValue(indicator, 0, 1, 3.0f); // clamped to full
    // Only the bar is clamped: it fills all 200 pixels, while the number still shows the value 3
    // as it was set.
    ExpectSamePicture(Render(indicator, 200, 40), ExpectedBar(200, 40, 200, kGreen, 25, L"3"), "clamped");
    indicator.Change([](CColorProcress::Settings& s) {
        s.values[0] = {0, 1, 0.25f};
        s.reversed = true;
    });
    // Reversing turns 0.25 into 1 - 0.25 + 0 = 0.75 for the bar, which ends at 150 of 200. The
    // number keeps the unreversed 0.25.
    ExpectSamePicture(Render(indicator, 200, 40), ExpectedBar(200, 40, 150, kGreen, 25, L"0.25"), "reversed");
}

TEST(Indicator, TheBarEndsWhereTheValueLiesBetweenMinimumAndMaximum) {
    struct Case {
        int width, height;
        float minimum, maximum, value;
        int boundary; // x of a wide bar, y of a tall one
    };
    // The filled share is (value - minimum) / (maximum - minimum): 15 in 10 to 30 is 0.25, which
    // is x = 50 of 200. A tall bar fills from the bottom, so 25 in 10 to 30 is 0.75 and its upper
    // edge lies at 200 - 150 = 50.
    for (const Case& c : {Case{200, 40, 10, 30, 15, 50}, Case{200, 40, -1, 1, 0.5f, 150},
                          Case{40, 200, -1, 1, 0, 100}, Case{40, 200, 10, 30, 25, 50}}) {
        CColorProcress indicator;
        indicator.Change([&](CColorProcress::Settings& s) {
            s.values[0] = {c.minimum, c.maximum, c.value};
            s.showValue = false;
        });
        const mx::Image picture = Render(indicator, c.width, c.height);
        const bool wide = c.width > c.height;
        // Samples one pixel in from the long edge, at a distance along the bar's growing
        // direction, so the same two checks serve both shapes.
        const auto at = [&](int along) {
            return wide ? mx::test::ColourAt(picture, along, 1) : mx::test::ColourAt(picture, 1, along);
        };
        const std::string label = std::to_string(c.value) + " in " + std::to_string(c.width);
        // In a wide bar the pixel before the boundary is the last filled one. In a tall bar the
        // boundary row is itself the first filled one, so the two colours change places.
        EXPECT_EQ(at(c.boundary - 1), wide ? kGreen : kWhite) << label;
        EXPECT_EQ(at(c.boundary), wide ? kWhite : kGreen) << label;
    }
}

TEST(Indicator, ATallIndicatorGrowsFromTheBottomWithItsOwnFontSize) {
    CColorProcress indicator;
    SetValue(indicator, 0, 10, 5);
    const mx::Image picture = Render(indicator, 40, 200);
    EXPECT_EQ(indicator.MainFont().Height(), 10) << "min(200 / 6, 40 / 4)";
    // The value 5 of 10 fills the lower 100 of 200 rows, so row 100 is the topmost green one.
    // Column 2 keeps clear of the number in the middle.
    EXPECT_EQ(mx::test::ColourAt(picture, 2, 101), kGreen);
    EXPECT_EQ(mx::test::ColourAt(picture, 2, 100), kGreen);
    EXPECT_EQ(mx::test::ColourAt(picture, 2, 99), kWhite);
    EXPECT_EQ(mx::test::ColourAt(picture, 2, 0), kWhite);
}

TEST(Indicator, ThresholdColours) {
    struct Case {
        float value;
        bool steps;
        mx::COLORREF colour;
    };
    // 15 is equally far from 10 and 20: the nearest rule takes the greater, yellow, while steps
    // take 10, the greatest threshold not above it, red. By steps 20 already counts as reached,
    // and 5 lies below the first threshold and keeps the bar colour. 0 and -1 fill nothing, so the
    // background shows.
    const Case cases[] = {
        {15, false, kYellow}, {15, true, kRed},    {12, false, kRed},  {25, false, kYellow},
        {5, true, 0x00E000},  {20, true, kYellow}, {0, false, kWhite}, {-1, false, kWhite},
    };
    for (const Case& c : cases) {
        CColorProcress indicator;
        indicator.Change([&](CColorProcress::Settings& s) {
            s.values[0] = {0, 30, c.value};
            s.thresholds = {{10.0f, kRed}, {20.0f, kYellow}};
            s.stepColours = c.steps;
            s.showValue = false;
        });
        const mx::Image picture = Render(indicator, 300, 30);
        // The corner pixel is filled as soon as the bar has any width; the smallest positive value
        // here, 5 of 30, gives 50 of 300 pixels.
        EXPECT_EQ(mx::test::ColourAt(picture, 0, 0), c.colour) << c.value << (c.steps ? " by steps" : "");
    }
    // Of 0.3 and 0.7 the value 0.5 lies as near to either: the greater threshold wins.
    for (const bool steps : {false, true}) {
        CColorProcress indicator;
        indicator.Change([&](CColorProcress::Settings& s) {
            // As floats, 0.3 and 0.7 differ from 0.5 by exactly the same amount, so this is a true
            // tie and not decided by rounding.
            s.values[0] = {0, 1, 0.5f};
            s.thresholds = {{0.3f, kRed}, {0.7f, kYellow}};
            s.stepColours = steps;
        });
        EXPECT_EQ(mx::test::ColourAt(Render(indicator, 300, 30), 0, 0), steps ? kRed : kYellow);
    }
    // A range the wrong way round draws an empty bar.
    CColorProcress inverted;
    // Plain division would give (7 - 10) / (5 - 10) = 0.6 and a bar of 180 pixels, so the inverted
    // range has to be caught before the share is worked out.
    SetValue(inverted, 10, 5, 7);
    EXPECT_EQ(mx::test::Count(Render(inverted, 300, 30), kGreen), 0);
}

// The further lines of text in both placements, in a wide and in a tall bar: the picture is the empty bar
// with the line drawn where the placement puts it, in the second font.
TEST(Indicator, ExtraLinesInTheFrameworksAndInTheProgramsPlacement) {
    struct Case {
        int width, height;
        bool acrossWideBar;
        bool centredAcross; // else half a line in from the left and centred from top to bottom
    };
    // The flag has the opposite effect in the two shapes, so each shape is drawn with both
    // settings.
    for (const Case& c : {Case{300, 60, false, false}, Case{300, 60, true, true}, Case{60, 300, false, true},
                          Case{60, 300, true, false}}) {
        CColorProcress indicator;
        indicator.Change([&](CColorProcress::Settings& s) {
            s.showValue = false;
            s.extraText = L"Hg";
            s.extraLinesAcrossWideBar = c.acrossWideBar;
        });
        const mx::Image got = Render(indicator, c.width, c.height);

        // The product is cut, not rounded: 300 x 60 has base size 37, and 0.7 of it, 25.9, becomes
        // 25; 60 x 300 has base size 15 and gets 10.
        const int second = static_cast<int>(0.7f * CColorProcress::FontSizeFor(c.width, c.height));
        mx::Image expected = mx::test::Canvas(c.width, c.height, kWhite);
        {
            mx::DrawContext dc(expected);
            dc.SelectFont(mx::Font(mx::FontRequest{second, mx::FW_NORMAL, L"Arial Unicode MS"}));
            dc.SetBkMode(mx::TRANSPARENT);
            const mx::SIZE size = dc.GetTextExtent(L"Hg");
            // Half the text's height is the margin in both placements, from the top edge when
            // centred across and from the left edge otherwise.
            if (c.centredAcross)
                dc.TextOut((c.width - size.cx) / 2, size.cy / 2, L"Hg");
            else
                dc.TextOut(size.cy / 2, (c.height - size.cy) / 2, L"Hg");
            dc.Flush();
        }
        ExpectSamePicture(got, expected,
                          std::to_string(c.width) + " x " + std::to_string(c.height) +
                              (c.acrossWideBar ? " program" : " framework"));
    }
}

// Drawing into another picture sizes the fonts for its rectangle and drops them afterwards; the control's own
// draw makes them again for its size.
TEST(Indicator, FittedFontsAreSizedForTheRectangleAndReleasedAfterTheDraw) {
    CColorProcress indicator;
    SetValue(indicator, 0, 1, 0.25f);
    Render(indicator, 200, 40);
    EXPECT_EQ(indicator.MainFont().Height(), 25);
    // Twice the size of the first picture, so the fitted font must be min(400 / 8, 80) = 50. Had
    // the 25 of the earlier draw been kept, the comparison would fail.
    mx::Image printout = mx::test::Canvas(400, 80, 0x808080);
    {
        mx::DrawContext dc(printout);
        indicator.DrawAny(dc, {0, 0, 400, 80}, true, false);
    }
    ExpectSamePicture(printout, ExpectedBar(400, 80, 100, kGreen, 50, L"0.25"), "printout");
    // With no font left, the next draw has to make the fonts again before it can write. The Render
    // below shows that it does, at the control's own size of 25.
    EXPECT_EQ(indicator.MainFont().Get(), nullptr) << "released";
    ExpectSamePicture(Render(indicator, 200, 40), ExpectedBar(200, 40, 50, kGreen, 25, L"0.25"), "again");

    // Sets the size directly, without a draw; with the font scale at 1 the main font gets just
    // that height. FontSizeFor depends on its arguments alone and is not affected.
    indicator.SetFontSize(30);
    EXPECT_EQ(indicator.MainFont().Height(), 30);
    EXPECT_EQ(CColorProcress::FontSizeFor(200, 40), 25);
    EXPECT_EQ(CColorProcress::FontSizeFor(40, 200), 10);
}

TEST(Indicator, AFixedTextTooWideShrinksTheFontsUntilTheNextDraw) {
    CColorProcress indicator;
    indicator.Change([](CColorProcress::Settings& s) {
        s.fixedText = L"A very long fixed text";
        s.textColour = 0x000000;
    });
    mx::Image picture = Render(indicator, 120, 30);
    // The shrunk font is still held after the draw, so its height can be read and the text
    // measured with it below. The unshrunk size would be 15.
    const int shrunk = indicator.MainFont().Height();
    EXPECT_LT(shrunk, 15);
    EXPECT_GT(shrunk, 0);
    {
        mx::DrawContext dc(picture);
        dc.SelectFont(*indicator.MainFont().Get());
        EXPECT_LE(dc.GetTextExtent(L"A very long fixed text").cx, 120);
    }
    EXPECT_GT(mx::test::Count(picture, 0x000000), 20) << "the text is drawn";
    // The short text fits at full size, so a height still below 15 after this draw would mean that
    // the shrunk fonts had been kept.
    indicator.Change([](CColorProcress::Settings& s) { s.fixedText = L"ok"; });
    Render(indicator, 120, 30);
    EXPECT_EQ(indicator.MainFont().Height(), 15) << "normal fonts again: min(120 / 8, 30)";
}

TEST(Indicator, LampsLightRedFromTheThresholdOn) {
    struct Case {
        float value;
        mx::COLORREF left;
        mx::COLORREF right;
    };
    // The threshold itself counts as reached: 0.5 lights the right lamp red, 0.49 the left one
    // green. The lamp that is not lit is filled white.
    for (const Case& c : {Case{0.5f, kWhite, 0x0000E0}, Case{0.49f, 0x00E000, kWhite}}) {
        CColorProcress indicator;
        indicator.Change([&](CColorProcress::Settings& s) {
            s.values[0] = {0, 1, c.value};
            s.lampMode = true;
            s.lampThreshold = 0.5f;
        });
        // 200 x 80: lamps 60 across, 40 either side of the middle.
        const mx::Image picture = Render(indicator, 200, 80);
        // The left lamp spans x = 0 to 60 and the right one 140 to 200, so x = 30 and 170 are
        // their middles. The outlines, read at 0 and 141, have the same dark colours whichever
        // lamp is lit.
        EXPECT_EQ(mx::test::ColourAt(picture, 100 - 40 - 30, 40), c.left) << c.value;
        EXPECT_EQ(mx::test::ColourAt(picture, 100 + 40 + 30, 40), c.right) << c.value;
        EXPECT_EQ(mx::test::ColourAt(picture, 100 - 40 - 60, 40), 0x008000) << "left outline";
        EXPECT_EQ(mx::test::ColourAt(picture, 100 + 40 + 1, 40), 0x000080) << "right outline";
        EXPECT_EQ(mx::test::ColourAt(picture, 100, 40), 0x808080) << "between the lamps nothing is drawn";
    }
}

TEST(Indicator, TheOverlayValueIsAHatchedColumnFromTheBottom) {
    CColorProcress indicator;
    indicator.Change([](CColorProcress::Settings& s) {
        // Record 0 is at its minimum, so the bar is empty and each pixel in the hatch colour comes
        // from the overlay. The second record makes Render call DrawOverlay.
        s.values[0] = {0, 1, 0};
        s.values.push_back({0, 1, 0.5f});
        s.hatchColour = 0x0000C0;
        s.showValue = false;
    });
    const mx::Image picture = Render(indicator, 100, 40);
    int upper = 0;
    int lower = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            (y < 20 ? upper : lower) += mx::test::ColourAt(picture, x, y) == 0x0000C0;
    EXPECT_EQ(upper, 0);
    EXPECT_GT(lower, 100);
    EXPECT_EQ(mx::test::ColourAt(picture, 1, 30), kWhite) << "two pixels in from the sides";
}

class IndicatorWindow : public ::testing::Test {
protected:
    IndicatorWindow() {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow. The window system has to run before the host window can be created.
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 300, 200}));
    }
    // The destructor's body runs before the members are destroyed, so the window system stops
    // while the host object and the clock still exist. A test's own indicators, being local to its
    // body, are gone by then.
    ~IndicatorWindow() override { mx::StopWindowSystem(); }

    // Moving the clock only makes timers due; they are delivered when the messages are processed,
    // on the calling thread. Each call is thus one step of time followed by all the drawing it
    // causes.
    void Advance(std::uint64_t ms) {
        clock.clock.AdvanceMs(ms);
        mx::ProcessPendingMessages();
    }

    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow host{"host"};
};

TEST_F(IndicatorWindow, ChangesAreDrawnByTheNextTimerTickUntilTheTimerEnds) {
    CColorProcress indicator;
    ASSERT_TRUE(indicator.Create(&host, {10, 10, 210, 50}));
    Advance(50);
    EXPECT_EQ(mx::test::Count(indicator.Picture(), kGreen), 0);
    SetValue(indicator, 0, 1, 0.5f);
    // The clock is now at 60 ms: the tick at 40 has passed and the next is not yet due, so the new
    // value must still be undrawn.
    Advance(10);
    EXPECT_EQ(mx::test::Count(indicator.Picture(), kGreen), 0) << "not before the tick";
    Advance(40);
    // Half of the 200 x 40 control is 4000 pixels; the limit of 3200 leaves room for the number,
    // which covers some of the green.
    EXPECT_GT(mx::test::Count(indicator.Picture(), kGreen), 80 * 40);

    indicator.Change([&](CColorProcress::Settings& s) { s.timerEnd = mx::GetTickCount64() + 100; });
    Advance(200);
    // Drawing the value 0 would empty the bar, so the green that remains shows that no tick after
    // timerEnd carried out the redraw.
    SetValue(indicator, 0, 1, 0);
    Advance(200);
    EXPECT_GT(mx::test::Count(indicator.Picture(), kGreen), 80 * 40) << "the timer has ended";
}

// An indicator that counts its draws.
class CountingIndicator : public CColorProcress {
public:
    using CColorProcress::CColorProcress;
    // Counts and then draws as usual, so pictures of this indicator stay real. It depends on Draw
    // being virtual and on the control's paint going through it.
    void Draw(mx::DrawContext& dc, const mx::RECT& rect, bool fitFonts) override {
        ++draws;
        CColorProcress::Draw(dc, rect, fitFonts);
    }
    int draws = 0;
};

TEST_F(IndicatorWindow, SegmentSettersRedrawOnlyForARealChangeAndOnlyWithAutoRedraw) {
    CountingIndicator indicator(2);
    ASSERT_TRUE(indicator.Create(&host, {10, 10, 210, 50}));
    Advance(50);
    int draws = indicator.draws;
    // Lets one timer period pass and reports whether a draw happened since the previous call. It
    // also takes over the new count, so each call answers only for the change just before it.
    const auto redrawn = [&] {
        Advance(40);
        const bool was = indicator.draws > draws;
        draws = indicator.draws;
        return was;
    };
    indicator.SetSegmentRange(0, 1, 0);
    EXPECT_FALSE(redrawn()) << "the range it has";
    // With two segments the valid indexes are 0 and 1, so 2 and -1 are the nearest ones outside.
    // The size check below makes sure that neither adds a record.
    indicator.SetSegmentValue(0.5f, 2);
    indicator.SetSegmentRange(0, 2, -1);
    EXPECT_FALSE(redrawn()) << "no such segment";
    EXPECT_EQ(indicator.Current().values.size(), 2u);
    indicator.SetSegmentRange(0, 2, 1);
    EXPECT_TRUE(redrawn());
    indicator.SetSegmentValue(0.5f, 1);
    EXPECT_TRUE(redrawn());
    EXPECT_FLOAT_EQ(indicator.Current().values[1].maximum, 2);
    EXPECT_FLOAT_EQ(indicator.Current().values[1].value, 0.5f);

    indicator.Change([](CColorProcress::Settings& s) { s.autoRedraw = false; });
    // The result is dropped on purpose: the call lets any redraw still pending be carried out, so
    // that it is not counted against the next change.
    redrawn();
    // The hatch colour is the same green by default, so the overlay is already in this count; the
    // later checks therefore compare with it instead of with zero.
    const int green = mx::test::Count(indicator.Picture(), kGreen);
    indicator.SetSegmentValue(1, 0);
    EXPECT_FALSE(redrawn()) << "auto redraw is off";
    EXPECT_EQ(mx::test::Count(indicator.Picture(), kGreen), green) << "the old picture stays";
    // The setter did store the value, and a paint draws the settings as they are then. Auto redraw
    // only governs whether a change asks for that paint.
    indicator.Invalidate(false);
    mx::ProcessPendingMessages();
    EXPECT_GT(mx::test::Count(indicator.Picture(), kGreen), green + 150 * 30)
        << "until it is painted for another reason";
}

TEST_F(IndicatorWindow, AValueFromAWorkerThreadIsDrawnAtTheNextTick) {
    CColorProcress indicator;
    ASSERT_TRUE(indicator.Create(&host, {10, 10, 210, 50}));
    Advance(50);
    std::thread worker([&] { indicator.SetSegmentValue(0.5f, 0); });
    worker.join();
    // The worker has finished, but the clock has not moved since, so the value is stored and
    // nothing is drawn yet.
    EXPECT_EQ(mx::test::Count(indicator.Picture(), kGreen), 0);
    Advance(40);
    const mx::Image picture = indicator.Picture();
    // 0.5 of 200 pixels ends the bar at 100, so 99 is the last green column. Row 1 lies above the
    // number.
    EXPECT_EQ(mx::test::ColourAt(picture, 99, 1), kGreen);
    EXPECT_EQ(mx::test::ColourAt(picture, 100, 1), kWhite);
}

TEST_F(IndicatorWindow, ClicksReachTheOwnerAtTheControlsCoordinatesAndALockKeepsTheFonts) {
    CColorProcress indicator;
    int locked = 0;
    indicator.Change([&](CColorProcress::Settings& s) { s.lockFlag = &locked; });
    ASSERT_TRUE(indicator.Create(&host, {10, 10, 210, 50}));
    // The host must log 5,6 as given, not 15,16, which is the same point in the host's own
    // coordinates.
    indicator.OnMouse({mx::MouseAction::LeftDown, {5, 6}, mx::MK_LBUTTON, 0});
    EXPECT_EQ(host.Count("host mouse 1 5,6"), 1) << ::testing::PrintToString(host.Log());
    EXPECT_EQ(indicator.MainFont().Height(), 25);
    locked = 1;
    // A width of 80 would call for min(80 / 8, 40) = 10; the flag is non-zero, so the fonts stay
    // at 25.
    indicator.Move({10, 10, 90, 50});
    EXPECT_EQ(indicator.MainFont().Height(), 25);
    locked = 0;
    // With the flag back at zero the next size change counts again: 160 / 8 = 20.
    indicator.Move({10, 10, 170, 50});
    EXPECT_EQ(indicator.MainFont().Height(), 20);
}

} // namespace
