// The capture window on the headless window system: what it paints idle and while a camera runs, where the
// last frame and the video window are placed, its private messages, its mouse input, its time limit and the
// settings it writes back when it goes.
#include <gtest/gtest.h>

#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"

namespace {

constexpr mx::COLORREF kBlue = mx::RGB(0, 0, 255); // 0xFF0000
constexpr mx::COLORREF kWhite = mx::RGB(255, 255, 255);
constexpr mx::COLORREF kGreen = mx::RGB(0, 255, 0);

// The rectangle the paint callback was given, and how often it was called.
struct Painted {
    mx::RECT rect{};
    int calls = 0;
} g_painted;

void OnPainted(void*, mx::DrawContext* dc, const mx::RECT* rect) {
    ASSERT_NE(dc, nullptr);
    g_painted.rect = *rect;
    ++g_painted.calls;
}

// A window that keeps the mouse input it gets.
class Drain final : public mx::Window {
public:
    std::vector<mx::MouseEvent> events;
    bool OnMouse(const mx::MouseEvent& event) override {
        events.push_back(event);
        return true;
    }
};

mx::COLORREF ColourAt(const mx::Image& picture, int x, int y) {
    const mx::RGBQUAD pixel = picture.PixelColor(x, y);
    return mx::RGB(pixel.rgbRed, pixel.rgbGreen, pixel.rgbBlue);
}

bool SameRect(const mx::RECT& a, const mx::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class CaptureWindow : public CaptureFixture {
protected:
    // A green camera of 1280 x 720 frames.
    static TestDeviceSpec WideCamera() {
        TestDeviceSpec camera = Camera("Wide");
        camera.caps = "video/x-raw,format=BGR,width=1280,height=720,framerate=30/1";
        camera.pattern = 5;
        camera.live = true;
        return camera;
    }
    // The window in mode, 400 x 400, previewing the wide camera.
    CAMCapWndBase& Previewing(int mode) {
        CAMCapWndBase& window = Open({WideCamera()}, mode);
        window.Move({0, 0, 400, 400});
        window.SelectVideoDevice(0);
        EXPECT_TRUE(window.BuildPreviewGraph());
        EXPECT_TRUE(window.StartPreview(true, false));
        return window;
    }
};

TEST_F(CaptureWindow, WithNothingRunningItIsBlueAndBehindAVideoWindowWhite) {
    CAMCapWndBase& window = Open({WideCamera()}, 2);
    window.Update();
    EXPECT_EQ(ColourAt(window.Picture(), 5, 5), kBlue);
    EXPECT_EQ(kBlue, 0xFF0000u);
    window.SelectVideoDevice(0);
    ASSERT_TRUE(window.BuildPreviewGraph());
    ASSERT_TRUE(window.StartPreview(true, false));
    window.Invalidate(true);
    window.Update();
    EXPECT_EQ(ColourAt(window.Picture(), 5, 5), kWhite) << "mode 2";
    ASSERT_TRUE(window.StopPreview());
    window.Update();
    EXPECT_EQ(ColourAt(window.Picture(), 5, 5), kBlue) << "the stop repaints it";
}

TEST_F(CaptureWindow, TheLastFrameFillsTheWidthFromTheTopOrTheHeightCentred) {
    EXPECT_TRUE(SameRect(CAMCapWndBase::FitFrame(1280, 720, {0, 0, 400, 400}), {0, 0, 400, 225}));
    EXPECT_TRUE(SameRect(CAMCapWndBase::FitFrame(1280, 720, {0, 0, 400, 100}), {111, 0, 288, 100}));

    g_painted = {};
    CAMCapWndBase& window = Previewing(0);
    client_->SetCallbackPaint(&OnPainted);
    video_.change = [](mx::BYTE*, long) { return 1; }; // accepted frames are painted
    // Timer 100 notices each accepted frame and paints it.
    ASSERT_TRUE(mx::RunMessageLoopUntil([] { return g_painted.calls > 0; }, 10000));
    EXPECT_TRUE(SameRect(g_painted.rect, {0, 0, 400, 225}));
    const mx::Image& picture = window.Picture();
    EXPECT_EQ(ColourAt(picture, 200, 100), kGreen);
    EXPECT_EQ(ColourAt(picture, 200, 300), kWhite);

    window.Move({0, 0, 400, 100});
    g_painted.calls = 0;
    ASSERT_TRUE(mx::RunMessageLoopUntil([] { return g_painted.calls > 0; }, 10000));
    EXPECT_TRUE(SameRect(g_painted.rect, {111, 0, 288, 100}));
    EXPECT_EQ(ColourAt(window.Picture(), 200, 50), kGreen);
    EXPECT_EQ(ColourAt(window.Picture(), 50, 50), kWhite);
    EXPECT_EQ(ColourAt(window.Picture(), 350, 50), kWhite);
}

TEST_F(CaptureWindow, InModeOneAVideoWindowShowsTheStreamOverTheFittedArea) {
    CAMCapWndBase& window = Previewing(1);
    VideoWindow& video = window.Video();
    // The renderer's thread stores a frame before it marks the window for painting: an update in between
    // paints nothing and the window keeps its picture from before the frame; the next update shows it.
    ASSERT_TRUE(mx::RunMessageLoopUntil(
        [&] {
            video.Update();
            return video.FrameSize().cx == 1280 && video.IsVisible() &&
                   ColourAt(video.Picture(), 200, 100) == kGreen;
        },
        10000))
        << "the video window shows the stream";
    const mx::RECT placed = video.WindowRect();
    const mx::RECT host = window.WindowRect();
    EXPECT_TRUE(SameRect(
        {placed.left - host.left, placed.top - host.top, placed.right - host.left, placed.bottom - host.top},
        {0, 0, 400, 225}));
    window.Invalidate(true);
    window.Update();
    EXPECT_EQ(ColourAt(window.Picture(), 200, 300), kWhite);
    ASSERT_TRUE(window.StopPreview());
    EXPECT_FALSE(video.IsVisible()) << "shown only while a source runs";
}

TEST_F(CaptureWindow, PrivateMessagesAndCommandsReachTheWindow) {
    CAMCapWndBase& window = Open({Camera("F")});
    EXPECT_EQ(mx::SendMessage(window.Handle(), WM_PROBE, 0, 10), 9);
    EXPECT_EQ(mx::SendMessage(window.Handle(), WM_PROBE, 0, 0), -1);
    // A command posted as message 1027 opens the camera; the start-preview message 1026 starts it.
    window.Gcap().wantPreview = 1;
    ASSERT_TRUE(mx::PostMessage(window.Handle(), WM_APPCOMMAND, ID_DEVICE_VIDEO + 0, 0));
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return window.Gcap().previewState == 1; }, 10000));
    EXPECT_EQ(window.GetCurrentVideoDevice(), 0);
    ASSERT_TRUE(video_.WaitFor(1));
    mx::SendMessage(window.Handle(), WM_COMMAND, ID_PREVIEW_STOP, 0);
    EXPECT_EQ(window.Gcap().previewState, 0);
    EXPECT_EQ(window.Gcap().wantPreview, 0);
    // The window's timers run from its creation.
    EXPECT_TRUE(HasTimer(window, 121));
    EXPECT_TRUE(HasTimer(window, 122));
    EXPECT_FALSE(HasTimer(window, 100)) << "mode 2 paints nothing itself";
}

TEST_F(CaptureWindow, MouseInputGoesOnToTheDrainWindowInItsCoordinates) {
    CAMCapWndBase& window = Open({Camera("F")});
    Drain drain;
    ASSERT_TRUE(drain.Create(&host_, {100, 50, 300, 250}));
    mx::testing::InjectMouse(window, {mx::MouseAction::LeftDown, {10, 20}, mx::MK_LBUTTON, 0});
    EXPECT_TRUE(drain.events.empty()) << "no drain window yet: the click reaches nobody";
    client_->SetNotifyWindow(drain.Handle());
    mx::testing::InjectMouse(window, {mx::MouseAction::LeftDown, {10, 20}, mx::MK_LBUTTON, 0});
    mx::testing::InjectMouse(window, {mx::MouseAction::Wheel, {30, 40}, 0, -240});
    ASSERT_EQ(drain.events.size(), 2u);
    EXPECT_EQ(drain.events[0].point.x, -90);
    EXPECT_EQ(drain.events[0].point.y, -30);
    EXPECT_EQ(drain.events[0].keys, mx::MK_LBUTTON);
    EXPECT_EQ(drain.events[1].action, mx::MouseAction::Wheel);
    EXPECT_EQ(drain.events[1].wheelDelta, -240);
    drain.Destroy();
    mx::testing::InjectMouse(window, {mx::MouseAction::LeftDown, {10, 20}, mx::MK_LBUTTON, 0});
    EXPECT_EQ(drain.events.size(), 2u) << "a drain window that went";
}

TEST_F(CaptureWindow, ATimeLimitOfNoSecondsStopsTheCaptureAtTheFirstTick) {
    mx::test::TempFolder folder("amcap_time_limit");
    TestDeviceSpec camera = Camera("F");
    camera.live = true;
    CAMCapWndBase& window = Open({camera});
    window.SelectVideoDevice(0);
    window.SetCaptureFile(mx::Utf8ToWide((folder.Path() / "limited.avi").string()));
    ASSERT_TRUE(window.BuildCaptureGraph());
    client_->SetTimeLimit(true, 0);
    window.Gcap().wantPreview = 1;
    ASSERT_TRUE(window.StartCapture(false));
    ASSERT_TRUE(window.Gcap().capturing);
    // The tick comes only with the message loop: first a frame reaches the file, so that the capture has
    // records to write however slowly the machine brings its first frame.
    ASSERT_TRUE(video_.WaitFor(1));
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return !window.Gcap().capturing; }, 5000));
    EXPECT_FALSE(HasTimer(window, 1));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "limited.xml")) << "a complete capture";
    // The wanted preview runs again.
    ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return window.Gcap().previewState == 1; }, 5000));
}

TEST_F(CaptureWindow, ClosingWritesTheWindowSettingsBack) {
    mx::test::TempFolder folder("amcap_save_settings");
    CAMCapWndBase& window = Open({Camera("F"), Microphone("Mic")});
    window.SelectVideoDevice(0);
    window.Gcap().frameRate = 15.0;
    window.Gcap().wantPreview = 1;
    const std::wstring file = mx::Utf8ToWide((folder.Path() / "take.avi").string());
    window.SetCaptureFile(file);
    client_->SetTimeLimit(true, 90);
    client_->CmdMasterVideo();
    ASSERT_TRUE(window.BuildPreviewGraph());
    ASSERT_TRUE(window.StartPreview(true, false));
    ASSERT_TRUE(mx::PostMessage(window.Handle(), WM_CLOSE));
    mx::ProcessPendingMessages();
    EXPECT_EQ(window.Handle(), nullptr);
    EXPECT_TRUE(window.NothingOpen()) << "everything stopped";
    auto stored = [](const wchar_t* name) {
        return GetCaptureApp().GetProfileString(L"Video", name, L"none");
    };
    EXPECT_EQ(stored(L"FrameRate2"), L"666666");
    EXPECT_EQ(stored(L"UseTimeLimit"), L"1");
    EXPECT_EQ(stored(L"TimeLimit"), L"90");
    EXPECT_EQ(stored(L"MasterStream"), L"0");
    EXPECT_EQ(stored(L"DeviceNameVideo"), L"F") << "the running device is remembered";
    EXPECT_EQ(stored(L"DeviceNameAudio"), L"Mic");
}

} // namespace
