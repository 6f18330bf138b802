// The FFMPEG device: its argument vector, the diagnostics it reads (as Debian's ffmpeg 5.1 prints them), the
// real ffmpeg reading a lavfi source, and children that die, hang or print nonsense (stand-in scripts).
#include "mxamcap/CFFMPEGPlayer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

using Args = std::vector<std::string>;

tagAMCAP_DEVICE Record(const std::wstring& url, const std::wstring& options, float fps, int w, int h) {
    tagAMCAP_DEVICE record;
    record.url = url;
    record.url_opt = options;
    record.fps = fps;
    record.w = w;
    record.h = h;
    return record;
}

TEST(FfmpegCommand, ArgumentTable) {
    const Args tail = {"-map",     "0",       "-map",     "-0:a",     "-c:v",  "rawvideo", "-f",
                       "rawvideo", "-vcodec", "rawvideo", "-pix_fmt", "bgr24", "pipe:1"};
    const auto with = [&](Args head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        tagAMCAP_DEVICE record;
        Args arguments;
        const wchar_t* options;
    } cases[] = {
        {Record(L"rtsp://cam/s", L"", 25, 640, 480),
         with({"-y", "-hide_banner", "-i", "rtsp://cam/s", "-s", "640x480", "-r", "25"}),
         L"-s 640x480 -r 25"},
        {Record(L"rtsp://cam/s", L"", 29.97f, 640, 480),
         with({"-y", "-hide_banner", "-i", "rtsp://cam/s", "-s", "640x480", "-r", "30"}),
         L"-s 640x480 -r 30"},
        {Record(L"rtsp://cam/s", L"", 12.5f, 320, 240),
         with({"-y", "-hide_banner", "-i", "rtsp://cam/s", "-s", "320x240", "-r", "13"}),
         L"-s 320x240 -r 13"},
        {Record(L"rtsp://cam/s", L"", 0, 640, 480),
         with({"-y", "-hide_banner", "-i", "rtsp://cam/s", "-s", "640x480"}), L"-s 640x480"},
        {Record(L"rtsp://cam/s", L"", 25, 0, 480), with({"-y", "-hide_banner", "-i", "rtsp://cam/s"}), L""},
        // The options split at blanks, "{URL}" in any of them; the address stays one argument, blanks and
        // dashes included.
        {Record(L"/v/a b -f x.avi", L"-re  -rtsp_transport tcp -headers {URL}", 0, 0, 0),
         with({"-y", "-hide_banner", "-re", "-rtsp_transport", "tcp", "-headers", "/v/a b -f x.avi", "-i",
               "/v/a b -f x.avi"}),
         L""},
        {Record(L"http://u:p@h\u00e9/x", L"-f mjpeg", 10, 2, 2),
         with({"-y", "-hide_banner", "-f", "mjpeg", "-i", "http://u:p@h\xc3\xa9/x", "-s", "2x2", "-r", "10"}),
         L"-s 2x2 -r 10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFFMPEGPlayer::CommandArguments(c.record), c.arguments) << mx::WideToUtf8(c.record.url);
        EXPECT_EQ(CFFMPEGPlayer::GetSizeRateOptions(c.record), c.options) << mx::WideToUtf8(c.record.url);
    }
}

TEST(FfmpegCommand, AddressesInLogsLoseTheirUser) {
    EXPECT_EQ(AddressForLog(L"rtsp://admin:s3cret@10.0.0.5:554/live?x=a@b"),
              L"rtsp://10.0.0.5:554/live?x=a@b");
    EXPECT_EQ(AddressForLog(L"http://cam/a@b"), L"http://cam/a@b");
    EXPECT_EQ(AddressForLog(L"/files/a@b.mp4"), L"/files/a@b.mp4");
}

// Lines as Debian's ffmpeg 5.1.9 prints them, and the four-blank form of older ones.
TEST(FfmpegDiagnosticsTable, TheOutputStreamLineGivesSizeAndFormat) {
    using Verdict = FfmpegDiagnostics::Verdict;
    FfmpegDiagnostics parser("rtsp://cam/s");
    const struct {
        const char* line;
        Verdict verdict;
    } lines[] = {
        {"Input #0, lavfi, from 'color=c=red:s=320x240:r=25':", Verdict::None},
        {"  Duration: N/A, start: 0.000000, bitrate: N/A", Verdict::None},
        // An input's stream line is no output's.
        {"  Stream #0:0: Video: rawvideo (RGB[24] / 0x18424752), rgb24, 320x240 [SAR 1:1 DAR 4:3], 25 tbr",
         Verdict::None},
        {"Stream mapping:", Verdict::None},
        {"Press [q] to stop, [?] for help", Verdict::None},
        {"Output #0, rawvideo, to 'pipe:1':", Verdict::None},
        {"  Metadata:", Verdict::None},
        {"    encoder         : Lavf59.27.100", Verdict::None},
        {"  Stream #0:0: Video: rawvideo (BGR[24] / 0x18524742), bgr24(pc, gbr/unknown/unknown, "
         "progressive), "
         "322x240 [SAR 1:1 DAR 161:120], q=2-31, 46368 kb/s, 25 fps, 25 tbn",
         Verdict::Format},
        {"frame=    1 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x    ",
         Verdict::Progress},
        {"rtsp://cam/s: Connection refused", Verdict::None},
        {"rtsp://cam/s: Invalid data found when processing input (error)", Verdict::Failed},
    };
    for (const auto& l : lines)
        EXPECT_EQ(parser.TakeLine(l.line), l.verdict) << l.line;
    EXPECT_EQ(parser.PixelFormat(), "bgr24");
    EXPECT_EQ(parser.Width(), 322);
    EXPECT_EQ(parser.Height(), 240);

    FfmpegDiagnostics older("x");
    EXPECT_EQ(older.TakeLine("Output #0, rawvideo, to 'pipe:1':"), Verdict::None);
    EXPECT_EQ(older.TakeLine("    Stream #0:0: Video: rawvideo, rgb24, 640x480, q=2-31"), Verdict::Format);
    EXPECT_EQ(older.PixelFormat(), "rgb24");
    EXPECT_EQ(older.TakeLine("    Stream #0:0: Video: rawvideo, yuv420p, 640x480"), Verdict::None);
    EXPECT_EQ(older.TakeLine("      Stream #0:0: Video: rawvideo, bgr24, 640x480"),
              Verdict::None); // too deep
    FfmpegDiagnostics none("x");
    EXPECT_EQ(none.TakeLine("  Stream #0:0: Video: rawvideo, bgr24, 640x480"), Verdict::None); // no Output #0
}

TEST(FfmpegDiagnosticsTable, SplittingKeepsBracketsAndQuotesWhole) {
    using D = FfmpegDiagnostics;
    EXPECT_EQ(D::SplitOutside("a, b(c, d), [e, f], 'g, h'", ','),
              (std::vector<std::string>{"a", " b(c, d)", " [e, f]", " 'g, h'"}));
    EXPECT_EQ(D::SplitOutside("a,", ','), (std::vector<std::string>{"a"}));
    EXPECT_EQ(D::SplitOutside("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(D::SplitOutside(",a", ','), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(D::SplitOutside("a) , b", ','), (std::vector<std::string>{"a) ", " b"}));
    EXPECT_EQ(D::SplitOutside("(a]b, c), d", ','), (std::vector<std::string>{"(a]b, c)", " d"}));
    EXPECT_EQ(D::SplitOutside("320x240 [SAR 1:1]", 'x'), (std::vector<std::string>{"320", "240 [SAR 1:1]"}));
}

// A capture window with one FFMPEG player of the test's record in slot 0.
class FfmpegPlayer : public CaptureFixture {
protected:
    void SetUp() override {
        if (access(kFfmpeg, X_OK) != 0)
            GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
        savedPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

    // An "ffmpeg" of the test's own on the search path: a shell script.
    void StandIn(const std::string& script) {
        const std::filesystem::path bin = folder_.Path() / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << script << "\n";
        std::filesystem::permissions(bin / "ffmpeg", std::filesystem::perms::owner_all);
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    CFFMPEGPlayer& Play(const tagAMCAP_DEVICE& record) {
        CAMCapWndBase& window = Open({});
        window.SetDeviceRecord(0, record);
        player_ = std::make_unique<CFFMPEGPlayer>(&window, 0);
        EXPECT_TRUE(player_->Start());
        return *player_;
    }
    // Waits (10 s at most) until the reader runs a child other than the one given.
    int NextChild(int other) {
        for (int i = 0; i < 1000; ++i) {
            const int child = player_->Reader()->ChildId();
            if (child > 0 && child != other)
                return child;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // The same while the manual clock moves on in steps of 50 ms (at most 5 s of it): the reader's pauses
    // between children pass with it.
    int NextChildAdvancing(int other, mx::test::ManualClockScope& time) {
        for (int i = 0; i < 100; ++i) {
            const int child = player_->Reader()->ChildId();
            if (child > 0 && child != other)
                return child;
            time.clock.AdvanceMs(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void TearDownPlayer() { player_.reset(); }

    std::string savedPath_;
    mx::test::TempFolder folder_{"amcap_ffmpeg"};
    std::unique_ptr<CFFMPEGPlayer> player_;
};

TEST_F(FfmpegPlayer, ALavfiSourceGivesBottomUpFramesAtItsRateAndADeadChildIsReplaced) {
    // 320 x 240, red with a blue band across its top 60 rows, 25 frames a second in real time.
    Play(Record(L"color=c=red:s=320x240:r=25,drawbox=x=0:y=0:w=320:h=60:color=blue:t=fill", L"-re -f lavfi",
                25, 0, 0));
    ASSERT_TRUE(video_.WaitFor(1));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(video_.WaitFor(51));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    EXPECT_NEAR(50 / seconds, 25.0, 5.0);
    {
        std::lock_guard hold(video_.lock);
        const mx::BITMAPINFOHEADER& header = video_.headers.back();
        EXPECT_EQ(header.biWidth, 320);
        EXPECT_EQ(header.biHeight, 240);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(video_.sizes.back(), 320 * 240 * 3);
        // The picture's top is the bitmap's last rows.
        const std::uint8_t* top = video_.lastFrame.data() + 239 * 960;
        const std::uint8_t* bottom = video_.lastFrame.data();
        EXPECT_GT(top[0], 200);
        EXPECT_LT(top[2], 50);
        EXPECT_LT(bottom[0], 50);
        EXPECT_GT(bottom[2], 200);
        for (std::size_t i = 1; i < video_.times.size(); ++i)
            ASSERT_GT(video_.times[i], video_.times[i - 1]);
    }
    EXPECT_EQ(Client().GetVideoType(), 5);
    // A child killed from outside is replaced, and frames come again.
    const int child = player_->Reader()->ChildId();
    ASSERT_GT(child, 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    EXPECT_GT(NextChild(child), 0);
    const std::size_t before = video_.Count();
    EXPECT_TRUE(video_.WaitFor(before + 5));
    TearDownPlayer();
    EXPECT_EQ(kill(child, 0), -1); // nothing of it is left
}

TEST_F(FfmpegPlayer, ANewAddressStartsTheNextChild) {
    CFFMPEGPlayer& player = Play(Record(L"color=c=red:s=64x48:r=25", L"-re -f lavfi", 25, 0, 0));
    ASSERT_TRUE(video_.WaitFor(3));
    const int child = player.Reader()->ChildId();
    tagAMCAP_DEVICE record = player.Record();
    record.url = L"color=c=blue:s=96x64:r=25";
    client_->Base().SetDeviceRecord(0, record);
    EXPECT_GT(NextChild(child), 0);
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard hold(video_.lock);
            if (!video_.headers.empty() && video_.headers.back().biWidth == 96)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard hold(video_.lock);
    EXPECT_EQ(video_.headers.back().biWidth, 96);
    EXPECT_EQ(video_.headers.back().biHeight, 64);
}

TEST_F(FfmpegPlayer, TheWatchdogEndsAChildThatIsSilentOrStopsTalking) {
    mx::test::ManualClockScope time;
    // The stand-in prints one line, then nothing more, for a minute; then a new child is started.
    StandIn("echo \"$@\" >> \"" + (folder_.Path() / "runs").string() + "\"; echo hello >&2; exec sleep 60");
    CFFMPEGPlayer& player = Play(Record(L"rtsp://cam/s", L"", 25, 64, 48));
    const int child = NextChild(-1);
    ASSERT_GT(child, 0);
    // Its line arrived: 2 s of silence are enough now.
    for (int i = 0; i < 1000 && !player.Reader()->Overdue(mx::GetTickCount64() + 2001); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    player.CheckWatchdog();
    EXPECT_EQ(player.Reader()->ChildId(), child); // not overdue yet
    time.clock.AdvanceMs(2001);
    player.CheckWatchdog();
    for (int i = 0; i < 500 && kill(child, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kill(child, 0), -1);
    // The next child comes a second later, as none of the first's frames came.
    EXPECT_GT(NextChildAdvancing(child, time), 0);
    std::ifstream runs(folder_.Path() / "runs");
    std::string line;
    std::getline(runs, line);
    EXPECT_EQ(line,
              "-y -hide_banner -i rtsp://cam/s -s 64x48 -r 25 -map 0 -map -0:a -c:v rawvideo -f rawvideo "
              "-vcodec rawvideo -pix_fmt bgr24 pipe:1");
    TearDownPlayer();
}

TEST_F(FfmpegPlayer, ASilentChildHasTenSecondsAndNonsenseGivesNoFrame) {
    mx::test::ManualClockScope time;
    StandIn("echo 'Output #0, rawvideo:' >&2; echo '  Stream #0:0: Video: rawvideo, yuv420p, 64x48' >&2; "
            "head -c 100000 /dev/urandom; exec sleep 60");
    CFFMPEGPlayer& player = Play(Record(L"rtsp://cam/s", L"", 25, 0, 0));
    const int child = NextChild(-1);
    ASSERT_GT(child, 0);
    // Its lines were read, so it has 2 s; its output is no frame of a format the reader takes.
    for (int i = 0; i < 1000 && !player.Reader()->Overdue(mx::GetTickCount64() + 2001); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    time.clock.AdvanceMs(1999);
    player.CheckWatchdog();
    EXPECT_EQ(player.Reader()->ChildId(), child);
    time.clock.AdvanceMs(2);
    player.CheckWatchdog();
    EXPECT_GT(NextChildAdvancing(child, time), 0);
    EXPECT_EQ(video_.Count(), 0u);
    TearDownPlayer();

    StandIn("exec sleep 60"); // prints nothing at all
    CFFMPEGPlayer& silent = Play(Record(L"rtsp://cam/s", L"", 25, 0, 0));
    const int quiet = NextChild(-1);
    ASSERT_GT(quiet, 0);
    time.clock.AdvanceMs(9999);
    silent.CheckWatchdog();
    EXPECT_EQ(silent.Reader()->ChildId(), quiet);
    time.clock.AdvanceMs(2);
    silent.CheckWatchdog();
    for (int i = 0; i < 500 && kill(quiet, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kill(quiet, 0), -1);
    TearDownPlayer();
}

TEST_F(FfmpegPlayer, WithoutFfmpegNothingRunsAndTheFailureIsSaid) {
    setenv("PATH", (folder_.Path() / "empty").c_str(), 1);
    CFFMPEGPlayer& player = Play(Record(L"rtsp://u:pw@cam/s", L"", 25, 0, 0));
    for (int i = 0; i < 200 && LastErrorText().find(L"Cannot start ffmpeg") == std::wstring::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(LastErrorText(), L"Cannot start ffmpeg for rtsp://cam/s: no ffmpeg program");
    EXPECT_EQ(player.Reader()->ChildId(), -1);
    EXPECT_TRUE(player.Reader()->IsRunning());
    const auto start = std::chrono::steady_clock::now();
    TearDownPlayer(); // stops at once, though the reader waits for its next try
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

} // namespace
