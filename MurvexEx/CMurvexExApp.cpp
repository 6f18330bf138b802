// Start-up of the application object: the role of the process, the locks that order the starts of all its
// copies, the splash screen and the end of start-up.
#include "MurvexEx/CMurvexExApp.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <filesystem>

#include "MurvexEx/CDlgStarter.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMxHTTPStorage.h"
#include "MurvexEx/CrashHandler.h"
#include "MurvexEx/Version.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Beep.h"
#include "platform/base/Clock.h"
#include "platform/base/Cpu.h"
#include "platform/base/Path.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/ipc/NamedMutex.h"
#include "platform/process/Process.h"
#include "platform/process/Signals.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/window/WindowSystem.h"

std::atomic<bool> g_bNoCrashRestart{true};

namespace {

std::atomic<CMurvexExApp*> g_app{nullptr};

constexpr int kInstanceMutexAttempts = 50;
constexpr std::uint32_t kInstanceMutexPauseMs = 500;

} // namespace

const wchar_t* GetFrameworkVersionText() {
    return L" ver. 3.0/(01.08.2025)";
}

CMurvexExApp::CMurvexExApp(mx::SettingsStore* store) : CWinAppExReg(store) {
    m_bSSSE3 = mx::HasSsse3();
    m_bAVX = mx::IsAvxUsable();
    m_strProgramPath = mx::WideToUtf8(mx::GetExecutablePath());
    g_app.store(this);
    Listen();
}

CMurvexExApp::~CMurvexExApp() {
    StopListening();
    CloseSplash();
    m_bCpuLoadRequested = false;
    if (m_cpuSampler && m_cpuSampler->joinable())
        m_cpuSampler->join();
    endWatch_.reset();
    frame_.reset();
    m_pCore = nullptr;
    m_cores.clear();
    CMurvexExApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
}

CMurvexExApp* CMurvexExApp::Get() {
    return g_app.load();
}

bool CMurvexExApp::GetVersionText(std::wstring& name, std::wstring& version) {
    name = MX_PRODUCT_NAME;
    version = MX_PRODUCT_VERSION;
    return !name.empty() && !version.empty();
}

std::uint64_t CMurvexExApp::ParseDelay(const std::wstring& value) {
    if (value.empty())
        return 0;
    const bool seconds = value.back() == L's' || value.back() == L'S';
    const bool hex = value.size() > 2 && value[0] == L'0' && value[1] == L'x';
    const std::wstring digits = hex ? value.substr(2) : value;
    wchar_t* end = nullptr;
    const unsigned long long number = std::wcstoull(digits.c_str(), &end, hex ? 16 : 10);
    // Negative texts read as nothing to wait; a wait beyond a day is a typing error, not a wish.
    if (!digits.empty() && digits[0] == L'-')
        return 0;
    constexpr std::uint64_t kDayMs = 24ull * 3600 * 1000;
    const std::uint64_t ms = seconds ? std::min<unsigned long long>(number, kDayMs / 1000) * 1000 : number;
    return std::min(ms, kDayMs);
}

void CMurvexExApp::ShowSplash() {
    if (m_bSplash || mx::CurrentWindowSystem() != mx::WindowSystemKind::Display)
        return;
    mx::Image picture;
    if (!picture.Create(420, 180, 32))
        return;
    mx::DrawContext dc(picture);
    dc.FillSolidRect({0, 0, 420, 180}, mx::RGB(24, 48, 72));
    std::wstring name, version;
    GetVersionText(name, version);
    dc.SetBkMode(mx::TRANSPARENT);
    dc.SetTextColor(mx::RGB(255, 255, 255));
    const mx::Font big(mx::FontRequest{-44, mx::FW_BOLD, {}});
    const mx::Font previous = dc.SelectFont(big);
    dc.TextOut(30, 40, name);
    dc.SelectFont(mx::Font(mx::FontRequest{-14, mx::FW_NORMAL, {}}));
    dc.TextOut(32, 120, L"Version " + version);
    dc.SelectFont(previous);
    dc.Flush();
    m_bSplash = mx::ShowSplashScreen(picture);
}

void CMurvexExApp::CloseSplash() {
    if (!m_bSplash)
        return;
    mx::CloseSplashScreen();
    m_bSplash = false;
}

void CMurvexExApp::AcquireInstanceMutex(bool closing) {
    if (closing && instanceMutexClosings_.fetch_add(1) != 0)
        return;
    std::wstring name = L"Global\\Murvex_" + m_strRegBase;
    std::replace(name.begin() + 7, name.end(), L'\\', L'_');
    for (int attempt = 0; attempt < kInstanceMutexAttempts; ++attempt) {
        auto mutex = std::make_unique<mx::NamedMutex>(name);
        if (mutex->Valid() && mutex->Wait(0) == mx::NamedMutex::WaitResult::Acquired) {
            // At start-up the mutex only showed that no other instance is still shutting down; while
            // closing it stays held, so that a new instance waits until this one has gone.
            if (closing)
                instanceMutex_ = std::move(mutex);
            return;
        }
        if (CoreRecord* core = CurrentCore())
            if (const std::shared_ptr<CMxLogStorage> log = core->Log())
                log->Write(L"WAIT FOR CLOSE");
        mx::Sleep(kInstanceMutexPauseMs);
    }
}

void CMurvexExApp::WaitForParentProcess() {
    const std::optional<std::size_t> at = m_cmdInfo.Find(L"/waitforpid", 1);
    if (!at)
        return;
    const long pid = mx::ParseLongC(m_cmdInfo.Tokens()[*at + 1]);
    if (pid == 0)
        return;
    // Neither token goes on to a later restart.
    m_cmdInfo.Remove(L"/waitforpid");
    if (pid > 0 && pid != getpid())
        mx::WaitForProcessEnd(static_cast<pid_t>(pid));
}

bool CMurvexExApp::CheckExcelVersion() {
    CoreRecord* core = m_cores.empty() ? nullptr : m_cores[0].get();
    if (core == nullptr || !core->host.IsExcelRequired())
        return true;
    // Whatever program the desktop opens macro workbooks with will do; there is no version to hold it to.
    std::string program;
    const std::optional<int> status = mx::RunAndRead(
        {"xdg-mime", "query", "default", "application/vnd.ms-excel.sheet.macroEnabled.12"}, program, 10000);
    return status == 0 && program.find_first_not_of(" \t\r\n") != std::string::npos;
}

void CMurvexExApp::FinishStartup() {
    if (!m_bCoresStopped && m_nShutdownRequest == 0 && m_pFrame != nullptr)
        m_pFrame->FinishStartup();
    m_bStartupDone = true;
}

std::wstring CMurvexExApp::EventSource() const {
    std::wstring source = m_strRegBase.empty() ? std::wstring(L"Murvex") : m_strRegBase;
    std::replace(source.begin(), source.end(), L'\\', L'_');
    return source;
}

ProcessRole CMurvexExApp::DecideRole(const CCmdl& line) {
    const bool child = line.Find(L"/launcher", 1).has_value();
    if (line.Has(L"/ghost") && !line.Has(L"/noghost") && !child && !line.Has(L"/r") &&
        !line.Has(L"/load_config"))
        return ProcessRole::Launcher;
    if (line.Has(L"/u") || (line.Has(L"/r") && !child))
        return ProcessRole::Registration;
    return ProcessRole::Program;
}

bool CMurvexExApp::InitInstance() {
    // Serialises the start of every copy of the program of this user; given up when this returns, by a
    // launcher before its child starts, and by the kernel when the holder dies.
    mx::NamedMutex starter(L"Global\\Murvex_Starter_Lock");
    if (starter.Valid())
        starter.Wait(mx::INFINITE);
    if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr)
        std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");

    const ProcessRole role = DecideRole(m_cmdInfo);
    // The launcher and the registration runs show no window; the program needs the display.
    std::string why;
    if (!mx::StartWindowSystem(role == ProcessRole::Program ? mx::WindowSystemChoice::Display
                                                            : mx::WindowSystemChoice::Headless,
                               &why)) {
        std::fprintf(stderr,
                     "MurvexEx: no display to show the program on (%s); set DISPLAY or run it under "
                     "xvfb-run.\n",
                     why.c_str());
        m_nExitCode = 2;
        return false;
    }
    // The program has a sound output: the alerts of the engine and the framework play there, not on a
    // terminal's bell.
    if (role == ProcessRole::Program)
        mx::SetBeepSink([](std::uint32_t type) { mx::PlayMessageBeep(type); });
    ShowSplash();
    if (!m_bSSSE3) {
        CloseSplash();
        mx::MessageBox(nullptr, L"SSE is not supported!", L"Murvex", mx::MB_OK);
        m_nExitCode = 1;
        return false;
    }
    WaitForParentProcess();
    if (m_cmdInfo.Has(L"/kill"))
        m_nKillAfter = static_cast<int>(m_cmdInfo.Number(L"/kill"));
    if (role == ProcessRole::Launcher) {
        starter.Release();
        if (!m_cmdInfo.Has(L"/norestart"))
            InstallCrashHandler(*this);
        return RunLauncher();
    }
    return InitProgram();
}

bool CMurvexExApp::InitProgram() {
    if (m_cmdInfo.Find(L"/launcher", 1) && m_hLauncher.Attach(m_cmdInfo.Number(L"/launcher")))
        m_hLauncher.Send(LauncherLink::kRegister, getpid());
    if (m_cmdInfo.Has(L"/u")) {
        // No filters and no event-log entry to remove: the log needs no registration here.
        return false;
    }
    if (!m_hLauncher.IsKnown() && !m_cmdInfo.Has(L"/norestart"))
        InstallCrashHandler(*this);
    if (m_cmdInfo.Has(L"/delay"))
        mx::GetClock().SleepFor(std::chrono::milliseconds(ParseDelay(m_cmdInfo.Value(L"/delay"))));
    if (!m_hLauncher.IsKnown() && m_cmdInfo.Has(L"/r")) {
        // Nothing to register: the capture elements register themselves in-process.
        RegisterEventSource(EventSource());
        return false;
    }
    endWatch_ = std::make_unique<mx::TerminationWatch>([this](int) {
        // The orderly close of the frame, or of the start-up once the frame is there.
        m_bEndRequested = true;
        if (const mx::HWND frame = m_hFrame.load())
            mx::PostMessage(frame, mx::WM_CLOSE);
    });

    m_cores.reserve(kMaxCores);
    CreateCores(1);
    m_strRegBase = m_cores[0]->settings.GetRegBase0();
    // A crash entry names the source by the base key from here on.
    RefreshCrashRestart(*this);
    AcquireInstanceMutex(false);
    if (!m_hLauncher.IsKnown() && m_cmdInfo.Has(L"/excel")) {
        CloseSplash();
        if (!CheckExcelVersion()) {
            m_nExitCode = 1;
            return false;
        }
    }
    WriteEventLog(-1, mx::EventType::Information, L"started");
    SetRegistryKey(m_strRegBase);
    CreateCores(-1);
    for (const auto& core : m_cores) {
        LoadHttpStorageUrl(core->index);
        core->ftp->LoadRegistrySettings();
    }

    const int starts = GetProfileInt(L"Settings", L"bStartOK", 2);
    m_bLastStartOK = starts >= 0;
    WriteProfileInt(L"Settings", L"bStartOK", starts - 1);
    // SEAM (main frame issue): the check of the shell description files' fingerprint ("configVer") runs here.
    m_nStart = GetProfileInt(L"Start", L"nStart", 1);
    std::error_code ignored;
    std::filesystem::current_path(mx::ToFsPath(GetProgramFolder()), ignored);

    document_ = std::make_unique<CMurvexExDoc>();
    m_pDoc = document_.get();
    frame_ = std::make_unique<CMurvexExFrame>(*this);
    if (!frame_->CreateFrame()) {
        m_nExitCode = 1;
        return false;
    }
    if (m_cores[0]->framework.GetWindow() != nullptr)
        FinishStartup();
    else
        frame_->Show(mx::SW_HIDE);
    CloseSplash();
    return true;
}

bool CMurvexExApp::RunLauncher() {
    CDlgStarter starter(*this);
    endWatch_ = std::make_unique<mx::TerminationWatch>([&starter](int) { starter.Cancel(); });
    starter.Run();
    endWatch_.reset();
    m_nExitCode = starter.ExitCode();
    return false;
}

void CMurvexExApp::Run() {
    mx::RunMessageLoop();
}
