// Stopping while frames flow, many times over: every stop returns, no callback runs or arrives afterwards,
// and graphs are taken apart and rebuilt under the streaming threads' feet. Run under the thread and the
// address sanitizer builds as well.
#include <gtest/gtest.h>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"

namespace {

TestDeviceSpec SmallCamera(const std::string& name) {
    TestDeviceSpec camera = Camera(name);
    camera.caps = "video/x-raw,format=BGR,width=160,height=120,framerate=30/1";
    return camera;
}

class StopWhileFlowing : public CaptureFixture {};

TEST_F(StopWhileFlowing, APreviewStopsAHundredTimesWithFramesAndSoundFlowing) {
    CAMCapWndBase& window = Open({SmallCamera("F"), Microphone("Mic")}, 0);
    window.SetRotate(CMXSampleGrabber::kTurnA | CMXSampleGrabber::kMirror); // copies and transforms
    video_.change = [](mx::BYTE*, long) { return 1; };                      // and paints
    window.SelectVideoDevice(0);
    ASSERT_TRUE(window.BuildPreviewGraph());
    for (int i = 0; i < 100; ++i) {
        const std::size_t before = video_.Count();
        ASSERT_TRUE(window.StartPreview(true, false)) << i;
        ASSERT_TRUE(video_.WaitFor(before + 1)) << i;
        ASSERT_TRUE(window.StopPreview()) << i;
        const std::size_t stopped = video_.Count();
        EXPECT_EQ(CMXSampleGrabber::CallbacksInProgress(), 0) << i;
        EXPECT_FALSE(window.VideoGrabber().inCallback) << i;
        EXPECT_EQ(video_.Count(), stopped) << i;
    }
    EXPECT_FALSE(window.VideoGrabber().PaintCopy().empty());
}

TEST_F(StopWhileFlowing, CapturesStopAndGraphsAreRebuiltWhileFramesFlow) {
    mx::test::TempFolder folder("amcap_stop_captures");
    CAMCapWndBase& window = Open({SmallCamera("F"), SmallCamera("G"), Microphone("Mic")});
    window.VideoGrabber().SetInplaceMode(2);
    window.SelectVideoDevice(0);
    for (int i = 0; i < 20; ++i) {
        window.Gcap().captureFile =
            mx::Utf8ToWide((folder.Path() / ("take" + std::to_string(i) + ".avi")).string());
        ASSERT_TRUE(window.BuildCaptureGraph()) << i;
        const std::size_t before = video_.Count();
        ASSERT_TRUE(window.StartCapture(false)) << i;
        ASSERT_TRUE(video_.WaitFor(before + 2)) << i;
        ASSERT_TRUE(window.StopCapture()) << i;
        EXPECT_TRUE(std::filesystem::exists(folder.Path() / ("take" + std::to_string(i) + ".xml"))) << i;
        // The other camera, with its preview running, then taken apart again while it delivers.
        window.Gcap().wantPreview = 1;
        window.SelectVideoDevice(1);
        ASSERT_TRUE(window.PumpMessages());
        ASSERT_EQ(window.Gcap().previewState, 1) << i;
        ASSERT_TRUE(video_.WaitFor(video_.Count() + 1)) << i;
        window.Gcap().wantPreview = 0;
        window.TearDownGraph(); // stops the running graph first
        window.FreeCapFilters();
        window.Gcap().previewState = 0;
        EXPECT_EQ(CMXSampleGrabber::CallbacksInProgress(), 0) << i;
        window.SelectVideoDevice(0);
    }
}

TEST_F(StopWhileFlowing, TheWindowGoesWhileItsPreviewRuns) {
    for (int i = 0; i < 10; ++i) {
        CAMCapWndBase& window = Open({SmallCamera("F")});
        window.SelectVideoDevice(0);
        ASSERT_TRUE(window.BuildPreviewGraph());
        ASSERT_TRUE(window.StartPreview(true, false));
        ASSERT_TRUE(video_.WaitFor(video_.Count() + 1));
        client_.reset(); // destroying the window stops and frees everything
        EXPECT_EQ(CMXSampleGrabber::CallbacksInProgress(), 0);
    }
}

} // namespace
