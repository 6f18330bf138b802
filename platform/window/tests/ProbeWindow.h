// A window that writes down every handler call, for the window layer's tests.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/Window.h"

namespace mx::test {

// Turns handler calls into text lines, so a test can check which calls arrived, in what order and
// with what values. Each line is the window's name, a blank and the entry, such as "owner command
// 7". The public fields steer what the handlers answer or run, and are set by the test before the
// call they should affect.
class ProbeWindow : public Window {
public:
    // Windows given the same log write into one list, which shows the order of calls between them.
    // That list belongs to the caller and must outlive the window.
    explicit ProbeWindow(std::string name = "w", std::vector<std::string>* log = nullptr)
        : name_(std::move(name)), log_(log != nullptr ? log : &own_) {}

    const std::vector<std::string>& Log() const { return *log_; }
    // With a shared log this removes the other windows' lines too.
    void ClearLog() { log_->clear(); }
    // Compares whole lines, name included: "owner command 7" does not count "owner command 70".
    int Count(const std::string& entry) const {
        int count = 0;
        for (const std::string& line : *log_)
            count += line == entry;
        return count;
    }

    // Colour the paint fills the whole window with.
    COLORREF fill = RGB(255, 255, 255);
    // Runs inside OnMessage, for tests that act from a handler.
    std::function<void(UINT)> onMessage;
    std::function<ToolHit(POINT)> hitTest;
    // Gains one entry per OnMessage call; ClearLog leaves it alone.
    std::vector<std::thread::id> messageThreads;

    // The call is logged even when acceptCreate is false and the creation is refused.
    bool OnCreate() override {
        Write("create");
        return acceptCreate;
    }
    void OnDestroy() override { Write("destroy"); }
    void OnSize(int width, int height) override {
        Write("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    void OnTimer(UINT_PTR id) override { Write("timer " + std::to_string(id)); }
    void OnPaint(DrawContext& dc) override {
        Write("paint");
        dc.FillSolidRect(ClientRect(), fill);
    }
    void OnClose() override {
        // Written before the base handler runs, so lines caused by that handler come after it.
        Write("close");
        Window::OnClose();
    }
    bool OnCommand(int id) override {
        Write("command " + std::to_string(id));
        return Window::OnCommand(id);
    }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        Write("message " + std::to_string(message) + " " + std::to_string(wParam) + " " +
              std::to_string(lParam));
        messageThreads.push_back(std::this_thread::get_id());
        if (onMessage)
            onMessage(message);
        // Depends on wParam, so a sender can tell that its own message was answered: 4 gives 5.
        return static_cast<LRESULT>(wParam) + 1;
    }
    bool OnMouse(const MouseEvent& event) override {
        Write("mouse " + std::to_string(static_cast<int>(event.action)) + " " +
              std::to_string(event.point.x) + "," + std::to_string(event.point.y));
        return true;
    }
    ToolHit OnToolHitTest(POINT point) override { return hitTest ? hitTest(point) : ToolHit{}; }
    std::wstring ClassName() const override { return className; }

    bool acceptCreate = true;
    std::wstring className = L"MxWindow";

private:
    void Write(const std::string& entry) { log_->push_back(name_ + " " + entry); }

    std::string name_;
    std::vector<std::string> own_;
    std::vector<std::string>* log_;
};

} // namespace mx::test
