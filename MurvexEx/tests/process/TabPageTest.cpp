// The program's frame with two cores on the virtual display, set up as the program's start sets it up, each
// core showing a clip: what the display's own screen grab (ImageMagick's import) shows where the tab page is
// equals the picture of the active core's framework window, for either core's tab.
#include "MurvexEx/tests/process/ProgramFrame.h"

namespace {

class TabPage : public murvex::test::ProgramFrame {
protected:
    void SetUp() override { Start(2); }

    // The grab of the active core's tab page equals its framework window's picture, taken just before; a
    // window that was repainting meanwhile is given a few more tries.
    void ExpectTheScreenShowsTheActiveCore() {
        using namespace murvex::test;
        mx::Window* page = mx::Window::FromHandle(app_.CurrentCore()->framework.GetWindow());
        ASSERT_NE(page, nullptr);
        long different = -1;
        for (int attempt = 0; attempt < 5 && different != 0; ++attempt) {
            mx::RunMessageLoopUntil([] { return false; }, 300);
            mx::Image picture;
            ASSERT_TRUE(mx::CaptureWindow(page->Handle(), picture)) << "the active core's page is shown";
            ASSERT_TRUE(HasSeveralColours(picture)) << "the framework window has drawn itself";
            const mx::Image screen = GrabScreen();
            ASSERT_FALSE(screen.IsNull()) << "import grabs the screen";
            different = DifferentPixels(screen, page->ClientToScreen({0, 0}), picture);
        }
        EXPECT_EQ(different, 0) << "pixels of the tab page that differ from the framework window's picture";
    }
};

TEST_F(TabPage, TheScreenAtTheTabPageShowsTheActiveCoresFrameworkWindow) {
    ASSERT_EQ(app_.m_cores.size(), 2u);
    HoldTheClip();
    ExpectTheScreenShowsTheActiveCore();
    ASSERT_TRUE(frame_->View()->ActivateTab(1, true));
    ASSERT_EQ(app_.CurrentCoreIndex(), 1);
    HoldTheClip();
    ExpectTheScreenShowsTheActiveCore();
    mx::Image hidden;
    EXPECT_FALSE(mx::CaptureWindow(app_.m_cores[0]->framework.GetWindow(), hidden))
        << "core 0's page is hidden";
}

} // namespace
