// The capture strip on a real display (CTest runs this program under xvfb-run): three captured pictures
// appear on the screen side by side, each scaled three times to the nearest pixel, on white.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/tests/support/CapturedEntries.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using capturetest::CaptureAcceptedEntries;
using capturetest::EntryPicture;
using capturetest::NonWhite;
using capturetest::ScaledMismatches;

constexpr std::uint32_t kPatienceMs = 20000;

TEST(CaptureStripDisplay, TheScreenShowsTheCapturedPicturesScaled) {
    if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
        GTEST_SKIP() << reason;
    std::string error;
    if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display, &error))
        GTEST_SKIP() << "no display to open windows on: " << error;
    {
        sessiontest::SessionHub s;
        CMxExCapture& capture = s.hub.capture;
        s.hub.engine.PutI(MX_VAR_SIZE, 640, 480);
        capture.SetDT(1.0f);
        CaptureAcceptedEntries(s, 3, 32, 24);

        // The host's pane: the strip is made under it and shown there, as a host places it.
        mx::test::ProbeWindow pane("pane");
        ASSERT_TRUE(pane.CreateTopLevel(L"Murvex strip", {20, 20, 20 + 303, 20 + 72}));
        CMxExCaptureWnd& strip = capture.StripWindow();
        ASSERT_NE(strip.Open(&pane), nullptr);
        strip.Move({0, 0, 303, 72});
        strip.Show(mx::SW_SHOW);
        ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return strip.UpdateMarks() == 0; }, kPatienceMs));
        mx::RunMessageLoopUntil([] { return false; }, 300);

        mx::Image screen;
        ASSERT_TRUE(mx::CaptureWindow(strip.Handle(), screen));
        ASSERT_EQ(screen.Width(), 303);
        ASSERT_EQ(screen.Height(), 72);
        int insideCells = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ScaledMismatches(screen, i * 101, 0, *EntryPicture(capture, i), 3), 0) << "entry " << i;
            insideCells += NonWhite(screen, {i * 101, 0, i * 101 + 96, 72});
        }
        EXPECT_EQ(NonWhite(screen, {0, 0, 303, 72}), insideCells) << "white between the pictures";
        strip.Destroy();
    }
    mx::StopWindowSystem();
}

} // namespace
