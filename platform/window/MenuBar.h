// The menu bar of a top-level window: a model of popups, commands and separators that the program builds at
// run time, mirrored into the toolkit's menu bar on the display. A chosen command goes to the window as any
// command does (RouteCommand); when a popup opens, each of its items asks the window for its state
// (RouteUpdateCommand): its text, whether it is enabled or checked, or that it leaves the menu for good.
//
// Without a display the model is the whole bar: tests open popups and choose commands through it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/Window.h"

namespace mx {

class Menu;

struct MenuItem {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    int id = 0; // a popup may carry a command id too
    std::wstring text;
    bool enabled = true;
    bool checked = false;
    std::shared_ptr<Menu> popup; // Kind::Popup
};

class Menu {
public:
    void AppendCommand(int id, std::wstring text);
    void AppendSeparator();
    // The new popup, to fill.
    Menu& AppendPopup(std::wstring text, int id = 0);
    void RemoveAt(std::size_t position);
    std::size_t Count() const { return items_.size(); }
    MenuItem& Item(std::size_t position) { return items_.at(position); }
    const std::vector<MenuItem>& Items() const { return items_; }
    std::vector<MenuItem>& Items() { return items_; }
    // The first item with the id, searched through the popups too; null when none has it.
    MenuItem* Find(int id);

private:
    std::vector<MenuItem> items_;
};

class MenuBar {
public:
    // The bar of frame, a top-level window; chosen commands and state questions go to it.
    explicit MenuBar(Window& frame);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    // Replaces every menu of the bar.
    void SetMenu(Menu menu);
    Menu& GetMenu() { return menu_; }

    // The states of the popup's items, as the popup opens: each command and each popup with an id asks the
    // frame; an item told to go leaves the popup. Then the open handler runs.
    void OpenPopup(Menu& popup);
    // Runs after each popup's states were asked, before it shows.
    void SetOpenHandler(std::function<void(Menu&)> handler) { onOpen_ = std::move(handler); }

    // The user chose the command: it goes to the frame; false when nothing handled it. An auto-hidden bar
    // hides again.
    bool Choose(int id);

    void Show(bool show);
    bool IsShown() const { return shown_; }
    // An auto-hidden bar stays out of sight until F10 shows it, and goes again once a command is chosen.
    void SetAutoHide(bool autoHide);
    bool IsAutoHide() const { return autoHide_; }
    // A key the program's key hook saw; true when the bar took it (F10 while auto-hidden).
    bool OnKeyDown(UINT virtualKey);

    class Native;

private:
    Window& frame_;
    Menu menu_;
    bool shown_ = true;
    bool autoHide_ = false;
    std::function<void(Menu&)> onOpen_;
    std::unique_ptr<Native> native_;
};

} // namespace mx
