// The OpenCV reader: local cameras by number, its queue of at most 5 pictures while the callback is busy,
// and recording what it reads into a file that ffprobe reads back.
#include <gtest/gtest.h>

#include <unistd.h>

#include "IpCamSource/CRTSPCameraOCV.h"
#include "IpCamSource/tests/support/PictureLog.h"
#include "IpCamSource/tests/support/RtspTestServer.h"
#include "mxamcap/tests/support/IsolatedSettings.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/image/tests/support/Ffprobe.h"

namespace {

using mx::test::RunTool;

// A video file of count pictures of 320 x 240 at 25 per second.
void MakeVideo(const std::filesystem::path& file, int count) {
    const mx::test::ToolRun run =
        RunTool({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                 "-frames:v", std::to_string(count), "-c:v", "mjpeg", "-f", "avi", file.string()});
    ASSERT_EQ(run.exitCode, 0);
}

class OcvReader : public ::testing::Test {
protected:
    IsolatedSettings folder_{"ipcam_ocv"};
};

TEST_F(OcvReader, DigitsAloneNameALocalCameraAndAnythingElseIsAStream) {
    // Files named "0" and "0a" beside the test: only the second is opened as a stream.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Folder());
    MakeVideo("0a", 5);
    std::filesystem::copy_file("0a", "0");
    CRTSPCameraOCV reader(nullptr);
    EXPECT_TRUE(reader.Open(L"0a", nullptr));
    EXPECT_TRUE(reader.IsOpen());
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    if (access("/dev/video0", F_OK) != 0) {
        EXPECT_FALSE(reader.Open(L"0", nullptr)) << "camera 0, not the file";
        EXPECT_TRUE(reader.IsOpen()) << "the record stays until Close";
        reader.Close();
    }
    std::filesystem::current_path(here);
}

TEST_F(OcvReader, ABusyCallbackHoldsFiveQueuedPicturesAndDropsTheRest) {
    RtspTestServer server(RtspTestServer::Jpeg());
    PictureLog log;
    std::mutex gate;
    gate.lock();
    log.beforeKeeping = [&] { std::lock_guard wait(gate); };
    CRTSPCameraOCV reader(&log);
    ASSERT_TRUE(reader.Start(server.WideUrl().c_str(), nullptr));
    const std::uint64_t begun = mx::GetTickCount64();
    while (reader.Queued() < CRTSPCameraOCV::kQueueLimit && mx::GetTickCount64() - begun < 5000)
        mx::Sleep(5);
    EXPECT_EQ(reader.Queued(), 5u);
    mx::Sleep(1000);
    EXPECT_EQ(reader.Queued(), 5u) << "newer pictures are dropped, not queued";
    gate.unlock();
    EXPECT_TRUE(log.WaitFor(6));
    reader.Stop();
}

TEST_F(OcvReader, RecordingWritesWhatIsReadIntoAFileUntilItIsStopped) {
    RtspTestServer server(RtspTestServer::H264());
    PictureLog log;
    CRTSPCameraOCV reader(&log);
    EXPECT_FALSE(reader.StartRecord(L"/nowhere.mp4")) << "nothing is open";
    ASSERT_TRUE(reader.Start(server.WideUrl().c_str(), nullptr));
    ASSERT_TRUE(log.WaitFor(2));
    const std::filesystem::path file = folder_.Folder() / "Aufnahme Tür.mp4";
    ASSERT_TRUE(reader.StartRecord(mx::Utf8ToWide(file.string()).c_str()));
    const std::size_t before = log.Count();
    ASSERT_TRUE(log.WaitFor(before + 25));
    ASSERT_TRUE(reader.StartRecord(nullptr));
    mx::Sleep(200);
    const auto size = std::filesystem::file_size(file);
    mx::Sleep(200);
    EXPECT_EQ(std::filesystem::file_size(file), size) << "the file is closed";
    reader.Stop();
    auto probe = mx::test::Probe(file);
    EXPECT_EQ(probe.count("codec_name"), 1u);
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "240");
    EXPECT_GE(std::stoi(probe["nb_read_frames"]), 20);
}

} // namespace
