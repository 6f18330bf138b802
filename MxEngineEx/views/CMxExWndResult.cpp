// The result window: the engine's result pixels handed to the video display window under the engine's
// result lock, with the caption drawn into a copy of them when the main window asks for captions.
#include "MxEngineEx/views/CMxExWndResult.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/views/CMxExStat.h"

namespace {

// Shows an engine result image and keeps it current from a timer. Each tick reaches Poll, which
// goes on only if the engine's result version changed or the window was resized, shown or hidden
// since the last pass. The caption comes from a table that maps the window's kind to a language
// key, with the running time added. Without a caption the engine's pixels go straight to PutFrame;
// with one they pass through overlay_. The tooltip uses the same table.
struct Hint {
    unsigned kind;
    const wchar_t* key;
    int variable; // the frame count filled in, 0 for none
};
// A row must equal the window's kind exactly, so a kind made of several flags has no hint. The A
// and B rows of the same image fill in the same engine variable.
constexpr Hint kHints[] = {
    {MX_RESULT_SRC_A, L"HINT_RECT_SRC_A", 0},         {MX_RESULT_MX0_A, L"HINT_RECT_MX0_A", MX_VAR_N0},
    {MX_RESULT_MX1_A, L"HINT_RECT_MX1_A", MX_VAR_N1}, {MX_RESULT_MX2_A, L"HINT_RECT_MX2_A", MX_VAR_N2},
    {MX_RESULT_DELTA_A, L"HINT_RECT_DELTA_A", 0},     {MX_RESULT_DELTA_FA, L"HINT_RECT_DELTA_FA", 0},
    {MX_RESULT_SRC_B, L"HINT_RECT_SRC_B", 0},         {MX_RESULT_MX0_B, L"HINT_RECT_MX0_B", MX_VAR_N0},
    {MX_RESULT_MX1_B, L"HINT_RECT_MX1_B", MX_VAR_N1}, {MX_RESULT_MX2_B, L"HINT_RECT_MX2_B", MX_VAR_N2},
    {MX_RESULT_DELTA_B, L"HINT_RECT_DELTA_B", 0},     {MX_RESULT_DELTA_FB, L"HINT_RECT_DELTA_FB", 0},
    {MX_RESULT_SRC_0, L"HINT_RECT_SRC", 0},           {MX_RESULT_FFT_0, L"HINT_RECT_FFT", 0},
};

constexpr int kCaptionsBit = 1;
constexpr int kToolTipsBit = 2;
constexpr mx::COLORREF kSourceCaption = mx::RGB(0, 224, 0);

// The language's text takes the number in place of its one "%d" or "%i"; nothing else in it is read as a
// format, since language files come from outside.
std::wstring FillNumber(std::wstring text, int number) {
    // "Frames: %d" with 12 becomes "Frames: 12". Only one placeholder is replaced, and %d is
    // looked for before %i.
    for (const wchar_t* placeholder : {L"%d", L"%i"}) {
        const std::size_t at = text.find(placeholder);
        if (at != std::wstring::npos)
            return text.replace(at, 2, std::to_wstring(number));
    }
    return text;
}

} // namespace

// The kind 8 has its lowest set bit at position 3 and so takes slot 3. A kind of 0 would give the
// bit width of unsigned as its position, so it is left without a slot.
CMxExWndResult::CMxExWndResult(CMxExApp* hub, unsigned kind) : app_(hub), kind_(kind) {
    if (kind != 0)
        slot_ = &hub->imgResult.SlotAt(std::countr_zero(kind));
}

bool CMxExWndResult::OnCreate() {
    EnableToolTips(true);
    // A window without a slot has nothing to copy and needs no poll timer.
    if (slot_ != nullptr)
        SetTimer(kPollTimer, 20);
    return true;
}

void CMxExWndResult::OnTimer(mx::UINT_PTR id) {
    if (id == kPollTimer)
        Poll();
    else
        CDirectShowWnd::OnTimer(id);
}

void CMxExWndResult::OnSize(int width, int height) {
    CDirectShowWnd::OnSize(width, height);
    // The engine's version does not change with the window's size, so this count is what makes the
    // next Poll send the picture again.
    ++redrawCount_;
}

void CMxExWndResult::OnShowWindow(bool) {
    ++redrawCount_;
}

int CMxExWndResult::DisplayMode() const {
    // Without a main window both bits read as off, so there is neither a caption nor a tooltip.
    return app_->frame ? app_->frame->overlay.toolTipsMode.load() : 0;
}

std::wstring CMxExWndResult::HintText() {
    for (const Hint& hint : kHints) {
        if (hint.kind != kind_)
            continue;
        CMxEngineExNS::CMxEngineExLangInterface* language = app_->lang.load();
        const wchar_t* text = language != nullptr ? language->Get(hint.key, nullptr) : nullptr;
        if (text == nullptr)
            return {};
        return hint.variable != 0 ? FillNumber(text, app_->engine.GetI1(hint.variable)) : std::wstring(text);
    }
    return {};
}

std::wstring CMxExWndResult::CaptionText() {
    if ((DisplayMode() & kCaptionsBit) == 0)
        return {};
    std::wstring caption = HintText();
    CMxExCapWnd* capture = app_->video.CapWnd();
    // The time is added only while the engine is not paused and a file is open or a capture runs.
    // A hint "X" at 75 seconds gives "X [01:15]"; without a hint the time stands alone.
    if (app_->engine.GetI1(MX_FILTER_PAUSE) == 0 && capture != nullptr &&
        (capture->IsAVI() || capture->IsCapturing())) {
        const std::wstring time =
            FormatDuration(VariantToFloat(app_->Var().GetVar(MX_INFO_TIME_VIDEO, 0, mx::VT_R4, 1)));
        caption = caption.empty() ? time : caption + L" [" + time + L"]";
    }
    return caption;
}

int CMxExWndResult::CaptionFontHeight(int resultHeight, int windowHeight) {
    // A window collapsed to no height gets the smallest font.
    const int scaled = windowHeight > 0 && windowHeight < resultHeight ? resultHeight * 8 / windowHeight : 8;
    // The text grows as the picture is shrunk. With 480 rows in a window 120 high, 480 * 8 / 120 =
    // 32 beats 480 / 30 = 16, which leaves about 8 pixels on screen. In a window of 480 or more
    // the 16 wins.
    return std::max(resultHeight / 30, scaled);
}

void CMxExWndResult::Poll() {
    // Read before the pixels are copied, so a result finished during the copy still differs from
    // the stored version and is fetched on the next tick.
    const unsigned version = app_->engine.GetResultVer();
    if (redrawCount_ == 0 && version == lastVersion_)
        return;
    // Built before the result lock is taken, so the language and time lookups do not hold the
    // engine up.
    const std::wstring caption = CaptionText();
    if (slot_ != nullptr) {
        // The engine draws into the buffer under the same lock, and the buffer is replaced only under it.
        void* token = app_->engine.LockResult(true, nullptr);
        {
            // The slot's mutex is taken inside the engine's lock and, through the inner scope,
            // given back before it. Other code that takes both must keep this order or risk a
            // deadlock.
            std::lock_guard guard(slot_->mutex);
            const int width = slot_->width;
            const int height = slot_->height;
            if (!slot_->pixels.empty() && caption.empty()) {
                // The rows follow each other without padding at 4 bytes a pixel: a width of 640
                // gives a stride of 2560.
                PutFrame(slot_->pixels.data(), width, -height, 0, width * 4);
                overlay_.Destroy();
            } else if (!slot_->pixels.empty() && overlay_.Create(width, height, 32)) {
                // A copy takes the caption; the engine's own buffer stays as the engine drew it.
                std::memcpy(
                    overlay_.Bits(), slot_->pixels.data(),
                    std::min(slot_->pixels.size() * 4, static_cast<std::size_t>(overlay_.Stride()) * height));
                mx::DrawContext dc(overlay_);
                const mx::RECT window = WindowRect();
                font_.CreateDrawFont(CaptionFontHeight(height, window.bottom - window.top), mx::FW_NORMAL);
                if (const mx::Font* font = font_.Get())
                    dc.SelectFont(*font);
                const bool source = (kind_ & MX_RESULT_SRC_MASK) != 0;
                // The engine's value is a mask of kinds, so the background can be white for some
                // windows and not for others. A source image keeps its own caption colour either
                // way.
                const bool whiteBackground =
                    (kind_ & static_cast<unsigned>(app_->engine.GetI1(MX_MODE_WBG))) != 0;
                dc.SetTextColor(source            ? kSourceCaption
                                : whiteBackground ? mx::RGB(0, 0, 0)
                                                  : mx::RGB(255, 255, 255));
                dc.SetBkMode(mx::TRANSPARENT);
                dc.TextOut(0, 0, caption);
                // Drawing may still be queued, so it must be finished before the overlay's bits
                // are read directly.
                dc.Flush();
                PutFrame(overlay_.Bits(), width, -height, 0, overlay_.Stride());
            }
        }
        app_->engine.LockResult(false, token);
    }
    redrawCount_ = 0;
    lastVersion_ = version;
}

void CMxExWndResult::DrawFrame(mx::DrawContext& dc) {
    CMxEngineExNS::CMxEngineExBaseInterface* host = app_->base.load();
    // The host's answer to stage 1 decides whether the standard picture is drawn; stage 2 follows
    // even if it was not. Without a host the picture is drawn as usual.
    if (host == nullptr || host->OnCustomDraw(&dc, 1))
        CDirectShowWnd::DrawFrame(dc);
    if (host != nullptr)
        host->OnCustomDraw(&dc, 2);
}

mx::ToolHit CMxExWndResult::OnToolHitTest(mx::POINT point) {
    // Moving the pointer drops the tip that is showing, while a repeated test at the same point
    // leaves it alone.
    if (point.x != lastTipPoint_.x || point.y != lastTipPoint_.y) {
        lastTipPoint_ = point;
        CancelToolTips();
    }
    if ((DisplayMode() & kToolTipsBit) == 0)
        return {};
    std::wstring hint = HintText();
    if (hint.empty())
        return {};
    // The point serves as the tool's id, so each position counts as a tool of its own: x 3 and y 5
    // give 3 * 65536 + 5 = 196613.
    return {(point.x << 16) | point.y, std::move(hint)};
}
