// The push image window on a display of its own (xvfb-run), read back from screenshots: blue before any
// picture, then the pictures it is given, a picture of another size starting the video again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "mxamcap/CPushImageWnd.h"
#include "platform/base/Path.h"
#include "platform/image/ImageBuffer.h"
#include "platform/image/tests/support/ImageMagick.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

namespace {

// Judges the window by what the screen really shows. The tests hand over pictures of a single
// colour, so one pixel is enough to recognise each of them, whatever the stretching. SetUp starts
// the window system and opens a host window; the test then creates the push window in it, gives it
// a picture and calls Shows, which takes screenshots until the colour appears or time runs out.
constexpr const char* kImport = "/usr/bin/import";

mx::Image Filled(int width, int height, mx::COLORREF colour) {
    mx::Image picture;
    mx::PrepareImageBuffer(picture, width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A 24-bit pixel lies in memory as blue, green, red.
            picture.Row(y)[3 * x] = mx::GetBValue(colour);
            picture.Row(y)[3 * x + 1] = mx::GetGValue(colour);
            picture.Row(y)[3 * x + 2] = mx::GetRValue(colour);
        }
    return picture;
}

class PushImageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        if (access(kImport, X_OK) != 0)
            GTEST_SKIP() << "ImageMagick's import is not installed";
        if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display))
            GTEST_SKIP() << "no display to open windows on";
        // TearDown runs after a skipped SetUp too. The flag keeps it from stopping a window system
        // that did not start.
        started_ = true;
        ASSERT_TRUE(CAMCapWnd::RegisterDLL(false, true));
        ASSERT_TRUE(host_.CreateTopLevel(L"push", {40, 40, 440, 340}));
    }
    void TearDown() override {
        // The push window is a child of the host, so it goes first, and both go before the window
        // system stops.
        window_.Destroy();
        host_.Destroy();
        if (started_)
            mx::StopWindowSystem();
    }
    // The colour the screen shows at the window's client point, within 10 s.
    bool Shows(mx::POINT point, mx::COLORREF colour) {
        const std::filesystem::path shot = folder_.Path() / "screen.png";
        for (int attempt = 0; attempt < 50; ++attempt) {
            // The condition is never true, so messages are handled for the full 200 ms. Fifty such
            // rounds make the 10 s, and the window can paint and restart its video meanwhile.
            mx::RunMessageLoopUntil([] { return false; }, 200);
            // The shot covers the whole screen, which is why the client point is turned into
            // screen coordinates before the pixel is read.
            mx::test::RunTool({kImport, "-window", "root", shot.string()});
            mx::Image picture;
            std::string error;
            // A shot that cannot be loaded is no failure; the next round takes another.
            if (picture.Load(mx::FromFsPath(shot), error)) {
                const mx::POINT at = window_.ClientToScreen(point);
                const mx::RGBQUAD pixel = picture.PixelColor(at.x, at.y);
                if (mx::RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue) == colour)
                    return true;
            }
        }
        return false;
    }

    bool started_ = false;
    mx::Window host_;
    CPushImageWnd window_;
    mx::test::TempFolder folder_{"amcap_push_window"};
};

TEST_F(PushImageWindow, BlueUntilAPictureComesThenThePicturesAsGiven) {
    const mx::Image red = Filled(64, 48, mx::RGB(255, 0, 0));
    EXPECT_FALSE(window_.PutImage(red)); // no window yet
    ASSERT_TRUE(window_.Create(&host_, {0, 0, 320, 240}, mx::WS_CHILD | mx::WS_VISIBLE));
    EXPECT_TRUE(Shows({160, 120}, mx::RGB(0, 0, 255)));

    ASSERT_TRUE(window_.PutImage(red));
    EXPECT_TRUE(Shows({160, 120}, mx::RGB(255, 0, 0)));
    EXPECT_TRUE(Shows({5, 5}, mx::RGB(255, 0, 0))); // stretched over the whole window
    const mx::Image green = Filled(64, 48, mx::RGB(0, 255, 0));
    // Copies the whole pixel block, stride times rows, for the overload that takes raw pixels with
    // their width, height and depth.
    std::vector<std::uint8_t> pixels(green.Bits(), green.Bits() + green.Stride() * 48);
    ASSERT_TRUE(window_.PutImage(pixels.data(), 64, 48, 24));
    EXPECT_TRUE(Shows({160, 120}, mx::RGB(0, 255, 0)));
    // Another size, as encoded bytes.
    std::vector<std::uint8_t> png;
    // 30 x 20 differs from the 64 x 48 before it, so this picture also makes the video start
    // again. The overload with two arguments gets the size from the encoded bytes.
    ASSERT_TRUE(mx::ImageSaveToMemory(Filled(30, 20, mx::RGB(255, 255, 0)), png, 2));
    ASSERT_TRUE(window_.PutImage(png.data(), static_cast<int>(png.size())));
    EXPECT_TRUE(Shows({160, 120}, mx::RGB(255, 255, 0)));
    // The video follows the window's size.
    window_.Move({0, 0, 400, 300});
    // This point lies outside the former 320 x 240 area, so it turns yellow only if the video has
    // grown with the window.
    EXPECT_TRUE(Shows({390, 290}, mx::RGB(255, 255, 0)));
}

} // namespace
