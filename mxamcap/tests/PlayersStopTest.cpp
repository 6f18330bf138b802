// The players stopped while they deliver, many times over: every stop returns, no frame arrives after it and
// no thread of a player is left. Run under the thread and the address sanitizer builds as well.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "mxamcap/CFFMPEGPlayer.h"
#include "mxamcap/CRTCPlayer.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"
#include "platform/image/ImageBuffer.h"

#include <minizip/zip.h>

namespace {

class PlayersStop : public CaptureFixture {
protected:
    // Frames stop coming with the stop: none arrives within a little while after it.
    void ExpectQuietAfterStop(int round) {
        const std::size_t stopped = video_.Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(video_.Count(), stopped) << round;
    }
    static std::vector<std::uint8_t> Png(int width, int height) {
        mx::Image picture;
        mx::PrepareImageBuffer(picture, width, height, 24);
        std::vector<std::uint8_t> png;
        EXPECT_TRUE(mx::ImageSaveToMemory(picture, png, 2));
        return png;
    }
    mx::test::TempFolder folder_{"amcap_players_stop"};
};

TEST_F(PlayersStop, TheTestDeviceStopsAHundredTimes) {
    CAMCapWndBase& window = Open({});
    ASSERT_EQ(window.DeviceType(0), kDeviceTest);
    for (int round = 0; round < 100; ++round) {
        const std::size_t before = video_.Count();
        window.OnAppCommand(ID_DEVICE_VIDEO + 0, 0);
        ASSERT_TRUE(video_.WaitFor(before + 1)) << round;
        window.StopAll();
        ExpectQuietAfterStop(round);
    }
}

TEST_F(PlayersStop, TheArchivePlayerStopsAHundredTimes) {
    const std::filesystem::path archive = folder_.Path() / "frames.zip";
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const std::vector<std::uint8_t> png = Png(32, 24);
    for (int i = 0; i < 20; ++i) {
        const std::string name = mx::FormatC("%010d.png", i * 5);
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, png.data(), static_cast<unsigned>(png.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    CAMCapWndBase& window = Open({});
    for (int round = 0; round < 100; ++round) {
        const std::size_t before = video_.Count();
        ASSERT_TRUE(window.PlayAVI(mx::Utf8ToWide(archive.string()), L"", -1)) << round;
        ASSERT_TRUE(video_.WaitFor(before + 2)) << round;
        window.StopAll();
        ExpectQuietAfterStop(round);
    }
}

TEST_F(PlayersStop, TheFfmpegPlayerStopsWhileItsChildDelivers) {
    if (access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
    CAMCapWndBase& window = Open({});
    tagAMCAP_DEVICE record;
    record.url = L"color=c=red:s=64x48:r=50";
    record.url_opt = L"-f lavfi";
    record.fps = 50;
    window.SetDeviceRecord(0, record);
    // Each round starts a child process and ends it the polite way first ("q", then signals), over half a
    // second: fewer rounds keep the test in seconds.
    for (int round = 0; round < 8; ++round) {
        auto player = std::make_unique<CFFMPEGPlayer>(&window, 0);
        const std::size_t before = video_.Count();
        ASSERT_TRUE(player->Start()) << round;
        ASSERT_TRUE(video_.WaitFor(before + 2)) << round;
        player.reset();
        ExpectQuietAfterStop(round);
    }
}

TEST_F(PlayersStop, TheWebChannelPlayerGoesWhileFramesArrive) {
    CAMCapWndBase& window = Open({});
    const std::string frame =
        "frame:t=%lld/data:image/png;base64," + mx::Base64Encode(Png(8, 6).data(), Png(8, 6).size());
    for (int round = 0; round < 100; ++round) {
        const std::size_t before = video_.Count();
        auto player = std::make_unique<CRTCPlayer>(&window, 0);
        std::atomic<bool> feeding{true};
        std::thread page([&] {
            // The page's answers come on the GUI thread in the program; here one thread stands for it.
            for (long long t = 0; feeding; t += 40)
                player->OnFrameData(mx::Utf8ToWide(mx::FormatC(frame.c_str(), t)));
        });
        ASSERT_TRUE(video_.WaitFor(before + 1)) << round;
        feeding = false;
        page.join();
        player.reset();
        ExpectQuietAfterStop(round);
    }
}

} // namespace
