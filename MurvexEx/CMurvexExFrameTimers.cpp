// The main frame's timers: the start sequence, the 100 ms housekeeping, the launcher's heartbeat, the
// opening of the cores' video sources, deferred title, pane and placement work, the framework's close
// request and the measurement test cycle.
#include <algorithm>
#include <cmath>

#include "MurvexEx/CHTMLResult.h"
#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CMxLogStorage.h"
#include "platform/base/Clock.h"
#include "platform/window/TopLevel.h"
#include "platform/window/WindowSystem.h"

namespace {

// Runs the work that the frame repeats or puts off. OnTimer ignores ticks while the frame closes,
// kills timers that fire during a requested shutdown, and otherwise dispatches by id. One-shot
// timers are killed before their work, while the start and source timers keep firing until their
// conditions are met. Housekeeping serves the requests counted by the framework events, handles
// restart, automatic lock and timed close, and then starts its own timer again.
constexpr int kMeasurement = 44364;
// An automatic settings lock comes no sooner than this after the last lock activity.
constexpr std::int64_t kLeastLockSeconds = 15;

} // namespace

void CMurvexExFrame::OnTimer(mx::UINT_PTR id) {
    if (app_.m_bClosing != 0)
        return;
    if (app_.m_nShutdownRequest != 0) {
        KillTimer(id);
        return;
    }
    switch (id) {
    case kStartTimer:
        // The sequence is called again on each tick until it reports that it has finished.
        if (StartSequence())
            KillTimer(kStartTimer);
        break;
    case kTitleTimer:
        KillTimer(kTitleTimer);
        if (app_.m_pDoc != nullptr)
            app_.m_pDoc->UpdateTitle(0);
        break;
    case kHousekeepingTimer:
        Housekeeping();
        break;
    case kOpenSourcesTimer:
        // Leaving without killing the timer is the retry: the sources open on the first tick after
        // the placement is restored and the settings are ready.
        if (restoring_ != 0 || app_.m_nSettingsReady == 0)
            break;
        KillTimer(kOpenSourcesTimer);
        OpenSources();
        break;
    case kCloseKeysTimer:
        KillTimer(kCloseKeysTimer);
        app_.CloseSectionKeys();
        break;
    case kLdPaneTimer:
        KillTimer(kLdPaneTimer);
        ShowPaneFromVariable(panes_.PaneWithRole(CMurvexExPropPack::Role::QuestionTest),
                             timerVariables_[kLdPaneTimer], false);
        break;
    case kMaximizeTimer:
        KillTimer(kMaximizeTimer);
        mx::MaximizeTopLevel(*this, true);
        break;
    case kNormalTimer:
        KillTimer(kNormalTimer);
        mx::MaximizeTopLevel(*this, false);
        Show(mx::SW_SHOWNORMAL);
        break;
    case kCloseRequestTimer: {
        // While a started core's database is busy the timer stays alive, so the close is posted
        // again on the next tick. Once none is busy, this tick posts the last one.
        const bool writing = std::any_of(app_.m_cores.begin(), app_.m_cores.end(), [](const auto& core) {
            CMxEngineExNS::CMxEngineExDatabaseInterface* database = core->framework.GetDB();
            return core->started != 0 && database != nullptr && database->IsBusy();
        });
        if (!writing)
            KillTimer(kCloseRequestTimer);
        MX_REQUEST_LINE(app_, "CLOSE");
        mx::PostMessage(Handle(), mx::WM_CLOSE);
        break;
    }
    case kMeasureTestTimer:
        MeasureTestCycle();
        break;
    case kMeasurePaneTimer: {
        KillTimer(kMeasurePaneTimer);
        CPropertiesWndBase* pane = panes_.PaneWithRole(CMurvexExPropPack::Role::Measurement);
        // A pane that is already visible is left alone, and so is a hidden one in simple mode.
        // Otherwise it is shown and takes the focus.
        if (pane != nullptr && !pane->IsVisible() && app_.GetProfileInt(L"Settings", L"bSimple", 0) == 0)
            ShowPane(pane, true, false, true);
        break;
    }
    case kHeartbeatTimer:
        SendHeartbeat();
        break;
    default:
        break;
    }
}

void CMurvexExFrame::SendHeartbeat() {
    app_.m_hLauncher.Send(LauncherLink::kWindow,
                          static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(Handle())));
}

void CMurvexExFrame::Housekeeping() {
    // Ticks never overlap, also while a box of this tick is open.
    KillTimer(kHousekeepingTimer);
    CoreRecord* current = app_.CurrentCore();
    // During a restore only the timer is renewed. The request counters keep their values, so
    // nothing announced meanwhile is lost.
    if (restoring_ == 0) {
        if (menuRequests_ != 0) {
            menu_.Reload();
            menuRequests_ = 0;
            if (app_.m_pDoc != nullptr)
                app_.m_pDoc->UpdateTitle(0);
        }
        if (databaseRequests_ != 0) {
            if (CMxEngineExNS::CMxEngineExDatabaseInterface* database =
                    current != nullptr ? current->framework.GetDB() : nullptr)
                database->Reload();
            if (CPropertiesWndBase* pane = panes_.PaneWithRole(CMurvexExPropPack::Role::Database))
                pane->Rebuild();
            databaseRequests_ = 0;
        }
        // The value 1 means a restart was requested but not yet confirmed. Cancel sets it back to
        // 0. Any other answer lets the increment below raise it past 1, so the question is not
        // repeated, although later ticks post the close again.
        if (app_.m_bRestartAtExit == 1) {
            const int answer =
                mx::MessageBox(this, LanguageText(L"MESSAGE_NEED_RESTART"),
                               LanguageText(L"STR_FRAME_CAPTION"), mx::MB_OKCANCEL | mx::MB_ICONWARNING);
            if (answer == mx::IDCANCEL)
                app_.m_bRestartAtExit = 0;
        }
        if (app_.m_bRestartAtExit >= 1) {
            ++app_.m_bRestartAtExit;
            MX_REQUEST_LINE(app_, "RESTART");
            mx::PostMessage(Handle(), mx::WM_CLOSE);
        }
        // An activity time of -1 switches the automatic lock off.
        if (!app_.IsSettingsWriteLocked() && app_.m_tLockActivity != -1 && current != nullptr) {
            const std::int64_t seconds =
                current->framework.GetVar(MX_INFO_LOCK_PWD_TIMEOUT, 0, mx::VT_INT, 1).intVal();
            const std::int64_t idle = static_cast<std::int64_t>(mx::GetTickCount64()) - app_.m_tLockActivity;
            // A timeout of 0 or less never locks, and a short one is raised to the minimum. With 5
            // seconds set, the lock comes after more than 15000 ms idle; with 60, after more than
            // 60000 ms.
            if (seconds > 0 && idle > std::max(seconds, kLeastLockSeconds) * 1000) {
                app_.SetSettingsWriteLock(true);
                // Unlocking asks for the password again, as after the menu's own lock.
                current->framework.PutVar(MX_INFO_LOCK_PWD1, 0, mx::Variant::Text(L""), 1);
            }
        }
        ShowLatestResultPage(app_);
        for (const auto& core : app_.m_cores)
            if (core->camera)
                core->camera->Check();
        CMxLogStorage::CheckAll();
        // m_nKillAfter is in seconds, counted from the end of the start, and 0 disables it. A
        // value of 30 closes the frame once more than 30000 ms have passed.
        if (app_.m_nKillAfter != 0 && app_.m_tStartDone != 0 &&
            mx::GetTickCount64() - app_.m_tStartDone > static_cast<std::uint64_t>(app_.m_nKillAfter) * 1000) {
            MX_REQUEST_LINE(app_, "KILL");
            // The close is handled inside this call, so the method returns straight away without
            // touching the frame or renewing the timer.
            mx::SendMessage(Handle(), mx::WM_CLOSE);
            return;
        }
        if (app_.m_bCpuLoadRequested)
            app_.StartCpuSampler();
    }
    // The window may have gone while a message box was open, so the timer is renewed only if a
    // handle remains.
    if (Handle() != nullptr)
        SetTimer(kHousekeepingTimer, 100);
}

void CMurvexExFrame::OpenSources() {
    const CCmdl& line = app_.m_cmdInfo;
    for (const auto& core : app_.m_cores) {
        std::wstring source;
        // The command line decides first, with /open ahead of /measure. Otherwise the configured
        // source is used if m_bLastStartOK is set or the core's camera lock is on. If neither
        // holds, the core gets an empty source.
        if (line.Has(L"/open"))
            source = line.Value(L"/open");
        else if (line.Has(L"/measure"))
            source = line.Value(L"/measure");
        else if (app_.m_bLastStartOK ||
                 core->framework.GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1).intVal() != 0)
            source = L"*"; // the core's configured source
        app_.OpenDocumentInCore(core->index, source);
    }
    if (app_.m_pDoc != nullptr)
        app_.m_pDoc->UpdateTitle(0);
    app_.CloseSectionKeys();
}

void CMurvexExFrame::MeasureTestCycle() {
    // The timer is set anew at the end, because the period is read again in each cycle.
    KillTimer(kMeasureTestTimer);
    RouteCommand(*this, kMeasurement);
    CoreRecord* current = app_.CurrentCore();
    const float period =
        current != nullptr ? current->framework.GetVar(MX_INFO_M_PERIOD, 0, mx::VT_R4, 1).fltVal() : 0;
    // A period that is no number, or none at all, still leaves a second between two toggles.
    const double ms = std::isfinite(period) ? std::trunc(static_cast<double>(period) * 1000.0) : 0.0;
    // The clamp bounds the value before the cast to an unsigned type. The wait is the period plus
    // the same again, with the added part capped at 20000 ms: 2.5 seconds gives 5000 ms, and 30
    // seconds gives 50000 ms.
    const mx::UINT p = static_cast<mx::UINT>(std::clamp(ms, 1000.0, 86400000.0));
    SetTimer(kMeasureTestTimer, p + std::min<mx::UINT>(p, 20000));
}
