// A camera's picture and camera-control values over a stand-in V4L2 node: the starting values of a camera
// never seen, the throttle of repeated applies, the cache and the profile, the text of the values and the
// switch of focus and exposure between automatic and manual.
#include <gtest/gtest.h>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using mx::V4l2Control;

class CameraValues : public CaptureFixture {
protected:
    static constexpr const char* kPath = "/dev/stand-in-camera";

    // A camera with a node of picture and camera controls.
    std::shared_ptr<StandInV4l2Device> Camera(bool cameraControls = true) {
        std::shared_ptr<StandInV4l2Device> node = Node(kPath);
        node->Offer(V4l2Control::Brightness, 0, 255, 128, 100);
        node->Offer(V4l2Control::Saturation, 0, 100, 50, 60);
        node->Offer(V4l2Control::Sharpness, 0, 7, 3, 5);
        node->Offer(V4l2Control::Gain, 0, 100, 0, 10);
        node->Offer(V4l2Control::AutoGain, 0, 1, 1, 1);
        if (cameraControls) {
            node->Offer(V4l2Control::ZoomAbsolute, 100, 500, 100, 100);
            node->Offer(V4l2Control::ExposureAbsolute, 3, 2047, 250, 300);
            node->Offer(V4l2Control::ExposureAuto, 0, 3, 3, mx::kV4l2ExposureAperturePriority);
            node->Offer(V4l2Control::FocusAbsolute, 0, 250, 0, 40);
            node->Offer(V4l2Control::FocusAuto, 0, 1, 1, 0);
        }
        return node;
    }
    // The window with the camera open, its stored values applied on every open.
    CAMCapWndBase& Opened(int camDefaultsMode = 2) {
        TestDeviceSpec camera = ::Camera("USB Cam");
        camera.devicePath = kPath;
        CAMCapWndBase& window = Open({camera});
        window.SetCamDefaults(camDefaultsMode);
        window.SelectVideoDevice(0);
        return window;
    }
};

TEST_F(CameraValues, ANewCameraGetsItsStartingValues) {
    auto node = Camera();
    Opened();
    EXPECT_EQ(node->Value(V4l2Control::Saturation), 0);
    EXPECT_EQ(node->Value(V4l2Control::Sharpness), 0);
    EXPECT_EQ(node->Value(V4l2Control::ZoomAbsolute), 220) << "30 % of the range";
    EXPECT_EQ(node->Value(V4l2Control::FocusAbsolute), 0) << "its default";
    EXPECT_EQ(node->Value(V4l2Control::ExposureAbsolute), 250);
    EXPECT_EQ(node->Value(V4l2Control::Brightness), 100) << "the other picture values stay";
    EXPECT_EQ(node->Value(V4l2Control::Gain), 10);
    EXPECT_EQ(node->Value(V4l2Control::AutoGain), 1);
    // Saturation and sharpness went to manual; having no automatic mode they are manual anyway, and zoom too.
    EXPECT_EQ(client_->Base().ReadInt(client_->Base().DeviceSectionName(), L"custom", 0), 1);
}

TEST_F(CameraValues, ASecondApplyWithinTwoSecondsDoesNothing) {
    // The camera opens (nothing on the way waits on the clock) and gets its values at tick 100000.
    mx::test::ManualClockScope clock(100000, 132000000000000000LL);
    auto node = Camera();
    CAMCapWndBase& window = Opened();
    EXPECT_FALSE(node->TakeSets().empty());
    client_->LoadCamDefaults(false);
    EXPECT_TRUE(node->TakeSets().empty());
    clock.clock.AdvanceMs(1999);
    client_->LoadCamDefaults(false);
    EXPECT_TRUE(node->TakeSets().empty());
    clock.clock.AdvanceMs(1);
    // Nothing cached yet: the starting values once more, the other values as they are.
    node->Offer(V4l2Control::Brightness, 0, 255, 128, 7);
    client_->LoadCamDefaults(false);
    EXPECT_FALSE(node->TakeSets().empty());
    EXPECT_EQ(node->Value(V4l2Control::Brightness), 7);
    window.SaveCamDefaults(false);
    node->Offer(V4l2Control::Brightness, 0, 255, 128, 90);
    clock.clock.AdvanceMs(2000);
    client_->LoadCamDefaults(false);
    EXPECT_EQ(node->Value(V4l2Control::Brightness), 7) << "from the cache";
    // With reset a cached camera gets nothing.
    node->TakeSets();
    clock.clock.AdvanceMs(2000);
    client_->LoadCamDefaults(true);
    EXPECT_TRUE(node->TakeSets().empty());
}

TEST_F(CameraValues, TheTextNamesEachValueTheCameraAnswersWithItsFlags) {
    Camera();
    Opened();
    EXPECT_EQ(client_->GetCamDefaults(),
              L"name\tUSB_Cam"
              L"\nBrightness\t100\t2\nSaturation\t0\t2\nSharpness\t0\t2\nGain\t10\t1"
              L"\nZoom\t220\t2\nExposure\t250\t1\nFocus\t0\t2");
    client_->Stop();
    EXPECT_EQ(client_->GetCamDefaults(), L"") << "no camera open";
}

TEST_F(CameraValues, ACameraWithoutCameraControlsGivesThePictureValuesOnly) {
    Camera(false);
    Opened();
    EXPECT_EQ(client_->GetCamDefaults(),
              L"name\tUSB_Cam\nBrightness\t100\t2\nSaturation\t0\t2\nSharpness\t0\t2"
              L"\nGain\t10\t1");
    client_->EnableFlags(1, L"Focus");
    EXPECT_EQ(client_->GetCamDefaults().find(L"Focus"), std::wstring::npos);
}

TEST_F(CameraValues, StoredFlagsSwitchFocusAndExposure) {
    auto node = Camera();
    Opened();
    client_->RestoreFlags(L"name\tUSB_Cam\nFocus\t120\t1\nZoom\t300\t2", L"Focus");
    EXPECT_EQ(node->Value(V4l2Control::FocusAuto), 1) << "automatic";
    EXPECT_EQ(node->Value(V4l2Control::FocusAbsolute), 0) << "the value the camera has, not the stored one";
    EXPECT_EQ(node->Value(V4l2Control::ZoomAbsolute), 220) << "only the named property";
    client_->EnableFlags(2, L"Exposure");
    EXPECT_EQ(node->Value(V4l2Control::ExposureAuto), mx::kV4l2ExposureManual);
    EXPECT_EQ(node->Value(V4l2Control::ExposureAbsolute), 250);
    node->TakeSets();
    client_->EnableFlags(1, L"Zoom");
    client_->RestoreFlags(L"", L"Focus");
    client_->RestoreFlags(L"Focus\t120", L"Focus");
    EXPECT_TRUE(node->TakeSets().empty()) << "other names, no text, too few fields";
}

TEST_F(CameraValues, SavedValuesGoToTheProfileAndComeBackForTheNextOpen) {
    auto node = Camera();
    CAMCapWndBase& window = Opened(1);
    const std::wstring section = window.DeviceSectionName();
    EXPECT_EQ(window.ReadInt(section, L"camDefaults", 1), 0) << "mode 1 applies once per device";
    node->Offer(V4l2Control::Brightness, 0, 255, 128, 180);
    // Only an explicit save stores the picture values; every refresh stores the camera controls.
    window.SaveCamDefaults(false);
    EXPECT_EQ(window.ReadInt(section, L"Brightness", kPropertyNone), kPropertyNone);
    EXPECT_EQ(window.ReadInt(section, L"Zoom", kPropertyNone), 220);
    client_->SaveCamDefaults();
    EXPECT_EQ(window.ReadInt(section, L"Brightness", kPropertyNone), 180);
    EXPECT_EQ(window.ReadInt(section, L"Gain_flags", kPropertyNone), kFlagsAuto);

    // A new window knows nothing cached: the profile's values are applied on its first open.
    node->Offer(V4l2Control::Brightness, 0, 255, 128, 1);
    window.WriteInt(section, L"camDefaults", 1);
    Opened(1);
    EXPECT_EQ(node->Value(V4l2Control::Brightness), 180);
}

} // namespace
