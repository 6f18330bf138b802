// The question window's hatch-marked button, and the cutting of texts at their separators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MxEngineEx/question/CMxExButton.h"
#include "MxEngineEx/core/SplitString.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using Parts = std::vector<std::wstring>;

// A text with n separators gives n + 1 parts, empty ones included, so a lone semicolon gives two.
// An empty text is the exception and gives none. A longer separator must match as a whole, so the
// single dash in b-c does not cut, and an empty separator leaves the text in one piece.
TEST(SplitString, PartsBetweenTheSeparators) {
    struct Case {
        const wchar_t* text;
        const wchar_t* separator;
        Parts parts;
    };
    const Case cases[] = {
        {L"a;b", L";", {L"a", L"b"}},
        {L"a;b;", L";", {L"a", L"b", L""}},
        {L";a", L";", {L"", L"a"}},
        {L"a;;b", L";", {L"a", L"", L"b"}},
        {L"", L";", {}},
        {L"alone", L";", {L"alone"}},
        {L";", L";", {L"", L""}},
        {L"MX_VAR_K=3", L"=", {L"MX_VAR_K", L"3"}},
        {L"one\r\ntwo\r\n", L"\r\n", {L"one", L"two", L""}},
        {L"a--b-c", L"--", {L"a", L"b-c"}},
        {L"no separator", L"", {L"no separator"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitString(c.text, c.separator), c.parts) << c.text;
}

class HatchButton : public ::testing::Test {
protected:
    HatchButton() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 200, 100}));
    }
    // The window system stops before the members are destroyed, so the host window object outlives
    // it.
    ~HatchButton() override { mx::StopWindowSystem(); }

    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow host{"host"};
};

TEST_F(HatchButton, WithoutAHatchItDrawsAsAPlainButtonAndAColourMarksIt) {
    mx::Button plain;
    CMxExButton marked;
    ASSERT_TRUE(plain.Create(&host, L"Yes", {0, 0, 80, 30}, 1));
    ASSERT_TRUE(marked.Create(&host, L"Yes", {100, 0, 180, 30}, 2));
    // Both buttons draw while their messages are handled; their pictures are read after that.
    mx::ProcessPendingMessages();
    EXPECT_EQ(marked.HatchColour(), CMxExButton::kNoHatch);
    ASSERT_FALSE(plain.Picture().IsNull());
    EXPECT_EQ(mx::test::Count(marked.Picture(), mx::RGB(0, 192, 0)), 0);
    // Each picture has its own origin, so the same x and y compare the same spot although the
    // buttons stand 100 pixels apart.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(mx::test::ColourAt(marked.Picture(), x, y), mx::test::ColourAt(plain.Picture(), x, y));

    // The new colour shows at once, without a message round, and the face stays between the lines.
    const mx::COLORREF face = mx::test::ColourAt(plain.Picture(), 40, 4);
    marked.SetHatchColour(0x00C000);
    const int green = mx::test::Count(marked.Picture(), 0x00C000);
    // The bounds are loose on purpose of the pattern: of 2400 pixels more than 300 must be hatched
    // and more than 800 must keep the face colour.
    EXPECT_GT(green, 80 * 30 / 8);
    EXPECT_GT(mx::test::Count(marked.Picture(), face), 80 * 30 / 3);
    marked.SetHatchColour(0x0000C0);
    EXPECT_EQ(mx::test::Count(marked.Picture(), 0x00C000), 0);
    // The same number of pixels in the second colour shows that the pattern doesn't depend on the
    // colour and that the old lines are fully replaced.
    EXPECT_EQ(mx::test::Count(marked.Picture(), 0x0000C0), green);
    marked.SetHatchColour(CMxExButton::kNoHatch);
    EXPECT_EQ(mx::test::Count(marked.Picture(), 0x0000C0), 0);
}

} // namespace
