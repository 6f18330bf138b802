/*
 * Passes graph settings and samples on to a store that other threads may use, and shows the frames
 * drawn from it in a window. The forwarding methods fetch the store pointer once and fall back to
 * a neutral answer while there is none. OnShow opens the gate for samples and has CreateDX make
 * the store and the window; OnSize lays the store out and starts the frame timer. Changes in the
 * store raise redrawCount_, a timer tick turns them into one rendered frame, and OnPaint copies
 * that frame to the screen.
 */
#include "charts/MXGraph/CMxGraphBase.h"

#include "charts/MXGraph/CMxGraphDX.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr mx::UINT_PTR kShowTimer = 1112;
constexpr unsigned kShowDelayMs = 500;
constexpr mx::UINT_PTR kFrameTimer = 1113;
constexpr unsigned kFrameMs = 40;

float Seconds(unsigned long long microseconds) {
    return static_cast<float>(microseconds) / 1000000.0f;
}

} // namespace

CMxGraphBase::CMxGraphBase() = default;

// Defaulted here and not in the header, because unique_ptr needs the complete CMxGraphDX to delete
// it and the header only declares that class.
CMxGraphBase::~CMxGraphBase() = default;

// Both halves test for what exists, so a repeated call does no harm, and a call after the window
// is gone makes a new window around the old store. The store is fully built before its pointer is
// published in the atomic store_, so another thread sees either null or a finished object.
void CMxGraphBase::CreateDX() {
    UpdateScale();
    if (Store() == nullptr) {
        ownedStore_ = std::make_unique<CMxGraphDX>(*this);
        store_.store(ownedStore_.get());
    }
    if (Handle() == nullptr)
        Create(mx::GetDesktopWindow(), {0, 0, 500, 300}, mx::WS_CHILD, 0);
}

bool CMxGraphBase::OnCreate() {
    UpdateScale();
    return true;
}

void CMxGraphBase::OnInit() {}

int CMxGraphBase::getMonScale() {
    const mx::UINT dpi = Handle() != nullptr ? mx::GetDpiForWindow(Handle()) : 0;
    // No window, or none the caller's thread may ask about: the plain scale, which also keeps 100 / scale
    // defined.
    if (dpi == 0)
        return 100;
    // 144 dpi gives 150. The added 0.5 turns the cast's truncation into rounding: 110 dpi is
    // 114.58 percent and becomes 115.
    return static_cast<int>(static_cast<float>(dpi) / 96.0f * 100.0f + 0.5f);
}

bool CMxGraphBase::AddGraph(int id, int order) {
    CMxGraphDX* store = Store();
    if (store == nullptr)
        return false;
    store->AddGraph(id, order);
    return true;
}

void CMxGraphBase::RemoveGraph(int id) {
    if (CMxGraphDX* store = Store())
        store->RemoveGraph(id);
}

void CMxGraphBase::RemoveAll() {
    if (CMxGraphDX* store = Store())
        store->RemoveAll();
}

void CMxGraphBase::HideAll(bool) {
    if (CMxGraphDX* store = Store())
        store->HideAll();
}

bool CMxGraphBase::Enable(int id, bool on, int channel) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->Enable(id, on, channel);
}

bool CMxGraphBase::IsEnabled(int id, int channel) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->IsEnabled(id, channel);
}

bool CMxGraphBase::IsSet(int id) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->IsSet(id);
}

int CMxGraphBase::GetCount(bool all) {
    CMxGraphDX* store = Store();
    return store != nullptr ? store->GetCount(all) : 0;
}

int CMxGraphBase::GetID(int n, bool all) {
    CMxGraphDX* store = Store();
    return store != nullptr ? store->GetID(n, all) : 0;
}

bool CMxGraphBase::SetTag(int id, const wchar_t* tag) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->SetText(id, true, tag);
}

bool CMxGraphBase::SetName(int id, const wchar_t* name) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->SetText(id, false, name);
}

const wchar_t* CMxGraphBase::GetTag(int id) {
    CMxGraphDX* store = Store();
    return store != nullptr ? store->GetText(id, true) : nullptr;
}

const wchar_t* CMxGraphBase::GetName(int id) {
    CMxGraphDX* store = Store();
    return store != nullptr ? store->GetText(id, false) : nullptr;
}

bool CMxGraphBase::SetMinMax(int id, float minimum, float maximum, bool automatic) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->SetMinMax(id, minimum, maximum, automatic);
}

bool CMxGraphBase::GetMinMax(int id, float* minimum, float* maximum) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->GetMinMax(id, minimum, maximum);
}

bool CMxGraphBase::SetDiffMode(int id, bool on) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->SetDiffMode(id, on);
}

bool CMxGraphBase::SetDiffPeriod(int id, double seconds) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->SetDiffPeriod(id, static_cast<float>(seconds));
}

bool CMxGraphBase::GetDiffMode(int id) {
    CMxGraphDX* store = Store();
    return store != nullptr && store->GetDiffMode(id);
}

double CMxGraphBase::GetDiffPeriod(int id) {
    CMxGraphDX* store = Store();
    return store != nullptr ? store->GetDiffPeriod(id) : 0.0;
}

void CMxGraphBase::SetPeriod(double seconds) {
    if (CMxGraphDX* store = Store())
        store->SetPeriod(seconds);
}

double CMxGraphBase::GetPeriod() {
    CMxGraphDX* store = Store();
    return store != nullptr ? store->GetPeriod() : 0.0;
}

// Samples are dropped while shown_ is 0, that is before the first OnShow and again after the
// window is hidden. Both tests read atomics, so a refused call does not take the store's lock.
bool CMxGraphBase::PushVar(int id, double seconds, float value, int channel) {
    CMxGraphDX* store = Store();
    if (store == nullptr || shown_.load() == 0)
        return false;
    return store->PushVar(id, static_cast<float>(seconds), value, channel);
}

bool CMxGraphBase::PushVar(int id, unsigned long long microseconds, float value, int channel) {
    CMxGraphDX* store = Store();
    if (store == nullptr || shown_.load() == 0)
        return false;
    return store->PushVar(id, Seconds(microseconds), value, channel);
}

// Markers are not held back by shown_ as samples are: they are kept as soon as there is a store.
bool CMxGraphBase::PushMarker(int id, double seconds) {
    CMxGraphDX* store = Store();
    if (store == nullptr)
        return false;
    store->PushMarker(id, static_cast<float>(seconds));
    return true;
}

bool CMxGraphBase::PushMarker(int id, unsigned long long microseconds) {
    return PushMarker(id, static_cast<double>(Seconds(microseconds)));
}

void CMxGraphBase::SetMarker(int id, unsigned long colour, const wchar_t* name) {
    if (CMxGraphDX* store = Store())
        store->SetMarker(id, colour, name);
}

void CMxGraphBase::Reset(double origin) {
    if (CMxGraphDX* store = Store())
        store->Reset(static_cast<float>(origin));
}

void CMxGraphBase::Reset(unsigned long long originMicroseconds) {
    if (CMxGraphDX* store = Store())
        store->Reset(Seconds(originMicroseconds));
}

// With immediate 0 only shown_ and the scale change now, and the timer finishes the job by calling
// back with immediate 1. It passes the value shown_ has by then, so a show followed by a hide
// within the delay ends as a hide. Hiding neither makes nor removes the store.
void CMxGraphBase::OnShow(int show, int immediate) {
    shown_.store(show);
    UpdateScale();
    if (immediate == 0) {
        SetTimer(kShowTimer, kShowDelayMs);
        return;
    }
    if (show != 0)
        CreateDX();
    if (CMxGraphDX* store = Store())
        store->RequestLayout();
}

int CMxGraphBase::OnMouseWheel(unsigned, short, mx::POINT) {
    return 0;
}

void CMxGraphBase::OnSize(int, int) {
    CMxGraphDX* store = Store();
    if (Handle() == nullptr || store == nullptr)
        return;
    UpdateScale();
    store->Layout();
    // The timer is started after the layout, so a tick that follows a resize finds the store laid
    // out for the new size.
    SetTimer(kFrameTimer, kFrameMs);
}

void CMxGraphBase::OnTimer(mx::UINT_PTR id) {
    switch (id) {
    case kShowTimer:
        // The timer would go on firing every 500 ms, so it is stopped before the deferred half of
        // OnShow runs.
        KillTimer(kShowTimer);
        OnShow(shown_.load(), 1);
        break;
    case kFrameTimer:
        // The count is read and zeroed in one atomic step before rendering. A change that arrives
        // during Render therefore leaves a new count for the next tick, and 20 samples between two
        // ticks cost one frame, not 20.
        if (redrawCount_.exchange(0) != 0 && IsVisible() && Store() != nullptr && Store()->Render())
            RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
        break;
    default:
        Window::OnTimer(id);
        break;
    }
}

// The store gives up its resources but is not deleted, so threads that still push samples keep a
// valid pointer, and graphs and settings outlast the window.
void CMxGraphBase::OnDestroy() {
    if (CMxGraphDX* store = Store())
        store->ReleaseResources();
}

// Answering true reports the background as dealt with, so no plain fill flashes up between two
// frames.
bool CMxGraphBase::OnEraseBackground(mx::DrawContext&) {
    return true;
}

// Before the first frame exists there is nothing to copy and the paint leaves the window alone.
// The copy is one to one, without scaling.
void CMxGraphBase::OnPaint(mx::DrawContext& dc) {
    if (!frame_.IsNull())
        dc.BitBlt(0, 0, frame_.Width(), frame_.Height(), frame_, 0, 0);
}
