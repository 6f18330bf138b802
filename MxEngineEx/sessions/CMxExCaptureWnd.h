// The capture strip: the pictures of the automatic face capture's captured entries side by side, in a row or
// in a column, whichever suits the window's shape, each of the video frame's aspect ratio. The capture makes
// the window, hidden, under the framework main window when a host first asks for it; the host then moves it
// into a pane of its own. It takes no mouse or keyboard input.
//
// Changes (of the entries, the frame size or the window size) only mark the window; its 40 ms timer repaints
// what is marked. Events arrive on any thread and touch nothing but the marks; painting runs on the GUI
// thread and holds each picture by a reference of its own while it draws it.
#pragma once

#include <atomic>

#include "MxEngineEx/include/CNewVarEvent.h"
#include "platform/window/Window.h"

class CMxExCapture;

class CMxExCaptureWnd : public mx::Window, public CNewVarEvent {
public:
    // The update marks: a repaint, and a repaint that first erases the window.
    static constexpr int kRepaint = 1;
    static constexpr int kErase = 2;
    static constexpr mx::UINT_PTR kTimerId = 1;
    static constexpr mx::UINT kTimerMs = 40;

    explicit CMxExCaptureWnd(CMxExCapture& capture);
    ~CMxExCaptureWnd() override;

    // The window, made hidden under parent the first time (GUI thread); later calls answer the same window
    // while it exists. Null when there is no parent or the window cannot be made.
    mx::HWND Open(mx::Window* parent);

    int UpdateMarks() const { return marks_.load(); }
    void Mark(int marks) { marks_.fetch_or(marks); }

    void OnNewVar(int id, int index) override;
    int GetCoreId() override;

protected:
    bool OnCreate() override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;

private:
    CMxExCapture& capture_;
    // The distance between pictures at the last paint (GUI thread).
    int lastStepX_ = 0;
    int lastStepY_ = 0;
    std::atomic<int> marks_{0};
    // The number of captured entries at the last change event.
    std::atomic<int> lastCount_{0};
};
