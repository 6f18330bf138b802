// Popup menus of commands: a window's context menu or a list to choose from, shown at a point of the screen.
// The chosen command reaches the owner window as WM_COMMAND, as a menu's choice does on the desktop.
//
// Without a display the menu is not shown: it is answered at once with the choice a test set (none unless
// told) and kept for the test to read.
#pragma once

#include <string>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

namespace mx {

// The mouse button that chooses an item (the right button also chooses with TPM_RIGHTBUTTON).
constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;

class PopupMenu {
public:
    struct Item {
        int id;
        std::wstring text;
        bool checked;
    };

    void AppendItem(int id, std::wstring text, bool checked = false);
    const std::vector<Item>& Items() const { return items_; }

    // Shows the menu with its top-left corner at point (screen) and waits for the user. A chosen item's id
    // is posted to owner (when given) as WM_COMMAND and answered; 0 when nothing was chosen, the menu is
    // empty, or the caller is not on the GUI thread.
    int Track(UINT flags, POINT point, Window* owner) const;

private:
    std::vector<Item> items_;
};

// Where the mouse pointer is on the screen; (0, 0) without a display.
POINT GetCursorPos();

namespace testing {

struct PopupMenuShown {
    std::vector<PopupMenu::Item> items;
    UINT flags;
    POINT point;
    HWND owner;
};
// The command the next menus without a display answer (0: none chosen). An id the menu does not hold is
// not chosen either.
void SetPopupMenuChoice(int id);
std::vector<PopupMenuShown> TakePopupMenusShown();

} // namespace testing
} // namespace mx
