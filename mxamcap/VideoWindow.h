// The video window of in-place mode 1: a child of the capture window that shows the stream as the graph's
// video renderer delivers it, stretched over its own area. The renderer is a sink in the graph that hands
// each frame to this window on the streaming thread; the window draws the latest one on the GUI thread.
#pragma once

#include <atomic>
#include <mutex>

#include "mxamcap/GstHandles.h"
#include "platform/window/Window.h"

class VideoWindow final : public mx::Window {
public:
    // Posted to the capture window when the frames change their size (the layout depends on it).
    static constexpr mx::UINT kFrameSizeChanged = mx::WM_USER + 20;

    ~VideoWindow() override;

    // A new renderer for the graph, feeding this window; the window must outlive the graph's streaming. GUI
    // thread.
    amcap::ElementRef MakeRenderer();
    // The size of the last frame, (0, 0) before the first.
    mx::SIZE FrameSize() const;
    // Forgets the last frame (a new source starts).
    void Clear();
    // A frame of 32-bit pixels, rows top first (the renderer's streaming thread).
    void TakeFrame(const std::uint8_t* data, int width, int height, int stride);

protected:
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    // Mouse input belongs to the capture window underneath.
    bool OnMouse(const mx::MouseEvent& event) override { return ForwardMouseToParent(event); }

private:
    mutable std::mutex lock_; // the frame, written on the streaming thread
    mx::Image frame_;
    std::atomic<mx::HWND> notify_{nullptr}; // the capture window, told of new frame sizes
};
