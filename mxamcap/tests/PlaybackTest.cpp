// Playing files that ffmpeg made and stream addresses that servers of the test offer, through the capture
// window's grabbers: the pace, the start position, the end with and without restart, the sound, seeking, a
// transcode that ffprobe reads back, the thermal images of a side-car, and what cannot be played.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "mxamcap/tests/support/StreamServers.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/sound/SoundOutput.h"

namespace {

using mx::test::RunTool;

// Drives the capture window through whole playbacks. The suite makes two clips once; each test
// then opens a window with Open, starts with PlayAVI and runs the message loop until enough frames
// have come, a state has changed or IsAVI turns false. Frames and sound are logged in video_ and
// audio_, which are read under their locks where deliveries may still come. Positions are judged
// by the sample times in the log. Sound goes to a silent backend meanwhile.
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";

double Seconds(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double>(span).count();
}

class Playback : public CaptureFixture {
protected:
    // Runs once before the tests. Without the tools media_ stays null, which SetUp takes as the
    // sign to skip. Motion JPEG stores each frame as a whole picture, so playback can begin at any
    // frame of the clips.
    static void SetUpTestSuite() {
        if (access(kFfmpeg, X_OK) != 0 || access(kFfprobe, X_OK) != 0)
            return;
        // At 10 frames a second the clip of 15 s has 150 frames and the short one 20; the limits
        // in the tests rest on these numbers.
        media_ = new mx::test::TempFolder("amcap_playback_media");
        // 10 frames a second of the moving test picture with a 440 Hz tone.
        for (const auto& [name, seconds] : {std::pair{"clip.avi", "15"}, {"short.avi", "2"}})
            RunTool({kFfmpeg,
                     "-v",
                     "error",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc=size=160x120:rate=10",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=44100",
                     "-t",
                     seconds,
                     "-c:v",
                     "mjpeg",
                     "-q:v",
                     "5",
                     "-c:a",
                     "pcm_s16le",
                     (media_->Path() / name).string()});
    }
    static void TearDownTestSuite() {
        // Deleting null does nothing, so this also holds when the tools were missing and no clip
        // was made.
        delete media_;
        media_ = nullptr;
    }
    void SetUp() override {
        if (media_ == nullptr)
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed (apt-get install ffmpeg)";
        // The tests need no sound card this way. The choice is global to the process, so TearDown
        // sets it back to ALSA for later tests.
        mx::SetSoundBackend(mx::SoundBackend::Silent);
    }
    void TearDown() override { mx::SetSoundBackend(mx::SoundBackend::Alsa); }

    // The path is returned by value, so c_str() of it is good until the end of the full call it is
    // written in, and must not be kept.
    static std::wstring Media(const char* name) { return mx::FromFsPath(media_->Path() / name); }
    CAMCapWnd& Window() { return *client_; }
    // Runs the window until the playback has ended (a guard of 10 s against a hang).
    bool PlaysToTheEnd() {
        return mx::RunMessageLoopUntil([&] { return !Window().IsAVI(); }, 10000);
    }
    bool FramesArrive(std::size_t count) {
        // Counts from the last time the log was cleared. Clear video_ before a new playback, or
        // the frames of the earlier one satisfy the wait at once.
        return mx::RunMessageLoopUntil([&] { return video_.Count() >= count; }, 10000);
    }
    // The sample times from the first one that jumped accepts on, once count of them arrived (fewer after a
    // guard of 10 s). A jump's first frames may arrive before the call that made it returns, so the log is
    // cleared before the call and the jump is found by the times.
    std::vector<double> TimesFrom(const std::function<bool(double)>& jumped, std::size_t count) {
        // A copy of the matching times, so the caller can read them without the lock while more
        // frames arrive.
        std::vector<double> after;
        mx::RunMessageLoopUntil(
            [&] {
                std::lock_guard hold(video_.lock);
                // Each round searches again from the start of the log. The condition has to hold
                // for the first time after the jump alone; whatever follows is taken as it is.
                after.assign(std::find_if(video_.times.begin(), video_.times.end(), jumped),
                             video_.times.end());
                return after.size() >= count;
            },
            10000);
        return after;
    }

    static mx::test::TempFolder* media_;
    // A folder for each test's own output, apart from the shared clips in media_.
    mx::test::TempFolder folder_{"amcap_playback"};
};

mx::test::TempFolder* Playback::media_ = nullptr;

TEST_F(Playback, AFileIsPlayedAtItsOwnPaceFromItsStartPositionAndStopsAtItsEnd) {
    Open({});
    // From 12.5 to the end at 15 are 2.5 s or 25 frames, which keeps the test short and leaves
    // room over the 20 asked for below.
    ASSERT_TRUE(Window().PlayAVI(Media("clip.avi").c_str(), nullptr, 12.5));
    EXPECT_TRUE(Window().IsAVI());
    EXPECT_EQ(std::wstring(Window().GetAVIFile()), Media("clip.avi"));
    EXPECT_NEAR(Window().VideoDuration(), 15.0, 0.01);
    ASSERT_TRUE(PlaysToTheEnd());
    // The file name is given up with the playback, so it is null after the end as well as IsAVI
    // being false.
    EXPECT_EQ(Window().GetAVIFile(), nullptr);
    std::lock_guard hold(video_.lock);
    ASSERT_GE(video_.times.size(), 20u);
    EXPECT_NEAR(video_.times.front(), 12.5, 1e-3);
    // The last frame of the clip starts at 14.9; the limit lets it be missing, but not the one
    // before.
    EXPECT_GE(video_.times.back(), 14.8);
    // The frames came at the pace of their sample times.
    const double played = video_.times.back() - video_.times.front();
    // About 2.4 s of sample time must take about 2.4 s of real time. Frames handed over as fast as
    // they decode would arrive in far less.
    EXPECT_NEAR(Seconds(video_.arrivals.back() - video_.arrivals.front()), played, 0.3);
    EXPECT_EQ(video_.headers.front().biWidth, 160);
    EXPECT_EQ(video_.headers.front().biBitCount, 24);
}

TEST_F(Playback, WithRestartTheEndPlaysTheFileAgain) {
    Open({});
    // Set before PlayAVI, so it is in force when the end comes after one second.
    Window().SetRestart(true);
    ASSERT_TRUE(Window().PlayAVI(Media("clip.avi").c_str(), nullptr, 14.0));
    // The sample times jump back to the start of the file once its end was played.
    auto replayedFrom = [&] {
        std::lock_guard hold(video_.lock);
        // Within one pass the times rise, so the first fall marks the restart, and the time found
        // there is the first of the new pass.
        for (std::size_t i = 1; i < video_.times.size(); ++i)
            if (video_.times[i] < video_.times[i - 1])
                return video_.times[i];
        // Stands for no restart yet. It has to be negative because the new pass may start at
        // exactly 0, which the wait below counts as found.
        return -1.0;
    };
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return replayedFrom() >= 0; }, 10000));
    // Frame 0 or 1 of the file, at 0.0 or 0.1: the restart goes to the beginning and not to the
    // 14.0 given to PlayAVI.
    EXPECT_LT(replayedFrom(), 0.15);
    EXPECT_TRUE(Window().IsAVI()) << "playing again from the start";
    // With restart on the playback does not end by itself, so the test has to stop it.
    Window().CmdAviStop();
    EXPECT_FALSE(Window().IsAVI());
    EXPECT_TRUE(client_->Base().NothingOpen());
}

TEST_F(Playback, TheSoundReachesTheCallbackOnlyWithAudioCaptureOn) {
    Open({Microphone("Mic")});
    // Set before PlayAVI: the same file is played twice, and the setting before each start is what
    // differs.
    Window().SetCaptureAudio(false, false);
    ASSERT_TRUE(Window().PlayAVI(Media("short.avi").c_str(), nullptr, -1));
    ASSERT_TRUE(PlaysToTheEnd());
    // The clip has 20 frames; a few may be missing without failing a test that is about the sound.
    EXPECT_GE(video_.Count(), 15u);
    EXPECT_EQ(audio_.Count(), 0u);
    EXPECT_FALSE(Window().IsAudioStream());

    Window().SetCaptureAudio(true, false);
    ASSERT_TRUE(Window().PlayAVI(Media("short.avi").c_str(), nullptr, -1));
    EXPECT_TRUE(Window().IsAudioStream());
    ASSERT_TRUE(PlaysToTheEnd());
    ASSERT_GT(audio_.Count(), 10u);
    std::lock_guard hold(audio_.lock);
    // The format is that of the clip's track, 44100 samples a second of 16 bits, and not one of
    // the microphone.
    EXPECT_EQ(audio_.lastWave.nSamplesPerSec, 44100u);
    EXPECT_EQ(audio_.lastWave.wBitsPerSample, 16);
}

TEST_F(Playback, SeekingMovesThePlaybackAndAReopenStartsItAgain) {
    Open({});
    CAMCapWndBase& base = client_->Base();
    ASSERT_TRUE(Window().PlayAVI(Media("clip.avi").c_str(), nullptr, -1));
    // Waits until frames flow, so that the seek meets a running playback.
    ASSERT_TRUE(FramesArrive(3));
    video_.Clear();
    ASSERT_TRUE(base.SeekFile(10.0, false));
    // The number of frames logged when SeekFile has returned. Entries before this index may still
    // be old ones, those from it on must lie behind the new position.
    const std::size_t seeked = video_.Count();
    const std::vector<double> moved = TimesFrom([](double time) { return time >= 10.0; }, 3);
    ASSERT_GE(moved.size(), 3u);
    // Within five frames of the target, so the seek did not land somewhere far behind it.
    EXPECT_LT(moved.front(), 10.5);
    {
        // Nothing from before the seek comes once it has returned.
        std::lock_guard hold(video_.lock);
        // Starts at the index taken right after the seek, because frames already on their way may
        // have been logged between Clear and the return.
        EXPECT_TRUE(std::all_of(video_.times.begin() + static_cast<std::ptrdiff_t>(seeked),
                                video_.times.end(), [](double time) { return time >= 10.0; }));
    }
    // The position is the renderer's, which may take the new frames a little after the grabber has.
    EXPECT_TRUE(mx::RunMessageLoopUntil([&] { return Window().VideoPosition() >= 10.0; }, 10000))
        << Window().VideoPosition();
    // The same position in milliseconds: 10.0 s is 10000.
    EXPECT_GE(Window().GetCurrentTimeMS(), 10000);
    // Brings the playback to 4 s or later, so that times below 4.0 after the next call can come
    // only from the file being opened again.
    ASSERT_TRUE(Window().RestartAVI(4.0));
    // A position between 0 and -100 is no position: the file is opened again with it, from its start.
    video_.Clear();
    ASSERT_TRUE(base.SeekFile(-50, true));
    // The value is kept as it was given and not turned into 0.
    EXPECT_EQ(base.Gcap().startPosition, -50);
    const std::vector<double> restarted = TimesFrom([](double time) { return time < 4.0; }, 2);
    ASSERT_GE(restarted.size(), 2u);
    // The first frame seen is number 0 or 1 of the file, not one near the earlier position.
    EXPECT_LT(restarted.front(), 0.2);
}

TEST_F(Playback, WhatCannotBePlayedIsRefusedAndLeavesNothingOpen) {
    Open({});
    CAMCapWnd& window = Window();
    EXPECT_FALSE(window.PlayAVI(mx::FromFsPath(folder_.Path() / "missing.avi").c_str(), nullptr, -1));
    const std::filesystem::path text = folder_.Path() / "not a video.avi";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before PlayAVI opens it. The name ends in .avi, so the refusal has to come from the content.
    std::ofstream(text) << "no frames in here";
    EXPECT_FALSE(window.PlayAVI(mx::FromFsPath(text).c_str(), nullptr, -1));
    ASSERT_FALSE(Client().Errors().empty());
    // rfind with position 0 compares at the start alone, so a result of 0 means the message begins
    // with this text. The number after "ln=" is left out of the comparison, so it may change with
    // the source.
    EXPECT_EQ(
        Client().Errors().back().rfind(L"[video] Failed to add source filter file=CAMCapWndBasePlayback.cpp "
                                       L"fn=BuildAVIGraph ln=",
                                       0),
        0u);
    EXPECT_FALSE(window.IsAVI());
    // A refusal halfway through building must also give up what had been opened by then.
    EXPECT_TRUE(client_->Base().NothingOpen());
    const std::wstring tooLong = L"/tmp/" + std::wstring(300, L'v') + L".avi";
    // The path has 309 characters and is refused with false like the others.
    EXPECT_FALSE(window.PlayAVI(tooLong.c_str(), nullptr, -1));
    // The extension is recognised in capitals too, and has an error text of its own, checked
    // below.
    EXPECT_FALSE(window.PlayAVI(L"/tmp/frames.ZIP", nullptr, -1));
    EXPECT_EQ(LastErrorText(), L"The frame archive player is not available");
}

TEST_F(Playback, StreamsPlayFromRtspInAnyLetterCaseAndFromHttp) {
    RtspTestServer rtsp;
    Open({});
    CAMCapWnd& window = Window();
    for (const char* scheme : {"rtsp", "RTSP"}) {
        // Without this the frames of the first address would count for the second.
        video_.Clear();
        ASSERT_TRUE(window.PlayAVI(mx::Utf8ToWide(rtsp.Address(scheme)).c_str(), nullptr, -1)) << scheme;
        ASSERT_TRUE(FramesArrive(5)) << scheme;
        EXPECT_EQ(video_.headers.back().biWidth, 160);
        // Ends the live stream before the next address is opened in the same window.
        window.CmdAviStop();
    }
    // The server offers the test's own folder, so the clip is copied there first.
    std::filesystem::copy_file(media_->Path() / "short.avi", folder_.Path() / "served.avi");
    HttpTestServer http(folder_.Path());
    ASSERT_TRUE(http.Running());
    video_.Clear();
    ASSERT_TRUE(window.PlayAVI(mx::Utf8ToWide(http.Address("served.avi")).c_str(), nullptr, -1));
    ASSERT_TRUE(FramesArrive(5));
    // Stop ends a playback as well as CmdAviStop does, and nothing may be left open after it.
    window.Stop();
    EXPECT_TRUE(client_->Base().NothingOpen());
}

TEST_F(Playback, AnAddressThatSaysNothingIsRefusedAfterItsWait) {
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening is enough for the system to complete a connection. As nothing here accepts or
    // answers, the player gets through and then hears nothing, so its own time limit has to end
    // the attempt.
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t length = sizeof address;
    // The bind above left the port at 0; this fetches the one the system chose for the address.
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::wstring url = mx::FormatCW(L"rtsp://127.0.0.1:%d/nothing", ntohs(address.sin_port));
    Open({});
    EXPECT_FALSE(Window().PlayAVI(url.c_str(), nullptr, -1));
    // Closed before the fatal checks, which would otherwise leave the socket open when they fail.
    close(silent);
    ASSERT_FALSE(Client().Errors().empty());
    // The message must begin with the whole address between brackets; what follows "file=" is left
    // open.
    EXPECT_EQ(Client().Errors().back().rfind(L"[video] Failed to load [" + url + L"] file=", 0), 0u);
    EXPECT_TRUE(client_->Base().NothingOpen());
}

TEST_F(Playback, ATranscodeTakesTheSourcesTimeAndKeepsItsDurationAndFrames) {
    Open({});
    // The umlaut checks that a name outside ASCII survives the conversion to a wide string and
    // back to a file on disk, where ffprobe has to find it.
    const std::filesystem::path output = folder_.Path() / "Umschnitt-ä.avi";
    const auto started = std::chrono::steady_clock::now();
    // The second argument names the output file and makes the playback a transcode; the other
    // tests pass null there.
    ASSERT_TRUE(Window().PlayAVI(Media("short.avi").c_str(), mx::FromFsPath(output).c_str(), -1));
    EXPECT_TRUE(Window().IsCapturing()) << "a transcode counts as capturing";
    ASSERT_TRUE(PlaysToTheEnd());
    // A clip of 2 s copied at full speed would be done much sooner; the limit leaves 0.2 s for
    // tolerance.
    EXPECT_GE(Seconds(std::chrono::steady_clock::now() - started), 1.8) << "at the pace of the recording";
    EXPECT_FALSE(Window().IsCapturing());
    const mx::test::ToolRun probe = RunTool({kFfprobe, "-v", "error", "-count_frames", "-select_streams",
                                             "v:0", "-show_entries", "stream=nb_read_frames:format=duration",
                                             "-of", "default=noprint_wrappers=1", output.string()});
    // 2 s at 10 frames a second are 20 frames, counted by decoding them and not read from the
    // header: none may be lost or doubled.
    EXPECT_NE(probe.output.find("nb_read_frames=20"), std::string::npos) << probe.output;
    const std::size_t at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.output;
    // Skips the 9 characters of "duration="; std::stod stops by itself at the end of the line.
    EXPECT_NEAR(std::stod(probe.output.substr(at + 9)), 2.0, 0.15);
}

TEST_F(Playback, PlayedFramesFindTheirThermalImagesInTheSideCar) {
    Open({});
    const std::filesystem::path video = folder_.Path() / "thermal.avi";
    // Works on a copy, because the side-car and the folder of thermal images take their names from
    // the video and would otherwise lie beside the shared clip.
    std::filesystem::copy_file(media_->Path() / "short.avi", video);
    const std::wstring videoName = mx::FromFsPath(video);
    const std::filesystem::path images = mx::ToFsPath(ThermalFolderOf(videoName));
    std::filesystem::create_directories(images);
    mx::Image thermal;
    ASSERT_TRUE(thermal.Create(8, 6, 24));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* pixel = thermal.Row(y) + 3 * x;
            // Just the first byte changes with the position. The other two are constant, so a grey
            // value made from them would show up in the checks below.
            pixel[0] = static_cast<std::uint8_t>(10 * x + y);
            pixel[1] = 200;
            pixel[2] = 100;
        }
    std::string error;
    ASSERT_TRUE(thermal.Save(mx::FromFsPath(images / "t.png"), error)) << error;
    FrameInfoMap records;
    // One record for each of the 20 frames, keyed by its time from 0.0 to 1.9, the times at which
    // the clip's frames are played.
    for (int frame = 0; frame < 20; ++frame) {
        tagFRAME_INFO record;
        record.nFrame = frame;
        record.w = 160;
        record.h = 120;
        record.bpp = 24;
        record.tFrame = frame / 10.0;
        // All records share one image, so the result does not depend on which frame is showing
        // when the test asks.
        record.thermal = mx::FromFsPath(images / "t.png");
        record.tL = 21.5;
        record.tS = 36.25;
        records.emplace(record.tFrame, record);
    }
    // Written before PlayAVI, so the records are on disk when the video is opened.
    ASSERT_TRUE(WriteFrameInfoFile(SideCarName(videoName), videoName, records));

    ASSERT_TRUE(Window().PlayAVI(videoName.c_str(), nullptr, -1));
    // The thermal state comes with the played frames, so the loop has to run before it is asked
    // for.
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return Window().IsThermal(); }, 10000));
    int width = 0, height = 0;
    double t1 = 0, t2 = 0;
    // Without a buffer the call gives the size and the two temperatures, from which the caller can
    // allocate.
    ASSERT_TRUE(Window().GetThermalImage(nullptr, &width, &height, &t1, &t2));
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 6);
    EXPECT_EQ(t1, 21.5);
    EXPECT_EQ(t2, 36.25);
    // Filled with a pattern that no grey value can equal, so a pixel that was not written is
    // noticed.
    std::vector<mx::DWORD> pixels(static_cast<std::size_t>(width * height), 0xDEADBEEF);
    ASSERT_TRUE(Window().GetThermalImage(pixels.data(), &width, &height, nullptr, nullptr));
    // A 24-bit image is handed over in grey, one value per pixel from its first byte.
    EXPECT_EQ(pixels[0], 0x000000u);
    // The source byte is 10 * 3 + 0 = 30, or 0x1E, repeated in all three colours.
    EXPECT_EQ(pixels[3], 0x1E1E1Eu) << "x 3 of the top row";
    // Index 8 * 5 + 7 is x 7 in row 5: 10 * 7 + 5 = 75, or 0x4B. It is the last pixel, so the
    // whole image was written, with row 0 at the top.
    EXPECT_EQ(pixels[8 * 5 + 7], 0x4B4B4Bu) << "x 7, y 5";
    // A buffer sized for another picture is not written.
    int smaller = 7;
    std::vector<mx::DWORD> short_(static_cast<std::size_t>(7 * height), 0xDEADBEEF);
    // The width goes in as well as out: with a buffer given it states what the buffer was made
    // for, and 7 does not match the image's 8.
    EXPECT_FALSE(Window().GetThermalImage(short_.data(), &smaller, &height, nullptr, nullptr));
    EXPECT_EQ(short_.front(), 0xDEADBEEFu);
    // The clip may still be running here, so the test stops it before the side-car's folder goes
    // away.
    Window().CmdAviStop();
}

} // namespace
