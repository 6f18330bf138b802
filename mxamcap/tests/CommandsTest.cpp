// The capture window's commands through its exported interface: pausing the written stream, stopping a
// capture by mode, the capture prompt, the capture file with its copy and preallocation, the frame rate, the
// caption switch, the device's description, the dropped-frame baselines and the graph events of a lost or a
// failing device.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>

#include "mxamcap/CProgress.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

using mx::test::RunTool;

// The full path lets a test check with access() that the tool is there and skip itself before
// ProbedFrames needs it.
constexpr const char* kFfprobe = "/usr/bin/ffprobe";

// With -count_frames ffprobe reads the stream through and reports nb_read_frames, so the result is
// what the file really holds and not a number from its header. The csv=p=0 form prints the bare
// figure for std::stoi. No output gives -1, which no frame count can equal, so a comparison with
// it fails.
int ProbedFrames(const std::filesystem::path& file) {
    const mx::test::ToolRun run =
        RunTool({kFfprobe, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    return run.output.empty() ? -1 : std::stoi(run.output);
}

// The caps offer one rate only, 30/1. The frame rate test relies on that when it asks for 25 and
// expects the period of 30.
TestDeviceSpec LiveCamera(const std::string& name) {
    TestDeviceSpec camera = Camera(name);
    camera.caps = "video/x-raw,format=BGR,width=160,height=120,framerate=30/1";
    camera.live = true;
    return camera;
}

class Commands : public CaptureFixture {
protected:
    // client_ is dereferenced unchecked, so the tests call Open first and take this reference
    // afterwards.
    CAMCapWnd& Interface() { return *client_; }
    std::wstring File(const char* name) { return mx::Utf8ToWide((folder_.Path() / name).string()); }

    // gtest builds a new fixture object for each test, so files from one test do not meet those of
    // another through this member.
    mx::test::TempFolder folder_{"amcap_commands"};
};

// Frames are counted where they pass video_, and the file is probed at the end, so a frame that
// was lost or written during the hold shows up as a difference between the two counts.
TEST_F(Commands, APausedStreamStopsAtFiveSecondsWhileTheGraphRunsAndResumes) {
    if (access(kFfprobe, X_OK) != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    Open({LiveCamera("F")});
    CAMCapWnd& window = Interface();
    window.CmdDeviceVideo(0);
    ASSERT_TRUE(window.SetCaptureFile(File("paused.avi").c_str()));
    window.CmdCapture(false);
    ASSERT_TRUE(window.IsCapturing());
    // Past stream time 5 s a held stream stops at once.
    ASSERT_TRUE(mx::RunMessageLoopUntil(
        [&] {
            // Frames are recorded while this condition is being polled, so times is read under its
            // lock. The 5.2 leaves a margin over the 5 s mark, so that the hold below takes effect
            // at once.
            std::lock_guard hold(video_.lock);
            return !video_.times.empty() && video_.times.back() > 5.2;
        },
        10000));
    // The argument is the hold flag: true holds the written stream of the running capture, and
    // false, which started the capture above, also resumes it.
    window.CmdCapture(true);
    // The count is taken after the hold. At 30 frames a second the 300 ms sleep would bring about
    // nine more frames if the stream went on, so a limit of one more tells the two cases apart.
    const std::size_t held = video_.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(video_.Count(), held + 1) << "at most the frame on its way";
    EXPECT_TRUE(window.IsCapturing());
    EXPECT_EQ(client_->Base().Gcap().graph->State(), GST_STATE_PLAYING) << "the graph runs on";
    // Taken before the resume, so that the five frames waited for must be new ones.
    const std::size_t resumedFrom = video_.Count();
    window.CmdCapture(false);
    ASSERT_TRUE(video_.WaitFor(resumedFrom + 5));
    // The capture has to end before the file is probed: only then is the file complete and
    // video_.Count() at rest.
    window.CmdCaptureStop(1);
    EXPECT_FALSE(window.IsCapturing());
    EXPECT_EQ(ProbedFrames(folder_.Path() / "paused.avi"), static_cast<int>(video_.Count()))
        << "the file holds exactly the frames that passed";
}

// Mode 2 is tried on slot 3, which is opened again, and on slot 12, which gives slot 0. Thirteen
// cameras are the fewest that have a slot 12.
TEST_F(Commands, StoppingWithModeTwoOpensTheSameDeviceAgainWithoutPreview) {
    std::vector<TestDeviceSpec> cameras;
    for (int i = 0; i < 13; ++i)
        cameras.push_back(LiveCamera("Camera " + std::to_string(i)));
    Open(cameras);
    CAMCapWnd& window = Interface();
    window.CmdDeviceVideo(3);
    // A preview must be running first, otherwise its absence after mode 2 would prove nothing.
    window.CmdPreview();
    ASSERT_TRUE(window.IsPreviewing());
    window.CmdCaptureStop(2);
    EXPECT_EQ(window.GetDeviceVideo(), 3);
    EXPECT_FALSE(window.IsPreviewing());
    EXPECT_EQ(client_->Base().Gcap().wantPreview, 0);
    // From slot 12 on, slot 0 is the one opened again.
    window.CmdDeviceVideo(12);
    EXPECT_EQ(window.GetDeviceVideo(), 12);
    window.CmdCaptureStop(2);
    EXPECT_EQ(window.GetDeviceVideo(), 0);
    // The mode 2 stop left wantPreview at 0; mode 3 sets it to 1.
    window.CmdCaptureStop(3);
    EXPECT_EQ(client_->Base().Gcap().wantPreview, 1);
}

// The queries are asked first with no device, then with a device but no graph, then with a preview
// graph, because the same SetState call is refused or accepted depending on how far that has gone.
TEST_F(Commands, StatesAndAbortsAreAnsweredAsTheyAre) {
    Open({LiveCamera("F")});
    CAMCapWnd& window = Interface();
    EXPECT_FALSE(window.SetState(1)) << "no graph yet";
    EXPECT_EQ(window.GetState(), 0);
    // An index far past the single camera is answered with an empty name or -1, so callers can
    // probe indexes without a count.
    EXPECT_EQ(window.GetDevNameVideoW(100), std::wstring());
    EXPECT_EQ(window.GetDevTypeVideo(100), -1);
    EXPECT_FALSE(window.CanCmdDialog(16));
    EXPECT_EQ(window.GetDialogNameVideoW(16), std::wstring());
    EXPECT_FALSE(window.GetCaptureAborted(true));

    window.CmdDeviceVideo(0);
    // Choosing a device does not build a graph; CmdPreview does, and the same SetState(2) succeeds
    // after it.
    EXPECT_FALSE(window.SetState(2)) << "no preview graph was built";
    window.CmdPreview();
    ASSERT_TRUE(window.SetState(2));
    EXPECT_EQ(window.GetState(), 2);
    ASSERT_TRUE(window.SetState(1));
    // Frames must have arrived before the type and the stream flags are asked for.
    ASSERT_TRUE(video_.WaitFor(2));
    EXPECT_EQ(window.GetVideoType(), 5) << "RGB24";
    EXPECT_TRUE(window.IsVideoStream());
    EXPECT_FALSE(window.IsAudioStream());
    ASSERT_TRUE(window.SetState(0));

    // A capture into a folder that is not there cannot start: the abort is told once.
    ASSERT_TRUE(window.SetCaptureFile(File("missing/take.avi").c_str()));
    window.CmdCapture(false);
    EXPECT_FALSE(window.IsCapturing());
    // With false the flag is only looked at; with true it is read and cleared. That is why the
    // second call still sees the abort and the third does not.
    EXPECT_TRUE(window.GetCaptureAborted(false));
    EXPECT_TRUE(window.GetCaptureAborted(true));
    EXPECT_FALSE(window.GetCaptureAborted(true));
}

// The graph is built and started through the base window rather than by CmdCapture, so that the
// result of StartCapture itself can be checked for both answers.
TEST_F(Commands, TheCapturePromptAsksThroughAMessageBoxAndCancelFallsBackToThePreview) {
    Open({LiveCamera("F")});
    CAMCapWnd& window = Interface();
    window.CmdDeviceVideo(0);
    window.SetCaptureMessage(true, L"Recording", L"Start recording now?");
    ASSERT_TRUE(window.SetCaptureFile(File("prompted.avi").c_str()));
    CAMCapWndBase& base = client_->Base();
    ASSERT_TRUE(base.BuildCaptureGraph());
    // Boxes recorded earlier are thrown away here, so that the single box counted below belongs to
    // this start.
    mx::testing::TakeMessageBoxesShown();
    mx::testing::SetMessageBoxAnswer(mx::IDCANCEL);
    EXPECT_FALSE(base.StartCapture(false));
    // The answer is set back to 0 at once. The second start below runs with that 0, and the prompt
    // counts as accepted.
    mx::testing::SetMessageBoxAnswer(0);
    const auto boxes = mx::testing::TakeMessageBoxesShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Start recording now?");
    EXPECT_EQ(boxes[0].caption, L"Recording");
    EXPECT_EQ(boxes[0].type, mx::MB_OKCANCEL);
    EXPECT_FALSE(window.IsCapturing());
    EXPECT_EQ(base.Gcap().previewState, 1) << "the preview runs instead";
    EXPECT_FALSE(HasTimer(base, 1));

    // Accepted, the capture runs and its counts start from where the camera is.
    base.StopPreview();
    ASSERT_TRUE(base.BuildCaptureGraph());
    ASSERT_TRUE(base.StartCapture(false));
    EXPECT_EQ(mx::testing::TakeMessageBoxesShown().size(), 1u);
    EXPECT_TRUE(window.IsCapturing());
    EXPECT_EQ(base.Gcap().droppedBaseline, 0);
    // A camera that drops frames says so in its quality reports.
    GstElement* source = base.Gcap().videoCapture->Element();
    // The stats say 40 frames processed and 7 dropped. With a baseline of 0 the count since the
    // start is 7 - 0 = 7. Posting hands the message over to GStreamer, so it must not be
    // unreferenced here.
    GstMessage* report = gst_message_new_qos(GST_OBJECT(source), TRUE, 0, 0, 0, 0);
    gst_message_set_qos_stats(report, GST_FORMAT_BUFFERS, 40, 7);
    gst_element_post_message(source, report);
    EXPECT_EQ(base.DroppedFramesSinceStart(), 7);
    EXPECT_TRUE(base.StopCapture());
}

// The steps build on one another: the refused long name must leave take.avi as the capture file,
// because the copies further down are made from it.
TEST_F(Commands, TheCaptureFileIsRefusedWhenTooLongAndCopiedWholeOrNotAtAll) {
    CAMCapWndBase& base = Open({LiveCamera("F")});
    CAMCapWnd& window = Interface();
    const std::wstring file = File("take.avi");
    ASSERT_TRUE(window.SetCaptureFile(file.c_str()));
    EXPECT_EQ(base.Title(), L" - " + file);
    // 5 + 300 + 4 = 309 characters, well over the limit of 259.
    const std::wstring tooLong = L"/tmp/" + std::wstring(300, L'a') + L".avi";
    EXPECT_FALSE(window.SetCaptureFile(tooLong.c_str()));
    EXPECT_EQ(window.GetCaptureFile(), file) << "the name that was set stays";
    EXPECT_EQ(LastErrorText(), L"The capture file name is longer than 259 characters");

    EXPECT_FALSE(window.SaveCaptureFile(File("copy.avi").c_str())) << "no graph to copy with";
    window.CmdDeviceVideo(0);
    EXPECT_TRUE(window.SaveCaptureFile(L"")) << "nothing to copy to";
    {
        // The inner block closes the stream, so every byte is on disk before the copy starts. The
        // length is three MiB and 17 bytes, 3145745, so that a copy working in whole blocks would
        // lose the tail and fail the size check.
        std::ofstream out(mx::ToFsPath(file), std::ios::binary);
        for (int i = 0; i < 3 * 1048576 + 17; ++i)
            out.put(static_cast<char>(i * 7));
    }
    // The umlaut takes the target name through the conversion between file system paths and wide
    // strings.
    const std::filesystem::path copy = folder_.Path() / "Kopie-ü.avi";
    ASSERT_TRUE(window.SaveCaptureFile(mx::FromFsPath(copy).c_str()));
    EXPECT_EQ(base.StatusText(), L"Capture file saved");
    EXPECT_EQ(std::filesystem::file_size(copy), 3u * 1048576 + 17);

    // Escape held: the copy is abandoned and leaves nothing.
    const std::filesystem::path aborted = folder_.Path() / "aborted.avi";
    // The key is released straight after the call, because a held Escape would abandon the next
    // copy too and hide its real error.
    mx::testing::SetKeyDown(mx::VK_ESCAPE, true);
    EXPECT_FALSE(window.SaveCaptureFile(mx::FromFsPath(aborted).c_str()));
    mx::testing::SetKeyDown(mx::VK_ESCAPE, false);
    EXPECT_EQ(base.StatusText(), L"Capture file save aborted");
    EXPECT_FALSE(std::filesystem::exists(aborted));
    EXPECT_FALSE(std::filesystem::exists(folder_.Path() / "aborted.avi.partial"));

    // A target that cannot be created reports an error, which the status text keeps apart from a
    // copy the user gave up.
    EXPECT_FALSE(window.SaveCaptureFile(File("missing/copy.avi").c_str()));
    EXPECT_EQ(base.StatusText(), L"Capture file save ERROR");

    // CProgress is called directly here: it writes the percentage to the window's status text and
    // answers S_OK.
    CProgress progress(base);
    EXPECT_EQ(progress.Progress(42), S_OK);
    EXPECT_EQ(base.StatusText(), L"Save File Progress: 42%");
}

// Sizes are in MiB: 10 gives a file of 10 * 1048576 = 10485760 bytes.
TEST_F(Commands, PreallocationMakesTheFileAsLongAsAskedAndRefusesTheLargest) {
    Open({LiveCamera("F")});
    CAMCapWnd& window = Interface();
    EXPECT_FALSE(window.SetCaptureFileAllocSize(10)) << "no capture file";
    const std::filesystem::path file = folder_.Path() / "prealloc.avi";
    ASSERT_TRUE(window.SetCaptureFile(mx::FromFsPath(file).c_str()));
    EXPECT_TRUE(window.SetCaptureFileAllocSize(0));
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing to allocate, nothing touched";
    // The size is refused yet still reported by the getter, so a stored size does not mean that
    // the file was made that long.
    EXPECT_FALSE(window.SetCaptureFileAllocSize(32000));
    EXPECT_EQ(window.GetCaptureFileAllocSize(), 32000);
    EXPECT_TRUE(window.SetCaptureFileAllocSize(10));
    EXPECT_EQ(std::filesystem::file_size(file), 10u * 1048576);
    // A smaller request succeeds without cutting the file: it keeps its 10 MiB.
    EXPECT_TRUE(window.SetCaptureFileAllocSize(4)) << "holds that much already";
    EXPECT_EQ(std::filesystem::file_size(file), 10u * 1048576);
}

// Zero and negative rates are replaced by 14.99, and the switch that says a rate is in use stays
// on. A positive rate is stored as given, even when the camera cannot deliver it.
TEST_F(Commands, AFrameRateOfNoFramesIsRefused) {
    Open({LiveCamera("F")});
    CAMCapWnd& window = Interface();
    window.CmdDeviceVideo(0);
    window.SetFrameRate(true, 0.0);
    bool use = false;
    double fps = 0;
    window.GetFrameRate(&use, &fps);
    EXPECT_TRUE(use);
    EXPECT_DOUBLE_EQ(fps, 14.99);
    EXPECT_EQ(LastErrorText(), L"Cannot set frame rate for capture");
    window.SetFrameRate(true, -5.0);
    window.GetFrameRate(&use, &fps);
    EXPECT_DOUBLE_EQ(fps, 14.99);
    window.SetFrameRate(true, 25.0);
    window.GetFrameRate(&use, &fps);
    EXPECT_DOUBLE_EQ(fps, 25.0);
    AM_MEDIA_TYPE format;
    ASSERT_EQ(client_->Base().Gcap().videoCapture->GetFormat(format), S_OK);
    // The period counts units of 100 ns: 10000000 / 30 = 333333, where the 25 that was asked for
    // would be 400000.
    EXPECT_EQ(format.VideoInfo()->AvgTimePerFrame, 333333) << "the nearest rate the camera has: its 30";
}

TEST_F(Commands, CaptionsAreOfferedOnlyByADeviceWithACaptionStream) {
    TestDeviceSpec tvCard = LiveCamera("TV");
    tvCard.devicePath = "/dev/stand-in-tv";
    // The capability is set before Open, so that it is in place when the window meets the device.
    // The webcam's node keeps its defaults, which offer no captions.
    Node(tvCard.devicePath)->capabilities.vbiCapture = true;
    TestDeviceSpec webcam = LiveCamera("Webcam");
    webcam.devicePath = "/dev/stand-in-webcam";
    Node(webcam.devicePath);
    Open({tvCard, webcam});
    CAMCapWnd& window = Interface();
    window.CmdDeviceVideo(1);
    EXPECT_FALSE(window.CanSetCaptureCC());
    // On a device without captions the request is ignored without an error, and the getter goes on
    // answering false.
    window.SetCaptureCC(true);
    EXPECT_FALSE(window.GetCaptureCC());
    window.CmdDeviceVideo(0);
    EXPECT_TRUE(window.CanSetCaptureCC());
    window.SetCaptureCC(true);
    EXPECT_TRUE(window.GetCaptureCC());
    client_->Base().OnAppCommand(ID_CAPTURE_CC, 0);
    EXPECT_FALSE(window.GetCaptureCC()) << "command 9 switches them";
}

// The status text depends on the formats a device offers: the camera with a JPEG format gets the
// description and version from its device node, the raw-only one just its own name.
TEST_F(Commands, ACompressingCameraIsDescribedByItsDriver) {
    TestDeviceSpec camera = Camera("Compressing");
    camera.caps =
        "image/jpeg,width=640,height=480,framerate=30/1; video/x-raw,format=YUY2,width=640,height=480,"
        "framerate=30/1";
    camera.devicePath = "/dev/stand-in-mjpeg";
    Node(camera.devicePath);
    TestDeviceSpec plain = Camera("Plain");
    plain.devicePath = "/dev/stand-in-plain";
    Node(plain.devicePath);
    CAMCapWndBase& window = Open({camera, plain});
    window.SelectVideoDevice(0);
    EXPECT_EQ(window.StatusText(), L"Stand-in camera - 6.1.0");
    window.SelectVideoDevice(1);
    EXPECT_EQ(window.StatusText(), L"Plain");
}

// Two failures are kept apart: a device that disappears ends the capture without setting the abort
// flag, while a stream that breaks with its device present sets the flag and closes everything.
TEST_F(Commands, ALostCameraEndsTheCaptureAndAFailingStreamAbortsEverything) {
    CAMCapWndBase& base = Open({LiveCamera("F")});
    CAMCapWnd& window = Interface();
    window.CmdDeviceVideo(0);
    ASSERT_TRUE(window.SetCaptureFile(File("lost.avi").c_str()));
    window.CmdCapture(false);
    ASSERT_TRUE(window.IsCapturing());
    UnplugTestDevice("F");
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return !window.IsCapturing(); }, 10000));
    EXPECT_EQ(LastErrorText(), L"Stopping Capture (Device Lost). Select New Capture Device");
    ASSERT_FALSE(Client().Errors().empty());
    // rfind with position 0 tests for a prefix. The text ends at "ln=", so the source line may
    // move, but the file and function names in it must stay as they are.
    EXPECT_EQ(Client().Errors().back().rfind(
                  L"[video] Stopping Capture (Device Lost). Select New Capture Device file="
                  L"CAMCapWndBaseCommands.cpp fn=OnFGNOTIFY ln=",
                  0),
              0u);
    EXPECT_FALSE(window.GetCaptureAborted(false));

    // A stream that fails while its device stays: the capture aborts and everything stops.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full";
    // F is unplugged for good, so a new camera is offered, and UpdateDevices has to run before
    // slot 0 can mean G.
    SetTestDevices({LiveCamera("G")});
    window.UpdateDevices();
    window.CmdDeviceVideo(0);
    // On Linux /dev/full opens normally but fails each write for lack of space, so the capture can
    // start and then break while streaming.
    ASSERT_TRUE(window.SetCaptureFile(L"/dev/full"));
    window.CmdCapture(false);
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return window.GetCaptureAborted(false); }, 10000));
    const std::vector<std::wstring> errors = Client().Errors();
    // The stream message is searched for in the whole list because another error follows it; the
    // last entry is the general one with code 80004005, E_FAIL.
    const auto aborted = std::find_if(errors.begin(), errors.end(), [](const std::wstring& error) {
        return error.rfind(L"[video] Stream aborted file=CAMCapWndBaseCommands.cpp fn=OnFGNOTIFY ln=", 0) ==
               0;
    });
    EXPECT_NE(aborted, errors.end());
    EXPECT_EQ(errors.back().rfind(L"[video] ERROR during capture, error code=80004005 file=", 0), 0u);
    EXPECT_TRUE(base.NothingOpen());
}

} // namespace
