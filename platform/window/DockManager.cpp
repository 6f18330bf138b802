// The docking layout: a wxAuiManager over the frame's window on the display, strips along the sides headless.
#include "platform/window/DockManager.h"

#include <wx/aui/framemanager.h>
#include <wx/frame.h>

#include <algorithm>
#include <cwchar>

#include "platform/base/Text.h"
#include "platform/window/NativeOwner.h"

namespace mx {
namespace {

// Saved layouts separate their fields with ";", "=" and "|": names keep to letters, digits and "_".
std::wstring PaneName(const std::wstring& name) {
    std::wstring safe = name;
    for (wchar_t& c : safe)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')))
            c = L'_';
    return safe;
}

constexpr wchar_t kHeadlessLayout[] = L"mxlayout1";

} // namespace

class DockManager::Native {
public:
    explicit Native(wxWindow* frame) { manager_.SetManagedWindow(frame); }
    ~Native() { manager_.UnInit(); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    wxAuiManager& Manager() { return manager_; }

    static wxAuiPaneInfo Describe(const PaneInfo& info) {
        wxAuiPaneInfo pane;
        pane.Name(wxString(info.name)).Caption(wxString(info.caption));
        // A toolbar is as large as its buttons.
        if (!info.toolbar)
            pane.BestSize(info.size.cx, info.size.cy);
        pane.TopDockable((info.allowedSides & kDockTop) != 0)
            .BottomDockable((info.allowedSides & kDockBottom) != 0)
            .LeftDockable((info.allowedSides & kDockLeft) != 0)
            .RightDockable((info.allowedSides & kDockRight) != 0);
        switch (info.side) {
        case kDockTop:
            pane.Top();
            break;
        case kDockBottom:
            pane.Bottom();
            break;
        case kDockRight:
            pane.Right();
            break;
        case kDockLeft:
            pane.Left();
            break;
        default:
            pane.Float()
                .FloatingPosition(info.floating.left, info.floating.top)
                .FloatingSize(info.floating.right - info.floating.left,
                              info.floating.bottom - info.floating.top);
            break;
        }
        if (info.toolbar)
            pane.ToolbarPane().Gripper(true).Resizable(false);
        pane.Show(info.shown);
        return pane;
    }

    // A member of a tab group takes the place of the group's first pane (the toolkit's docks stack the panes
    // of one place); a pane beside another docks in that pane's layer, on the side asked for or in a row of
    // its own beside it.
    void Relate(wxAuiPaneInfo& pane, const PaneInfo& info) {
        const bool tab = !info.tabOf.empty();
        const wxAuiPaneInfo& other = manager_.GetPane(wxString(PaneName(tab ? info.tabOf : info.besideOf)));
        if ((!tab && info.besideOf.empty()) || !other.IsOk())
            return;
        if (other.IsFloating()) {
            pane.Float().FloatingPosition(other.floating_pos).FloatingSize(other.floating_size);
            return;
        }
        pane.Dock().Layer(other.dock_layer);
        if (tab)
            pane.Direction(other.dock_direction).Row(other.dock_row).Position(other.dock_pos + 1);
        else if (info.besideSide == 0)
            pane.Direction(other.dock_direction).Row(other.dock_row + 1);
        else
            pane.Direction(Direction(info.besideSide));
    }

    static int Direction(unsigned side) {
        switch (side) {
        case kDockTop:
            return wxAUI_DOCK_TOP;
        case kDockBottom:
            return wxAUI_DOCK_BOTTOM;
        case kDockRight:
            return wxAUI_DOCK_RIGHT;
        default:
            return wxAUI_DOCK_LEFT;
        }
    }

    // What the user made of the pane.
    void Read(PaneInfo& info) {
        const wxAuiPaneInfo& pane = manager_.GetPane(wxString(info.name));
        if (!pane.IsOk())
            return;
        info.shown = pane.IsShown();
        if (pane.IsFloating()) {
            info.side = 0;
            return;
        }
        switch (pane.dock_direction) {
        case wxAUI_DOCK_TOP:
            info.side = kDockTop;
            break;
        case wxAUI_DOCK_BOTTOM:
            info.side = kDockBottom;
            break;
        case wxAUI_DOCK_RIGHT:
            info.side = kDockRight;
            break;
        case wxAUI_DOCK_LEFT:
            info.side = kDockLeft;
            break;
        default:
            break;
        }
    }

private:
    wxAuiManager manager_;
};

DockManager::DockManager(Window& frame) : frame_(frame) {
    if (wxWindow* native = NativeWindow(frame))
        native_ = std::make_unique<Native>(native);
}

DockManager::~DockManager() = default;

DockManager::Entry* DockManager::Find(const std::wstring& name) {
    const std::wstring safe = PaneName(name);
    const auto found =
        std::find_if(panes_.begin(), panes_.end(), [&](const Entry& e) { return e.info.name == safe; });
    return found != panes_.end() ? &*found : nullptr;
}

const DockManager::Entry* DockManager::Find(const std::wstring& name) const {
    return const_cast<DockManager*>(this)->Find(name);
}

void DockManager::SetCenter(Window& window) {
    center_ = &window;
    if (!native_)
        return;
    if (wxWindow* native = NativeWindow(window)) {
        FollowNativeLayout(window, true);
        native_->Manager().AddPane(native, wxAuiPaneInfo().Name("center").CenterPane().PaneBorder(false));
    }
}

bool DockManager::AddPane(Window& pane, PaneInfo info) {
    info.name = PaneName(info.name);
    info.tabOf = PaneName(info.tabOf);
    info.besideOf = PaneName(info.besideOf);
    if (info.name.empty() || Find(info.name) != nullptr)
        return false;
    if (native_) {
        wxWindow* native = NativeWindow(pane);
        if (native == nullptr)
            return false;
        FollowNativeLayout(pane, true);
        wxAuiPaneInfo described = Native::Describe(info);
        native_->Relate(described, info);
        native_->Manager().AddPane(native, described);
    }
    panes_.push_back({info, &pane, nullptr});
    return true;
}

bool DockManager::AddToolBar(ToolBar& bar, PaneInfo info) {
    info.name = PaneName(info.name);
    info.toolbar = true;
    if (info.name.empty() || Find(info.name) != nullptr)
        return false;
    if (native_) {
        if (bar.NativeBar() == nullptr)
            return false;
        native_->Manager().AddPane(bar.NativeBar(), Native::Describe(info));
    }
    panes_.push_back({info, nullptr, &bar});
    return true;
}

bool DockManager::RemovePane(const std::wstring& name) {
    Entry* entry = Find(name);
    if (entry == nullptr)
        return false;
    if (native_) {
        wxWindow* native = entry->bar != nullptr ? entry->bar->NativeBar() : NativeWindow(*entry->window);
        if (native != nullptr)
            native_->Manager().DetachPane(native);
    }
    panes_.erase(panes_.begin() + (entry - panes_.data()));
    return true;
}

bool DockManager::HasPane(const std::wstring& name) const {
    return Find(name) != nullptr;
}

bool DockManager::ShowPane(const std::wstring& name, bool show) {
    Entry* entry = Find(name);
    if (entry == nullptr)
        return false;
    entry->info.shown = show;
    if (entry->window != nullptr)
        entry->window->Show(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (native_)
        native_->Manager().GetPane(wxString(entry->info.name)).Show(show);
    return true;
}

bool DockManager::IsPaneShown(const std::wstring& name) const {
    const Entry* entry = Find(name);
    if (entry == nullptr)
        return false;
    if (native_) {
        const wxAuiPaneInfo& pane = native_->Manager().GetPane(wxString(entry->info.name));
        return pane.IsOk() && pane.IsShown();
    }
    return entry->info.shown;
}

std::vector<PaneInfo> DockManager::Panes() const {
    std::vector<PaneInfo> panes;
    for (const Entry& entry : panes_) {
        panes.push_back(entry.info);
        if (native_)
            native_->Read(panes.back());
    }
    return panes;
}

std::wstring DockManager::SavePerspective() const {
    if (native_)
        return native_->Manager().SavePerspective().ToStdWstring();
    std::wstring text = kHeadlessLayout;
    for (const Entry& entry : panes_)
        text += FormatCW(L"|name=%ls;side=%u;shown=%d", entry.info.name.c_str(), entry.info.side,
                         entry.info.shown ? 1 : 0);
    return text + L"|";
}

bool DockManager::LoadPerspective(const std::wstring& perspective) {
    if (native_) {
        if (!native_->Manager().LoadPerspective(wxString(perspective), false))
            return false;
        // The panes' windows follow what the layout shows.
        for (Entry& entry : panes_) {
            native_->Read(entry.info);
            if (entry.window != nullptr)
                entry.window->Show(entry.info.shown ? SW_SHOWNOACTIVATE : SW_HIDE);
        }
        return true;
    }
    const std::wstring header = std::wstring(kHeadlessLayout) + L"|";
    if (perspective.compare(0, header.size(), header) != 0)
        return false;
    std::size_t at = header.size();
    while (at < perspective.size()) {
        std::size_t end = perspective.find(L'|', at);
        if (end == std::wstring::npos)
            end = perspective.size();
        const std::wstring part = perspective.substr(at, end - at);
        at = end + 1;
        std::wstring name;
        unsigned side = 0;
        int shown = -1;
        wchar_t nameBuffer[128] = {};
        if (std::swscanf(part.c_str(), L"name=%127l[^;];side=%u;shown=%d", nameBuffer, &side, &shown) != 3)
            continue;
        name = nameBuffer;
        if (Entry* entry = Find(name)) {
            if (side == 0 || side == kDockTop || side == kDockBottom || side == kDockLeft ||
                side == kDockRight)
                entry->info.side = side;
            entry->info.shown = shown != 0;
            if (entry->window != nullptr)
                entry->window->Show(entry->info.shown ? SW_SHOWNOACTIVATE : SW_HIDE);
        }
    }
    return true;
}

void DockManager::Update() {
    if (native_) {
        native_->Manager().Update();
        return;
    }
    LayOutHeadless();
}

unsigned DockManager::HeadlessSide(const Entry& entry) const {
    if (!entry.info.besideOf.empty()) {
        if (entry.info.besideSide != 0)
            return entry.info.besideSide;
        if (const Entry* other = Find(entry.info.besideOf))
            return other->info.side;
    }
    return entry.info.side;
}

void DockManager::LayOutHeadless() {
    RECT free = frame_.ClientRect();
    std::vector<std::pair<std::wstring, RECT>> places;
    for (Entry& entry : panes_) {
        const unsigned side = HeadlessSide(entry);
        if (!entry.info.shown || side == 0 || !entry.info.tabOf.empty())
            continue;
        const SIZE want = entry.bar != nullptr
                              ? SIZE{entry.bar->ButtonSize().cx + 4, entry.bar->ButtonSize().cy + 4}
                              : entry.info.size;
        RECT place = free;
        switch (side) {
        case kDockTop:
            place.bottom = std::min(free.bottom, free.top + want.cy);
            free.top = place.bottom;
            break;
        case kDockBottom:
            place.top = std::max(free.top, free.bottom - want.cy);
            free.bottom = place.top;
            break;
        case kDockLeft:
            place.right = std::min(free.right, free.left + want.cx);
            free.left = place.right;
            break;
        default:
            place.left = std::max(free.left, free.right - want.cx);
            free.right = place.left;
            break;
        }
        if (entry.window != nullptr)
            entry.window->Move(place);
        places.emplace_back(entry.info.name, place);
    }
    // The members of a tab group share the place of its first pane.
    for (Entry& entry : panes_) {
        const std::wstring head = PaneName(entry.info.tabOf);
        const auto found =
            std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == head; });
        if (entry.info.shown && !head.empty() && found != places.end() && entry.window != nullptr)
            entry.window->Move(found->second);
    }
    if (center_ != nullptr && center_->Handle() != nullptr)
        center_->Move(free);
}

} // namespace mx
