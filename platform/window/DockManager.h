// The docking layout of a frame: a centre window, and panes and toolbars docked at its sides (or floating)
// that the user may move, hide and show. Panes may form tab groups: the group's first pane (its head) takes
// the place, and the group shows one pane at a time, chosen by its tab, under the caption of the pane shown.
// The layout is saved as a text (a perspective) and loaded again; one pane's own state (where it is, whether
// it shows) is saved and loaded on its own too. On the display a wxAuiManager lays the frame out, a tab group
// being a wxAuiNotebook pane; headless the manager lays the same panes out in strips, a group's panes in the
// place of its head with only the chosen one visible.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/window/ToolBar.h"
#include "platform/window/Window.h"

namespace mx {

// Sides of the frame, as bits.
constexpr unsigned kDockTop = 1;
constexpr unsigned kDockBottom = 2;
constexpr unsigned kDockLeft = 4;
constexpr unsigned kDockRight = 8;
constexpr unsigned kDockAnySide = 15;

struct PaneInfo {
    // Names a pane in saved layouts: letters, digits and "_" (other characters become "_").
    std::wstring name;
    std::wstring caption;
    unsigned side = kDockLeft; // one side, or 0 to float
    unsigned allowedSides = kDockAnySide;
    bool toolbar = false;
    bool shown = true;
    SIZE size{200, 200}; // what the pane asks for
    // Joins the pane of this name as a tab of its group (empty, or a name no pane has: a pane of its own),
    // and becomes the group's chosen tab. The tab shows the icon only when iconOnlyTab is set and there is
    // an icon (the caption is its tooltip then); otherwise the caption, after the icon if any.
    std::wstring tabOf;
    bool iconOnlyTab = false;
    std::optional<Image> icon;
    // Docks beside the pane of this name, on besideSide (0: the side that pane has).
    std::wstring besideOf;
    unsigned besideSide = 0;
    // Where the pane floats (side 0).
    RECT floating{100, 100, 500, 500};
};

class DockManager {
public:
    // The layout of frame, a top-level window.
    explicit DockManager(Window& frame);
    ~DockManager();
    DockManager(const DockManager&) = delete;
    DockManager& operator=(const DockManager&) = delete;

    // The window that takes what the panes leave.
    void SetCenter(Window& window);
    // False when the name is taken already. The pane stays where the toolkit docks it; it must be a child
    // of the frame.
    bool AddPane(Window& pane, PaneInfo info);
    bool AddToolBar(ToolBar& bar, PaneInfo info);
    bool RemovePane(const std::wstring& name);
    bool HasPane(const std::wstring& name) const;
    bool ShowPane(const std::wstring& name, bool show);
    bool IsPaneShown(const std::wstring& name) const;
    // The panes as they stand, in the order they were added.
    std::vector<PaneInfo> Panes() const;

    // The pane shown by the tab group the named pane belongs to (the pane itself outside a group); empty for
    // a name no pane has.
    std::wstring ActiveTab(const std::wstring& name) const;
    // Makes the pane its group's chosen tab; false for a pane outside a group or a hidden one.
    bool SelectTab(const std::wstring& name);
    // The named pane is one of a tab group.
    bool InTabGroup(const std::wstring& name) const;
    // Every tab of the named pane's group shows its icon only (as iconOnlyTab) or not; false, changing
    // nothing, for a pane outside a group.
    bool SetIconOnlyTabs(const std::wstring& name, bool iconOnly);
    // The pane's own caption, and the caption shown over it (its group's: the chosen pane's caption).
    bool SetCaption(const std::wstring& name, std::wstring caption);
    std::wstring ShownCaption(const std::wstring& name) const;

    // One pane's own state: its place and whether it shows; empty for a name no pane has.
    std::wstring SavePaneState(const std::wstring& name) const;
    // False, changing nothing, for a text that is no state of that pane.
    bool LoadPaneState(const std::wstring& name, const std::wstring& state);

    std::wstring SavePerspective() const;
    // False, changing nothing, for a text that is no layout of this manager's kind; panes it does not name
    // keep their place.
    bool LoadPerspective(const std::wstring& perspective);
    // Lays the frame out after changes.
    void Update();

    class Native;

private:
    struct Entry {
        PaneInfo info;
        Window* window = nullptr;
        ToolBar* bar = nullptr;
    };
    Entry* Find(const std::wstring& name);
    const Entry* Find(const std::wstring& name) const;
    // The head of the pane's tab group; empty outside a group.
    std::wstring GroupOf(const Entry& entry) const;
    // The group's panes in the order they were added, the head first.
    std::vector<Entry*> Members(const std::wstring& head);
    // The group's chosen pane: the one asked for while it shows, else its first pane that shows; empty when
    // none shows.
    std::wstring Chosen(const std::wstring& head);
    // Brings the group's notebook (on the display) in line with its members.
    void SyncGroup(const std::wstring& head);
    void LayOutHeadless();
    // The side a pane takes in the headless layout (a pane beside another may take that pane's).
    unsigned HeadlessSide(const Entry& entry) const;

    Window& frame_;
    Window* center_ = nullptr;
    std::vector<Entry> panes_;
    // The chosen tab by group head.
    std::map<std::wstring, std::wstring> chosen_;
    std::unique_ptr<Native> native_;
};

} // namespace mx
