// The FFmpeg and OpenCV readers against an RTSP server of the test's own (H.264 and JPEG), a local file whose
// pictures carry their number, and addresses that give nothing: sizes asked for, the delivery divisor, the
// hardware option without a device, wrong credentials, and the limits of the texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "IpCamSource/CIPCameraBase.h"
#include "IpCamSource/CRTSPCamera.h"
#include "IpCamSource/tests/support/PictureLog.h"
#include "IpCamSource/tests/support/RtspTestServer.h"
#include "mxamcap/tests/support/IsolatedSettings.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

extern "C" {
#include <libavutil/hwcontext.h>
}

namespace {

using mx::test::RunTool;

// The caller owns the reader. Tests declare it after the log it calls back, so it is destroyed
// first, also when a failed ASSERT leaves the test early.
std::unique_ptr<CIPCameraBase> Reader(int type, CIPCameraCallback* callback) {
    return std::unique_ptr<CIPCameraBase>(CIPCameraBaseCreate(callback, type));
}

// What the process writes to its standard error while an object lives.
class StderrCapture {
public:
    // Works on the descriptor and not on the stream, so text that C libraries write is caught too.
    // The flush first sends older buffered text to the old target, and dup keeps that target for
    // Restore.
    explicit StderrCapture(const std::filesystem::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        // Descriptor 2 now refers to the file by itself, so this one is no longer needed.
        close(fd);
    }
    ~StderrCapture() { Restore(); }
    // Ends the capture before reading, so that buffered text has reached the file; what is written
    // afterwards goes to the old target.
    std::string Text() {
        Restore();
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // Runs from both Text and the destructor; saved_ at -1 marks it as done, so the second call
    // does nothing. The flush must precede dup2, or buffered text would miss the file.
    void Restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

TEST(ReaderExports, TheTypesAreTheThreeReadersAndNullIsHandled) {
    EXPECT_EQ(CIPCameraBaseCreate(nullptr, 4), nullptr);
    EXPECT_EQ(CIPCameraBaseCreate(nullptr, 0), nullptr);
    // Passes by returning: closing null must do nothing.
    CIPCameraBaseClose(nullptr);
    for (const int type : {kIpCameraFfmpeg, kIpCameraRtp, kIpCameraOpenCV}) {
        CIPCameraBase* reader = CIPCameraBaseCreate(nullptr, type);
        ASSERT_NE(reader, nullptr);
        EXPECT_STREQ(reader->GetFormatName(), L"bmp");
        EXPECT_FALSE(reader->IsRunning());
        // A reader without a picture reports at least a minute, so a caller comparing against a
        // shorter limit sees it as silent.
        EXPECT_GE(reader->GetTimeSinceLastFrame(), 60000u) << "no picture yet";
        CIPCameraBaseClose(reader);
    }
}

TEST(ReaderOptions, KeysPairWithTheirValuesAndAKeyWithoutOneIsDropped) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ipcam::SplitReaderOptions(L"-downrate 3 -hwaccel cuda"),
              (Pairs{{"downrate", "3"}, {"hwaccel", "cuda"}}));
    // A word with a dash right after a key starts the next key and leaves the first with an empty
    // value. A key at the very end, as in the next case, is dropped instead.
    EXPECT_EQ(ipcam::SplitReaderOptions(L"-a -b 1"), (Pairs{{"a", ""}, {"b", "1"}}));
    EXPECT_EQ(ipcam::SplitReaderOptions(L"-a 1 -b"), (Pairs{{"a", "1"}}));
    EXPECT_EQ(ipcam::SplitReaderOptions(L"  -rtsp_transport   tcp  "), (Pairs{{"rtsp_transport", "tcp"}}));
    EXPECT_EQ(ipcam::SplitReaderOptions(L""), Pairs{});
}

TEST(ReaderTexts, AddressesAndOptionsOfMoreThan1023CharactersAreRefused) {
    // The prefix has 19 characters, so 1004 letters fill it up to 1023, the longest text accepted;
    // one letter more makes the 1024 refused below.
    const std::wstring longest = L"rtsp://127.0.0.1:1/" + std::wstring(1023 - 19, L'a');
    ASSERT_EQ(longest.size(), 1023u);
    for (const int type : {kIpCameraFfmpeg, kIpCameraRtp, kIpCameraOpenCV}) {
        auto reader = Reader(type, nullptr);
        EXPECT_FALSE(reader->Start((longest + L"a").c_str(), nullptr)) << type;
        EXPECT_FALSE(reader->IsRunning());
        EXPECT_FALSE(reader->Open((longest + L"a").c_str(), nullptr));
    }
    // The accepted length is tried on the OpenCV reader, whose Start is not expected to wait for a
    // picture as the FFmpeg one does.
    auto reader = Reader(kIpCameraOpenCV, nullptr);
    // Start succeeds though nothing answers: the text was accepted, and connecting is left to the
    // thread.
    EXPECT_TRUE(reader->Start(longest.c_str(), nullptr));
    EXPECT_TRUE(reader->IsRunning());
    EXPECT_FALSE(reader->Start(L"rtsp://127.0.0.1:1/", std::wstring(1024, L'o').c_str()));
}

TEST(ReaderTexts, FfmpegGetsTheSchemeInLowerCase) {
    // Host and path keep their case, since a path may depend on it.
    EXPECT_EQ(ipcam::AddressForFfmpeg(L"HTTP://Cam/Path"), "http://Cam/Path");
}

class RtspReaders : public ::testing::TestWithParam<int> {};

TEST_P(RtspReaders, BothReadersDeliverH264AndJpegStreams) {
    // A new server, log and reader for each codec, so the five pictures counted are of that codec
    // alone.
    for (const bool jpeg : {false, true}) {
        RtspTestServer server(jpeg ? RtspTestServer::Jpeg() : RtspTestServer::H264());
        PictureLog log;
        auto reader = Reader(GetParam(), &log);
        ASSERT_TRUE(reader->Start(server.WideUrl().c_str(), nullptr));
        EXPECT_TRUE(reader->IsRunning());
        ASSERT_TRUE(log.WaitFor(5)) << (jpeg ? "JPEG" : "H.264");
        EXPECT_EQ(log.LastSize(), std::make_pair(320, 240));
        EXPECT_LT(reader->GetTimeSinceLastFrame(), 5000u);
        reader->Stop();
        EXPECT_FALSE(reader->IsRunning());
        // Pictures come on the reader's thread. Stop has to end delivery before it returns, or a
        // late callback could reach a log already destroyed.
        const std::size_t count = log.Count();
        mx::Sleep(100);
        EXPECT_EQ(log.Count(), count) << "nothing after Stop";
    }
}

TEST_P(RtspReaders, WrongCredentialsGiveNothingAndTheirPasswordIsShownNowhere) {
    RtspTestServer server(RtspTestServer::H264(), "viewer", "Right4Pass");
    IsolatedSettings folder("ipcam_credentials");
    PictureLog log;
    auto reader = Reader(GetParam(), &log);
    {
        // The inner block bounds the capture, so the second half of the test writes to the usual
        // standard error again.
        StderrCapture errors(folder.Folder() / "stderr.txt");
        // The result is left unchecked; what counts is that no picture comes within 1.5 seconds.
        reader->Start(server.WideUrl("viewer:Wr0ngSecret7").c_str(), nullptr);
        EXPECT_FALSE(log.WaitFor(1, 1500));
        // Stopping before the text is read puts the messages of the whole attempt, its end
        // included, into the search.
        reader->Stop();
        EXPECT_EQ(errors.Text().find("Wr0ngSecret7"), std::string::npos);
    }
    // The same reader starts again after Stop. Pictures now show that the wrong password, not the
    // server, caused the silence.
    ASSERT_TRUE(reader->Start(server.WideUrl("viewer:Right4Pass").c_str(), nullptr));
    EXPECT_TRUE(log.WaitFor(3));
}

TEST_P(RtspReaders, AnAddressNothingAnswersKeepsTheThreadTryingUntilStop) {
    PictureLog log;
    auto reader = Reader(GetParam(), &log);
    const std::uint64_t before = mx::GetTickCount64();
    ASSERT_TRUE(reader->Start(L"rtsp://127.0.0.1:1/cam", nullptr));
    // The lower bound of two seconds is checked for the FFmpeg reader alone; the OpenCV reader's
    // Start has no such expectation here.
    if (GetParam() == kIpCameraFfmpeg) {
        EXPECT_GE(mx::GetTickCount64() - before, 2000u) << "Start waits for a first picture";
    }
    EXPECT_TRUE(reader->IsRunning());
    // Still running after a pause: a refused connection must not end the thread.
    mx::Sleep(300);
    EXPECT_TRUE(reader->IsRunning());
    const std::uint64_t stopping = mx::GetTickCount64();
    reader->Stop();
    // Stop has to cut short a connection attempt or a pause between two of them.
    EXPECT_LT(mx::GetTickCount64() - stopping, 1000u);
    EXPECT_FALSE(reader->IsRunning());
    EXPECT_EQ(log.Count(), 0u);
}

// Runs the RtspReaders tests once per reader type; the names returned become part of the test
// names.
INSTANTIATE_TEST_SUITE_P(FfmpegAndOpenCV, RtspReaders, ::testing::Values(kIpCameraFfmpeg, kIpCameraOpenCV),
                         [](const auto& info) {
                             return info.param == kIpCameraFfmpeg ? "Ffmpeg" : "OpenCV";
                         });

TEST(FfmpegReader, PicturesComeAtTheStreamsSizeOrTheSizeAskedFor) {
    RtspTestServer server(RtspTestServer::H264());
    struct Case {
        mx::SIZE requested;
        std::pair<int, int> delivered;
    };
    // A zero leaves that side at the stream's size, and the sides are independent: 640 x 0 gives
    // 640 x 240, with no regard to the aspect ratio.
    for (const Case& c : {Case{{0, 0}, {320, 240}}, Case{{640, 0}, {640, 240}}, Case{{0, 120}, {320, 120}}}) {
        PictureLog log(c.requested);
        CRTSPCamera reader(&log);
        ASSERT_TRUE(reader.Start(server.WideUrl().c_str(), nullptr));
        ASSERT_TRUE(log.WaitFor(2));
        EXPECT_EQ(log.LastSize(), c.delivered);
        reader.Stop();
    }
}

// A file of 30 pictures of 32 x 24 whose every byte is 8 times the picture's number.
std::filesystem::path NumberedPictures(const IsolatedSettings& folder) {
    const std::filesystem::path file = folder.Folder() / "numbered.avi";
    // 25 pictures a second for 1.2 seconds make 30. N counts from 0, so the highest value is 29 x
    // 8 = 232 and fits a byte. Raw video keeps the values exact, which a lossy codec would not.
    const mx::test::ToolRun run =
        RunTool({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "color=c=black:s=32x24:r=25:d=1.2,format=bgr24,geq=r='N*8':g='N*8':b='N*8'", "-c:v",
                 "rawvideo", "-pix_fmt", "bgr24", file.string()});
    // An ASSERT cannot stand in a function that returns a value, so a failure is recorded and the
    // path is returned anyway.
    EXPECT_EQ(run.exitCode, 0);
    return file;
}

TEST(FfmpegReader, TheDeliveryDivisorPassesEveryThirdPictureAndTheHardwareOptionWithoutADeviceDecodes) {
    IsolatedSettings folder("ipcam_numbered");
    const std::filesystem::path file = NumberedPictures(folder);
    PictureLog log;
    CRTSPCamera reader(&log);
    ASSERT_TRUE(reader.Start(mx::Utf8ToWide(file.string()).c_str(), L"-downrate 3 -hwaccel cuda"));
    // Every third of 30 pictures makes ten, so this waits for the whole file.
    ASSERT_TRUE(log.WaitFor(10));
    reader.Stop();
    const std::vector<unsigned char> first = log.FirstBytes();
    // Pictures 0, 3, 6 up to 27 pass, and their first bytes are 8 times the number: 0, 24, 48 up
    // to 216. A divisor that started at another picture would shift the row.
    EXPECT_EQ(std::vector<unsigned char>(first.begin(), first.begin() + 10),
              (std::vector<unsigned char>{0, 24, 48, 72, 96, 120, 144, 168, 192, 216}));
    // The request is remembered even where the device cannot be had; decoding then goes on in
    // software, as the ten pictures show.
    EXPECT_EQ(reader.RequestedDevice(), static_cast<int>(AV_HWDEVICE_TYPE_CUDA));
    EXPECT_FALSE(reader.DecodesOnDevice()) << "this machine has no CUDA device";
}

TEST(FfmpegReader, ProbingWithOpenAndCloseNeedsNoThread) {
    RtspTestServer server(RtspTestServer::Jpeg());
    PictureLog log;
    CRTSPCamera reader(&log);
    // Open connects on the caller's thread and delivers nothing, so its success says that the
    // address answers.
    EXPECT_TRUE(reader.Open(server.WideUrl().c_str(), nullptr));
    EXPECT_FALSE(reader.IsRunning());
    reader.Close();
    EXPECT_FALSE(reader.Open(L"rtsp://127.0.0.1:1/cam", nullptr));
    // Neither the successful open nor the failed one counts as a picture.
    EXPECT_GE(reader.GetTimeSinceLastFrame(), 60000u);
}

} // namespace
