// Sound files, tones and beeps on the silent output (time from a manual clock), and a real ALSA device: the
// null device of ALSA itself, which plays into nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/tests/TempFolder.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/sound/tests/SoundTestSupport.h"

namespace mx {
namespace {

using ::testing::HasSubstr;

// Starts tones, files and beeps through the player's free functions and judges them by the records
// the silent outputs leave: format, frames, last write, drained or interrupted. A sound plays on
// its own thread, so a test starts it, moves the manual clock with PlayOut until LastDone holds,
// and then reads the records. Tests that need a sound caught in the middle call AwaitWaiters
// first. SignChanges estimates a tone's pitch from neighbouring samples of different sign, with
// zero counted as positive. The ALSA test at the end does without the fixture and runs in real
// time.
int SignChanges(const std::vector<std::int16_t>& samples) {
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0);
    return changes;
}

class Playing : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so a sound still playing ends while the manual clock
    // and the silent back end exist.
    ~Playing() override { StopSound(); }

    // True once the newest output has either played to its end or been cut off. It is false while
    // no output is recorded, so PlayOut can poll it from the start.
    bool LastDone() {
        const auto outputs = SilentOutputs();
        return !outputs.empty() && (outputs.back().drained || outputs.back().interrupted);
    }

    test::ManualClockScope clock;
    test::SilentSound silent;
};

TEST_F(Playing, ATonePlaysInTheBackgroundForItsDuration) {
    ASSERT_TRUE(PlayTone(1000, 100, PlayMode::Background));
    ASSERT_TRUE(test::PlayOut(clock, [&] { return LastDone(); }));
    const auto outputs = SilentOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].format.sampleRate, 22050);
    EXPECT_EQ(outputs[0].format.channels, 1);
    // 100 ms at 22050 Hz.
    EXPECT_EQ(outputs[0].frames, 2205u);
    EXPECT_TRUE(outputs[0].drained);
    EXPECT_FALSE(outputs[0].interrupted);
    // A 1000 Hz sine crosses zero twice a millisecond.
    const auto& piece = outputs[0].lastWrite;
    // The expected count follows from the length of the last piece, whatever that is: 441 samples
    // last 20 ms and should give about 40 changes. The tolerance of 2 covers a piece that begins
    // or ends near a crossing.
    const double ms = piece.size() * 1000.0 / 22050;
    EXPECT_NEAR(SignChanges(piece), 2 * ms, 2);
}

TEST_F(Playing, WaitingForASoundReturnsWhenItHasPlayed) {
    bool played = false;
    // PlayMode::Wait blocks its caller until the sound has played, so it needs a thread of its
    // own; this one has to stay free to move the clock.
    std::thread player([&] { played = PlayTone(440, 60, PlayMode::Wait); });
    ASSERT_TRUE(test::PlayOut(clock, [&] { return LastDone(); }));
    // Only after the join may played be read, since the other thread writes it.
    player.join();
    EXPECT_TRUE(played);
    EXPECT_EQ(SilentOutputs().back().frames, 22050u * 60 / 1000);
}

TEST_F(Playing, ANewSoundOrStopSoundEndsTheOneThatPlays) {
    ASSERT_TRUE(PlayTone(440, 10000, PlayMode::Background));
    // Makes sure that the first tone is under way before the second replaces it.
    clock.AwaitWaiters(1);
    ASSERT_TRUE(PlayTone(880, 20, PlayMode::Background));
    ASSERT_TRUE(test::PlayOut(clock, [&] { return LastDone(); }));
    auto outputs = SilentOutputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_TRUE(outputs[0].interrupted);
    // The full tone would be 220500 frames; fewer than 22050 means that it was cut within its
    // first second.
    EXPECT_LT(outputs[0].frames, 22050u);
    EXPECT_TRUE(outputs[1].drained);

    ASSERT_TRUE(PlayTone(440, 10000, PlayMode::Background));
    clock.AwaitWaiters(1);
    StopSound();
    EXPECT_TRUE(SilentOutputs().back().interrupted);
    StopSound(); // nothing plays: nothing happens
}

TEST_F(Playing, SoundFilesPlayWithTheirOwnFormat) {
    test::TempFolder folder;
    std::vector<std::int16_t> samples;
    // 1600 interleaved values make 800 stereo frames. They rise from -800 to 799, so each value
    // occurs once and the last one proves that the end of the file was played.
    for (int i = 0; i < 1600; ++i)
        samples.push_back(static_cast<std::int16_t>(i - 800));
    const auto path = folder / "alarm_1.wav";
    test::WriteFile(
        path, test::Riff(test::FormatChunk(1, 2, 8000, 16) + test::Chunk("data", test::Samples16(samples))));
    ASSERT_TRUE(PlaySoundFile(path.wstring(), PlayMode::Background));
    ASSERT_TRUE(test::PlayOut(clock, [&] { return LastDone(); }));
    const auto output = SilentOutputs().back();
    EXPECT_EQ(output.format.sampleRate, 8000);
    EXPECT_EQ(output.format.channels, 2);
    EXPECT_EQ(output.frames, 800u);
    ASSERT_FALSE(output.lastWrite.empty());
    EXPECT_EQ(output.lastWrite.back(), 799) << "the file's last sample came last";
}

TEST_F(Playing, AFileThatCannotPlayLeavesTheSoundThatPlays) {
    ASSERT_TRUE(PlayTone(440, 10000, PlayMode::Background));
    clock.AwaitWaiters(1);
    std::string error;
    // Nobody moves the clock from here on, so a PlayMode::Wait call can return only because it is
    // refused before anything plays.
    EXPECT_FALSE(PlaySoundFile(L"/no/such/alarm.wav", PlayMode::Wait, &error));
    EXPECT_THAT(error, HasSubstr("alarm.wav"));
    EXPECT_FALSE(SilentOutputs().back().interrupted);
    EXPECT_FALSE(PlayTone(5, 100, PlayMode::Wait, &error));
    EXPECT_FALSE(PlayTone(440, -1, PlayMode::Wait, &error));
    // Still the one output of the first tone: the refused calls opened none.
    EXPECT_EQ(SilentOutputs().size(), 1u);
}

TEST_F(Playing, BeepsDependOnTheMessageBoxIcon) {
    struct Case {
        UINT type;
        std::uint64_t frames;
    };
    // The frames are the length of each beep at 22050 Hz: 120 ms give 2646, 300 ms give 6615 and
    // 200 ms give 4410.
    const Case cases[] = {
        {0xFFFFFFFF, 22050 * 120 / 1000}, {0x10, 22050 * 300 / 1000}, {0x30, 22050 * 200 / 1000}};
    for (const Case& c : cases) {
        ASSERT_TRUE(PlayMessageBeep(c.type));
        ASSERT_TRUE(test::PlayOut(clock, [&] { return LastDone(); }));
        EXPECT_EQ(SilentOutputs().back().frames, c.frames) << c.type;
    }
}

// Uses neither the manual clock nor SilentSound, so the back end is chosen here and the device
// name put back by hand at the end.
TEST(AlsaSound, PlaysIntoAlsasNullDeviceAndNamesADeviceThatIsMissing) {
    SetSoundBackend(SoundBackend::Alsa);
    SetAlsaDevice("null");
    std::string error;
    EXPECT_TRUE(PlayTone(440, 30, PlayMode::Wait, &error)) << error;
    SetAlsaDevice("mx_no_such_device");
    EXPECT_FALSE(PlayTone(440, 30, PlayMode::Wait, &error));
    EXPECT_THAT(error, HasSubstr("mx_no_such_device"));
    SetAlsaDevice("default");
    StopSound(); // joins the thread that played
}

} // namespace
} // namespace mx
