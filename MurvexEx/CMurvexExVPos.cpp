/*
 * Shows the current core's video position on a slider and a button, and steers the video from
 * both. A 100 ms timer does the mirroring: it first applies a position the operator has chosen,
 * then reads length and position back into the controls. Scroll messages only change pending_,
 * which is kNoPending, kDragging or a position in milliseconds waiting for the next tick. Without
 * a current core the controls keep what they last showed.
 */
#include "MurvexEx/CMurvexExVPos.h"

#include <cmath>
#include <limits>

#include "MurvexEx/CMurvexExApp.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr mx::UINT_PTR kPollTimer = 1;
constexpr int kPlaying = 1;
constexpr int kHeld = 2;

CoreRecord* Current() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

float Seconds(CoreRecord& core, int id) {
    return core.framework.GetVar(id, 0, mx::VT_R4, 1).fltVal();
}

} // namespace

int CMurvexExVPos::Milliseconds(float seconds) {
    // NaN compares false with everything, so it needs its own test.
    if (std::isnan(seconds) || seconds <= 0)
        return 0;
    const double ms = std::round(static_cast<double>(seconds) * 1000.0);
    // The limit is tested before the cast, because converting a double beyond int is undefined.
    // 2.5 s gives 2500; 3000000 s would be 3000000000 and becomes 2147483647.
    return ms >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

CMurvexExVPos::~CMurvexExVPos() {
    // The window goes while slider_ and button_ still exist; members are destroyed only after this
    // body.
    Destroy();
}

bool CMurvexExVPos::OnCreate() {
    if (!slider_.Create(this, {0, 0, 10, 10}, kSliderId))
        return false;
    slider_.SetTicFreq(1000);
    slider_.Enable(false);
    if (!button_.Create(this, L"[]", {0, 0, 10, 10}, kButtonId))
        return false;
    SetTimer(kPollTimer, 100);
    LayOut();
    return true;
}

void CMurvexExVPos::OnSize(int, int) {
    LayOut();
}

void CMurvexExVPos::LayOut() {
    // A size message can arrive before OnCreate has made both children.
    if (slider_.Handle() == nullptr || button_.Handle() == nullptr)
        return;
    const mx::RECT client = ClientRect();
    const int w = client.right, h = client.bottom;
    if (w > h) {
        // The button gets at least 100 pixels of the width: a pane of 400 x 30 has the slider at 0
        // to 300 and the button at 300 to 400.
        const int b = h > 100 ? h : 100;
        slider_.SetVertical(false);
        button_.Move({std::max(0, w - b), 0, w, h});
        slider_.Move({0, 0, std::max(0, w - b), h});
    } else {
        const int b = w > 30 ? w : 30;
        slider_.SetVertical(true);
        button_.Move({0, 0, w, std::min(h, b)});
        slider_.Move({0, std::min(h, b), w, h});
    }
}

void CMurvexExVPos::OnTimer(mx::UINT_PTR id) {
    if (id != kPollTimer)
        return;
    CoreRecord* core = Current();
    if (core == nullptr)
        return;
    // Both markers are negative, so only a real position is written: 1500 goes out as 1.5 seconds.
    if (pending_ >= 0) {
        core->framework.PutVar(MX_INFO_TIME_VIDEO_POS, 0,
                               mx::Variant::Float(static_cast<float>(pending_) / 1000.0f), 1);
        pending_ = kNoPending;
    }
    const int length = Milliseconds(Seconds(*core, MX_INFO_TIME_VIDEO_LEN));
    const int position = Milliseconds(Seconds(*core, MX_INFO_TIME_VIDEO_POS));
    slider_.Enable(length > 0);
    if (length != slider_.RangeMax()) {
        slider_.SetRange(0, length, true);
        slider_.SetPos(0);
        slider_.Update();
    }
    // During a drag the thumb stays where the operator holds it.
    if (position != slider_.GetPos() && pending_ == kNoPending && position <= length)
        slider_.SetPos(position);
    UpdateButton();
}

void CMurvexExVPos::UpdateButton() {
    CoreRecord* core = Current();
    if (core == nullptr)
        return;
    const int position = Milliseconds(Seconds(*core, MX_INFO_TIME_VIDEO_POS));
    const std::wstring caption = mx::FormatCW(L"%0.3f", position / 1000.0);
    if (caption != button_.Text())
        button_.SetText(caption);
    button_.Enable(Milliseconds(Seconds(*core, MX_INFO_TIME_VIDEO_LEN)) > 0);
    const bool held = core->framework.GetVar(MX_INFO_TIME_VIDEO_STATE, 0, mx::VT_INT, 1).intVal() == kHeld;
    if (held != button_.checked) {
        button_.checked = held;
        button_.Invalidate(false);
    }
}

mx::LRESULT CMurvexExVPos::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    if ((message != mx::WM_HSCROLL && message != mx::WM_VSCROLL) ||
        reinterpret_cast<mx::HWND>(lParam) != slider_.Handle())
        return CPropertiesWndBase::OnMessage(message, wParam, lParam);
    // Every other scroll code counts as dragging and holds the video. The end of the drag does not
    // resume it; the button does.
    if (mx::LOWORD(wParam) == mx::TB_ENDTRACK) {
        pending_ = slider_.GetPos(); // applied at the next tick
    } else {
        pending_ = kDragging;
        if (CoreRecord* core = Current())
            core->framework.PutVar(MX_INFO_TIME_VIDEO_STATE, 0, mx::Variant::Int(mx::VT_I4, kHeld), 1);
    }
    return 0;
}

bool CMurvexExVPos::OnCommand(int id) {
    if (id != kButtonId)
        return CPropertiesWndBase::OnCommand(id);
    if (CoreRecord* core = Current()) {
        const int state = core->framework.GetVar(MX_INFO_TIME_VIDEO_STATE, 0, mx::VT_INT, 1).intVal();
        // Any state other than kHeld, not just kPlaying, changes to kHeld.
        core->framework.PutVar(MX_INFO_TIME_VIDEO_STATE, 0,
                               mx::Variant::Int(mx::VT_I4, state == kHeld ? kPlaying : kHeld), 1);
        UpdateButton();
    }
    return true;
}

bool CMurvexExVPos::OnEraseBackground(mx::DrawContext& dc) {
    dc.FillSolidRect(ClientRect(), mx::GetSysColor(mx::COLOR_BTNFACE));
    return true;
}

void CMurvexExVPos::StateButtonWindow::OnPaint(mx::DrawContext& dc) {
    mx::UINT state = 0;
    if (IsPressed() || checked)
        state |= ODS_SELECTED;
    if (!IsEnabled())
        state |= ODS_DISABLED;
    if (HasFocus())
        state |= ODS_FOCUS;
    DrawItem(dc, ClientRect(), state);
}
