// The hub's video source, which owns the capture window once Start makes it.
// Placeholder: the video source comes with the capture window; until then there is no capture window, no
// document opens and every question about the capture answers as for a core without one. Tests may say what
// a capture window would report.
#pragma once

#include <atomic>
#include <string>

#include "MxEngineEx/sessions/CMxExTestImage.h"
#include "platform/window/WindowTypes.h"

class CAMCapWnd;
class CMxExApp;

class CMxExAppVideo {
public:
    // What the capture window reports, for tests of the parts that ask it.
    struct CaptureState {
        bool exists = false;
        bool thermal = false;     // IsThermal
        bool playingFile = false; // IsAVI
        bool previewing = false;  // IsPreviewing
    };

    explicit CMxExAppVideo(CMxExApp* hub) : app(hub) {}
    CAMCapWnd* GetCapWnd() const { return nullptr; }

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

    bool HasCaptureWindow() const { return state_.load().exists; }
    bool IsThermal() const { return state_.load().thermal; }
    bool IsAVI() const { return state_.load().playingFile; }
    bool IsPreviewing() const { return state_.load().previewing; }
    void ProcessMessages() {}
    void SetCaptureStateForTesting(CaptureState state) { state_.store(state); }

    CMxExTestImage testImage;
    // Calls of the frame and audio intake now running.
    std::atomic<int> inCall{0};
    // The sample time of the last audio block.
    std::atomic<double> lastAudioTime{0.0};

private:
    CMxExApp* app;
    std::atomic<CaptureState> state_{};
};
