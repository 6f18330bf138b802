// A notebook: windows shown one at a time as pages, chosen by their tabs along the bottom. The tab strip
// can hide while there is a single page, the user may rename a tab in place (a double click on it opens a
// text field: Return keeps the new name, Escape drops it), and four buttons at the strip's right end ask
// the notebook's owner to go back, forward, to the first or to the last page (what they do is the owner's).
// On the display the pages live in a wxAuiNotebook; headless the notebook draws its strip itself.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/Button.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"

namespace mx {

class Notebook : public Window {
public:
    enum class Navigate { Back, Forward, First, Last };

    Notebook();
    ~Notebook() override;

    bool Create(Window* parent, const RECT& rect, int id, DWORD style = WS_CHILD | WS_VISIBLE);

    // The window becomes a child of the notebook and the last page; its index, -1 when it could not be
    // added. The first page becomes the active one.
    int AddPage(Window& page, std::wstring label);
    // The page window stays a (hidden) child of the notebook.
    bool RemovePage(int index);
    void RemoveAllPages();
    int PageCount() const;
    Window* Page(int index) const;
    int FindPage(const Window& page) const;
    const std::wstring& PageLabel(int index) const;
    void SetPageLabel(int index, std::wstring label);

    int GetActivePage() const { return active_; }
    // OnActivePageChanged follows a change; false for an index outside the pages.
    bool SetActivePage(int index);

    void SetTabsHiddenForOnePage(bool hidden);
    bool TabsShown() const;
    int TabStripHeight() const;
    // The tab's rectangle in the notebook's client area; empty while the strip is hidden.
    RECT TabRect(int index) const;

    void SetRenameAllowed(bool allowed) { renameAllowed_ = allowed; }
    // The text field over the tab, with its label to edit; false while renaming is not allowed.
    bool BeginRename(int index);
    Edit* RenameField() const { return renaming_ >= 0 ? rename_.get() : nullptr; }
    Button& NavigationButton(Navigate which) { return navigation_[static_cast<std::size_t>(which)]; }

    class Native;

protected:
    virtual void OnActivePageChanged(int) {}
    virtual void OnPageRenamed(int, const std::wstring&) {}
    virtual void OnNavigate(Navigate) {}

    bool OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnPaint(DrawContext& dc) override;
    bool OnMouse(const MouseEvent& event) override;
    bool OnCommand(int id) override;

private:
    struct PageEntry {
        Window* window;
        HWND handle;
        std::wstring label;
    };
    // Forgets pages whose windows have gone.
    void Prune() const;
    void LayOut();
    void EndRename(bool keep);
    int TabAt(POINT point) const;

    mutable std::vector<PageEntry> pages_;
    int active_ = -1;
    bool hideSingleTab_ = false;
    bool renameAllowed_ = false;
    int renaming_ = -1;
    std::unique_ptr<Edit> rename_;
    std::array<Button, 4> navigation_;
    std::unique_ptr<Native> native_;
};

} // namespace mx
