// Media types made from GStreamer caps and caps made from media types.
#include <gtest/gtest.h>

#include <string>

#include "mxamcap/FilterRegistration.h"
#include "mxamcap/MediaType.h"

namespace {

// Turns GStreamer caps into AM_MEDIA_TYPE and back, and compares the results with values worked
// out by hand. TypeOf parses a caps text and converts it to a media type; CapsText goes the other
// way and prints the caps, so some tests send one type through both. Both helpers call
// EnsureGStreamer first, because caps can be neither parsed nor printed before GStreamer is
// initialised.
AM_MEDIA_TYPE TypeOf(const char* caps) {
    EXPECT_TRUE(EnsureGStreamer());
    amcap::CapsRef parsed(gst_caps_from_string(caps));
    return MediaTypeFromCaps(parsed.get());
}

// One caps text and the header fields expected from it; imageSize is in bytes and 0 for a
// compressed format.
struct VideoCase {
    const char* caps;
    MediaSubtype subtype;
    int bits;
    mx::DWORD compression;
    mx::DWORD imageSize;
};

TEST(MediaType, RawVideoBecomesBitmapHeaders) {
    // The sizes are bytes per row times rows: 640 * 3 * 480 = 921600 at 24 bits, 640 * 4 * 480 =
    // 1228800 at 32 and 640 * 2 * 480 = 614400 at 16. The 5 x 3 bitmap takes 16 * 3 = 48. The two
    // hexadecimal numbers are the format's four letters with the first one in the lowest byte.
    const VideoCase cases[] = {
        {"video/x-raw,format=BGR,width=640,height=480,framerate=30/1", MediaSubtype::RGB24, 24, BI_RGB,
         921600},
        // Rows of a 5-pixel bitmap take 16 bytes, not 15.
        {"video/x-raw,format=BGR,width=5,height=3,framerate=30/1", MediaSubtype::RGB24, 24, BI_RGB, 48},
        {"video/x-raw,format=BGRx,width=640,height=480,framerate=30/1", MediaSubtype::RGB32, 32, BI_RGB,
         1228800},
        {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", MediaSubtype::YUY2, 16, 0x32595559,
         614400},
        {"image/jpeg,width=640,height=480,framerate=30/1", MediaSubtype::MJPG, 24, 0x47504A4D, 0},
    };
    for (const VideoCase& c : cases) {
        SCOPED_TRACE(c.caps);
        const AM_MEDIA_TYPE type = TypeOf(c.caps);
        EXPECT_EQ(type.majortype, MediaMajor::Video);
        EXPECT_EQ(type.subtype, c.subtype);
        const VIDEOINFOHEADER* vih = type.VideoInfo();
        // Fatal, since the checks below go through the pointer.
        ASSERT_NE(vih, nullptr);
        // The unit is 100 ns: 10000000 / 30 = 333333.3, cut to a whole number.
        EXPECT_EQ(vih->AvgTimePerFrame, 333333);
        EXPECT_EQ(vih->bmiHeader.biSize, 40u);
        // A positive height marks a bitmap stored from the bottom row up.
        EXPECT_GT(vih->bmiHeader.biHeight, 0);
        EXPECT_EQ(vih->bmiHeader.biPlanes, 1);
        EXPECT_EQ(vih->bmiHeader.biBitCount, c.bits);
        EXPECT_EQ(vih->bmiHeader.biCompression, c.compression);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, c.imageSize);
    }
}

TEST(MediaType, GreyVideoIsRgb8WithTheGreyPalette) {
    const AM_MEDIA_TYPE type = TypeOf("video/x-raw,format=GRAY8,width=640,height=480,framerate=25/1");
    EXPECT_EQ(type.subtype, MediaSubtype::RGB8);
    // Checked fatally before the cast, because the palette entries read below must lie inside the
    // format block.
    ASSERT_EQ(type.format.size(), 1128u);
    const auto* vi = reinterpret_cast<const VIDEOINFO*>(type.format.data());
    EXPECT_EQ(vi->hdr.bmiHeader.biBitCount, 8);
    // One byte per pixel: 640 * 480 = 307200, and rows of 640 bytes need no padding.
    EXPECT_EQ(vi->hdr.bmiHeader.biSizeImage, 307200u);
    // 10000000 / 25 = 400000 units of 100 ns.
    EXPECT_EQ(vi->hdr.AvgTimePerFrame, 400000);
    // Samples from both ends and the middle: entry i of the palette must be the grey of value i.
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(vi->bmiColors[i].rgbBlue, i);
        EXPECT_EQ(vi->bmiColors[i].rgbGreen, i);
        EXPECT_EQ(vi->bmiColors[i].rgbRed, i);
        EXPECT_EQ(vi->bmiColors[i].rgbReserved, 0);
    }
}

TEST(MediaType, PcmAudioBecomesAWaveFormat) {
    const AM_MEDIA_TYPE type = TypeOf("audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=1");
    EXPECT_EQ(type.majortype, MediaMajor::Audio);
    EXPECT_EQ(type.subtype, MediaSubtype::PCM);
    const mx::WAVEFORMATEX* wfx = type.WaveFormat();
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->wFormatTag, 1);
    EXPECT_EQ(wfx->nChannels, 1);
    EXPECT_EQ(wfx->nSamplesPerSec, 44100u);
    // 44100 samples * 1 channel * 2 bytes = 88200 bytes a second; the block below is the 2 bytes
    // of one sample.
    EXPECT_EQ(wfx->nAvgBytesPerSec, 88200u);
    EXPECT_EQ(wfx->nBlockAlign, 2);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    EXPECT_EQ(wfx->cbSize, 0);
}

TEST(MediaType, OtherStreamsKeepTheirMajorTypeWithoutAFormat) {
    EXPECT_EQ(TypeOf("video/x-dv,systemstream=true").majortype, MediaMajor::Interleaved);
    const AM_MEDIA_TYPE h264 = TypeOf("video/x-h264,width=640,height=480");
    EXPECT_EQ(h264.majortype, MediaMajor::Video);
    EXPECT_EQ(h264.subtype, MediaSubtype::Other);
    // A compressed stream may be video and still have no header, so a caller has to test VideoInfo
    // for null before using it.
    EXPECT_EQ(h264.VideoInfo(), nullptr);
    // "ANY" holds no structure from which a major type could be read.
    EXPECT_EQ(TypeOf("ANY").majortype, MediaMajor::Null);
}

std::string CapsText(const AM_MEDIA_TYPE& type) {
    EXPECT_TRUE(EnsureGStreamer());
    amcap::CapsRef caps = CapsFromMediaType(type);
    gchar* text = gst_caps_to_string(caps.get());
    // The text belongs to the caller of gst_caps_to_string, so it is copied before g_free releases
    // it.
    std::string result = text;
    g_free(text);
    return result;
}

TEST(MediaType, CapsFromTypesAskForWhatTheTypeNames) {
    AM_MEDIA_TYPE rgb24;
    rgb24.majortype = MediaMajor::Video;
    rgb24.subtype = MediaSubtype::RGB24;
    EXPECT_EQ(CapsText(rgb24), "video/x-raw, format=(string)BGR");
    rgb24.subtype = MediaSubtype::RGB32;
    EXPECT_EQ(CapsText(rgb24), "video/x-raw, format=(string)BGRx");

    AM_MEDIA_TYPE anyVideo;
    anyVideo.majortype = MediaMajor::Video;
    // Video without a subtype gives two alternatives, raw pictures or JPEG.
    EXPECT_EQ(CapsText(anyVideo), "video/x-raw; image/jpeg");

    // A type without a major type gives empty caps, which match nothing, rather than caps that
    // match anything.
    EXPECT_EQ(CapsText(AM_MEDIA_TYPE{}), "EMPTY");

    // Here the type comes from caps itself, so size and rate must survive the way there and back.
    const AM_MEDIA_TYPE sized = TypeOf("video/x-raw,format=BGR,width=320,height=240,framerate=15/1");
    EXPECT_EQ(CapsText(sized), "video/x-raw, format=(string)BGR, width=(int)320, height=(int)240, "
                               "framerate=(fraction)15/1");
    const AM_MEDIA_TYPE audio = TypeOf("audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=1");
    EXPECT_EQ(
        CapsText(audio),
        "audio/x-raw, layout=(string)interleaved, format=(string)S16LE, rate=(int)44100, channels=(int)1");
}

} // namespace

namespace {

TEST(MediaType, FrameDurationsNameTheirRates) {
    struct Case {
        std::int64_t duration;
        const char* framerate;
    };
    // The durations are rounded, yet must give the exact rate: 10000000 / 333333 is slightly over
    // 30 and 10000000 / 666667 slightly under 15. 333667 lies close to 333333 but has to stay
    // 30000/1001, about 29.97.
    const Case cases[] = {{333333, "30/1"},       {400000, "25/1"},  {666667, "15/1"},
                          {333667, "30000/1001"}, {1000000, "10/1"}, {2500000, "4/1"}};
    for (const Case& c : cases) {
        AM_MEDIA_TYPE type = TypeOf("video/x-raw,format=BGR,width=8,height=8,framerate=1/1");
        // VideoInfo points into the type's own format block, so this replaces the duration that
        // came from 1/1.
        type.VideoInfo()->AvgTimePerFrame = c.duration;
        EXPECT_NE(CapsText(type).find(std::string("framerate=(fraction)") + c.framerate), std::string::npos)
            << c.duration;
    }
}

} // namespace
