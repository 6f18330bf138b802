// The question window on a real display (CTest runs this program under xvfb-run): a running test's question,
// read to its end, stands on the screen in green beside the Yes and No buttons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/question/CMxExLDWindow.h"
#include "MxEngineEx/tests/support/OwnFolders.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using namespace CMxEngineExNS;

// Puts a core of the engine into a real window and checks, by screen capture, what the question
// view paints. The fixture supplies private settings, a program folder and a host window, and
// skips the test where no display can be opened. The test loads a file with one question, starts
// it, writes the reading state by hand and pumps messages until a capture holds enough green. That
// last capture then serves the check of the button's face.
constexpr std::uint32_t kPatienceMs = 20000;

class QuestionWindowOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        std::string error;
        if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display, &error))
            GTEST_SKIP() << "no display to open windows on: " << error;
        ASSERT_TRUE(host.CreateTopLevel(L"Murvex questions", {20, 20, 920, 320}));
    }
    // GoogleTest calls this after a skipped or failed SetUp too, so it also runs when no window
    // system was started.
    void TearDown() override { mx::StopWindowSystem(); }

    OwnFolders ownFolders;
    // Must stay declared before scope, which takes this folder's path when it is constructed.
    mx::test::TempFolder program;
    sessiontest::ProgramFolderScope scope{program.Path()};
    mx::test::ProbeWindow host{"host"};
};

TEST_F(QuestionWindowOnScreen, ShowsTheReadQuestionInGreenBesideItsButtons) {
    CMxEngineEx21 facade(0, 0);
    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    const mx::HWND handle = facade.Start(host.Handle());
    ASSERT_NE(handle, nullptr);
    CMxExApp& hub = *facade.Hub();
    hub.frame->Move({0, 0, 900, 300});
    hub.frame->Show(mx::SW_SHOW);
    TestCapWnd capture;
    capture.Change([](TestCapWnd::Answers& answers) { answers.previewing = true; });
    hub.video.SetCapWndForTesting(&capture);
    // The hub's clock past its first second, the window's first load done.
    mx::RunMessageLoopUntil([] { return false; }, 1500);

    const std::filesystem::path file = program.Path() / "screen.ldq";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed on.
    std::ofstream(file) << "<ld><Q>Wer bist du?</Q></ld>";
    CMxExLD& ld = hub.ld;
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    ASSERT_TRUE(ld.StartTest());
    {
        // Both locks end with this block, before the view is laid out and the message loop runs
        // again.
        std::lock_guard guard(ld.window.lock);
        ASSERT_FALSE(ld.window.set.questions.empty());
        LDQuestion& q = ld.window.set.questions.front();
        q.shownTime = 0;
        q.progress = 1.5;
        std::lock_guard testGuard(ld.testLock);
        ld.questionText = q.text;
    }
    CMxExLDWindow* view = ld.window.View();
    ASSERT_NE(view, nullptr);
    view->Move({0, 0, 900, 200});
    view->Show(mx::SW_SHOW);
    view->LayoutControls();

    mx::Image screen;
    const bool green = mx::RunMessageLoopUntil(
        [&] {
            // A failed capture only means another try, until the patience runs out.
            if (!mx::CaptureWindow(view->Handle(), screen))
                return false;
            int count = 0;
            for (int y = 0; y < screen.Height(); ++y)
                for (int x = 0; x < screen.Width(); ++x) {
                    const mx::RGBQUAD c = screen.PixelColor(x, y);
                    // The match is exact, so blended pixels at the letters' edges do not count;
                    // 200 hits are still too few, 201 end the wait.
                    count += c.rgbRed == 0 && c.rgbGreen == 192 && c.rgbBlue == 0;
                }
            return count > 200;
        },
        kPatienceMs);
    EXPECT_TRUE(green) << "the read question in green";
    ASSERT_EQ(screen.Width(), 900);
    EXPECT_FALSE(view->NameField().IsVisible()) << "the test's start hides the name field";
    // The Yes button's face, left of the No button at the right edge, is no part of the white text area.
    ASSERT_TRUE(view->YesButton().IsVisible());
    const mx::RECT yes = view->YesButton().WindowRect();
    // The button's rectangle is in screen coordinates, but the capture is indexed from the view's
    // own corner.
    const mx::POINT corner = view->ScreenToClient({yes.left, yes.top});
    const mx::RGBQUAD face = screen.PixelColor(corner.x + 3, corner.y + 3);
    EXPECT_FALSE(face.rgbRed == 255 && face.rgbGreen == 255 && face.rgbBlue == 255);
    EXPECT_GT(corner.x, 900 / 2);

    ld.FormatGlobalResult(true, true);
    facade.Stop();
    // capture is declared after facade and so is destroyed first; the hub must let go of it here.
    hub.video.SetCapWndForTesting(nullptr);
}

} // namespace
