// The video display window on the headless window system: frames in both row orders, size changes, frames
// from another thread, the stretch over the window and the mouse handed to the parent.
#include "MxEngineEx/views/CDirectShowWnd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

// 32-bit pixels (0x00RRGGBB in memory order B, G, R) numbered by their place in memory.
std::vector<std::uint32_t> Numbered(int width, int rows) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * rows);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint32_t>(0x10 * (i + 1));
    return pixels;
}

std::uint32_t Pixel(const mx::Image& picture, int x, int y) {
    const std::uint8_t* p = picture.Row(y) + 4 * x;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

class VideoWindow : public ::testing::Test {
protected:
    VideoWindow() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 300, 200}));
        EXPECT_TRUE(video.Create(&host, {20, 10, 24, 14}));
    }
    ~VideoWindow() override { mx::StopWindowSystem(); }

    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow host{"host"};
    CDirectShowWnd video;
};

TEST_F(VideoWindow, ANegativeHeightShowsTheFrameUpsideDown) {
    const std::vector<std::uint32_t> pixels = Numbered(2, 2);
    ASSERT_TRUE(video.PutFrame(pixels.data(), 2, 2, 0, 8));
    mx::Image upright = video.Frame();
    EXPECT_EQ(Pixel(upright, 0, 0), pixels[0]) << "the first row in memory is the top";
    ASSERT_TRUE(video.PutFrame(pixels.data(), 2, -2, 0, 8));
    const mx::Image flipped = video.Frame();
    EXPECT_EQ(Pixel(flipped, 0, 0), pixels[2]);
    EXPECT_EQ(Pixel(flipped, 1, 1), pixels[1]);
    EXPECT_EQ(video.FrameHeight(), -2);

    // Painted, each frame pixel covers two by two window pixels.
    mx::ProcessPendingMessages();
    const mx::Image& shown = video.Picture();
    ASSERT_EQ(shown.Width(), 4);
    EXPECT_EQ(Pixel(shown, 0, 0), pixels[2]);
    EXPECT_EQ(Pixel(shown, 1, 1), pixels[2]);
    EXPECT_EQ(Pixel(shown, 3, 3), pixels[1]);
}

TEST_F(VideoWindow, StridesSizesAndFramesThatCannotBeShown) {
    // Rows 12 bytes apart, of which the frame uses 8.
    const std::uint32_t padded[] = {1, 2, 0xDEAD, 3, 4, 0xDEAD};
    ASSERT_TRUE(video.PutFrame(padded, 2, 2, 0, 12));
    EXPECT_EQ(Pixel(video.Frame(), 0, 1), 3u);
    const std::vector<std::uint32_t> large = Numbered(3, 5);
    ASSERT_TRUE(video.PutFrame(large.data(), 3, 5, 0, 0)); // a stride too short is taken as packed
    EXPECT_EQ(video.Frame().Width(), 3);
    EXPECT_EQ(Pixel(video.Frame(), 0, 4), large[12]);
    EXPECT_TRUE(video.PutFrame(nullptr, 6, 4, 0, 24)) << "null bits prepare the picture";
    EXPECT_EQ(video.Frame().Width(), 6);
    EXPECT_FALSE(video.PutFrame(large.data(), 0, 5, 0, 0));
    EXPECT_FALSE(video.PutFrame(large.data(), 3, 0, 0, 12));
    EXPECT_EQ(video.FrameWidth(), 6) << "the last frame stays";
    // No surface to lend.
    EXPECT_EQ(mx::SendMessage(video.Handle(), mx::WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(mx::SendMessage(video.Handle(), mx::WM_USER + 2, 0, 0), 0);
}

TEST_F(VideoWindow, AFrameFromAnotherThreadIsPaintedOnTheGuiThread) {
    const std::vector<std::uint32_t> red(16, 0xFF0000);
    std::thread([&] { EXPECT_TRUE(video.PutFrame(red.data(), 4, 4, 0, 16)); }).join();
    mx::ProcessPendingMessages();
    EXPECT_EQ(mx::test::Count(video.Picture(), mx::RGB(255, 0, 0)), 16);
}

TEST_F(VideoWindow, MouseInputGoesToTheParentInItsCoordinates) {
    mx::testing::InjectMouse(video, {mx::MouseAction::LeftDown, {1, 2}, mx::MK_LBUTTON, 0});
    mx::testing::InjectMouse(video, {mx::MouseAction::Wheel, {3, 3}, 0, 120});
    EXPECT_EQ(host.Count("host mouse 1 21,12"), 1);
    EXPECT_EQ(host.Count("host mouse 10 3,3"), 1) << "the wheel unchanged";
}

} // namespace
