// The sonification's output on the silent back end: each push asks for one block, which then plays without a
// gap until the next; time comes from a manual clock, so every block played can be counted.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/sound/CMXSoundOutBase.h"
#include "platform/sound/tests/SoundTestSupport.h"

namespace mx {
namespace {

// Blocks of 220 samples, each sample the number of the block.
class CountingOutput : public CMXSoundOutBase {
public:
    // The output has to end here, while this class still exists: once the base destructor runs,
    // the FillBlock override and the counters below are already gone.
    ~CountingOutput() override { Stop(); }

    // On return, size holds the filled length in bytes, not samples: 220 samples of 2 bytes make
    // 440. A false return leaves samples and size untouched.
    bool FillBlock(std::int16_t* samples, std::int32_t* size) override {
        roomSeen = *size;
        const int block = ++blocks;
        // Stops the output from within its own callback. With answer still true, the block is
        // filled and true returned even after the Stop.
        if (stopInside)
            Stop();
        if (!answer)
            return false;
        for (int i = 0; i < 220; ++i)
            samples[i] = static_cast<std::int16_t>(block);
        *size = 440;
        return true;
    }

    // Atomic because the thread that plays runs FillBlock while the test changes the switches and
    // polls the counts.
    std::atomic<int> blocks{0};
    std::atomic<std::int32_t> roomSeen{0};
    std::atomic<bool> answer{true};
    std::atomic<bool> stopInside{false};
};

class SoundOut : public ::testing::Test {
protected:
    // Looks at the newest output only, so it needs a Start that has opened one, and after a
    // restart it counts from the new output.
    std::uint64_t Writes() { return SilentOutputs().back().writes; }

    // The order matters: output is declared last and so destroyed first, which lets its Stop run
    // while the manual clock and the silent back end are still in place.
    test::ManualClockScope clock;
    test::SilentSound silent;
    CountingOutput output;
};

TEST_F(SoundOut, EachPushAsksForOneBlockThatPlaysUntilTheNext) {
    EXPECT_FALSE(output.PushSound()) << "not started";
    ASSERT_TRUE(output.Start(nullptr));
    EXPECT_TRUE(output.IsStarted());
    EXPECT_TRUE(output.Start(nullptr));
    EXPECT_EQ(SilentOutputs().size(), 1u) << "a second Start opens nothing";
    EXPECT_EQ(SilentOutputs()[0].format.sampleRate, CMXSoundOutBase::kSampleRate);

    ASSERT_TRUE(output.PushSound());
    ASSERT_TRUE(test::Eventually([&] { return output.blocks == 1 && Writes() == 1; }));
    EXPECT_EQ(output.roomSeen, 8192);
    EXPECT_EQ(SilentOutputs()[0].lastWrite, std::vector<std::int16_t>(220, 1));
    // 220 samples take 10 ms: every 10 ms the same block goes out again.
    for (std::uint64_t expected = 2; expected <= 4; ++expected) {
        // The clock may move only once the playing thread waits on it; a step made earlier would
        // be lost to a wait that begins after it.
        clock.AwaitWaiters(1);
        clock.clock.AdvanceMs(10);
        ASSERT_TRUE(test::Eventually([&] { return Writes() == expected; }));
    }
    // Three repeats went out without another call of FillBlock.
    EXPECT_EQ(output.blocks, 1);

    ASSERT_TRUE(output.PushSound());
    clock.AwaitWaiters(1);
    clock.clock.AdvanceMs(10);
    // The fifth write is the first of block 2, after one first play and three repeats of block 1.
    ASSERT_TRUE(test::Eventually([&] { return output.blocks == 2 && Writes() == 5; }));
    EXPECT_EQ(SilentOutputs()[0].lastWrite, std::vector<std::int16_t>(220, 2));
}

TEST_F(SoundOut, NoBlockMeansSilenceUntilTheNextPush) {
    ASSERT_TRUE(output.Start(nullptr));
    output.answer = false;
    ASSERT_TRUE(output.PushSound());
    ASSERT_TRUE(test::Eventually([&] { return output.blocks == 1; }));
    // Long enough for ten blocks of 10 ms, had there been one to repeat.
    clock.clock.AdvanceMs(100);
    EXPECT_EQ(Writes(), 0u);
    output.answer = true;
    ASSERT_TRUE(output.PushSound());
    ASSERT_TRUE(test::Eventually([&] { return Writes() == 1; }));
}

TEST_F(SoundOut, StopEndsTheOutputAndStartOpensItAgain) {
    ASSERT_TRUE(output.Start(nullptr));
    ASSERT_TRUE(output.PushSound());
    ASSERT_TRUE(test::Eventually([&] { return Writes() == 1; }));
    clock.AwaitWaiters(1);
    output.Stop();
    EXPECT_FALSE(output.IsStarted());
    EXPECT_TRUE(SilentOutputs()[0].interrupted);
    EXPECT_FALSE(output.PushSound());
    output.Stop();
    ASSERT_TRUE(output.Start(nullptr));
    // The restart opens a second output instead of reviving the first, so the writes are looked up
    // at index 1 below.
    EXPECT_EQ(SilentOutputs().size(), 2u);
    ASSERT_TRUE(output.PushSound());
    ASSERT_TRUE(test::Eventually([&] { return SilentOutputs()[1].writes == 1; }));
}

TEST_F(SoundOut, AStopFromInsideFillBlockEndsTheOutputWithoutHanging) {
    ASSERT_TRUE(output.Start(nullptr));
    output.stopInside = true;
    ASSERT_TRUE(output.PushSound());
    ASSERT_TRUE(test::Eventually([&] { return !output.IsStarted(); }));
    output.stopInside = false;
    ASSERT_TRUE(output.Start(nullptr));
    ASSERT_TRUE(output.PushSound());
    // The count goes on from the block that called Stop, so 2 means that the restarted output
    // asked for one.
    ASSERT_TRUE(test::Eventually([&] { return output.blocks == 2; }));
}

TEST_F(SoundOut, AnOutputThatCannotOpenDoesNotStart) {
    SetSoundBackend(SoundBackend::Alsa);
    // The destructor of silent sets the device back to "default", so this name does not reach
    // later tests.
    SetAlsaDevice("mx_no_such_device");
    EXPECT_FALSE(output.Start(nullptr));
    EXPECT_FALSE(output.IsStarted());
    EXPECT_FALSE(output.PushSound());
}

} // namespace
} // namespace mx
