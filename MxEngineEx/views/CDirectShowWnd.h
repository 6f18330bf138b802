// The video display window: a child window that shows a stream of 32-bit frames. Each PutFrame keeps a copy
// of the frame and asks for a repaint; the paint stretches the copy over the window. The result windows of
// the main window derive from it and replace DrawFrame.
//
// The surface-lending messages WM_USER + 1 (lock) and WM_USER + 2 (unlock and present) find no surface here,
// since frames are always drawn through the window's paint, and answer 0 as a window without a surface does.
#pragma once

#include <mutex>

#include "platform/image/Image.h"
#include "platform/window/Window.h"

class CDirectShowWnd : public mx::Window {
public:
    // Copies |height| rows of width 32-bit pixels, stride bytes apart, from bits: in memory order from the
    // top row of the window's picture down when height is 1 or more, the last row first when it is below 1.
    // Null bits only prepare the picture. False, keeping the last frame, for a width below 1 or no rows. Any
    // thread: the repaint happens on the GUI thread.
    bool PutFrame(const void* bits, int width, int height, int ignored, int stride);

    // The last frame's width and height as PutFrame was given them (0 before the first).
    int FrameWidth() const;
    int FrameHeight() const;
    // A copy of the last frame, top row first.
    mx::Image Frame() const;

protected:
    // Stretches the last frame over the whole window, taking the nearest pixels.
    virtual void DrawFrame(mx::DrawContext& dc);

    void OnPaint(mx::DrawContext& dc) override;
    // Mouse input goes on to the parent at the parent's coordinates; the wheel as it came.
    bool OnMouse(const mx::MouseEvent& event) override;

    // Guards the frame: PutFrame runs on other threads while the GUI thread paints.
    mutable std::mutex lock;

private:
    mx::Image image_;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
};
