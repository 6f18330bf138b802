// The video window player on the headless window system with clips the tests make: the pictures reach the
// window's paint and change with the frames, the end is told once, a missing or broken file does not play,
// and a paused video stands still.
#include "platform/video/CMxWndVideo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "platform/base/Path.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/video/tests/TestClip.h"
#include "platform/window/WindowSystem.h"

namespace {

using ::testing::HasSubstr;

// Runs real clips through the player and pumps the message loop, because notices and paints happen
// only while messages are handled. The fixture starts the headless window system and a host
// window, each test creates the player inside the host, and RecordingPlayer collects positions,
// lengths and picture fingerprints for the checks. This constant limits each wait for a condition,
// so a stuck video fails the test and does not hang it.
constexpr std::uint32_t kPatienceMs = 20000;

// A player that writes down its notices and what its window showed at each.
class RecordingPlayer : public CMxWndVideo {
public:
    void OnPosition(double position, double length) override {
        positions.push_back(position);
        lengths.push_back(length);
        // The window is brought up to date first, so the fingerprint is of the picture this notice
        // speaks of. The set keeps distinct pictures only, so its size tells how often the
        // window's contents changed.
        Update();
        shown.insert(mx::test::PictureFingerprint(Picture()));
    }
    int Ends() const {
        // An exact comparison is enough: the constant is passed through unchanged, and real
        // positions are not negative.
        return static_cast<int>(std::count(positions.begin(), positions.end(), kEndPosition));
    }

    std::vector<double> positions;
    std::vector<double> lengths;
    std::set<std::uint64_t> shown;
};

class VideoPlayerTest : public ::testing::Test {
protected:
    VideoPlayerTest() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 320, 240}));
    }
    ~VideoPlayerTest() override {
        // The child goes before its host, and both before the window system they live in.
        player.Destroy();
        host.Destroy();
        mx::StopWindowSystem();
    }
    std::wstring Clip(const std::string& name, int frames, mx::test::ClipKind kind) {
        const std::filesystem::path file = folder / name;
        EXPECT_TRUE(mx::test::MakeClip(file, frames, kind)) << name;
        return mx::FromFsPath(file);
    }
    bool PumpUntil(const std::function<bool()>& done) { return mx::RunMessageLoopUntil(done, kPatienceMs); }

    // Declared first and so destroyed last: the player has closed its clip by the time the folder
    // goes.
    mx::test::TempFolder folder;
    mx::Window host;
    RecordingPlayer player;
};

TEST_F(VideoPlayerTest, TheFramesReachTheWindowAndTheEndIsToldOnce) {
    const std::wstring clip = Clip("ball.avi", 25, mx::test::ClipKind::MotionJpegAvi);
    ASSERT_TRUE(player.Create(&host, {0, 0, 320, 240}));
    ASSERT_TRUE(player.Play(clip)) << player.LastError();
    EXPECT_TRUE(player.IsPlaying());
    // 25 frames at 25 a second last one second.
    EXPECT_NEAR(player.GetLength(), 1.0, 0.05);
    ASSERT_TRUE(PumpUntil([&] { return player.Ends() > 0; })) << "notices: " << player.positions.size();
    EXPECT_FALSE(player.IsPlaying());
    // Time passes after the end: no second end, no more pictures.
    const std::size_t notices = player.positions.size();
    // The condition is never met, so this simply handles messages for 300 ms and gives a stray
    // notice the chance to show up.
    mx::RunMessageLoopUntil([] { return false; }, 300);
    EXPECT_EQ(player.positions.size(), notices);
    EXPECT_EQ(player.Ends(), 1);
    EXPECT_EQ(player.positions.back(), CMxWndVideo::kEndPosition);
    EXPECT_NEAR(player.lengths.back(), 1.0, 0.05);
    // The pictures changed with the frames, and each was painted fitted to the window: 320 x 240 is the
    // clip's own 4 : 3, so it fills the window.
    EXPECT_GE(player.shown.size(), 5u);
    EXPECT_GE(player.positions.size(), 10u) << "a notice with each new picture";
    // The loop stops short of the last entry, which is the end notice of -2. Equal neighbours are
    // allowed, since two queued notices may read the same newest position.
    for (std::size_t i = 1; i + 1 < player.positions.size(); ++i)
        EXPECT_GE(player.positions[i], player.positions[i - 1]);
    EXPECT_EQ(player.Picture().Width(), 320);
}

TEST_F(VideoPlayerTest, AnUpperCaseMp4InAFolderWithLettersBeyondAsciiPlaysToItsEnd) {
    // The two escaped bytes are one accented letter in UTF-8, so the path must survive the way to
    // wide text, back to a file name and into a URI.
    std::filesystem::create_directory(folder / "Fragen-\xC3\xA9");
    const std::wstring clip = Clip("Fragen-\xC3\xA9/Frage 1.MP4", 10, mx::test::ClipKind::H264Mp4);
    ASSERT_TRUE(player.Create(&host, {0, 0, 160, 120}));
    ASSERT_TRUE(player.Play(clip)) << player.LastError();
    ASSERT_TRUE(PumpUntil([&] { return player.Ends() > 0; }));
    EXPECT_GE(player.shown.size(), 2u);
}

TEST_F(VideoPlayerTest, MissingAndBrokenFilesDoNotPlay) {
    std::ofstream(folder / "broken.mp4", std::ios::binary) << std::string(5000, 'x');
    // The length is given because the text holds zero bytes; without it the string would end after
    // five characters. The 16 bytes are the start of an AVI header with nothing behind it.
    std::ofstream(folder / "cut.avi", std::ios::binary) << std::string("RIFF\x10\0\0\0AVI LIST", 16);
    ASSERT_TRUE(player.Create(&host, {0, 0, 160, 120}));
    for (const char* name : {"missing.avi", "broken.mp4", "cut.avi"}) {
        EXPECT_FALSE(player.Play(mx::FromFsPath(folder / name))) << name;
        EXPECT_THAT(player.LastError(), HasSubstr(name));
        EXPECT_FALSE(player.IsOpen()) << name;
        EXPECT_FALSE(player.IsPlaying()) << name;
        EXPECT_EQ(player.GetPosition(), 0.0) << name;
    }
    // Handles whatever the failed opens may have posted; none of it may reach OnPosition.
    mx::RunMessageLoopUntil([] { return false; }, 200);
    EXPECT_TRUE(player.positions.empty());
    EXPECT_FALSE(player.Play()) << "nothing is open";
}

TEST_F(VideoPlayerTest, APausedVideoStandsStillAndGoesOnWhereItStood) {
    // 50 frames last two seconds, which leaves plenty to play after the pause at about 0.4.
    const std::wstring clip = Clip("ball.avi", 50, mx::test::ClipKind::MotionJpegAvi);
    ASSERT_TRUE(player.Create(&host, {0, 0, 160, 120}));
    ASSERT_TRUE(player.Open(clip)) << player.LastError();
    EXPECT_FALSE(player.IsPlaying()) << "open, not yet playing";
    ASSERT_TRUE(player.Play());
    ASSERT_TRUE(PumpUntil([&] { return player.GetPosition() > 0.4; }));
    ASSERT_TRUE(player.Pause());
    EXPECT_FALSE(player.IsPlaying());
    const double stood = player.GetPosition();
    mx::RunMessageLoopUntil([] { return false; }, 300);
    // Had the video kept running, the position would have moved by about 0.3, well outside the
    // tolerance.
    EXPECT_NEAR(player.GetPosition(), stood, 0.05);
    EXPECT_EQ(player.Ends(), 0);
    ASSERT_TRUE(player.Play());
    ASSERT_TRUE(PumpUntil([&] { return player.Ends() > 0; }));
    EXPECT_EQ(player.Ends(), 1);
    player.Stop();
    EXPECT_FALSE(player.IsOpen());
    // The length is asked of the playbin, which Stop has released, while the picture belongs to
    // the window object and remains.
    EXPECT_EQ(player.GetLength(), 0.0);
    EXPECT_FALSE(player.Picture().IsNull()) << "the last picture stays";
}

} // namespace
