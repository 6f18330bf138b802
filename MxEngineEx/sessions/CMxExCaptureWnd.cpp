#include "MxEngineEx/sessions/CMxExCaptureWnd.h"

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/sessions/CMxExCapture.h"
#include "MxEngineEx/sessions/CaptureStripLayout.h"

namespace {

constexpr mx::COLORREF kWhite = 0xffffff;

} // namespace

CMxExCaptureWnd::CMxExCaptureWnd(CMxExCapture& capture) : capture_(capture) {}

CMxExCaptureWnd::~CMxExCaptureWnd() {
    StopListening();
    Destroy();
}

mx::HWND CMxExCaptureWnd::Open(mx::Window* parent) {
    if (Handle() != nullptr)
        return Handle();
    if (parent == nullptr || !Create(parent, {0, 0, 10, 10}, mx::WS_CHILD, 0))
        return nullptr;
    // From the first window on the strip follows the changes; events before it have nothing to mark.
    Listen();
    return Handle();
}

void CMxExCaptureWnd::OnNewVar(int id, int) {
    if (id == MX_VAR_SIZE) {
        Mark(kErase);
    } else if (id == MX_INFO_IMAGE_AUTO_CAPTURE) {
        const int count = capture_.GetImageCount();
        if (lastCount_.exchange(count) != count)
            Mark(kErase);
        Mark(kRepaint);
    }
}

int CMxExCaptureWnd::GetCoreId() {
    CMxExHub* hub = capture_.Hub();
    return hub != nullptr ? hub->GetCoreId() : 0;
}

bool CMxExCaptureWnd::OnCreate() {
    SetTimer(kTimerId, kTimerMs);
    return true;
}

void CMxExCaptureWnd::OnSize(int, int) {
    Mark(kErase);
}

void CMxExCaptureWnd::OnTimer(mx::UINT_PTR id) {
    if (id != kTimerId) {
        mx::Window::OnTimer(id);
        return;
    }
    const int marks = marks_.load();
    if (marks == 0)
        return;
    if ((marks & kErase) != 0)
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
    else
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
}

bool CMxExCaptureWnd::OnEraseBackground(mx::DrawContext& dc) {
    dc.FillSolidRect(ClientRect(), kWhite);
    return true;
}

void CMxExCaptureWnd::OnPaint(mx::DrawContext& dc) {
    // The marks are taken now, so that a change arriving during the paint stays marked for the next tick;
    // a paint that has nothing to show hands them back.
    const int marks = marks_.exchange(0);
    dc.SetStretchBltMode(mx::COLORONCOLOR);
    const mx::RECT client = ClientRect();
    int count = capture_.GetImageCount();
    if (capture_.GetDT() == 0.0f)
        count = 1;
    int frameWidth = 0;
    int frameHeight = 0;
    if (CMxExHub* hub = capture_.Hub())
        hub->Engine().GetI(MX_VAR_SIZE, frameWidth, frameHeight);
    if (count == 0 || frameWidth == 0 || frameHeight == 0) {
        marks_.fetch_or(marks);
        return;
    }
    const CaptureStripLayout layout =
        LayOutCaptureStrip(count, client.right, client.bottom, frameWidth, frameHeight);
    if ((marks & kErase) != 0 || layout.stepX != lastStepX_ || layout.stepY != lastStepY_)
        dc.FillSolidRect(client, kWhite);
    if (layout.Paints()) {
        for (int i = 0; i < count; ++i) {
            // The picture stays alive while it is drawn, even when a purge on another thread drops its entry.
            const std::shared_ptr<const mx::Image> picture = capture_.SharedImage(capture_.GetImage(i, -1));
            if (!picture)
                continue;
            const int left = client.left + i * layout.stepX;
            const int top = client.top + i * layout.stepY;
            dc.DrawImage({left, top, left + layout.width, top + layout.height}, *picture);
        }
    }
    lastStepX_ = layout.stepX;
    lastStepY_ = layout.stepY;
}
