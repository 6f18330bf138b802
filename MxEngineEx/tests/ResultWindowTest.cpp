// The result image windows on the headless window system: the caption burnt into a copy of the result (its
// font height, its colour by kind, the video time), the result shown as it is without captions, the
// language's hint texts with their frame counts, the tooltips and the host's drawing around the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cwchar>
#include <string>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "MxEngineEx/views/CMxExWndResult.h"
#include "platform/draw/DrawContext.h"
// The captions' pixels are counted with the test fonts, not whatever the machine has installed.
#include "platform/draw/tests/TestFonts.h"
#include "platform/window/WindowTesting.h"

namespace {

using namespace CMxEngineExNS;

// Outside the limits of all three inks below (green above 160, black below 40, white above 215),
// so an untouched picture has no inked pixels.
constexpr mx::COLORREF kGrey = mx::RGB(90, 90, 90);

// Hint texts of the test's own, among them one with a printf directive that must stay text.
class HintLanguage : public CMxEngineExLangInterface {
public:
    const wchar_t* Get(const wchar_t* id, const wchar_t* defaultText) override {
        // The %s stands before the %d: a caption made by printf would read the frame count as a
        // pointer, so the number must be put in by replacement.
        if (std::wcscmp(id, L"HINT_RECT_MX0_A") == 0)
            return L"MX0 %s of %d frames";
        if (std::wcscmp(id, L"HINT_RECT_SRC_A") == 0)
            return L"Source";
        return defaultText;
    }
};

// A host that draws around the result and may keep the result from being drawn.
class DrawingHost : public CMxEngineExBaseInterface {
public:
    // Phase 1 comes before the result is drawn and its answer decides whether that happens; phase
    // 2 comes after, and its square covers 16 pixels of the result.
    bool OnCustomDraw(CDC* dc, int phase) override {
        phases.push_back(phase);
        if (phase == 2)
            dc->FillSolidRect({0, 0, 4, 4}, mx::RGB(255, 0, 255));
        return phase != 1 || drawResult;
    }
    std::vector<int> phases;
    bool drawResult = true;
};

class ResultWindow : public HeadlessCore {
protected:
    ResultWindow() {
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
        EXPECT_NE(Start(facade), nullptr);
        language.Connect(&facade);
        hub.frame->Move({0, 0, 640, 480});
        hub.frame->Show(mx::SW_SHOW);
        Advance(400);
    }
    // The capture window a test may have set is gone by now, so its pointer goes first. The result
    // windows are children of the frame and were given the hub's address, so they are destroyed
    // before Stop.
    ~ResultWindow() override {
        hub.video.SetCapWndForTesting(nullptr);
        windows.clear();
        if (hub.frame)
            facade.Stop();
    }

    // A result of width x height in grey, and a window of it at rect.
    CMxExWndResult& Show(unsigned kind, int width, int height, const mx::RECT& rect) {
        // The slot number is the place of the flag's bit: 0x0200 gives slot 9. The pixels and
        // their size change under one lock, so that a reader holding it finds them matching, and
        // the lock ends before the window is created.
        CMxExImgResult::Slot& slot = hub.imgResult.SlotAt(std::countr_zero(kind));
        {
            std::lock_guard lock(slot.mutex);
            slot.pixels.assign(static_cast<std::size_t>(width) * height, kGrey);
            slot.width = width;
            slot.height = height;
        }
        // The list holds pointers, so the reference returned stays good when a later call makes
        // the list grow.
        windows.push_back(std::make_unique<CMxExWndResult>(&hub, kind));
        CMxExWndResult& window = *windows.back();
        EXPECT_TRUE(window.Create(hub.frame.get(), rect, mx::WS_CHILD | mx::WS_VISIBLE));
        Advance(40);
        return window;
    }
    // Pixels of the caption's colour: text is smoothed, so its strokes only come near it.
    enum class Ink { Green, Black, White };
    // Rows hold four bytes a pixel, beginning with blue, green and red. The limits leave room for
    // smoothed strokes, while pixels that are mostly background match none of them.
    static int Inked(const mx::Image& picture, Ink ink) {
        int count = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const std::uint8_t* pixel = picture.Row(y) + 4 * x;
                const int b = pixel[0], g = pixel[1], r = pixel[2];
                count += ink == Ink::Green   ? g > 160 && r < 60 && b < 60
                         : ink == Ink::Black ? r < 40 && g < 40 && b < 40
                                             : r > 215 && g > 215 && b > 215;
            }
        return count;
    }
    // Counts exact matches only, so a single smoothed or scaled pixel is enough to change the
    // result.
    static int Count(const mx::Image& picture, mx::COLORREF colour) {
        int count = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const std::uint8_t* pixel = picture.Row(y) + 4 * x;
                count += mx::RGB(pixel[2], pixel[1], pixel[0]) == colour;
            }
        return count;
    }
    void Captions(int mode) { hub.frame->overlay.toolTipsMode.store(mode); }

    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    HintLanguage language;
    std::vector<std::unique_ptr<CMxExWndResult>> windows;
};

TEST(ResultCaptions, TheFontGrowsWithTheResultAndShrinksWithTheWindow) {
    // The five heights equal the first number divided by 30 with a floor of 8: 600 / 30 = 20,
    // while 120 / 30 = 4 is raised to 8.
    EXPECT_EQ(CMxExWndResult::CaptionFontHeight(480, 240), 16);
    EXPECT_EQ(CMxExWndResult::CaptionFontHeight(600, 800), 20);
    EXPECT_EQ(CMxExWndResult::CaptionFontHeight(120, 240), 8);
    EXPECT_EQ(CMxExWndResult::CaptionFontHeight(480, 0), 16) << "a collapsed window divides by nothing";
    EXPECT_EQ(CMxExWndResult::CaptionFontHeight(60, 0), 8);
}

TEST_F(ResultWindow, WithoutCaptionsTheResultIsShownAsTheEngineDrewIt) {
    Captions(0);
    CMxExWndResult& window = Show(MX_RESULT_SRC_A, 64, 48, {0, 0, 64, 48});
    const mx::Image frame = window.Frame();
    ASSERT_EQ(frame.Width(), 64);
    // Window and result are of one size, so nothing is scaled and all 3072 pixels must keep the
    // exact grey.
    EXPECT_EQ(Count(frame, kGrey), 64 * 48);
    EXPECT_EQ(window.CaptionText(), L"");
}

TEST_F(ResultWindow, ASourceImagesCaptionIsGreenWhateverTheWhiteBackground) {
    Captions(1);
    // The white background is asked for on both kinds, and only the second may answer with black
    // text.
    hub.engine.PutI1(MX_MODE_WBG, MX_RESULT_SRC_A | MX_RESULT_MX0_A);
    CMxExWndResult& source = Show(MX_RESULT_SRC_A, 480, 240, {0, 0, 240, 120});
    EXPECT_EQ(source.CaptionText(), L"Source");
    EXPECT_GT(Inked(source.Frame(), Ink::Green), 10) << "green text";
    EXPECT_EQ(Inked(source.Frame(), Ink::Black), 0);
    CMxEngine21& engine = hub.engine;
    engine.PutI1(MX_VAR_N0, 25);
    CMxExWndResult& murvex = Show(MX_RESULT_MX0_A, 240, 120, {240, 0, 480, 120});
    EXPECT_EQ(murvex.CaptionText(), L"MX0 %s of 25 frames") << "the number in place of %d, nothing else read";
    EXPECT_GT(Inked(murvex.Frame(), Ink::Black), 10) << "black on a white background";
    engine.PutI1(MX_MODE_WBG, 0);
    CMxExWndResult& plain = Show(MX_RESULT_MX0_A, 240, 120, {0, 120, 240, 240});
    EXPECT_GT(Inked(plain.Frame(), Ink::White), 10) << "white otherwise";
    EXPECT_EQ(Inked(plain.Frame(), Ink::Black), 0);
}

TEST_F(ResultWindow, APlayingFileAddsTheVideoTime) {
    Captions(1);
    TestCapWnd capture;
    capture.Change([](TestCapWnd::Answers& answers) { answers.playingFile = true; });
    hub.video.SetCapWndForTesting(&capture);
    // 3725 = 3600 + 2 x 60 + 5: one hour, two minutes and five seconds.
    hub.video.lastVideoTime.store(3725.0);
    CMxExWndResult& source = Show(MX_RESULT_SRC_A, 64, 48, {0, 0, 64, 48});
    EXPECT_EQ(source.CaptionText(), L"Source [01:02:05]");
    CMxExWndResult& delta = Show(MX_RESULT_DELTA_A, 64, 48, {64, 0, 128, 48});
    EXPECT_EQ(delta.CaptionText(), L"01:02:05") << "no hint: the time alone";
    // No redraw is asked for between the two looks: CaptionText has to follow the state at the
    // time of the call.
    hub.engine.PutI1(MX_FILTER_PAUSE, 1);
    EXPECT_EQ(source.CaptionText(), L"Source") << "paused";
}

TEST_F(ResultWindow, TheTooltipNamesTheImageOnlyWhenTheMainWindowAsks) {
    CMxExWndResult& source = Show(MX_RESULT_SRC_A, 64, 48, {0, 0, 64, 48});
    const auto hover = [&](int x, int y) {
        mx::MouseEvent move;
        move.action = mx::MouseAction::Move;
        move.point = {x, y};
        mx::testing::InjectMouse(source, move);
        return source.CurrentToolTip();
    };
    Captions(2);
    EXPECT_EQ(hover(10, 10), L"Source");
    Captions(1);
    // One pixel further on, so the move is to a new point and the tooltip is looked up under the
    // new mode.
    EXPECT_EQ(hover(11, 10), L"") << "tooltips off";
}

TEST_F(ResultWindow, TheHostDrawsAroundTheResultAndMayKeepItAway) {
    DrawingHost host;
    host.Connect(&facade);
    Captions(0);
    CMxExWndResult& source = Show(MX_RESULT_SRC_A, 32, 32, {0, 0, 32, 32});
    source.RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
    // Show has already drawn the window, so only the last two phases belong to this redraw.
    EXPECT_EQ(std::vector<int>(host.phases.end() - 2, host.phases.end()), (std::vector<int>{1, 2}));
    EXPECT_EQ(Count(source.Picture(), kGrey), 32 * 32 - 16);
    EXPECT_EQ(Count(source.Picture(), mx::RGB(255, 0, 255)), 16) << "the host's drawing after the result";
    host.drawResult = false;
    // RDW_ERASE wipes the grey of the last drawing, which would otherwise still be counted.
    source.RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
    EXPECT_EQ(Count(source.Picture(), kGrey), 0) << "phase 1 said no";
    // The host is a local of this test, so the hub's own base takes its place before it is
    // destroyed.
    hub.defaultBase.Connect(&facade);
}

} // namespace
