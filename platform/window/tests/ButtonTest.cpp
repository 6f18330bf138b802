// The layer's push button on the headless window system: clicks reach the parent as commands, and a subclass
// can draw between the steps of the button's paint.
#include <gtest/gtest.h>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/Button.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

// The plain button must show no pixel of this colour, so the green counted on the hatched one
// comes from its brush.
constexpr COLORREF kGreen = RGB(0, 192, 0);

// A button with a green cross-hatch over its face, drawn after the border and before the text.
class HatchedButton : public Button {
protected:
    // Repeats the paint steps one by one to get in between them: the hatch covers face and border,
    // and OnDraw comes last so that the text stays on top.
    void DrawItem(DrawContext& dc, const RECT& rect, UINT state) override {
        OnFillBackground(dc, rect);
        OnDrawBorder(dc, rect, state);
        // Keeps the gaps between the hatch lines clear, so the face shows through; an opaque mode
        // would fill them with the background colour.
        dc.SetBkMode(TRANSPARENT);
        const Brush old = dc.SelectBrush(Brush::Hatched(HS_DIAGCROSS, kGreen));
        dc.Rectangle(rect);
        dc.SelectBrush(old);
        OnDraw(dc, rect, state);
    }
};

class Buttons : public ::testing::Test {
protected:
    // The clock member is built before this body runs, so the window system starts under the
    // manual clock. The destructor body stops the system while clock and host still exist.
    Buttons() {
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 300, 200}));
        host.Commands().On(47003, [this] { ++clicks; });
    }
    ~Buttons() override { StopWindowSystem(); }

    // Both points are in the button's client coordinates. A separate release point lets a test let
    // go outside the button.
    void Press(Button& button, POINT down, POINT up) {
        testing::InjectMouse(button, {MouseAction::LeftDown, down, MK_LBUTTON, 0});
        testing::InjectMouse(button, {MouseAction::LeftUp, up, 0, 0});
    }

    test::ManualClockScope clock;
    test::ProbeWindow host{"host"};
    int clicks = 0;
};

TEST_F(Buttons, AClickInsideSendsTheCommandToTheParent) {
    Button button;
    ASSERT_TRUE(button.Create(&host, L">>", {10, 10, 90, 40}, 47003));
    // The button is 80 by 30 (90 - 10 by 40 - 10), so (70, 25) is still inside, while x = 85 below
    // lies past its right edge.
    Press(button, {5, 5}, {70, 25});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(host.Count("host command 47003"), 1);
    EXPECT_TRUE(button.HasFocus());
    Press(button, {5, 5}, {85, 25}); // released outside
    EXPECT_EQ(clicks, 1);
    testing::InjectMouse(button, {MouseAction::LeftUp, {5, 5}, 0, 0}); // a release without a press
    EXPECT_EQ(clicks, 1);
    // Disabled, the button gets the same press and release inside its area, yet the count must
    // stay at 1.
    button.Enable(false);
    Press(button, {5, 5}, {6, 6});
    EXPECT_EQ(clicks, 1);
}

TEST_F(Buttons, ItsPaintShowsFaceTextAndWhatASubclassDrawsBetween) {
    Button plain;
    HatchedButton hatched;
    ASSERT_TRUE(plain.Create(&host, L"Yes", {0, 0, 80, 30}, 1));
    ASSERT_TRUE(hatched.Create(&host, L"Yes", {0, 40, 80, 70}, 2));
    // Headless paints run as part of the dispatch, so the pictures are filled only after this
    // call.
    ProcessPendingMessages();
    const Image& face = plain.Picture();
    ASSERT_EQ(face.Width(), 80);
    EXPECT_EQ(test::ColourAt(face, 40, 3), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(test::ColourAt(face, 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The last pixel of the 80 by 30 picture; with the highlight at (0, 0) it proves a raised
    // edge, light at the top left and dark at the bottom right.
    EXPECT_EQ(test::ColourAt(face, 79, 29), GetSysColor(COLOR_3DDKSHADOW));
    int text = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            text += GetGValue(test::ColourAt(face, x, y)) < 100;
    EXPECT_GT(text, 10) << "the text is drawn";
    EXPECT_EQ(test::Count(face, kGreen), 0);
    // Counts exact matches among 80 * 30 = 2400 pixels, so the hatch has to reach the picture
    // unblended.
    EXPECT_GT(test::Count(hatched.Picture(), kGreen), 100);
}

TEST_F(Buttons, ItsFittingSizeGrowsWithTextAndFontAndMovesOnlyWhenAsked) {
    Button button;
    ASSERT_TRUE(button.Create(&host, L"N", {20, 30, 40, 50}, 1));
    const SIZE one = button.SizeToContent(true);
    EXPECT_EQ(button.ClientRect().right, 20) << "calculate only";
    button.SetText(L"NNNN");
    const SIZE four = button.SizeToContent(true);
    // With one.cx at 30, for example, the bound is 30 + 2 * 14 = 58, so growth by only two such
    // steps is not enough.
    EXPECT_GT(four.cx, one.cx + 2 * (one.cx - 16)) << "three more letters";
    EXPECT_EQ(four.cy, one.cy);
    button.SetFont(Font(FontRequest{40, 900, {}}));
    const SIZE large = button.SizeToContent(true);
    EXPECT_GT(large.cy, 40);
    EXPECT_GT(large.cx, four.cx);
    // Without the argument the size is applied as well as returned, which the client rectangle
    // then confirms.
    EXPECT_EQ(button.SizeToContent().cx, large.cx);
    EXPECT_EQ(button.ClientRect().right, large.cx);
    EXPECT_EQ(button.ClientRect().bottom, large.cy);
    const RECT onScreen = button.WindowRect();
    // The screen position is turned back into the host's coordinates, where 20 is the left edge
    // given to Create.
    EXPECT_EQ(host.ScreenToClient({onScreen.left, onScreen.top}).x, 20) << "the corner stays";
}

} // namespace
} // namespace mx
