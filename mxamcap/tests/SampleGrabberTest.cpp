// The sample grabber on its own: the transform table on small bitmaps, the write-back by in-place mode, what
// stops delivery, the thermal link, the frame records, the PNG callback and pacing.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAMCapWndBase.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace {

// A sample held in memory, laid out as the client sees it unless told otherwise.
class FakeSample final : public IMediaSample {
public:
    // GetPointer hands out this very memory, so a test sees here what a grabber or client changed
    // in place.
    std::vector<std::uint8_t> bytes;
    // When false, the bytes do not count as a bitmap the client can use directly, and the frame
    // goes through CopyOut and CopyIn.
    bool laidOut = true;
    std::optional<AM_MEDIA_TYPE> newType;

    long GetSize() override { return static_cast<long>(bytes.size()); }
    // The type is handed out once and then cleared, as a stream announces a format with the first
    // sample that has it. Tests that send the same sample again rely on the grabber keeping the
    // type.
    bool GetMediaType(AM_MEDIA_TYPE& type) override {
        if (!newType)
            return false;
        type = *newType;
        newType.reset();
        return true;
    }
    bool IsLaidOutForClient() override { return laidOut; }
    std::uint8_t* GetPointer() override { return bytes.data(); }
    // Copies exactly the sample's size; the destination must have room for GetSize bytes.
    void CopyOut(std::uint8_t* destination) override { std::memcpy(destination, bytes.data(), bytes.size()); }
    void CopyIn(const std::uint8_t* source) override { std::memcpy(bytes.data(), source, bytes.size()); }
};

AM_MEDIA_TYPE TypeOf(const char* caps) {
    // gst_caps_from_string returns a reference the caller owns. CapsRef holds it, and the
    // conversion just borrows the pointer.
    amcap::CapsRef parsed(gst_caps_from_string(caps));
    return MediaTypeFromCaps(parsed.get());
}

// A 24-bit bitmap whose pixels carry their number in all three bytes, rows padded to 4 bytes.
std::vector<std::uint8_t> Bitmap(const std::vector<std::vector<int>>& rows) {
    const int width = static_cast<int>(rows[0].size());
    // Three pixels take 9 bytes and are padded to 12, two take 6 and are padded to 8. The first
    // row sets the width, so the rows must be equally long and there must be at least one.
    const int stride = DibStride(width, 24);
    // The padding is zero, and comparisons of whole bitmaps include it.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * rows.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int x = 0; x < width; ++x)
            std::memset(&bytes[r * stride + 3 * x], rows[r][static_cast<std::size_t>(x)], 3);
    return bytes;
}

mx::BITMAPINFOHEADER Header(int width, int height) {
    mx::BITMAPINFOHEADER header{};
    header.biSize = 40;
    // A positive height means that the bottom row comes first in memory.
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    return header;
}

struct TransformCase {
    int flags;
    std::vector<std::vector<int>> rows; // memory rows of the result, the bitmap's bottom row first
};

// Seen upright, the source is 3 4 5 over 0 1 2. kTurnB turns it left and kTurnA right, and with
// both set kTurnB wins. The turn comes before mirror and flip: kTurnA gives the rows 2 5, 1 4, 0
// 3, and mirroring those gives 5 2, 4 1, 3 0, as in the last case.
TEST(SampleGrabber, TransformTableOnAThreeByTwoBitmap) {
    // Memory rows of the source: 0 1 2 (bottom), 3 4 5 (top).
    const TransformCase cases[] = {
        {0, {{0, 1, 2}, {3, 4, 5}}},
        {CMXSampleGrabber::kTurnB, {{3, 0}, {4, 1}, {5, 2}}},
        {CMXSampleGrabber::kTurnA, {{2, 5}, {1, 4}, {0, 3}}},
        {CMXSampleGrabber::kTurnA | CMXSampleGrabber::kTurnB, {{3, 0}, {4, 1}, {5, 2}}},
        {CMXSampleGrabber::kMirror, {{2, 1, 0}, {5, 4, 3}}},
        {CMXSampleGrabber::kFlip, {{3, 4, 5}, {0, 1, 2}}},
        {CMXSampleGrabber::kMirror | CMXSampleGrabber::kFlip, {{5, 4, 3}, {2, 1, 0}}},
        {CMXSampleGrabber::kTurnB | CMXSampleGrabber::kMirror, {{0, 3}, {1, 4}, {2, 5}}},
        {CMXSampleGrabber::kTurnB | CMXSampleGrabber::kFlip, {{5, 2}, {4, 1}, {3, 0}}},
        {CMXSampleGrabber::kTurnA | CMXSampleGrabber::kMirror, {{5, 2}, {4, 1}, {3, 0}}},
    };
    // One scratch buffer serves all cases, so what an earlier transform left in it must not show
    // in a later result.
    std::vector<std::uint8_t> scratch;
    for (const TransformCase& c : cases) {
        std::vector<std::uint8_t> data = Bitmap({{0, 1, 2}, {3, 4, 5}});
        // The result replaces the source in the same buffer, which must be large enough for either
        // shape.
        data.resize(std::max(data.size(), Bitmap(c.rows).size()), 0);
        // The header describes the frame before the transform, also when a turn will swap its
        // sides.
        CMXSampleGrabber::TransformFrame(data.data(), Header(3, 2), c.flags, scratch);
        const std::vector<std::uint8_t> expected = Bitmap(c.rows);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + expected.size()), expected)
            << "flags " << c.flags;
    }
}

TEST(SampleGrabber, RestoreUndoesEveryTransformOnOddSizes) {
    std::vector<std::uint8_t> scratch;
    for (const auto& [width, height] : {std::pair{3, 2}, {5, 3}, {1, 7}}) {
        std::vector<std::vector<int>> rows(static_cast<std::size_t>(height), std::vector<int>(width));
        // The pixels count from 1, so each is unique within the frame and none looks like the
        // zeros of padding or of the enlarged buffer.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 1 + y * width + x;
        const std::vector<std::uint8_t> original = Bitmap(rows);
        // Runs through every combination of four flag bits, those with both turns set included.
        for (int flags = 0; flags < 16; ++flags) {
            std::vector<std::uint8_t> data = original;
            // A turned frame can need more room than its source: 5 x 3 takes 3 rows of 16 bytes,
            // 48 in all, but 3 x 5 takes 5 rows of 12, which is 60.
            data.resize(std::max<std::size_t>(data.size(), DibStride(height, 24) * width), 0);
            CMXSampleGrabber::TransformFrame(data.data(), Header(width, height), flags, scratch);
            // The two low bits are the turns; either of them swaps width and height.
            const bool turned = (flags & 3) != 0;
            // Restoring starts from the transformed frame, so it gets that frame's header: a
            // turned 5 x 3 is described as 3 x 5.
            CMXSampleGrabber::RestoreFrame(
                data.data(), turned ? Header(height, width) : Header(width, height), flags, scratch);
            // Just the original's length is compared. Bytes in the enlarged tail may hold
            // leftovers of the turned frame.
            EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + original.size()), original)
                << width << "x" << height << " flags " << flags;
        }
    }
}

// A window that is never created: its grabbers run on their own, with a client that records what it gets.
struct GrabberRig {
    GrabberRig() {
        // The grabber keeps this object's address, so a rig must stay where it was built.
        grabber().SetUserData(this);
        grabber().SetCallback(&GrabberRig::Callback);
    }
    CMXSampleGrabber& grabber() { return window().VideoGrabber(); }
    CAMCapWndBase& window() { return client.Base(); }

    static int Callback(void* user, double time, mx::BYTE* data, long size, const void* format) {
        auto* self = static_cast<GrabberRig*>(user);
        self->calls.push_back(time);
        // Copied before painting, so seen holds the frame as it was handed over and not the
        // client's change.
        self->seen.assign(data, data + size);
        // The format pointer is read without a null check, so a video grabber has to pass a header
        // even for a stream that has none.
        self->header = *static_cast<const mx::BITMAPINFOHEADER*>(format);
        // One byte is enough to trace where a change ends up: the client's first byte, which a
        // transform may have brought from elsewhere in the sample.
        if (self->paint)
            data[0] = 0xEE;
        // A result of 1 tells the grabber that the client changed the frame, 0 that it did not.
        return self->result;
    }
    static FakeSample Sample3x2() {
        FakeSample sample;
        sample.bytes = Bitmap({{1, 2, 3}, {4, 5, 6}});
        sample.newType = TypeOf("video/x-raw,format=BGR,width=3,height=2,framerate=30/1");
        return sample;
    }

    CAMCapWnd client;
    std::vector<double> calls;
    std::vector<std::uint8_t> seen;
    mx::BITMAPINFOHEADER header{};
    bool paint = false;
    int result = 0;
};

class Grabber : public ::testing::Test, protected GrabberRig {};

struct WriteBackCase {
    int mode;
    bool writeBack;
    int result;
    int flags;
    bool laidOut;
    int changedByte; // the sample byte the client's change lands on; -1: the sample keeps its bytes
    int paintedByte; // the same in the paint copy; -1: nothing is painted
};

// The client paints in every case, whatever it then returns, so the table separates what it did
// from what it reported. In mode 1 with result 0 the sample is changed all the same, because the
// client worked on the sample's own bytes.
TEST(SampleGrabber, WritesChangesBackByInPlaceMode) {
    constexpr int kMirror = CMXSampleGrabber::kMirror;
    const WriteBackCase cases[] = {
        {0, false, 1, 0, true, -1, 0}, // mode 0 works on a copy: painted, the file keeps its frame
        {0, true, 1, 0, true, 0, 0},   // while capturing the change reaches the file
        {0, true, 0, 0, true, -1, -1}, // an unchanged frame is neither painted nor written
        {1, false, 0, 0, true, 0, -1}, // mode 1 works in the sample itself
        {2, false, 1, 0, true, 0, -1},
        // A sample not laid out as a bitmap is handed over as a copy that stands for it.
        {2, false, 1, 0, false, 0, -1},
        {2, false, 0, 0, false, -1, -1},
        // A transformed frame comes back in the camera's orientation: the client's first pixel of a mirrored
        // frame is the last pixel of the bottom row.
        {0, true, 1, kMirror, true, 6, 6},
        {2, true, 1, kMirror, true, -1, -1},
        // A quarter turn is undone, not turned further: the client's first pixel was the top row's first.
        {0, true, 1, CMXSampleGrabber::kTurnB, true, 12, 12},
    };
    for (const WriteBackCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " writeBack " << c.writeBack << " result "
                                        << c.result << " flags " << c.flags << " laidOut " << c.laidOut);
        // A new rig for each case, so that no paint copy or accepted tick is left from the case
        // before.
        GrabberRig rig;
        rig.grabber().SetInplaceMode(c.mode);
        rig.grabber().writeBack = c.writeBack;
        rig.grabber().SetTransformFlags(c.flags);
        rig.paint = true;
        rig.result = c.result;
        FakeSample sample = GrabberRig::Sample3x2();
        sample.laidOut = c.laidOut;
        const std::vector<std::uint8_t> before = sample.bytes;
        ASSERT_EQ(rig.grabber().SampleCB(0.5, &sample), S_OK);
        // The expected bytes are the original with at most one byte replaced. Rows are 12 bytes
        // apart: index 6 is the third pixel of the bottom row, which comes first in a mirrored
        // frame, and 12 is the first pixel of the top row, which comes first after kTurnB.
        auto changedAt = [&](int index) {
            std::vector<std::uint8_t> bytes = before;
            if (index >= 0)
                bytes[static_cast<std::size_t>(index)] = 0xEE;
            return bytes;
        };
        EXPECT_EQ(sample.bytes, changedAt(c.changedByte));
        // No painting means an empty copy, not a copy of the unchanged frame.
        EXPECT_EQ(rig.grabber().PaintCopy(),
                  c.paintedByte >= 0 ? changedAt(c.paintedByte) : std::vector<std::uint8_t>());
        // Each case with result 1 also meets the condition in brackets, so in this table the
        // result alone decides. The mirrored frame in mode 2 counts as accepted although its
        // change reaches neither the sample nor the paint copy.
        EXPECT_EQ(rig.grabber().acceptedTick != 0,
                  c.result == 1 && (c.flags == 0 || c.writeBack || c.mode == 0));
    }
}

TEST_F(Grabber, AQuarterTurnHandsOverTheTurnedFrameAndHeader) {
    grabber().SetTransformFlags(CMXSampleGrabber::kTurnB);
    FakeSample sample = Sample3x2();
    ASSERT_EQ(grabber().SampleCB(0.0, &sample), S_OK);
    // The sides are swapped in the header as well: 3 x 2 arrives as 2 x 3, and its bottom row 4 1
    // is the left column of the source read from the top.
    EXPECT_EQ(header.biWidth, 2);
    EXPECT_EQ(header.biHeight, 3);
    EXPECT_EQ(seen, Bitmap({{4, 1}, {5, 2}, {6, 3}}));
}

TEST_F(Grabber, OnlyTwentyFourBitBitmapsAreTransformed) {
    grabber().SetTransformFlags(CMXSampleGrabber::kMirror | CMXSampleGrabber::kTurnA);
    FakeSample sample;
    // Four bytes a pixel make rows of 12 bytes that need no padding, 24 bytes in all.
    sample.bytes.assign(3 * 2 * 4, 0);
    // Each byte gets its own value from 0 to 23, so any moved pixel would show.
    for (std::size_t i = 0; i < sample.bytes.size(); ++i)
        sample.bytes[i] = static_cast<std::uint8_t>(i);
    sample.newType = TypeOf("video/x-raw,format=BGRx,width=3,height=2,framerate=30/1");
    const std::vector<std::uint8_t> before = sample.bytes;
    ASSERT_EQ(grabber().SampleCB(0.0, &sample), S_OK);
    EXPECT_EQ(seen, before);
    // The width is still 3 although a turn was asked for: the header must stay in step with the
    // untouched pixels.
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biBitCount, 32);
}

TEST_F(Grabber, StopFlagDeliversNothingAndCountsNothing) {
    FakeSample sample = Sample3x2();
    // The stop flag acts before counting and delivery, but after the sample's time and arrival
    // have been noted. That is why the last time is 0.1 while the frame count stays 0.
    grabber().stop = true;
    EXPECT_EQ(grabber().SampleCB(0.1, &sample), S_FALSE);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(grabber().frameCount, 0);
    EXPECT_EQ(grabber().lastSampleTime, 0.1);
    grabber().stop = false;
    grabber().SetCallback(nullptr);
    EXPECT_EQ(grabber().SampleCB(0.2, &sample), S_OK); // no client: counted and dropped
    EXPECT_EQ(grabber().frameCount, 1);
    grabber().SetCallback(&Grabber::Callback);
    // Unlike stop, disabled lets the frame be counted and returns S_OK; just the client is left
    // out.
    grabber().disabled = true;
    EXPECT_EQ(grabber().SampleCB(0.3, &sample), S_OK);
    EXPECT_EQ(grabber().frameCount, 2);
    EXPECT_TRUE(calls.empty());
    // Received samples include the stopped one: two counted frames and one stopped make three.
    EXPECT_EQ(window().ReceivedSamples(), 3);
}

TEST_F(Grabber, AStreamWithoutAFormatBlockGivesAHeaderOfZeros) {
    FakeSample sample;
    sample.bytes.assign(16, 1);
    // Compressed caps give no bitmap header. The client still receives a valid pointer, to zeros,
    // and can read it without checking.
    sample.newType = TypeOf("video/x-h264,width=4,height=4");
    ASSERT_EQ(grabber().SampleCB(0.0, &sample), S_OK);
    EXPECT_EQ(header.biSize, 0u);
    EXPECT_EQ(header.biWidth, 0);
}

TEST_F(Grabber, AudioFormatsAreKeptUpTo1024Bytes) {
    CMXSampleGrabber& audio = window().AudioGrabber();
    AM_MEDIA_TYPE type = TypeOf("audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=1");
    // Made longer than the limit, so that the cut at 1024 bytes is exercised.
    type.format.resize(1500);
    // Filling starts behind the wave header, which keeps the rate and channels as parsed. The
    // values repeat after 256, so a shifted copy would show.
    for (std::size_t i = sizeof(mx::WAVEFORMATEX); i < type.format.size(); ++i)
        type.format[i] = static_cast<std::uint8_t>(i);
    audio.SetMediaType(type);
    std::vector<std::uint8_t> kept;
    // The audio grabber has its own user data and callback; the rig's registration on the video
    // grabber is not touched.
    audio.SetUserData(&kept);
    audio.SetCallback([](void* user, double, mx::BYTE*, long, const void* format) {
        const auto* bytes = static_cast<const std::uint8_t*>(format);
        // Reads 1024 bytes from the pointer, so the grabber's kept block must be at least that
        // long.
        static_cast<std::vector<std::uint8_t>*>(user)->assign(bytes, bytes + 1024);
        return 0;
    });
    FakeSample sample;
    // 4410 bytes are 2205 samples of 16-bit mono, or 50 ms at 44100 Hz.
    sample.bytes.assign(4410, 0);
    ASSERT_EQ(audio.SampleCB(0.0, &sample), S_OK);
    EXPECT_EQ(kept, std::vector<std::uint8_t>(type.format.begin(), type.format.begin() + 1024));
}

TEST_F(Grabber, FramesOfAPlayedRecordingFindTheirThermalImages) {
    mx::test::TempFolder folder("amcap_thermal");
    const std::wstring video = mx::Utf8ToWide((folder.Path() / "take1.avi").string());
    // The images belong in a folder beside the video, named after it without the extension.
    std::filesystem::create_directories(folder.Path() / "take1");
    mx::Image thermalImage;
    ASSERT_TRUE(thermalImage.Create(4, 3, 24));
    std::string error;
    ASSERT_TRUE(thermalImage.Save(mx::Utf8ToWide((folder.Path() / "take1" / "t0.png").string()), error))
        << error;
    FrameInfoMap records;
    // The image is found although its recorded folder x does not exist here: the file name is
    // looked up in the folder of the video being played.
    records[0.0] = tagFRAME_INFO{0, 3, 2, 24, 100, 0.0, L"x/t0.png", 36.5, 20.0};
    records[1.0] = tagFRAME_INFO{25, 3, 2, 24, 200, 1.0, L"", 0, 0};
    ASSERT_TRUE(WriteFrameInfoFile(SideCarName(video), video, records));

    // The playback state and the file name must be set before StartPreview, which uses them to
    // find the side-car.
    window().Gcap().playback = 1;
    window().Gcap().playFile = video;
    window().StartPreview(true, false); // reads the side-car of the played file (there is no graph to run)
    ASSERT_TRUE(window().FrameInfo());
    FakeSample sample = Sample3x2();
    // 0.1 matches no record exactly; the nearest one, at 0.0, is taken.
    grabber().SampleCB(0.1, &sample);
    EXPECT_EQ(window().Gcap().thermal, 1);
    grabber().SampleCB(0.9, &sample); // nearest to the record without a thermal image
    EXPECT_EQ(window().Gcap().thermal, 0);

    // With an empty map there is no nearest record, and the lookup must cope with that. The same
    // time found an image above, so the 0 comes from the missing records.
    window().SetFrameInfo(std::make_shared<FrameInfoMap>());
    grabber().SampleCB(0.1, &sample);
    EXPECT_EQ(window().Gcap().thermal, 0);
}

TEST_F(Grabber, RecordsEveryFrameWhileCapturing) {
    window().Gcap().capturing = 1;
    // The records are collected in this map, which the test puts in place before the first sample.
    window().SetFrameInfo(std::make_shared<FrameInfoMap>());
    FakeSample sample = Sample3x2();
    // The second frame at 0.04 gets no record but is still counted, so the one at 0.08 has number
    // 3, not 2.
    for (double t : {0.0, 0.04, 0.04, 0.08})
        grabber().SampleCB(t, &sample);
    const std::shared_ptr<FrameInfoMap> records = window().FrameInfo();
    ASSERT_EQ(records->size(), 3u); // the first record of a time is kept
    EXPECT_EQ(records->at(0.0).nFrame, 0);
    EXPECT_EQ(records->at(0.04).nFrame, 1);
    EXPECT_EQ(records->at(0.08).nFrame, 3);
    EXPECT_EQ(records->at(0.08).w, 3);
    EXPECT_EQ(records->at(0.08).h, 2);
    EXPECT_EQ(records->at(0.08).bpp, 24);
    EXPECT_GT(records->at(0.08).tSys, 1500000000000ULL);
}

TEST_F(Grabber, PngCallbackGetsTheWholeFrameOfAnOddWidth) {
    mx::test::TempFolder folder("amcap_png");
    std::vector<std::uint8_t> png;
    // The lambda captures nothing, so the vector reaches it through the user pointer, given as the
    // second argument.
    grabber().SetPngCallback(
        [](void* user, const mx::BYTE* bytes, unsigned length, double, const wchar_t* extension) {
            EXPECT_STREQ(extension, L"png");
            static_cast<std::vector<std::uint8_t>*>(user)->assign(bytes, bytes + length);
            return 0;
        },
        &png);
    // 5 x 3: rows of 15 bytes padded to 16.
    std::vector<std::vector<int>> rows = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
    FakeSample sample;
    sample.bytes = Bitmap(rows);
    // Skips the sixteenth byte of each row, which is padding. The i % 3 gives the three bytes of a
    // pixel different values, so swapped colours would show, and the largest value, 15 * 10 + 2 =
    // 152, fits a byte.
    for (std::size_t i = 0; i < sample.bytes.size(); ++i)
        if (i % 16 < 15)
            sample.bytes[i] = static_cast<std::uint8_t>(sample.bytes[i] * 10 + i % 3);
    sample.newType = TypeOf("video/x-raw,format=BGR,width=5,height=3,framerate=30/1");
    ASSERT_EQ(grabber().SampleCB(0.0, &sample), S_OK);
    ASSERT_FALSE(png.empty());
    const std::filesystem::path file = folder.Path() / "frame.png";
    // The temporary stream is closed at the end of the statement, so the file is complete when it
    // is loaded.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    mx::Image decoded;
    std::string error;
    ASSERT_TRUE(decoded.Load(mx::Utf8ToWide(file.string()), error)) << error;
    ASSERT_EQ(decoded.Width(), 5);
    ASSERT_EQ(decoded.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The decoded picture counts rows from the top, the sample from the bottom: y = 0 is
            // memory row 2, at byte 32, and its last pixel starts at 32 + 3 * 4 = 44.
            const std::uint8_t* pixel = &sample.bytes[static_cast<std::size_t>(2 - y) * 16 + 3 * x];
            const mx::RGBQUAD colour = decoded.PixelColor(x, y);
            EXPECT_EQ(colour.rgbBlue, pixel[0]) << x << "," << y;
            EXPECT_EQ(colour.rgbGreen, pixel[1]) << x << "," << y;
            EXPECT_EQ(colour.rgbRed, pixel[2]) << x << "," << y;
        }
}

TEST_F(Grabber, PacingHoldsAFrameUntilItsTimeHasCome) {
    // Time moves only when the test advances it, so the result does not depend on the machine's
    // speed.
    mx::test::ManualClockScope clock;
    grabber().pacing = true;
    FakeSample first = Sample3x2();
    // The first frame sets the start of the pacing and is delivered at once; otherwise this call
    // would hold up the test's own thread.
    grabber().SampleCB(0.0, &first);
    FakeSample second = Sample3x2();
    // The second call blocks until its time has come, so it needs a thread of its own.
    std::thread paced([&] { grabber().SampleCB(0.5, &second); });
    // Makes sure the thread has reached its wait. Without this, the count of 1 below could just
    // mean that it had not started yet.
    clock.AwaitWaiters(1);
    EXPECT_EQ(calls.size(), 1u);
    // The frames are 0.5 s apart, so 500 ms is exactly when the second is due.
    clock.clock.AdvanceMs(500);
    // Joining before the last check makes sure that the delivery is finished and that calls is no
    // longer being written.
    paced.join();
    EXPECT_EQ(calls.size(), 2u);
}

} // namespace
