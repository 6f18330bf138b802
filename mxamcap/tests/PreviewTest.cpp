// The preview road from a test camera to the client's callbacks: its graph, its sample times, pausing, the
// graph's events, a camera that goes away, and that nothing arrives after a stop.
#include <gtest/gtest.h>

#include <thread>

#include "mxamcap/tests/support/CaptureFixture.h"

namespace {

// Runs a capture window on test cameras and checks what its preview graph hands to the recorders
// video_ and audio_. Most tests go through Opened, which chooses slot 0 and builds the graph, then
// start the preview, wait until enough samples are recorded and stop before they read them. Events
// of the graph take another path: a window message announces them and GetEvent fetches them from
// the graph.
class Preview : public CaptureFixture {
protected:
    // The camera in slot 0 opened and its preview graph built in in-place mode 2.
    CAMCapWndBase& Opened(const std::vector<TestDeviceSpec>& devices) {
        CAMCapWndBase& window = Open(devices);
        window.VideoGrabber().SetInplaceMode(2);
        window.SelectVideoDevice(0);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a method
        // returning a reference can't do.
        EXPECT_TRUE(window.BuildPreviewGraph());
        return window;
    }
    // Element names end in the window's instance number, so instance 3 is asked for
    // "NullRender_3". The pointer returned is borrowed: it holds only as long as the graph does,
    // and is null when no element has that name.
    GstElement* Named(CAMCapWndBase& window, const std::string& base) {
        GstElement* element = gst_bin_get_by_name(GST_BIN(window.Gcap().graph->Pipeline()),
                                                  (base + "_" + std::to_string(window.Instance())).c_str());
        if (element != nullptr)
            gst_object_unref(element); // the graph keeps it
        return element;
    }
    // Waits (a guard of 10 s against a hang) until the window has a message waiting.
    static bool AwaitMessage(CAMCapWndBase& window, unsigned message) {
        for (int i = 0; i < 1000 && !HasMessage(window, message); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asked once more for a message that came during the last sleep. HasMessage has to leave
        // the message in place, as a hit in the loop is confirmed here.
        return HasMessage(window, message);
    }
};

TEST_F(Preview, FramesReachTheClientAsBitmapsWithTheirSampleTimes) {
    CAMCapWndBase& window = Opened({Camera("F")});
    ASSERT_TRUE(window.StartPreview(true, false));
    ASSERT_TRUE(video_.WaitFor(10));
    ASSERT_TRUE(window.StopPreview());
    std::lock_guard hold(video_.lock);
    // Frame n of a 30 fps camera is due at n/30 s, so frame 3 at 0.1 s. More than ten may have
    // been recorded by the stop.
    for (std::size_t n = 0; n < 10; ++n)
        EXPECT_NEAR(video_.times[n], n / 30.0, 1e-6) << n;
    const mx::BITMAPINFOHEADER& header = video_.headers[0];
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 640);
    EXPECT_EQ(header.biHeight, 480);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, BI_RGB);
    // 640 x 480 x 3 bytes; a row of 1920 bytes needs no padding to a multiple of 4.
    EXPECT_EQ(video_.sizes[0], 921600);
    EXPECT_EQ(window.VideoGrabber().MediaType().subtype, MediaSubtype::RGB24);
    EXPECT_GE(window.VideoGrabber().frameCount, 10);
}

TEST_F(Preview, GraphHoldsTheNamedGrabbersAndRenderers) {
    CAMCapWndBase& window = Opened({Camera("F"), Microphone("Mic")});
    EXPECT_EQ(window.GrabberFilter(true), Named(window, "SampleGrabberVideo"));
    EXPECT_NE(Named(window, "NullRender"), nullptr);
    GstElement* audio = Named(window, "SampleGrabberAudio");
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(audio, CMXGrabFilter::Type()));
    EXPECT_TRUE(window.BuildPreviewGraph()); // built already

    ASSERT_TRUE(window.StartPreview(true, false));
    ASSERT_TRUE(audio_.WaitFor(2));
    ASSERT_TRUE(window.StopPreview());
    // The audio capture format asked of the microphone.
    EXPECT_EQ(audio_.lastWave.wFormatTag, 1);
    EXPECT_EQ(audio_.lastWave.nChannels, 1);
    EXPECT_EQ(audio_.lastWave.nSamplesPerSec, 44100u);
    // 44100 samples x 1 channel x 2 bytes. The 4410 bytes of the first buffer are thus 50 ms of
    // sound.
    EXPECT_EQ(audio_.lastWave.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(audio_.lastWave.nBlockAlign, 2);
    EXPECT_EQ(audio_.lastWave.wBitsPerSample, 16);
    EXPECT_EQ(audio_.sizes[0], 4410);
}

TEST_F(Preview, WithoutAudioCaptureTheSoundEndsInANullRenderer) {
    CAMCapWndBase& window = Open({Camera("F"), Microphone("Mic")});
    window.SelectVideoDevice(0);
    // Cleared before the graph is built, which is why this test doesn't use Opened.
    window.Gcap().captureAudio = 0;
    ASSERT_TRUE(window.BuildPreviewGraph());
    GstElement* audio = Named(window, "SampleGrabberAudio");
    ASSERT_NE(audio, nullptr);
    // The element keeps its name without audio capture; only its type tells the two graphs apart.
    EXPECT_FALSE(G_TYPE_CHECK_INSTANCE_TYPE(audio, CMXGrabFilter::Type()));
    ASSERT_TRUE(window.StartPreview(true, false));
    ASSERT_TRUE(video_.WaitFor(3));
    ASSERT_TRUE(window.StopPreview());
    EXPECT_EQ(audio_.Count(), 0u);
}

TEST_F(Preview, StartingLaterPostsAMessageAndPausingHoldsTheGraph) {
    CAMCapWndBase& window = Opened({Camera("F")});
    ASSERT_TRUE(window.StartPreview(false, false));
    EXPECT_TRUE(HasMessage(window, WM_STARTPREVIEW));
    // The first argument false only queues the start: previewState stays 0 until the messages are
    // pumped, then goes to 1, and to 2 when paused.
    EXPECT_EQ(window.Gcap().previewState, 0);
    ASSERT_TRUE(window.PumpMessages()); // the window starts the preview
    EXPECT_EQ(window.Gcap().previewState, 1);
    ASSERT_TRUE(video_.WaitFor(1));
    ASSERT_TRUE(window.StartPreview(true, true));
    EXPECT_EQ(window.Gcap().previewState, 2);
    EXPECT_EQ(window.Gcap().graph->State(), GST_STATE_PAUSED);
    EXPECT_TRUE(window.StartPreview(true, true));
    EXPECT_TRUE(window.StopPreview());
    EXPECT_EQ(window.Gcap().previewState, 0);
    EXPECT_FALSE(window.StopPreview()); // nothing left to stop
}

TEST_F(Preview, NoCallbackArrivesAfterTheStop) {
    CAMCapWndBase& window = Opened({Camera("F")});
    ASSERT_TRUE(window.StartPreview(true, false));
    ASSERT_TRUE(video_.WaitFor(5));
    ASSERT_TRUE(window.StopPreview());
    // Counted after the stop has returned, so frames delivered between the wait and the stop do no
    // harm. The 50 ms that follow are longer than one frame period of 33 ms.
    const std::size_t stopped = video_.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(video_.Count(), stopped);
    EXPECT_EQ(CMXSampleGrabber::CallbacksInProgress(), 0);
    EXPECT_EQ(window.ReceivedSamples(), 0);
}

TEST_F(Preview, TheEndOfTheStreamReachesTheWindowAsAGraphEvent) {
    TestDeviceSpec camera = Camera("F");
    camera.numBuffers = 4;
    CAMCapWndBase& window = Opened({camera});
    ASSERT_TRUE(window.StartPreview(true, false));
    ASSERT_TRUE(AwaitMessage(window, WM_FGNOTIFY));
    GraphEvent event;
    ASSERT_TRUE(window.Gcap().graph->GetEvent(event));
    EXPECT_EQ(event.code, EC_COMPLETE);
    // No wait is needed here: the end of the stream follows the last of the four buffers.
    EXPECT_EQ(video_.Count(), 4u);
    EXPECT_TRUE(window.StopPreview());
}

TEST_F(Preview, ACameraThatGoesAwayAbortsTheStreamAndStillStops) {
    CAMCapWndBase& window = Opened({Camera("F")});
    ASSERT_TRUE(window.StartPreview(true, false));
    ASSERT_TRUE(video_.WaitFor(2));
    UnplugTestDevice("F");
    ASSERT_TRUE(AwaitMessage(window, WM_FGNOTIFY));
    GraphEvent event;
    bool aborted = false;
    // Takes every queued event, since the abort need not be the first one.
    while (window.Gcap().graph->GetEvent(event))
        aborted = aborted || event.code == EC_ERRORABORT;
    EXPECT_TRUE(aborted);
    EXPECT_EQ(window.Gcap().graph->LastError(), "The device is gone.");
    // True although the stream has aborted: the abort alone doesn't end the preview, so there is
    // still something to stop.
    EXPECT_TRUE(window.StopPreview());
    client_->Stop();
    EXPECT_TRUE(window.NothingOpen());
}

} // namespace
