// The centred text field on the headless window system: typing and setting both change the text and call
// the change handler; the text is drawn in the middle of the field.
#include <gtest/gtest.h>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/TextField.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

// Runs a text field inside a host window on the headless system, feeding it typing and clicks
// through the testing helpers. One test follows the text and the number of change calls, the other
// reads the drawn pixels back.
class TextFields : public ::testing::Test {
protected:
    TextFields() {
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 300, 200}));
    }
    ~TextFields() override { StopWindowSystem(); }

    // Declared before host, so it is in place before the window system starts and goes last, after
    // host.
    test::ManualClockScope clock;
    test::ProbeWindow host{"host"};
};

TEST_F(TextFields, TypedAndSetTextReachTheTextAndTheHandler) {
    TextField field;
    ASSERT_TRUE(field.Create(&host, {10, 10, 210, 40}, 47004));
    int changes = 0;
    field.SetChangeHandler([&] { ++changes; });
    testing::TypeText(field, L"M\u00fcller\t");
    EXPECT_EQ(field.Text(), L"M\u00fcller") << "a tab is no character of the text";
    // Seven characters were typed, but the tab changes nothing, so the six letters give six calls.
    EXPECT_EQ(changes, 6);
    testing::TypeText(field, std::wstring(1, static_cast<wchar_t>(VK_BACK)));
    EXPECT_EQ(field.Text(), L"M\u00fclle");
    field.SetText(L"Ann");
    EXPECT_EQ(field.Text(), L"Ann");
    // Six letters, one backspace and one SetText make 8; setting three letters at once counts as a
    // single change.
    EXPECT_EQ(changes, 8);
    field.Enable(false);
    testing::TypeText(field, L"x");
    EXPECT_EQ(field.Text(), L"Ann") << "a disabled field takes no typing";
    field.Enable(true);
    testing::Click(field);
    EXPECT_TRUE(field.HasFocus());
}

TEST_F(TextFields, TheTextIsDrawnInTheMiddle) {
    TextField field;
    ASSERT_TRUE(field.Create(&host, {0, 0, 200, 40}, 1));
    field.SetFont(Font(FontRequest{24, FW_NORMAL, {}}));
    field.SetText(L"WWW");
    // Painting has to happen before Picture is read.
    ProcessPendingMessages();
    const Image& picture = field.Picture();
    ASSERT_EQ(picture.Width(), 200);
    // Starting values that cross: if no dark pixel is found, right stays below left and the check
    // after the loop fails.
    int left = 200;
    int right = -1;
    // Leaves out two pixels at each edge, so that nothing drawn there counts as text.
    for (int y = 2; y < 38; ++y)
        for (int x = 2; x < 198; ++x)
            if (GetGValue(test::ColourAt(picture, x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left) << "the text is drawn";
    EXPECT_NEAR((left + right) / 2, 100, 4) << "centred";
    // Text filling the whole width would also have its middle near 100, so the left margin is
    // checked as well.
    EXPECT_GT(left, 40);
}

} // namespace
} // namespace mx
