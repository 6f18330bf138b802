/*
 * Hosts the notebook of core windows and turns mouse actions on result images into framework
 * commands and variables. Tabs are built on first use with the core pages in front, because tab
 * indexes below the number of cores are taken as core indexes. Activating a tab comes back through
 * OnTabActivated, which switches the application's current core and then refreshes layout, labels
 * and title. Menus and double clicks ask the current core's host which result lies under a screen
 * point and act on that kind only.
 */
#include "MurvexEx/CMurvexExView.h"

#include <algorithm>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "platform/base/Text.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/WindowSystem.h"

namespace {

// The context menu of a result image: its kind and its entries (framework command, language key).
struct ResultMenu {
    int kind;
    std::vector<int> commands;
};
// Entry n of a command list is shown with kResultMenuTexts[n], so a list may hold at most three
// commands. Kinds are compared for equality, not as a mask.
const ResultMenu kResultMenus[] = {
    {1, {44303}},
    {256, {44304}},
    {0x100000, {44302}},
    {0x200000, {44301}},
    {2, {44317, 44318, 44319}},
    {4, {44311, 44312, 44313}},
    {8, {44305, 44306, 44307}},
    {16, {44323, 44324, 44325}},
    {32, {44329, 44330, 44331}},
    {512, {44320, 44321, 44322}},
    {1024, {44314, 44315, 44316}},
    {2048, {44308, 44309, 44310}},
    {4096, {44326, 44327, 44328}},
    {8192, {44332, 44333, 44334}},
};
const wchar_t* const kResultMenuTexts[] = {L"MENU_VIEW_MODE_SHOW", L"MENU_VIEW_MODE_AURA",
                                           L"MENU_VIEW_MODE_WHITEBG"};
// The thermal image's result kind.
constexpr int kThermalResult = 0x8000;
// The framework's command that resets the result computation.
constexpr int kResetResults = 44091;

// The key itself is the fallback when there is no core, no language interface or no translation,
// so a menu entry still gets a caption.
std::wstring LanguageText(CoreRecord* core, const wchar_t* key) {
    CMxEngineExNS::CMxEngineExLangInterface* language = core != nullptr ? core->framework.GetLang() : nullptr;
    const wchar_t* text = language != nullptr ? language->Get(key, nullptr) : nullptr;
    return text != nullptr ? text : key;
}

} // namespace

void CMurvexExView::TAB::OnNavigate(Navigate which) {
    const int last = PageCount() - 1;
    int index = GetActivePage();
    switch (which) {
    case Navigate::Back:
        --index;
        break;
    case Navigate::Forward:
        ++index;
        break;
    case Navigate::First:
        index = 0;
        break;
    case Navigate::Last:
        index = last;
        break;
    }
    // Stepping past either end stays on the end page: with three pages, Forward from index 2 gives
    // 3 and is clamped to 2. Without pages last is -1; the inner max keeps the upper bound at 0,
    // since clamp needs bounds in order.
    SetActivePage(std::clamp(index, 0, std::max(last, 0)));
}

void CMurvexExView::TAB::OnActivePageChanged(int index) {
    view_.OnTabActivated(index);
}

void CMurvexExView::TAB::OnPageRenamed(int index, const std::wstring& label) {
    view_.OnTabRenamed(index, label);
}

CMurvexExView::CMurvexExView(CMurvexExApp& app) : app_(app) {
    app_.m_pView = this;
    Listen();
}

CMurvexExView::~CMurvexExView() {
    StopListening();
    Destroy();
    // The pointer is cleared only if it still names this view, so a view registered later keeps
    // its place.
    if (app_.m_pView == this)
        app_.m_pView = nullptr;
}

std::wstring CMurvexExView::DefaultLabel(int core, int cores) {
    return cores == 1 ? std::wstring(L"MX") : mx::FormatCW(L"MX %d", core + 1);
}

void CMurvexExView::AddTabWindow(mx::Window* window, const std::wstring& label) {
    if (Handle() == nullptr)
        return;
    // Core pages are added only together with the control; later calls just append the given
    // window.
    if (tabs_.Handle() == nullptr) {
        if (!tabs_.Create(this, {0, 0, 0, 0}, 1))
            return;
        tabs_.SetTabsHiddenForOnePage(true);
        tabs_.SetRenameAllowed(true);
        const int cores = static_cast<int>(app_.m_cores.size());
        for (const auto& core : app_.m_cores)
            if (mx::Window* framework = mx::Window::FromHandle(core->framework.GetWindow())) {
                tabs_.AddPage(*framework, DefaultLabel(core->index, cores));
                framework->Show(mx::SW_SHOW);
            }
    }
    // A window without a label gets no tab, because both are required here.
    if (window != nullptr && !label.empty())
        tabs_.AddPage(*window, label);
    UpdateTabs();
}

void CMurvexExView::UpdateTabs() {
    // The counter stops recursion: a resize or page change caused by the work below can lead back
    // here, and that nested call returns at once.
    if (updating_ != 0 || Handle() == nullptr)
        return;
    ++updating_;
    const mx::RECT client = ClientRect();
    if (tabs_.Handle() != nullptr) {
        // The control keeps at least 16 x 16 even when the client area is empty.
        tabs_.Move({0, 0, std::max<mx::LONG>(client.right, 16), std::max<mx::LONG>(client.bottom, 16)});
        const int cores = static_cast<int>(app_.m_cores.size());
        // Only the core tabs are relabelled; tabs behind them keep the label they were added with.
        for (int i = 0; i < cores && i < tabs_.PageCount(); ++i)
            tabs_.SetPageLabel(i, app_.GetProfileString(L"Settings", mx::FormatCW(L"tabName%d", i).c_str(),
                                                        DefaultLabel(i, cores).c_str()));
    }
    if (app_.m_pFrame != nullptr)
        app_.m_pFrame->Panes().UpdatePanes();
    --updating_;
}

bool CMurvexExView::ActivateTab(int index, bool activate) {
    if (tabs_.Handle() == nullptr)
        return false;
    // With no pages this leaves -1, which the range test below rejects.
    if (index == -1)
        index = tabs_.PageCount() - 1;
    if (index < 0 || index >= tabs_.PageCount()) {
        UpdateTabs();
        return false;
    }
    if (activate)
        tabs_.SetActivePage(index);
    else if (index == tabs_.GetActivePage())
        tabs_.SetActivePage(0);
    UpdateTabs();
    return true;
}

int CMurvexExView::FindTab(const mx::Window& window) const {
    if (tabs_.Handle() == nullptr)
        return -1;
    // Walks from the window up through its parents, so a control nested deep inside a page finds
    // its tab just as the page window itself does.
    for (int n = 0; n < tabs_.PageCount(); ++n)
        for (const mx::Window* up = &window; up != nullptr; up = up->Parent())
            if (up == tabs_.Page(n))
                return n;
    return -1;
}

void CMurvexExView::OnInitialUpdate() {
    if (tabs_.Handle() == nullptr)
        AddTabWindow(nullptr);
    tabs_.SetActivePage(0);
    UpdateTabs();
}

void CMurvexExView::RemoveAllTabs() {
    if (tabs_.Handle() != nullptr)
        tabs_.RemoveAllPages();
}

void CMurvexExView::OnTabActivated(int index) {
    // Tabs beyond the cores leave the current core as it is, and the current core's own tab does
    // not set it again.
    if (index >= 0 && index < static_cast<int>(app_.m_cores.size()) && index != app_.CurrentCoreIndex())
        app_.SetCurrentCore(index);
    UpdateTabs();
    if (app_.m_pDoc != nullptr)
        app_.m_pDoc->UpdateTitle(0);
}

void CMurvexExView::OnTabRenamed(int index, const std::wstring& label) {
    if (index < 0 || index >= static_cast<int>(app_.m_cores.size()) || app_.IsSettingsWriteLocked())
        return;
    // Kept even before the start has completed: the operator named the tab.
    app_.WriteProfileString(L"Settings", mx::FormatCW(L"tabName%d", index).c_str(), label.c_str());
}

void CMurvexExView::OnSize(int, int) {
    UpdateTabs();
}

bool CMurvexExView::OnMouse(const mx::MouseEvent& event) {
    switch (event.action) {
    case mx::MouseAction::LeftDoubleClick:
        OnThermalDoubleClick(ClientToScreen(event.point));
        return false;
    case mx::MouseAction::LeftDown:
        // The command is sent, not posted, so the frame has handled it before this returns.
        if (app_.m_pFrame != nullptr)
            mx::SendMessage(app_.m_pFrame->Handle(), mx::WM_COMMAND, kResetResults);
        return false;
    case mx::MouseAction::RightUp:
        return true; // the view itself has no menu of its own
    default:
        return false;
    }
}

mx::LRESULT CMurvexExView::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    if (message != mx::WM_CONTEXTMENU)
        return Window::OnMessage(message, wParam, lParam);
    // The two halves of lParam are signed 16-bit screen coordinates. The casts to short keep
    // positions left of or above the primary monitor negative: 0xFFF6 becomes -10, not 65526.
    const mx::POINT screen{static_cast<short>(mx::LOWORD(static_cast<mx::WPARAM>(lParam))),
                           static_cast<short>(mx::HIWORD(static_cast<mx::WPARAM>(lParam)))};
    ShowResultMenu(screen);
    return 1;
}

void CMurvexExView::ShowResultMenu(mx::POINT screen) {
    CoreRecord* core = app_.CurrentCore();
    if (core == nullptr || app_.m_pFrame == nullptr)
        return;
    // 0 means that no result lies under the point. Kinds without an entry in the table, the
    // thermal image among them, show no menu either.
    const int kind = core->host.ResultKindAt(screen);
    const auto found = std::find_if(std::begin(kResultMenus), std::end(kResultMenus),
                                    [kind](const ResultMenu& menu) { return menu.kind == kind; });
    if (kind == 0 || found == std::end(kResultMenus))
        return;
    mx::PopupMenu menu;
    for (std::size_t n = 0; n < found->commands.size(); ++n)
        menu.AppendItem(found->commands[n], LanguageText(core, kResultMenuTexts[n]));
    menu.Track(mx::TPM_RIGHTBUTTON, screen, app_.m_pFrame);
}

void CMurvexExView::OnThermalDoubleClick(mx::POINT screen) {
    CoreRecord* core = app_.CurrentCore();
    mx::RECT region;
    // The region is fetched separately and can be gone by now, so its result is tested too.
    if (core == nullptr || core->host.ResultKindAt(screen) != kThermalResult ||
        !core->host.ResultRegion(kThermalResult, region))
        return;
    const float width = static_cast<float>(region.right - region.left);
    const float height = static_cast<float>(region.bottom - region.top);
    // Both are divisors below.
    if (width <= 0 || height <= 0)
        return;
    // The position is written as fractions of the image, the horizontal one at index 1 and the
    // vertical one at index 2. With left 100 and right 300, a click at x = 150 gives 50 / 200 =
    // 0.25.
    core->framework.PutVar(MX_VAR_THERMAL_POS, 0,
                           mx::Variant::Float(static_cast<float>(screen.x - region.left) / width), 1);
    // Vertical values count up from the bottom row. With top 50 and bottom 150, y = 149 gives 0
    // and y = 50 gives 99 / 100 = 0.99.
    core->framework.PutVar(MX_VAR_THERMAL_POS, 0,
                           mx::Variant::Float(static_cast<float>(region.bottom - screen.y - 1) / height), 2);
}
