// The device table over test devices: names and types, the IP camera entries, opening devices, the names kept
// between runs, and the settings and notifications that come with the window's creation.
#include <gtest/gtest.h>

#include <fstream>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"

namespace {

class DeviceTable : public CaptureFixture {};

std::vector<TestDeviceSpec> Cameras(int count, const std::string& prefix = "C") {
    std::vector<TestDeviceSpec> cameras;
    for (int i = 0; i < count; ++i)
        cameras.push_back(Camera(prefix + std::to_string(i)));
    return cameras;
}

TEST_F(DeviceTable, RepeatedNamesAreNumberedAndTheTestDeviceComesLast) {
    CAMCapWndBase& window =
        Open({Camera("F"), Camera("G"), Camera("F"), Camera("F"), Microphone("Mic"), Microphone("Mic")});
    const std::pair<const wchar_t*, int> expected[] = {
        {L"F", kDeviceCamera},    {L"G", kDeviceCamera},           {L"F #2", kDeviceCamera},
        {L"F #3", kDeviceCamera}, {L"Standard*Test", kDeviceTest}, {L"", kDeviceNone}};
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(window.DeviceName(slot), expected[slot].first) << slot;
        EXPECT_EQ(window.DeviceType(slot), expected[slot].second) << slot;
    }
    // Repeated microphone names are not numbered.
    EXPECT_EQ(window.DeviceName(100), L"Mic");
    EXPECT_EQ(window.DeviceName(101), L"Mic");
    EXPECT_EQ(window.CountVideoDevices(), 4); // the pseudo-devices have no moniker
    EXPECT_EQ(window.CountAudioDevices(), 2);
    const tagAMCAP_DEVICE& test = window.DeviceRecord(4);
    EXPECT_EQ(test.index, 0);
    EXPECT_EQ(test.fps, 30.0f);
    EXPECT_EQ(test.w, 800);
    EXPECT_EQ(test.h, 600);
    EXPECT_EQ(window.DeviceName(200), L"");
    EXPECT_EQ(window.DeviceType(100), kDeviceNone);
    EXPECT_EQ(window.GetCurrentVideoDevice(), -1);
}

TEST_F(DeviceTable, AFullTableHasNoRoomForPseudoDevices) {
    CAMCapWndBase& full = Open(Cameras(100));
    EXPECT_EQ(full.DeviceName(99), L"C99");
    EXPECT_EQ(full.CountVideoDevices(), 100);
    CAMCapWndBase& almost = Open(Cameras(99));
    EXPECT_EQ(almost.DeviceName(99), L"Standard*Test");
}

// IP camera entries in the machine-wide store, and an ffmpeg program on the search path (or none).
class IpCameraEntries : public DeviceTable {
protected:
    void SetUp() override {
        savedPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        std::unique_ptr<mx::SettingsStore> machine = settings_.OpenMachineStore();
        ASSERT_TRUE(machine);
        machine->SetDword(L"SOFTWARE\\OBRIX\\IpCamSource\\05", L"enable", 1);
        const std::wstring eight = L"SOFTWARE\\OBRIX\\IpCamSource\\08";
        machine->SetDword(eight, L"enable", 1);
        machine->SetString(eight, L"name", L"Door");
        machine->SetString(eight, L"fps", L"12.5");
        machine->SetDword(eight, L"w", 320);
        machine->SetDword(eight, L"h", 240);
        machine->SetDword(eight, L"crop_l", 4);
        machine->SetDword(eight, L"tShift", 7);
        machine->SetString(eight, L"url", L"rtsp://camera/stream");
        machine->SetString(eight, L"url_opt", std::wstring(2100, L'x')); // longer than the reader takes
        machine->SetDword(L"SOFTWARE\\OBRIX\\IpCamSource\\09", L"enable", 0);
        std::filesystem::create_directories(settings_.Folder() / "bin");
        const std::filesystem::path ffmpeg = settings_.Folder() / "bin" / "ffmpeg";
        std::ofstream(ffmpeg) << "#!/bin/sh\n";
        std::filesystem::permissions(ffmpeg, std::filesystem::perms::owner_all);
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }
    void UsePath(const std::filesystem::path& folder) { setenv("PATH", folder.c_str(), 1); }

    std::string savedPath_;
};

TEST_F(IpCameraEntries, EnabledEntriesBecomeFfmpegDevicesWithTheirDefaults) {
    UsePath(settings_.Folder() / "bin");
    CAMCapWndBase& window = Open({Camera("F")});
    EXPECT_EQ(window.DeviceName(0), L"F");
    EXPECT_EQ(window.DeviceName(1), L"FFMPEG:IpCamSource 06");
    EXPECT_EQ(window.DeviceName(2), L"FFMPEG:Door");
    EXPECT_EQ(window.DeviceName(3), L"Standard*Test");
    EXPECT_EQ(window.DeviceType(1), kDeviceFfmpeg);
    const tagAMCAP_DEVICE& five = window.DeviceRecord(1);
    EXPECT_EQ(five.index, 5);
    EXPECT_EQ(five.enable, 1);
    EXPECT_EQ(five.fps, 25.0f);
    EXPECT_EQ(five.w, 640);
    EXPECT_EQ(five.h, 480);
    EXPECT_TRUE(five.url.empty());
    EXPECT_EQ(five.label, L"RTC");
    const tagAMCAP_DEVICE& eight = window.DeviceRecord(2);
    EXPECT_EQ(eight.fps, 12.5f);
    EXPECT_EQ(eight.w, 320);
    EXPECT_EQ(eight.crop_l, 4);
    EXPECT_EQ(eight.tShift, 7);
    EXPECT_EQ(eight.url, L"rtsp://camera/stream");
    EXPECT_TRUE(eight.url_opt.empty());
    // Opening one starts its player in place of a graph (this ffmpeg ends at once and delivers nothing).
    window.SelectVideoDevice(1);
    EXPECT_EQ(window.GetCurrentVideoDevice(), 1);
    EXPECT_EQ(window.Gcap().previewState, 1);
    EXPECT_TRUE(window.AlternativePlayerExists());
    EXPECT_FALSE(window.Gcap().graph);
    window.StopAll();
    EXPECT_FALSE(window.AlternativePlayerExists());
    EXPECT_EQ(window.GetCurrentVideoDevice(), -1);
}

TEST_F(IpCameraEntries, NoFfmpegProgramNoFfmpegDevices) {
    UsePath(settings_.Folder() / "nowhere");
    CAMCapWndBase& window = Open({Camera("F")});
    EXPECT_EQ(window.DeviceName(1), L"Standard*Test");
}

TEST_F(DeviceTable, ACameraOpensOnAMachineWithoutMicrophones) {
    CAMCapWndBase& window = Open({Camera("F")});
    window.SelectVideoDevice(0);
    EXPECT_EQ(window.GetCurrentVideoDevice(), 0);
    EXPECT_TRUE(window.Gcap().videoCapture);
    EXPECT_FALSE(window.Gcap().audioCapture);
    EXPECT_EQ(window.Gcap().captureAudio, 0);
    EXPECT_EQ(window.Gcap().friendlyName, L"F");
    EXPECT_EQ(window.StatusText(), L"F");
}

TEST_F(DeviceTable, OpeningACameraTakesTheRememberedMicrophone) {
    CAMCapWndBase& window = Open({Camera("F"), Microphone("A"), Microphone("B")});
    window.WriteText(L"Video", L"AudioDevice", L"B");
    window.SelectVideoDevice(0);
    EXPECT_EQ(window.GetCurrentAudioDevice(), 1);
    EXPECT_TRUE(window.Gcap().audioCapture);
    window.SelectAudioDevice(0);
    EXPECT_EQ(window.GetCurrentAudioDevice(), 0);
    EXPECT_EQ(window.ReadText(L"Video", L"AudioDevice", L""), L"A");
    window.CloseDevices();
    EXPECT_EQ(window.GetCurrentVideoDevice(), -1);
    EXPECT_TRUE(window.NothingOpen());
}

TEST_F(DeviceTable, NoDevicesAtAllLeavesTheTestDeviceAndAReportedPreview) {
    CAMCapWndBase& window = Open({});
    EXPECT_EQ(window.DeviceName(0), L"Standard*Test");
    EXPECT_FALSE(window.BuildPreviewGraph());
    ASSERT_EQ(Client().Errors().size(), 1u);
    const std::wstring report = Client().Errors()[0];
    EXPECT_EQ(report.rfind(
                  L"[video] The system don't have the necessary video filters file=CAMCapWndBaseGraphs.cpp "
                  L"fn=BuildPreviewGraph ln=",
                  0),
              0u)
        << mx::WideToUtf8(report);
    // The Test device needs no graph: its player sends the frames.
    window.SelectVideoDevice(0);
    EXPECT_EQ(window.Gcap().previewState, 1);
    EXPECT_EQ(window.GetCurrentVideoDevice(), 0);
    EXPECT_TRUE(video_.WaitFor(1));
}

TEST_F(DeviceTable, DeviceNamesAreRememberedAndReopened) {
    CAMCapWndBase& first = Open({Camera("F"), Camera("F"), Microphone("Mic")});
    first.SelectVideoDevice(1);
    first.SaveDeviceNames();
    EXPECT_EQ(first.ReadText(L"Video", L"DeviceNameVideo", L"?"), L"F #2");
    EXPECT_EQ(first.ReadText(L"Video", L"DeviceNameAudio", L"?"), L"Mic");
    CAMCapWndBase& second = Open({Camera("F"), Camera("F"), Microphone("Mic")});
    second.SetAutoLoad(true);
    second.AutoLoadDevices();
    EXPECT_EQ(second.GetCurrentVideoDevice(), 1);
    EXPECT_EQ(second.GetCurrentAudioDevice(), 0);
    EXPECT_EQ(second.FindVideoDeviceByName(L"F #2"), 1);
    EXPECT_EQ(second.FindVideoDeviceByName(L""), -1);
}

TEST_F(DeviceTable, ASlotBeyondTheFirstTenIsNotRememberedAndAutomaticLoadingOpensSlotZero) {
    CAMCapWndBase& first = Open(Cameras(12));
    first.SelectVideoDevice(11);
    ASSERT_EQ(first.GetCurrentVideoDevice(), 11);
    first.SaveDeviceNames();
    EXPECT_EQ(first.ReadText(L"Video", L"DeviceNameVideo", L"?"), L"");
    CAMCapWndBase& second = Open(Cameras(12));
    second.SetAutoLoad(true);
    second.AutoLoadDevices();
    EXPECT_EQ(second.GetCurrentVideoDevice(), 0);
}

TEST_F(DeviceTable, WebChannelIdIsMadeOnceFromTwelveHexDigits) {
    CAMCapWndBase& window = Open({});
    const std::wstring channel = window.GetRtcChannel();
    ASSERT_EQ(channel.size(), 12u);
    EXPECT_EQ(channel.find_first_not_of(L"0123456789ABCDEF"), std::wstring::npos);
    EXPECT_EQ(window.GetRtcChannel(), channel);
    EXPECT_EQ(window.ReadText(L"Video", L"rtc_channel", L""), channel);
}

TEST_F(DeviceTable, AWebChannelIsListedOnlyWithAPageInTheSettings) {
    CAMCapWndBase& window = Open({Camera("F")});
    EXPECT_EQ(window.DeviceName(1), L"Standard*Test") << "no page, no web channel";
    EXPECT_EQ(window.ReadText(L"Video", L"rtc_channel", L""), L"") << "and no channel id made for it";

    window.WriteText(L"Video", L"rtc_url", L"http://127.0.0.1:1/channel?id={CHANNEL_ID}");
    window.WriteText(L"Video", L"rtc_script", L"/opt/scripts/rtc.xml");
    window.UpdateDevices(true);
    const std::wstring channel = window.GetRtcChannel();
    EXPECT_EQ(window.DeviceName(1), L"RTC: " + channel);
    EXPECT_EQ(window.DeviceType(1), kDeviceRtc);
    const tagAMCAP_DEVICE& record = window.DeviceRecord(1);
    EXPECT_EQ(record.url, L"http://127.0.0.1:1/channel?id={CHANNEL_ID}");
    EXPECT_EQ(record.name, channel);
    EXPECT_EQ(record.script, L"/opt/scripts/rtc.xml");
    EXPECT_EQ(window.DeviceName(2), L"Standard*Test") << "the Test device still comes last";
    EXPECT_EQ(window.CountVideoDevices(), 1) << "the web channel has no moniker";
}

TEST_F(DeviceTable, SettingsLoadReadsTheWindowSectionAndWatchesDevices) {
    GetCaptureApp().WriteProfileString(L"Video", L"FrameRate2", L"400000");
    GetCaptureApp().WriteProfileString(L"Video", L"MasterStream", L"-1");
    GetCaptureApp().WriteProfileString(L"Video", L"preferredInput", L"2");
    CAMCapWndBase& window = Open({Camera("F")});
    EXPECT_EQ(window.Gcap().frameRate, 25.0);
    EXPECT_EQ(window.Gcap().masterStream, -1);
    EXPECT_EQ(window.Gcap().preferredInput, 2);
    EXPECT_EQ(window.Gcap().preferredStandard, 16);
    EXPECT_EQ(window.Gcap().captureAudio, 0);

    SetTestDevices({Camera("F"), Camera("New")});
    UnplugTestDevice("New");
    std::vector<WPARAM> changes;
    for (const mx::testing::QueuedMessage& queued : mx::testing::QueuedMessages(window.Handle()))
        if (queued.message == WM_DEVICECHANGE)
            changes.push_back(queued.wParam);
    EXPECT_NE(std::find(changes.begin(), changes.end(), DBT_DEVICEARRIVAL), changes.end());
    EXPECT_NE(std::find(changes.begin(), changes.end(), DBT_DEVICEREMOVECOMPLETE), changes.end());
}

TEST(CaptureSettings, FrameDurationsBecomeRatesCutToTwoDecimals) {
    const std::pair<int, double> cases[] = {{666667, 14.99}, {400000, 25.0}, {333333, 30.0},
                                            {0, 15.0},       {-5, 15.0},     {666666, 15.0}};
    for (const auto& [duration, fps] : cases)
        EXPECT_DOUBLE_EQ(CAMCapWndBase::FrameRateFromDuration(duration), fps) << duration;
}

TEST_F(DeviceTable, CameraSectionsAreTheBase64OfTheirSafeName) {
    CAMCapWndBase& window = Open({Camera("USB Camera"), Camera("USB Camera")});
    window.SelectVideoDevice(1);
    // "USB Camera #2" with its blank and number sign made underscores.
    EXPECT_EQ(window.DeviceSectionName(), L"VVNCX0NhbWVyYV9fMg==");
    window.WriteInt(L"Some Section", L"a value", -1);
    EXPECT_EQ(window.ReadInt(L"Some Section", L"a value", 5), -1);
    EXPECT_EQ(GetCaptureApp().GetProfileString(L"Some_Section", L"a_value", L""), L"-1");
    window.WriteText(L"Video", L"text", L"abc");
    EXPECT_EQ(window.ReadInt(L"Video", L"text", 5), 0);
    EXPECT_EQ(window.ReadInt(L"Video", L"missing", 5), 5);
}

} // namespace
