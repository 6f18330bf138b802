// The video window player: a window of the window layer that plays a video file in its client area, with
// the file's sound on the system's sound output. A GStreamer playbin decodes the file; its pictures come to
// the window through an application sink and are painted as the window layer paints (on a display, or into
// the window's picture on the headless window system), scaled to the window with their proportions kept.
//
// Threads: Open, Play, Pause, Stop and the queries work from any thread. The window itself is made, shown
// and destroyed on the GUI thread, as every window of the layer; the notices run there too.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/image/Image.h"
#include "platform/window/Window.h"

typedef struct _GstElement GstElement;
typedef struct _GstSample GstSample;
typedef struct _GstMessage GstMessage;

class CMxWndVideo : public mx::Window {
public:
    // How long Open waits for the file's first picture.
    static constexpr std::uint32_t kOpenWaitMs = 10000;
    // The position notice that says the video has ended.
    static constexpr double kEndPosition = -2.0;

    CMxWndVideo();
    // Ends the playing.
    ~CMxWndVideo() override;

    // Opens the file (a path with "\" or "/") and waits until its first picture is ready: false, with the
    // reason in LastError(), for a missing file or one that holds no video that plays. A file already open is
    // closed first.
    bool Open(const std::wstring& path);
    // Starts or resumes the open video; false when none is open.
    bool Play();
    // Open, then Play.
    bool Play(const std::wstring& path);
    bool Pause();
    // Ends the playing and closes the file; the last picture stays in the window.
    void Stop();

    bool IsOpen() const;
    bool IsPlaying() const;
    // Seconds from the start of the video; 0 when nothing is open.
    double GetPosition() const;
    // Seconds the video lasts; 0 when nothing is open or the file does not say.
    double GetLength() const;
    std::string LastError() const;

    // Notices, on the GUI thread while the window exists: with each new picture its position and the length
    // in seconds; at the end of the video (or when it can play no further) once kEndPosition and the length.
    virtual void OnPosition(double position, double length);

protected:
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;

private:
    static constexpr mx::UINT kPictureMessage = mx::WM_USER + 0x0761;
    static constexpr mx::UINT kBusMessage = mx::WM_USER + 0x0762;

    // The application sink's new picture (a sample it hands over, or null), on a streaming thread.
    void TakePicture(GstSample* sample);
    // An end or error message from the playbin's bus, on the thread that posts it.
    void NoteBusMessage(GstMessage* message);
    void TakeBusMessages();
    void Close();

    // Guards the playbin, its state words and the error.
    mutable std::mutex mutex_;
    GstElement* playbin_ = nullptr;
    bool playing_ = false;
    bool ended_ = false;
    std::string error_;
    // What the bus told since the file was opened, written where the playbin posts it and taken on the GUI
    // thread. Its own lock, because the playbin may post while a caller holds mutex_.
    std::mutex busMutex_;
    bool busEnded_ = false;
    std::string busError_;
    // The newest picture, written on the streaming thread and painted on the GUI thread.
    mutable std::mutex pictureMutex_;
    mx::Image picture_;
    double picturePosition_ = 0.0;
};
