// The video source's documents with test cameras, the Test device, a web channel and files ffmpeg makes:
// devices by name and by menu slot, closing, the remembered documents, "/format", files with their options,
// and the capture window's reports to the host.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "MxEngineEx/core/CMxExAMCapWnd.h"
#include "MxEngineEx/tests/support/VideoCore.h"
#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/tagAMCAP_DEVICE.h"
#include "mxamcap/tests/support/StandInV4l2Device.h"
#include "platform/settings/Registry.h"
#include "platform/settings/SettingsStore.h"
#include "platform/v4l2/V4l2Device.h"

namespace {

using namespace videotest;

class VideoSource : public VideoCoreTest {
protected:
    // The slot of the named device in the core's window, -1 when none.
    static int SlotOf(VideoCore& core, const std::wstring& name) {
        for (int i = 0; i < 100; ++i) {
            const wchar_t* slot = core.Window()->GetDevNameVideoW(i);
            if (slot != nullptr && name == slot)
                return i;
        }
        return -1;
    }
    // Waits for count more frames to reach the host.
    bool FramesArrive(VideoCore& core, std::size_t count = 3) {
        const std::size_t before = core.base.Inputs().size();
        return Eventually([&] { return core.base.Inputs().size() >= before + count; });
    }
    // The size of the newest frame that reached the host is width x height, within the time of Eventually.
    bool FramesOfSize(VideoCore& core, int width, int height) {
        return Eventually([&] {
            const std::vector<VideoBase::Input> inputs = core.base.Inputs();
            return !inputs.empty() && inputs.back().width == width && inputs.back().height == height;
        });
    }
    // The core's window lists a web channel: a page in the settings of its window (the section "Video0" of
    // the core's key), the devices listed again. Its slot.
    static int ListWebChannel(VideoCore& core) {
        const std::wstring key =
            L"SOFTWARE\\" + std::wstring(core.reg.GetRegBase(true)) + L"\\Video0\\Video0";
        mx::SettingsStore& store = mx::GetRegistryRoot(mx::RegRoot::CurrentUser);
        EXPECT_TRUE(store.CreateKey(key));
        EXPECT_TRUE(store.SetString(key, L"rtc_url", L"http://127.0.0.1:1/channel/{CHANNEL_ID}"));
        core.Window()->UpdateDevices();
        for (int i = 0; i < 100; ++i) {
            if (core.Window()->GetDevTypeVideo(i) == kDeviceRtc)
                return i;
        }
        return -1;
    }
    // No frame reaches the host for a while.
    bool FramesStay(VideoCore& core) {
        Pump(300);
        const std::size_t before = core.base.Inputs().size();
        Pump(400);
        return core.base.Inputs().size() == before;
    }
};

TEST_F(VideoSource, DevicesOpenByNameAndByMenuSlotAndTheLastIsRemembered) {
    SetTestDevices({LiveCamera("Cam A"), LiveCamera("Cam B")});
    VideoCore core;
    ASSERT_TRUE(Start(core));
    core.Video().OpenDocument(L"*VIDEO:Cam B");
    ASSERT_NE(core.Window(), nullptr);
    EXPECT_TRUE(FramesArrive(core));
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Cam B");
    EXPECT_EQ(core.Stored(L"Settings0_prev"), L"*VIDEO:Cam B");
    wchar_t current[256] = {};
    EXPECT_TRUE(core.facade.GetCurrentDocument(current, 256));
    EXPECT_STREQ(current, L"*VIDEO:Cam B");

    const int slotA = SlotOf(core, L"Cam A");
    ASSERT_GE(slotA, 0);
    core.Video().OpenDocument(L"*VIDEO:*menu*" + std::to_wstring(slotA));
    EXPECT_TRUE(FramesArrive(core));
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Cam A");

    EXPECT_EQ(core.Stored(L"Settings0_prev"), L"*VIDEO:Cam A");

    core.Video().OpenDocument(L"*VIDEO:*menu*-1");
    EXPECT_TRUE(FramesStay(core));
    EXPECT_EQ(core.Stored(L"Settings0"), L"");
    EXPECT_FALSE(core.facade.GetCurrentDocument(current, 256));
    EXPECT_EQ(core.Video().lastVideoTime.load(), -1.0);
}

TEST_F(VideoSource, NamesAndSlotsThatOpenNothingLeaveTheDocumentAsItWas) {
    SetTestDevices({LiveCamera("Cam A"), LiveCamera("Cam B")});
    VideoCore core;
    ASSERT_TRUE(Start(core));
    core.Video().OpenDocument(L"*VIDEO:Cam A");
    EXPECT_TRUE(FramesArrive(core));
    // No web channel is listed without a page in the window's settings: "RTC: " finds no slot.
    for (const wchar_t* text : {L"*VIDEO:No such camera", L"*VIDEO:RTC: x", L"*VIDEO:*menu*",
                                L"*VIDEO:*menu*x", L"*VIDEO:*menu*99", L"*VIDEO:"}) {
        core.Video().OpenDocument(text);
        EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Cam A") << mx::WideToUtf8(text);
    }
    core.Video().OpenDocument(L"*VIDEO:No such camera");
    EXPECT_TRUE(FramesStay(core)) << "the preview of the last camera is stopped";
    core.Video().OpenDocument(L"*VIDEO:*menu*" + std::to_wstring(SlotOf(core, L"Cam B")));
    EXPECT_TRUE(FramesArrive(core)) << "a slot by number";
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Cam B");
}

TEST_F(VideoSource, TheTestDeviceIsStoredAsTheDocumentButNeverAsThePreviousOne) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore core;
    ASSERT_TRUE(Start(core));
    core.Video().OpenDocument(L"*VIDEO:Cam A");
    ASSERT_TRUE(FramesOfSize(core, 640, 480));
    core.Video().OpenDocument(L"*VIDEO:Standard*Test");
    EXPECT_TRUE(FramesOfSize(core, 800, 600)) << "the Test device's own pictures";
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Standard*Test");
    EXPECT_EQ(core.Stored(L"Settings0_prev"), L"*VIDEO:Cam A");

    // By its menu slot the same; a camera opens again after it.
    core.Video().OpenDocument(L"*VIDEO:Cam A");
    ASSERT_TRUE(FramesOfSize(core, 640, 480));
    const int test = SlotOf(core, L"Standard*Test");
    ASSERT_GE(test, 0);
    core.Video().OpenDocument(L"*VIDEO:*menu*" + std::to_wstring(test));
    EXPECT_TRUE(FramesOfSize(core, 800, 600));
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Standard*Test");
    EXPECT_EQ(core.Stored(L"Settings0_prev"), L"*VIDEO:Cam A");
}

TEST_F(VideoSource, AWebChannelSlotOpensByItsPrefixButNotByItsMenuNumber) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore core;
    ASSERT_TRUE(Start(core));
    const int channel = ListWebChannel(core);
    ASSERT_GE(channel, 0);
    const std::wstring name = core.Window()->GetDevNameVideoW(channel);
    ASSERT_EQ(name.rfind(L"RTC: ", 0), 0u) << mx::WideToUtf8(name);
    core.Video().OpenDocument(L"*VIDEO:Cam A");
    ASSERT_TRUE(FramesArrive(core));

    core.Video().OpenDocument(L"*VIDEO:*menu*" + std::to_wstring(channel));
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Cam A") << "a web channel slot opens nothing by number";
    EXPECT_NE(core.Window()->GetDeviceVideo(), channel);

    // Whatever follows the prefix, the first web channel opens: its channel id differs between machines.
    core.Video().OpenDocument(L"*VIDEO:RTC: x");
    EXPECT_EQ(core.Window()->GetDeviceVideo(), channel);
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:" + name);
    EXPECT_EQ(core.Stored(L"Settings0_prev"), L"*VIDEO:" + name);
    core.Video().OpenDocument(L"*VIDEO:Cam A");
    EXPECT_TRUE(FramesArrive(core)) << "and a camera after it";
}

TEST_F(VideoSource, TheOpenCamerasPropertiesAreReadAndItsFocusSwitched) {
    // The camera's controls behind a stand-in device node.
    const auto node = std::make_shared<StandInV4l2Device>();
    node->Offer(mx::V4l2Control::Brightness, 0, 255, 128, 100);
    node->Offer(mx::V4l2Control::FocusAbsolute, 0, 250, 0, 40);
    node->Offer(mx::V4l2Control::FocusAuto, 0, 1, 1, 1);
    mx::SetV4l2OpenerForTesting([node](const std::string& path) -> std::shared_ptr<mx::V4l2Device> {
        return path == "/dev/stand-in-camera" ? node : nullptr;
    });
    TestDeviceSpec camera = LiveCamera("USB Cam");
    camera.devicePath = "/dev/stand-in-camera";
    SetTestDevices({camera});
    {
        VideoCore core;
        ASSERT_TRUE(Start(core));
        EXPECT_EQ(core.Video().GetCamDefaults(), L"") << "no camera open";
        core.Video().OpenDocument(L"*VIDEO:USB Cam");
        ASSERT_TRUE(FramesArrive(core));
        const std::wstring text = core.Video().GetCamDefaults();
        EXPECT_EQ(text.rfind(L"name\tUSB_Cam\nBrightness\t100\t", 0), 0u) << mx::WideToUtf8(text);
        EXPECT_NE(text.find(L"\nFocus\t"), std::wstring::npos) << mx::WideToUtf8(text);
        core.Video().RestoreFlags(L"name\tUSB_Cam\nFocus\t0\t1", L"Focus");
        EXPECT_EQ(node->Value(mx::V4l2Control::FocusAuto), 1) << "automatic, as the text holds it";
        core.Video().EnableFlags(2, L"Focus");
        EXPECT_EQ(node->Value(mx::V4l2Control::FocusAuto), 0) << "manual";
    }
    mx::SetV4l2OpenerForTesting({});
}

TEST_F(VideoSource, TheFormatOptionGivesTheFrameSizeAndRate) {
    SetTestDevices({LiveCamera(
        "Cam A", "video/x-raw,format=YUY2,width=[160,640],height=[120,480],framerate=[1/1,30/1]")});
    VideoCore core({L"/format", L"320x240x15"});
    ASSERT_TRUE(Start(core));
    core.Video().OpenDocument(L"*VIDEO:Cam A");
    ASSERT_TRUE(FramesArrive(core, 16));
    const std::vector<VideoBase::Input> inputs = core.base.Inputs();
    EXPECT_EQ(inputs.back().width, 320);
    EXPECT_EQ(inputs.back().height, 240);
    EXPECT_EQ(inputs.back().bitsPerPixel, 24);
    const VideoBase::Input& first = inputs[inputs.size() - 16];
    const double perFrame = (inputs.back().t - first.t) / 15.0;
    EXPECT_NEAR(perFrame, 1.0 / 15.0, 0.005);
}

TEST_F(VideoSource, AFormatWithMissingOrZeroPartsIsIgnored) {
    for (const wchar_t* format : {L"320", L"320x0x15", L"axb"}) {
        SetTestDevices({LiveCamera("Cam A")});
        VideoCore core({L"/format", format});
        ASSERT_TRUE(Start(core));
        core.Video().OpenDocument(L"*VIDEO:Cam A");
        ASSERT_TRUE(FramesArrive(core)) << mx::WideToUtf8(format);
        EXPECT_EQ(core.base.Inputs().back().width, 640) << "the camera's first size";
        core.facade.Stop();
    }
}

TEST_F(VideoSource, AFileWithOptionsPlaysWithoutSoundAndIsTranscodedToTheOutput) {
    if (!mx::test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    const std::filesystem::path clip = MakeVideo("clip \xC3\xA4.avi", 1.0);
    const std::filesystem::path output = folders.Path() / "out.avi";
    VideoCore core;
    ASSERT_TRUE(Start(core));
    const std::wstring document =
        mx::FromFsPath(clip) + L" *OPTIONS  nosound; output:" + mx::FromFsPath(output);
    core.Video().OpenDocument(document);
    EXPECT_TRUE(FramesArrive(core, 20));
    EXPECT_TRUE(core.Video().IsAVI());
    EXPECT_EQ(core.Stored(L"Settings0"), document);
    EXPECT_EQ(core.Stored(L"Settings0_prev"), document);
    EXPECT_FALSE(core.Window()->GetCaptureAudio()) << "no sound is captured";
    core.Video().StopVideo();
    const auto probe = mx::test::Probe(output);
    EXPECT_EQ(probe.count("codec_name"), 1u) << "the output holds the video";
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_TRUE(mx::test::Probe(output, "a:0").count("codec_name") == 0) << "and no sound";
}

TEST_F(VideoSource, AMissingFileOpensNothingAndIsNotRemembered) {
    SetTestDevices({LiveCamera("Cam A")});
    VideoCore core;
    ASSERT_TRUE(Start(core));
    core.Video().OpenDocument(L"*VIDEO:Cam A");
    EXPECT_TRUE(FramesArrive(core));
    core.Video().OpenDocument(mx::FromFsPath(folders.Path() / "missing.avi"));
    EXPECT_TRUE(FramesStay(core));
    EXPECT_EQ(core.Stored(L"Settings0"), L"*VIDEO:Cam A");
}

TEST_F(VideoSource, TheOpenLogShowsAnAddressWithoutItsUserInfo) {
    VideoCore core;
    ASSERT_TRUE(Start(core));
    const std::wstring address = L"RTSP://user:secret@127.0.0.1:1/cam *options  nosound;";
    core.Video().OpenDocument(address);
    bool logged = false;
    for (const std::wstring& line : core.base.Logs()) {
        EXPECT_EQ(line.find(L"secret"), std::wstring::npos) << mx::WideToUtf8(line);
        logged = logged || line.rfind(L"OPEN: ", 0) == 0;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(core.Stored(L"Settings0"), address) << "the stored document keeps it, to reopen";
}

TEST_F(VideoSource, TheCaptureWindowsReportsReachTheHostWithTheCoresNumber) {
    VideoCore core({}, 0);
    CMxExAMCapWnd window(&core.Hub());
    window.OnError(-1, 1, L"[video] failed");
    window.OnError(5, 2, L"five");
    const std::vector<VideoBase::Error> errors = core.base.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, 0);
    EXPECT_EQ(errors[0].kind, 1);
    EXPECT_EQ(errors[0].text, L"[video] failed");
    EXPECT_EQ(errors[1].code, 5);
    EXPECT_EQ(errors[1].kind, 2);
}

} // namespace
