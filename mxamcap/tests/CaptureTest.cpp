// Captures from a test camera into files that ffprobe and ffmpeg read back: size, frame count and rate, the
// compressors, the side-car beside each file, the client's changes in the file, and captures that fail.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"
#include "platform/image/tests/support/Ffprobe.h"

namespace {

using mx::test::kFfmpeg;
using mx::test::kFfprobe;
using mx::test::Probe;
using mx::test::RunTool;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 25; // one second at 25 frames per second

// The first frame of a file as raw pixels of the given ffmpeg pixel format, top row first.
std::vector<std::uint8_t> FirstFrame(const std::filesystem::path& file, const char* pixelFormat,
                                     const std::filesystem::path& folder) {
    // Each call overwrites the same frame.raw, which -y permits without a question. If ffmpeg
    // fails on the first call no such file exists and the result is empty, so callers check the
    // size before they index into it.
    const std::filesystem::path raw = folder / "frame.raw";
    RunTool({kFfmpeg, "-v", "error", "-y", "-i", file.string(), "-frames:v", "1", "-f", "rawvideo",
             "-pix_fmt", pixelFormat, raw.string()});
    std::ifstream in(raw, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are, including the byte order mark the side-car starts
    // with. A missing file reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Capture : public CaptureFixture {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so no window is opened on a machine
        // without the tools.
        if (access(kFfprobe, X_OK) != 0 || access(kFfmpeg, X_OK) != 0)
            GTEST_SKIP() << "ffmpeg and ffprobe are not installed (apt-get install ffmpeg)";
    }

    // Held (see CaptureAll) unless the test takes its frames otherwise.
    static TestDeviceSpec Camera1s(bool held = true) {
        TestDeviceSpec camera = Camera("F");
        camera.caps = "video/x-raw,format=BGR,width=320,height=240,framerate=25/1";
        // The camera sends exactly 25 frames and then ends its stream, which is why the tests can
        // ask for an exact frame count.
        camera.numBuffers = kFrames;
        camera.pattern = 0; // colour bars
        camera.held = held;
        return camera;
    }
    // Opens the camera (and a microphone when given) with a capture graph for file.
    CAMCapWndBase& Prepared(const std::vector<TestDeviceSpec>& devices, const std::filesystem::path& file,
                            int compressor = 0) {
        CAMCapWndBase& window = Open(devices);
        window.VideoGrabber().SetInplaceMode(2);
        window.SelectVideoDevice(0);
        // File and compressor have to be set before BuildCaptureGraph, which lays out the graph
        // for them; a change afterwards would come too late for this graph.
        window.Gcap().captureFile = mx::Utf8ToWide(file.string());
        window.Gcap().compressor = compressor;
        // EXPECT and not ASSERT, because a fatal check returns without a value and this function
        // has to return the window.
        EXPECT_TRUE(window.BuildCaptureGraph());
        return window;
    }
    // Captures until the camera's stream ends. The camera is let go only once the capture takes its frames:
    // what it sent while the capture started would be dropped, as a live camera's first frames are.
    void CaptureAll(CAMCapWndBase& window) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // own checks still run afterwards and may fail as well.
        ASSERT_TRUE(window.StartCapture(false));
        EXPECT_TRUE(HasTimer(window, 1));
        ReleaseHeldTestDevices();
        // Stopping before the client has seen all 25 frames could cut the file short.
        ASSERT_TRUE(video_.WaitFor(kFrames)) << video_.Count() << " frames";
        ASSERT_TRUE(window.StopCapture());
        EXPECT_FALSE(HasTimer(window, 1));
        EXPECT_EQ(window.Gcap().capturing, 0);
    }
    GstElement* Named(CAMCapWndBase& window, const std::string& base) {
        // Element names end in the window's instance number, such as MXRGB8_ and the number. The
        // lookup returns a reference of its own, which is given back at once; the pointer stays
        // valid only while the pipeline holds the element, and is null when there is none.
        GstElement* element = gst_bin_get_by_name(GST_BIN(window.Gcap().graph->Pipeline()),
                                                  (base + "_" + std::to_string(window.Instance())).c_str());
        if (element != nullptr)
            gst_object_unref(element);
        return element;
    }

    mx::test::TempFolder folder_{"amcap_capture_files"};
};

TEST_F(Capture, OneSecondIsReadBackWithItsSizeFramesRateAndSideCar) {
    const std::filesystem::path file = folder_.Path() / "take1.avi";
    CAMCapWndBase& window = Prepared({Camera1s()}, file);
    CaptureAll(window);
    const auto probe = Probe(file);
    EXPECT_EQ(probe.at("format_name"), "avi");
    EXPECT_EQ(probe.at("codec_name"), "rawvideo");
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_EQ(probe.at("height"), "240");
    EXPECT_EQ(probe.at("r_frame_rate"), "25/1");
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(kFrames));

    const std::string sideCar = ReadText(folder_.Path() / "take1.xml");
    // Every item in order, with its exact text (the wall-clock time aside).
    int items = 0;
    std::size_t at = sideCar.find("\t\t<item ");
    while (at != std::string::npos) {
        // Items count from 1 but times from 0: the first item has nFrame 1 and 0.0000000000000000,
        // the second nFrame 2 and 0.0400000000000000, one frame length at 25 a second.
        const std::string head = mx::FormatC("\t\t<item nFrame=\"%d\" w=\"320\" h=\"240\" bpp=\"24\">\n"
                                             "\t\t\t<tFrame>%.16f</tFrame>\n\t\t\t<tSys>",
                                             items + 1, items * 0.04);
        ASSERT_EQ(sideCar.compare(at, head.size(), head), 0) << sideCar.substr(at, head.size());
        // The system time differs on every run, so its digits are skipped and only their presence
        // is required; the exact comparison resumes at the closing tag.
        const std::size_t digits = at + head.size();
        const std::size_t close = sideCar.find_first_not_of("0123456789", digits);
        ASSERT_GT(close, digits);
        const std::string tail = "</tSys>\n\t\t</item>\n";
        ASSERT_EQ(sideCar.compare(close, tail.size(), tail), 0);
        ++items;
        // The search goes on from behind the digits of this item, so no item is counted twice.
        at = sideCar.find("\t\t<item ", close);
    }
    EXPECT_EQ(items, kFrames);
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix: byte order mark, declaration and the full path of the video.
    EXPECT_EQ(sideCar.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<file_info src=\"" +
                                file.string() + "\">\n\t<frame_info>\n",
                            0),
              0u);
}

TEST_F(Capture, ChangesOfTheClientReachTheFile) {
    const std::filesystem::path file = folder_.Path() / "changed.avi";
    video_.change = [](mx::BYTE* data, long) {
        // A row is 3 * 320 = 960 bytes, a multiple of four, so it has no padding and the fill
        // covers exactly one row.
        std::fill(data, data + 3 * kWidth, 0xFF); // the bitmap's first row: the picture's bottom row
        return 1;
    };
    CAMCapWndBase& window = Prepared({Camera1s()}, file);
    CaptureAll(window);
    const std::vector<std::uint8_t> frame = FirstFrame(file, "bgr24", folder_.Path());
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(3 * kWidth * kHeight));
    // ffmpeg gives the top row first, so the changed row is the last one and starts at 960 * 239 =
    // 229440 of 230400 bytes.
    const std::size_t bottom = static_cast<std::size_t>(3 * kWidth * (kHeight - 1));
    EXPECT_TRUE(std::all_of(frame.begin() + bottom, frame.end(), [](std::uint8_t b) { return b == 0xFF; }));
    // The top row must not be white, or a picture turned upside down or filled as a whole could
    // pass.
    EXPECT_FALSE(
        std::all_of(frame.begin(), frame.begin() + 3 * kWidth, [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(Capture, NegativeSelectorsRecordMotionJpegOfTheirQualityInYCbCr) {
    const std::filesystem::path file = folder_.Path() / "mjpeg.avi";
    CAMCapWndBase& window = Prepared({Camera1s()}, file, -25);
    // The compressor is a bin, so the JPEG encoder has to be looked for among its children.
    GstElement* compressor = Named(window, "MJPGEncoder");
    ASSERT_NE(compressor, nullptr);
    GstElement* encoder = nullptr;
    GstIterator* children = gst_bin_iterate_elements(GST_BIN(compressor));
    GValue item = G_VALUE_INIT;
    // The loop ends at the first match or as soon as the iterator reports anything but OK.
    // Resetting the value drops the reference it held on the child; encoder stays usable because
    // the bin still owns the element.
    while (encoder == nullptr && gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        GstElement* child = GST_ELEMENT(g_value_get_object(&item));
        if (g_str_has_prefix(GST_OBJECT_NAME(gst_element_get_factory(child)), "jpegenc"))
            encoder = child;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    ASSERT_NE(encoder, nullptr);
    int quality = 0;
    g_object_get(encoder, "quality", &quality, nullptr);
    // The selector -25 has to give quality 75, that is 100 - 25.
    EXPECT_EQ(quality, 75);
    CaptureAll(window);
    const auto probe = Probe(file);
    EXPECT_EQ(probe.at("codec_name"), "mjpeg");
    EXPECT_EQ(probe.at("nb_read_frames"), std::to_string(kFrames));
    // 4:2:0 YCbCr, which every MJPEG decoder plays, not RGB-coded JPEG frames.
    EXPECT_TRUE(probe.at("pix_fmt") == "yuvj420p" || probe.at("pix_fmt") == "yuv420p") << probe.at("pix_fmt");
    // The decoded picture is the camera's, within what quality 75 and the halved colour resolution lose.
    const std::vector<std::uint8_t> decoded = FirstFrame(file, "bgr24", folder_.Path());
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    // video_ is shared with the code that receives the frames, so its lock is held while the
    // stored first frame is read.
    std::lock_guard hold(video_.lock);
    const std::vector<std::uint8_t>& dib = video_.firstFrame;
    // The stored frame has its bottom row first and the decoded one its top row first, so row y is
    // compared with row 239 - y. The mean difference per byte must stay below 6 of 255, a sum
    // under 1382400 over the 230400 bytes.
    long long error = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 3; ++x)
            error += std::abs(decoded[static_cast<std::size_t>(y * kWidth * 3 + x)] -
                              dib[static_cast<std::size_t>((kHeight - 1 - y) * kWidth * 3 + x)]);
    EXPECT_LT(static_cast<double>(error) / static_cast<double>(decoded.size()), 6.0);
}

TEST_F(Capture, SelectorOneRecordsEightBitGrey) {
    const std::filesystem::path file = folder_.Path() / "grey.avi";
    CAMCapWndBase& window = Prepared({Camera1s()}, file, 1);
    EXPECT_NE(Named(window, "MXRGB8"), nullptr);
    CaptureAll(window);
    const auto probe = Probe(file);
    EXPECT_EQ(probe.at("pix_fmt"), "gray");
    EXPECT_EQ(probe.at("width"), "320");
    const std::vector<std::uint8_t> grey = FirstFrame(file, "gray", folder_.Path());
    ASSERT_EQ(grey.size(), static_cast<std::size_t>(kWidth * kHeight));
    std::lock_guard hold(video_.lock);
    const std::vector<std::uint8_t>& dib = video_.firstFrame;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* bgr = &dib[static_cast<std::size_t>((kHeight - 1 - y) * kWidth + x) * 3];
            // Grey is the largest of green, half of blue and half of red: pure green 255 stays
            // 255, pure red or blue 255 becomes 127. Adding 0 makes the green byte an int, as all
            // values given to std::max must have one type.
            const int expected = std::max({bgr[1] + 0, bgr[0] / 2, bgr[2] / 2});
            ASSERT_EQ(grey[static_cast<std::size_t>(y * kWidth + x)], expected) << x << "," << y;
        }
}

TEST_F(Capture, ACompressorThatDoesNotExistRecordsUncompressed) {
    const std::filesystem::path file = folder_.Path() / "plain.avi";
    Open({Camera1s()});
    // The compressor's name must be in the profile before the device is selected and the graph
    // built. Prepared does all of that in one go, so this test takes the steps itself.
    client_->Base().WriteText(L"Video", L"encoder", L"No Such Compressor");
    client_->Base().SelectVideoDevice(0);
    client_->Base().Gcap().captureFile = mx::Utf8ToWide(file.string());
    ASSERT_TRUE(client_->Base().BuildCaptureGraph());
    // An unknown compressor must not fail the build; the graph simply has no encoder element and
    // the frames go to the file as they are.
    EXPECT_EQ(Named(client_->Base(), "VideoEncoder"), nullptr);
    CaptureAll(client_->Base());
    EXPECT_EQ(Probe(file).at("codec_name"), "rawvideo");
}

TEST_F(Capture, SoundIsRecordedBesideTheFrames) {
    const std::filesystem::path file = folder_.Path() / "sound.avi";
    TestDeviceSpec microphone = Microphone("Mic");
    // 20 buffers of 2205 samples are 44100, one second at the rate checked below. The microphone
    // is held like the camera, so CaptureAll releases both together once the capture runs.
    microphone.numBuffers = 20; // 2205 samples each: one second
    microphone.held = true;
    CAMCapWndBase& window = Prepared({Camera1s(), microphone}, file);
    CaptureAll(window);
    const auto sound = Probe(file, "a:0");
    EXPECT_EQ(sound.at("codec_name"), "pcm_s16le");
    EXPECT_EQ(sound.at("sample_rate"), "44100");
    EXPECT_EQ(sound.at("channels"), "1");
    EXPECT_EQ(Probe(file).at("nb_read_frames"), std::to_string(kFrames));
}

TEST_F(Capture, AWindowsMediaNameIsWrittenAsAsfWithTheSameSideCarRule) {
    // The upper-case extension shows that the choice of container ignores case. The side-car
    // replaces the extension instead of being added to it, hence take2.xml and not take2.WMV.xml.
    const std::filesystem::path file = folder_.Path() / "take2.WMV";
    CAMCapWndBase& window = Prepared({Camera1s()}, file);
    CaptureAll(window);
    EXPECT_EQ(Probe(file).at("format_name"), "asf");
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "take2.xml"));
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "take2.WMV.xml"));
}

TEST_F(Capture, APausedCaptureWritesNothingUntilItsStreamOpens) {
    const std::filesystem::path file = folder_.Path() / "paused.avi";
    TestDeviceSpec camera = Camera1s(false);
    // With -1 the camera never ends its stream, and it is not held back either, so a count of zero
    // comes from the paused start and not from a lack of frames.
    camera.numBuffers = -1;
    CAMCapWndBase& window = Prepared({camera}, file);
    ASSERT_TRUE(window.StartCapture(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(video_.Count(), 0u);
    ASSERT_TRUE(window.StopCapture());
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "paused.xml"));
}

TEST_F(Capture, AnUnwritableFolderFailsTheStartWithAReport) {
    // The folder is never created. Building the graph still succeeds, as Prepared checks; the
    // failure comes at the start, when the file has to be opened.
    const std::filesystem::path file = folder_.Path() / "missing" / "take.avi";
    CAMCapWndBase& window = Prepared({Camera1s(false)}, file);
    EXPECT_FALSE(window.StartCapture(false));
    EXPECT_TRUE(window.Gcap().captureAborted);
    EXPECT_EQ(window.Gcap().capturing, 0);
    ASSERT_FALSE(Client().Errors().empty());
    // Only the beginning of the message is compared, since the error code follows it.
    EXPECT_EQ(Client().Errors().back().rfind(L"[video] Cannot run capture graph hr=[", 0), 0u);
    EXPECT_TRUE(window.NothingOpen()); // everything was stopped
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Capture, AFullDiskEndsTheStreamTheWindowFollowsAndTheNextCaptureRecords) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full";
    // The capture file lies on a disk that is full until the link goes.
    const std::filesystem::path file = folder_.Path() / "full.avi";
    // /dev/full can be opened but every write to it fails with no space left. The start therefore
    // succeeds and the error arises while frames are being written, unlike with the missing folder
    // above.
    std::filesystem::create_symlink("/dev/full", file);
    TestDeviceSpec camera = Camera1s(false);
    // An endless camera rules out that the stream simply ends before the writer fails.
    camera.numBuffers = -1;
    CAMCapWndBase& window = Prepared({camera}, file);
    ASSERT_TRUE(window.StartCapture(false));
    bool aborted = false;
    // Gives the failure about ten seconds to arrive, 1000 rounds of 10 ms, and empties the event
    // queue in each round because other events may come before the abort.
    for (int i = 0; i < 1000 && !aborted; ++i) {
        GraphEvent event;
        while (window.Gcap().graph->GetEvent(event))
            aborted = aborted || event.code == EC_ERRORABORT;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(window.StopCapture());
    ASSERT_FALSE(Client().Errors().empty());
    EXPECT_EQ(Client().Errors().back().rfind(L"[video] Cannot stop graph hr=[", 0), 0u);
    EXPECT_FALSE(window.FrameInfo());
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "full.xml"));
    // The graph has stopped, and the window says so: no capture runs, no capture timer ticks, and the graph
    // whose writer failed is gone.
    EXPECT_EQ(window.Gcap().capturing, 0);
    EXPECT_FALSE(HasTimer(window, 1));
    EXPECT_EQ(window.Gcap().captureGraphBuilt, 0);
    EXPECT_FALSE(window.StartCapture(false)) << "nothing to start";

    // With room on the disk the next capture really records.
    std::filesystem::remove(file);
    // The count runs on across captures, so the wait below asks for ten frames more than were seen
    // before.
    const std::size_t before = video_.Count();
    // The failed stop took the graph down, so it has to be built again; device and file name are
    // still set and are not given a second time.
    ASSERT_TRUE(window.BuildCaptureGraph());
    ASSERT_TRUE(window.StartCapture(false));
    EXPECT_EQ(window.Gcap().capturing, 1);
    ASSERT_TRUE(video_.WaitFor(before + 10));
    ASSERT_TRUE(window.StopCapture());
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    // The endless camera is stopped at no fixed frame, so only a lower bound can be checked.
    EXPECT_GE(std::stoi(Probe(file).at("nb_read_frames")), 10);
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "full.xml"));
}

TEST_F(Capture, ASizeTheCameraDoesNotOfferLeavesItsFormat) {
    CAMCapWndBase& window = Open({Camera1s(false)});
    window.SelectVideoDevice(0);
    // The camera offers 320 x 240 alone. The cases miss it by the width, by the height and by
    // both, so a match on one side only is not enough.
    for (const auto& [width, height] : {std::pair{63, 240}, {320, 40}, {1024, 768}}) {
        window.SetCaptureSize(width, height);
        AM_MEDIA_TYPE format;
        ASSERT_EQ(window.Gcap().videoCapture->GetFormat(format), S_OK);
        EXPECT_EQ(format.VideoInfo()->bmiHeader.biWidth, 320) << width << "x" << height;
        EXPECT_EQ(format.VideoInfo()->bmiHeader.biHeight, 240);
    }
}

TEST_F(Capture, TheSizeSetterAsksForTheOutputDepthsFormatAndFallsBack) {
    TestDeviceSpec camera = Camera("F");
    // The order counts: the first entry, YUY2 at 640 x 480, is the format the camera starts with.
    // RGB24 is offered at that size only, so one request has to fall back and the other can be
    // met.
    camera.caps = "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1; "
                  "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1; "
                  "video/x-raw,format=BGR,width=640,height=480,framerate=30/1";
    CAMCapWndBase& window = Open({camera});
    window.SelectVideoDevice(0);
    AM_MEDIA_TYPE format;
    ASSERT_EQ(window.Gcap().videoCapture->GetFormat(format), S_OK);
    EXPECT_EQ(format.subtype, MediaSubtype::YUY2);
    window.SetCaptureSize(320, 240); // not offered in RGB24: the subtype it had before
    ASSERT_EQ(window.Gcap().videoCapture->GetFormat(format), S_OK);
    EXPECT_EQ(format.subtype, MediaSubtype::YUY2);
    EXPECT_EQ(format.VideoInfo()->bmiHeader.biWidth, 320);
    // YUY2 is offered at this size too and is the current subtype, so getting RGB24 shows that the
    // output depth's format is tried first.
    window.SetCaptureSize(640, 480); // offered in RGB24
    ASSERT_EQ(window.Gcap().videoCapture->GetFormat(format), S_OK);
    EXPECT_EQ(format.subtype, MediaSubtype::RGB24);
    // 640 * 480 * 3 = 921600 bytes, so the image size was worked out for the new format and not
    // kept from YUY2.
    EXPECT_EQ(format.VideoInfo()->bmiHeader.biSizeImage, 921600u);
}

} // namespace
