// The AVI writer and its push source, read back with ffprobe and ffmpeg: frame counts, rates and times from
// the count of frames put, the pixels (framemd5 against the same frames handed to ffmpeg raw), sound, and the
// frames it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CPushImageAVI.h"
#include "mxamcap/tests/support/FfmpegTools.h"
#include "platform/base/Text.h"
#include "platform/image/Image.h"
#include "platform/image/ImageBuffer.h"

namespace {

using mx::test::FrameHashes;
using mx::test::Lines;
using mx::test::RunTool;
using mx::test::Utf16;

// The tests drive a CPushImageAVI through its cycle: SetFile names the file and its rate, the
// first accepted frame starts the writing and fixes the picture size, and Stop completes the file
// so that the tools can read it. Frames arrive as an image, as raw pixels or encoded bytes in
// memory, or through a callback that the writer pulls from. Two of the tests also write the same
// generated frames to a headerless raw file; equal frame hashes for both files show that pixels,
// row order and frame order survived.
constexpr const char* kFfprobe = "/usr/bin/ffprobe";
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
// A width whose 24-bit rows need padding.
constexpr int kWidth = 90;
constexpr int kHeight = 60;

// Frame n: a gradient that moves with n, so that every frame and every row differs.
mx::Image Frame(int n, int width = kWidth, int height = kHeight) {
    mx::Image picture;
    mx::PrepareImageBuffer(picture, width, height, 24);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < width; ++x) {
            // The cast keeps the low eight bits, so blue wraps: frame 9 at x = 89 gives 178 + 90 =
            // 268, stored as 12. Green depends on the row alone, so a picture written upside down
            // would give other hashes.
            row[3 * x] = static_cast<std::uint8_t>(x * 2 + n * 10);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 3);
            row[3 * x + 2] = static_cast<std::uint8_t>(n * 25);
        }
    }
    return picture;
}

class AviWriter : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so without the tools neither the registration below nor
        // the test body runs.
        if (access(kFfprobe, X_OK) != 0 || access(kFfmpeg, X_OK) != 0)
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed (apt-get install ffmpeg)";
        ASSERT_TRUE(CAMCapWnd::RegisterDLL(false, true));
    }
    std::vector<std::string> Probe(const std::filesystem::path& file, const std::string& stream,
                                   const std::string& entries) {
        // -count_frames makes ffprobe decode the stream, which is what fills nb_read_frames;
        // csv=p=0 leaves out the section name, so a line holds values only. ffprobe prints the
        // fields in its own order, not in the order of entries.
        return Lines(RunTool({kFfprobe, "-v", "error", "-count_frames", "-select_streams", stream,
                              "-show_entries", entries, "-of", "csv=p=0", file.string()})
                         .output);
    }
    mx::test::TempFolder folder_{"amcap_avi_writer"};
};

TEST_F(AviWriter, TenFramesWithSoundAtTenFramesASecond) {
    // A name outside ASCII, given as UTF-8 bytes here and as UTF-16 to SetFile, so a lossy
    // conversion on the way would leave no file under this path.
    const std::filesystem::path file = folder_.Path() / "t\xc3\xa4st.avi";
    CPushImageAVI writer;
    ASSERT_TRUE(writer.SetFile(Utf16(file).data(), 10.0f, false));
    EXPECT_FALSE(writer.IsStarted());
    EXPECT_EQ(std::wstring(writer.GetType()), L"BMP");
    // Mono 16-bit at 44.1 kHz: 1764 bytes are 20 ms. The format before the first frame gives the file sound.
    mx::WAVEFORMATEX format{1, 1, 44100, 88200, 2, 16, 0};
    // 882 samples of two bytes are the 1764 bytes of one block. Five blocks go with each frame,
    // 100 ms of sound for the 100 ms a frame lasts at ten a second.
    std::vector<std::int16_t> block(882);
    EXPECT_FALSE(writer.PutSound(&format, block.data(), 1764, 0.0));
    std::ofstream raw(folder_.Path() / "frames.raw", std::ios::binary);
    for (int n = 0; n < 10; ++n) {
        const mx::Image picture = Frame(n);
        // Uneven times given: the stream's times come from the count.
        ASSERT_TRUE(writer.PutImage(picture, n * 0.37)) << n;
        EXPECT_TRUE(writer.IsStarted());
        for (int b = 0; b < 5; ++b) {
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<std::int16_t>((n * 5 + b) * 100 + static_cast<int>(i));
            ASSERT_TRUE(writer.PutSound(&format, block.data(), 1764, 0.0));
        }
        // Only the 270 pixel bytes of each row go out, without the padding, because ffmpeg reads
        // bgr24 raw video as packed rows from the top down.
        for (int y = 0; y < kHeight; ++y)
            raw.write(reinterpret_cast<const char*>(picture.Row(y)), kWidth * 3);
    }
    // Closing flushes the stream; ffmpeg opens this file further down and would otherwise miss
    // frames.
    raw.close();
    EXPECT_FALSE(writer.SetCompression(3));                       // writing has started
    EXPECT_TRUE(writer.SetFile(Utf16(file).data(), 10.0f, true)); // the same file: nothing changes
    EXPECT_TRUE(writer.IsStarted());
    const auto before = std::chrono::steady_clock::now();
    writer.Sync();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)); // not the guard's 10 s
    ASSERT_TRUE(writer.Stop());
    EXPECT_FALSE(writer.IsStarted());

    EXPECT_EQ(Probe(file, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_read_frames"),
              std::vector<std::string>{"rawvideo,90,60,10/1,10"});
    // Frame 3 must stand at 0.3 s, although it was put with the time 1.11.
    std::vector<std::string> times = Probe(file, "v:0", "frame=pts_time");
    ASSERT_EQ(times.size(), 10u);
    for (int n = 0; n < 10; ++n)
        EXPECT_NEAR(std::stod(times[static_cast<std::size_t>(n)]), n * 0.1, 1e-6) << n;
    EXPECT_EQ(Probe(file, "a:0", "stream=codec_name,sample_rate,channels"),
              std::vector<std::string>{"pcm_s16le,44100,1"});
    // All 50 blocks of sound, one second.
    int soundBytes = 0;
    // Summing the packets keeps the check independent of how the writer splits the sound. The
    // block refused before the first frame is not in the sum, or it would be 51 blocks.
    for (const std::string& size : Probe(file, "a:0", "packet=size"))
        soundBytes += std::stoi(size);
    EXPECT_EQ(soundBytes, 50 * 1764);

    // The raw file has no header, so its pixel format, size and rate must be told to ffmpeg.
    const std::vector<std::string> written = FrameHashes({"-i", file.string()});
    const std::vector<std::string> expected =
        FrameHashes({"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "90x60", "-r", "10", "-i",
                     (folder_.Path() / "frames.raw").string()});
    // Without this check two empty lists, from two failed ffmpeg runs, would compare as equal.
    ASSERT_EQ(expected.size(), 10u);
    EXPECT_EQ(written, expected);
}

TEST_F(AviWriter, PixelsBytesAndPullsFeedTheFileAndAFrameOfAnotherSizeIsRefused) {
    const std::filesystem::path file = folder_.Path() / "pulled.avi";
    CPushImageAVI writer;
    EXPECT_FALSE(writer.Stop()); // nothing written yet
    EXPECT_EQ(writer.GetType(), nullptr);
    ASSERT_TRUE(writer.SetFile(Utf16(file).data(), 25.0f, false));
    // The compression can still be chosen here because no frame has been put; the test above shows
    // the same setter refusing once writing has started.
    EXPECT_TRUE(writer.SetCompression(2));
    EXPECT_EQ(writer.GetCompression(), 2);
    // The pull callback fills frames 1 to 4 and then ends the stream.
    struct Pulls {
        std::vector<double> starts;
    } pulls;
    auto pull = [](void* user, double start, double, mx::BYTE* buffer, int size) -> int {
        auto& seen = *static_cast<Pulls*>(user);
        // The time is noted before the end is decided, so the call that ends the stream is
        // recorded too: four frames delivered, five times seen.
        seen.starts.push_back(start);
        if (seen.starts.size() > 4)
            return 2;
        const mx::Image picture = Frame(static_cast<int>(seen.starts.size()));
        EXPECT_EQ(size, picture.Stride() * kHeight);
        std::copy(picture.Bits(), picture.Bits() + size, buffer);
        return 0;
    };
    // The plus sign turns the captureless lambda into a plain function pointer, which the cast can
    // then pass as void*. The writer hands &pulls back as user, so pulls must live as long as the
    // callback is set.
    writer.SetCallbackOnGetVideo(reinterpret_cast<void*>(+pull), &pulls);
    // Frame 0 from bottom-up pixel rows.
    const mx::Image first = Frame(0);
    std::vector<std::uint8_t> pixels(first.Bits(), first.Bits() + first.Stride() * kHeight);
    ASSERT_TRUE(writer.PutImage(pixels.data(), kWidth, kHeight, 24, 0.0));
    // The file is 90 x 60 since its first frame, so a 64 x 48 image is refused, and so is a PNG of
    // that size below. The refusals do not end the writing: the pulled frames still follow.
    EXPECT_FALSE(writer.PutImage(Frame(0, 64, 48), 0.0));
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(mx::ImageSaveToMemory(Frame(0, 64, 48), png, 2));
    EXPECT_FALSE(writer.PutImage(png.data(), static_cast<int>(png.size()), 0.0));
    const std::vector<std::uint8_t> junk(100, 7);
    EXPECT_FALSE(writer.PutImage(const_cast<std::uint8_t*>(junk.data()), 100, 0.0));
    // Waits for the stream's end, then completes the file.
    for (int wait = 0; wait < 500 && pulls.starts.size() < 5; ++wait)
        usleep(10000);
    ASSERT_TRUE(writer.Stop());
    // Frame 0 took the slot at 0, so pulling starts one frame length later, at 1/25 = 0.04 s. The
    // last time, 0.2, belongs to the call that ended the stream.
    EXPECT_EQ(pulls.starts, (std::vector<double>{0.04, 0.08, 0.12, 0.16, 0.2}));
    EXPECT_EQ(Probe(file, "v:0", "stream=width,height,r_frame_rate,nb_read_frames"),
              std::vector<std::string>{"90,60,25/1,5"});
    std::ofstream raw(folder_.Path() / "frames.raw", std::ios::binary);
    for (int n = 0; n < 5; ++n) {
        const mx::Image picture = Frame(n);
        for (int y = 0; y < kHeight; ++y)
            raw.write(reinterpret_cast<const char*>(picture.Row(y)), kWidth * 3);
    }
    raw.close();
    EXPECT_EQ(FrameHashes({"-i", file.string()}),
              FrameHashes({"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "90x60", "-r", "25", "-i",
                           (folder_.Path() / "frames.raw").string()}));
    // Another file starts with the next frame.
    const std::filesystem::path second = folder_.Path() / "second.avi";
    // With the callback left set, pulled frames could join the two that are put into the second
    // file.
    writer.SetCallbackOnGetVideo(nullptr, nullptr);
    ASSERT_TRUE(writer.SetFile(Utf16(second).data(), 5.0f, false));
    // The same PNG bytes that the first file refused open this one, so the refusal was about the
    // size and not the encoding. The size is fixed anew for each file.
    ASSERT_TRUE(writer.PutImage(png.data(), static_cast<int>(png.size()), 0.0));
    ASSERT_TRUE(writer.PutImage(Frame(1, 64, 48), 0.0));
    ASSERT_TRUE(writer.Stop());
    EXPECT_EQ(Probe(second, "v:0", "stream=width,height,r_frame_rate,nb_read_frames"),
              std::vector<std::string>{"64,48,5/1,2"});
}

TEST_F(AviWriter, NoFileNoWriting) {
    CPushImageAVI writer;
    const unsigned short empty[] = {0};
    EXPECT_FALSE(writer.SetFile(empty, 10.0f, false));
    EXPECT_FALSE(writer.PutImage(Frame(0), 0.0));
    EXPECT_FALSE(writer.IsStarted());
    const std::filesystem::path missing = folder_.Path() / "no folder" / "x.avi";
    // SetFile takes a path whose folder does not exist; the failure shows only when the first
    // frame has to open the file, and the writer then stays unstarted.
    ASSERT_TRUE(writer.SetFile(Utf16(missing).data(), 10.0f, false));
    EXPECT_FALSE(writer.PutImage(Frame(0), 0.0));
    EXPECT_FALSE(writer.IsStarted());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
