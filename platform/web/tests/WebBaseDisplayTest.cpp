// The web page host on a display (CTest runs this program under xvfb-run): a page of python3's HTTP server on
// 127.0.0.1 becomes ready and answers scripts.
#include "platform/web/CMxWebBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/base/Text.h"
#include "platform/process/tests/HttpTestServer.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

class PageHost : public CMxWebBase {
public:
    explicit PageHost(std::wstring url) : url_(std::move(url)) {}
    int GetPageUrl(wchar_t* buffer, int capacity) override {
        // One place is kept for the terminator: of the 4096 characters that Host::OnCreate offers,
        // at most 4095 go to the address, and a longer one is cut.
        const std::size_t n = std::min<std::size_t>(url_.size(), static_cast<std::size_t>(capacity) - 1);
        url_.copy(buffer, n);
        buffer[n] = 0;
        return 1;
    }
    int RestoreCookies() override {
        ++cookiesAsked;
        return 1;
    }
    void OnReady(int value) override { ready = value; }
    void OnScriptResult(void*, const std::wstring& script, const std::wstring& result) override {
        // Results are keyed by the script's text, so running the same text twice would leave one
        // entry. The wait in the test counts entries and therefore needs scripts that differ.
        results[script] = result;
    }
    std::wstring url_;
    int ready = 0;
    int cookiesAsked = 0;
    std::map<std::wstring, std::wstring> results;
};

TEST(WebBaseOnDisplay, APageBecomesReadyAndAnswersScripts) {
    if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
        GTEST_SKIP() << reason;
    if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display))
        GTEST_SKIP() << "no display to open windows on";
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "web_base_page";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "page.html")
        << "<html><head><meta charset=\"utf-8\"><title>T\xc3\xa4st</title><script>"
           "function answer() { return 'a|b \"c\"'; }"
           "</script></head><body>page</body></html>";
    HttpTestServer server(folder);
    ASSERT_TRUE(server.Running());
    {
        mx::Window frame;
        ASSERT_TRUE(frame.CreateTopLevel(L"frame", {10, 10, 330, 250}));
        PageHost host(mx::Utf8ToWide(server.Address("page.html")));
        ASSERT_NE(host.Create(frame.Handle(), L""), nullptr);
        ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return host.ready == 1; }, 20000));
        // The cookies are asked for in the same handler just before OnReady(1), so one request at
        // least must have been counted by now.
        EXPECT_GE(host.cookiesAsked, 1);
        // The quotes and the bar in the result of answer() show that a string comes back with its
        // own characters, not as JSON. The typeof of a missing name is still a value, "undefined",
        // while reading a member of a missing name throws and gives an empty result.
        const std::wstring scripts[] = {L"document.title", L"1+2",           L"answer()", L"typeof answer",
                                        L"typeof missing", L"no_such_name.x"};
        for (const std::wstring& script : scripts)
            EXPECT_EQ(host.CallJS(script), 1);
        ASSERT_TRUE(
            mx::RunMessageLoopUntil([&] { return host.results.size() == std::size(scripts); }, 20000));
        EXPECT_EQ(host.results[L"document.title"], L"T\u00e4st");
        EXPECT_EQ(host.results[L"1+2"], L"3");
        EXPECT_EQ(host.results[L"answer()"], L"a|b \"c\"");
        EXPECT_EQ(host.results[L"typeof answer"], L"function");
        EXPECT_EQ(host.results[L"typeof missing"], L"undefined");
        // operator[] would also give an empty string for a key that is absent; the wait for six
        // entries above is what shows that this result really came.
        EXPECT_EQ(host.results[L"no_such_name.x"], L"");
        // A page that does not load is never reported ready (nothing listens on port 1).
        PageHost nowhere(L"http://127.0.0.1:1/page.html");
        mx::Window other;
        ASSERT_TRUE(other.CreateTopLevel(L"other", {10, 10, 330, 250}));
        ASSERT_NE(nowhere.Create(other.Handle(), L""), nullptr);
        // False means that the limit ran out with ready never seen as 1. A report of 0 for the
        // start of loading does not end the wait.
        EXPECT_FALSE(mx::RunMessageLoopUntil([&] { return nowhere.ready == 1; }, 2000));
        // The parents are destroyed while both page hosts still exist, and the control windows go
        // with them.
        other.Destroy();
        frame.Destroy();
    }
    mx::StopWindowSystem();
}

} // namespace
