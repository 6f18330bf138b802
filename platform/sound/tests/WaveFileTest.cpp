// Sound files in the WAVE format: the sample formats read as 16-bit samples, files written by Python's own
// wave module, and damaged or unplayable files refused with a reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/tests/TempFolder.h"
#include "platform/sound/WaveFile.h"
#include "platform/sound/tests/SoundTestSupport.h"

namespace mx {
namespace {

using test::Chunk;
using test::FormatChunk;
using test::Riff;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Writes small WAVE files into a temporary folder, opens them with WaveFile and checks either the
// 16-bit samples that come out or the reason for the refusal. ReadAll gathers a whole file by
// calling Read for piece frames at a time until it returns 0. It sizes its buffer by the channel
// count, so Open must have succeeded before, and it copies only the frames that were really read,
// since the last piece may be short. The tests vary the piece size to cross the borders between
// reads at different places.
std::vector<std::int16_t> ReadAll(WaveFile& file, std::size_t piece) {
    std::vector<std::int16_t> all, buffer(piece * file.Format().channels);
    while (std::size_t got = file.Read(buffer.data(), piece))
        all.insert(all.end(), buffer.begin(), buffer.begin() + got * file.Format().channels);
    return all;
}

TEST(WaveFile, EverySampleFormatComesOutAs16Bits) {
    // The lengths are given because the literals contain zero bytes, at which a string made from a
    // plain char pointer would end.
    const std::string nan("\x00\x00\xC0\x7F", 4), half("\x00\x00\x00\x3F", 4), two("\x00\x00\x00\x40", 4);
    struct Case {
        const char* name;
        std::string format;
        std::string data;
        int channels;
        std::vector<std::int16_t> samples;
    };
    // The expected values show the scaling. 8-bit samples are unsigned around 0x80, so 0xFF
    // becomes (255 - 128) * 256 = 32512. Of 24 and 32 bits the upper 16 are kept. Floats are
    // scaled by 32768, so a half gives 16384; two is clipped to 32767 and a NaN becomes 0.
    const Case cases[] = {
        {"8-bit", FormatChunk(1, 1, 8000, 8), std::string("\x00\x80\xFF", 3), 1, {-32768, 0, 32512}},
        {"16-bit stereo",
         FormatChunk(1, 2, 44100, 16),
         test::Samples16({1, -2, 300, -400}),
         2,
         {1, -2, 300, -400}},
        {"24-bit", FormatChunk(1, 1, 48000, 24), std::string("\x00\x34\x12\xFF\xFF\xFF", 6), 1, {0x1234, -1}},
        {"32-bit",
         FormatChunk(1, 1, 48000, 32),
         std::string("\x00\x00\xFF\x7F\x00\x00\x00\x80", 8),
         1,
         {32767, -32768}},
        {"float", FormatChunk(3, 1, 48000, 32), half + two + nan, 1, {16384, 32767, 0}},
        {"extensible", FormatChunk(1, 2, 22050, 16, true), test::Samples16({7, 8}), 2, {7, 8}},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        const auto path = folder / "sound.wav";
        // The LIST chunk in front has a body of 3 bytes, to which Chunk adds a pad byte. The
        // reader has to skip both the unknown chunk and the pad, or it would look for the format
        // one byte too early.
        test::WriteFile(path, Riff(Chunk("LIST", "odd", 3) + c.format + Chunk("data", c.data)));
        WaveFile file;
        std::string error;
        ASSERT_TRUE(file.Open(path.wstring(), error)) << c.name << ": " << error;
        EXPECT_EQ(file.Format().channels, c.channels) << c.name;
        // The samples are interleaved, so their number divided by the channels gives the frames.
        EXPECT_EQ(file.FrameCount(), c.samples.size() / c.channels) << c.name;
        // Pieces of one frame make every frame a separate Read.
        EXPECT_THAT(ReadAll(file, 1), ElementsAreArray(c.samples)) << c.name;
    }
}

TEST(WaveFile, ReadsWhatPythonsWaveModuleWrote) {
    test::TempFolder folder;
    const std::string path = (folder / "python.wav").string();
    // The two channels follow different formulas, so swapped or shifted samples would show: the
    // first runs from -3000 to 3993, the second from 0 down to -4995.
    const std::string script =
        "import wave, struct\n"
        "w = wave.open('" +
        path +
        "', 'wb')\n"
        "w.setnchannels(2); w.setsampwidth(2); w.setframerate(16000)\n"
        "w.writeframes(b''.join(struct.pack('<hh', i * 7 - 3000, -i * 5) for i in range(1000)))\n"
        "w.close()\n";
    // The script stands in double quotes for the shell, so inside it only single quotes may be
    // used.
    const std::string command = "/usr/bin/python3 -c \"" + script + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << "Debian's python3 writes the reference file";
    WaveFile file;
    std::string error;
    ASSERT_TRUE(file.Open(std::wstring(path.begin(), path.end()), error)) << error;
    EXPECT_EQ(file.Format().sampleRate, 16000);
    EXPECT_EQ(file.Format().channels, 2);
    EXPECT_EQ(file.FrameCount(), 1000u);
    // Three reads bring 999 frames and the fourth brings the one that is left.
    const std::vector<std::int16_t> samples = ReadAll(file, 333); // pieces that do not divide the length
    ASSERT_EQ(samples.size(), 2000u);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(samples[2 * i], i * 7 - 3000);
        ASSERT_EQ(samples[2 * i + 1], -i * 5);
    }
}

TEST(WaveFile, DataThatClaimsMoreThanTheFileHoldsIsReadAsFarAsItGoes) {
    test::TempFolder folder;
    const auto path = folder / "cut.wav";
    // The chunk claims 2000 bytes but holds 6, which are 3 frames of 2 bytes. FrameCount has to
    // follow what is there, not the claim.
    test::WriteFile(path,
                    Riff(FormatChunk(1, 1, 8000, 16) + Chunk("data", test::Samples16({1, 2, 3}), 2000)));
    WaveFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path.wstring(), error)) << error;
    EXPECT_EQ(file.FrameCount(), 3u);
    // One piece is larger than the whole data, so the first Read comes back short.
    EXPECT_THAT(ReadAll(file, 16), ElementsAreArray({1, 2, 3}));
}

TEST(WaveFile, FilesThatCannotBePlayedAreRefusedWithAReason) {
    const std::string pcm = FormatChunk(1, 1, 8000, 16);
    std::string badAlign = pcm;
    // The chunk's id and length take 8 bytes; tag, channels, rate and byte rate take 12 more. The
    // byte changed is thus the low one of the block align, which should be 2 for one channel of 16
    // bits.
    badAlign[8 + 12] = 5;
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // Each reason is matched as well as the refusal, so that a file turned down for some other
    // cause does not pass. The 12 in "other RIFF" is needed for the zero bytes in the literal.
    const Case cases[] = {
        {"empty", "", "not a RIFF WAVE"},
        {"other RIFF", std::string("RIFF\x04\x00\x00\x00AVI ", 12), "not a RIFF WAVE"},
        {"no chunks", Riff(""), "no format chunk"},
        {"no data", Riff(pcm), "no sound data"},
        {"data first", Riff(Chunk("data", "ab") + pcm), "before the format"},
        {"ADPCM", Riff(FormatChunk(2, 1, 8000, 4) + Chunk("data", "ab")), "not PCM"},
        {"no channels", Riff(FormatChunk(1, 0, 8000, 16) + Chunk("data", "ab")), "unplayable"},
        {"nine channels", Riff(FormatChunk(1, 9, 8000, 16) + Chunk("data", "ab")), "unplayable"},
        {"slow", Riff(FormatChunk(1, 1, 500, 16) + Chunk("data", "ab")), "unplayable"},
        {"12 bits", Riff(FormatChunk(1, 1, 8000, 12) + Chunk("data", "ab")), "unplayable"},
        {"block align", Riff(badAlign + Chunk("data", "ab")), "unplayable"},
        {"short format", Riff(Chunk("fmt ", "abcd") + Chunk("data", "ab")), "short format"},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        const auto path = folder / "bad.wav";
        test::WriteFile(path, c.bytes);
        WaveFile file;
        std::string error;
        EXPECT_FALSE(file.Open(path.wstring(), error)) << c.name;
        EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
        std::int16_t sample = 0;
        // After a failed Open, Read has to report the end of the data, even where the file itself
        // could be opened.
        EXPECT_EQ(file.Read(&sample, 1), 0u) << c.name;
    }
    WaveFile missing;
    std::string error;
    EXPECT_FALSE(missing.Open((folder / "missing.wav").wstring(), error));
    EXPECT_THAT(error, HasSubstr("cannot open"));
}

} // namespace
} // namespace mx
