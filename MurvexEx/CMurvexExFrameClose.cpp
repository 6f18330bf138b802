// The main frame's close: every way the program ends comes here. The close may be refused ("/noclose"),
// waits for the cores' session databases, tells the launcher, saves placement, docking layout and the
// settings of all cores unless the run was given up, and has the application stop the cores.
#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "platform/base/Beep.h"
#include "platform/base/Clock.h"
#include "platform/window/WindowSystem.h"

namespace {

// How long the close waits for the session databases to finish writing, all of them together.
constexpr std::uint64_t kDatabaseWaitMs = 600000;
constexpr std::uint64_t kBusyReportMs = 1000;
constexpr std::uint64_t kHeartbeatMs = 100;

} // namespace

mx::LRESULT CMurvexExFrame::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    switch (message) {
    case kForcedClose:
        return OnForcedClose();
    case kEndOfSession:
        OnEndOfSession();
        return 0;
    case kFrameworkEvent:
        OnFrameworkEvent(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case kReloadDocking:
        ReloadDockingLayout();
        return 0;
    case kDeferredLayout:
        layoutPending_ = false;
        LayOutFrame();
        return 0;
    case mx::WM_MOVE:
        SavePlacement(false);
        return 0;
    default:
        return Window::OnMessage(message, wParam, lParam);
    }
}

mx::LRESULT CMurvexExFrame::OnForcedClose() {
    app_.m_hLauncher.Send(LauncherLink::kLeave, 1);
    if (app_.m_bClosing > 0)
        return 0;
    if (app_.m_nShutdownRequest == 0) {
        app_.m_nShutdownRequest = 1;
        MX_REQUEST_LINE(app_, "CLOSE");
    }
    return mx::SendMessage(Handle(), mx::WM_CLOSE);
}

void CMurvexExFrame::OnEndOfSession() {
    mx::MessageBeep(mx::MB_ICONHAND);
    // The session ends under the program: this start still counts as a clean one.
    app_.WriteProfileInt(L"Settings", L"bStartOK", 2);
    MX_REQUEST_LINE(app_, "ABORT");
    mx::SendMessage(Handle(), kForcedClose);
}

void CMurvexExFrame::WaitForDatabases() {
    // A running session is stopped first: its writer runs until the session ends, and the files it has
    // queued would be lost with the core's stop.
    for (const auto& core : app_.m_cores) {
        CMxEngineExNS::CMxEngineExDatabaseInterface* database = core->framework.GetDB();
        if (core->started != 0 && database != nullptr && database->IsStarted())
            database->StopSession(true);
    }
    const std::uint64_t start = mx::GetTickCount64();
    std::uint64_t reported = 0;
    for (const auto& core : app_.m_cores) {
        CMxEngineExNS::CMxEngineExDatabaseInterface* database = core->framework.GetDB();
        if (core->started == 0 || database == nullptr)
            continue;
        // The launcher hears meanwhile that the program is alive and busy, not hung.
        while (database->IsBusy()) {
            const std::uint64_t now = mx::GetTickCount64();
            if (now - start >= kDatabaseWaitMs) {
                app_.WriteEventLog(core->index, mx::EventType::Warning,
                                   L"the session database was still writing when the program closed");
                return;
            }
            if (reported == 0 || now - reported >= kBusyReportMs) {
                app_.m_hLauncher.Send(LauncherLink::kBusy, 1);
                reported = now;
            }
            SendHeartbeat();
            mx::Sleep(static_cast<std::uint32_t>(kHeartbeatMs));
        }
    }
}

void CMurvexExFrame::OnClose() {
    if (app_.m_bClosing == -1)
        app_.m_bClosing = 0;
    else if (app_.m_cmdInfo.Has(L"/noclose"))
        return; // refused, and the cores keep running
    app_.HaltCores();
    app_.m_bCpuLoadRequested = false;
    app_.AcquireInstanceMutex(true);
    KillTimer(kHousekeepingTimer);
    if (app_.m_bClosing++ != 0)
        return;
    if (app_.m_nShutdownRequest == 0)
        app_.ShowSplash();
    WaitForDatabases();
    if (CoreRecord* current = app_.CurrentCore())
        if (const std::shared_ptr<CMxLogStorage> log = current->Log())
            log->WriteFaceRecord();
    MX_REQUEST_LINE(app_, "CLOSE");
    app_.m_hLauncher.Send(app_.m_cmdInfo.Has(L"/measure") ? LauncherLink::kMeasured : LauncherLink::kLeave,
                          0);
    app_.m_hLauncher.Forget();
    if (app_.CanSaveState()) {
        SavePlacement(true);
        panes_.SaveAllStates();
        app_.CloseSectionKeys();
        // The bundle saves the docking layout and the workspace first.
        const std::string bundle = SaveSettingsBundle(L"");
        app_.CloseSectionKeys();
        app_.WriteProfileBinary(L"Settings0", L"engineState", bundle.c_str(),
                                static_cast<mx::UINT>(bundle.size() + 1));
        app_.CloseSectionKeys();
    }
    Destroy();
    app_.StopCores();
}

void CMurvexExFrame::OnDestroy() {
    app_.AcquireInstanceMutex(true);
    if (app_.m_bClosing == 0)
        app_.StopCores();
    panes_.DeletePanes();
    app_.m_hFrame = nullptr;
    mx::SetMainWindow(nullptr);
    // The program runs as long as its main frame.
    mx::QuitMessageLoop();
}
