// The profile as the program uses it: the settings write lock over every write, the saving of the workspace,
// the reset of the saved layout, and the event log.
#include <algorithm>
#include <functional>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/settings/SettingsStore.h"

namespace {

// The frame's timer that closes the remembered section keys 2 s after the last write.
constexpr unsigned kCloseKeysTimer = 7;

} // namespace

// The shared path of the three profile writers. False means either that the lock held the write
// back or that the write itself failed; callers cannot tell which.
bool CMurvexExApp::WriteUnlessLocked(const std::function<bool()>& write) {
    if (IsSettingsWriteLocked())
        return false;
    const bool written = write();
    // No timer is started while the program closes; StopCores and SaveWorkspace close the section
    // keys themselves.
    if (m_pFrame != nullptr && m_bClosing == 0)
        m_pFrame->SetTimer(kCloseKeysTimer, 2000);
    return written;
}

bool CMurvexExApp::WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) {
    // The base class is named explicitly, because an unqualified call would come back to this
    // method and never end. Capturing by reference is enough, since the lambda runs before this
    // call returns.
    return WriteUnlessLocked([&] { return CWinAppExReg::WriteProfileInt(section, entry, value); });
}

bool CMurvexExApp::WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) {
    return WriteUnlessLocked([&] { return CWinAppExReg::WriteProfileString(section, entry, value); });
}

bool CMurvexExApp::WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const void* data,
                                      mx::UINT size) {
    return WriteUnlessLocked([&] { return CWinAppExReg::WriteProfileBinary(section, entry, data, size); });
}

// The two command line cases come first and do not depend on the stored value, so unlocking has no
// effect on them.
bool CMurvexExApp::IsSettingsWriteLocked() {
    if (m_bClosing != 0 && m_cmdInfo.Has(L"/measure"))
        return true;
    if (m_cmdInfo.Has(L"/nowrite"))
        return true;
    // A value of -1 means the lock has not been read yet. The profile is asked once; later calls
    // use the member, which LoadSettingsBundle also sets to 1 without storing it.
    if (m_nRegLocked == -1) {
        if (m_tLockActivity != -1)
            m_tLockActivity = static_cast<std::int64_t>(mx::GetTickCount64());
        m_nRegLocked = GetProfileInt(L"Settings", L"RegLocked", 0);
    }
    return m_nRegLocked != 0;
}

void CMurvexExApp::SetSettingsWriteLock(bool lock) {
    // "/nowrite" keeps the store as it was, the lock's own values included.
    const bool mayWrite = !m_cmdInfo.Has(L"/nowrite");
    // The workspace is saved before m_nRegLocked changes, since SaveWorkspace does nothing once
    // the lock is on. Locking again while locked skips this step.
    if (lock && !IsSettingsWriteLocked()) {
        SaveWorkspace();
        if (mayWrite)
            CWinAppExReg::WriteProfileInt(L"Settings", L"bStartOK", 2);
    }
    // Goes straight to the base class: the locked writer would refuse, and a lock could then never
    // be stored as released.
    if (mayWrite)
        CWinAppExReg::WriteProfileInt(L"Settings", L"RegLocked", lock ? 1 : 0);
    m_nRegLocked = lock ? 1 : 0;
    if (m_tLockActivity != -1)
        m_tLockActivity = static_cast<std::int64_t>(mx::GetTickCount64());
    if (m_pFrame != nullptr)
        m_pFrame->RefreshAfterLockChange();
}

// True only while the program closes, with no shutdown request counted, writing unlocked, the
// frame idle and no measurement started in the current core.
bool CMurvexExApp::CanSaveState() {
    if (m_bClosing == 0 || m_nShutdownRequest != 0 || IsSettingsWriteLocked() || m_pFrame == nullptr ||
        m_pFrame->BusyCount() != 0)
        return false;
    CoreRecord* core = CurrentCore();
    CMxEngineExNS::CMxEngineExMeasureInterface* measure =
        core != nullptr ? core->framework.GetMeasure() : nullptr;
    // Having no current core or no measurement interface counts as not measuring.
    return measure == nullptr || !measure->IsStarted();
}

void CMurvexExApp::SaveWorkspace() {
    if (m_cmdInfo.Has(L"/measure") || IsSettingsWriteLocked())
        return;
    // The launcher is told of the busy time before the cores save and released from it afterwards.
    m_hLauncher.Send(LauncherLink::kBusy, 1);
    for (const auto& core : m_cores)
        core->settings.MakeSave();
    m_hLauncher.Send(LauncherLink::kBusy, 0);
    CloseSectionKeys();
}

bool CMurvexExApp::DeleteRegistryTree(const std::wstring& key) {
    // A key that was not there to begin with counts as deleted, so the result tells whether the
    // key is gone.
    return Store().DeleteKey(key) || !Store().KeyExists(key);
}

void CMurvexExApp::ResetLayout() {
    // Raised first so that CanSaveState refuses from here on and the old layout is not saved over
    // the reset.
    ++m_nShutdownRequest;
    ResetSavedLayout(nullptr);
    Restart(true);
}

void CMurvexExApp::WriteEventLog(int core, mx::EventType type, const std::wstring& text) {
    const std::wstring title = m_pDoc != nullptr ? m_pDoc->GetTitle() : std::wstring();
    // The number is shown counting from 1, so core 0 appears as "(core 1)" and the -1 used for the
    // whole program as "(core 0)".
    std::wstring line = title.empty()
                            ? mx::FormatCW(L"(core %d) [%ls]", core + 1, text.c_str())
                            : mx::FormatCW(L"(core %d) {%ls} [%ls]", core + 1, title.c_str(), text.c_str());
    // Line breaks become spaces so that one event stays one line in the log.
    std::replace(line.begin(), line.end(), L'\n', L' ');
    // The line goes to the current core's log, whichever core the number names; without a current
    // core only the event report below gets it.
    if (CoreRecord* current = CurrentCore(); current != nullptr)
        if (const std::shared_ptr<CMxLogStorage> log = current->Log())
            log->Write(line);
    ReportEvent(line, type, EventSource());
}

void CMurvexExApp::WriteRequestLine(const char* kind, const char* file, int line) {
    CoreRecord* current = CurrentCore();
    if (const std::shared_ptr<CMxLogStorage> log = current != nullptr ? current->Log() : nullptr)
        log->Write(mx::FormatCW(L"[%s REQUEST] file=%s ln=%d", kind, file, line));
}
