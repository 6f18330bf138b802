// The capture window's commands while frames flow and the window paints them: the preview switched on and off
// a hundred times, and everything stopped in the middle of a playback, with the frames drawn by the window
// itself and by its video window. Run under the thread and the address sanitizer builds as well.
#include <gtest/gtest.h>

#include <atomic>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

TestDeviceSpec SmallCamera() {
    TestDeviceSpec camera = Camera("F");
    camera.caps = "video/x-raw,format=BGR,width=162,height=120,framerate=30/1";
    camera.live = true;
    camera.pattern = 5; // green
    return camera;
}

std::atomic<int> g_paints{0};

void CountPaint(void*, mx::DrawContext*, const mx::RECT*) {
    ++g_paints;
}

using WindowWhileFlowing = CaptureFixture;

TEST_F(WindowWhileFlowing, PreviewCommandsToggleAHundredTimesWhileTheWindowPaints) {
    CAMCapWndBase& window = Open({SmallCamera()}, 0);
    video_.change = [](mx::BYTE* data, long) {
        data[0] ^= 0xFF; // the client draws into each frame, so the window paints each one
        return 1;
    };
    client_->SetCallbackPaint(&CountPaint);
    client_->CmdDeviceVideo(0);
    for (int i = 0; i < 100; ++i) {
        const std::size_t before = video_.Count();
        client_->CmdPreview();
        ASSERT_TRUE(client_->IsPreviewing()) << i;
        ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return video_.Count() > before + 1; }, 5000)) << i;
        client_->CmdPreviewStop();
        ASSERT_FALSE(client_->IsPreviewing()) << i;
        EXPECT_EQ(CMXSampleGrabber::CallbacksInProgress(), 0) << i;
        const std::size_t stopped = video_.Count();
        mx::ProcessPendingMessages();
        EXPECT_EQ(video_.Count(), stopped) << i;
    }
    // The last frame was painted: rows of 162 pixels are padded to 488 bytes, and the copy fits them.
    g_paints = 0;
    client_->CmdPreview();
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return g_paints > 2; }, 5000));
    const mx::RGBQUAD middle = window.Picture().PixelColor(200, 100);
    EXPECT_EQ(middle.rgbRed, 0);
    EXPECT_EQ(middle.rgbGreen, 255) << "the camera's green frame";
    EXPECT_EQ(middle.rgbBlue, 0);
    client_->Stop();
}

TEST_F(WindowWhileFlowing, EverythingStopsInTheMiddleOfAPlaybackThatItsVideoWindowShows) {
    mx::test::TempFolder folder("amcap_stop_playback");
    const std::wstring file = mx::FromFsPath(folder.Path() / "recorded.avi");
    // A second of the camera, recorded by the window itself, is what is played.
    {
        CAMCapWndBase& window = Open({SmallCamera()});
        client_->CmdDeviceVideo(0);
        ASSERT_TRUE(client_->SetCaptureFile(file.c_str()));
        client_->CmdCapture(false);
        ASSERT_TRUE(video_.WaitFor(video_.Count() + 30));
        client_->CmdCaptureStop(1);
        ASSERT_FALSE(window.Gcap().capturing);
    }
    CAMCapWndBase& window = Open({SmallCamera()}, 1);
    for (int i = 0; i < 10; ++i) {
        const std::size_t before = video_.Count();
        ASSERT_TRUE(client_->PlayAVI(file.c_str(), nullptr, -1)) << i;
        ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return video_.Count() > before + 2; }, 5000)) << i;
        window.Video().Update();
        client_->Stop();
        EXPECT_TRUE(window.NothingOpen()) << i;
        EXPECT_FALSE(client_->IsAVI()) << i;
        EXPECT_EQ(CMXSampleGrabber::CallbacksInProgress(), 0) << i;
    }
}

} // namespace
