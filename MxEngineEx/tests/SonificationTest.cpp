// The sonification on the silent sound output: amplitudes from the histogram's bins, the block of one
// period scaled to its peak, silence, the sound mode's stop and restart, and a tone of 100 blocks written as
// a WAVE file that ffprobe and numpy read back.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/views/CMXSoundOut.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/sound/SoundOutput.h"

namespace {

using Block = std::array<std::int16_t, CMXSoundOut::kBlockSamples>;

// Runs a command and returns what it printed, without trailing newlines. Error output is merged
// in, so a tool that is missing or fails shows its message in the failed comparison. The exit
// status is not looked at, and a pipe that cannot be opened gives an empty text.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[512];
    // The buffer is appended by length, not as a terminated string, until a read returns nothing.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    pclose(pipe);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// 16-bit mono PCM at the output's rate.
void WriteWave(const std::string& path, const std::vector<std::int16_t>& samples) {
    // Copies the bytes as they lie in memory. WAVE fields are little-endian, so this gives the
    // right order on a little-endian machine.
    const auto u32 = [](std::ofstream& out, std::uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [](std::ofstream& out, std::uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    std::ofstream out(path, std::ios::binary);
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts what follows its own field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data header, then the samples. For 22000 samples that is 36 + 44000.
    u32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    // Sixteen bytes of format follow: PCM, one channel, the sample rate, the bytes per second
    // (rate times 2), 2 bytes per sample and 16 bits.
    u32(out, 16);
    u16(out, 1);
    u16(out, 1);
    u32(out, mx::CMXSoundOutBase::kSampleRate);
    u32(out, mx::CMXSoundOutBase::kSampleRate * 2);
    u16(out, 2);
    u16(out, 16);
    out.write("data", 4);
    u32(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

class Sonification : public ::testing::Test {
protected:
    // The silent backend is set once the members exist, which is early enough because the output
    // starts with the first PushSpectrum and not with the construction of `sound`.
    Sonification() { mx::SetSoundBackend(mx::SoundBackend::Silent); }
    // Stops the output while `sound`, `hub` and `facade` are still alive, since members are
    // destroyed after this body.
    ~Sonification() override { sound.Stop(); }

    // Fetches one block as the output would. The size goes in as 8192 and comes back as the bytes
    // written: 220 samples of 2 bytes are 440.
    Block Fill() {
        Block block{};
        std::int32_t size = 8192;
        EXPECT_TRUE(sound.FillBlock(block.data(), &size));
        EXPECT_EQ(size, 440);
        return block;
    }

    CMxEngineExNS::CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMXSoundOut sound{&hub};
    std::array<int, 256> bins{};
};

TEST_F(Sonification, FourBinsMakeAHarmonicScaledToOneHundred) {
    // Four neighbouring bins feed one harmonic: 0 to 3 the first, 4 to 7 the second and so on. The
    // strongest harmonic is scaled to 100.
    std::fill(bins.begin(), bins.begin() + 4, 100);
    ASSERT_TRUE(sound.PushSpectrum(bins.data()));
    EXPECT_TRUE(sound.IsStarted()) << "the first histogram starts the output";
    CMXSoundOut::Amplitudes amplitudes = sound.CurrentAmplitudes();
    EXPECT_EQ(amplitudes[0], 100);
    EXPECT_TRUE(std::all_of(amplitudes.begin() + 1, amplitudes.end(), [](int a) { return a == 0; }));

    // One sine over the block, at the peak of 30000.
    const Block block = Fill();
    EXPECT_EQ(*std::max_element(block.begin(), block.end()), 30000);
    EXPECT_EQ(*std::min_element(block.begin(), block.end()), -30000);
    // The reference sine has a period of 220 samples, so one block is exactly one period. At i =
    // 55 it reaches 30000; the tolerance of 25 is less than a thousandth of that.
    for (int i = 0; i < CMXSoundOut::kBlockSamples; ++i)
        EXPECT_NEAR(block[static_cast<std::size_t>(i)], 30000 * std::sin(2 * std::numbers::pi * i / 220.0),
                    25)
            << i;

    bins.fill(0);
    // Second harmonic from bins of 8, third from bins of 4: the larger becomes 100 and the other
    // 50. The first is 0 again, so nothing of the previous histogram is left.
    std::fill(bins.begin() + 4, bins.begin() + 8, 8);
    std::fill(bins.begin() + 8, bins.begin() + 12, 4);
    ASSERT_TRUE(sound.PushSpectrum(bins.data()));
    amplitudes = sound.CurrentAmplitudes();
    EXPECT_EQ(amplitudes[0], 0);
    EXPECT_EQ(amplitudes[1], 100);
    EXPECT_EQ(amplitudes[2], 50);
    EXPECT_EQ(amplitudes[3], 0);
}

TEST_F(Sonification, SilenceKeepsTheOutputRunningAndTheSoundModeStopsIt) {
    // A null histogram means silence, yet it still starts the output, which then delivers blocks
    // of zeros.
    ASSERT_TRUE(sound.PushSpectrum(nullptr));
    EXPECT_TRUE(sound.IsStarted());
    const Block silent = Fill();
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t s) { return s == 0; }));
    // The bins are all zero here, so there is no peak to scale to, and the block must still come
    // out as zeros.
    ASSERT_TRUE(sound.PushSpectrum(bins.data()));
    const Block zeros = Fill();
    EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](std::int16_t s) { return s == 0; }))
        << "a histogram of zeros is silence too";

    // The size is only set when asked.
    Block block{};
    // A size of 0 stays 0, but the block is filled all the same.
    std::int32_t none = 0;
    // Bins of 1 reach the same peak of 30000 as bins of 100 do: loudness follows the shape of the
    // histogram, not its height.
    std::fill(bins.begin(), bins.begin() + 4, 1);
    sound.PushSpectrum(bins.data());
    EXPECT_TRUE(sound.FillBlock(block.data(), &none));
    EXPECT_EQ(none, 0);
    EXPECT_EQ(*std::max_element(block.begin(), block.end()), 30000);

    // The variable alone does not stop the output; the event with its id does, in the next line.
    hub.Var().PutVar(10075, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    sound.OnSoundMode(10075);
    EXPECT_FALSE(sound.IsStarted());
    sound.OnSoundMode(10076);
    EXPECT_FALSE(sound.IsStarted()) << "other ids are not the sound mode";
    // The mode variable is still 0 at this point. PushSpectrum does not ask for it, so keeping
    // spectra away in the wrong mode is up to the caller.
    ASSERT_TRUE(sound.PushSpectrum(bins.data()));
    EXPECT_TRUE(sound.IsStarted()) << "the next histogram starts it again";
    hub.Var().PutVar(10075, 0, mx::Variant::Int(mx::VT_INT, 3), 1);
    sound.OnSoundMode(10075);
    EXPECT_TRUE(sound.IsStarted());
    EXPECT_EQ(sound.CurrentAmplitudes()[0], 0) << "a new mode waits in silence for its histogram";
}

TEST_F(Sonification, NothingSoundsWhileTheHubStops) {
    // With the hub stopping, both ends refuse: a histogram neither is taken nor starts the output,
    // and a block is not filled.
    hub.stopping.store(true);
    std::fill(bins.begin(), bins.begin() + 4, 100);
    EXPECT_FALSE(sound.PushSpectrum(bins.data()));
    EXPECT_FALSE(sound.IsStarted());
    Block block{};
    std::int32_t size = 8192;
    EXPECT_FALSE(sound.FillBlock(block.data(), &size));
    hub.stopping.store(false);
}

TEST_F(Sonification, AHundredBlocksAreAToneOfTheBlocksPeriod) {
    std::fill(bins.begin(), bins.begin() + 4, 100);
    // Bins 8 to 11 are the third harmonic, at 40 against the 100 of the first, which gives the
    // analysis below a second peak to find.
    std::fill(bins.begin() + 8, bins.begin() + 12, 40);
    ASSERT_TRUE(sound.PushSpectrum(bins.data()));
    std::vector<std::int16_t> samples;
    // Each block holds whole periods of its harmonics, so the blocks join without a jump. 100 of
    // them make 22000 samples.
    for (int n = 0; n < 100; ++n) {
        const Block block = Fill();
        samples.insert(samples.end(), block.begin(), block.end());
    }
    mx::test::TempFolder folder;
    const std::string wave = (folder / "tone.wav").string();
    WriteWave(wave, samples);

    // The duration is counted in samples, so 22000 confirms that the header's sizes agree with the
    // data.
    EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=duration_ts,channels,sample_fmt,sample_rate -of "
                    "default=noprint_wrappers=1 '" +
                    wave + "'"),
              "sample_fmt=s16\nsample_rate=22050\nchannels=1\nduration_ts=22000");
    // Prints the strongest frequency, the largest sample and the second strongest bin. The search
    // for the strongest leaves out bin 0, the constant part, and adds 1 to get the index back: bin
    // 100 * 22050 / 22000 is 100.227 Hz.
    const std::string analysis = Shell(
        "/usr/bin/python3 -c \"import sys, wave, numpy\n"
        "w = wave.open(sys.argv[1])\n"
        "s = numpy.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float)\n"
        "f = numpy.abs(numpy.fft.rfft(s))\n"
        "k = int(numpy.argmax(f[1:])) + 1\n"
        "print('%.3f %d %d' % (k * w.getframerate() / len(s), int(s.max()), int(numpy.argsort(f)[-2])))\" '" +
        wave + "'");
    // The fundamental of 22050 / 220 Hz (bin 100 of 22000 samples), then the third harmonic (bin 300).
    EXPECT_EQ(analysis, "100.227 30000 300");
}

} // namespace
