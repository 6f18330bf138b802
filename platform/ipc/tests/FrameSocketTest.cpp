// Frames between the two ends of a pair: whole frames with the sender's real process id, every other packet
// refused without losing the frames after it, and the peer's end seen as such.
#include "platform/ipc/FrameSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace mx {
namespace {

class FrameSocketTest : public ::testing::Test {
protected:
    FrameSocketTest() { EXPECT_TRUE(MakeFrameSocketPair(ends)); }
    ~FrameSocketTest() override {
        for (int end : ends)
            if (end >= 0)
                close(end);
    }
    // -1 marks an end that is not open, so a test that closes one itself must put -1 back, or the
    // destructor would close the number a second time.
    int ends[2] = {-1, -1};
};

TEST_F(FrameSocketTest, AFrameArrivesWholeWithItsSendersId) {
    // The value needs more than 32 bits, so a field narrowed on the way would show.
    ASSERT_TRUE(SendFrame(ends[1], {2, 0x1234567890ABCDEFLL}));
    Frame frame;
    pid_t sender = -1;
    ASSERT_EQ(ReceiveFrame(ends[0], frame, &sender, 1000), ReceiveStatus::Received);
    EXPECT_EQ(frame.code, 2);
    EXPECT_EQ(frame.value, 0x1234567890ABCDEFLL);
    EXPECT_EQ(sender, getpid());
    // A second receive without waiting shows that the frame was one packet and left nothing
    // behind.
    EXPECT_EQ(ReceiveFrame(ends[0], frame, &sender, 0), ReceiveStatus::TimedOut);
}

TEST_F(FrameSocketTest, TheSenderIsTheWriterNotTheMakerOfThePair) {
    const pid_t child = fork();
    // The child leaves by _exit, so it runs neither the fixture's destructor nor the test
    // program's exit handlers.
    if (child == 0) {
        // The child claims to be its parent; the kernel says who it is.
        _exit(SendFrame(ends[1], {2, getppid()}) ? 0 : 1);
    }
    Frame frame;
    pid_t sender = 0;
    ASSERT_EQ(ReceiveFrame(ends[0], frame, &sender, 5000), ReceiveStatus::Received);
    EXPECT_EQ(sender, child);
    // The claim in the payload arrives unchanged, as the parent's id, while sender names the
    // child: the two are independent.
    EXPECT_EQ(frame.value, getpid());
    int status = 0;
    waitpid(child, &status, 0);
}

TEST_F(FrameSocketTest, PacketsOfAnotherSizeAreRefusedAndTheNextFrameStillArrives) {
    const std::uint8_t small[3] = {1, 2, 3};
    // The first 16 bytes of this packet would pass for the frame {1, 2} if the cut went unnoticed.
    const std::int64_t large[3] = {1, 2, 3};
    ASSERT_EQ(send(ends[1], small, sizeof small, 0), 3);
    ASSERT_EQ(send(ends[1], large, sizeof large, 0), 24);
    // An empty packet makes recvmsg return 0 just as a closed peer does; it must come out as
    // Malformed, since the peer is still there.
    ASSERT_EQ(send(ends[1], small, 0, 0), 0);
    ASSERT_TRUE(SendFrame(ends[1], {4, 1}));
    Frame frame;
    EXPECT_EQ(ReceiveFrame(ends[0], frame, nullptr, 1000), ReceiveStatus::Malformed);
    EXPECT_EQ(ReceiveFrame(ends[0], frame, nullptr, 1000), ReceiveStatus::Malformed);
    EXPECT_EQ(ReceiveFrame(ends[0], frame, nullptr, 1000), ReceiveStatus::Malformed);
    ASSERT_EQ(ReceiveFrame(ends[0], frame, nullptr, 1000), ReceiveStatus::Received);
    EXPECT_EQ(frame.code, 4);
}

TEST_F(FrameSocketTest, APeerThatGoesIsSeenOnBothSides) {
    close(ends[1]);
    ends[1] = -1;
    Frame frame;
    EXPECT_EQ(ReceiveFrame(ends[0], frame, nullptr, 1000), ReceiveStatus::Closed);
    // Without MSG_NOSIGNAL this send would raise SIGPIPE and end the whole test program.
    EXPECT_FALSE(SendFrame(ends[0], {1, 1}));
}

// Each refusal stops at a different check: the pipe is no socket, the stream pair is local but of
// the wrong type, -1 is turned away before any system call, and 987 is expected not to be open.
TEST_F(FrameSocketTest, OnlyALocalSequencedPacketSocketIsAFrameSocket) {
    EXPECT_TRUE(IsFrameSocket(ends[0]));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    EXPECT_FALSE(IsFrameSocket(pipeEnds[0]));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    int stream[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
    EXPECT_FALSE(IsFrameSocket(stream[0]));
    close(stream[0]);
    close(stream[1]);
    EXPECT_FALSE(IsFrameSocket(-1));
    EXPECT_FALSE(IsFrameSocket(987));
}

} // namespace
} // namespace mx
