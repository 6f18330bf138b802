#include "MurvexEx/CMxEngineExProc.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMxHTTPStorage.h"
#include "platform/base/Text.h"

namespace {

// The frame's timer that closes the program after a close request, once the session databases are idle.
constexpr unsigned kCloseRequestTimer = 11;

// The program is quiet while it neither stops, restarts nor closes.
bool Quiet(const CMurvexExApp& app) {
    return !app.m_bCoresStopped && app.m_nShutdownRequest == 0 && app.m_bClosing == 0;
}

bool MayWriteSettings(CMurvexExApp& app) {
    return app.m_nSettingsReady != 0 && !app.IsSettingsWriteLocked();
}

void CopyText(const std::wstring& text, wchar_t* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::wmemcpy(buffer, text.data(), kept);
    buffer[kept] = L'\0';
}

} // namespace

void CMxEngineExProc::SetCore(int core, std::shared_ptr<CMxEngineExSupport> support) {
    core_ = core;
    support_ = std::move(support);
}

void CMxEngineExProc::OnNewVar(int id, int index) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr && Quiet(*app))
        CNewVarEventMX::Dispatch(id, index, core_);
}

bool CMxEngineExProc::IsOptionSet(const wchar_t* name, int count) {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->m_cmdInfo.IsOptionSet(name, count);
}

bool CMxEngineExProc::GetOption(const wchar_t* name, int index, wchar_t* buffer, int size) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr) {
        CopyText({}, buffer, size);
        return false;
    }
    return app->m_cmdInfo.GetOption(name, index, buffer, size);
}

void CMxEngineExProc::OnError(int, unsigned short level, const wchar_t* text) {
    if (CMurvexExApp* app = CMurvexExApp::Get())
        app->WriteEventLog(core_, static_cast<mx::EventType>(level), text != nullptr ? text : L"");
}

void CMxEngineExProc::OnCloseRequest() {
    CMxEngineExBaseInterface::OnCloseRequest();
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr)
        return;
    app->m_hLauncher.Send(LauncherLink::kBusy, 1);
    if (closeRequested_)
        return;
    closeRequested_ = true;
    MX_REQUEST_LINE(*app, "CLOSE");
    if (app->m_pFrame != nullptr)
        app->m_pFrame->SetTimer(kCloseRequestTimer, 1000);
}

void CMxEngineExProc::Log(const wchar_t* text) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || !Quiet(*app) || text == nullptr || core_ >= static_cast<int>(app->m_cores.size()))
        return;
    if (const std::shared_ptr<CMxLogStorage> log = app->m_cores[static_cast<std::size_t>(core_)]->Log())
        log->Write(text, 1);
}

mx::HWND CMxEngineExProc::GetMainWnd() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->m_hFrame.load() : nullptr;
}

const wchar_t* CMxEngineExProcReg::GetRegBase(bool named) {
    std::call_once(basesOnce_, [this] {
        const std::wstring base0 = GetRegBase0();
        base_ = mx::FormatCW(L"%ls\\%d", base0.c_str(), core_);
        const CMurvexExApp* app = CMurvexExApp::Get();
        const std::wstring appName = app != nullptr ? app->AppName() : L"MurvexEx";
        namedBase_ = mx::FormatCW(L"%ls\\%ls\\%d", base0.c_str(), appName.c_str(), core_);
    });
    return named ? namedBase_.c_str() : base_.c_str();
}

int CMxEngineExProcReg::GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CWinAppExReg::GetProfileInt(section, entry, defaultValue) : defaultValue;
}

void CMxEngineExProcReg::WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr && MayWriteSettings(*app))
        app->WriteProfileInt(section, entry, value);
}

int CMxEngineExProcReg::GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer,
                                           int size, const wchar_t* defaultValue) {
    CMurvexExApp* app = CMurvexExApp::Get();
    const std::wstring text = app != nullptr ? app->GetProfileString(section, entry, defaultValue)
                                             : std::wstring(defaultValue != nullptr ? defaultValue : L"");
    CopyText(text, buffer, size);
    return 1;
}

void CMxEngineExProcReg::WriteProfileStringEx(const wchar_t* section, const wchar_t* entry,
                                              const wchar_t* value) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr && MayWriteSettings(*app))
        app->WriteProfileString(section, entry, value);
}

int CMxEngineExProcReg::GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer,
                                        int length) {
    if (buffer != nullptr && length > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(length));
    CMurvexExApp* app = CMurvexExApp::Get();
    std::vector<std::uint8_t> data;
    if (app == nullptr || !app->GetProfileBinary(section, entry, data))
        return 0;
    if (buffer != nullptr && length > 0)
        std::memcpy(buffer, data.data(), std::min(data.size(), static_cast<std::size_t>(length)));
    return static_cast<int>(data.size());
}

void CMxEngineExProcReg::WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data,
                                           int length) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr && length >= 0 && MayWriteSettings(*app))
        app->WriteProfileBinary(section, entry, data, static_cast<mx::UINT>(length));
}

bool CMxEngineExProcReg::IsLocked() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->IsSettingsWriteLocked();
}

void CMxEngineExProcReg::MakeSave() {
    CMxEngineExRegInterface::MakeSave();
    SaveHttpStorageUrl(core_);
    Flush();
}

void CMxEngineExProcReg::MakeLoad() {
    CMxEngineExRegInterface::MakeLoad();
    LoadHttpStorageUrl(core_);
    Flush();
}

void CMxEngineExProcReg::Flush() {
    if (CMurvexExApp* app = CMurvexExApp::Get())
        app->CloseSectionKeys();
}

std::wstring CMxEngineExProcReg::GetCoreGroup(const wchar_t* group) {
    std::vector<wchar_t> buffer(1024, L'\0');
    RegCoreGroup(group, buffer.data(), buffer.size());
    return buffer.data();
}
