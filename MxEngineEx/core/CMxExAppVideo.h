// The hub's video source, which owns the capture window once Start makes it.
// Placeholder: the video source comes with the capture window; until then there is no capture window (tests
// stand one in), no document opens, recording neither starts nor stops, and the source's settings and frame
// times that framework variables show are only kept here.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MxEngineEx/core/CMxExCapWnd.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/sessions/CMxExTestImage.h"
#include "platform/image/Image.h"
#include "platform/window/WindowTypes.h"

class CAMCapWnd;
class CMxExApp;

class CMxExAppVideo {
public:
    explicit CMxExAppVideo(CMxExApp* hub) : testImage(HubOf(hub)), app(hub) {}
    CAMCapWnd* GetCapWnd() const { return nullptr; }
    // The capture window's answers; null without one.
    CMxExCapWnd* CapWnd() const { return capWnd_.load(); }
    void SetCapWndForTesting(CMxExCapWnd* window) { capWnd_.store(window); }

    // Start's step: makes the capture window (not for a child core).
    void CreateCaptureWindow() {}
    // Stop's step: stops the capture; while it stops it pumps the framework main window's messages with the
    // bounded pump.
    void StopCapture() {}
    // Opens a video file or stream (the text with its options) or a capture device text; false when nothing
    // opened.
    bool Open(const std::wstring&) { return false; }
    // The recording timers 105-107 of the framework main window.
    void OnTimer(mx::UINT_PTR) {}

    bool HasCaptureWindow() const { return CapWnd() != nullptr; }
    bool IsThermal() const { return CapWnd() != nullptr && CapWnd()->IsThermal(); }
    bool IsAVI() const { return CapWnd() != nullptr && CapWnd()->IsAVI(); }
    bool IsPreviewing() const { return CapWnd() != nullptr && CapWnd()->IsPreviewing(); }
    // The capture window writes a file whose name is not "nul".
    bool IsRecording() const {
        CMxExCapWnd* window = CapWnd();
        return window != nullptr && window->IsCapturing() && window->GetCaptureFile() != L"nul";
    }
    void ProcessMessages() {}

    // Placeholder: recording into a session's "AVI" file and its end (which fires 10060 and 10063) come with
    // the video source.
    void StartRecording() {}
    void StopRecording() {}
    // Placeholder: stopping the source under the capture devices' lock, opening the current document again
    // and restarting a played file at a time come with the video source.
    void LockVideoDevice() {}
    void ReopenDocument() {}
    void RestartAvi(double) {}

    // The latest source frame, a 24-bit picture, behind the picture lock: false (copy untouched) while there
    // is none.
    // Placeholder: the frame intake keeps it once it exists; until then it holds what was stored here.
    bool CopyCurrentPicture(mx::Image& copy) {
        std::lock_guard lock(pictureLock_);
        if (picture_.IsNull())
            return false;
        copy = picture_;
        return true;
    }
    void StoreCurrentPicture(const mx::Image& picture) {
        std::lock_guard lock(pictureLock_);
        picture_ = picture;
    }

    // The open device's property settings as the capture window writes them ("name", a tab and the device,
    // then a line per property: name, value and flags between tabs), the flags of one camera property, and
    // their restoration from such a text.
    // Placeholder: the camera's properties come with the capture window; until then there is no device, the
    // text is empty (or what a test says) and the flag calls are only kept.
    std::wstring GetCamDefaults() {
        std::lock_guard lock(cameraLock_);
        return camDefaults_;
    }
    void EnableFlags(int flags, const std::wstring& name) {
        std::lock_guard lock(cameraLock_);
        cameraCalls_.push_back(L"EnableFlags " + std::to_wstring(flags) + L" " + name);
    }
    void RestoreFlags(const std::wstring& saved, const std::wstring& name) {
        std::lock_guard lock(cameraLock_);
        cameraCalls_.push_back(L"RestoreFlags " + name + L" " + saved);
    }
    void SetCamDefaultsForTesting(std::wstring text) {
        std::lock_guard lock(cameraLock_);
        camDefaults_ = std::move(text);
    }
    std::vector<std::wstring> CameraCallsForTesting() {
        std::lock_guard lock(cameraLock_);
        return cameraCalls_;
    }

    // Deletes old recordings of the current item while the disk has less free space than the set limit.
    // Placeholder: recordings come with the capture window; until then there are none to delete.
    void PurgeForFreeSpace() {}

    // Placeholder: applied to the recording and its timers once recording exists.
    void ApplyRecordingLimits() {}
    void RearmCaptureTimers() {}
    // Placeholder: the source's settings (the core's "Settings" group) are read and written with the source.
    void LoadSettings() {}
    void SaveSettings() {}

    // Copied over every camera frame of its size while test mode is on (CMxExTestImage::CopyOnto).
    CMxExTestImage testImage;
    // Calls of the frame and audio intake now running.
    std::atomic<int> inCall{0};

    // Settings of the source ("amcapDisableAudio", "AVI_tMax", "AVI_fPurge", "AVI_CaptureSrc" and the rest).
    std::atomic<int> audioDisabled{0};
    std::atomic<int> aviTMax{0};         // seconds
    std::atomic<double> aviPurgeMb{0.0}; // megabytes
    std::atomic<int> captureSource{0};
    std::atomic<int> captureMode{0x100000}; // the result image recorded: the source picture
    std::atomic<int> captureRGB8{0};        // "AVI_CaptureRGB8": recordings through the 8-bit filter
    std::atomic<int> deviceFlag{0};
    std::atomic<int> captureTimer{0};
    // Durations and times of day of the capture timers in seconds; -1 while unset.
    std::atomic<long long> stopInSeconds{-1};
    std::atomic<long long> stopAtSeconds{-1};
    std::atomic<long long> startAtSeconds{-1};
    // Sample times of the last video and audio frames; -1 before the first.
    std::atomic<double> lastVideoTime{-1.0};
    std::atomic<double> lastAudioTime{-1.0};

private:
    CMxExApp* app;
    std::atomic<CMxExCapWnd*> capWnd_{nullptr};
    std::mutex pictureLock_;
    mx::Image picture_;
    std::mutex cameraLock_;
    std::wstring camDefaults_;
    std::vector<std::wstring> cameraCalls_;
};
