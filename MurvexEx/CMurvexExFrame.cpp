#include "MurvexEx/CMurvexExFrame.h"

#include <algorithm>
#include <filesystem>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDialogs.h"
#include "MurvexEx/CrashHandler.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr mx::UINT_PTR kStartTimer = 1;
constexpr mx::UINT_PTR kHousekeepingTimer = 3;
constexpr mx::UINT_PTR kOpenSourcesTimer = 4;
constexpr mx::UINT_PTR kCloseKeysTimer = 7;
constexpr mx::UINT_PTR kCloseRequestTimer = 11;
// A framework close request, handed from the announcing thread to the GUI thread.
constexpr mx::UINT kCloseRequested = mx::WM_USER + 7;
constexpr std::uint32_t kCoreStartSpacingMs = 2000;
// How long the close waits for a session database to finish writing, telling the launcher meanwhile.
constexpr std::uint64_t kDatabaseWaitMs = 600000;
constexpr std::uint64_t kBusyReportMs = 10000;

} // namespace

CMurvexExFrame::CMurvexExFrame(CMurvexExApp& app) : app_(app) {
    app_.m_pFrame = this;
    Listen();
}

CMurvexExFrame::~CMurvexExFrame() {
    StopListening();
    Destroy();
    if (app_.m_pFrame == this)
        app_.m_pFrame = nullptr;
}

bool CMurvexExFrame::CreateFrame() {
    std::wstring name, version;
    CMurvexExApp::GetVersionText(name, version);
    std::wstring caption = L"Murvex";
    if (!app_.m_cores.empty())
        if (CMxEngineExNS::CMxEngineExLangInterface* language = app_.m_cores[0]->framework.GetLang())
            if (const wchar_t* text = language->Get(L"STR_FRAME_CAPTION", nullptr);
                text != nullptr && *text != 0)
                caption = text;
    return CreateTopLevel(caption + L" [" + version + L"]", {40, 40, 1064, 808}, mx::WS_VISIBLE);
}

bool CMurvexExFrame::OnCreate() {
    app_.m_hFrame = Handle();
    mx::SetMainWindow(this);
    for (std::size_t i = 0; i < app_.m_cores.size(); ++i) {
        CoreRecord& core = *app_.m_cores[i];
        const mx::HWND window = core.framework.Start(Handle());
        core.framework.PutVar(MX_FILTER_PAUSE, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
        if (const std::shared_ptr<CMxLogStorage> log = core.Log())
            log->Start();
        if (i + 1 < app_.m_cores.size())
            mx::Sleep(kCoreStartSpacingMs);
        if (window == nullptr) {
            // The start is given up: the cores started so far stop with the close.
            g_bNoCrashRestart = true;
            app_.SetExitCode(1);
            Show(mx::SW_HIDE);
            if (app_.m_nShutdownRequest == 0) {
                app_.m_nShutdownRequest = 1;
                MX_REQUEST_LINE(app_, "ABORT");
            }
            mx::PostMessage(Handle(), kForcedClose);
            return true;
        }
        core.started = 1;
    }
    LayOutCores();
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileInt(L"Start", L"nStart", app_.m_nStart + 1);
    // SEAM (main frame issue): menu bar, toolbars, docking and the panes are made here.
    SetTimer(kStartTimer, 200);
    SetTimer(kOpenSourcesTimer, 1000);
    app_.m_hLauncher.Send(LauncherLink::kWindow,
                          static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(Handle())));
    // SEAM (main frame issue): "/measure_test" and "/noclose" set up the frame here.
    app_.CloseSectionKeys();
    if (app_.m_bEndRequested)
        mx::PostMessage(Handle(), mx::WM_CLOSE);
    return true;
}

void CMurvexExFrame::LayOutCores() {
    // SEAM (main frame issue): the tab view shows one core per tab; until then every core's window fills the
    // frame and the current core's lies on top.
    const mx::RECT client = ClientRect();
    for (const auto& core : app_.m_cores)
        if (mx::Window* window = mx::Window::FromHandle(core->framework.GetWindow())) {
            window->Move(client);
            window->Show(core.get() == app_.CurrentCore() ? mx::SW_SHOW : mx::SW_HIDE);
        }
}

void CMurvexExFrame::OnSize(int width, int height) {
    Window::OnSize(width, height);
    LayOutCores();
}

void CMurvexExFrame::FinishStartup() {
    // SEAM (main frame issue): the menu bar is rebuilt from "menu.xml", the caption and the document's title
    // are updated and each core's FTP and HTTP upload settings are loaded here.
}

void CMurvexExFrame::RefreshAfterLockChange() {
    // SEAM (main frame issue): the pane pack refreshes here.
    Invalidate(true);
    Update();
}

bool CMurvexExFrame::StartSequence() {
    if (restoring_ != 0) {
        KillTimer(kStartTimer);
        if (!CheckPassword(MX_INFO_START_PWD_OK)) {
            ++app_.m_nShutdownRequest;
            MX_REQUEST_LINE(app_, "ABORT");
            mx::PostMessage(Handle(), kForcedClose);
        }
        SetTimer(kStartTimer, 200);
        --restoring_;
        return false;
    }
    KillTimer(kStartTimer);
    LoadWorkspace();
    SetTimer(kHousekeepingTimer, 100);
    CoreRecord* current = app_.CurrentCore();
    if (app_.m_nStart == 1 && current != nullptr)
        current->framework.OnMenu(44499); // the named default set 99, on the first start
    ++app_.m_nSettingsReady;
    app_.CloseSplash();
    app_.CloseSectionKeys();
    app_.m_tStartDone = mx::GetTickCount64();
    return true;
}

void CMurvexExFrame::LoadWorkspace() {
    if (!app_.m_cmdInfo.Has(L"/load_config")) {
        // SEAM (main frame issue): the saved engine state and the placement are restored here.
        return;
    }
    const std::wstring file = app_.m_cmdInfo.Value(L"/load_config");
    // Used once: a restart does not load the bundle again.
    app_.m_cmdInfo.Remove(L"/load_config");
    RefreshCrashRestart(app_);
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(mx::ToFsPath(file), error))
        return;
    app_.CloseSectionKeys();
    app_.WriteProfileBinary(L"Settings0", L"engineState", nullptr, 0);
    app_.CloseSectionKeys();
    try {
        app_.LoadSettingsBundle(file, false, false);
    } catch (const std::exception& failure) {
        app_.WriteEventLog(-1, mx::EventType::Error, mx::Utf8ToWide(failure.what()));
    }
}

void CMurvexExFrame::OpenSources() {
    const CCmdl& line = app_.m_cmdInfo;
    for (const auto& core : app_.m_cores) {
        std::wstring source;
        if (line.Has(L"/open"))
            source = line.Value(L"/open");
        else if (line.Has(L"/measure"))
            source = line.Value(L"/measure");
        else if (app_.m_bLastStartOK ||
                 core->framework.GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1).intVal() != 0)
            source = L"*"; // the core's configured source
        app_.OpenDocumentInCore(core->index, source);
    }
    app_.CloseSectionKeys();
}

void CMurvexExFrame::OnTimer(mx::UINT_PTR id) {
    if (app_.m_bClosing > 0)
        return;
    if (app_.m_nShutdownRequest != 0) {
        KillTimer(id);
        return;
    }
    switch (id) {
    case kStartTimer:
        if (StartSequence())
            KillTimer(kStartTimer);
        break;
    case kHousekeepingTimer:
        KillTimer(kHousekeepingTimer);
        // SEAM (main frame issue): menu and database reloads, the restart question, the automatic settings
        // lock, the result page, the camera and log checks and the CPU sampler run here.
        if (app_.m_nKillAfter != 0 && app_.m_tStartDone != 0 &&
            mx::GetTickCount64() - app_.m_tStartDone > static_cast<std::uint64_t>(app_.m_nKillAfter) * 1000) {
            MX_REQUEST_LINE(app_, "KILL");
            mx::SendMessage(Handle(), mx::WM_CLOSE);
            return;
        }
        app_.m_hLauncher.Send(LauncherLink::kWindow,
                              static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(Handle())));
        SetTimer(kHousekeepingTimer, 100);
        break;
    case kOpenSourcesTimer:
        if (restoring_ != 0 || app_.m_nSettingsReady == 0)
            break;
        KillTimer(kOpenSourcesTimer);
        OpenSources();
        break;
    case kCloseKeysTimer:
        KillTimer(kCloseKeysTimer);
        app_.CloseSectionKeys();
        break;
    case kCloseRequestTimer: {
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
    default:
        break;
    }
}

void CMurvexExFrame::OnNewVar(int id, int) {
    if (id == MX_INFO_CLOSE_RQST)
        mx::PostMessage(Handle(), kCloseRequested);
}

mx::LRESULT CMurvexExFrame::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    switch (message) {
    case kCloseRequested:
        if (CoreRecord* current = app_.CurrentCore())
            current->host.OnCloseRequest();
        app_.HaltCores();
        return 0;
    case kForcedClose:
        app_.m_hLauncher.Send(LauncherLink::kLeave, 1);
        if (app_.m_bClosing > 0)
            return 0;
        if (app_.m_nShutdownRequest == 0) {
            app_.m_nShutdownRequest = 1;
            MX_REQUEST_LINE(app_, "CLOSE");
        }
        return mx::SendMessage(Handle(), mx::WM_CLOSE);
    default:
        return Window::OnMessage(message, wParam, lParam);
    }
}

void CMurvexExFrame::OnClose() {
    app_.HaltCores();
    if (app_.m_bClosing == -1)
        app_.m_bClosing = 0;
    else if (app_.m_cmdInfo.Has(L"/noclose"))
        return;
    app_.m_bCpuLoadRequested = false;
    app_.AcquireInstanceMutex(true);
    KillTimer(kHousekeepingTimer);
    if (app_.m_bClosing++ != 0)
        return;
    if (app_.m_nShutdownRequest == 0)
        app_.ShowSplash();
    // Sessions being written end first; the launcher hears meanwhile that the program is busy, not hung.
    for (const auto& core : app_.m_cores) {
        CMxEngineExNS::CMxEngineExDatabaseInterface* database = core->framework.GetDB();
        if (database == nullptr || database->IsStarted() || database->IsAborted())
            continue;
        const std::uint64_t start = mx::GetTickCount64();
        std::uint64_t reported = 0;
        while (database->IsBusy() && mx::GetTickCount64() - start < kDatabaseWaitMs) {
            if (reported == 0 || mx::GetTickCount64() - reported >= kBusyReportMs) {
                app_.m_hLauncher.Send(LauncherLink::kBusy, 1);
                reported = mx::GetTickCount64();
            }
            mx::Sleep(100);
        }
    }
    MX_REQUEST_LINE(app_, "CLOSE");
    app_.m_hLauncher.Send(app_.m_cmdInfo.Has(L"/measure") ? LauncherLink::kMeasured : LauncherLink::kLeave,
                          0);
    app_.m_hLauncher.Forget();
    // SEAM (main frame issue): the placement, the panes, the workspace and the settings bundle are saved here
    // when CanSaveState allows it.
    Destroy();
    app_.StopCores();
}

void CMurvexExFrame::OnDestroy() {
    app_.AcquireInstanceMutex(true);
    if (app_.m_bClosing == 0)
        app_.StopCores();
    app_.m_hFrame = nullptr;
    mx::SetMainWindow(nullptr);
    // The program runs as long as its main frame.
    mx::QuitMessageLoop();
}
