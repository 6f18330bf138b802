// The docking layout: a wxAuiManager over the frame's window on the display, strips along the sides headless.
#include "platform/window/DockManager.h"

#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>

#include <algorithm>
#include <cwchar>
#include <set>

#include "platform/base/Text.h"
#include "platform/window/NativeOwner.h"

namespace mx {
namespace {

// Saved layouts separate their fields with ";", "=" and "|": names keep to letters, digits and "_".
std::wstring PaneName(const std::wstring& name) {
    // Each character outside ASCII letters and digits becomes "_", so "Tool Box-1" is kept as
    // "Tool_Box_1". The length stays the same, an empty name stays empty, and a name already
    // converted comes out unchanged, so stored names can go through here again. Names that differ
    // only in replaced characters meet: "a b" and "a-b" both give "a_b".
    std::wstring safe = name;
    for (wchar_t& c : safe)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')))
            c = L'_';
    return safe;
}

constexpr wchar_t kHeadlessLayout[] = L"mxlayout1";
// Ends with its own bar, unlike kHeadlessLayout, to which the loading code adds one before
// comparing.
constexpr wchar_t kPaneState[] = L"mxpane1|";

// Accepts exactly one side, or 0 for floating. A combination of sides, as allowedSides may hold,
// is refused.
bool IsSide(unsigned side) {
    return side == 0 || side == kDockTop || side == kDockBottom || side == kDockLeft || side == kDockRight;
}

} // namespace

// The display half of DockManager: it holds the toolkit's manager and one notebook per tab group,
// while the entries and the chosen tabs stay with the owner. It exists only when the frame has a
// native window, so the owner tests native_ before each use.
class DockManager::Native {
public:
    Native(DockManager& owner, wxWindow* frame) : owner_(owner), frame_(frame) {
        manager_.SetManagedWindow(frame);
    }
    ~Native() {
        // The pages go back to the frame, as they were before their group: their owners destroy them.
        *alive_ = false;
        // Stays set to the end: taking pages out can raise page-changed events, and their handler
        // would otherwise call back into the owner while it is being torn down.
        syncing_ = true;
        for (auto& [head, book] : books_) {
            // Removing page 0 moves the next page into its place, so the loop empties the book
            // from the front. The page must leave the book as a child window too, or destroying
            // the book would destroy it as well.
            while (book->GetPageCount() > 0) {
                wxWindow* page = book->GetPage(0);
                book->RemovePage(0);
                page->Hide();
                page->Reparent(frame_);
            }
            manager_.DetachPane(book);
            book->Destroy();
        }
        // The toolkit requires this before the managed frame goes, because the manager has hooked
        // itself into the frame's event handling.
        manager_.UnInit();
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    wxAuiManager& Manager() { return manager_; }

    // The notebook's pane has a name of its own, so a group led by "log" is found as "tabs_log"
    // and not as "log".
    static wxString GroupPaneName(const std::wstring& head) { return wxString(L"tabs_" + head); }

    // The toolkit's pane that holds the named pane: its own, or its group's.
    wxAuiPaneInfo& PaneOf(const std::wstring& name, const std::wstring& group) {
        // For a name it does not know, the toolkit returns a shared null description rather than
        // failing, so callers test IsOk() before they believe what they read.
        return manager_.GetPane(group.empty() ? wxString(name) : GroupPaneName(group));
    }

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
            // Any side other than the four, 0 included, floats. The rectangle is turned into a
            // position and a size: left 100, top 50, right 400, bottom 250 gives a window at
            // 100,50 of 300 by 200.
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

    // A pane beside another docks in that pane's layer, on the side asked for or in a row of its own beside
    // it; beside a floating pane it floats where that one does.
    void Relate(wxAuiPaneInfo& pane, const PaneInfo& info, const wxString& otherName) {
        // This refers to a pane inside the manager, so it is read here, before the new pane is
        // added and the manager's list changes. When the neighbour is not found, the pane keeps
        // the side that Describe gave it.
        const wxAuiPaneInfo& other = manager_.GetPane(otherName);
        if (info.besideOf.empty() || !other.IsOk())
            return;
        if (other.IsFloating()) {
            pane.Float().FloatingPosition(other.floating_pos).FloatingSize(other.floating_size);
            return;
        }
        // Dock() also undoes the floating state Describe sets for side 0, so a pane that names
        // only a neighbour still docks.
        pane.Dock().Layer(other.dock_layer);
        // With no side asked for, the pane takes the neighbour's side one row further: beside a
        // pane in row 0 on the left, it goes to row 1 on the left.
        if (info.besideSide == 0)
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

    // What the user made of the pane (a member of a group is where its group is, and shows while both it
    // and its group do).
    void Read(PaneInfo& info, const std::wstring& group) {
        const wxAuiPaneInfo& pane = PaneOf(info.name, group);
        if (!pane.IsOk())
            return;
        // For a member, info.shown must arrive holding the member's own flag, because it is
        // combined with the group's state and not replaced. A lone pane takes the toolkit's answer
        // alone.
        info.shown = (group.empty() || info.shown) && pane.IsShown();
        // Floating is reported as side 0; the rectangle in info.floating is not refreshed from the
        // toolkit.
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

    // The group's notebook shows the members that show, in their order, with the chosen one in front; the
    // group's pane shows while any member does, under the chosen member's caption. The notebook takes the
    // place of the group's first pane when it is made.
    void Sync(const std::wstring& head, const std::vector<Entry*>& members, const std::wstring& chosen) {
        if (members.empty())
            return;
        // Made before syncing_ is set, so a failure here leaves the flag untouched.
        wxAuiNotebook* book = Book(head, *members.front());
        if (book == nullptr)
            return;
        // Inserting, removing and selecting pages can raise the same event as a click on a tab.
        // Without the flag, its handler would change the chosen tab and start another sync in the
        // middle of this one.
        syncing_ = true;
        // Counts the shown pages passed so far, which is the next page's position. With A shown, B
        // hidden and C shown, C is inserted at 1.
        std::size_t at = 0;
        wxString caption;
        for (Entry* member : members) {
            wxWindow* native = member->window != nullptr ? NativeWindow(*member->window) : nullptr;
            if (native == nullptr)
                continue;
            int index = book->GetPageIndex(native);
            if (!member->info.shown) {
                // A hidden member gives up its tab but remains a child window of the notebook
                // until Release, so showing it again needs only a new page.
                if (index != wxNOT_FOUND)
                    book->RemovePage(static_cast<std::size_t>(index));
                native->Hide();
                continue;
            }
            // A tab drops its text only when there is a usable icon to stand for it; otherwise the
            // caption stays and the tab is not blank.
            const bool iconOnly =
                member->info.iconOnlyTab && member->info.icon && !member->info.icon->IsNull();
            const wxString label = iconOnly ? wxString() : wxString(member->info.caption);
            const wxBitmap bitmap = member->info.icon ? ToBitmap(*member->info.icon) : wxNullBitmap;
            // A window that is not yet a page is moved under the notebook and inserted without
            // being selected; the selection is made below, by name. An existing page keeps its
            // position and has only its text and icon refreshed.
            if (index == wxNOT_FOUND) {
                if (native->GetParent() != book)
                    native->Reparent(book);
                Watch(native);
                book->InsertPage(std::min(at, book->GetPageCount()), native, label, false, bitmap);
                index = book->GetPageIndex(native);
            } else {
                book->SetPageText(static_cast<std::size_t>(index), label);
                book->SetPageBitmap(static_cast<std::size_t>(index), bitmap);
            }
            // The tooltip carries the caption even when the tab shows just its icon.
            book->SetPageToolTip(static_cast<std::size_t>(index), wxString(member->info.caption));
            if (member->info.name == chosen) {
                book->SetSelection(static_cast<std::size_t>(index));
                caption = wxString(member->info.caption);
            }
            ++at;
        }
        syncing_ = false;
        // With no page shown, the caption is empty and the pane is hidden. This changes only the
        // pane's description; the screen follows at the manager's next Update().
        manager_.GetPane(book).Caption(caption).Show(at > 0);
    }

    // The page's window goes back to the frame, hidden.
    void Release(const std::wstring& head, Window& page) {
        // RemovePane calls this while the entry still exists. Moving the window back to the frame
        // keeps it alive if Drop then destroys the notebook.
        const auto found = books_.find(head);
        wxWindow* native = NativeWindow(page);
        if (found == books_.end() || native == nullptr)
            return;
        const int index = found->second->GetPageIndex(native);
        syncing_ = true;
        if (index != wxNOT_FOUND)
            found->second->RemovePage(static_cast<std::size_t>(index));
        syncing_ = false;
        native->Hide();
        native->Reparent(frame_);
    }

    // A group without members goes.
    void Drop(const std::wstring& head) {
        const auto found = books_.find(head);
        if (found == books_.end())
            return;
        wxAuiNotebook* book = found->second;
        // Taken out of the map first, so neither a lookup nor the notebook's own destroy handler
        // finds it any more. The pages must already have been released, since the notebook takes
        // its child windows with it.
        books_.erase(found);
        manager_.DetachPane(book);
        book->Destroy();
    }

private:
    // The group's notebook, made in the place of its first pane when the group has none yet.
    wxAuiNotebook* Book(const std::wstring& head, Entry& first) {
        // At most one notebook exists per head name, and later calls return it. Without a native
        // window for the first member nothing is made, and Sync then leaves the group alone.
        const auto found = books_.find(head);
        if (found != books_.end())
            return found->second;
        wxWindow* firstNative = first.window != nullptr ? NativeWindow(*first.window) : nullptr;
        if (firstNative == nullptr)
            return nullptr;
        // Tabs on top; the user neither closes nor splits a group's tabs.
        auto* book = new wxAuiNotebook(frame_, wxID_ANY, wxDefaultPosition,
                                       wxSize(first.info.size.cx, first.info.size.cy),
                                       wxAUI_NB_TOP | wxAUI_NB_SCROLL_BUTTONS);
        // A copy, not a reference: detaching the pane removes the description it comes from. The
        // copy hands side, layer, row and size on to the notebook, and only the name changes. If
        // the manager has no pane for the window, the place is built from the entry.
        wxAuiPaneInfo place = manager_.GetPane(firstNative);
        if (place.IsOk())
            manager_.DetachPane(firstNative);
        else
            place = Describe(first.info);
        place.Name(GroupPaneName(head));
        manager_.AddPane(book, place);
        books_[head] = book;
        // A click on a tab comes back to the owner here: the page's window is matched to its
        // entry, that name becomes the group's choice, and SyncGroup brings the caption and the
        // windows into line before the layout is redrawn.
        book->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this, head, book](wxAuiNotebookEvent& event) {
            event.Skip();
            // Only the user's choice: the notebook also reports the changes made here.
            if (syncing_ || event.GetSelection() < 0)
                return;
            wxWindow* page = book->GetPage(static_cast<std::size_t>(event.GetSelection()));
            for (Entry& entry : owner_.panes_)
                if (entry.window != nullptr && NativeWindow(*entry.window) == page) {
                    owner_.chosen_[head] = entry.info.name;
                    owner_.SyncGroup(head);
                    manager_.Update();
                    break;
                }
        });
        // The notebook is a child of the frame and can be destroyed along with it, without Drop.
        // Its map entry must then go, or later calls would use a dead pointer. Destroy events also
        // travel up from child windows, hence the test that the event is about the book itself.
        book->Bind(wxEVT_DESTROY, [this, alive = alive_, book](wxWindowDestroyEvent& event) {
            event.Skip();
            if (!*alive || event.GetEventObject() != book)
                return;
            for (auto it = books_.begin(); it != books_.end();)
                it = it->second == book ? books_.erase(it) : std::next(it);
        });
        return book;
    }

    // A page window destroyed by its owner leaves its notebook first.
    void Watch(wxWindow* native) {
        // Sync inserts a page again each time it is shown after being hidden; the set keeps that
        // from binding a second handler to the same window.
        if (!watched_.insert(native).second)
            return;
        native->Bind(wxEVT_DESTROY, [this, alive = alive_, native](wxWindowDestroyEvent& event) {
            event.Skip();
            if (!*alive || event.GetEventObject() != native)
                return;
            // Forgotten here, so that a new window which happens to get the same address is
            // watched in its turn.
            watched_.erase(native);
            syncing_ = true;
            for (auto& [head, book] : books_) {
                const int index = book->GetPageIndex(native);
                if (index != wxNOT_FOUND)
                    book->RemovePage(static_cast<std::size_t>(index));
            }
            syncing_ = false;
        });
    }

    DockManager& owner_;
    wxWindow* frame_;
    wxAuiManager manager_;
    // Keyed by the group's head name. The windows belong to the frame as its children; the
    // pointers leave the map in Drop or when a notebook is destroyed.
    std::map<std::wstring, wxAuiNotebook*> books_;
    std::set<wxWindow*> watched_;
    // The destroy handlers hold their own share of this flag. They can run after this object is
    // gone, and read it before touching any member.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // True while this class changes the notebooks itself. It is a flag and not a count: a method
    // that sets it must not call another that also sets and clears it, or the rest of its work
    // runs unguarded.
    bool syncing_ = false;
};

// A frame without a native window leaves native_ null, and from then on the manager works
// headless: the entries alone hold the state and LayOutHeadless places the windows.
DockManager::DockManager(Window& frame) : frame_(frame) {
    if (wxWindow* native = NativeWindow(frame))
        native_ = std::make_unique<Native>(*this, native);
}

// Defined here, where Native is a complete type, because the unique_ptr needs that to delete it.
DockManager::~DockManager() = default;

// Takes a name as the caller wrote it or as it is stored, since both convert to the same text. The
// pointer leads into panes_, so it holds only until a pane is added or removed.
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
    // The centre is kept apart from panes_: it has no entry, cannot be found by name here, and in
    // the headless layout takes whatever the panes leave over.
    center_ = &window;
    if (!native_)
        return;
    if (wxWindow* native = NativeWindow(window)) {
        FollowNativeLayout(window, true);
        native_->Manager().AddPane(native, wxAuiPaneInfo().Name("center").CenterPane().PaneBorder(false));
    }
}

bool DockManager::AddPane(Window& pane, PaneInfo info) {
    // All three names are converted before use, because they are compared with names stored in
    // converted form.
    info.name = PaneName(info.name);
    info.tabOf = PaneName(info.tabOf);
    info.besideOf = PaneName(info.besideOf);
    if (info.name.empty() || Find(info.name) != nullptr)
        return false;
    // A tab joins the group of the pane named; a name no pane has leaves the pane on its own.
    if (!info.tabOf.empty()) {
        // Groups stay one level deep: if B is a tab of A, a pane that asks to be a tab of B is
        // recorded as a tab of A. GroupOf relies on this when it takes a single step. A toolbar
        // cannot lead a group.
        const Entry* head = Find(info.tabOf);
        if (head == nullptr || head->bar != nullptr)
            info.tabOf.clear();
        else if (!head->info.tabOf.empty())
            info.tabOf = head->info.tabOf;
    }
    if (native_) {
        wxWindow* native = NativeWindow(pane);
        if (native == nullptr)
            return false;
        FollowNativeLayout(pane, true);
        // Only a pane on its own goes to the toolkit's manager directly. A tab reaches the display
        // through SyncGroup below, as a page of the group's notebook.
        if (info.tabOf.empty()) {
            wxAuiPaneInfo described = Native::Describe(info);
            wxString other = wxString(info.besideOf);
            // A neighbour inside a group has no toolkit pane under its own name, so the new pane
            // is placed beside the group's notebook instead.
            if (const Entry* beside = Find(info.besideOf); beside != nullptr && !GroupOf(*beside).empty())
                other = Native::GroupPaneName(GroupOf(*beside));
            native_->Relate(described, info, other);
            native_->Manager().AddPane(native, described);
        }
    }
    // The entry must be in the list before SyncGroup, which collects the members from it. The new
    // tab becomes the choice; if it is hidden, Chosen falls back to the first member that shows.
    panes_.push_back({info, &pane, nullptr});
    if (!info.tabOf.empty()) {
        chosen_[info.tabOf] = info.name;
        SyncGroup(info.tabOf);
    }
    return true;
}

bool DockManager::AddToolBar(ToolBar& bar, PaneInfo info) {
    info.name = PaneName(info.name);
    info.toolbar = true;
    // Toolbars stay out of groups because a group's members are handled through their window,
    // which a toolbar's entry leaves null.
    info.tabOf.clear();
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
    // Worked out before the erase, since it is read from the entry and from the other entries that
    // name it.
    const std::wstring group = GroupOf(*entry);
    if (native_) {
        if (!group.empty()) {
            native_->Release(group, *entry->window);
        } else {
            wxWindow* native = entry->bar != nullptr ? entry->bar->NativeBar() : NativeWindow(*entry->window);
            if (native != nullptr)
                native_->Manager().DetachPane(native);
        }
    }
    // The pointer's distance from the start gives the index to erase. After this line, entry no
    // longer stands for the removed pane and must not be used.
    panes_.erase(panes_.begin() + (entry - panes_.data()));
    if (!group.empty()) {
        // Asked after the erase, so the removed pane is not counted. A group whose head is removed
        // lives on under the head's name while tabs still refer to it.
        if (Members(group).empty()) {
            chosen_.erase(group);
            if (native_)
                native_->Drop(group);
        } else {
            SyncGroup(group);
        }
    }
    return true;
}

bool DockManager::HasPane(const std::wstring& name) const {
    return Find(name) != nullptr;
}

bool DockManager::ShowPane(const std::wstring& name, bool show) {
    Entry* entry = Find(name);
    if (entry == nullptr)
        return false;
    // Set before the group is synced, because Chosen and Sync decide by this flag. Hiding the tab
    // in front needs no new choice here: Chosen moves on to the first member that shows.
    entry->info.shown = show;
    const std::wstring group = GroupOf(*entry);
    if (!group.empty()) {
        // A pane shown comes to the front of its group.
        if (show)
            chosen_[group] = entry->info.name;
        SyncGroup(group);
        return true;
    }
    if (entry->window != nullptr)
        entry->window->Show(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    // Changes only the toolkit's description, which takes effect at the next Update(). For a
    // toolbar, whose entry has no window, this is the whole change.
    if (native_)
        native_->Manager().GetPane(wxString(entry->info.name)).Show(show);
    return true;
}

bool DockManager::IsPaneShown(const std::wstring& name) const {
    const Entry* entry = Find(name);
    if (entry == nullptr)
        return false;
    // On the display the toolkit is asked, since the user can close a pane without the entry's
    // flag changing. A tab behind another one still counts as shown: its own flag and its group's
    // pane decide, not which tab is in front.
    if (native_) {
        const std::wstring group = GroupOf(*entry);
        const wxAuiPaneInfo& pane = native_->PaneOf(entry->info.name, group);
        return pane.IsOk() && pane.IsShown() && (group.empty() || entry->info.shown);
    }
    return entry->info.shown;
}

std::vector<PaneInfo> DockManager::Panes() const {
    std::vector<PaneInfo> panes;
    for (const Entry& entry : panes_) {
        // Read works on the copy, so asking for the list leaves the stored entries as they are.
        panes.push_back(entry.info);
        if (native_)
            native_->Read(panes.back(), GroupOf(entry));
    }
    return panes;
}

// Gives the head's name for a tab, the pane's own name for a head that has tabs, and an empty
// string for a pane on its own. Pane names are never empty, so the empty tabOf of a lone pane
// matches nobody.
std::wstring DockManager::GroupOf(const Entry& entry) const {
    if (!entry.info.tabOf.empty())
        return entry.info.tabOf;
    const bool head = std::any_of(panes_.begin(), panes_.end(),
                                  [&](const Entry& other) { return other.info.tabOf == entry.info.name; });
    return head ? entry.info.name : std::wstring();
}

std::vector<DockManager::Entry*> DockManager::Members(const std::wstring& head) {
    std::vector<Entry*> members;
    for (Entry& entry : panes_)
        if (entry.info.tabOf == head || (entry.info.name == head && entry.info.tabOf.empty()))
            members.push_back(&entry);
    // The head leads the group, wherever it stands in the order of adding.
    std::stable_partition(members.begin(), members.end(),
                          [&](const Entry* e) { return e->info.name == head; });
    return members;
}

std::wstring DockManager::Chosen(const std::wstring& head) {
    const std::vector<Entry*> members = Members(head);
    // A reference into the map, so the correction below is remembered. With A hidden, B and C
    // shown and A chosen, the choice becomes B, and showing A's flag again does not by itself
    // bring A back. With no member shown it becomes empty.
    std::wstring& chosen = chosen_[head];
    const auto shown = [&](const std::wstring& name) {
        return std::any_of(members.begin(), members.end(),
                           [&](const Entry* e) { return e->info.name == name && e->info.shown; });
    };
    if (!shown(chosen)) {
        chosen.clear();
        for (const Entry* member : members)
            if (member->info.shown) {
                chosen = member->info.name;
                break;
            }
    }
    return chosen;
}

void DockManager::SyncGroup(const std::wstring& head) {
    // The choice is settled first, so the notebook and the windows below work from the same name.
    // Call this after any change to a member's flag, caption, icon setting or place in the list.
    const std::wstring chosen = Chosen(head);
    const std::vector<Entry*> members = Members(head);
    if (native_)
        native_->Sync(head, members, chosen);
    // The windows know which of them shows (on the display the notebook shows the same one).
    for (Entry* member : members)
        if (member->window != nullptr)
            member->window->Show(member->info.shown && member->info.name == chosen ? SW_SHOWNOACTIVATE
                                                                                   : SW_HIDE);
}

std::wstring DockManager::ActiveTab(const std::wstring& name) const {
    const Entry* entry = Find(name);
    if (entry == nullptr)
        return {};
    const std::wstring group = GroupOf(*entry);
    // A pane on its own is its own active tab, even when hidden; a group with no member shown
    // gives an empty name.
    return group.empty() ? entry->info.name : const_cast<DockManager*>(this)->Chosen(group);
}

bool DockManager::SelectTab(const std::wstring& name) {
    Entry* entry = Find(name);
    // A hidden pane cannot be selected; ShowPane is the call that both shows a tab and brings it
    // forward.
    if (entry == nullptr || !entry->info.shown)
        return false;
    const std::wstring group = GroupOf(*entry);
    if (group.empty())
        return false;
    chosen_[group] = entry->info.name;
    SyncGroup(group);
    return true;
}

bool DockManager::InTabGroup(const std::wstring& name) const {
    const Entry* entry = Find(name);
    return entry != nullptr && !GroupOf(*entry).empty();
}

bool DockManager::SetIconOnlyTabs(const std::wstring& name, bool iconOnly) {
    const Entry* entry = Find(name);
    const std::wstring group = entry != nullptr ? GroupOf(*entry) : std::wstring();
    if (group.empty())
        return false;
    // Panes ask for this at every layout: the tabs are made again only when something changes.
    bool changed = false;
    for (Entry* member : Members(group)) {
        // Compared before the flag is overwritten. The setting goes to all current members,
        // whichever of them was named.
        changed = changed || member->info.iconOnlyTab != iconOnly;
        member->info.iconOnlyTab = iconOnly;
    }
    if (changed)
        SyncGroup(group);
    return true;
}

bool DockManager::SetCaption(const std::wstring& name, std::wstring caption) {
    Entry* entry = Find(name);
    if (entry == nullptr)
        return false;
    entry->info.caption = std::move(caption);
    const std::wstring group = GroupOf(*entry);
    if (!group.empty())
        SyncGroup(group);
    else if (native_)
        native_->Manager().GetPane(wxString(entry->info.name)).Caption(wxString(entry->info.caption));
    return true;
}

std::wstring DockManager::ShownCaption(const std::wstring& name) const {
    const Entry* entry = Find(name);
    if (entry == nullptr)
        return {};
    const std::wstring group = GroupOf(*entry);
    // On the display a group's pane already carries the chosen tab's caption, put there by Sync.
    // Headless, the same answer comes from looking up the chosen entry.
    if (native_) {
        const wxAuiPaneInfo& pane = native_->PaneOf(entry->info.name, group);
        return pane.IsOk() ? pane.caption.ToStdWstring() : std::wstring();
    }
    if (group.empty())
        return entry->info.caption;
    const Entry* chosen = Find(const_cast<DockManager*>(this)->Chosen(group));
    return chosen != nullptr ? chosen->info.caption : std::wstring();
}

std::wstring DockManager::SavePaneState(const std::wstring& name) const {
    const Entry* entry = Find(name);
    if (entry == nullptr)
        return {};
    PaneInfo info = entry->info;
    const std::wstring group = GroupOf(*entry);
    if (native_)
        native_->Read(info, group);
    // A shown, floating pane gives "mxpane1|shown=1;side=0|". For a group's member or a headless
    // pane the text ends at that bar.
    std::wstring text = kPaneState + FormatCW(L"shown=%d;side=%u|", info.shown ? 1 : 0, info.side);
    // A pane on its own keeps the toolkit's whole description of it (its place, size and float rectangle);
    // a group's member is where its group is, which the frame's layout keeps.
    if (native_ && group.empty())
        text += native_->Manager()
                    .SavePaneInfo(native_->Manager().GetPane(wxString(entry->info.name)))
                    .ToStdWstring();
    return text;
}

bool DockManager::LoadPaneState(const std::wstring& name, const std::wstring& state) {
    Entry* entry = Find(name);
    const std::wstring header = kPaneState;
    if (entry == nullptr || state.compare(0, header.size(), header) != 0)
        return false;
    // The first bar after the header closes the fields read here; whatever follows is the
    // toolkit's own description, passed on unread.
    const std::size_t end = state.find(L'|', header.size());
    if (end == std::wstring::npos)
        return false;
    int shown = -1;
    unsigned side = 99;
    wchar_t tail = 0;
    const std::wstring fields = state.substr(header.size(), end - header.size());
    // The count must be exactly 2. The extra character catches text left after the number:
    // "shown=1;side=0x" yields 3 and is refused, as is a missing field.
    if (std::swscanf(fields.c_str(), L"shown=%d;side=%u%lc", &shown, &side, &tail) != 2 ||
        (shown != 0 && shown != 1) || !IsSide(side))
        return false;
    const std::wstring group = GroupOf(*entry);
    const std::wstring described = state.substr(end + 1);
    if (native_ && group.empty() && !described.empty()) {
        // Loaded into a separate description first, so a state saved from a pane of another name
        // is refused before anything changes.
        wxAuiPaneInfo loaded;
        native_->Manager().LoadPaneInfo(wxString(described), loaded);
        wxAuiPaneInfo& pane = native_->Manager().GetPane(wxString(entry->info.name));
        if (loaded.name != wxString(entry->info.name) || !pane.IsOk())
            return false;
        // SafeSet takes over the loaded settings but keeps the pane's own window and floating
        // frame, which saved text cannot supply.
        pane.SafeSet(loaded);
    }
    // Headless, the entry is the only record of the side. On the display the toolkit holds it, and
    // a group's member ignores the saved side.
    if (!native_ && group.empty())
        entry->info.side = side;
    entry->info.shown = shown != 0;
    if (!group.empty()) {
        SyncGroup(group);
        return true;
    }
    if (entry->window != nullptr)
        entry->window->Show(entry->info.shown ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (native_)
        native_->Manager().GetPane(wxString(entry->info.name)).Show(entry->info.shown);
    return true;
}

std::wstring DockManager::SavePerspective() const {
    if (native_)
        return native_->Manager().SavePerspective().ToStdWstring();
    std::wstring text = kHeadlessLayout;
    // One shown, floating pane named "log" gives "mxlayout1|name=log;side=0;shown=1|". Converted
    // names contain no ";", "=" or "|", so the fields can be split again.
    for (const Entry& entry : panes_)
        text += FormatCW(L"|name=%ls;side=%u;shown=%d", entry.info.name.c_str(), entry.info.side,
                         entry.info.shown ? 1 : 0);
    return text + L"|";
}

bool DockManager::LoadPerspective(const std::wstring& perspective) {
    if (native_) {
        // The false leaves the screen as it is, so the new layout appears at the next Update().
        if (!native_->Manager().LoadPerspective(wxString(perspective), false))
            return false;
        // The panes' windows follow what the layout shows; a group's notebook shows its members.
        std::set<std::wstring> groups;
        for (Entry& entry : panes_) {
            const std::wstring group = GroupOf(entry);
            // Read writes into the entry itself here, so the stored flags and sides take on the
            // loaded layout.
            native_->Read(entry.info, group);
            if (!group.empty())
                groups.insert(group);
            else if (entry.window != nullptr)
                entry.window->Show(entry.info.shown ? SW_SHOWNOACTIVATE : SW_HIDE);
        }
        // Groups wait until all entries have been read: syncing earlier would choose a tab from
        // flags of the old layout. The set makes each group sync once.
        for (const std::wstring& group : groups)
            SyncGroup(group);
        return true;
    }
    const std::wstring header = std::wstring(kHeadlessLayout) + L"|";
    if (perspective.compare(0, header.size(), header) != 0)
        return false;
    std::size_t at = header.size();
    while (at < perspective.size()) {
        // A last part without its closing bar runs to the end of the text.
        std::size_t end = perspective.find(L'|', at);
        if (end == std::wstring::npos)
            end = perspective.size();
        const std::wstring part = perspective.substr(at, end - at);
        at = end + 1;
        std::wstring name;
        unsigned side = 0;
        int shown = -1;
        wchar_t nameBuffer[128] = {};
        // A part that does not yield all three fields is skipped and reading goes on. The limit of
        // 127 leaves room for the closing null in the buffer of 128.
        if (std::swscanf(part.c_str(), L"name=%127l[^;];side=%u;shown=%d", nameBuffer, &side, &shown) != 3)
            continue;
        name = nameBuffer;
        // Parts naming a pane that is not here are passed over, and panes the text does not name
        // keep their state. An unknown side is ignored, but the shown flag still applies.
        if (Entry* entry = Find(name)) {
            if (IsSide(side))
                entry->info.side = side;
            entry->info.shown = shown != 0;
            if (!GroupOf(*entry).empty())
                SyncGroup(GroupOf(*entry));
            else if (entry->window != nullptr)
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
    // The side asked for beside the neighbour wins, then the neighbour's own stored side, then the
    // pane's own if that neighbour does not exist. Only one step is taken: the neighbour's own
    // besideOf is not followed.
    if (!entry.info.besideOf.empty()) {
        if (entry.info.besideSide != 0)
            return entry.info.besideSide;
        if (const Entry* other = Find(entry.info.besideOf))
            return other->info.side;
    }
    return entry.info.side;
}

void DockManager::LayOutHeadless() {
    // The room still free, cut down by each strip in the order of adding. In 800 by 600, a top
    // strip of 30 and then a left one of 200 leave 200,30 to 800,600; added the other way round,
    // the left strip would have the full height.
    RECT free = frame_.ClientRect();
    for (Entry& entry : panes_) {
        const unsigned side = HeadlessSide(entry);
        // A group takes one place, where its first pane stands, while any of its panes shows.
        const std::wstring group = GroupOf(entry);
        std::vector<Entry*> members;
        if (!group.empty()) {
            members = Members(group);
            // The other members are passed over, so the group takes its strip at its first pane's
            // turn, with that pane's side and size, even when that pane itself is hidden.
            if (members.front() != &entry)
                continue;
        }
        const bool shown = group.empty() ? entry.info.shown : !Chosen(group).empty();
        // A floating pane takes no strip, and its window is not moved.
        if (!shown || side == 0)
            continue;
        // A toolbar is sized by one button plus 4 each way: a button of 24 by 22 asks for 28 by
        // 26.
        const SIZE want = entry.bar != nullptr
                              ? SIZE{entry.bar->ButtonSize().cx + 4, entry.bar->ButtonSize().cy + 4}
                              : entry.info.size;
        RECT place = free;
        switch (side) {
        case kDockTop:
            // The limit keeps a strip within the room left: asking for 100 with 40 free gives 40,
            // and later panes then get strips of no height. The other sides work the same way.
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
        if (group.empty()) {
            if (entry.window != nullptr)
                entry.window->Move(place);
            continue;
        }
        // All shown members get the same rectangle, so changing tabs needs no new layout;
        // SyncGroup then leaves only the chosen one showing.
        for (Entry* member : members)
            if (member->info.shown && member->window != nullptr)
                member->window->Move(place);
        SyncGroup(group);
    }
    // Comes last, because only now is the remaining room known.
    if (center_ != nullptr && center_->Handle() != nullptr)
        center_->Move(free);
}

} // namespace mx
