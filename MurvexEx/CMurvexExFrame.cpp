// The main frame's creation: the window at its saved place, the cores started one after the other and
// paused, the bars, panes and tab view, and the start sequence that timer 1 runs.
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExOverview.h"

#include <algorithm>
#include <filesystem>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDialogs.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExView.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/TopLevel.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr std::uint32_t kCoreStartSpacingMs = 2000;
// The shell's own command, known to every core's symbol tables so that "menu.xml" can name it.
constexpr int kSimpleMode = 32866;
// The framework's named default set 99, applied at the first start of an installation.
constexpr int kFirstStartDefaults = 44499;
constexpr int kDefaultLook = 44075;
const mx::RECT kDefaultPlacement{40, 40, 1064, 808};

// The error_code overload reports a failed lookup as false instead of throwing, so a path that
// cannot be examined counts as no file.
bool FileExists(const std::wstring& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(mx::ToFsPath(path), error);
}

} // namespace

CMurvexExFrame::CMurvexExFrame(CMurvexExApp& app) : app_(app) {
    app_.m_pFrame = this;
    app_.m_nAppLook = app_.GetProfileInt(L"Workspace", L"ApplicationLook", kDefaultLook);
    // The constructor runs before CreateFrame, so the name is known to the cores before OnCreate
    // starts them.
    for (const auto& core : app_.m_cores)
        core->framework.AddId(kSimpleMode, L"ID_VIEW_SIMPLE");
    RegisterCommands();
    Listen();
}

CMurvexExFrame::~CMurvexExFrame() {
    // Events stop first, so none reaches a half-dismantled frame. The window goes next, while the
    // parts still exist, because OnDestroy uses the panes.
    StopListening();
    Destroy();
    // The panes leave the layout before it goes.
    panes_.DeletePanes();
    dock_.reset();
    second_.reset();
    standard_.reset();
    menu_.Destroy();
    view_.reset();
    if (app_.m_pFrame == this)
        app_.m_pFrame = nullptr;
}

// Accepts a placement that overlaps or just touches the screen area. On a width of 1920, x = 1900
// passes and x = 1920 fails; x = -800 with cx = 800 still passes, as the sum is 0. A zero width or
// height is refused.
bool CMurvexExFrame::IsPlacementValid(int x, int y, int cx, int cy, int screenWidth, int screenHeight) {
    return cx != 0 && cy != 0 && x < screenWidth && y < screenHeight && x + cx >= 0 && y + cy >= 0;
}

bool CMurvexExFrame::CreateFrame() {
    // The saved placement, before the window exists.
    const mx::RECT screen = mx::GetDesktopMetrics().virtualScreen;
    const int x = app_.GetProfileInt(L"Frame", L"frame_x", kDefaultPlacement.left);
    const int y = app_.GetProfileInt(L"Frame", L"frame_y", kDefaultPlacement.top);
    // The sizes default to 0, so a run without a saved placement fails the check and gets
    // kDefaultPlacement, 1024 by 768.
    const int cx = app_.GetProfileInt(L"Frame", L"frame_cx", 0);
    const int cy = app_.GetProfileInt(L"Frame", L"frame_cy", 0);
    const bool placed =
        IsPlacementValid(x, y, cx, cy, screen.right - screen.left, screen.bottom - screen.top);
    const mx::RECT outer = placed ? mx::RECT{x, y, x + cx, y + cy} : kDefaultPlacement;
    if (!CreateTopLevel(L"", outer, 0))
        return false;
    if (placed)
        mx::MoveTopLevel(*this, outer);
    if (placed && app_.GetProfileInt(L"Frame", L"frame_max", 0) != 0)
        mx::MaximizeTopLevel(*this, true);
    UpdateCaption();
    // Shown once made, unless the start was given up meanwhile.
    if (app_.m_nShutdownRequest == 0 && Handle() != nullptr)
        Show(mx::SW_SHOW);
    return Handle() != nullptr;
}

mx::HWND CMurvexExFrame::StartCore(CoreRecord& core) {
    return core.framework.Start(Handle());
}

// Builds the frame in order of dependence: the view, the docking around it, the cores with this
// window as parent, then the bars, whose files lie in a core's configuration folder. Timer 1 does
// the rest later. False means that a window part could not be made; a core that fails to start
// returns true instead, and a posted forced close ends the run.
bool CMurvexExFrame::OnCreate() {
    app_.m_hFrame = Handle();
    mx::SetMainWindow(this);
    view_ = std::make_unique<CMurvexExView>(app_);
    if (!view_->Create(this, ClientRect(), mx::WS_CHILD | mx::WS_VISIBLE))
        return false;
    dock_ = std::make_unique<mx::DockManager>(*this);
    dock_->SetCenter(*view_);
    // The start sequence shows the frame whole.
    mx::LockWindowUpdate(*this, true);
    for (std::size_t i = 0; i < app_.m_cores.size(); ++i) {
        CoreRecord& core = *app_.m_cores[i];
        const mx::HWND window = StartCore(core);
        // The pause and the log come before the window is tested, so they are also done for a core
        // that failed to start.
        core.framework.PutVar(MX_FILTER_PAUSE, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
        if (const std::shared_ptr<CMxLogStorage> log = core.Log())
            log->Start();
        // The wait falls between cores only: three cores cost two waits, 4000 ms in all, on this
        // thread.
        if (i + 1 < app_.m_cores.size())
            mx::Sleep(kCoreStartSpacingMs);
        if (window == nullptr) {
            // The start is given up: the cores started so far stop with the close.
            g_bNoCrashRestart = true;
            app_.SetExitCode(1);
            Show(mx::SW_HIDE);
            // An earlier request keeps its value. CreateFrame takes a non-zero one as the reason
            // not to show the window.
            if (app_.m_nShutdownRequest == 0) {
                app_.m_nShutdownRequest = 1;
                MX_REQUEST_LINE(app_, "ABORT");
            }
            // This path sets no start timer, so StartSequence will not release the lock and it has
            // to be released here.
            mx::LockWindowUpdate(*this, false);
            // The message is posted, not sent, so that the close begins only after this function
            // has returned.
            mx::PostMessage(Handle(), kForcedClose);
            return true;
        }
        // WaitForDatabases passes over cores without this mark, so it is set only after a
        // successful start.
        core.started = 1;
    }
    // Only the stored counter moves on, for the next run. m_nStart keeps this run's value, which
    // StartSequence compares with 1.
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileInt(L"Start", L"nStart", app_.m_nStart + 1);
    if (!menu_.Create(*this) || !CreateBars())
        return false;
    SetTimer(kStartTimer, 200);
    SetTimer(kHeartbeatTimer, 100);
    SendHeartbeat();
    if (app_.m_cmdInfo.Has(L"/measure_test"))
        SetTimer(kMeasureTestTimer, 20000);
    // "/noclose" greys no close entry: the desktop gives programs no window menu here, and the frame's own
    // close refuses the request instead (OnClose).
    app_.CloseSectionKeys();
    panes_.UpdatePanes();
    // An end may have been requested while the cores were starting, which can take seconds. It is
    // read once here and posted, so that the creation completes first.
    switch (app_.m_nEndRequest.load()) {
    case CMurvexExApp::kEndClose:
        mx::PostMessage(Handle(), mx::WM_CLOSE);
        break;
    case CMurvexExApp::kEndSession:
        mx::PostMessage(Handle(), kEndOfSession);
        break;
    default:
        break;
    }
    return true;
}

// The result is empty without a core or a configuration folder; FileExists refuses an empty path,
// so CreateBars then makes no standard bar.
std::wstring CMurvexExFrame::StandardToolBarFile() const {
    CoreRecord* core = app_.CurrentCore();
    const wchar_t* base = core != nullptr ? core->framework.GetConfigBase() : nullptr;
    if (base == nullptr)
        return {};
    const bool simple = app_.GetProfileInt(L"Settings", L"bSimple", 0) != 0;
    return GetProgramFolder() + base + (simple ? L"\\toolbar_simple.xml" : L"\\toolbar.xml");
}

// A missing file is no failure: that bar is left out and its pointer stays null, so users of
// StandardToolBar() and SecondToolBar() must expect null.
bool CMurvexExFrame::CreateBars() {
    CoreRecord* core = app_.CurrentCore();
    const wchar_t* base = core != nullptr ? core->framework.GetConfigBase() : nullptr;
    const std::wstring standardFile = StandardToolBarFile();
    if (FileExists(standardFile)) {
        standard_ = std::make_unique<CMurvexExToolBar>(*this, kStandardToolBar);
        standard_->LoadFromXml(standardFile);
        standard_->Bar().SetWindowText(LanguageText(L"TOOLBAR_STANDARD"));
    }
    const std::wstring secondFile =
        base != nullptr ? GetProgramFolder() + base + L"\\toolbarMX.xml" : std::wstring();
    if (FileExists(secondFile)) {
        second_ = std::make_unique<CMurvexExToolBar>(*this, kSecondToolBar);
        second_->LoadFromXml(secondFile);
        second_->Bar().SetWindowText(LanguageText(L"TOOLBAR_MX"));
    }
    if (standard_) {
        mx::PaneInfo info;
        info.name = L"ID_VIEW_MODE_TOOLBAR";
        // The caption is read back from the bar, so the bar's language text must be set before
        // this point.
        info.caption = standard_->Bar().WindowText();
        info.side = mx::kDockTop;
        info.toolbar = true;
        dock_->AddToolBar(standard_->Bar(), info);
    }
    panes_.CreatePanes(*this);
    panes_.Load(nullptr);
    panes_.DockPanes(*dock_);
    if (second_) {
        mx::PaneInfo info;
        info.name = L"ID_VIEW_MODE_TOOLBAR_MX";
        info.caption = second_->Bar().WindowText();
        info.side = mx::kDockLeft;
        // The second bar may dock at the left edge only; the standard bar keeps the default of
        // PaneInfo.
        info.allowedSides = mx::kDockLeft;
        info.toolbar = true;
        dock_->AddToolBar(second_->Bar(), info);
    }
    dock_->Update();
    return true;
}

void CMurvexExFrame::LayOutFrame() {
    // No docking exists until OnCreate has made the view, so a size message before that lays out
    // nothing.
    if (dock_)
        dock_->Update();
}

void CMurvexExFrame::OnSize(int width, int height) {
    Window::OnSize(width, height);
    LayOutFrame();
    SavePlacement(false);
}

void CMurvexExFrame::UpdateCaption() {
    std::wstring version = GetFrameworkVersionText();
    // Trims blanks at both ends, so "  4.1 " becomes "4.1". A version of blanks only is erased
    // whole here; in the next line npos + 1 then wraps to 0, which is valid for an empty string.
    version.erase(0, version.find_first_not_of(L' '));
    version.erase(version.find_last_not_of(L' ') + 1);
    std::wstring caption = LanguageText(L"STR_FRAME_CAPTION") + L" [" + version + L"]";
    const std::wstring document = app_.m_pDoc != nullptr ? app_.m_pDoc->GetTitle() : std::wstring();
    if (!document.empty())
        caption = document + L" - " + caption;
    SetWindowText(caption);
}

std::wstring CMurvexExFrame::LanguageText(const wchar_t* key) const {
    CoreRecord* core = app_.CurrentCore();
    CMxEngineExNS::CMxEngineExLangInterface* language = core != nullptr ? core->framework.GetLang() : nullptr;
    const wchar_t* text = language != nullptr ? language->Get(key, nullptr) : nullptr;
    // A key the language lacks shows itself.
    return text != nullptr && *text != L'\0' ? text : key;
}

void CMurvexExFrame::FinishStartup() {
    menu_.Reload();
    // SEAM (upload issue): each core's FTP and HTTP upload settings are loaded here.
}

void CMurvexExFrame::RefreshAfterLockChange() {
    panes_.UpdatePanes();
    Invalidate(true);
    Update();
}

// Runs in steps on timer 1 and returns true only from the call that completes the start. With
// restoring_ at its initial 1, the first tick asks for the start password and counts down to 0;
// the next, 200 ms later, loads the workspace and uncovers the frame. Above 1 a tick only
// refreshes the panes.
bool CMurvexExFrame::StartSequence() {
    if (restoring_ != 0) {
        panes_.RefreshPanes();
        if (restoring_ == 1) {
            // The password box is modal, and a timer left running could enter this function again
            // while it is open.
            KillTimer(kStartTimer);
            if (!CheckPassword(MX_INFO_START_PWD_OK)) {
                // The raised request is left as it is by OnForcedClose. The close is only posted,
                // so the lines below still run before it is handled.
                ++app_.m_nShutdownRequest;
                MX_REQUEST_LINE(app_, "ABORT");
                mx::PostMessage(Handle(), kForcedClose);
            }
            SetTimer(kStartTimer, 200);
            view_->ActivateTab(-1, true);
            view_->UpdateTabs();
            --restoring_;
        }
        return false;
    }
    KillTimer(kStartTimer);
    app_.ShowSplash();
    LoadWorkspace();
    view_->UpdateTabs();
    menu_.Reload();
    SetTimer(kHousekeepingTimer, 100);
    CoreRecord* current = app_.CurrentCore();
    // The defaults come after LoadWorkspace, so that the load does not overwrite them.
    if (app_.m_nStart == 1 && current != nullptr) {
        current->framework.OnMenu(kFirstStartDefaults);
        CPropertiesWndBase* overview = panes_.FindPane(L"ID_INFO_WND_V4");
        if (overview != nullptr && !overview->HasFlag(L"hidden"))
            ShowPane(overview, true, false, false);
    }
    LayOutFrame();
    ++app_.m_nSettingsReady;
    // Ends the lock taken in OnCreate. The layout is done before this, so the panes are in place
    // when drawing resumes.
    mx::LockWindowUpdate(*this, false);
    RestorePlacement();
    RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
    CMurvexExOverview::Open(app_, false);
    // Each of the three tabs is activated once, ending with tab 0, which is to stay in front.
    for (const int tab : {2, 1, 0})
        view_->ActivateTab(tab, true);
    app_.CloseSplash();
    app_.CloseSectionKeys();
    app_.m_tStartDone = mx::GetTickCount64();
    view_->ActivateTab(0, true);
    view_->UpdateTabs();
    return true;
}
