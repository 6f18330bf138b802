// The grabber of an outside thermal camera program's window: while that program runs beside the video camera,
// each video frame is linked to the thermal program's current picture and its two temperature readings, and
// while the capture window records, each picture is written as a PNG file beside the recording.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/image/Image.h"
#include "platform/window/ForeignWindows.h"

class CAMCapWndBase;

class CThermalCoxGrabber {
public:
    struct tagFRAME {
        std::wstring file;          // the thermal image file of the frame; empty when nothing is written
        double time = 0.0;          // seconds
        std::uint64_t systemMs = 0; // local time in ms since 1970
        mx::Image image;            // 32 bits per pixel; empty: no thermal image
        double t1 = 0.0;            // the first temperature (control 1015)
        double t2 = 0.0;            // the second temperature (control 1017)
    };

    // The thermal program's window and its controls.
    static constexpr const wchar_t* kWindowTitle = L"Thermal Imaging Analyzer - Thermal";
    static constexpr long kPictureControl = 32002;
    static constexpr long kFirstTemperatureControl = 1015;
    static constexpr long kSecondTemperatureControl = 1017;
    static constexpr std::size_t kWriters = 8;
    // Frames a writer holds at most: a disk slower than the camera drops thermal files rather than memory.
    static constexpr std::size_t kWriterQueueLimit = 16;

    // A grabber bound to the thermal program's window; empty when that window or one of its three controls
    // is not there (or no display can be reached).
    static std::shared_ptr<CThermalCoxGrabber> Create(CAMCapWndBase* window);
    // Writes what the writers still hold, then ends them.
    ~CThermalCoxGrabber();
    CThermalCoxGrabber(const CThermalCoxGrabber&) = delete;
    CThermalCoxGrabber& operator=(const CThermalCoxGrabber&) = delete;

    // The thermal program's current frame for a video frame, its file queued for writing while the capture
    // window records to captureFile; empty when the program's window or one of its controls is missing.
    std::shared_ptr<tagFRAME> GrabFrame(const std::wstring& captureFile, double sampleTime,
                                        std::uint64_t localMs1970);

private:
    struct Controls {
        mx::ForeignWindow picture = 0;
        mx::ForeignWindow first = 0;
        mx::ForeignWindow second = 0;
        bool Complete() const { return picture != 0 && first != 0 && second != 0; }
    };
    struct Writer {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::shared_ptr<tagFRAME>> queue;
        std::thread thread;
        std::uint64_t written = 0;
        bool stop = false;
    };

    CThermalCoxGrabber(CAMCapWndBase* window, std::unique_ptr<mx::ForeignWindows> display, Controls controls);
    Controls FindThermalControls();
    double ReadTemperature(mx::ForeignWindow control);
    // False, with the frame's file name dropped, when the writer's queue is full.
    bool Queue(const std::shared_ptr<tagFRAME>& frame);
    void WriteFrames(Writer& writer);

    CAMCapWndBase* window_; // not owned: its capture state tells whether a file is being recorded
    std::unique_ptr<mx::ForeignWindows> display_;

    std::mutex grabLock_; // the controls and the naming, on the video streaming thread
    Controls controls_;
    std::uint64_t lastNameMs_ = 0;

    std::array<Writer, kWriters> writers_;
    std::uint64_t nextWriter_ = 0; // under grabLock_
};
