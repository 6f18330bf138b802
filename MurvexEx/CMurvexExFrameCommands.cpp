// The main frame's commands and menu states: the commands it handles itself (window, view and help
// commands, simple mode, the settings lock, the person-ID question) and every other command of its menus and
// bars passed on to the current core's framework, with the framework's states for their items.
#include <filesystem>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDialogs.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/CMurvexExView.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/process/ShellOpen.h"
#include "platform/window/FolderDialog.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/WindowSystem.h"

namespace {

// Routes the frame's menu and bar commands and works out the state shown for each item.
// RegisterCommands ties ids to handlers and state callbacks. A command in the framework's ranges
// goes to OnCommandRange, which lets HandleOwnCommand act first and then hands the id to the
// current core's framework. Item states take the parallel path through OnUpdateCommandRange and
// ApplyCommandState. Repeated menu entries have ids of their own, so menu_.OriginalId must map an
// id back before it is compared or sent. Without a current core the framework's commands do
// nothing.
constexpr int kAppExit = 57665;
constexpr int kCustomize = 44058;
constexpr int kFirstLook = 44070, kLastLook = 44080;
constexpr int kFirstPrint = 57605, kLastPrint = 57609;
constexpr int kDatabaseFolder = 10056;
constexpr int kAbout = 41003;
constexpr int kHelp = 41004;
constexpr int kSimpleMode = 32866;
constexpr int kResetView = 44740;
constexpr int kSettingsLock = 1029;
constexpr int kOverview = 44339;
// This range also spans ids that RegisterCommands binds singly, such as kCustomize (44058),
// kOverview (44339) and kResetView (44740). Their own handlers are registered before the range.
constexpr int kFirstFramework = 44000, kLastFramework = 48000;
// The measurement commands show the person's pane when the shell keeps person information.
constexpr int kMeasurement = 44364, kMeasurement1 = 44365, kMeasurement2 = 44366;
constexpr int kUserInfo = 44374;
constexpr int kCpuLoad = 44379;
constexpr const wchar_t* kUserInfoPane = L"ID_INFO_WND_USERINFO";

} // namespace

void CMurvexExFrame::RegisterCommands() {
    mx::CommandMap& map = Commands();
    map.On(kCustomize, [this] { OnCustomize(); });
    map.OnRange(kFirstLook, kLastLook, [this](int id) { OnApplicationLook(id); });
    // The looks act as a radio group: an item is marked when its id equals the stored look, so at
    // most one id of the range is marked.
    map.OnUpdateRange(kFirstLook, kLastLook,
                      [this](mx::CommandUI& item) { item.checked = item.id == app_.m_nAppLook; });
    map.OnRange(kFirstPrint, kLastPrint, [this](int id) { OnCommandRange(id); });
    map.OnUpdateRange(kFirstPrint, kLastPrint, [this](mx::CommandUI& item) { OnUpdateCommandRange(item); });
    map.On(kDatabaseFolder, [this] { OnDatabaseFolder(); });
    map.OnUpdate(kDatabaseFolder,
                 [this](mx::CommandUI& item) { item.text = LanguageText(L"INFO_USER_DB_PATH"); });
    map.On(kAbout, [this] {
        CAboutDlg about;
        about.DoModal(this);
    });
    // The empty callback changes nothing, so the item keeps the text and state it arrives with.
    map.OnUpdate(kAbout, [](mx::CommandUI&) {});
    map.On(kHelp, [this] { OnHelp(); });
    // The help item goes away when manual.pdf is not a regular file. The error_code overload
    // reports a failed lookup as false instead of throwing, so a path that cannot be examined
    // removes the item as well.
    map.OnUpdate(kHelp, [](mx::CommandUI& item) {
        std::error_code error;
        item.remove =
            !std::filesystem::is_regular_file(mx::ToFsPath(GetProgramFolder() + L"manual.pdf"), error);
    });
    map.On(kSimpleMode, [this] { OnSimpleMode(); });
    map.OnUpdate(kSimpleMode, [this](mx::CommandUI& item) {
        item.checked = app_.GetProfileInt(L"Settings", L"bSimple", 0) != 0;
    });
    map.On(kResetView, [this] { app_.ResetLayout(); });
    map.OnUpdate(kResetView, [this](mx::CommandUI& item) { item.text = LanguageText(L"BUTTON_RESET"); });
    map.On(kSettingsLock, [this] { OnSettingsLock(); });
    map.OnUpdate(kSettingsLock, [this](mx::CommandUI& item) {
        item.text = LanguageText(L"MENU_SETTINGS_LOCK");
        item.checked = app_.IsSettingsWriteLocked();
    });
    map.On(kOverview, [this] {
        if (CMurvexExOverview::Instance() != nullptr)
            CMurvexExOverview::Close();
        else
            CMurvexExOverview::Open(app_, true);
    });
    // With fewer than two cores there is nothing to set side by side, so the item is removed.
    map.OnUpdate(kOverview, [this](mx::CommandUI& item) { item.remove = app_.m_cores.size() < 2; });
    map.OnRange(kFirstFramework, kLastFramework, [this](int id) { OnCommandRange(id); });
    map.OnUpdateRange(kFirstFramework, kLastFramework,
                      [this](mx::CommandUI& item) { OnUpdateCommandRange(item); });
    // The menu's entries that repeat a command carry ids of their own above the framework's range.
    map.OnRange(CMurvexExMenu::kDuplicateBase, 0xFFFF, [this](int id) { OnCommandRange(id); });
    map.OnUpdateRange(CMurvexExMenu::kDuplicateBase, 0xFFFF,
                      [this](mx::CommandUI& item) { OnUpdateCommandRange(item); });
}

bool CMurvexExFrame::OnCommand(int id) {
    if (id == kAppExit) {
        // The close that follows cannot be refused.
        app_.m_bClosing = -1;
        // Posted, not sent, so this handler returns before the close is processed. m_bClosing is
        // already nonzero by then, which makes OnTimer and the menu state updates return at once.
        mx::PostMessage(Handle(), mx::WM_CLOSE);
        return true;
    }
    return Window::OnCommand(id);
}

bool CMurvexExFrame::OnCommandRange(int id) {
    if (HandleOwnCommand(id))
        return true;
    CoreRecord* current = app_.CurrentCore();
    // The framework knows only the original ids, so a repeated entry's id is translated here. The
    // result tells the caller whether the framework took the command.
    return current != nullptr && current->framework.OnMenu(menu_.OriginalId(id));
}

// A false result does not mean that nothing was done. The measurement and person-information cases
// act and still return false, so that OnCommandRange forwards the same id to the framework. Only
// kCpuLoad returns true and ends the command here.
bool CMurvexExFrame::HandleOwnCommand(int id) {
    switch (menu_.OriginalId(id)) {
    case kMeasurement:
    case kMeasurement1:
    case kMeasurement2:
        // The pane follows the measurement commands only while person information is switched on.
        // Both flags are read before the call, so a hidden pane is shown and given the focus, and
        // a visible one is hidden.
        if (app_.GetProfileInt(L"Settings", L"userInfo", 0) != 0)
            if (CPropertiesWndBase* pane = panes_.FindPane(kUserInfoPane))
                ShowPane(pane, !pane->IsVisible(), false, !pane->IsVisible());
        return false;
    case kUserInfo: {
        const int userInfo = app_.GetProfileInt(L"Settings", L"userInfo", 0);
        // Zero becomes 1 and any other stored value becomes 0.
        app_.WriteProfileInt(L"Settings", L"userInfo", userInfo == 0 ? 1 : 0);
        // The pane is hidden whichever way the switch goes. When it was switched on, the next
        // measurement command brings the pane up.
        if (CPropertiesWndBase* pane = panes_.FindPane(kUserInfoPane))
            ShowPane(pane, false, false, false);
        // Switching either way clears the person fields of the current core. The loop includes
        // both ends and relies on the ids from MX_INFO_USERINFO_ID to MX_INFO_USERINFO_COMMENTS
        // being consecutive.
        if (CoreRecord* current = app_.CurrentCore())
            for (int variable = MX_INFO_USERINFO_ID; variable <= MX_INFO_USERINFO_COMMENTS; ++variable)
                current->framework.PutVar(variable, 0, mx::Variant::Text(L""), 1);
        LayOutFrame();
        return false;
    }
    // This item only displays a value, which OnUpdateCommandRange puts in its text, so choosing it
    // is swallowed here and does not reach the framework.
    case kCpuLoad:
        return true;
    default:
        return false;
    }
}

bool CMurvexExFrame::FrameworkMenuState(CoreRecord& core, int id, int& enable, int& check,
                                        std::wstring& text) {
    // The buffer starts zeroed, so if the framework writes no text the result is an empty string,
    // which ApplyCommandState reads as no text given. enable and check go in by reference, so the
    // caller's defaults stand where the framework leaves them alone.
    std::vector<wchar_t> buffer(256, L'\0');
    const bool known = core.framework.GetMenuState(id, enable, check, buffer.data());
    text = buffer.data();
    return known;
}

void CMurvexExFrame::OnUpdateCommandRange(mx::CommandUI& item) {
    CoreRecord* current = app_.CurrentCore();
    // Returning here leaves the item as it is. The framework is asked for a state only once it has
    // started and while no close is under way.
    if (app_.m_bClosing != 0 || current == nullptr || !current->framework.IsStarted())
        return;
    const int id = menu_.OriginalId(item.id);
    // An answer the framework does not give leaves the item enabled and unchecked.
    int enable = 1, check = 0;
    std::wstring text;
    if (id == kUserInfo) {
        check = app_.GetProfileInt(L"Settings", L"userInfo", 0) != 0 ? 1 : 0;
    } else if (id == kCpuLoad) {
        // Showing the item is what asks for the load measurement: Housekeeping starts the sampler
        // once this flag is set. A negative load means there is no value yet and the text stays
        // empty; a load of 37 gives "CPU:37%".
        app_.m_bCpuLoadRequested = true;
        if (const long long load = app_.m_nCpuLoad; load >= 0)
            text = mx::FormatCW(L"CPU:%lld%%", load);
    } else {
        FrameworkMenuState(*current, id, enable, check, text);
    }
    ApplyCommandState(item, enable, check, text);
}

void CMurvexExFrame::ApplyCommandState(mx::CommandUI& item, int enable, int check, const std::wstring& text) {
    // enable has three meanings: -1 removes the item, 0 disables it, and other values allow it.
    if (enable == -1) {
        item.remove = true;
        return;
    }
    // Even an item the framework allows stays disabled until the settings are ready.
    item.enabled = enable != 0 && app_.m_nSettingsReady != 0;
    // Only the lowest bit sets the mark, so check values 1 and 3 mark the item and 2 does not.
    // UpdatePopupChecks gives the next bit its use.
    item.checked = (check & 1) != 0;
    if (!text.empty()) {
        item.text = text;
        return;
    }
    // Without a text from the framework, the name comes from the current core's language table.
    // The index is looked up with the new mark, so item.checked must be set first. An index below
    // 1, no language or no entry keeps the item's present text.
    const int index = menu_.TextIndex(item.id, item.checked);
    CoreRecord* current = app_.CurrentCore();
    CMxEngineExNS::CMxEngineExLangInterface* language =
        current != nullptr ? current->framework.GetLang() : nullptr;
    if (index >= 1 && language != nullptr)
        if (const wchar_t* named = language->Get(index, nullptr))
            item.text = named;
}

// Marks a submenu in the popup when at least one command directly inside it reports both low check
// bits. Entries of deeper submenus are not looked at.
void CMurvexExFrame::UpdatePopupChecks(mx::Menu& popup) {
    CoreRecord* current = app_.CurrentCore();
    if (app_.m_bClosing != 0 || current == nullptr)
        return;
    for (std::size_t position = 0; position < popup.Count(); ++position) {
        mx::MenuItem& item = popup.Item(position);
        if (item.kind != mx::MenuItem::Kind::Popup)
            continue;
        // Only a first entry that still bears the literal English caption is renamed, so other
        // submenus keep their text.
        if (position == 0 && item.text == L"Toolbars")
            item.text = LanguageText(L"MENU_VIEW_TOOLBARS");
        bool marked = false;
        for (const mx::MenuItem& entry : item.popup->Items()) {
            if (entry.kind != mx::MenuItem::Kind::Command || entry.id == 0)
                continue;
            int enable = 0, check = 0;
            std::wstring text;
            FrameworkMenuState(*current, menu_.OriginalId(entry.id), enable, check, text);
            // An entry with check 3 marks its parent; an entry with check 1 is marked itself but
            // leaves the parent alone.
            marked = marked || (check & 3) == 3;
        }
        item.checked = marked;
    }
}

void CMurvexExFrame::OnSimpleMode() {
    const int simple = app_.GetProfileInt(L"Settings", L"bSimple", 0);
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileInt(L"Settings", L"bSimple", simple == 0 ? 1 : 0);
    // simple still holds the value from before the switch. If it was 0, simple mode begins and
    // only the always-shown panes stay; if it was nonzero, the mode ends and the panes come back.
    // Panes without a window are passed over.
    for (CPropertiesWndBase* pane : panes_.Panes())
        if (pane->Handle() != nullptr)
            ShowPane(pane, simple != 0 || panes_.IsAlwaysShown(*pane), false, false);
    if (standard_) {
        standard_->LoadFromXml(StandardToolBarFile());
        LayOutFrame();
    }
    LayOutFrame();
}

// Locking takes effect at once, while unlocking needs the password. Clearing MX_INFO_LOCK_PWD1
// when the lock is set makes the next unlock ask for it again. A failed check leaves the lock in
// place.
void CMurvexExFrame::OnSettingsLock() {
    if (!app_.IsSettingsWriteLocked()) {
        app_.SetSettingsWriteLock(true);
        if (CoreRecord* current = app_.CurrentCore())
            current->framework.PutVar(MX_INFO_LOCK_PWD1, 0, mx::Variant::Text(L""), 1);
        return;
    }
    if (CheckPassword(MX_INFO_LOCK_PWD_OK))
        app_.SetSettingsWriteLock(false);
}

void CMurvexExFrame::OnDatabaseFolder() {
    CoreRecord* current = app_.CurrentCore();
    if (current == nullptr)
        return;
    // The folder in use is offered as the starting point. Cancelling yields no value, and the
    // variable is then left untouched.
    const std::wstring folder = current->framework.GetVar(MX_INFO_PATH_DB, 0, mx::VT_BSTR, 1).bstrVal();
    if (const std::optional<std::wstring> chosen =
            mx::ShowFolderDialog(LanguageText(L"INFO_USER_DB_PATH"), folder, this))
        current->framework.PutVar(MX_INFO_PATH_DB, 0, mx::Variant::Text(*chosen), 1);
}

void CMurvexExFrame::OnApplicationLook(int id) {
    // The desktop draws the frame its own way: the look is kept for the next start and for the menu's mark.
    app_.m_nAppLook = id;
    RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
    app_.WriteProfileInt(L"Workspace", L"ApplicationLook", id);
}

void CMurvexExFrame::OnCustomize() {
    // The bars and panes, each with its mark; the chosen one is shown or hidden.
    if (!dock_)
        return;
    // Menu ids are positions in this copy plus one, which keeps 0 free for no choice. The third
    // pane gets id 3 and maps back to panes[2], so the list must not change between building the
    // menu and reading the answer.
    const std::vector<mx::PaneInfo> panes = dock_->Panes();
    mx::PopupMenu menu;
    for (std::size_t n = 0; n < panes.size(); ++n)
        menu.AppendItem(static_cast<int>(n) + 1, panes[n].caption.empty() ? panes[n].name : panes[n].caption,
                        dock_->IsPaneShown(panes[n].name));
    const mx::RECT place = WindowRect();
    const int chosen = menu.Track(mx::TPM_LEFTBUTTON, {place.left + 40, place.top + 40}, nullptr);
    if (chosen < 1 || chosen > static_cast<int>(panes.size()))
        return;
    const mx::PaneInfo& pane = panes[static_cast<std::size_t>(chosen - 1)];
    // The name is the pane's key; the caption serves only as the menu text.
    dock_->ShowPane(pane.name, !dock_->IsPaneShown(pane.name));
    LayOutFrame();
}

void CMurvexExFrame::OnHelp() {
    const std::wstring manual = GetProgramFolder() + L"manual.pdf";
    std::error_code error;
    // The file is tested again because it may have gone since the menu state was worked out.
    if (std::filesystem::is_regular_file(mx::ToFsPath(manual), error))
        mx::ShellOpen(L"open", manual);
}

// Returns 1 after a new database item has been requested, and 0 when there is no core, no database
// or the dialog was not confirmed.
int CMurvexExFrame::AskPersonId() {
    CoreRecord* current = app_.CurrentCore();
    CMxEngineExNS::CMxEngineExDatabaseInterface* database =
        current != nullptr ? current->framework.GetDB() : nullptr;
    if (database == nullptr)
        return 0;
    CUserIdDlg dialog;
    const int item = database->GetCurrentItem();
    // A negative index means no current item, and the dialog then opens without a prefilled ID.
    if (item >= 0)
        dialog.m_strID = current->framework.GetVar(MX_INFO_USER_DB, item, mx::VT_BSTR, 1).bstrVal();
    if (dialog.DoModal(this) != mx::IDOK)
        return 0;
    database->NewItem(dialog.m_strID.c_str());
    return 1;
}
