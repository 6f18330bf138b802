// A capture window over test devices, with its own settings stores, and a client that records the frames,
// audio buffers and error reports it receives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/tests/support/IsolatedSettings.h"
#include "mxamcap/tests/support/StandInV4l2Device.h"
#include "mxamcap/tests/support/TestDeviceProvider.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

// What a frame callback saw.
struct FrameLog {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<double> times;
    std::vector<mx::BITMAPINFOHEADER> headers;
    std::vector<long> sizes;
    std::vector<std::uint8_t> firstFrame;
    std::vector<std::uint8_t> lastFrame;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    mx::WAVEFORMATEX lastWave{};
    bool audio = false;
    // Changes a frame and answers the callback's result; null answers 0.
    std::function<int(mx::BYTE* data, long size)> change;

    static int Callback(void* user, double sampleTime, mx::BYTE* data, long size, const void* format) {
        auto* log = static_cast<FrameLog*>(user);
        std::lock_guard hold(log->lock);
        log->times.push_back(sampleTime);
        log->arrivals.push_back(std::chrono::steady_clock::now());
        log->sizes.push_back(size);
        if (log->audio)
            log->lastWave = *static_cast<const mx::WAVEFORMATEX*>(format);
        else
            log->headers.push_back(*static_cast<const mx::BITMAPINFOHEADER*>(format));
        if (log->times.size() == 1)
            log->firstFrame.assign(data, data + size);
        log->lastFrame.assign(data, data + size);
        const int result = log->change ? log->change(data, size) : 0;
        log->arrived.notify_all();
        return result;
    }
    // Waits (at most 10 s, a guard against a hang) until n calls were made.
    bool WaitFor(std::size_t n) {
        std::unique_lock hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(10), [&] { return times.size() >= n; });
    }
    std::size_t Count() {
        std::lock_guard hold(lock);
        return times.size();
    }
    void Clear() {
        std::lock_guard hold(lock);
        times.clear();
        arrivals.clear();
        headers.clear();
        sizes.clear();
    }
};

class TestClient : public CAMCapWnd {
public:
    void OnError(int code, unsigned short kind, const wchar_t* text) override {
        std::lock_guard hold(lock_);
        errors_.push_back(text);
        EXPECT_EQ(code, -1);
        EXPECT_EQ(kind, 1);
    }
    std::vector<std::wstring> Errors() {
        std::lock_guard hold(lock_);
        return errors_;
    }

private:
    std::mutex lock_;
    std::vector<std::wstring> errors_;
};

class CaptureFixture : public ::testing::Test {
protected:
    static constexpr const wchar_t* kKey = L"Murvex\\Capture";

    // On the display the window system may not start (no display): windowSystem_ tells.
    explicit CaptureFixture(mx::WindowSystemChoice choice = mx::WindowSystemChoice::Headless) {
        RegisterTestDeviceProvider();
        GetCaptureApp().SetRegistryKey(kKey);
        windowSystem_ = mx::StartWindowSystem(choice);
        EXPECT_TRUE(windowSystem_ || choice == mx::WindowSystemChoice::Display);
        if (windowSystem_) {
            EXPECT_TRUE(host_.CreateTopLevel(L"host", {40, 40, 840, 640}));
        }
        mx::SetV4l2OpenerForTesting([this](const std::string& path) -> std::shared_ptr<mx::V4l2Device> {
            std::lock_guard hold(nodesLock_);
            const auto found = nodes_.find(path);
            return found != nodes_.end() ? found->second : nullptr;
        });
    }
    ~CaptureFixture() override {
        // A held device of a test that ended early sends again, so that its graph can stop at once.
        ReleaseHeldTestDevices();
        client_.reset();
        host_.Destroy();
        mx::StopWindowSystem();
        mx::SetV4l2OpenerForTesting({});
    }

    // The stand-in V4L2 node at path, made on first use; a test device names it in its devicePath.
    std::shared_ptr<StandInV4l2Device> Node(const std::string& path) {
        std::lock_guard hold(nodesLock_);
        std::shared_ptr<StandInV4l2Device>& node = nodes_[path];
        if (!node)
            node = std::make_shared<StandInV4l2Device>();
        return node;
    }

    // Declares the test devices and makes the window (in-place mode mode), which loads its settings and so
    // lists the devices.
    CAMCapWndBase& Open(const std::vector<TestDeviceSpec>& devices, int mode = 2) {
        SetTestDevices(devices);
        client_.reset();
        client_ = std::make_unique<TestClient>();
        CAMCapWndBase& window = client_->Base();
        window.SetSection(L"Video");
        window.VideoGrabber().SetInplaceMode(mode);
        window.VideoGrabber().SetUserData(&video_);
        window.VideoGrabber().SetCallback(&FrameLog::Callback);
        audio_.audio = true;
        window.AudioGrabber().SetUserData(&audio_);
        window.AudioGrabber().SetCallback(&FrameLog::Callback);
        EXPECT_TRUE(window.Create(&host_, {0, 0, 400, 300}, mx::WS_CHILD | mx::WS_VISIBLE));
        return window;
    }
    TestClient& Client() { return *client_; }
    // Whether a message waits for the window.
    static bool HasMessage(CAMCapWndBase& window, unsigned message) {
        for (const mx::testing::QueuedMessage& queued : mx::testing::QueuedMessages(window.Handle()))
            if (queued.message == message)
                return true;
        return false;
    }
    static bool HasTimer(CAMCapWndBase& window, mx::UINT_PTR id) {
        return mx::testing::Timers(window.Handle()).count(id) != 0;
    }

    IsolatedSettings settings_{"amcap_capture"};
    bool windowSystem_ = false;
    mx::Window host_;
    std::mutex nodesLock_;
    std::map<std::string, std::shared_ptr<StandInV4l2Device>> nodes_;
    FrameLog video_;
    FrameLog audio_;
    std::unique_ptr<TestClient> client_;
};
