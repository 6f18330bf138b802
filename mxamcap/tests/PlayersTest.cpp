// The players that stand in for a graph: the Test device on the injectable clock, the image-sequence
// recording of a test camera read back with unzip and ImageMagick, and the archive player's replay.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "mxamcap/CTestPlayer.h"
#include "mxamcap/FrameArchive.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/image/ImageBuffer.h"

#include <minizip/zip.h>

namespace {

using mx::test::RunTool;

constexpr const char* kUnzip = "/usr/bin/unzip";

std::wstring Wide(const std::filesystem::path& path) {
    return mx::Utf8ToWide(path.string());
}

// The names unzip lists in an archive, in their order.
std::vector<std::string> Listed(const std::filesystem::path& archive) {
    const mx::test::ToolRun run = RunTool({kUnzip, "-Z1", archive.string()});
    std::vector<std::string> names;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    return names;
}

// Stops the window's players when it goes: before the manual clock they may sleep on.
struct StopsPlayers {
    CAMCapWndBase& window;
    ~StopsPlayers() { window.StopAll(); }
};

class Players : public CaptureFixture {
protected:
    // The Test device's slot of a window without cameras.
    static constexpr int kTestSlot = 0;
};

TEST_F(Players, TheTestDeviceDeliversBlackFramesOnItsAbsoluteSchedule) {
    mx::test::ManualClockScope time;
    CAMCapWndBase& window = Open({});
    StopsPlayers stops{window};
    ASSERT_EQ(window.DeviceType(kTestSlot), kDeviceTest);
    window.OnAppCommand(ID_DEVICE_VIDEO + kTestSlot, 0);
    EXPECT_EQ(window.Gcap().previewState, 1);
    EXPECT_TRUE(Client().IsPreviewing());
    ASSERT_TRUE(video_.WaitFor(1));
    time.AwaitWaiters(1); // the player sleeps until its next frame
    time.clock.AdvanceMs(34);
    ASSERT_TRUE(video_.WaitFor(2));
    time.AwaitWaiters(1); // the player sleeps until its next frame
    time.clock.AdvanceMs(33);
    ASSERT_TRUE(video_.WaitFor(3));
    // Late by a whole second: the frames that were due follow at once.
    time.AwaitWaiters(1); // the player sleeps until its next frame
    time.clock.AdvanceMs(1000);
    ASSERT_TRUE(video_.WaitFor(33));
    {
        std::lock_guard hold(video_.lock);
        EXPECT_EQ(video_.times[0], 0.0);
        EXPECT_EQ(video_.times[1], 1.0 / 30);
        EXPECT_EQ(video_.times[2], 2.0 / 30);
        EXPECT_EQ(video_.times[32], 32.0 / 30);
        const mx::BITMAPINFOHEADER& header = video_.headers[0];
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, 800);
        EXPECT_EQ(header.biHeight, 600);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(video_.sizes[0], 800 * 600 * 3);
        EXPECT_EQ(std::count(video_.firstFrame.begin(), video_.firstFrame.end(), 0),
                  static_cast<long>(video_.firstFrame.size()));
    }
    EXPECT_EQ(Client().GetVideoType(), 5); // RGB24
    EXPECT_EQ(window.GetCurrentVideoDevice(), kTestSlot);
    // The window stops it, whatever its clock does meanwhile.
    Client().Stop();
    EXPECT_FALSE(window.AlternativePlayerExists());
    EXPECT_EQ(window.Gcap().previewState, 0);
    const std::size_t stopped = video_.Count();
    time.clock.AdvanceMs(1000);
    EXPECT_EQ(video_.Count(), stopped);
}

TEST_F(Players, WithoutARateTheTestDeviceDeliversOneFrameAndAnEmptySizeNoPixels) {
    mx::test::ManualClockScope time;
    CAMCapWndBase& window = Open({});
    StopsPlayers stops{window};
    tagAMCAP_DEVICE record = window.DeviceRecord(kTestSlot);
    record.fps = 0.0f;
    window.SetDeviceRecord(kTestSlot, record);
    window.SelectVideoDevice(kTestSlot);
    ASSERT_TRUE(video_.WaitFor(1));
    time.AwaitWaiters(1); // the player sleeps until its next frame
    time.clock.AdvanceMs(10000);
    // A second frame would come at once; none does.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(video_.Count(), 1u);
    window.StopAll();

    video_.Clear();
    record.fps = 10.0f;
    record.w = 0;
    record.h = 0;
    window.SetDeviceRecord(kTestSlot, record);
    window.SelectVideoDevice(kTestSlot);
    ASSERT_TRUE(video_.WaitFor(1));
    time.AwaitWaiters(1); // the player sleeps until its next frame
    time.clock.AdvanceMs(100);
    ASSERT_TRUE(video_.WaitFor(2));
    std::lock_guard hold(video_.lock);
    EXPECT_EQ(video_.sizes[1], 0);
    EXPECT_EQ(video_.headers[1].biWidth, 0);
    EXPECT_EQ(video_.times[1], 0.1);
}

TEST_F(Players, ATestPlayerStartsOnceAndStopsAfterItsFrame) {
    CAMCapWndBase& window = Open({});
    CTestPlayer player(&window, kTestSlot);
    EXPECT_FALSE(player.IsRunning());
    EXPECT_TRUE(player.Start());
    EXPECT_TRUE(player.Start()); // a second start does nothing
    EXPECT_TRUE(player.IsRunning());
    ASSERT_TRUE(video_.WaitFor(3));
    player.Stop();
    EXPECT_FALSE(player.IsRunning());
    const std::size_t stopped = video_.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(video_.Count(), stopped);
    EXPECT_TRUE(player.Start()); // start after stop
    ASSERT_TRUE(video_.WaitFor(stopped + 2));
}

class Archives : public CaptureFixture {
protected:
    void SetUp() override {
        if (access(kUnzip, X_OK) != 0)
            GTEST_SKIP() << "unzip is not installed (apt-get install unzip)";
        MX_REQUIRE_IMAGEMAGICK();
    }
    void TearDown() override { SetFrameArchivePartLimitForTesting(0); }

    // An image sequence of frames of a 30 fps camera of 61 x 45 pixels that is not live.
    CAMCapWndBase& Record(const std::filesystem::path& archive, int frames) {
        TestDeviceSpec camera = Camera("F");
        camera.caps = "video/x-raw,format=BGR,width=61,height=45,framerate=30/1";
        camera.numBuffers = frames;
        camera.pattern = 18; // a moving ball: every frame another picture
        CAMCapWndBase& window = Open({camera});
        window.SelectVideoDevice(0);
        EXPECT_TRUE(window.SetCaptureFile(Wide(archive)));
        EXPECT_TRUE(window.BuildPreviewGraph());
        Client().CmdCaptureIS();
        EXPECT_TRUE(Client().IsCaptureIS());
        EXPECT_TRUE(window.StartPreview(true, false));
        EXPECT_TRUE(video_.WaitFor(static_cast<std::size_t>(frames)));
        // The last frames are still being encoded while the grabber hands them on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Client().CmdCaptureISStop();
        EXPECT_FALSE(Client().IsCaptureIS());
        return window;
    }
    mx::test::TempFolder folder_{"amcap_archives_\xc3\xa4"};
};

TEST_F(Archives, AnImageSequenceOfA30FpsCameraIsNamedByItsMillisecondsAndEachEntryIsAPicture) {
    const std::filesystem::path archive = folder_.Path() / "sc\xc3\xa8ne.zip";
    Record(archive, 12);
    const std::vector<std::string> names = Listed(archive);
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names[0], "0000000000.png");
    EXPECT_EQ(names[1], "0000000033.png");
    EXPECT_EQ(names[2], "0000000067.png");
    EXPECT_EQ(names[11], "0000000367.png");
    const std::filesystem::path out = folder_.Path() / "out";
    ASSERT_EQ(RunTool({kUnzip, "-q", "-o", archive.string(), "-d", out.string()}).exitCode, 0);
    for (const std::string& name : names) {
        const mx::test::ToolRun identified =
            RunTool({mx::test::kIdentify, "-format", "%m %w %h", (out / name).string()});
        EXPECT_EQ(identified.output, "PNG 61 45") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "sc\xc3\xa8ne.z01"));
}

TEST_F(Archives, ALoweredPartLimitContinuesInZ01AndThePlayerFindsBothPartsFromEitherName) {
    SetFrameArchivePartLimitForTesting(9000);
    const std::filesystem::path archive = folder_.Path() / "scene.zip";
    CAMCapWndBase& window = Record(archive, 12);
    const std::vector<std::string> first = Listed(archive);
    const std::vector<std::string> second = Listed(folder_.Path() / "scene.z01");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Times go on across the parts.
    EXPECT_EQ(first[0], "0000000000.png");
    const std::size_t inParts = first.size() + second.size() + Listed(folder_.Path() / "scene.z02").size() +
                                Listed(folder_.Path() / "scene.z03").size();
    EXPECT_EQ(inParts, 12u);
    EXPECT_EQ(std::stoi(second[0].substr(0, 10)), static_cast<int>(std::lround(first.size() * 1000.0 / 30)));
    EXPECT_NE(window.Gcap().captureFile, Wide(archive)); // the latest part's name
    CZipPlayer player(&window);
    EXPECT_EQ(player.Open(Wide(archive)), 12u);
    EXPECT_EQ(player.Open(Wide(folder_.Path() / "scene.z01")), 12u);
}

TEST(ArchiveNames, TheNextPartCountsOnFromTheLastTwoCharacters) {
    EXPECT_EQ(NextArchivePartName(L"/r/scene.zip"), L"/r/scene.z01");
    EXPECT_EQ(NextArchivePartName(L"/r/scene.z01"), L"/r/scene.z02");
    EXPECT_EQ(NextArchivePartName(L"/r/scene.z99"), L"/r/scene.z100");
    EXPECT_EQ(NextArchivePartName(L"a.z"), L"a.z01"); // too short to give two characters up
}

// Archives written entry by entry, with the names the test chooses.
class Replay : public CaptureFixture {
protected:
    static std::vector<std::uint8_t> Png(const mx::Image& picture) {
        std::vector<std::uint8_t> png;
        EXPECT_TRUE(mx::ImageSaveToMemory(picture, png, 2));
        return png;
    }
    static void Write(const std::filesystem::path& archive,
                      const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
        zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, bytes] : entries) {
            zip_fileinfo info{};
            ASSERT_EQ(
                zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0),
                ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    static mx::Image Picture(int width, int height, int bits, std::uint8_t value) {
        mx::Image picture;
        EXPECT_TRUE(picture.Create(width, height, bits));
        std::fill(picture.Bits(), picture.Bits() + picture.Stride() * height, value);
        if (bits == 8)
            picture.Palette()[value] = {10, 20, 30, 0};
        return picture;
    }
    mx::test::TempFolder folder_{"amcap_replay"};
};

TEST_F(Replay, EntriesComeAtTheirOwnTimesFromTheStartAndAgainAfterTheLast) {
    mx::test::ManualClockScope time;
    const std::filesystem::path archive = folder_.Path() / "late.zip";
    Write(archive, {{"0000001000.png", Png(Picture(30, 20, 24, 7))},
                    {"0000001040.png", Png(Picture(30, 20, 24, 8))},
                    {"0000001100.png", Png(Picture(30, 20, 24, 9))}});
    CAMCapWndBase& window = Open({});
    StopsPlayers stops{window};
    ASSERT_TRUE(window.PlayAVI(Wide(archive), L"", -1));
    EXPECT_EQ(window.Gcap().previewState, 1);
    // The player sleeps in short steps: the clock moves on only while it sleeps.
    const auto advance = [&](int ms) {
        for (int i = 0; i < ms; ++i) {
            time.AwaitWaiters(1);
            time.clock.AdvanceMs(1);
        }
    };
    advance(999);
    EXPECT_EQ(video_.Count(), 0u); // nothing before 0000001000
    advance(1);
    ASSERT_TRUE(video_.WaitFor(1));
    advance(40);
    ASSERT_TRUE(video_.WaitFor(2));
    advance(60);
    ASSERT_TRUE(video_.WaitFor(3));
    // After the last entry the clock starts again: the first comes a second later.
    advance(999);
    EXPECT_EQ(video_.Count(), 3u);
    advance(1);
    ASSERT_TRUE(video_.WaitFor(4));
    window.StopAll();
    std::lock_guard hold(video_.lock);
    EXPECT_EQ(video_.times, (std::vector<double>{1.0, 1.04, 1.1, 1.0}));
    const mx::BITMAPINFOHEADER& header = video_.headers[0];
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biHeight, 20);
    EXPECT_EQ(video_.sizes[0], 92 * 20); // rows padded to 4 bytes
    EXPECT_EQ(video_.lastFrame[0], 7);
}

TEST_F(Replay, DamagedEntriesAreSkippedAndEightBitFramesBringTheirColours) {
    std::vector<std::uint8_t> cut = Png(Picture(5, 3, 24, 1));
    cut.resize(cut.size() / 2);
    const std::filesystem::path archive = folder_.Path() / "mixed.zip";
    Write(archive, {{"0000000000.png", Png(Picture(5, 3, 24, 3))},
                    {"0000000010.png", cut},
                    {"0000000020.png", {'n', 'o', 'n', 'e'}},
                    {"readme.txt", {'x'}},
                    {"0000000030.png", Png(Picture(6, 3, 24, 4))}});
    CAMCapWndBase& window = Open({});
    CZipPlayer player(&window);
    EXPECT_EQ(player.Open(Wide(archive)), 4u); // the text file names no frame time
    ASSERT_TRUE(player.Start(Wide(archive), 2.5));
    EXPECT_EQ(player.StartOffset(), 2.5);
    ASSERT_TRUE(video_.WaitFor(4));
    player.Stop();
    {
        std::lock_guard hold(video_.lock);
        // Only the two pictures, over and over.
        EXPECT_EQ(video_.headers[0].biWidth, 5);
        EXPECT_EQ(video_.headers[1].biWidth, 6);
        EXPECT_EQ(video_.headers[2].biWidth, 5);
        EXPECT_EQ(video_.times[1], 0.03);
    }
    // An 8-bit frame is handed over with its colour table behind the header.
    struct Colours {
        mx::BITMAPINFOHEADER header;
        mx::RGBQUAD table[256];
    };
    static Colours seen;
    window.VideoGrabber().SetCallback([](void*, double, mx::BYTE* data, long size, const void* format) {
        seen = *static_cast<const Colours*>(format);
        EXPECT_EQ(size, 8 * 3);
        EXPECT_EQ(data[0], 200);
        return 0;
    });
    mx::Image grey = Picture(5, 3, 8, 200);
    player.DeliverFrame(grey, 1.0);
    EXPECT_EQ(seen.header.biBitCount, 8);
    EXPECT_EQ(seen.header.biPlanes, 1);
    EXPECT_EQ(seen.header.biClrUsed, 256u);
    EXPECT_EQ(seen.table[200].rgbBlue, 10);
    EXPECT_EQ(seen.table[200].rgbRed, 30);
    EXPECT_EQ(window.VideoGrabber().MediaType().subtype, MediaSubtype::RGB8);
    // An empty or missing archive plays nothing.
    EXPECT_FALSE(player.Start(Wide(folder_.Path() / "none.zip"), 0));
}

} // namespace

namespace {

TEST_F(Players, ACameraOpensAgainAfterTheTestDevice) {
    TestDeviceSpec camera = Camera("F");
    camera.live = true;
    Open({camera});
    CAMCapWnd& client = Client();
    const int test = 1;
    ASSERT_EQ(client.GetDevTypeVideo(test), kDeviceTest);
    // The way the framework switches its source: everything stopped, the device chosen, a capture or
    // preview stopped, the preview started.
    auto open = [&](int slot) {
        client.Stop();
        client.CmdDeviceVideo(slot);
        client.CmdCaptureStop(0);
        client.CmdPreviewStop();
        client.CmdPreview();
    };
    open(0);
    ASSERT_TRUE(video_.WaitFor(3));
    open(test);
    ASSERT_TRUE(video_.WaitFor(video_.Count() + 3));
    open(0);
    EXPECT_TRUE(video_.WaitFor(video_.Count() + 3)) << "the camera's frames come again";
    EXPECT_EQ(client.GetDeviceVideo(), 0);
    client.Stop();
}

} // namespace

namespace {

// A capture stop (which makes the filters anew while a preview is wanted) right after a device choice, whose
// preview start it lets run: the camera chosen delivers.
TEST_F(Players, ACaptureStopRightAfterADeviceChoiceLeavesTheCameraDelivering) {
    TestDeviceSpec first = Camera("F");
    first.live = true;
    TestDeviceSpec second = Camera("G");
    second.live = true;
    Open({first, second});
    CAMCapWnd& client = Client();
    client.CmdDeviceVideo(0);
    client.CmdPreview();
    ASSERT_TRUE(video_.WaitFor(3));
    client.CmdDeviceVideo(1);
    client.CmdCaptureStop(0);
    EXPECT_TRUE(video_.WaitFor(video_.Count() + 3));
    EXPECT_EQ(client.GetDeviceVideo(), 1);
    client.Stop();
}

} // namespace
