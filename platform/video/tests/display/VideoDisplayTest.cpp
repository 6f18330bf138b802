// The video window player on a real display: CTest runs this program under xvfb-run. What the screen shows
// in the player's window changes with the frames, and the end is told once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/base/Path.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/video/CMxWndVideo.h"
#include "platform/video/tests/TestClip.h"
#include "platform/window/WindowSystem.h"

namespace {

class CountingPlayer : public CMxWndVideo {
public:
    // The comparison adds 1 for the end position and 0 for other positions, so ends counts the end
    // notices alone.
    void OnPosition(double position, double) override { ends += position == kEndPosition; }
    int ends = 0;
};

TEST(VideoOnDisplay, TheScreenFollowsTheFramesAndTheEndIsToldOnce) {
    if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
        GTEST_SKIP() << reason;
    std::string error;
    if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display, &error))
        GTEST_SKIP() << "no display to open windows on: " << error;
    mx::test::TempFolder folder;
    ASSERT_TRUE(mx::test::MakeClip(folder / "ball.avi", 25, mx::test::ClipKind::MotionJpegAvi));
    {
        mx::Window host;
        ASSERT_TRUE(host.CreateTopLevel(L"Murvex video test", {40, 40, 360, 280}));
        CountingPlayer player;
        ASSERT_TRUE(player.Create(&host, {0, 0, 320, 240}));
        ASSERT_TRUE(player.Play(mx::FromFsPath(folder / "ball.avi"))) << player.LastError();
        // A set keeps equal fingerprints once, so its size is the number of different pictures
        // seen, however often the loop captures the same frame. A capture that fails adds nothing.
        std::set<std::uint64_t> screens;
        ASSERT_TRUE(mx::RunMessageLoopUntil(
            [&] {
                mx::Image screen;
                if (mx::CaptureWindow(player.Handle(), screen))
                    screens.insert(mx::test::PictureFingerprint(screen));
                return player.ends > 0;
            },
            20000));
        // The condition is never true, so the loop goes on handling messages after the first end
        // until its limit runs out. A second end notice would arrive here and make the count below
        // 2.
        mx::RunMessageLoopUntil([] { return false; }, 300);
        EXPECT_EQ(player.ends, 1);
        EXPECT_GE(screens.size(), 5u);
        player.Destroy();
    }
    // The inner block has closed by now, so the player and its host window are gone before the
    // window system stops.
    mx::StopWindowSystem();
}

} // namespace
