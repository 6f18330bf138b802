// The framework's window and menu events in the main frame: panes that follow framework flags, menu
// rebuilds, database reloads, the framework's close request, and the reactions before and after each
// framework command (splash screen, languages, tabs, the settings file dialogs).
#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/CMurvexExView.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/window/FileDialog.h"
#include "platform/window/WindowSystem.h"

namespace {

// Turns the framework's variable changes and menu events into window work on the GUI thread.
// OnNewVar filters the ids and posts them to the frame when it is called from another thread.
// OnFrameworkEvent then updates panes, starts a timer, counts reload requests for Housekeeping, or
// unpacks a menu event for OnFrameworkMenu. That method picks its reaction by command range and
// phase, and for the settings commands it opens the file dialogs that save or load the bundle.
constexpr int kFirstDefaults = 44400, kLastDefaults = 44499;
constexpr int kFirstVideoDevice = 44900, kLastVideoDevice = 44999;
constexpr int kFirstAudioDevice = 44625, kLastAudioDevice = 44634;
constexpr int kFirstLanguage = 44100, kLastLanguage = 44119;
constexpr int kFirstTab = 44800, kLastTab = 44899;
constexpr int kStopVideo = 44037, kVideoFile = 44038, kAnyCamera = 44040;
constexpr int kResetView = 44740;
constexpr int kSaveSettings = 44002, kLoadSettings = 44003;
constexpr int kMeasurement = 44364;
constexpr unsigned kTitleDelayMs = 500;
constexpr const wchar_t* kSettingsFilter = L"Settings (*.xml)|*.xml|";

// Both ends belong to the range.
bool In(int id, int first, int last) {
    return id >= first && id <= last;
}

} // namespace

void CMurvexExFrame::OnNewVar(int id, int index) {
    // This list and the switch in OnFrameworkEvent must agree. An id let through here without a
    // case there falls into the default branch and counts as a menu reload request.
    const bool handled = id == MX_INFO_WND_HIST || id == MX_INFO_WND_GRAPHS || id == MX_INFO_WND_LDW ||
                         id == MX_INFO_MENU || id == MX_INFO_CLOSE_RQST || In(id, 44200, 44203);
    if (!handled)
        return;
    // Engine and framework threads announce events too: what follows is window work.
    if (mx::IsGuiThread())
        OnFrameworkEvent(id, index);
    else
        mx::PostMessage(Handle(), kFrameworkEvent, static_cast<mx::WPARAM>(id),
                        static_cast<mx::LPARAM>(index));
}

void CMurvexExFrame::OnFrameworkEvent(int id, int index) {
    switch (id) {
    case MX_INFO_WND_HIST:
        ShowPaneFromVariable(panes_.PaneWithRole(CMurvexExPropPack::Role::Histogram), id, true);
        break;
    case MX_INFO_WND_GRAPHS:
        ShowPaneFromVariable(panes_.PaneWithRole(CMurvexExPropPack::Role::Graph), id, true);
        break;
    case MX_INFO_WND_LDW:
        // OnTimer reads the id back from this slot when the timer fires, so it is stored before
        // the timer is started.
        timerVariables_[kLdPaneTimer] = id;
        SetTimer(kLdPaneTimer, 500);
        break;
    case MX_INFO_MENU:
        // One int carries two 16-bit values: the command in the low half and the phase in the high
        // half. For example, 0x1AC44 gives command 44100 and phase 1. The second mask also removes
        // sign bits that the shift brings in.
        OnFrameworkMenu(index & 0xFFFF, (index >> 16) & 0xFFFF);
        break;
    case MX_INFO_CLOSE_RQST:
        if (CoreRecord* current = app_.CurrentCore())
            current->host.OnCloseRequest();
        app_.HaltCores();
        break;
    case 44203:
        // Requests are only counted here. Housekeeping answers any number of them with a single
        // reload and sets the counter back to 0.
        ++databaseRequests_;
        break;
    default:
        ++menuRequests_; // 44200, 44201, 44202
        break;
    }
}

void CMurvexExFrame::ShowPaneFromVariable(CPropertiesWndBase* pane, int id, bool delay) {
    CoreRecord* current = app_.CurrentCore();
    if (pane == nullptr || pane->Handle() == nullptr || current == nullptr)
        return;
    // The value is read now, not taken from the event, so a call that arrives late through a
    // posted message or the timer still applies the latest state.
    const bool shown = current->framework.GetVar(id, 0, mx::VT_INT, 1).intVal() != 0;
    ShowPane(pane, shown, delay, false);
    LayOutFrame();
}

void CMurvexExFrame::OnFrameworkMenu(int command, int phase) {
    if (In(command, kFirstDefaults, kLastDefaults)) {
        // Phase 1 undoes what the other branch set up, in reverse order: the panes are refreshed
        // first, then frames are no longer skipped, and the splash screen closes last.
        if (phase == 1) {
            panes_.RefreshPanes();
            app_.SkipFrames(false);
            app_.CloseSplash();
        } else {
            app_.ShowSplash();
            app_.SkipFrames(true);
        }
    }
    // This test stands apart from the chain below, so a video device command both reloads the menu
    // here and updates the title there.
    if ((In(command, kFirstVideoDevice, kLastVideoDevice) ||
         In(command, kFirstAudioDevice, kLastAudioDevice)) &&
        phase >= 1)
        menu_.Reload();

    if (In(command, kFirstLanguage, kLastLanguage)) {
        // Phase 0 changes nothing; the rebuilding waits for a later phase.
        if (phase == 0)
            return;
        // The menu is hidden while its texts and the panes are rebuilt. The last step shows it
        // again, unless its bar hides itself automatically.
        menu_.Show(false);
        menu_.Reload();
        panes_.RebuildPanes();
        if (CMurvexExOverview* overview = CMurvexExOverview::Instance())
            overview->SetFrameCaptionText();
        for (CMurvexExToolBar* bar : {standard_.get(), second_.get()})
            if (bar != nullptr)
                bar->UpdateToolTips();
        // Every core speaks the same language.
        const int current = app_.CurrentCoreIndex();
        for (const auto& core : app_.m_cores)
            if (core->index != current)
                core->framework.OnMenu(menu_.OriginalId(command));
        menu_.Show(!menu_.Bar() || !menu_.Bar()->IsAutoHide());
    } else if (In(command, kFirstTab, kLastTab)) {
        // The offset from the first id is the zero-based page: 44803 means page 3, which exists
        // only if there are at least four pages. Other offsets are ignored.
        if (phase == 1 && view_ && view_->Tabs() != nullptr &&
            command - kFirstTab < view_->Tabs()->PageCount())
            view_->ActivateTab(command - kFirstTab, true);
    } else if (In(command, kFirstVideoDevice, kLastVideoDevice) || command == kStopVideo ||
               command == kVideoFile || command == kAnyCamera) {
        if (app_.m_pDoc != nullptr)
            app_.m_pDoc->UpdateTitle(kTitleDelayMs);
    } else if (command == kResetView) {
        app_.ResetLayout();
    } else if (command == kSaveSettings) {
        // Only phase 1 opens the dialog, so a command announced in several phases asks for a file
        // once.
        if (phase == 1)
            SaveSettingsToFile();
    } else if (command == kLoadSettings) {
        if (phase == 1)
            LoadSettingsFromFile();
    } else if (command == kMeasurement) {
        // The pane is not opened here. When the timer fires, OnTimer shows it only if it is still
        // hidden and simple mode is off.
        SetTimer(kMeasurePaneTimer, 250);
    }
}

void CMurvexExFrame::SaveSettingsToFile() {
    const std::optional<std::wstring> file =
        mx::ShowFileDialog(mx::FileDialogKind::Save, kSettingsFilter,
                           mx::OFN_OVERWRITEPROMPT | mx::OFN_HIDEREADONLY | mx::OFN_EXPLORER, this,
                           GetProgramFolder() + L"defaults\\", L"xml");
    if (!file)
        return;
    app_.m_hLauncher.Send(LauncherLink::kBusy, 1);
    app_.CloseSectionKeys();
    // The bundle text is returned even if writing the file failed, so the stored engine state is
    // still brought up to date.
    const std::string bundle = SaveSettingsBundle(*file);
    // The extra byte stores the terminating zero, where LoadSavedEngineState stops reading.
    app_.WriteProfileBinary(L"Settings0", L"engineState", bundle.c_str(),
                            static_cast<mx::UINT>(bundle.size() + 1));
    app_.CloseSectionKeys();
}

void CMurvexExFrame::LoadSettingsFromFile() {
    // No value means the dialog gave no file, and the current settings stay as they are.
    const std::optional<std::wstring> file =
        mx::ShowFileDialog(mx::FileDialogKind::Open, kSettingsFilter,
                           mx::OFN_FILEMUSTEXIST | mx::OFN_HIDEREADONLY | mx::OFN_EXPLORER, this,
                           GetProgramFolder() + L"defaults\\", L"xml");
    if (!file)
        return;
    app_.LoadSettingsBundle(*file, true, true);
    app_.CloseSectionKeys();
}
