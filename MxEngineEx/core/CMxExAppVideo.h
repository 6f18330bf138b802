// The hub's video source, which owns the capture window once Start makes it.
// Placeholder: the video source comes with the capture window; until then there is no capture window, and the
// source's settings and frame times that framework variables show are only kept here.
#pragma once

#include <atomic>

#include "MxEngineEx/sessions/CMxExTestImage.h"

class CAMCapWnd;
class CMxExApp;

class CMxExAppVideo {
public:
    explicit CMxExAppVideo(CMxExApp* hub) : app(hub) {}
    CAMCapWnd* GetCapWnd() const { return nullptr; }

    // Placeholder: applied to the recording and its timers once recording exists.
    void ApplyRecordingLimits() {}
    void RearmCaptureTimers() {}
    // Placeholder: the source's settings (the core's "Settings" group) are read and written with the source.
    void LoadSettings() {}
    void SaveSettings() {}

    CMxExTestImage testImage;

    // Settings of the source ("amcapDisableAudio", "AVI_tMax", "AVI_fPurge", "AVI_CaptureSrc" and the rest).
    std::atomic<int> audioDisabled{0};
    std::atomic<int> aviTMax{0};         // seconds
    std::atomic<double> aviPurgeMb{0.0}; // megabytes
    std::atomic<int> captureSource{0};
    std::atomic<int> captureMode{0x100000}; // the result image recorded: the source picture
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
};
