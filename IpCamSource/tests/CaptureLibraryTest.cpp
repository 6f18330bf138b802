// The IP cameras as the capture library and GStreamer's own tools find them: the library loads the camera
// source module beside itself when it starts GStreamer, lists a valid entry as a camera and captures from it
// into a file that ffprobe reads back; gst-device-monitor-1.0 lists it by name from the plugin file.
#include <gtest/gtest.h>

#include <unistd.h>

#include "IpCamSource/tests/support/CameraEntries.h"
#include "IpCamSource/tests/support/RtspTestServer.h"
#include "mxamcap/DeviceMoniker.h"
#include "mxamcap/FilterRegistration.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/image/tests/support/Ffprobe.h"

namespace {

using mx::test::RunTool;

// One server and one set of entries for the whole suite.
class CaptureLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new RtspTestServer(RtspTestServer::H264());
        entries_ = new CameraEntries("ipcam_capture");
        entries_->Camera(1, server_->WideUrl(), L"Pforte Süd", 320, 240, L"12.5");
        entries_->Number(1, L"tShift", -200);
        entries_->Camera(4, L"rtsp:", L"Zu kurz");
    }
    static void TearDownTestSuite() {
        delete entries_;
        delete server_;
    }

    static RtspTestServer* server_;
    static CameraEntries* entries_;
};

RtspTestServer* CaptureLibrary::server_ = nullptr;
CameraEntries* CaptureLibrary::entries_ = nullptr;

TEST_F(CaptureLibrary, AValidEntryIsACameraOfTheCaptureLibrary) {
    ASSERT_TRUE(EnsureGStreamer());
    std::vector<std::wstring> names;
    for (const auto& camera : EnumerateDevices(DeviceCategory::VideoInput))
        names.push_back(camera->FriendlyName());
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Pforte Süd"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Zu kurz"), 0);
}

TEST_F(CaptureLibrary, GStreamersDeviceMonitorListsTheCameraFromThePluginFile) {
    // The plugin file alone on the plugin path, with a registry of the test's own.
    const std::filesystem::path plugins = entries_->Folder() / "plugins";
    std::filesystem::create_directories(plugins);
    std::filesystem::create_symlink(std::filesystem::current_path() / "libIpCamSource.so",
                                    plugins / "libIpCamSource.so");
    setenv("GST_PLUGIN_PATH", plugins.c_str(), 1);
    setenv("GST_REGISTRY", (entries_->Folder() / "registry.bin").c_str(), 1);
    const mx::test::ToolRun run = RunTool({"/usr/bin/gst-device-monitor-1.0", "Video/Source"});
    unsetenv("GST_PLUGIN_PATH");
    unsetenv("GST_REGISTRY");
    EXPECT_NE(run.output.find("Pforte Süd"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ipcamsrc"), std::string::npos) << "the device's element";
    EXPECT_EQ(run.output.find("Zu kurz"), std::string::npos);
}

TEST_F(CaptureLibrary, ACaptureFromTheCameraHasItsSizeAndRate) {
    GetCaptureApp().SetRegistryKey(L"Murvex\\Capture");
    FrameLog frames;
    TestClient client;
    CAMCapWndBase& window = client.Base();
    window.SetSection(L"Video");
    window.VideoGrabber().SetUserData(&frames);
    window.VideoGrabber().SetCallback(&FrameLog::Callback);
    window.LoadSettings();
    int slot = -1;
    for (int i = 0; i < tagAMCAP_GCAP::kSlots && slot < 0; ++i)
        if (window.DeviceName(i) == L"Pforte Süd")
            slot = i;
    ASSERT_GE(slot, 0);
    window.VideoGrabber().SetInplaceMode(2);
    window.SelectVideoDevice(slot);
    const std::filesystem::path file = entries_->Folder() / "pforte.avi";
    window.Gcap().captureFile = mx::Utf8ToWide(file.string());
    ASSERT_TRUE(window.BuildCaptureGraph());
    ASSERT_TRUE(window.StartCapture(false));
    ASSERT_TRUE(frames.WaitFor(12));
    ASSERT_TRUE(window.StopCapture());
    {
        std::lock_guard hold(frames.lock);
        ASSERT_GE(frames.times.size(), 4u);
        // The entry's time shift: the first samples lie before the stream's start.
        EXPECT_NEAR(frames.times[0], -0.2, 1e-6);
        EXPECT_NEAR(frames.times[1], -0.12, 1e-6);
        EXPECT_NEAR(frames.times[3], 0.04, 1e-6);
        EXPECT_EQ(frames.headers[0].biWidth, 320);
        EXPECT_EQ(frames.headers[0].biHeight, 240);
    }
    auto probe = mx::test::Probe(file);
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "240");
    EXPECT_EQ(probe["r_frame_rate"], "25/2");
    EXPECT_GE(std::stoi(probe["nb_read_frames"]), 8);
}

} // namespace
