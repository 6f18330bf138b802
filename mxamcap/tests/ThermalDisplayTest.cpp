// The thermal program's window beside the camera (CTest runs this program under xvfb-run): a stand-in thermal
// program with the title and numbered controls, its picture and temperatures read per video frame, its
// pictures written as PNG files only while recording, and the writers ended while frames still come.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "mxamcap/CThermalCoxGrabber.h"
#include "mxamcap/CaptureUtilities.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/tests/support/OtherProgram.h"

namespace {

using mx::test::OtherProgram;

const std::string kTitle = mx::WideToUtf8(CThermalCoxGrabber::kWindowTitle);
// The stand-in program paints its picture control in quarters: red, green / blue, white.
constexpr int kPictureWidth = 80;
constexpr int kPictureHeight = 60;

mx::COLORREF At(const mx::Image& picture, int x, int y) {
    const mx::RGBQUAD pixel = picture.PixelColor(x, y);
    return mx::RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue);
}

class Thermal : public CaptureFixture {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        if (!mx::ForeignWindows::Open())
            GTEST_SKIP() << "no display to open";
    }
    // The thermal program with its three controls (or those given), shown and painted.
    std::unique_ptr<OtherProgram> Start(std::vector<std::string> controls = {"1015=36.6", "1017= -4.25 C",
                                                                             "32002=", "paint=32002"}) {
        controls.insert(controls.begin(), kTitle);
        auto program = std::make_unique<OtherProgram>(controls);
        EXPECT_TRUE(program->Started());
        EXPECT_EQ(program->NextLine(), "ready");
        return program;
    }
    CAMCapWndBase& Window() { return Open({Camera("T")}); }

    mx::test::TempFolder folder_{"amcap_thermal \xc3\xa4"};
};

TEST_F(Thermal, EachFrameCarriesThePicturesPixelsAndBothTemperatures) {
    const auto program = Start();
    CAMCapWndBase& window = Window();
    const std::shared_ptr<CThermalCoxGrabber> grabber = CThermalCoxGrabber::Create(&window);
    ASSERT_TRUE(grabber);

    // Not recording: grabbed, read, named no file.
    const auto frame = grabber->GrabFrame(L"", 1.5, 1234);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->time, 1.5);
    EXPECT_EQ(frame->systemMs, 1234u);
    EXPECT_TRUE(frame->file.empty());
    ASSERT_EQ(frame->image.Width(), kPictureWidth);
    ASSERT_EQ(frame->image.Height(), kPictureHeight);
    EXPECT_EQ(frame->image.BitsPerPixel(), 32);
    EXPECT_EQ(At(frame->image, 5, 5), mx::RGB(255, 0, 0));
    EXPECT_EQ(At(frame->image, 75, 5), mx::RGB(0, 255, 0));
    EXPECT_EQ(At(frame->image, 5, 55), mx::RGB(0, 0, 255));
    EXPECT_EQ(At(frame->image, 75, 55), mx::RGB(255, 255, 255));
    EXPECT_DOUBLE_EQ(frame->t1, 36.6); // read with a point under the test's German locale
    EXPECT_DOUBLE_EQ(frame->t2, -4.25);

    // A text that is no number reads 0; a recording path without capturing writes nothing.
    program->Say("text 1015 warm");
    ASSERT_EQ(program->NextLine(), "done");
    const std::filesystem::path recording = folder_.Path() / "take.avi";
    const auto second = grabber->GrabFrame(mx::FromFsPath(recording), 1.6, 1300);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->t1, 0.0);
    EXPECT_TRUE(second->file.empty());
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "take"));
}

TEST_F(Thermal, WithoutTheSecondTemperatureThereIsNoGrabberAndAGoneProgramGivesNoFrames) {
    {
        const auto incomplete = Start({"1015=36.6", "32002=", "paint=32002"});
        CAMCapWndBase& window = Window();
        EXPECT_FALSE(CThermalCoxGrabber::Create(&window));
    }
    auto program = Start();
    CAMCapWndBase& window = Window();
    const std::shared_ptr<CThermalCoxGrabber> grabber = CThermalCoxGrabber::Create(&window);
    ASSERT_TRUE(grabber);
    program->End();
    program.reset();
    EXPECT_FALSE(grabber->GrabFrame(L"", 0.0, 1));
    // The program started again is found on the next frame.
    program = Start();
    const auto frame = grabber->GrabFrame(L"", 0.04, 2);
    ASSERT_TRUE(frame);
    EXPECT_EQ(At(frame->image, 5, 5), mx::RGB(255, 0, 0));
}

TEST_F(Thermal, WhileRecordingEveryFrameIsWrittenUnderANameThatNeverComesTwice) {
    const auto program = Start();
    CAMCapWndBase& window = Window();
    const std::filesystem::path recording = folder_.Path() / "s\xc3\xbc"
                                                             "1.avi";
    std::vector<std::wstring> files;
    {
        const std::shared_ptr<CThermalCoxGrabber> grabber = CThermalCoxGrabber::Create(&window);
        ASSERT_TRUE(grabber);
        window.Gcap().capturing = 1;
        // Two frames in one millisecond, then the clock put back an hour (the autumn change).
        const std::uint64_t wall[] = {1700000000000, 1700000000000, 1700000000040, 1699996400080};
        for (const std::uint64_t ms : wall) {
            const auto frame = grabber->GrabFrame(mx::FromFsPath(recording), 0.0, ms);
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->systemMs, ms);
            files.push_back(frame->file);
        }
        window.Gcap().capturing = 0;
    } // the writers finish their queues
    const std::filesystem::path folder = folder_.Path() / "s\xc3\xbc"
                                                          "1";
    EXPECT_EQ(files, (std::vector<std::wstring>{mx::FromFsPath(folder / "1700000000000.png"),
                                                mx::FromFsPath(folder / "1700000000001.png"),
                                                mx::FromFsPath(folder / "1700000000040.png"),
                                                mx::FromFsPath(folder / "1700000000041.png")}));
    for (const std::wstring& file : files) {
        mx::Image written;
        std::string error;
        ASSERT_TRUE(written.Load(file, error)) << error;
        EXPECT_EQ(written.Width(), kPictureWidth);
        EXPECT_EQ(At(written, 5, 55), mx::RGB(0, 0, 255));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 4);
}

// A recording of the test camera with the thermal program beside it: its frames' PNGs appear while it
// records and the side-car names them with both temperatures.
TEST_F(Thermal, ACaptureRecordsThermalFramesBesideTheVideo) {
    const auto program = Start();
    TestDeviceSpec camera = Camera("T");
    camera.caps = "video/x-raw,format=BGR,width=320,height=240,framerate=25/1";
    camera.numBuffers = 10;
    CAMCapWndBase& window = Open({camera});
    window.SelectVideoDevice(0);
    const std::filesystem::path file = folder_.Path() / "take.avi";
    window.Gcap().captureFile = mx::FromFsPath(file);
    ASSERT_TRUE(window.BuildCaptureGraph());
    ASSERT_TRUE(window.StartCapture(false));
    ASSERT_TRUE(video_.WaitFor(10));
    ASSERT_TRUE(window.StopCapture());
    window.TearDownGraph();
    const std::filesystem::path folder = folder_.Path() / "take";
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_GE(names.size(), 1u);
    for (const std::string& name : names)
        EXPECT_EQ(name.size(), 17u) << name; // 13 digits and ".png"
    const std::string sideCar = mx::WideToUtf8(ReadTextFileUtf8(mx::FromFsPath(folder_.Path() / "take.xml")));
    EXPECT_NE(sideCar.find("<thermal tL=\"36.6\" tS=\"-4.25\">" + *names.begin() + "</thermal>"),
              std::string::npos)
        << sideCar.substr(0, 600);
}

// Ending the grabber while frames are being grabbed and written, again and again: every file a frame names
// is on disk when the grabber is gone, and no writer is left.
TEST_F(Thermal, EndingWhileFramesComeWritesWhatWasQueued) {
    const auto program = Start();
    CAMCapWndBase& window = Window();
    window.Gcap().capturing = 1;
    for (int round = 0; round < 100; ++round) {
        std::vector<std::wstring> named;
        std::shared_ptr<CThermalCoxGrabber> grabber = CThermalCoxGrabber::Create(&window);
        ASSERT_TRUE(grabber);
        const std::wstring recording =
            mx::FromFsPath(folder_.Path() / ("r" + std::to_string(round) + ".avi"));
        std::atomic<bool> go{true};
        std::atomic<std::size_t> grabbed{0};
        std::thread streaming([&] {
            for (std::uint64_t ms = 1; go; ++ms) {
                if (const auto frame = grabber->GrabFrame(recording, 0.0, ms); frame && !frame->file.empty())
                    named.push_back(frame->file);
                ++grabbed;
            }
        });
        while (grabbed < 3)
            std::this_thread::yield();
        go = false;
        streaming.join();
        grabber.reset();
        for (const std::wstring& file : named)
            ASSERT_TRUE(std::filesystem::exists(mx::ToFsPath(file))) << mx::WideToUtf8(file);
    }
    window.Gcap().capturing = 0;
}

} // namespace
