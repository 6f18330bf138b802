// The FFmpeg and OpenCV readers against a motion-JPEG camera of the test's own: the scheme in capitals, and
// cameras that cut a part, garble the multipart reply, fall silent or want a login.
#include <gtest/gtest.h>

#include <cstdlib>

#include "IpCamSource/CIPCameraBase.h"
#include "IpCamSource/tests/support/MjpegTestServer.h"
#include "IpCamSource/tests/support/PictureLog.h"
#include "platform/base/Clock.h"

namespace {

using Behaviour = MjpegTestServer::Behaviour;

// Every picture is one of the camera's flat colours: none was put together from part of a JPEG.
class WholePictures : public PictureLog {
public:
    bool OnFrame(const unsigned char* pixels, int width, int height) override {
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
        const int blue = pixels[0];
        bool flat = false;
        for (int part = 0; part < 6; ++part)
            flat = flat || std::abs(blue - MjpegTestServer::BlueOf(part)) <= 4;
        for (std::size_t i = 0; i < bytes && flat; i += 3)
            flat = std::abs(pixels[i] - blue) <= 6;
        if (!flat)
            broken_.fetch_add(1);
        return PictureLog::OnFrame(pixels, width, height);
    }
    int Broken() const { return broken_.load(); }

private:
    std::atomic<int> broken_{0};
};

class MjpegReaders : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<CIPCameraBase> Reader(CIPCameraCallback* callback) {
        return std::unique_ptr<CIPCameraBase>(CIPCameraBaseCreate(callback, GetParam()));
    }
};

TEST_P(MjpegReaders, AnAddressBeginningWithHttpInCapitalsIsReadAsMotionJpeg) {
    MjpegTestServer camera(Behaviour::Stream);
    WholePictures log;
    auto reader = Reader(&log);
    ASSERT_TRUE(reader->Start(camera.Url("HTTP").c_str(), nullptr));
    ASSERT_TRUE(log.WaitFor(6));
    reader->Stop();
    EXPECT_EQ(log.LastSize(), std::make_pair(160, 120));
    EXPECT_EQ(log.Broken(), 0);
}

TEST_P(MjpegReaders, APartCutShortGivesNoPictureAndTheReaderConnectsAgain) {
    MjpegTestServer camera(Behaviour::CutMidPart);
    WholePictures log;
    auto reader = Reader(&log);
    reader->Start(camera.Url().c_str(), nullptr);
    ASSERT_TRUE(log.WaitFor(8));
    reader->Stop();
    EXPECT_GE(camera.Connections(), 2);
    EXPECT_EQ(log.Broken(), 0);
}

TEST_P(MjpegReaders, AGarbledMultipartReplyGivesOnlyWholePictures) {
    MjpegTestServer camera(Behaviour::Malformed);
    WholePictures log;
    auto reader = Reader(&log);
    reader->Start(camera.Url().c_str(), nullptr);
    log.WaitFor(6, 3000);
    reader->Stop();
    EXPECT_EQ(log.Broken(), 0);
    if (GetParam() == kIpCameraFfmpeg) {
        // Motion JPEG is read by its markers: the good parts come through.
        EXPECT_GT(log.Count(), 0u);
    } else {
        // OpenCV reads the parts by their headers: a broken one ends the connection, and the reader connects
        // again.
        EXPECT_GE(camera.Connections(), 2);
    }
}

TEST_P(MjpegReaders, ASilentCameraGivesNothingAndStopsWithinTheStallLimit) {
    MjpegTestServer camera(Behaviour::Silent);
    WholePictures log;
    auto reader = Reader(&log);
    reader->Start(camera.Url().c_str(), nullptr);
    mx::Sleep(500);
    EXPECT_TRUE(reader->IsRunning());
    const std::uint64_t stopping = mx::GetTickCount64();
    reader->Stop();
    // OpenCV cannot be interrupted: its read gives up after the reader's 5000 ms.
    EXPECT_LT(mx::GetTickCount64() - stopping, GetParam() == kIpCameraFfmpeg ? 1000u : 5500u);
    EXPECT_EQ(log.Count(), 0u);
}

TEST_P(MjpegReaders, WrongCredentialsGiveNothing) {
    MjpegTestServer camera(Behaviour::NeedsLogin, "viewer", "Right4Pass");
    WholePictures log;
    auto reader = Reader(&log);
    reader->Start(camera.Url("http", "viewer:Wr0ng").c_str(), nullptr);
    EXPECT_FALSE(log.WaitFor(1, 1000));
    reader->Stop();
    reader->Start(camera.Url("http", "viewer:Right4Pass").c_str(), nullptr);
    EXPECT_TRUE(log.WaitFor(3));
}

INSTANTIATE_TEST_SUITE_P(FfmpegAndOpenCV, MjpegReaders, ::testing::Values(kIpCameraFfmpeg, kIpCameraOpenCV),
                         [](const auto& info) {
                             return info.param == kIpCameraFfmpeg ? "Ffmpeg" : "OpenCV";
                         });

} // namespace
