// The web page host on the headless window system: the control's window is there and follows its parent,
// but no page loads and no script starts.
#include "platform/web/CMxWebBase.h"

#include <gtest/gtest.h>

#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

class CountingHost : public CMxWebBase {
public:
    int GetPageUrl(wchar_t* buffer, int capacity) override {
        ++pageAsked;
        return CMxWebBase::GetPageUrl(buffer, capacity);
    }
    void OnReady(int) override { ++ready; }
    int pageAsked = 0;
    int ready = 0;
};

TEST(WebBase, HeadlessTheControlsWindowStandsWhereThePageWouldBeAndRunsNothing) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    {
        mx::Window frame;
        ASSERT_TRUE(frame.CreateTopLevel(L"frame", {10, 10, 330, 250}));
        CountingHost host;
        EXPECT_EQ(host.CallJS(L"1"), 0); // before Create
        EXPECT_EQ(host.Create(nullptr, L""), nullptr);
        const mx::HWND control = host.Create(frame.Handle(), L"/tmp/");
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(host.ControlWindow(), control);
        EXPECT_EQ(host.Create(frame.Handle(), L"/tmp/"), nullptr); // one control per host
        mx::Window* window = mx::Window::FromHandle(control);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->ClientRect().right, 320);
        host.OnSize({0, 0, 200, 100});
        EXPECT_EQ(window->ClientRect().right, 200);
        EXPECT_EQ(window->ClientRect().bottom, 100);
        EXPECT_EQ(host.CallJS(L"document.cookie"), 0);
        mx::ProcessPendingMessages();
        EXPECT_EQ(host.ready, 0);
        EXPECT_EQ(host.pageAsked, 0);
        frame.Destroy();
        EXPECT_EQ(host.ControlWindow(), nullptr);
    }
    mx::StopWindowSystem();
}

} // namespace
