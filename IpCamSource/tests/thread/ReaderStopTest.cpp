// Readers and the camera source stopped and started again while pictures flow, many times: nothing reaches
// the callback after Stop, and the sanitizer build sees every reader thread, delivery thread and the frame
// sink meet the samples' thread under their locks.
#include <gtest/gtest.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "IpCamSource/CIPCameraBase.h"
#include "IpCamSource/IpCamSourceApi.h"
#include "IpCamSource/tests/support/CameraEntries.h"
#include "IpCamSource/tests/support/PictureLog.h"
#include "IpCamSource/tests/support/RtpJpegPackets.h"
#include "mxamcap/MediaType.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

// Stresses stopping while pictures are on their way. The suite makes one short video with ffmpeg,
// which the FFmpeg and OpenCV readers and the camera source play; the RTP receiver gets multicast
// packets from a sending thread instead. The reader tests share StartAndStop, which checks the
// picture count after each Stop, while the last test takes a whole GStreamer pipeline up and down.
extern "C" HRESULT DllRegisterServer();

namespace {

using mx::test::RunTool;

class Stopping : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new mx::test::TempFolder("ipcam_stopping");
        video_ = folder_->Path() / "video.avi";
        // 100 pictures at 25 per second make a video of 4 seconds.
        ASSERT_EQ(RunTool({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=320x240:rate=25", "-frames:v", "100", "-c:v", "mjpeg", "-f", "avi",
                           video_.string()})
                      .exitCode,
                  0);
    }
    static void TearDownTestSuite() { delete folder_; }

    static mx::test::TempFolder* folder_;
    static std::filesystem::path video_;
};

mx::test::TempFolder* Stopping::folder_ = nullptr;
std::filesystem::path Stopping::video_;

// Start, the first picture, Stop: count times, and never a picture after Stop.
void StartAndStop(int type, const std::wstring& address, int count) {
    // Declared before the reader and so destroyed after it: the reader holds a pointer to this
    // callback.
    PictureLog log;
    std::unique_ptr<CIPCameraBase> reader(CIPCameraBaseCreate(&log, type));
    for (int round = 0; round < count; ++round) {
        // The log keeps counting across rounds, so each round waits for one picture more than it
        // began with. Without this, pictures from earlier rounds would satisfy the wait.
        const std::size_t before = log.Count();
        ASSERT_TRUE(reader->Start(address.c_str(), nullptr));
        ASSERT_TRUE(log.WaitFor(before + 1)) << "round " << round;
        reader->Stop();
        ASSERT_FALSE(reader->IsRunning());
        // Counted only after Stop has returned, since pictures may still arrive while it runs. The
        // short sleep gives a late one the chance to show up.
        const std::size_t stopped = log.Count();
        mx::Sleep(2);
        ASSERT_EQ(log.Count(), stopped) << "a picture after Stop in round " << round;
    }
}

TEST_F(Stopping, TheFfmpegReaderStopsAHundredTimesWhilePicturesFlow) {
    StartAndStop(kIpCameraFfmpeg, mx::Utf8ToWide(video_.string()), 100);
}

TEST_F(Stopping, TheOpenCVReaderStopsAHundredTimesWhilePicturesFlow) {
    StartAndStop(kIpCameraOpenCV, mx::Utf8ToWide(video_.string()), 100);
}

TEST_F(Stopping, TheRtpReceiverStopsWhilePicturesFlow) {
    if (const char* reason = std::getenv("MX_NO_NETWORK_NAMESPACE"))
        GTEST_SKIP() << "multicast needs a network namespace of the test's own: " << reason;
    const std::vector<std::uint8_t> file = rtptest::EncodeTestPicture(64, 48, 50);
    const rtptest::JpegParts parts = rtptest::SplitJpeg(file);
    std::atomic<bool> sending{true};
    // The packets point into the scan data in parts instead of copying it, so parts has to outlive
    // this thread; the join below sees to that.
    std::thread camera([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(45045);
        inet_pton(AF_INET, "239.45.0.2", &target.sin_addr);
        for (std::uint32_t n = 0; sending.load(); ++n) {
            // Timestamps step by 3600, which is 40 ms on the 90 kHz RTP clock, though pictures
            // leave about every 2 ms. Pieces hold up to 300 bytes: 700 bytes of scan data would go
            // out as 300, 300 and 100, the last with the marker. Q 50 is below 128, so no
            // quantisation tables are sent.
            for (const rtptest::Packet& packet :
                 rtptest::Fragments(parts, 64, 48, 50, static_cast<std::uint16_t>(n * 4), n * 3600, 300)) {
                const std::vector<std::uint8_t> bytes = packet.Bytes();
                sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                       sizeof(target));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(fd);
    });
    // A failed assertion in StartAndStop returns only from that function, so the sender is still
    // stopped and joined. Destroying a joinable thread would end the process.
    StartAndStop(kIpCameraRtp, L"rtp://239.45.0.2:45045", 30);
    sending.store(false);
    camera.join();
}

TEST_F(Stopping, TheCameraSourceStartsAndStopsWhileItsReaderDelivers) {
    CameraEntries entries("ipcam_stopping_source");
    // The entry asks for half the video's width and height and twice its rate.
    entries.Camera(0, mx::Utf8ToWide(video_.string()), L"Datei", 160, 120, L"50");
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // With sync=false the sink hands samples over without waiting for their clock time, which
    // keeps the rounds short.
    GstElement* pipeline = gst_parse_launch("ipcamsrc index=0 ! appsink name=out sync=false", nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    for (int round = 0; round < 20; ++round) {
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        for (int sample = 0; sample < 5; ++sample) {
            // Null means that 5 seconds passed without a sample or that the stream ended.
            GstSample* taken = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 5 * GST_SECOND);
            ASSERT_NE(taken, nullptr) << "round " << round;
            gst_sample_unref(taken);
        }
        // Going to NULL shuts the pipeline down while the source may still be delivering; the next
        // round starts the same elements again.
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    // gst_bin_get_by_name returned a reference of its own, released apart from the pipeline's.
    gst_object_unref(out);
    gst_object_unref(pipeline);
}

} // namespace
