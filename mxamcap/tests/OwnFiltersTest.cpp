// The library's own elements: the grab filter with its grabbers and the 8-bit grey filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mxamcap/CMXGrabFilter.h"
#include "mxamcap/CRGB8Filter.h"
#include "mxamcap/FilterRegistration.h"
#include "mxamcap/tests/support/ElementHarness.h"

namespace {

// Tests the two elements without a capture graph around them: caps queries on the sink pad show
// what may connect, and frames pushed through ElementHarness show what comes out. SetUp registers
// the elements first, as Create needs their factories. The tests that push frames through the grab
// filter set media type and callback on a grabber before they build the harness, so the type is
// known when the caps arrive. Recorder is the client's side of the callback and can also change
// the sample.
constexpr const char* kBgr3x2 = "video/x-raw,format=BGR,width=3,height=2,framerate=30/1";

AM_MEDIA_TYPE VideoType(MediaSubtype subtype) {
    AM_MEDIA_TYPE type;
    type.majortype = MediaMajor::Video;
    type.subtype = subtype;
    return type;
}

// Asks the sink pad whether it would take the caps; no data flows and no harness is needed.
bool Accepts(GstElement* element, const char* capsText) {
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    amcap::CapsRef caps(gst_caps_from_string(capsText));
    const bool accepted = gst_pad_query_accept_caps(pad, caps.get());
    // gst_element_get_static_pad returned a reference of its own, which has to be given back.
    gst_object_unref(pad);
    return accepted;
}

// Records what each SampleCB call saw.
struct Recorder : ISampleGrabberCB {
    std::vector<double> times;
    std::vector<std::vector<std::uint8_t>> frames;
    bool paintFirstByte = false;
    HRESULT SampleCB(double sampleTime, IMediaSample* sample) override {
        times.push_back(sampleTime);
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(sample->GetSize()));
        sample->CopyOut(frame.data());
        // The frame is kept before any painting, so frames shows what arrived and not what was
        // written back.
        frames.push_back(frame);
        if (paintFirstByte) {
            frame[0] = 0xEE;
            // CopyIn writes the whole frame back, of which just the first byte differs.
            sample->CopyIn(frame.data());
        }
        return S_OK;
    }
};

class OwnFilters : public ::testing::Test {
protected:
    void SetUp() override { RegisterOwnFiltersForTests(); }
};

TEST_F(OwnFilters, AreRegisteredAsGStreamerFactories) {
    EXPECT_TRUE(OwnFiltersRegistered());
    EXPECT_TRUE(CMXGrabFilter::Create());
    EXPECT_TRUE(CRGB8Filter::Create());
}

// With typeSet false SetMediaType is not called at all, which is not the same as a type whose
// subtype is Null: the first connects nothing, the second takes any video.
struct AcceptCase {
    bool typeSet;
    MediaSubtype subtype;
    const char* input;
    bool accepted;
};

TEST_F(OwnFilters, GrabFilterAcceptsOnlyTheMediaTypeItsClientAskedFor) {
    const AcceptCase cases[] = {
        {false, MediaSubtype::Null, kBgr3x2, false}, // a client that never set a type connects nothing
        {true, MediaSubtype::RGB24, kBgr3x2, true},
        {true, MediaSubtype::RGB24, "video/x-raw,format=BGRx,width=3,height=2", false},
        {true, MediaSubtype::YUY2, "video/x-raw,format=YUY2,width=4,height=2", true},
        // Without a subtype the client takes any video the source gives.
        {true, MediaSubtype::Null, "video/x-raw,format=I420,width=4,height=2", true},
        {true, MediaSubtype::Null, "image/jpeg,width=4,height=2", true},
        {true, MediaSubtype::Null, "audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1", false},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.input);
        // A new filter for each case, as a media type set in one would otherwise still hold in the
        // next.
        amcap::ElementRef filter = CMXGrabFilter::Create();
        std::shared_ptr<CGrabFilterGrabber> grabber = CMXGrabFilter::QueryGrabber(filter.get());
        ASSERT_TRUE(grabber);
        if (c.typeSet) {
            const AM_MEDIA_TYPE type = VideoType(c.subtype);
            ASSERT_EQ(grabber->SetMediaType(&type), S_OK);
        }
        EXPECT_EQ(Accepts(filter.get(), c.input), c.accepted);
    }
}

TEST_F(OwnFilters, GrabbersAreIndependentAndOnlySampleModeIsServed) {
    amcap::ElementRef filter = CMXGrabFilter::Create();
    // Each query makes a grabber of its own on the same filter, with its own callback.
    auto first = CMXGrabFilter::QueryGrabber(filter.get());
    auto second = CMXGrabFilter::QueryGrabber(filter.get());
    auto bufferMode = CMXGrabFilter::QueryGrabber(filter.get());
    ASSERT_TRUE(first && second && bufferMode);
    EXPECT_NE(first, second);
    EXPECT_EQ(CMXGrabFilter::QueryGrabber(nullptr), nullptr);
    const AM_MEDIA_TYPE type = VideoType(MediaSubtype::RGB24);
    // Just the first grabber names a type. The second one's callback is still served, so one type
    // is enough for the filter to connect.
    first->SetMediaType(&type);
    Recorder a, b, c;
    first->SetCallback(&a, 0);
    second->SetCallback(&b, 0);
    // Mode 1 is the buffer mode of the sample grabber interface, mode 0 the sample mode that calls
    // SampleCB.
    bufferMode->SetCallback(&c, 1);

    ElementHarness harness(filter.get(), kBgr3x2);
    ASSERT_TRUE(harness.Started()) << harness.Error();
    const std::vector<std::uint8_t> frame(18, 7);
    // The time is pushed in nanoseconds and reaches SampleCB in seconds: 40 * GST_MSECOND becomes
    // 0.04.
    ASSERT_EQ(harness.Push(frame, 40 * GST_MSECOND).size(), 18u) << harness.Error();
    second.reset(); // let go of one grabber: the other keeps being called
    ASSERT_EQ(harness.Push(frame, 80 * GST_MSECOND).size(), 18u) << harness.Error();

    EXPECT_EQ(a.times, (std::vector<double>{0.04, 0.08}));
    // The second recorder saw the frame at 0.04 and nothing after its grabber was released.
    EXPECT_EQ(b.times, (std::vector<double>{0.04}));
    EXPECT_TRUE(c.times.empty());
}

TEST_F(OwnFilters, GrabFilterShowsFramesAsBottomUpBitmapsAndPassesChangesOn) {
    amcap::ElementRef filter = CMXGrabFilter::Create();
    auto grabber = CMXGrabFilter::QueryGrabber(filter.get());
    const AM_MEDIA_TYPE type = VideoType(MediaSubtype::RGB24);
    grabber->SetMediaType(&type);
    Recorder recorder;
    // Makes the callback write 0xEE over the first byte of the bitmap it was shown.
    recorder.paintFirstByte = true;
    grabber->SetCallback(&recorder, 0);
    ElementHarness harness(filter.get(), kBgr3x2);
    ASSERT_TRUE(harness.Started()) << harness.Error();

    // GStreamer rows: the top row 1..9, the bottom row 11..19, each padded to 12 bytes.
    std::vector<std::uint8_t> frame(24, 0);
    // Fills the 9 pixel bytes of both rows; bytes 9 to 11 and 21 to 23 are padding and stay 0.
    for (int i = 0; i < 9; ++i) {
        frame[i] = static_cast<std::uint8_t>(1 + i);
        frame[12 + i] = static_cast<std::uint8_t>(11 + i);
    }
    const std::vector<std::uint8_t> out = harness.Push(frame);
    ASSERT_EQ(out.size(), 24u) << harness.Error();
    ASSERT_EQ(recorder.frames.size(), 1u);
    const std::vector<std::uint8_t>& dib = recorder.frames[0];
    // The bitmap has the size of the frame, since both pad a row of 9 bytes to 12; only the order
    // of the rows differs.
    ASSERT_EQ(dib.size(), 24u);
    EXPECT_EQ(dib[0], 11); // the bitmap starts with the bottom row
    EXPECT_EQ(dib[12], 1);
    // The callback's change of the bitmap's first byte reaches the bottom row of the frame downstream.
    EXPECT_EQ(out[12], 0xEE);
    // The top row is back in its place and unchanged, so the rows were turned round again after
    // the callback.
    EXPECT_EQ(out[0], 1);
}

TEST_F(OwnFilters, GreyFilterKeepsTheLargestOfGreenAndHalfBlueAndHalfRed) {
    ElementHarness harness(CRGB8Filter::Create().get(),
                           "video/x-raw,format=BGR,width=640,height=480,framerate=30/1");
    ASSERT_TRUE(harness.Started()) << harness.Error();
    std::vector<std::uint8_t> frame(640 * 480 * 3);
    // Since 37 is odd, the values run through all 256 bytes within each stretch of 256 positions,
    // so each of the three colours can turn out to be the largest.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * 37 + i / 640) & 0xFF);
    const std::vector<std::uint8_t> grey = harness.Push(frame);
    // One byte per pixel: 640 * 480 = 307200, with no padding at this width.
    ASSERT_EQ(grey.size(), 307200u) << harness.Error();
    for (std::size_t p = 0; p < grey.size(); ++p) {
        // The bytes of a pixel are blue, green, red. For p = 2 they are 222, 3 and 40, so the
        // result is the largest of 3, 111 and 20, which is 111. Adding 0 makes the green byte an
        // int like the two halves, as std::max needs one type.
        const int expected = std::max({frame[3 * p + 1] + 0, frame[3 * p] / 2, frame[3 * p + 2] / 2});
        ASSERT_EQ(grey[p], expected) << p;
    }
    // The caps that leave the filter must themselves convert to an 8-bit type whose palette entry
    // 200 is grey 200.
    const AM_MEDIA_TYPE type = MediaTypeFromCaps(harness.OutputCaps().get());
    EXPECT_EQ(type.subtype, MediaSubtype::RGB8);
    ASSERT_EQ(type.format.size(), 1128u);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFO*>(type.format.data())->bmiColors[200].rgbGreen, 200);
}

TEST_F(OwnFilters, GreyFilterHonoursRowPaddingOfOddWidths) {
    // 5 x 2: colour rows of 15 bytes padded to 16, grey rows of 5 bytes padded to 8.
    ElementHarness harness(CRGB8Filter::Create().get(),
                           "video/x-raw,format=BGR,width=5,height=2,framerate=1/1");
    ASSERT_TRUE(harness.Started()) << harness.Error();
    // Two rows of 16 bytes. Blue and red stay 0, so the expected grey is simply the green value.
    std::vector<std::uint8_t> frame(32, 0);
    for (int x = 0; x < 5; ++x) {
        frame[3 * x + 1] = static_cast<std::uint8_t>(10 + x);      // green of the top row
        frame[16 + 3 * x + 1] = static_cast<std::uint8_t>(50 + x); // green of the bottom row
    }
    // If the padding were skipped wrongly and the second row read from byte 15 on, this would be
    // its first blue, and the pixel would be 255 / 2 = 127 instead of 50.
    frame[15] = 255; // padding: never read as a pixel
    const std::vector<std::uint8_t> grey = harness.Push(frame);
    ASSERT_EQ(grey.size(), 16u) << harness.Error();
    EXPECT_EQ((std::vector<std::uint8_t>(grey.begin(), grey.begin() + 5)),
              (std::vector<std::uint8_t>{10, 11, 12, 13, 14}));
    // The second grey row starts at byte 8, after 5 pixels and 3 bytes of padding.
    EXPECT_EQ((std::vector<std::uint8_t>(grey.begin() + 8, grey.begin() + 13)),
              (std::vector<std::uint8_t>{50, 51, 52, 53, 54}));
}

TEST_F(OwnFilters, GreyFilterRefusesSixteenBitInput) {
    // The query on the pad settles this before any data flows, so no harness is built.
    amcap::ElementRef grey = CRGB8Filter::Create();
    EXPECT_TRUE(Accepts(grey.get(), "video/x-raw,format=BGR,width=4,height=2,framerate=1/1"));
    EXPECT_FALSE(Accepts(grey.get(), "video/x-raw,format=YUY2,width=4,height=2,framerate=1/1"));
}

} // namespace
