// The menu bar: its model, and a wxMenuBar that mirrors it on the display.
#include "platform/window/MenuBar.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <map>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {

void Menu::AppendCommand(int id, std::wstring text) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    items_.push_back(std::move(item));
}

void Menu::AppendSeparator() {
    MenuItem item;
    item.kind = MenuItem::Kind::Separator;
    items_.push_back(std::move(item));
}

Menu& Menu::AppendPopup(std::wstring text, int id) {
    MenuItem item;
    item.kind = MenuItem::Kind::Popup;
    item.id = id;
    item.text = std::move(text);
    // The popup lives on the heap, so the returned reference stays good when items_ grows and
    // moves its items. Copies of the item share this one popup.
    item.popup = std::make_shared<Menu>();
    items_.push_back(std::move(item));
    return *items_.back().popup;
}

void Menu::RemoveAt(std::size_t position) {
    if (position < items_.size())
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
}

// Searches depth first, and a popup's own id is tested before its contents. The pointer holds
// until the menu that contains the item gains or loses items.
MenuItem* Menu::Find(int id) {
    for (MenuItem& item : items_) {
        if (item.kind != MenuItem::Kind::Separator && item.id == id)
            return &item;
        if (item.popup)
            if (MenuItem* found = item.popup->Find(id))
                return found;
    }
    return nullptr;
}

// The wxMenuBar of the model: one wxMenu per popup and one wxMenuItem per item, position for position.
class MenuBar::Native {
public:
    Native(MenuBar& owner, wxFrame* frame) : owner_(owner), frame_(frame) {
        frame_->Bind(wxEVT_MENU, &Native::OnMenu, this);
        frame_->Bind(wxEVT_MENU_OPEN, &Native::OnOpen, this);
        frame_->Bind(wxEVT_DESTROY, &Native::OnFrameDestroyed, this);
    }
    ~Native() {
        // A frame that went first has cleared frame_ and the bar, which leaves nothing to unbind
        // or delete.
        if (frame_ == nullptr)
            return;
        frame_->Unbind(wxEVT_MENU, &Native::OnMenu, this);
        frame_->Unbind(wxEVT_MENU_OPEN, &Native::OnOpen, this);
        frame_->Unbind(wxEVT_DESTROY, &Native::OnFrameDestroyed, this);
        Drop();
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    void Build(Menu& root, bool shown) {
        if (frame_ == nullptr)
            return;
        // The old maps are keyed by addresses of menus the model may already have replaced; Drop
        // clears them without following those pointers.
        Drop();
        // Native ids are positions in this list, so it starts afresh with the new menus.
        commands_.clear();
        bar_ = new wxMenuBar;
        for (MenuItem& item : root.Items())
            if (item.kind == MenuItem::Kind::Popup)
                bar_->Append(BuildMenu(*item.popup), wxString(item.text));
        if (shown)
            frame_->SetMenuBar(bar_);
    }

    void Show(bool shown) {
        // Passing null detaches the bar without deleting it, so bar_ can be attached again later.
        if (bar_ != nullptr && frame_ != nullptr)
            frame_->SetMenuBar(shown ? bar_ : nullptr);
    }

    // Called after the model has lost the item: position is where it stood, and items_ here still
    // holds its native twin.
    void Removed(Menu& popup, std::size_t position) {
        auto found = items_.find(&popup);
        if (found == items_.end() || position >= found->second.size())
            return;
        wxMenuItem* item = found->second[position];
        found->second.erase(found->second.begin() + static_cast<std::ptrdiff_t>(position));
        // Forget reads the item's submenu, so it must run before Destroy deletes both.
        Forget(item);
        natives_.at(&popup)->Destroy(item);
    }

    void Updated(Menu& popup, std::size_t position) {
        auto found = items_.find(&popup);
        if (found == items_.end() || position >= found->second.size())
            return;
        const MenuItem& model = popup.Item(position);
        wxMenuItem* item = found->second[position];
        if (model.kind == MenuItem::Kind::Command && model.checked != item->IsCheckable()) {
            // Only check items show a mark on this desktop: the item changes its kind in place.
            wxMenu* menu = natives_.at(&popup);
            // The fresh item goes in front of the old one and takes its position once that is
            // destroyed. It keeps the native id, so OnMenu still finds the same command.
            wxMenuItem* fresh = menu->Insert(position, item->GetId(), wxString(model.text), wxString(),
                                             model.checked ? wxITEM_CHECK : wxITEM_NORMAL);
            menu->Destroy(item);
            found->second[position] = item = fresh;
        }
        if (model.kind != MenuItem::Kind::Separator) {
            if (item->GetItemLabel() != wxString(model.text))
                item->SetItemLabel(wxString(model.text));
            item->Enable(model.enabled);
            if (item->IsCheckable())
                item->Check(model.checked);
        }
    }

private:
    // Builds the native menu recursively and enters it in the three maps, which Removed, Updated
    // and OnOpen rely on.
    wxMenu* BuildMenu(Menu& model) {
        auto* menu = new wxMenu;
        menus_[menu] = &model;
        natives_[&model] = menu;
        // This reference survives the recursive calls below, because a std::map does not move its
        // entries when others are added.
        std::vector<wxMenuItem*>& items = items_[&model];
        for (MenuItem& item : model.Items()) {
            switch (item.kind) {
            case MenuItem::Kind::Separator:
                items.push_back(menu->AppendSeparator());
                break;
            case MenuItem::Kind::Popup:
                items.push_back(menu->AppendSubMenu(BuildMenu(*item.popup), wxString(item.text)));
                break;
            case MenuItem::Kind::Command:
                items.push_back(menu->Append(NativeId(item.id), wxString(item.text), wxString(),
                                             item.checked ? wxITEM_CHECK : wxITEM_NORMAL));
                if (item.checked)
                    items.back()->Check(true);
                items.back()->Enable(item.enabled);
                break;
            }
        }
        return menu;
    }

    // The popups below an item that goes.
    void Forget(wxMenuItem* item) {
        wxMenu* sub = item->GetSubMenu();
        if (sub == nullptr)
            return;
        auto found = menus_.find(sub);
        if (found == menus_.end())
            return;
        // The model popup may already be deleted, so its address serves just as a map key and is
        // not followed.
        Menu* model = found->second;
        for (wxMenuItem* child : items_[model])
            Forget(child);
        items_.erase(model);
        natives_.erase(model);
        // The iterator is still valid, since the recursion erased entries of deeper menus and not
        // this one.
        menus_.erase(found);
    }

    void Drop() {
        if (bar_ != nullptr) {
            // The frame must let go of the bar first, or it would keep a pointer to a deleted one.
            if (frame_->GetMenuBar() == bar_)
                frame_->SetMenuBar(nullptr);
            delete bar_;
            bar_ = nullptr;
        }
        menus_.clear();
        natives_.clear();
        items_.clear();
    }

    // The frame deletes the bar it holds.
    void OnFrameDestroyed(wxWindowDestroyEvent& event) {
        event.Skip();
        // Destroy events of child windows travel up to the frame too, and those must not end the
        // mirror.
        if (event.GetEventObject() != frame_)
            return;
        // A hidden bar is not attached to the frame, which would not delete it, so it is deleted
        // here.
        if (bar_ != nullptr && frame_->GetMenuBar() != bar_)
            delete bar_;
        bar_ = nullptr;
        frame_ = nullptr;
        menus_.clear();
        natives_.clear();
        items_.clear();
    }

    // Turns the native id back into the command: with commands_ holding 100 and 200,
    // kFirstNativeId + 1 gives 200. Foreign ids and unhandled commands are skipped, so that other
    // handlers get them.
    void OnMenu(wxCommandEvent& event) {
        const int index = event.GetId() - kFirstNativeId;
        if (index < 0 || index >= static_cast<int>(commands_.size()) ||
            !owner_.Choose(commands_[static_cast<std::size_t>(index)]))
            event.Skip();
    }

    // The toolkit takes item ids below 32767 only: each item gets one of its own, which leads back to its
    // command.
    int NativeId(int command) {
        commands_.push_back(command);
        return kFirstNativeId + static_cast<int>(commands_.size()) - 1;
    }

    void OnOpen(wxMenuEvent& event) {
        event.Skip();
        const auto found = menus_.find(event.GetMenu());
        if (found != menus_.end())
            owner_.OpenPopup(*found->second);
    }

    // Starts above the toolkit's own stock ids.
    static constexpr int kFirstNativeId = wxID_HIGHEST + 1;

    MenuBar& owner_;
    wxFrame* frame_;
    // Owned here while detached; the frame deletes it if it dies with the bar attached.
    wxMenuBar* bar_ = nullptr;
    std::vector<int> commands_; // by native id - kFirstNativeId
    std::map<wxMenu*, Menu*> menus_;
    std::map<Menu*, wxMenu*> natives_;
    // Each list runs parallel to the items of its menu, so one position addresses both.
    std::map<Menu*, std::vector<wxMenuItem*>> items_;
};

// Headless the native window is null, and a window that is not a wxFrame fails the cast; in both
// cases the bar works as a model alone.
MenuBar::MenuBar(Window& frame) : frame_(frame) {
    if (auto* native = dynamic_cast<wxFrame*>(NativeWindow(frame)))
        native_ = std::make_unique<Native>(*this, native);
}

// Defined here because destroying native_ needs the complete Native class.
MenuBar::~MenuBar() = default;

void MenuBar::SetMenu(Menu menu) {
    menu_ = std::move(menu);
    if (native_)
        native_->Build(menu_, shown_);
}

void MenuBar::OpenPopup(Menu& popup) {
    // The step is left out of the loop head because a removal moves the next item into the current
    // position: when item 1 of three goes, the former item 2 is asked next at 1.
    for (std::size_t position = 0; position < popup.Count();) {
        MenuItem& item = popup.Item(position);
        // Id 0 marks a popup without a command, which has no state to ask for.
        if (item.kind == MenuItem::Kind::Separator || item.id == 0) {
            ++position;
            continue;
        }
        CommandUI state(item.id);
        state.enabled = item.enabled;
        state.checked = item.checked;
        if (RouteUpdateCommand(frame_, state)) {
            if (state.remove) {
                // After this line the reference item no longer means the removed item, so the
                // branch must not touch it again.
                popup.RemoveAt(position);
                if (native_)
                    native_->Removed(popup, position);
                continue;
            }
            item.enabled = state.enabled;
            item.checked = state.checked;
            if (state.text)
                item.text = *state.text;
        }
        ++position;
    }
    if (onOpen_)
        onOpen_(popup);
    // Comes after the open handler, so texts and states it changed reach the native menu as well.
    if (native_)
        for (std::size_t position = 0; position < popup.Count(); ++position)
            native_->Updated(popup, position);
}

bool MenuBar::Choose(int id) {
    const bool handled = RouteCommand(frame_, id);
    // The bar hides whether or not the command was handled.
    if (autoHide_)
        Show(false);
    return handled;
}

void MenuBar::Show(bool show) {
    // Remembered without a native bar too; the next SetMenu builds the bar shown or hidden by it.
    shown_ = show;
    if (native_)
        native_->Show(show);
}

void MenuBar::SetAutoHide(bool autoHide) {
    autoHide_ = autoHide;
    Show(!autoHide);
}

bool MenuBar::OnKeyDown(UINT virtualKey) {
    if (!autoHide_ || virtualKey != VK_F10)
        return false;
    // F10 works as a toggle, so a second press hides the bar again.
    Show(!shown_);
    return true;
}

} // namespace mx
