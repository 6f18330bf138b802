// The program's frame with two cores on the virtual display, set up as the program's start sets it up, each
// core showing a clip: what the display's own screen grab (ImageMagick's import) shows where the tab page is
// equals the picture of the active core's framework window, for either core's tab.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/image/Image.h"
#include "platform/process/Process.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::SectionKey;

// The screen's pixels in the rectangle, grabbed by import from the display; empty when it could not.
mx::Image ScreenPart(const std::filesystem::path& file, mx::POINT origin, int width, int height) {
    std::string output;
    mx::Image picture;
    const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                             std::to_string(origin.x) + "+" + std::to_string(origin.y);
    if (mx::RunAndRead({"import", "-window", "root", "-crop", crop, "+repage", file.string()}, output,
                       30000) != 0)
        return picture;
    std::string error;
    if (!picture.Load(mx::Utf8ToWide(file.string()), error))
        picture.Destroy();
    return picture;
}

// How many pixels differ in colour; -1 when the sizes differ.
long DifferentPixels(const mx::Image& a, const mx::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    const int bytesA = a.BitsPerPixel() / 8, bytesB = b.BitsPerPixel() / 8;
    long different = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint8_t* rowA = a.Row(y);
        const std::uint8_t* rowB = b.Row(y);
        for (int x = 0; x < a.Width(); ++x)
            different += rowA[x * bytesA] != rowB[x * bytesB] ||
                         rowA[x * bytesA + 1] != rowB[x * bytesB + 1] ||
                         rowA[x * bytesA + 2] != rowB[x * bytesB + 2];
    }
    return different;
}

bool HasSeveralColours(const mx::Image& picture) {
    const std::uint8_t* first = picture.Row(0);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (std::memcmp(picture.Row(y) + x * (picture.BitsPerPixel() / 8), first, 3) != 0)
                return true;
    return false;
}

class TabPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display) ||
            mx::CurrentWindowSystem() != mx::WindowSystemKind::Display)
            GTEST_SKIP() << "no display";
        // Each core opens the clip as the program's start opens a clip it is given.
        const std::filesystem::path clip = environment_.folder / "clip ü.avi";
        std::string output;
        ASSERT_EQ(mx::RunAndRead({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=320x240:rate=25", "-t", "30", "-c:v", "mjpeg", clip.string()},
                                 output, 60000),
                  0)
            << output;
        app_.SetCommandLine(CCmdl({L"/open", mx::Utf8ToWide(clip.string())}));
        // The program's own settings key and working folder, as its start takes them.
        app_.m_cores.reserve(kMaxCores);
        app_.CreateCores(1);
        app_.m_strRegBase = app_.m_cores[0]->settings.GetRegBase0();
        app_.SetRegistryKey(app_.m_strRegBase);
        std::filesystem::current_path(mx::ToFsPath(GetProgramFolder()));
        environment_.Store().SetDword(SectionKey(app_, L"Settings"), L"cores", 2);
        app_.CreateCores(-1);
        app_.m_nStart = app_.GetProfileInt(L"Start", L"nStart", 1);
        frame_ = std::make_unique<CMurvexExFrame>(app_);
        ASSERT_TRUE(frame_->CreateFrame());
        document_.OnNewDocument();
        ASSERT_NE(frame_->View(), nullptr);
        frame_->View()->OnInitialUpdate();
        // As the program's start ends: from here the cores take their video's frames.
        app_.FinishStartup();
        ASSERT_TRUE(mx::RunMessageLoopUntil([this] { return app_.m_nSettingsReady != 0; }, 60000));
    }
    void TearDown() override {
        frame_.reset();
        std::filesystem::current_path(workFolder_);
        app_.m_cores.clear();
        mx::StopWindowSystem();
    }

    // The active core's clip held at a frame, so that its window's picture stays.
    void HoldTheClip() {
        CoreRecord& core = *app_.CurrentCore();
        const auto position = [&] {
            return core.framework.GetVar(MX_INFO_TIME_VIDEO_POS, 0, mx::VT_R4, 1).fltVal();
        };
        ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return position() > 1.0f; }, 30000)) << "the clip plays";
        ASSERT_TRUE(core.framework.PutVar(MX_INFO_TIME_VIDEO_STATE, 0, mx::Variant::Int(mx::VT_I4, 2), 1));
    }

    // The grab of the active core's tab page equals its framework window's picture, taken just before; a
    // window that was repainting meanwhile is given a few more tries.
    void ExpectTheScreenShowsTheActiveCore() {
        mx::Window* page = mx::Window::FromHandle(app_.CurrentCore()->framework.GetWindow());
        ASSERT_NE(page, nullptr);
        long different = -1;
        for (int attempt = 0; attempt < 5 && different != 0; ++attempt) {
            mx::RunMessageLoopUntil([] { return false; }, 300);
            mx::Image picture;
            ASSERT_TRUE(mx::CaptureWindow(page->Handle(), picture)) << "the active core's page is shown";
            ASSERT_TRUE(HasSeveralColours(picture)) << "the framework window has drawn itself";
            const mx::Image screen = ScreenPart(environment_.folder / "tab.png", page->ClientToScreen({0, 0}),
                                                picture.Width(), picture.Height());
            ASSERT_FALSE(screen.IsNull()) << "import grabs the screen";
            different = DifferentPixels(screen, picture);
        }
        EXPECT_EQ(different, 0) << "pixels of the tab page that differ from the framework window's picture";
    }

    const std::filesystem::path workFolder_ = std::filesystem::current_path();
    AppEnvironment environment_;
    CMurvexExApp app_;
    CMurvexExDoc document_{app_};
    std::unique_ptr<CMurvexExFrame> frame_;
};

TEST_F(TabPage, TheScreenAtTheTabPageShowsTheActiveCoresFrameworkWindow) {
    ASSERT_EQ(app_.m_cores.size(), 2u);
    HoldTheClip();
    ExpectTheScreenShowsTheActiveCore();
    ASSERT_TRUE(frame_->View()->ActivateTab(1, true));
    ASSERT_EQ(app_.CurrentCoreIndex(), 1);
    HoldTheClip();
    ExpectTheScreenShowsTheActiveCore();
    mx::Image hidden;
    EXPECT_FALSE(mx::CaptureWindow(app_.m_cores[0]->framework.GetWindow(), hidden))
        << "core 0's page is hidden";
}

} // namespace
