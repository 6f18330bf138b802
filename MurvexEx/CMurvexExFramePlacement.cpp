// The main frame's placement and docking layout, and the settings bundle of all cores: saved at a close that
// saves and by the settings file commands, and applied at the start.
#include <pugixml.hpp>

#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CrashHandler.h"
#include "MurvexEx/TextConversion.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/TopLevel.h"
#include "platform/window/WindowSystem.h"

namespace {

// The framework's settings text of one core fills at most this buffer.
constexpr std::size_t kCoreSettingsBytes = 8388608;
constexpr mx::UINT kShowTimerMs = 1000;

std::string CoreSettingsText(CoreRecord& core) {
    std::vector<char> buffer(kCoreSettingsBytes, '\0');
    core.settings.SaveSettings(buffer.data(), nullptr, true);
    buffer.back() = '\0';
    return buffer.data();
}

} // namespace

void CMurvexExFrame::SavePlacement(bool force) {
    if (Handle() == nullptr)
        return;
    if (!force && (restoring_ != 0 || app_.IsSettingsWriteLocked() || app_.m_bClosing != 0 ||
                   app_.m_nShutdownRequest != 0))
        return;
    const bool maximized = mx::IsTopLevelMaximized(*this);
    app_.WriteProfileInt(L"Frame", L"frame_max", maximized ? static_cast<int>(mx::WS_MAXIMIZE) : 0);
    if (!maximized) {
        // A maximised frame keeps the normal rectangle it had before.
        const mx::RECT rect = mx::GetTopLevelRect(*this);
        app_.WriteProfileInt(L"Frame", L"frame_x", rect.left);
        app_.WriteProfileInt(L"Frame", L"frame_y", rect.top);
        app_.WriteProfileInt(L"Frame", L"frame_cx", rect.right - rect.left);
        app_.WriteProfileInt(L"Frame", L"frame_cy", rect.bottom - rect.top);
    }
    app_.CloseSectionKeys();
}

void CMurvexExFrame::RestorePlacement() {
    ++restoring_;
    const mx::RECT current = mx::GetTopLevelRect(*this);
    const int x = app_.GetProfileInt(L"Frame", L"frame_x", current.left);
    const int y = app_.GetProfileInt(L"Frame", L"frame_y", current.top);
    const int cx = app_.GetProfileInt(L"Frame", L"frame_cx", 0);
    const int cy = app_.GetProfileInt(L"Frame", L"frame_cy", 0);
    // In the registry a placement never saved is not restored at all; the profile file reads it as -1.
    const int missing = app_.HasRegistryKey() ? INT_MIN : -1;
    const int maximized = app_.GetProfileInt(L"Frame", L"frame_max", missing);
    if (maximized != INT_MIN && maximized != -1) {
        const mx::RECT screen = mx::GetDesktopMetrics().virtualScreen;
        if (IsPlacementValid(x, y, cx, cy, screen.right - screen.left, screen.bottom - screen.top))
            mx::MoveTopLevel(*this, {x, y, x + cx, y + cy});
        SetTimer(maximized != 0 ? kMaximizeTimer : kNormalTimer, kShowTimerMs);
    }
    --restoring_;
}

void CMurvexExFrame::SaveDockingState() {
    app_.m_hLauncher.Send(LauncherLink::kBusy, 1);
    if (dock_) {
        app_.WriteProfileString(L"Docking", L"Perspective", dock_->SavePerspective().c_str());
        // Each pane keeps its own state beside the layout (a member of a tab group is not named in it).
        for (CPropertiesWndBase* pane : panes_.Panes()) {
            const std::wstring state = pane->SaveState(*dock_);
            if (!state.empty())
                app_.WriteProfileString(L"Docking", (L"Pane-" + pane->IdText()).c_str(), state.c_str());
        }
    }
    app_.SaveWorkspace();
    app_.CloseSectionKeys();
}

void CMurvexExFrame::ReloadDockingLayout() {
    ++app_.m_nRestoringState;
    app_.m_hLauncher.Send(LauncherLink::kBusy, 1);
    const std::wstring perspective = app_.GetProfileString(L"Docking", L"Perspective", L"");
    if (dock_ && !perspective.empty())
        dock_->LoadPerspective(perspective);
    if (dock_)
        for (CPropertiesWndBase* pane : panes_.Panes()) {
            const std::wstring state =
                app_.GetProfileString(L"Docking", (L"Pane-" + pane->IdText()).c_str(), L"");
            if (!state.empty())
                pane->LoadState(*dock_, state);
        }
    menu_.Reload();
    for (CPropertiesWndBase* pane : panes_.Panes())
        ShowPane(pane, pane->IsVisibleFlag(), false, false);
    LayOutFrame();
    if (view_)
        view_->UpdateTabs();
    if (CMurvexExOverview* overview = CMurvexExOverview::Instance())
        overview->ArrangeTiles();
    app_.CloseSectionKeys();
    --app_.m_nRestoringState;
}

void CMurvexExFrame::RequestDockingReload() {
    if (mx::IsGuiThread())
        ReloadDockingLayout();
    else
        mx::PostMessage(Handle(), kReloadDocking);
}

bool CMurvexExFrame::ShowPane(CPropertiesWndBase* pane, bool show, bool delay, bool activate) {
    if (pane == nullptr || !view_ || view_->Tabs() == nullptr)
        return false;
    // A pane in a tab shows with its tab; a docked pane leaves the tabs (and so the current core) as they
    // are.
    const int tab = view_->FindTab(*pane);
    if (tab >= 0 && !view_->ActivateTab(tab, show))
        return false;
    pane->SetVisibleFlag(show);
    if (dock_ && dock_->HasPane(pane->IdText())) {
        dock_->ShowPane(pane->IdText(), show);
        // A delayed show lays the frame out once the messages waiting now are handled, so that panes
        // shown and hidden in one go (a core's window variables) move the others once.
        if (!delay) {
            dock_->Update();
        } else if (!layoutPending_) {
            layoutPending_ = true;
            mx::PostMessage(Handle(), kDeferredLayout);
        }
    } else {
        pane->Show(show ? mx::SW_SHOWNOACTIVATE : mx::SW_HIDE);
    }
    if (show && activate)
        pane->SetFocus();
    return true;
}

std::string CMurvexExFrame::SaveSettingsBundle(const std::wstring& file) {
    SaveDockingState();
    std::string text;
    if (app_.m_cores.size() == 1) {
        text = CoreSettingsText(*app_.m_cores[0]);
    } else {
        pugi::xml_document bundle;
        pugi::xml_node root = bundle.append_child("murvex");
        root.append_attribute("cores") = static_cast<long long>(app_.m_cores.size());
        for (const auto& core : app_.m_cores) {
            app_.m_hLauncher.Send(LauncherLink::kBusy, 1);
            pugi::xml_document settings;
            // A core whose settings do not read as XML is left out; the others are kept.
            if (!settings.load_string(CoreSettingsText(*core).c_str()) || !settings.first_child())
                continue;
            pugi::xml_node copy = root.append_copy(settings.first_child());
            if (copy.type() == pugi::node_element) {
                copy.set_name("core");
                copy.append_attribute("id") = core->index;
            }
        }
        text = XmlDocumentToString(bundle);
    }
    if (!file.empty()) {
        std::ofstream out(mx::ToFsPath(file), std::ios::binary | std::ios::trunc);
        if (out && !out.write(text.data(), static_cast<std::streamsize>(text.size())))
            mx::MessageBox(this, L"The settings could not be written to " + file + L".",
                           LanguageText(L"STR_FRAME_CAPTION"), mx::MB_OK | mx::MB_ICONERROR);
    }
    SavePlacement(false);
    app_.CloseSectionKeys();
    return text;
}

void CMurvexExFrame::LoadWorkspace() {
    if (!app_.m_cmdInfo.Has(L"/load_config")) {
        LoadSavedEngineState();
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

void CMurvexExFrame::LoadSavedEngineState() {
    ++app_.m_nRestoringState;
    std::vector<std::uint8_t> data;
    CoreRecord* current = app_.CurrentCore();
    if (app_.GetProfileBinary(L"Settings0", L"engineState", data) && !data.empty() && current != nullptr) {
        const std::string text(data.begin(), std::find(data.begin(), data.end(), '\0'));
        // A stored state that is no settings text is not applied: the saved layout stays as it is too.
        pugi::xml_document check;
        if (check.load_string(text.c_str()) && check.document_element()) {
            const std::wstring root = L"SOFTWARE\\" + app_.m_strRegBase + L"\\MurvexEx\\";
            app_.DeleteRegistryTree(root + L"Docking");
            app_.DeleteRegistryTree(root + L"Workspace");
            current->settings.LoadSettings(text.c_str(), nullptr, L"engine");
            app_.CloseSectionKeys();
        } else {
            app_.WriteEventLog(current->index, mx::EventType::Warning,
                               L"the saved engine state does not read as settings");
        }
    }
    RestorePlacement();
    --app_.m_nRestoringState;
}
