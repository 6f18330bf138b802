// The docking layout of a frame: a centre window, and panes and toolbars docked at its sides (or floating)
// that the user may move, hide and show. The layout is saved as a text (a perspective) and loaded again. On
// the display a wxAuiManager lays the frame out; headless the manager lays the same panes out in strips.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
    // Joins the pane of this name as a tab of its group (empty: a pane of its own). The tab shows the
    // pane's icon only when iconOnlyTab is set.
    std::wstring tabOf;
    bool iconOnlyTab = false;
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
    void LayOutHeadless();
    // The side a pane takes in the headless layout (a pane beside another may take that pane's).
    unsigned HeadlessSide(const Entry& entry) const;

    Window& frame_;
    Window* center_ = nullptr;
    std::vector<Entry> panes_;
    std::unique_ptr<Native> native_;
};

} // namespace mx
