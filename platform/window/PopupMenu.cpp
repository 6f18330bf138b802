// Popup menus: a wxMenu over the owner's native window on the display, an answered record without one.
#include "platform/window/PopupMenu.h"

#include <wx/menu.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// Both fields are guarded by lock. The choice stays in force until it is replaced, while shown
// gains one record for each menu tracked without a display, until TakePopupMenusShown empties it.
struct MenusShown {
    std::mutex lock;
    int choice = 0;
    std::vector<testing::PopupMenuShown> shown;
};

MenusShown& Shown() {
    static MenusShown menus;
    return menus;
}

int TrackOnDisplay(const std::vector<PopupMenu::Item>& items, POINT point, Window* owner) {
    wxWindow* native = NativeOwner(owner);
    if (native == nullptr)
        return 0;
    // The menu opens over the foreground window, as the desktop's own menus do.
    if (wxWindow* top = wxGetTopLevelParent(native))
        top->Raise();
    wxMenu menu;
    for (const PopupMenu::Item& item : items) {
        if (item.checked)
            menu.AppendCheckItem(item.id, wxString(item.text))->Check(true);
        else
            menu.Append(item.id, wxString(item.text));
    }
    // The point comes in screen coordinates and the toolkit takes client ones, so it is converted
    // first. The call returns once the menu has closed.
    const int chosen =
        native->GetPopupMenuSelectionFromUser(menu, native->ScreenToClient(wxPoint(point.x, point.y)));
    // Track takes 0 as "nothing chosen", so an item with the id 0 cannot be told from a dismissed
    // menu.
    return chosen == wxID_NONE ? 0 : chosen;
}

} // namespace

void PopupMenu::AppendItem(int id, std::wstring text, bool checked) {
    items_.push_back({id, std::move(text), checked});
}

int PopupMenu::Track(UINT flags, POINT point, Window* owner) const {
    if (items_.empty() || !IsGuiThread())
        return 0;
    int chosen = 0;
    if (CurrentWindowSystem() == WindowSystemKind::Display) {
        chosen = TrackOnDisplay(items_, point, owner);
    } else {
        MenusShown& menus = Shown();
        std::lock_guard guard(menus.lock);
        menus.shown.push_back({items_, flags, point, owner != nullptr ? owner->Handle() : nullptr});
        // With items 10 and 11, a set choice of 11 answers 11 and a set choice of 12 answers 0.
        const bool held = std::any_of(items_.begin(), items_.end(),
                                      [&](const Item& item) { return item.id == menus.choice; });
        chosen = held ? menus.choice : 0;
    }
    // Posted rather than sent, so the owner handles the command after Track has returned. The
    // message carries the low 16 bits of the id: 65537 would arrive as 1, although Track answers
    // it whole.
    if (chosen != 0 && owner != nullptr && owner->Handle() != nullptr)
        PostMessage(owner->Handle(), WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(chosen)));
    return chosen;
}

POINT GetCursorPos() {
    if (CurrentWindowSystem() != WindowSystemKind::Display)
        return {0, 0};
    const wxPoint point = wxGetMousePosition();
    return {point.x, point.y};
}

namespace testing {

void SetPopupMenuChoice(int id) {
    std::lock_guard guard(Shown().lock);
    Shown().choice = id;
}

std::vector<PopupMenuShown> TakePopupMenusShown() {
    std::lock_guard guard(Shown().lock);
    // The exchange leaves an empty list, so a record is handed out once; the set choice stays as
    // it is.
    return std::exchange(Shown().shown, {});
}

} // namespace testing
} // namespace mx
