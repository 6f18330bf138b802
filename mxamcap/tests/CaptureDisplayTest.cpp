// The capture window on a real display (CTest runs this program under xvfb-run): a camera's preview as the
// screen shows it, read back with ImageMagick's screenshot, with the window painting the frames itself (mode
// 0) and with its video window (mode 1).
#include <gtest/gtest.h>

#include <cstdlib>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Path.h"

namespace {

using mx::test::RunTool;

constexpr const char* kImport = "/usr/bin/import";

class OnDisplay : public CaptureFixture {
protected:
    OnDisplay() : CaptureFixture(mx::WindowSystemChoice::Display) {}

    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        if (!windowSystem_)
            GTEST_SKIP() << "no display to open windows on";
        if (access(kImport, X_OK) != 0)
            GTEST_SKIP() << "ImageMagick's import is not installed";
    }

    // Shows the window of a green 1280 x 720 camera in mode, 400 x 400.
    CAMCapWndBase& Previewing(int mode) {
        TestDeviceSpec camera = Camera("Wide");
        camera.caps = "video/x-raw,format=BGR,width=1280,height=720,framerate=30/1";
        camera.pattern = 5;
        camera.live = true;
        CAMCapWndBase& window = Open({camera}, mode);
        window.Move({0, 0, 400, 400});
        video_.change = [](mx::BYTE*, long) { return 1; };
        client_->CmdDeviceVideo(0);
        client_->CmdPreview();
        return window;
    }

    // What the screen shows at the window's client points: each point's colour from one screenshot.
    std::vector<mx::COLORREF> Screen(const mx::Window& window, const std::vector<mx::POINT>& points) {
        const std::filesystem::path shot = folder_.Path() / "screen.png";
        RunTool({kImport, "-window", "root", shot.string()});
        mx::Image picture;
        std::string error;
        std::vector<mx::COLORREF> colours;
        if (!picture.Load(mx::FromFsPath(shot), error))
            return colours;
        for (const mx::POINT& point : points) {
            const mx::POINT at = window.ClientToScreen(point);
            const mx::RGBQUAD pixel = picture.PixelColor(at.x, at.y);
            colours.push_back(mx::RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue));
        }
        return colours;
    }
    // Waits (a guard of 10 s) until the window has painted a frame, then until the screen shows the green
    // picture in its fitted rectangle (400 x 225 at the top) and white below it. Screenshots are slow, so
    // they are taken only once the window has something to show.
    bool ShowsTheFittedPicture(CAMCapWndBase& window) {
        const mx::Window& shown =
            window.VideoGrabber().InplaceMode() == 1 ? static_cast<mx::Window&>(window.Video()) : window;
        if (!mx::RunMessageLoopUntil([&] { return !shown.Picture().IsNull() && video_.Count() > 3; }, 10000))
            return false;
        const std::vector<mx::COLORREF> expected = {mx::RGB(0, 255, 0), mx::RGB(0, 255, 0),
                                                    mx::RGB(255, 255, 255), mx::RGB(255, 255, 255)};
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (Screen(window, {{10, 10}, {390, 215}, {10, 240}, {390, 390}}) == expected)
                return true;
            mx::RunMessageLoopUntil([] { return false; }, 200);
        }
        return false;
    }

    mx::test::TempFolder folder_{"amcap_display"};
};

TEST_F(OnDisplay, TheWindowPaintsTheFittedFrameWithWhiteBelow) {
    CAMCapWndBase& window = Previewing(0);
    ASSERT_TRUE(ShowsTheFittedPicture(window));
}

TEST_F(OnDisplay, TheVideoWindowShowsTheFittedFrameWithWhiteBelow) {
    CAMCapWndBase& window = Previewing(1);
    ASSERT_TRUE(ShowsTheFittedPicture(window));
    EXPECT_TRUE(window.Video().IsVisible());
}

} // namespace
