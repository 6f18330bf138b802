// Another program's windows on the display (CTest runs this program under xvfb-run): found by title, their
// controls by number, their texts and pixels read, and a program that goes away mid-way.
#include "platform/window/ForeignWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "platform/draw/DrawTypes.h"
#include "platform/window/tests/support/OtherProgram.h"

namespace {

using mx::ForeignWindow;
using mx::ForeignWindows;
using mx::test::OtherProgram;

// Reads the windows of a separate process through ForeignWindows, with OtherProgram as the process
// that owns them. A test starts the program with a title and controls given as "number=text",
// waits for its "ready" line, and only then looks for windows. SetUp skips the test when no
// display opens, so the test bodies use windows_ without checking it.
class ForeignWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        windows_ = ForeignWindows::Open();
        if (!windows_)
            GTEST_SKIP() << "no display to open";
    }
    std::unique_ptr<ForeignWindows> windows_;
};

TEST_F(ForeignWindowsTest, AProgramsControlsAreFoundByNumberAndReadForTextAndPixels) {
    // The literal is split because the "f" that follows is a hexadecimal digit and would otherwise
    // be read as part of the \xbc escape. The title goes in as UTF-8 and is searched for as a wide
    // string.
    OtherProgram program({"Pr\xc3\xbc"
                          "fstand - W\xc3\xa4rme",
                          "7=first", "1015=36.6", "32002=", "paint=32002"});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.NextLine(), "ready");
    // A title has to match as a whole: one that merely begins with the real title finds nothing,
    // which is answered with 0.
    EXPECT_EQ(windows_->FindByTitle(L"Pr\u00fcfstand - W\u00e4rme - more"), 0u);
    EXPECT_EQ(windows_->FindByTitle(L"another title"), 0u); // _NET_WM_NAME comes first
    EXPECT_EQ(windows_->FindByTitle(L"36.6"), 0u);          // a control is no top-level window
    const ForeignWindow top = windows_->FindByTitle(L"Pr\u00fcfstand - W\u00e4rme");
    ASSERT_NE(top, 0u);
    std::map<long, ForeignWindow> controls;
    // Descendants may include windows without a control number; these are passed over, which
    // leaves 7, 1015 and 32002.
    for (ForeignWindow window : windows_->Descendants(top))
        if (const std::optional<long> id = windows_->ControlId(window))
            controls[*id] = window;
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(windows_->Text(controls[1015]), L"36.6");
    EXPECT_EQ(windows_->Text(controls[7]), L"first");
    program.Say("text 1015 37.25");
    // Waiting for "done" ensures that the new text is set before it is read.
    ASSERT_EQ(program.NextLine(), "done");
    EXPECT_EQ(windows_->Text(controls[1015]), L"37.25");

    const mx::RECT rect = windows_->Rect(controls[32002]);
    EXPECT_EQ(rect.right, 80);
    EXPECT_EQ(rect.bottom, 60);
    mx::Image picture;
    ASSERT_TRUE(windows_->Grab(controls[32002], picture));
    ASSERT_EQ(picture.Width(), 80);
    ASSERT_EQ(picture.Height(), 60);
    ASSERT_EQ(picture.BitsPerPixel(), 32);
    const auto colour = [&](int x, int y) {
        const mx::RGBQUAD p = picture.PixelColor(x, y);
        return mx::RGB(p.rgbRed, p.rgbGreen, p.rgbBlue);
    };
    // Each corner has its own colour, so a flipped picture or swapped colour channels would show.
    EXPECT_EQ(colour(5, 5), mx::RGB(255, 0, 0));
    EXPECT_EQ(colour(75, 5), mx::RGB(0, 255, 0));
    EXPECT_EQ(colour(5, 55), mx::RGB(0, 0, 255));
    EXPECT_EQ(colour(75, 55), mx::RGB(255, 255, 255));

    program.End();
    // The windows may outlast End for a moment, so this polls for up to 100 times 20 ms, about two
    // seconds.
    for (int i = 0; i < 100 && windows_->Exists(top); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Everything asked of windows that are gone answers "nothing" instead of ending this process.
    EXPECT_FALSE(windows_->Exists(top));
    EXPECT_FALSE(windows_->Grab(controls[32002], picture));
    // The picture still held the 80 by 60 grab from before; a failed Grab leaves it empty, not
    // stale.
    EXPECT_TRUE(picture.IsNull());
    EXPECT_EQ(windows_->Text(controls[1015]), L"");
    EXPECT_FALSE(windows_->ControlId(controls[1015]));
    EXPECT_TRUE(windows_->Descendants(top).empty());
    EXPECT_EQ(windows_->Rect(top).right, 0);
    EXPECT_EQ(windows_->FindByTitle(L"Pr\u00fcfstand - W\u00e4rme"), 0u);
}

TEST_F(ForeignWindowsTest, AnOlderProgramsTitleIsItsWindowName) {
    OtherProgram program({"Old Program", "old-title", "1=a"});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.NextLine(), "ready");
    // The same FindByTitle call serves a program started with "old-title"; callers need no
    // separate lookup.
    EXPECT_NE(windows_->FindByTitle(L"Old Program"), 0u);
    program.End();
}

} // namespace
