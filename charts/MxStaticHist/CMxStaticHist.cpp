/*
 * Forwards the window's calls to a HistogramSet that is made on first need. Adding, setting the
 * palette, updating, creating the window and switching the timer make the set; drawing, sizing,
 * painting and timer ticks do without it while it is missing. A change raises the set's change
 * count, and the next repaint tick turns a moved count into one immediate redraw, however many
 * changes came between.
 */
#include "charts/MxStaticHist/CMxStaticHist.h"

#include "charts/MxStaticHist/HistogramSet.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr mx::UINT_PTR kRepaintTimer = 1;
constexpr unsigned kRepaintMs = 40;
// What Draw fills with while there is nothing to draw.
constexpr mx::COLORREF kNoSet = mx::RGB(0, 255, 255);

} // namespace

CMxStaticHist::CMxStaticHist() = default;

CMxStaticHist::~CMxStaticHist() = default;

HistogramSet* CMxStaticHist::Set(bool create) {
    // Two threads arriving first still get one set. The returned pointer outlives the lock because
    // set_ is not replaced until the window is destroyed.
    std::lock_guard guard(setLock_);
    if (!set_ && create)
        set_ = std::make_unique<HistogramSet>(*this);
    return set_.get();
}

unsigned long CMxStaticHist::GetWndColor(int id) {
    return mx::GetWndColor(id);
}

void CMxStaticHist::OnHistUpdate(int, int, unsigned int*, float*, int) {}

int CMxStaticHist::GetMinStep(int, int) {
    return 0;
}

bool CMxStaticHist::AddHist(int group, int id, int width, int window) {
    return Set(true)->Add(group, id, width, window);
}

void CMxStaticHist::SetPal(mx::RGBQUAD* palette) {
    Set(true)->SetPalette(palette);
}

void CMxStaticHist::UpdateHists() {
    Set(true)->Update();
}

bool CMxStaticHist::StartUpdate(bool on, unsigned long elapse) {
    HistogramSet* set = Set(true);
    if (Handle() == nullptr)
        return false;
    // This is the timer OnCreate starts, so switching off also ends the 40 ms ticks.
    if (on)
        SetTimer(kRepaintTimer, static_cast<mx::UINT>(elapse));
    else
        KillTimer(kRepaintTimer);
    // Counts as a change, so the next tick repaints even if no bin moved.
    set->Changed();
    return true;
}

bool CMxStaticHist::Draw(mx::DrawContext* dc, const mx::RECT& rect) {
    if (dc == nullptr)
        return false;
    HistogramSet* set = Set(false);
    if (set == nullptr) {
        dc->FillSolidRect(rect, kNoSet);
        return false;
    }
    set->DrawAll(*dc, rect);
    return true;
}

bool CMxStaticHist::OnCreate() {
    Set(true)->Changed();
    SetTimer(kRepaintTimer, kRepaintMs);
    return true;
}

void CMxStaticHist::OnSize(int, int) {
    if (HistogramSet* set = Set(false))
        set->Changed();
}

void CMxStaticHist::OnTimer(mx::UINT_PTR id) {
    HistogramSet* set = Set(false);
    if (set == nullptr) {
        Window::OnTimer(id);
        return;
    }
    if (id == kRepaintTimer && set->TakeChange())
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
}

void CMxStaticHist::OnPaint(mx::DrawContext& dc) {
    if (HistogramSet* set = Set(false))
        set->DrawAll(dc, ClientRect());
}
