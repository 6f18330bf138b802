// The statistics histogram window: its messages, the capture between a start and a save, and the stored
// data's reset, removal and copies.
#include "charts/MxStatHist/CWndHistFrame.h"

#include <cmath>

#include "MxEngine/include/MxEngineVars.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "charts/MxStatHist/CWndHistView.h"
#include "platform/window/WindowSystem.h"

namespace {

// The stop timer polls whether a running capture has outlived its period; the redraw timer below
// turns pending redraw requests into at most one repaint per tick.
constexpr mx::UINT_PTR kStopTimer = 1;
constexpr unsigned kStopTimerMs = 10;
constexpr mx::UINT_PTR kRedrawTimer = 2;
constexpr unsigned kRedrawTimerMs = 50;
// The framework's marker event: its index is the marker code.
constexpr int kMarkerEvent = 10140;
constexpr double kSecondsPerDay = 86400.0;

// Whole seconds (to the nearest) from start to now.
double SecondsSince(const OleDate& start) {
    // OLE dates count days, so the difference is scaled by 86400. Rounding goes to the nearest
    // second: 2.4 s counts as 2 and 2.5 s as 3, which lets the delay and the period be compared in
    // whole seconds.
    const OleDate now = ToOleDate(LocalNow());
    return std::round((now.days - start.days) * kSecondsPerDay);
}

} // namespace

CWndHistFrame::CWndHistFrame(CMxStatHistBase& owner) : base(owner), host(owner.owner) {}

CWndHistFrame::~CWndHistFrame() = default;

// ---- window ----

bool CWndHistFrame::OnCreate() {
    SetTimer(kRedrawTimer, kRedrawTimerMs);
    view = std::make_unique<CWndHistView>(*this);
    // A view that cannot be created does not fail the window. Every later use tests the pointer,
    // and OnPaint then fills the area white itself.
    if (!view->Create(this, ClientRect(), mx::WS_CHILD | mx::WS_VISIBLE))
        view.reset();
    return true;
}

void CWndHistFrame::OnDestroy() {
    // The view refers back to this frame, so it goes with the window and not only when the frame
    // object is destroyed.
    view.reset();
}

void CWndHistFrame::OnSize(int, int) {
    if (view && view->Handle() != nullptr) {
        view->Move(ClientRect());
        view->RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
    }
}

void CWndHistFrame::OnPaint(mx::DrawContext& dc) {
    if (!view)
        dc.FillSolidRect(ClientRect(), mx::RGB(255, 255, 255));
}

void CWndHistFrame::OnClose() {
    // With closing disallowed the window is only hidden, so its view and captured data stay
    // usable.
    if (closeAllowed)
        Window::OnClose();
    else
        Show(mx::SW_HIDE);
}

void CWndHistFrame::OnTimer(mx::UINT_PTR id) {
    switch (id) {
    case kStopTimer:
        // SaveHistFile and other code end a capture by clearing the flag alone; the timer removes
        // itself here on the next tick.
        if (!capturing.load()) {
            KillTimer(kStopTimer);
        } else {
            double seconds = 0.0;
            double limit = 0.0;
            {
                // A capture holds the frame's data while it asks the engine; the GUI thread does not wait
                // for it: the next tick looks again.
                std::unique_lock guard(dataLock, std::try_to_lock);
                if (!guard.owns_lock())
                    break;
                limit = period;
                seconds = SecondsSince(startDate);
            }
            // Works on copies taken under the lock. The comparison is strict and the seconds are
            // rounded, so a period of 10 ends the capture once about 10.5 s have passed. A period
            // of 0 or less never ends it.
            if (limit > 0.0 && seconds > limit) {
                // Index -1 gives the key suffix "-1" and no result variables, which are computed
                // for index 0 only. The file is written from the returned copy after the data lock
                // has been released.
                const HistSave saved = SaveHistFile(-1, false);
                WriteHistXml(host, saved.block, saved.key);
            }
        }
        break;
    case kRedrawTimer:
        // However many Redraw calls came since the last tick, they cost one repaint. The counter
        // starts at 1, so a new window with a view is painted without any request.
        if (redrawCounter.load() != 0 && view && view->Handle() != nullptr) {
            view->RedrawWindow(mx::RDW_UPDATENOW | mx::RDW_ERASE | mx::RDW_INVALIDATE);
            redrawCounter.store(0);
        }
        break;
    default:
        Window::OnTimer(id);
        break;
    }
}

bool CWndHistFrame::OnCommand(int id) {
    if (id != kShowRed && id != kShowGreen)
        return Window::OnCommand(id);
    {
        std::lock_guard guard(dataLock);
        // Both curves toggle independently under the lock, because drawing reads the flags while
        // it holds the same lock.
        bool& flag = id == kShowRed ? showRed : showGreen;
        flag = !flag;
    }
    if (view && view->Handle() != nullptr)
        view->RedrawWindow(mx::RDW_UPDATENOW | mx::RDW_ERASE | mx::RDW_INVALIDATE);
    return true;
}

mx::LRESULT CWndHistFrame::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    // The host's own message, with a toggle command in wParam, asks for that toggle's state: 1 for
    // shown, 0 for hidden or when there is no view.
    if (static_cast<int>(message) == host.MsgID() && (wParam == kShowRed || wParam == kShowGreen)) {
        if (!view)
            return 0;
        std::lock_guard guard(dataLock);
        return (wParam == kShowRed ? showRed : showGreen) ? 1 : 0;
    }
    return Window::OnMessage(message, wParam, lParam);
}

// Only counts the request, so capturing and saving never paint themselves; the redraw timer does
// it on its next tick.
void CWndHistFrame::Redraw() {
    redrawCounter.fetch_add(1);
}

// ---- capture ----

HistRow* CWndHistFrame::RowOf(int id) {
    // The first match wins, so if a variable is listed twice only its first row receives captures.
    // Null means that this window does not watch the variable.
    for (HistRow& row : rows)
        if (row.item.id == id)
            return &row;
    return nullptr;
}

// Prepares one row per variable and then opens the capture. Without a window handle nothing
// changes, since the timer that ends the capture needs the window.
void CWndHistFrame::StartCapture(const std::vector<int>& ids, double capturePeriod, int mode, double delay) {
    if (Handle() == nullptr)
        return;
    EngineAccess engine = base.Engine();
    const double now = host.GetTimer();
    std::lock_guard guard(dataLock);
    captureDelay = delay;
    markerCode = 0;
    // Blocks of other variables cannot be continued.
    bool changed = false;
    for (const HistBlock& block : blocks)
        for (std::size_t j = 0; j < ids.size() && j < block.size(); ++j)
            changed = changed || (ids[j] != 0 && block[j].id != ids[j]);
    if (changed) {
        blocks.clear();
        rows.clear();
    }
    period = capturePeriod;
    startDate = ToOleDate(LocalNow());
    rowMode = mode;
    // Rows that survive from an earlier capture keep their contents through the resize, so the
    // loop resets snapshots, sums, statistics and dates one by one. Without that, the sums of the
    // next save would include the previous capture.
    rows.resize(ids.size());
    for (std::size_t j = 0; j < ids.size(); ++j) {
        HistRow& row = rows[j];
        tagHIST_ITEM& item = row.item;
        item.selected = false;
        row.snapshots.clear();
        row.sum.assign(CMxStatHist::kBins, 0.0f);
        row.intBins.assign(CMxStatHist::kBins, 0);
        item.t0 = 0.0;
        item.id = ids[j];
        const wchar_t* tag = engine ? engine->Tag(ids[j]) : nullptr;
        // An engine that knows no tag gives an empty string, while "*" marks a row started without
        // an engine.
        item.tag = engine ? (tag != nullptr ? tag : L"") : L"*";
        item.M = item.D = item.S = item.vMin = item.vMax = 0.0f;
        item.xMax = 0;
        item.cFPS = 0.0f;
        item.raw.resize(CMxStatHist::kBins, 0.0f);
        item.aligned.resize(CMxStatHist::kBins, 0.0f);
        item.sDATE = item.eDATE = startDate;
        item.nq = question;
        item.tSys = now;
    }
    SetTimer(kStopTimer, kStopTimerMs);
    // Raised last, after every row has its id and full-size buffers, because OnNewVar drops events
    // while the flag is down.
    capturing.store(true);
}

bool CWndHistFrame::IsCaptureDue() {
    // The delay runs from startDate in rounded seconds: a delay of 3 is met from about 2.5 s on. A
    // delay of 0 or less captures at once.
    return captureDelay <= 0.0 || SecondsSince(startDate) >= captureDelay;
}

void CWndHistFrame::OnNewVar(int id, int index) {
    // Tested before the lock is taken, so events outside a capture cost no waiting.
    if (!capturing.load())
        return;
    std::lock_guard guard(dataLock);
    // Events reach this window whatever it watches; a variable without a row here is passed over.
    const auto capture = [&](int variable) {
        if (HistRow* row = RowOf(variable))
            CaptureHist(variable, *row);
    };
    switch (id) {
    case MX_VAR_NFRAME:
        for (int variable : {MX_VAR_HIST_N_A0, MX_VAR_HIST_F_A0, MX_VAR_HIST_N_B0, MX_VAR_HIST_F_B0})
            capture(variable);
        // Runs after the four captures above, so the live result already includes the snapshots of
        // this frame.
        if (rowMode == 6)
            UpdateLiveResult();
        break;
    case MX_VAR_NFRAME_IN:
        capture(MX_VAR_HIST_F6);
        capture(MX_VAR_HIST_F8);
        break;
    case MX_VAR_FPSOUTR:
        defaultFrameRate = host.GetF1(MX_VAR_FPSOUTR, 0);
        break;
    case MX_VAR_HIST_FFT_READY:
        // For this event the index carries the variable whose spectrum is ready, not a position.
        if (index > 0) {
            if (HistRow* row = RowOf(index))
                CaptureHistFFT(index, *row);
        }
        break;
    case kMarkerEvent:
        // Codes outside -7 to -4 leave the last marker in force. The code is kept until the next
        // marker or start and colours the snapshots taken meanwhile.
        if (index >= -7 && index <= -4)
            markerCode = index;
        break;
    default:
        break;
    }
}

// Appends the newest snapshot and drops old ones by age, but always leaves at least two. With a
// limit of 2 and times 0, 1, 2, 3, the snapshot at 0 goes (3 > 2) and the one at 1 stays (2 is not
// above 2).
void CWndHistFrame::AppendSnapshot(HistRow& row, HistSnapshot snapshot, bool limitZeroKeepsAll) {
    row.snapshots.push_back(std::move(snapshot));
    const double limit = ageLimit.load();
    if (limitZeroKeepsAll && limit <= 0.0)
        return;
    while (row.snapshots.size() > 2 && row.snapshots.back().time - row.snapshots.front().time > limit)
        row.snapshots.pop_front();
}

void CWndHistFrame::CaptureHist(int id, HistRow& row) {
    if (!IsCaptureDue())
        return;
    EngineAccess engine = base.Engine();
    if (!engine)
        return;
    // An unavailable histogram leaves the counts of the last one in the buffer: no snapshot of those.
    if (engine->GetStatHist(id, row.intBins.data(), &row.item.cFPS) == 0)
        return;
    HistSnapshot snapshot;
    snapshot.bins.resize(row.sum.size());
    snapshot.time = host.GetTimer();
    // -1 stores "no colour", so turning colouring on later does not change snapshots already
    // taken.
    snapshot.markerColour = markerColouring ? static_cast<int>(CMxStatHist::GetMarkerColor(markerCode)) : -1;
    snapshot.question = question;
    snapshot.secondTime = host.GetTimer();
    for (std::size_t i = 0; i < snapshot.bins.size() && i < row.intBins.size(); ++i)
        snapshot.bins[i] = static_cast<float>(row.intBins[i]);
    // The last bin is emptied before the snapshot is stored, so its count never enters the sums or
    // the statistics.
    if (snapshot.bins.size() >= CMxStatHist::kBins)
        snapshot.bins[CMxStatHist::kBins - 1] = 0.0f;
    AppendSnapshot(row, std::move(snapshot), true);
}

void CWndHistFrame::CaptureHistFFT(int id, HistRow& row) {
    if (!IsCaptureDue())
        return;
    HistSnapshot snapshot;
    snapshot.time = host.GetTimer();
    snapshot.question = question;
    if (markerColouring)
        snapshot.markerColour = static_cast<int>(CMxStatHist::GetMarkerColor(markerCode));
    snapshot.bins.assign(row.sum.size(), 0.0f);
    EngineAccess engine = base.Engine();
    // The engine writes straight into the snapshot, so it is called only when the buffer has all
    // kBins entries.
    if (engine && snapshot.bins.size() >= CMxStatHist::kBins)
        engine->GetStatHistFFT(id, snapshot.bins.data(), &row.item.cFPS);
    // Unlike the histograms, a limit of 0 keeps only the two newest spectra.
    AppendSnapshot(row, std::move(snapshot), false);
}

void CWndHistFrame::UpdateLiveResult() {
    // The caller holds the object's windows in place.
    const CWndHistFrame* reference = base.h ? base.h.get() : this;
    // The H window's age limit governs the live result of both windows. Any limit other than 0
    // turns the live update off.
    if (reference->ageLimit.load() == 0.0 && vectorMode) {
        MakeBT(false);
        Redraw();
    }
}

// Ends the capture and turns the rows into one stored block. In vector mode BuildTItems makes an
// item per time window; otherwise each row is reduced to its median window, summed and measured
// into one item. File output is left to the caller through the returned copy. With discard both
// lists are emptied and the empty block returned means no file.
HistSave CWndHistFrame::SaveHistFile(int index, bool discard) {
    capturing.store(false);
    std::lock_guard guard(dataLock);
    HistSave saved;
    if (discard) {
        blocks.clear();
        results.clear();
        return saved;
    }
    HistBlock block;
    if (vectorMode) {
        BuildTItems(block);
    } else {
        for (HistRow& row : rows) {
            tagHIST_ITEM& item = row.item;
            item.eDATE = ToOleDate(LocalNow());
            if (!row.snapshots.empty())
                SelectMedianWindow(row, windowLength, nullptr);
            // Drains the selected snapshots into the running sum, oldest first, so the item ends
            // up with the time and question of the newest one. The sum is not cleared here: a
            // second save without a new start adds to the first.
            while (!row.snapshots.empty()) {
                const HistSnapshot& oldest = row.snapshots.front();
                for (std::size_t i = 0; i < row.sum.size() && i < oldest.bins.size(); ++i)
                    row.sum[i] += oldest.bins[i];
                item.t0 = oldest.time;
                item.nq = oldest.question;
                item.tSys = oldest.secondTime;
                row.snapshots.pop_front();
            }
            for (std::size_t j = 0; j < item.raw.size() && j < row.sum.size(); ++j)
                item.raw[j] = row.sum[j];
            ComputeItemStats(item, defaultFrameRate);
            block.push_back(item);
        }
    }
    // Needs the finished statistics and the whole block, since the aligned bins depend on the
    // block's highest frame rate.
    AlignItems(block);
    blocks.push_back(block);
    saved.key = vectorMode ? L"HIST_T" : L"HIST_H";
    // Index 3 gives "HIST_H3", -1 gives "HIST_H-1" and 0 leaves the plain key.
    if (index != 0)
        saved.key += std::to_wstring(index);
    saved.block = std::move(block);
    Redraw();
    // Leaving mode 6 also stops the live result update in OnNewVar.
    rowMode = 0;
    if (index == 0)
        saved.vars = ComputeResultVars();
    return saved;
}

void CWndHistFrame::ResetData() {
    // Empties contents but keeps the rows, their variables and the capturing flag, so a running
    // capture continues into empty rows.
    std::lock_guard guard(dataLock);
    blocks.clear();
    results.clear();
    for (HistRow& row : rows) {
        row.snapshots.clear();
        std::fill(row.intBins.begin(), row.intBins.end(), 0);
        std::fill(row.sum.begin(), row.sum.end(), 0.0f);
    }
}

bool CWndHistFrame::RemoveHist(unsigned index) {
    std::lock_guard guard(dataLock);
    // The index counts the stored blocks in saving order, not the result list, even when the
    // results are what is shown.
    if (index >= blocks.size())
        return false;
    blocks.erase(std::next(blocks.begin(), static_cast<std::ptrdiff_t>(index)));
    Redraw();
    return true;
}

int CWndHistFrame::Clone(CWndHistFrame& source, int mode, double x, double y) {
    // Both data locks together: a clone the other way round may run at the same time.
    std::scoped_lock guards(dataLock, source.dataLock);
    // The count comes from the trimmed copy. The settings that follow belong to the frame, not to
    // the helper's data, so CopyFrom does not carry them.
    const int count = CopyFrom(source, mode, x, y);
    captureDelay = source.captureDelay;
    showRed = source.showRed;
    showGreen = source.showGreen;
    vectorXByMean = source.vectorXByMean;
    closeAllowed = source.closeAllowed;
    vectorMode = source.vectorMode;
    markerCode = source.markerCode;
    markerColouring = source.markerColouring;
    question = source.question;
    redrawCounter.store(source.redrawCounter.load());
    ageLimit.store(source.ageLimit.load());
    return count;
}
