// Frame intake on started cores: what the host and the engine get of a frame, the time text, the stop
// request, the child cores of two levels, "/stopavi", the result drawn into recorded frames and the recorded
// bytes. Frames are handed in by the test, beside a test camera whose own frames the host keeps from the
// framework.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "MxEngineEx/tests/support/VideoCore.h"

namespace {

using namespace videotest;

// A bottom-up DIB frame of one colour.
struct Frame {
    // Builds a header and pixel data that agree with each other; tests spoil one of them
    // afterwards to get a bad frame. Rows are padded to four bytes as in any DIB: 63 pixels of 24
    // bits are 1512 bits, which round up to 48 words of 32 bits, or 192 bytes.
    Frame(int width, int height, int bitsPerPixel, mx::BYTE fill = 0x40) {
        header.biSize = sizeof header;
        header.biWidth = width;
        header.biHeight = height;
        header.biBitCount = static_cast<mx::WORD>(bitsPerPixel);
        header.biPlanes = 1;
        const int row = (width * bitsPerPixel + 31) / 32 * 4;
        // A negative height would turn into a huge size when cast to size_t, so it is cut to 0 and
        // gives a frame without data.
        data.assign(static_cast<std::size_t>(std::max(row * height, 0)), fill);
    }
    long Size() const { return static_cast<long>(data.size()); }

    mx::BITMAPINFOHEADER header{};
    std::vector<mx::BYTE> data;
};

class FrameIntake : public VideoCoreTest {
protected:
    // The state is reset on both sides of a test, so nothing carries over in either direction. A
    // test's cores are locals of its body and are gone by the time the destructor resets.
    FrameIntake() { CMxExAppVideo::ResetProcessStateForTesting(); }
    ~FrameIntake() override { CMxExAppVideo::ResetProcessStateForTesting(); }

    // A started core whose camera runs (RGB24 frames) while its host keeps the camera's frames to itself.
    void Ready(VideoCore& core, bool camera = true) {
        // The host turns each frame down but still notes it, together with the busy count at that
        // moment, which the stop request test reads back. Both hooks are set before the start, so
        // no frame is met without them.
        core.base.accept = [](const unsigned char*) { return false; };
        core.base.busyOf = [&core] { return core.Video().videoBusy.load(); };
        ASSERT_TRUE(Start(core));
        if (camera) {
            core.Video().OpenDocument(L"*VIDEO:Cam A");
            ASSERT_TRUE(Eventually([&] { return core.base.FrameTimes().size() >= 2; }));
        }
        // Frames handed in during the hold would not show the normal path, so each test begins
        // after it.
        ASSERT_TRUE(Eventually([&] { return core.Hub().halt.load() == 0; })) << "the start-up hold ends";
    }
    // Calls the intake directly on the test's thread, so what it changes can be checked as soon as
    // it returns. The time is in seconds.
    static bool Feed(VideoCore& core, double t, Frame& frame) {
        return core.Video().ProcessVideoFrame(t, frame.data.data(), frame.Size(), &frame.header);
    }
    static int EngineFrames(VideoCore& core) { return core.Hub().engine.GetI1(MX_VAR_NFRAME_IN); }
};

TEST_F(FrameIntake, OnlyRgb24FramesGetATimeTextAndReachTheEngine) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore core;
    Ready(core, false);
    Frame frame(64, 48, 24);
    EXPECT_FALSE(Feed(core, 2.0, frame));
    EXPECT_EQ(core.base.Inputs().size(), 1u) << "the host hears of a frame of another kind";
    mx::Image copy;
    EXPECT_TRUE(core.Video().CopyCurrentPicture(copy));
    EXPECT_EQ(copy.Width(), 64);
    EXPECT_EQ(core.Video().TimeText(), L"") << "no camera delivers RGB24 yet";
    EXPECT_EQ(core.Video().lastVideoTime.load(), -1.0);

    core.Video().OpenDocument(L"*VIDEO:Cam A");
    ASSERT_TRUE(Eventually([&] { return core.base.FrameTimes().size() >= 2; }));
    // The text depends on what the camera delivers and not on the frame at hand: the 24-bit frame
    // above got none, while this 32-bit one does now that RGB24 frames have come from the camera.
    Frame rgb32(64, 48, 32);
    Feed(core, 3.0, rgb32);
    EXPECT_EQ(core.Video().TimeText(), L"00:03");
    // The engine's count is given 200 ms to move, since a zero read at once would prove little.
    Pump(200);
    EXPECT_EQ(EngineFrames(core), 0) << "a 32-bit frame gives no engine image";
    for (int i = 0; i < 3; ++i)
        Feed(core, 4.0 + i, frame);
    EXPECT_TRUE(Eventually([&] { return EngineFrames(core) > 0; }));

    struct Case {
        double t;
        const wchar_t* text;
    };
    // The text rounds to the nearest second, so 4.6 gives 00:05. Hours appear from 3600 seconds
    // and days from 86400: 90005 is 86400 + 3600 + 5, which gives 1:01:00:05. At 86405 the hours
    // are zero but stay in the text once there is a day.
    for (const Case& c : {Case{5.0, L"00:05"}, Case{4.6, L"00:05"}, Case{3605.0, L"01:00:05"},
                          Case{90005.0, L"1:01:00:05"}, Case{86405.0, L"1:00:00:05"}}) {
        Feed(core, c.t, frame);
        EXPECT_EQ(core.Video().TimeText(), c.text) << c.t;
    }
}

TEST_F(FrameIntake, FramesTheirHeadersDoNotDescribeAreRefused) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore core;
    Ready(core);
    Frame zeroWidth(0, 48, 24);
    Frame negative(64, -48, 24);
    // A padded row takes 192 bytes, so 48 rows need 9216. The resize below leaves 63 * 3 * 48 =
    // 9072, which is 144 too few, although the header itself is valid.
    Frame shortRows(63, 48, 24);
    shortRows.data.resize(63 * 3 * 48); // rows unpadded: fewer bytes than the padded rows need
    for (Frame* frame : {&zeroWidth, &negative, &shortRows})
        EXPECT_FALSE(Feed(core, 1.0, *frame));
    EXPECT_FALSE(core.Video().ProcessVideoFrame(1.0, nullptr, 0, nullptr)) << "no header";
    // A refused frame must leave no trace: the host does not hear of it and the recorded bytes do
    // not grow.
    EXPECT_TRUE(core.base.Inputs().empty());
    EXPECT_EQ(core.Video().recordedBytes.load(), 0u);
}

TEST_F(FrameIntake, AStopRequestLeavesTheBusyCountAndTheCaptureModeAlone) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore core;
    Ready(core);
    CMxEngine21& engine = core.Hub().engine;
    Frame frame(64, 48, 24);
    // The 7 is a marker. A frame that is taken in while nothing captures sets the mode to 0, so a
    // 7 that is still there shows the frame was turned away before that step.
    engine.PutI1(MX_MODE_CAPTURE, 7);
    engine.PutI1(MX_VAR_STOP_RQST, 1);
    EXPECT_FALSE(Feed(core, 1.0, frame));
    EXPECT_EQ(engine.GetI1(MX_MODE_CAPTURE), 7);
    EXPECT_TRUE(core.base.Inputs().empty());
    engine.PutI1(MX_VAR_STOP_RQST, 0);
    Feed(core, 1.0, frame);
    EXPECT_EQ(engine.GetI1(MX_MODE_CAPTURE), 0) << "not capturing";
    ASSERT_EQ(core.base.Inputs().size(), 1u);
    // The busy value was noted by the host during the call, through the hook set in Ready. The
    // count is back at 0 once the call has returned.
    EXPECT_EQ(core.base.Inputs()[0].busy, 1) << "busy while the host hears of it";
    EXPECT_EQ(core.Video().videoBusy.load(), 0);
}

TEST_F(FrameIntake, ChildrenOfTwoLevelsGetEveryFrameBeforeTheCallReturns) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore parent({}, 0);
    VideoCore child({}, 1);
    VideoCore grandchild({}, 2);
    // The chain is linked before any of the cores starts, and they are started from the parent
    // down.
    child.facade.SetParent(&parent.facade);
    grandchild.facade.SetParent(&child.facade);
    Ready(parent);
    Ready(child, false);
    Ready(grandchild, false);
    EXPECT_EQ(child.Window(), parent.Window()) << "a child uses its parent's window";
    // The grandchild is slow: the parent's call still waits for it.
    grandchild.base.accept = [](const unsigned char*) {
        // The checks follow straight after each call, so a parent that did not wait for this sleep
        // would be caught with a frame missing. Returning true replaces the refusal set in Ready.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
    };
    // The camera is stopped before the lists are cleared. In the other order one of its late
    // frames could slip in and upset the counts of handed-in frames.
    parent.Video().StopVideo();
    parent.base.Clear();
    child.base.Clear();
    grandchild.base.Clear();
    Frame frame(64, 48, 24);
    for (int i = 1; i <= 5; ++i) {
        parent.Video().OnVideoFrame(i, frame.data.data(), frame.Size(), &frame.header);
        EXPECT_EQ(child.base.FrameTimes().size(), static_cast<std::size_t>(i));
        EXPECT_EQ(grandchild.base.FrameTimes().size(), static_cast<std::size_t>(i));
    }
    EXPECT_EQ(grandchild.base.FrameTimes(), parent.base.FrameTimes());
    EXPECT_EQ(grandchild.base.Inputs().size(), 5u) << "the grandchild's engine had them";
    const std::thread::id here = std::this_thread::get_id();
    // Each level works on a thread of its own: the parent on the caller's, the child on a second
    // and the grandchild on a third.
    EXPECT_EQ(parent.base.FrameThreads()[0], here) << "the parent's host is called on the calling thread";
    EXPECT_NE(child.base.FrameThreads()[0], here);
    EXPECT_NE(grandchild.base.FrameThreads()[0], child.base.FrameThreads()[0]);
}

TEST_F(FrameIntake, StopAviAsksTheHostOnceToCloseWhenTheFileStartsAgainThenHolds) {
    SetTestDevices({LiveCamera("Cam A")});
    TestCapWnd capture; // a file that plays; made before the core, which asks it until its stop
    VideoCore core({L"/stopavi"});
    Ready(core);
    // The answers are set before the core gets the window, so it never sees this capture window as
    // one that is not playing.
    capture.Change([](TestCapWnd::Answers& answers) { answers.playingFile = answers.previewing = true; });
    core.Video().SetCapWndForTesting(&capture);
    Frame frame(64, 48, 24);
    for (double t : {1.0, 2.0, 3.0})
        Feed(core, t, frame);
    EXPECT_EQ(core.base.closeRequests.load(), 0);
    // The time falls from 3.0 to 0.5, which is how a file that starts again is recognised.
    EXPECT_FALSE(Feed(core, 0.5, frame));
    EXPECT_EQ(core.base.closeRequests.load(), 1);
    const std::size_t heard = core.base.Inputs().size();
    // These times rise, fall back again and pass the old highest of 3.0. None of them lifts the
    // hold or asks for a second close.
    for (double t : {0.6, 0.1, 4.0})
        EXPECT_FALSE(Feed(core, t, frame));
    EXPECT_EQ(core.base.closeRequests.load(), 1);
    EXPECT_EQ(core.base.Inputs().size(), heard) << "frames are held";
    core.Video().SetCapWndForTesting(nullptr);
}

TEST_F(FrameIntake, TheResultIsCentredOnBlackWhenSmallerAndNotDrawnWhenLarger) {
    SetTestDevices({LiveCamera("Cam A")});
    TestCapWnd capture; // made before the core, which asks it until its stop
    VideoCore core;
    Ready(core);
    CMxEngine21& engine = core.Hub().engine;
    // The result to draw is number 2, and the result mode must contain the bit of value 2 for it
    // to count as shown. Modes 2 and 3 do, mode 1 does not.
    core.Video().resultId.store(2);
    engine.PutI1(MX_MODE_RESULT, 2);
    std::vector<std::uint32_t> small(4 * 2);
    // Every pixel has its own value and three different colour bytes, from 0x010203 to 0x081018,
    // so a shifted pixel or swapped channels would show. The top byte is set to check that it does
    // not reach the frame.
    for (std::size_t i = 0; i < small.size(); ++i)
        small[i] = 0xFF000000u | static_cast<std::uint32_t>(0x010203 * (i + 1));
    // Only the width of 10 exceeds the frame's 8; the height of 4 fits. One side too large is
    // enough for a refusal.
    std::vector<std::uint32_t> large(10 * 4, 0x00112233);
    Frame frame(8, 4, 24, 0xAB);

    EXPECT_FALSE(core.Video().DrawResultIntoFrame(frame.data.data(), 8, 4, 24)) << "not capturing";
    // A capture that runs.
    capture.Change([](TestCapWnd::Answers& answers) { answers.capturing = true; });
    core.Video().SetCapWndForTesting(&capture);
    engine.SetResultPtr(2, large.data(), 10, 4, false);
    EXPECT_FALSE(core.Video().DrawResultIntoFrame(frame.data.data(), 8, 4, 24));
    EXPECT_TRUE(std::all_of(frame.data.begin(), frame.data.end(), [](mx::BYTE b) { return b == 0xAB; }));

    // The main window's result images register their own buffers when the results shown change: the
    // test's buffer goes in after each change.
    engine.SetResultPtr(2, small.data(), 4, 2, false);
    EXPECT_FALSE(core.Video().DrawResultIntoFrame(frame.data.data(), 8, 4, 32)) << "only 24-bit frames";
    engine.PutI1(MX_MODE_RESULT, 1);
    engine.SetResultPtr(2, small.data(), 4, 2, false);
    EXPECT_FALSE(core.Video().DrawResultIntoFrame(frame.data.data(), 8, 4, 24)) << "not a result shown";
    engine.PutI1(MX_MODE_RESULT, 3);
    engine.SetResultPtr(2, small.data(), 4, 2, false);
    ASSERT_TRUE(core.Video().DrawResultIntoFrame(frame.data.data(), 8, 4, 24));
    // The margins are (8 - 4) / 2 = 2 columns and (4 - 2) / 2 = 1 row, so the result covers x 2 to
    // 5 and y 1 to 2, with black around it. At x 3, y 2 the expected pixel is small[5], 0x060C12,
    // stored as the bytes 12, 0C, 06. Eight pixels fill 24 bytes, so the rows have no padding.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const mx::BYTE* pixel = frame.data.data() + y * 24 + x * 3;
            std::uint32_t expected = 0;
            if (y >= 1 && y <= 2 && x >= 2 && x <= 5)
                expected = small[static_cast<std::size_t>((y - 1) * 4 + (x - 2))] & 0xFFFFFF;
            EXPECT_EQ(pixel[0] | pixel[1] << 8 | pixel[2] << 16, static_cast<int>(expected)) << x << "," << y;
        }
    }
    // The engine holds a bare pointer to a vector that is destroyed before the core, so the
    // pointer is withdrawn first.
    engine.SetResultPtr(2, nullptr, 0, 0, false);
    core.Video().SetCapWndForTesting(nullptr);
}

TEST_F(FrameIntake, TimeZeroRestartsTheRecordedBytes) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore core;
    Ready(core);
    Frame frame(64, 48, 24);
    Feed(core, 1.0, frame);
    Feed(core, 2.0, frame);
    // The bytes are counted from the frames alone, as no recording runs here. Two frames of 64 *
    // 48 = 3072 pixels make 6144.
    EXPECT_EQ(core.Video().recordedBytes.load(), 2u * 64 * 48) << "one byte a pixel for the 8-bit recording";
    Feed(core, 0.0, frame);
    // The frame at time zero clears the count and is then counted itself, which leaves 3072 and
    // not 0.
    EXPECT_EQ(core.Video().recordedBytes.load(), 64u * 48);
    core.Video().captureRGB8.store(0);
    Feed(core, 0.0, frame);
    // Without the 8-bit setting a pixel counts three bytes, so the same frame gives 9216.
    EXPECT_EQ(core.Video().recordedBytes.load(), 64u * 48 * 3);
}

} // namespace
