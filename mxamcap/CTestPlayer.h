// The Test device's player: black 24-bit frames of the device record's size at its frame rate, handed to the
// capture window's video callback on a thread of its own, so that the whole processing road runs without a
// camera.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "mxamcap/CaptureUtilities.h"
#include "platform/base/WinTypes.h"

class CAMCapWndBase;

class CTestPlayer {
public:
    CTestPlayer(CAMCapWndBase* window, int device);
    virtual ~CTestPlayer();
    CTestPlayer(const CTestPlayer&) = delete;
    CTestPlayer& operator=(const CTestPlayer&) = delete;

    // Starts the frame thread unless it runs; true.
    bool Start();
    bool IsRunning() const;
    // Ends the frame thread: at once, or after the frame being delivered.
    void Stop();
    int Device() const { return device_; }

    // One frame to the capture window (also while the window is busy).
    virtual void OnFrame(double sampleTime, mx::BYTE* pixels, int width, int height);

private:
    void Run();

    CAMCapWndBase* const window_;
    const int device_;
    StopSignal stop_;                   // requested while a stop waits for the thread
    mutable std::recursive_mutex lock_; // the worker
    std::shared_ptr<std::thread> worker_;
};
