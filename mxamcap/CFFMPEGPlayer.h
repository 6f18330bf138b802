// The FFMPEG device's player: an IP camera entry whose stream an ffmpeg child process reads and writes to its
// standard output as raw 24-bit frames. The reader starts the child, reads the size and pixel format from the
// child's diagnostics on a second thread, puts frames together from the pipe and hands each to the player,
// which passes it to the capture window's video callback. A watchdog that the capture window's timer drives
// ends a silent child, and the reader starts the next one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mxamcap/CaptureUtilities.h"
#include "mxamcap/tagAMCAP_DEVICE.h"
#include "platform/base/WinTypes.h"

class CAMCapWndBase;
class CFFMPEGPlayer;

namespace mx {
class PipedProcess;
}

// What the child's diagnostics tell of its output, read line by line.
class FfmpegDiagnostics {
public:
    explicit FfmpegDiagnostics(std::string url) : url_(std::move(url)) {}

    enum class Verdict {
        None,
        Format,   // the output's size and pixel format are known (now)
        Progress, // a progress line ("frame=")
        Failed,   // a line of the input that reports an error
    };
    Verdict TakeLine(const std::string& line);

    const std::string& PixelFormat() const { return pixelFormat_; }
    long long Width() const { return width_; }
    long long Height() const { return height_; }

    // Splits text at separator outside brackets and quotes, as the diagnostics nest them; a separator at the
    // very end adds no empty part, and the first part always exists.
    static std::vector<std::string> SplitOutside(const std::string& text, char separator);

private:
    std::string url_;
    std::vector<std::string> levels_[10]; // the tokens of the latest line of each indentation
    std::string pixelFormat_;
    long long width_ = 0;
    long long height_ = 0;
};

// The ffmpeg reader of one FFMPEG device.
class CMXVideoFFMPEG : public std::enable_shared_from_this<CMXVideoFFMPEG> {
public:
    explicit CMXVideoFFMPEG(CFFMPEGPlayer* owner);
    virtual ~CMXVideoFFMPEG();
    CMXVideoFFMPEG(const CMXVideoFFMPEG&) = delete;
    CMXVideoFFMPEG& operator=(const CMXVideoFFMPEG&) = delete;

    // Starts the reader thread (a running one is closed first); every child reads the device record anew.
    virtual void Start(const std::wstring& url, float fps);
    // Ends the child; final also ends the reader for good and joins its threads (a thread that closes its
    // own reader is let go instead, as it cannot wait for itself).
    virtual bool Close(bool final);
    virtual bool IsRunning() const;

    // The watchdog's question: a child runs and has shown no activity for longer than it may.
    bool Overdue(std::uint64_t nowMs) const;
    // The id of the child now running; -1 for none.
    int ChildId() const;

    // One bottom-up 24-bit bitmap to the owner, then the pacing.
    virtual void DeliverFrame(std::uint8_t* frame, int width, int height);

private:
    struct Run;
    void ThreadBody();
    bool BuildAndRun();
    void FrameLoop(Run& run);
    void ParseLog(Run& run);
    std::shared_ptr<mx::PipedProcess> Process() const;

    CFFMPEGPlayer* const owner_;
    CaptureTimer timer_;
    std::atomic<long long> frameCount_{0};
    float frameRate_ = 0.0f;
    std::atomic<std::uint64_t> lastDelivery_{0};
    std::atomic<std::uint64_t> lastActivity_{0};
    std::atomic<std::uint64_t> watchdogMs_{5000};
    StopSignal stop_;

    std::recursive_mutex runLock_; // the child's start and each step of the frame loop
    std::wstring runUrl_;
    mutable std::mutex processLock_;
    std::shared_ptr<mx::PipedProcess> process_;

    mutable std::recursive_mutex threadsLock_;
    std::vector<std::thread> threads_;
};

class CFFMPEGPlayer {
public:
    CFFMPEGPlayer(CAMCapWndBase* window, int device);
    virtual ~CFFMPEGPlayer();
    CFFMPEGPlayer(const CFFMPEGPlayer&) = delete;
    CFFMPEGPlayer& operator=(const CFFMPEGPlayer&) = delete;

    // A new reader, started on the device's url and rate; true.
    bool Start();
    // The capture window's timer 121: a child silent for too long is ended.
    void CheckWatchdog();
    int Device() const { return device_; }
    tagAMCAP_DEVICE Record() const;
    CAMCapWndBase* Window() const { return window_; }
    std::shared_ptr<CMXVideoFFMPEG> Reader() const;

    // A bottom-up 24-bit bitmap to the capture window (not while it is busy). Nothing of the player is
    // touched after the window's callback, which may end the player.
    virtual void OnFrame(double sampleTime, std::uint8_t* pixels, int width, int height);

    // "-s WxH -r R" from the record's size and rate (the rate rounded, halves away from zero), "-s WxH"
    // without a rate, empty without a size.
    static std::wstring GetSizeRateOptions(const tagAMCAP_DEVICE& record);
    // The child's arguments after the program: "-y -hide_banner", url_opt split at blanks, "-i" and the url
    // as one argument, the size and rate options and the raw output to the standard output; "{URL}" in any
    // argument becomes the url.
    static std::vector<std::string> CommandArguments(const tagAMCAP_DEVICE& record);

private:
    CAMCapWndBase* const window_;
    const int device_;
    mutable std::recursive_mutex lock_; // the reader
    std::shared_ptr<CMXVideoFFMPEG> reader_;
};

// The address without the user's name and password, as logs may show it.
std::wstring AddressForLog(const std::wstring& url);
