// The engine cores of the program: made one after the other (split cores as children of core 0), the current
// core, the variable events the application object follows, pausing, halting and the orderly stop.
#include <algorithm>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CMxHTTPStorage.h"
#include "platform/base/Clock.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/window/WindowSystem.h"

namespace {

// Stores the value as VT_INT, the type GetInt asks for, so both helpers agree on how a core's
// variable is held.
void PutInt(CoreRecord& core, int id, int value) {
    core.framework.PutVar(id, 0, mx::Variant::Int(mx::VT_INT, value), 1);
}

int GetInt(CoreRecord& core, int id) {
    return core.framework.GetVar(id, 0, mx::VT_INT, 1).intVal();
}

} // namespace

// Adds only the cores that are still lacking up to count; existing records stay as they are. A
// negative count leaves the choice to the command line and the profile.
void CMurvexExApp::CreateCores(int count) {
    int split = m_cmdInfo.Find(L"/split", 1) ? static_cast<int>(m_cmdInfo.Number(L"/split")) : 1;
    split = std::clamp(split, 1, kMaxCores);
    const int gpu = static_cast<int>(m_cmdInfo.Number(L"/gpu"));
    // With a split of 4 a negative count becomes 4 and the profile is not read; without a split
    // the stored number is used, held within 1 to kMaxCores so that a stored 0 still gives one
    // core.
    if (count < 0)
        count = split >= 2 ? split : std::clamp(GetProfileInt(L"Settings", L"cores", 1), 1, kMaxCores);
    count = std::min(count, kMaxCores);
    std::wstring name, version;
    for (int i = static_cast<int>(m_cores.size()); i < count; ++i) {
        auto core = std::make_unique<CoreRecord>(i, gpu);
        // Core 0 is already in m_cores when i is 1 or more, because each pass appends its record
        // before the next begins.
        if (i > 0 && split > 1)
            core->framework.SetParent(&m_cores[0]->framework);
        PutInt(*core, MX_INFO_CORE_ID, i);
        // The record is not in m_cores yet, hence the + 1: core 2 is made while two records exist
        // and is told 3.
        PutInt(*core, MX_INFO_CORE_USE, static_cast<int>(m_cores.size()) + 1);
        GetVersionText(name, version);
        core->host.SetCore(i, std::make_shared<CMxEngineExSupport>(i));
        core->host.Connect(&core->framework);
        core->settings.SetCore(i);
        core->settings.Connect(&core->framework);
        core->database.SetCore(i);
        core->database.Connect(&core->framework);

        core->ftp = std::make_shared<CMxFTPStorage>(&core->framework);
        core->ftp->Listen();
        core->camera = std::make_shared<CVideoCheck>(i);
        core->userVars = std::make_shared<CUserVar>(i);
        core->log = std::make_shared<CMxLogStorage>(i, &core->framework);
        core->framework.PutVar(MX_VAR_APP_VER, 0, mx::Variant::Text(version), 1);

        // The pointer stays good after the move, since only the ownership passes to m_cores and
        // the record itself does not change its address.
        CoreRecord* made = core.get();
        m_cores.push_back(std::move(core));
        // Only a single core becomes current here. With a count of 2 or more m_pCore is left
        // alone, and CurrentCoreIndex() gives -1 until a core is selected.
        if (count == 1 && m_pCore == nullptr)
            m_pCore = made;
        made->questions = std::make_shared<CUserQText>(i, &made->framework);
    }
}

int CMurvexExApp::CurrentCoreIndex() const {
    const CoreRecord* core = m_pCore.load();
    return core != nullptr ? core->index : -1;
}

bool CMurvexExApp::SetCurrentCore(int index) {
    if (index < 0 || index >= static_cast<int>(m_cores.size()))
        return false;
    // Choosing the core that is already current succeeds without refreshing the shell.
    if (index == CurrentCoreIndex())
        return true;
    // Set before the shell is told, because the tabs, menu and panes below are updated for
    // whatever core is current by then.
    m_pCore = m_cores[static_cast<std::size_t>(index)].get();
    // The shell's panes and windows follow the core.
    if (m_pView != nullptr)
        m_pView->UpdateTabs();
    if (m_pFrame != nullptr) {
        m_pFrame->Panes().UpdatePanes();
        m_pFrame->Menu().Reload();
        // The panes read their values of the new current core.
        m_pFrame->Panes().RefreshPanes();
    }
    return true;
}

// Events that arrive while the program closes are dropped, so they neither write to the profile
// nor touch the panes.
void CMurvexExApp::OnNewVar(int id, int) {
    if (m_bClosing != 0)
        return;
    CoreRecord* current = CurrentCore();
    if (id == MX_INFO_CORE_USE && m_pDoc != nullptr && current != nullptr) {
        // With 2 cores running and the variable set to 4, the profile gets 4 and m_bRestartAtExit
        // makes ExitInstance start a new copy, which can then create four.
        const int used = GetInt(*current, MX_INFO_CORE_USE);
        WriteProfileInt(L"Settings", L"cores", used);
        // Takes effect at the next start; the frame offers to restart now.
        if (used != static_cast<int>(m_cores.size()))
            m_bRestartAtExit = 1;
    }
    // The event may come from another thread, and the panes are refreshed only on the GUI thread.
    if (id == MX_INFO_GRAPH_HIDE_ALL && m_pFrame != nullptr && mx::IsGuiThread())
        m_pFrame->Panes().RefreshPanes();
    if (current != nullptr && id == CurrentHttpStorageUrlId() && m_nSettingsReady != 0)
        SaveHttpStorageUrl(current->index);
    // A change to the lock settings counts as activity and restarts the idle time. A value of -1
    // means that no time is being kept, and it is left so.
    if (id == MX_INFO_LOCK_PWD || id == MX_INFO_LOCK_PWD1 || id == MX_INFO_LOCK_PWD_TIMEOUT) {
        if (m_tLockActivity != -1)
            m_tLockActivity = static_cast<std::int64_t>(mx::GetTickCount64());
    }
}

// Switches skipping for all started cores first, waits once for half a second, and then
// synchronizes each of them, so the wait does not grow with the number of cores.
void CMurvexExApp::SkipFrames(bool on) {
    for (const auto& core : m_cores) {
        if (core->started == 0)
            continue;
        PutInt(*core, MX_FILTER_SKIP, on ? 1 : 0);
        if (on)
            core->host.PutImg0();
    }
    mx::Sleep(500);
    for (const auto& core : m_cores)
        if (core->started != 0)
            core->host.Sync();
}

// Unlike SkipFrames this also reaches cores that were not started; only those that have an engine
// are synchronized, after both requests are set.
void CMurvexExApp::HaltCores() {
    for (const auto& core : m_cores) {
        PutInt(*core, MX_VAR_STOP_RQST, 1);
        PutInt(*core, MX_FILTER_SKIP, 1);
        if (core->framework.GetEngine() != nullptr)
            core->host.Sync();
    }
}

void CMurvexExApp::StopCores() {
    AcquireInstanceMutex(true);
    m_hLauncher.Send(LauncherLink::kLeave, 0);
    HaltCores();
    // A repeated call still takes the mutex, tells the launcher and halts the cores, but the
    // teardown below runs once.
    if (m_bCoresStopped)
        return;
    mx::StopSound();
    if (m_pView != nullptr && mx::IsGuiThread())
        m_pView->RemoveAllTabs();
    if (mx::IsGuiThread())
        CMurvexExOverview::Close();
    for (const auto& core : m_cores) {
        if (core->started == 0)
            continue;
        // The storage address and the FTP settings are saved while the core's objects still exist;
        // after the resets below there would be nothing to read them from.
        SaveHttpStorageUrl(core->index);
        if (core->ftp)
            core->ftp->SaveRegistrySettings();
        // The framework stops before the FTP storage and the log are let go, as both were made
        // with a pointer to it.
        core->framework.Stop();
        core->ftp.reset();
        core->log.store(nullptr);
        core->camera.reset();
    }
    m_bCoresStopped = true;
    // The orderly stop that the start counter looks for. Past the settings lock, which a measurement run
    // sets while it closes: its clean stop must count as one, or three such runs would read as failed starts.
    if (!m_cmdInfo.Has(L"/nowrite"))
        CWinAppExReg::WriteProfileInt(L"Settings", L"bStartOK", 2);
    CloseSectionKeys();
}

// Opens the file in the given core without making it current. An index outside the range gives 0.
int CMurvexExApp::OpenDocumentInCore(int index, const std::wstring& file) {
    if (index < 0 || index >= static_cast<int>(m_cores.size()))
        return 0;
    CoreRecord& core = *m_cores[static_cast<std::size_t>(index)];
    // The local shared pointer keeps the log alive during the write, even if StopCores clears the
    // record's own pointer meanwhile.
    if (const std::shared_ptr<CMxLogStorage> log = core.Log())
        log->Write(L"OPEN\t" + file);
    return core.framework.OpenDocument(file.c_str());
}
