// The video file readers against files ffmpeg makes: frames by time (exact, not the key frame before), their
// pixels against ffmpeg's own decoding, playing with a callback, and an edit that inverts every frame
// compared with ffmpeg's negate filter, the sound passed on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mxamcap/CAMCapRecompressor.h"
#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAVIFileFrameSequence.h"
#include "mxamcap/tests/support/FfmpegTools.h"
#include "platform/base/Path.h"

namespace {

using mx::test::FrameHashes;
using mx::test::Lines;
using mx::test::RunTool;
using mx::test::Utf16;

constexpr const char* kFfprobe = "/usr/bin/ffprobe";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
// 90 * 3 = 270 bytes per row are padded to 272, so a reader that ignores the padding shows skewed
// pictures.
constexpr int kWidth = 90; // 24-bit rows that need padding
constexpr int kHeight = 60;

// Gives each test its own folder with a freshly made clip of 30 frames, and two helpers that bring
// ffmpeg's frames and the reader's frames into the same layout for a byte comparison.
class AviReader : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the tools there is no clip to test against, so the tests are skipped and not
        // counted as failures.
        if (access(kFfprobe, X_OK) != 0 || access(kFfmpeg, X_OK) != 0)
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed (apt-get install ffmpeg)";
        ASSERT_TRUE(CAMCapWnd::RegisterDLL(false, true));
        // 3 s of a moving test picture at 10 frames a second with a tone.
        ASSERT_EQ(RunTool({kFfmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=90x60:rate=10:duration=3", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=22050:duration=3", "-c:v", "rawvideo", "-pix_fmt",
                           "bgr24", "-c:a", "pcm_s16le", file_.string()})
                      .exitCode,
                  0);
    }
    // Frame n as ffmpeg decodes it, top row first, rows unpadded.
    std::vector<std::uint8_t> FfmpegFrame(int n, const char* pixelFormat) {
        // The frame is picked by its number, not by time, which makes it an independent check of
        // the reader's mapping from time to frame. The comma in the select expression is escaped
        // because a bare one would end the filter.
        const std::filesystem::path raw = folder_.Path() / "frame.raw";
        RunTool({kFfmpeg, "-v", "error", "-y", "-i", file_.string(), "-vf",
                 "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                 pixelFormat, raw.string()});
        std::ifstream in(raw, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    }
    // A bottom-up frame with padded rows, top row first and unpadded.
    static std::vector<std::uint8_t> TopDown(const std::vector<std::uint8_t>& frame, int bytesPerPixel) {
        // Rounds up to a multiple of four: 270 becomes 272 for 24 bits, while 360 stays 360 for 32
        // bits.
        const std::size_t stride = (kWidth * bytesPerPixel + 3) / 4 * 4;
        std::vector<std::uint8_t> rows;
        // The last stored row is the top of the picture, so the rows are taken backwards, each
        // without its padding.
        for (int y = kHeight - 1; y >= 0; --y)
            rows.insert(rows.end(), frame.begin() + static_cast<std::ptrdiff_t>(y * stride),
                        frame.begin() + static_cast<std::ptrdiff_t>(y * stride + kWidth * bytesPerPixel));
        return rows;
    }

    // The space and the letter beyond ASCII make every path in these tests check the conversion of
    // file names.
    mx::test::TempFolder folder_{"amcap_avi_reader \xc3\xb6"};
    // Built from folder_, which therefore has to be declared before it.
    std::filesystem::path file_ = folder_.Path() / "clip.avi";
};

// Follows one reader through its states: nothing open, opened, moved forwards and backwards, asked
// for a time past the end, and stopped.
TEST_F(AviReader, FramesByTimeArePixelExactAndTheTimeIsKept) {
    CAVIFileFrameSequence reader;
    // A refused depth must leave the default of 24 bits in force.
    EXPECT_FALSE(reader.SetBPP(16));
    EXPECT_EQ(reader.GetBPP(), 24);
    EXPECT_FALSE(reader.SetFile(mx::FromFsPath(folder_.Path() / "missing.avi").c_str(), false));
    // GetPlay gives 0 without a file, 2 for a file that is open but not running, and 1 while
    // playing.
    EXPECT_EQ(reader.GetPlay(), 0);
    EXPECT_FALSE(reader.GetImage(nullptr, 0));

    ASSERT_TRUE(reader.SetFile(mx::FromFsPath(file_).c_str(), false));
    EXPECT_EQ(reader.GetPlay(), 2);
    int width = 0, height = 0;
    EXPECT_EQ(reader.GetImageSize(&width, &height), kWidth * kHeight);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    // 30 frames at 10 a second are 3000 ms.
    EXPECT_NEAR(static_cast<double>(reader.GetTotalTime()), 3000.0, 1.0);
    // 272 bytes for each of 60 rows: 16,320 in all.
    std::vector<std::uint8_t> frame((kWidth * 3 + 3) / 4 * 4 * kHeight);
    ASSERT_TRUE(reader.GetImageCur(frame.data()));
    EXPECT_EQ(TopDown(frame, 3), FfmpegFrame(0, "bgr24"));

    ASSERT_TRUE(reader.GetImage(frame.data(), 1500));
    // 1500 ms at 10 frames a second is frame 15. An exact match shows that the reader does not
    // settle for an earlier key frame.
    EXPECT_EQ(TopDown(frame, 3), FfmpegFrame(15, "bgr24"));
    double seconds = 0.0;
    // The position is returned in milliseconds and written to the argument in seconds.
    EXPECT_NEAR(static_cast<double>(reader.GetCurrentPos(&seconds)), 1500.0, 1.0);
    EXPECT_NEAR(seconds, 1.5, 0.001);
    // Backwards to a frame that is no key frame's neighbour either.
    ASSERT_TRUE(reader.Jump(700));
    ASSERT_TRUE(reader.GetImageCur(frame.data()));
    EXPECT_EQ(TopDown(frame, 3), FfmpegFrame(7, "bgr24"));

    // Beyond the end: the frame before, after the wait.
    const auto before = std::chrono::steady_clock::now();
    // The clip ends at 3000 ms, so no frame can come for 9000. The call still succeeds after about
    // two seconds, and the buffer shows frame 7 from the jump before.
    ASSERT_TRUE(reader.GetImage(frame.data(), 9000));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1900));
    EXPECT_EQ(TopDown(frame, 3), FfmpegFrame(7, "bgr24"));
    EXPECT_TRUE(reader.Stop());
    // After Stop the reader behaves as if no file were open: no size and no picture.
    EXPECT_EQ(reader.GetImageSize(nullptr, nullptr), 0);
    EXPECT_FALSE(reader.GetImageCur(frame.data()));
}

// Checks the 32-bit layout first, then that playing reports each frame from the current position
// to the end exactly once in number and at the right time.
TEST_F(AviReader, ThirtyTwoBitFramesAndPlayingCallsTheClientForEveryFrame) {
    CAVIFileFrameSequence reader;
    ASSERT_TRUE(reader.SetBPP(32));
    ASSERT_TRUE(reader.SetFile(mx::FromFsPath(file_).c_str(), false));
    // Rows of 360 bytes need no padding, so the buffer is exactly 21,600 bytes.
    std::vector<std::uint8_t> frame(kWidth * 4 * kHeight);
    ASSERT_TRUE(reader.GetImage(frame.data(), 1000));
    // In bgr0 the fourth byte is zero, so the comparison also requires the reader to leave it
    // zero.
    EXPECT_EQ(TopDown(frame, 4), FfmpegFrame(10, "bgr0"));

    // Shared between the callback and the test, which may run on different threads; each access
    // during playing takes the lock.
    struct Seen {
        std::mutex lock;
        std::vector<double> times;
        int bits = 0;
    } seen;
    auto callback = [](void* user, double time, void*, int width, int height, int bits) {
        auto& log = *static_cast<Seen*>(user);
        std::lock_guard hold(log.lock);
        log.times.push_back(time);
        // A frame of the wrong size leaves -1 here, which the check for 32 bits below turns into a
        // failure if it was the last one.
        log.bits = width == kWidth && height == kHeight ? bits : -1;
    };
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer that
    // can be cast to void*.
    reader.SetCallbackVideo(reinterpret_cast<void*>(+callback), &seen);
    // A null buffer only moves the position, here to 2 s, where playing is to begin.
    ASSERT_TRUE(reader.GetImage(nullptr, 2000));
    ASSERT_TRUE(reader.PutRate(4.0)); // the last second in a quarter of it
    // The argument 0.0 does not rewind: the first time reported below is 2.0, where GetImage left
    // the reader.
    ASSERT_TRUE(reader.Play(0.0));
    EXPECT_EQ(reader.GetPlay(), 1);
    // Waits at most 300 * 10 ms = 3 s. The limit of 2.85 lies between the last two frames at 2.8
    // and 2.9, so only the final one ends the wait early.
    for (int wait = 0; wait < 300; ++wait) {
        {
            std::lock_guard hold(seen.lock);
            if (!seen.times.empty() && seen.times.back() >= 2.85)
                break;
        }
        usleep(10000);
    }
    ASSERT_TRUE(reader.Pause());
    EXPECT_EQ(reader.GetPlay(), 2);
    std::lock_guard hold(seen.lock);
    EXPECT_EQ(seen.bits, 32);
    // From 2.0 to 2.9 in steps of 0.1 there are ten frames.
    ASSERT_GE(seen.times.size(), 10u);
    EXPECT_NEAR(seen.times.front(), 2.0, 1e-6);
    EXPECT_NEAR(seen.times.back(), 2.9, 1e-6);
}

// Inverting has an exact counterpart in ffmpeg, so the whole way from decoding through the
// callback to writing can be compared by frame hashes.
TEST_F(AviReader, AnEditThatInvertsEveryFrameMatchesNegateAndKeepsTheSound) {
    const std::filesystem::path output = folder_.Path() / "inverted.avi";
    CAVIVideoEdit edit;
    auto invert = [](void*, double, mx::BYTE* bytes, long size, const void* format) -> int {
        const auto* header = static_cast<const mx::BITMAPINFOHEADER*>(format);
        EXPECT_EQ(header->biWidth, kWidth);
        EXPECT_EQ(header->biBitCount, 24);
        // Works on the buffer in place, colour by colour: 16 becomes 239. Any padding bytes are
        // inverted too, which the picture does not show.
        for (long i = 0; i < size; ++i)
            bytes[i] = static_cast<mx::BYTE>(255 - bytes[i]);
        return 1;
    };
    edit.SetCallbackOnVideo(reinterpret_cast<void*>(+invert), nullptr);
    // No notify window: the run ends by itself at the end of the file.
    ASSERT_TRUE(edit.Run(mx::FromFsPath(file_).c_str(), mx::FromFsPath(output).c_str(), 0));
    EXPECT_EQ(edit.header.biWidth, kWidth);
    EXPECT_EQ(edit.header.biHeight, kHeight);
    const std::vector<std::string> expected = FrameHashes({"-i", file_.string()}, "negate");
    // Checked before the comparison, so that two empty lists from a failed tool cannot pass as
    // equal.
    ASSERT_EQ(expected.size(), 30u);
    EXPECT_EQ(FrameHashes({"-i", output.string()}), expected);
    // The codec and sample rate must be those the clip was made with, which shows that the edit
    // kept the sound stream.
    EXPECT_EQ(Lines(RunTool({kFfprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=codec_name,sample_rate", "-of", "csv=p=0", output.string()})
                        .output),
              std::vector<std::string>{"pcm_s16le,22050"});

    // A used edit object must still report a missing input as a failure.
    EXPECT_FALSE(
        edit.Run(mx::FromFsPath(folder_.Path() / "missing.avi").c_str(), mx::FromFsPath(output).c_str(), 0));
}

TEST_F(AviReader, AnH264AndAacFileBecomesRawVideoAndPcmWithAsManyFrames) {
    // The name holds a character of four UTF-8 bytes, which takes two units in UTF-16, so a
    // conversion unit by unit would miss the file.
    const std::filesystem::path input = folder_.Path() / "clip \xf0\x9f\x8e\xa5.mp4";
    ASSERT_EQ(RunTool({kFfmpeg, "-v", "error", "-y", "-i", file_.string(), "-c:v", "libx264", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", input.string()})
                  .exitCode,
              0);
    const std::filesystem::path output = folder_.Path() / "raw.avi";
    CAMCapRecompressor recompressor;
    struct Counts {
        std::mutex lock;
        int frames = 0;
        long soundBytes = 0;
        int width = 0;
        int channels = 0;
    } counts;
    auto onFrame = [](void* user, double, mx::BYTE*, long, const void* format) -> int {
        auto& seen = *static_cast<Counts*>(user);
        std::lock_guard hold(seen.lock);
        ++seen.frames;
        seen.width = static_cast<const mx::BITMAPINFOHEADER*>(format)->biWidth;
        return 0;
    };
    auto onSound = [](void* user, double, mx::BYTE*, long size, const void* format) -> int {
        auto& seen = *static_cast<Counts*>(user);
        std::lock_guard hold(seen.lock);
        seen.soundBytes += size;
        seen.channels = static_cast<const mx::WAVEFORMATEX*>(format)->nChannels;
        return 0;
    };
    recompressor.SetCallback(reinterpret_cast<void*>(+onFrame), reinterpret_cast<void*>(+onSound), &counts);
    double duration = 0.0;
    // In the background: the progress grows until the run is ready.
    ASSERT_TRUE(recompressor.ProcessFile(Utf16(input).data(), Utf16(output).data(), false, &duration));
    // The run stays busy until CheckReady has reported its end, while the formats checked below
    // are already known when ProcessFile returns.
    EXPECT_TRUE(recompressor.busy);
    // The tolerance leaves room for AAC, which codes sound in blocks of 1024 samples, about 46 ms
    // each at 22,050 Hz.
    EXPECT_NEAR(duration, 3.0, 0.1);
    EXPECT_EQ(recompressor.header.biWidth, kWidth);
    EXPECT_EQ(recompressor.header.biBitCount, 24);
    EXPECT_EQ(recompressor.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(recompressor.format.wBitsPerSample, 16);
    double last = 0.0;
    bool ready = false;
    for (int wait = 0; wait < 1000 && !ready; ++wait) {
        // Read before CheckReady, because progress falls back to 0 once the end has been reported
        // and would then seem to run backwards.
        const double progress = recompressor.Progress();
        EXPECT_GE(progress, last - 1e-9);
        EXPECT_LE(progress, 1.0 + 1e-9);
        last = progress;
        ready = recompressor.CheckReady();
        if (!ready)
            usleep(10000);
    }
    ASSERT_TRUE(ready);
    // Reporting the end also resets the object, header included, so that it can be used for
    // another file.
    EXPECT_EQ(recompressor.Progress(), 0.0);
    EXPECT_FALSE(recompressor.busy);
    EXPECT_EQ(recompressor.header.biWidth, 0);
    {
        std::lock_guard hold(counts.lock);
        EXPECT_EQ(counts.frames, 30);
        EXPECT_EQ(counts.width, kWidth);
        EXPECT_EQ(counts.channels, 1);
        // Only some sound is required, not an exact size, as AAC may add samples at either end.
        EXPECT_GT(counts.soundBytes, 0);
    }
    // With -count_frames ffprobe decodes the stream and counts, so the 30 does not rest on what
    // the file's header claims.
    EXPECT_EQ(
        Lines(RunTool({kFfprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                       "stream=codec_name,pix_fmt,nb_read_frames", "-of", "csv=p=0", output.string()})
                  .output),
        std::vector<std::string>{"rawvideo,bgr24,30"});
    EXPECT_EQ(Lines(RunTool({kFfprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=codec_name,sample_rate", "-of", "csv=p=0", output.string()})
                        .output),
              std::vector<std::string>{"pcm_s16le,22050"});

    // Silent video, waited for: no sound in the output either; the callbacks were forgotten.
    const std::filesystem::path silent = folder_.Path() / "silent.avi";
    // The video is copied without encoding, so its frames remain those of the original clip and
    // can be compared with it later.
    ASSERT_EQ(
        RunTool({kFfmpeg, "-v", "error", "-y", "-i", file_.string(), "-an", "-c:v", "copy", silent.string()})
            .exitCode,
        0);
    const std::filesystem::path rewritten = folder_.Path() / "silent-raw.avi";
    // With true the call returns only when the file is finished, so no polling is needed; the
    // duration may be left out.
    ASSERT_TRUE(recompressor.ProcessFile(Utf16(silent).data(), Utf16(rewritten).data(), true, nullptr));
    EXPECT_FALSE(recompressor.busy);
    EXPECT_EQ(Lines(RunTool({kFfprobe, "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                             rewritten.string()})
                        .output),
              std::vector<std::string>{"video"});
    // Raw video in and out loses nothing, so the frames must match the first clip exactly.
    EXPECT_EQ(FrameHashes({"-i", rewritten.string()}), FrameHashes({"-i", file_.string()}));
    std::lock_guard hold(counts.lock);
    // Still the count of the first run; had the callbacks been kept, the second run would have
    // raised it to 60.
    EXPECT_EQ(counts.frames, 30);

    EXPECT_FALSE(recompressor.ProcessFile(Utf16(folder_.Path() / "missing.mp4").data(), Utf16(output).data(),
                                          true, nullptr));
    // A failed start must not leave the object marked as busy.
    EXPECT_FALSE(recompressor.busy);
}

} // namespace
