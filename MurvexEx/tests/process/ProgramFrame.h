// The program's frame on the virtual display, in this test's process, set up as the program's start sets it
// up, each core showing a clip; and the screen as the display's own grab (ImageMagick's import) shows it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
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

namespace murvex::test {

// The whole screen as import grabs it from the display; empty when it could not.
inline mx::Image GrabScreen() {
    std::string png;
    mx::Image screen;
    std::string error;
    if (mx::RunAndRead({"import", "-window", "root", "png:-"}, png, 30000, std::size_t{64} << 20) != 0 ||
        !screen.Decode(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), error))
        screen.Destroy();
    return screen;
}

// The colour (0xBBGGRR) of a pixel of a picture of 24 or 32 bits.
inline mx::COLORREF PixelAt(const mx::Image& picture, int x, int y) {
    const std::uint8_t* pixel = picture.Row(y) + x * (picture.BitsPerPixel() / 8);
    return mx::RGB(pixel[2], pixel[1], pixel[0]);
}

inline bool HasSeveralColours(const mx::Image& picture) {
    const mx::COLORREF first = PixelAt(picture, 0, 0);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (PixelAt(picture, x, y) != first)
                return true;
    return false;
}

// How many pixels of the picture differ from the screen's with the picture's top-left corner at origin,
// leaving out those inside the skipped rectangles (screen coordinates); -1 when the picture does not lie on
// the screen.
inline long DifferentPixels(const mx::Image& screen, mx::POINT origin, const mx::Image& picture,
                            const std::vector<mx::RECT>& skipped = {}) {
    if (picture.IsNull() || screen.IsNull() || origin.x < 0 || origin.y < 0 ||
        origin.x + picture.Width() > screen.Width() || origin.y + picture.Height() > screen.Height())
        return -1;
    long different = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const int sx = origin.x + x, sy = origin.y + y;
            bool skip = false;
            for (const mx::RECT& r : skipped)
                skip = skip || (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom);
            if (!skip && PixelAt(picture, x, y) != PixelAt(screen, sx, sy))
                ++different;
        }
    return different;
}

class ProgramFrame : public ::testing::Test {
protected:
    // The program's start with that many cores, the clip given to open, up to the end of start-up.
    void Start(int cores) {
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
        environment_.Store().SetDword(SectionKey(app_, L"Settings"), L"cores", static_cast<mx::DWORD>(cores));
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

    // The active core's clip held at a frame, so that what its windows show stays.
    void HoldTheClip() {
        CoreRecord& core = *app_.CurrentCore();
        const auto position = [&] {
            return core.framework.GetVar(MX_INFO_TIME_VIDEO_POS, 0, mx::VT_R4, 1).fltVal();
        };
        ASSERT_TRUE(mx::RunMessageLoopUntil([&] { return position() > 1.0f; }, 30000)) << "the clip plays";
        ASSERT_TRUE(core.framework.PutVar(MX_INFO_TIME_VIDEO_STATE, 0, mx::Variant::Int(mx::VT_I4, 2), 1));
    }

    const std::filesystem::path workFolder_ = std::filesystem::current_path();
    AppEnvironment environment_;
    CMurvexExApp app_;
    CMurvexExDoc document_{app_};
    std::unique_ptr<CMurvexExFrame> frame_;
};

} // namespace murvex::test
