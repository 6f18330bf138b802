// The camera stream's frame sink (crop bands, nearest-neighbour scaling, row order and stride of each
// reader, the throttle) and its samples (times, discontinuities, the frame they carry).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "IpCamSource/CIpCamSourceStream.h"
#include "IpCamSource/CRTPCamera.h"
#include "IpCamSource/CRTSPCameraOCV.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using ipcam::CropAndScale;
using ipcam::OutputFrame;
using ipcam::PictureLayout;

// A picture whose pixel at column x, row y (from the top) is (B, G, R) = (x, y, 0x80), laid out as a reader
// lays it out, in a buffer of exactly its size.
std::vector<std::uint8_t> Picture(int width, int height, PictureLayout layout) {
    std::vector<std::uint8_t> bytes(layout.Stride(width) * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        const int row = layout.bottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bytes.data() + static_cast<std::size_t>(row) * layout.Stride(width) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 0x80;
        }
    }
    return bytes;
}

OutputFrame Frame(int width, int height) {
    OutputFrame frame;
    frame.Resize(width, height);
    return frame;
}

// The (column, row) of the source pixel the output shows at (x, y), both from the top.
std::pair<int, int> Shown(OutputFrame& frame, int x, int y) {
    const std::uint8_t* p = frame.Row(y) + 3 * x;
    EXPECT_EQ(p[2], 0x80) << "pixel " << x << "," << y << " is not from the picture";
    return {p[0], p[1]};
}

constexpr PictureLayout kTopDownPacked = CRTSPCameraOCV::kLayout;
constexpr PictureLayout kBottomUpPadded = CRTPCamera::kLayout;

TEST(FrameSink, EveryReadersLayoutComesOutUprightWithoutReadingPastThePicture) {
    // 5 pixels make 15-byte rows: packed and padded strides differ.
    for (const PictureLayout layout : {kTopDownPacked, kBottomUpPadded}) {
        const std::vector<std::uint8_t> picture = Picture(5, 3, layout);
        OutputFrame out = Frame(5, 3);
        CropAndScale(picture.data(), 5, 3, layout, {0, 0, 0, 0}, out);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(Shown(out, x, y), std::make_pair(x, y)) << "bottom-up " << layout.bottomUp;
    }
}

TEST(FrameSink, ScalingTakesTheNearestPixelAtTheStartOfEachShare) {
    struct Case {
        int sourceWidth, sourceHeight, outWidth, outHeight;
        std::vector<int> columns; // source column of each output column
        std::vector<int> rows;    // source row (from the top) of each output row (from the top)
    };
    const Case cases[] = {
        {4, 2, 8, 4, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1}},
        {8, 4, 4, 2, {0, 2, 4, 6}, {1, 3}},
        {3, 3, 2, 2, {0, 1}, {1, 2}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> picture = Picture(c.sourceWidth, c.sourceHeight, kTopDownPacked);
        OutputFrame out = Frame(c.outWidth, c.outHeight);
        CropAndScale(picture.data(), c.sourceWidth, c.sourceHeight, kTopDownPacked, {0, 0, 0, 0}, out);
        for (int y = 0; y < c.outHeight; ++y)
            for (int x = 0; x < c.outWidth; ++x)
                EXPECT_EQ(Shown(out, x, y), std::make_pair(c.columns[static_cast<std::size_t>(x)],
                                                           c.rows[static_cast<std::size_t>(y)]))
                    << c.sourceWidth << "x" << c.sourceHeight << " to " << c.outWidth << "x" << c.outHeight;
    }
}

TEST(FrameSink, CropBandsTakeTheirEdgesInEitherOrderAndCountRowsFromTheBottom) {
    const std::vector<std::uint8_t> picture = Picture(16, 8, kTopDownPacked);
    // Columns 4 to 12, rows 1 to 3 from the bottom: picture rows 5 and 6 from the top.
    OutputFrame ordered = Frame(8, 2);
    CropAndScale(picture.data(), 16, 8, kTopDownPacked, {4, 1, 12, 3}, ordered);
    OutputFrame swapped = Frame(8, 2);
    CropAndScale(picture.data(), 16, 8, kTopDownPacked, {12, 3, 4, 1}, swapped);
    EXPECT_EQ(ordered.pixels, swapped.pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Shown(ordered, x, y), std::make_pair(4 + x, 5 + y));

    // The entry's example on a 640 x 480 picture: 400/100 and 100/400 crop the same band.
    const std::vector<std::uint8_t> large = Picture(640, 480, kBottomUpPadded);
    OutputFrame a = Frame(320, 240);
    CropAndScale(large.data(), 640, 480, kBottomUpPadded, {0, 400, 0, 100}, a);
    OutputFrame b = Frame(320, 240);
    CropAndScale(large.data(), 640, 480, kBottomUpPadded, {0, 100, 0, 400}, b);
    EXPECT_EQ(a.pixels, b.pixels);

    // Edges beyond the picture are limited to it.
    OutputFrame limited = Frame(16, 8);
    CropAndScale(picture.data(), 16, 8, kTopDownPacked, {-5, -5, 100, 100}, limited);
    EXPECT_EQ(Shown(limited, 15, 7), std::make_pair(15, 7));
}

TEST(FrameSink, ABandOfNoWidthOrHeightMakesTheFrameBlack) {
    const std::vector<std::uint8_t> picture = Picture(640, 480, kTopDownPacked);
    for (const mx::RECT crop : {mx::RECT{300, 0, 300, 0}, mx::RECT{0, 50, 10, 50}}) {
        OutputFrame out = Frame(64, 48);
        CropAndScale(picture.data(), 640, 480, kTopDownPacked, {0, 0, 0, 0}, out);
        CropAndScale(picture.data(), 640, 480, kTopDownPacked, crop, out);
        EXPECT_EQ(std::count(out.pixels.begin(), out.pixels.end(), 0), static_cast<long>(out.pixels.size()));
    }
}

IpCamSourceEntry Entry(int w, int h, float fps) {
    IpCamSourceEntry entry;
    entry.w = w;
    entry.h = h;
    entry.fps = fps;
    // An address nothing answers: the reader keeps trying on its own thread.
    entry.url = L"file:///nonexistent/camera";
    return entry;
}

TEST(FrameSink, ThePictureReachesTheSamplesAndTheSizeAskedForFollowsTheCrop) {
    CIpCamSourceStream stream(Entry(5, 3, 25.0f));
    EXPECT_EQ(stream.SampleSize(), 16u * 3);
    EXPECT_EQ(stream.GetRequestedSize().cx, 5);
    EXPECT_EQ(stream.GetRequestedSize().cy, 3);
    std::vector<std::uint8_t> sample(stream.SampleSize(), 0xAB);
    CIpCamSourceStream::SampleTimes times;
    ASSERT_TRUE(stream.FillBuffer(sample.data(), sample.size(), times));
    EXPECT_EQ(std::count(sample.begin(), sample.end(), 0), static_cast<long>(sample.size())) << "black first";

    const std::vector<std::uint8_t> picture = Picture(5, 3, kBottomUpPadded);
    stream.SinkPicture(picture.data(), 5, 3, kBottomUpPadded);
    ASSERT_TRUE(stream.FillBuffer(sample.data(), sample.size(), times));
    EXPECT_EQ(sample[16 * 2 + 3 * 4], 4);     // bottom row, last column: (4, 2)
    EXPECT_EQ(sample[16 * 2 + 3 * 4 + 1], 2); // the samples are top row first
    EXPECT_FALSE(stream.FillBuffer(sample.data(), sample.size() - 1, times));

    IpCamSourceEntry cropped = Entry(5, 3, 25.0f);
    cropped.crop.right = 2;
    EXPECT_EQ(CIpCamSourceStream(cropped).GetRequestedSize().cx, 0);
}

TEST(FrameSink, PicturesLessThanAFrameApartAreHeldForHalfTheRest) {
    mx::test::ManualClockScope clock;
    CIpCamSourceStream stream(Entry(8, 4, 25.0f)); // 40 ms apart
    const std::vector<std::uint8_t> picture = Picture(8, 4, kTopDownPacked);
    stream.SinkPicture(picture.data(), 8, 4, kTopDownPacked); // long after the last: no wait
    clock.clock.AdvanceMs(10);
    std::atomic<bool> done{false};
    std::thread second([&] {
        stream.SinkPicture(picture.data(), 8, 4, kTopDownPacked);
        done.store(true);
    });
    clock.AwaitWaiters(1);
    clock.clock.AdvanceMs(14);
    EXPECT_FALSE(done.load()) << "(40 - 10) / 2 = 15 ms";
    clock.clock.AdvanceMs(1);
    second.join();
    EXPECT_TRUE(done.load());

    // A frame rate of 1 would wait 500 ms; the hold never exceeds 50 ms.
    CIpCamSourceStream slow(Entry(8, 4, 1.0f));
    slow.SinkPicture(picture.data(), 8, 4, kTopDownPacked);
    std::thread third([&] { slow.SinkPicture(picture.data(), 8, 4, kTopDownPacked); });
    clock.AwaitWaiters(1);
    clock.clock.AdvanceMs(50);
    third.join();
}

TEST(FrameSink, SamplesFollowTheFrameIntervalAndThoseBeforeTheStartAreDiscontinuities) {
    IpCamSourceEntry entry = Entry(8, 4, 25.0f);
    entry.tShift = -200;
    CIpCamSourceStream stream(entry);
    EXPECT_EQ(stream.AvgTimePerFrame(), 400000);
    stream.StartReader();
    std::vector<std::uint8_t> sample(stream.SampleSize());
    std::vector<std::int64_t> starts;
    std::vector<bool> discontinuities;
    for (int i = 0; i < 7; ++i) {
        CIpCamSourceStream::SampleTimes times;
        ASSERT_TRUE(stream.FillBuffer(sample.data(), sample.size(), times));
        EXPECT_EQ(times.end - times.start, 400000);
        starts.push_back(times.start);
        discontinuities.push_back(times.discontinuity);
    }
    EXPECT_EQ(starts, (std::vector<std::int64_t>{-2000000, -1600000, -1200000, -800000, -400000, 0, 400000}));
    EXPECT_EQ(discontinuities, (std::vector<bool>{true, true, true, true, true, false, false}));
    stream.StopReader();

    // 12.5 frames per second: 800,000 units of 100 ns.
    EXPECT_EQ(CIpCamSourceStream(Entry(8, 4, 12.5f)).AvgTimePerFrame(), 800000);
    EXPECT_EQ(CIpCamSourceStream(Entry(8, 4, 29.97f)).AvgTimePerFrame(), 333667);
}

TEST(FrameSink, TheStreamCapabilitiesAndCategoryAreThoseOfACaptureStream) {
    const VIDEO_STREAM_CONFIG_CAPS caps = CIpCamSourceStream(Entry(640, 480, 25.0f)).GetStreamCaps();
    EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
    EXPECT_EQ(caps.InputSize.cx, 640);
    EXPECT_EQ(caps.InputSize.cy, 480);
    EXPECT_EQ(caps.MinCroppingSize.cx, 80);
    EXPECT_EQ(caps.MinCroppingSize.cy, 60);
    EXPECT_EQ(caps.MaxOutputSize.cx, 1920);
    EXPECT_EQ(caps.MaxOutputSize.cy, 1080);
    EXPECT_EQ(caps.CropGranularityX, 4);
    EXPECT_EQ(caps.CropGranularityY, 4);
    EXPECT_EQ(caps.MinFrameInterval, 200000);
    EXPECT_EQ(caps.MaxFrameInterval, 50000000);
    EXPECT_EQ(caps.MinBitsPerSecond, 23040);
    EXPECT_EQ(caps.MaxBitsPerSecond, 1244160000);
    EXPECT_EQ(PIN_CATEGORY_CAPTURE.Data1, 0xfb6c4281u);
}

} // namespace
