// The notebook: a wxAuiNotebook inside the layer window on the display; its own strip, drawn and hit-tested
// by the layer, headless. The rename field and the four buttons are layer windows in both.
#include "platform/window/Notebook.h"

#include <wx/aui/auibook.h>

#include <algorithm>
#include <memory>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// Used for layout, painting and hit tests headless; on the display the toolkit's own strip height
// counts.
constexpr int kHeadlessStripHeight = 24;
constexpr int kButtonWidth = 18;
// Control ids of the notebook's own children; their commands stay with the notebook.
constexpr int kRenameField = 0xE7F0;
constexpr int kFirstButton = 0xE7F1; // Back, Forward, First, Last in turn
const wchar_t* const kButtonTexts[] = {L"<", L">", L"|<", L">|"};

} // namespace

// Wraps the toolkit's notebook and takes the page indexes of Notebook::pages_. Calls go down from
// Notebook to keep the two in step, and the user's tab changes come back up through SetActivePage.
class Notebook::Native {
public:
    Native(Notebook& owner, wxWindow* parent)
        : owner_(owner), book_(new wxAuiNotebook(parent, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(),
                                                 wxAUI_NB_BOTTOM)) {
        book_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& event) {
            event.Skip();
            // Changes made by this class itself raise the same event; syncing_ keeps them from
            // being taken for the user's choice.
            if (!syncing_)
                owner_.SetActivePage(event.GetSelection());
        });
        book_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            event.Skip();
            // Destroy events of the pages arrive here too, so the object is compared. Clearing
            // book_ turns the later calls into no-ops when the toolkit deletes the book first.
            if (event.GetEventObject() == book_)
                book_ = nullptr;
        });
    }
    ~Native() {
        // Page windows outlive the notebook (they go back to its parent): their handlers must not reach it.
        *self_ = nullptr;
        if (book_ != nullptr) {
            // Pages are moved out first, because destroying the book would destroy its child
            // windows with it.
            while (book_->GetPageCount() > 0)
                Remove(0);
            book_->Destroy();
        }
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    void Add(Window& page, const std::wstring& label) {
        wxWindow* native = NativeWindow(page);
        if (book_ == nullptr || native == nullptr)
            return;
        FollowNativeLayout(page, true);
        syncing_ = true;
        // A page must be a child of the book before it is added to it.
        native->Reparent(book_);
        book_->AddPage(native, wxString(label), false);
        syncing_ = false;
        // A page window that goes by itself leaves the notebook first.
        native->Bind(wxEVT_DESTROY, [self = self_, native](wxWindowDestroyEvent& event) {
            event.Skip();
            Native* notebook = *self;
            // The event may come from a child of the page, or after the notebook is gone. A page
            // already removed from the book yields wxNOT_FOUND and is left alone.
            if (event.GetEventObject() == native && notebook != nullptr && notebook->book_ != nullptr) {
                const int index = notebook->book_->GetPageIndex(native);
                if (index != wxNOT_FOUND)
                    notebook->book_->RemovePage(static_cast<size_t>(index));
            }
        });
        HookTabs();
    }
    void Remove(int index) {
        if (book_ == nullptr || index < 0 || index >= static_cast<int>(book_->GetPageCount()))
            return;
        wxWindow* native = book_->GetPage(static_cast<size_t>(index));
        syncing_ = true;
        // RemovePage lets go of the window without destroying it.
        book_->RemovePage(static_cast<size_t>(index));
        syncing_ = false;
        if (native != nullptr) {
            native->Hide();
            // Goes back to the notebook's own native window, so the page does not die with the
            // book.
            native->Reparent(book_->GetParent());
        }
    }
    void Select(int index) {
        if (book_ == nullptr || index < 0 || index >= static_cast<int>(book_->GetPageCount()))
            return;
        syncing_ = true;
        book_->SetSelection(static_cast<size_t>(index));
        syncing_ = false;
    }
    void SetLabel(int index, const std::wstring& label) {
        if (book_ != nullptr && index >= 0 && index < static_cast<int>(book_->GetPageCount()))
            book_->SetPageText(static_cast<size_t>(index), wxString(label));
    }
    void Resize(int width, int height, bool tabsShown) {
        if (book_ == nullptr)
            return;
        book_->SetSize(0, 0, width, height);
        // -1 lets the toolkit choose the strip height, 0 hides the strip.
        book_->SetTabCtrlHeight(tabsShown ? -1 : 0);
    }
    int StripHeight() const { return book_ != nullptr ? book_->GetTabCtrlHeight() : 0; }
    RECT TabRect(int index) const {
        wxAuiTabCtrl* tabs = book_ != nullptr ? book_->GetActiveTabCtrl() : nullptr;
        if (tabs == nullptr || index < 0 || index >= static_cast<int>(tabs->GetPageCount()))
            return {0, 0, 0, 0};
        const wxRect rect = tabs->GetPage(static_cast<size_t>(index)).rect;
        // The tab's rectangle is relative to the tab control, so the control's position is added:
        // a tab at x 60, 50 wide, in a control at (0, 176) spans x 60 to 110 and starts at y 176.
        const wxPoint at = tabs->GetPosition();
        return {at.x + rect.x, at.y + rect.y, at.x + rect.x + rect.width, at.y + rect.y + rect.height};
    }

private:
    // A double click on a tab asks for its rename.
    void HookTabs() {
        wxAuiTabCtrl* tabs = book_->GetActiveTabCtrl();
        // Add calls this after each page, so a control that is already hooked is passed over; a
        // second binding would handle one double click twice.
        if (tabs == nullptr || tabs == hooked_)
            return;
        hooked_ = tabs;
        tabs->Bind(wxEVT_LEFT_DCLICK, [this, tabs](wxMouseEvent& event) {
            wxWindow* hit = nullptr;
            if (tabs->TabHitTest(event.GetX(), event.GetY(), &hit) && hit != nullptr) {
                const int index = book_->GetPageIndex(hit);
                // When the rename is refused, the event goes on to the toolkit's own handling.
                if (index != wxNOT_FOUND && owner_.BeginRename(index))
                    return;
            }
            event.Skip();
        });
    }

    Notebook& owner_;
    wxAuiNotebook* book_;
    // This notebook while it exists, null after: what the page windows' handlers hold.
    std::shared_ptr<Native*> self_ = std::make_shared<Native*>(this);
    wxAuiTabCtrl* hooked_ = nullptr;
    bool syncing_ = false;
};

Notebook::Notebook() = default;

Notebook::~Notebook() {
    native_.reset();
}

bool Notebook::Create(Window* parent, const RECT& rect, int id, DWORD style) {
    return Window::Create(parent, rect, style, id);
}

// The native book comes first because LayOut chooses between the display and headless paths by
// native_. The button rectangles are provisional, as LayOut places them.
bool Notebook::OnCreate() {
    if (wxWindow* native = NativeWindow(*this))
        native_ = std::make_unique<Native>(*this, native);
    for (std::size_t n = 0; n < navigation_.size(); ++n)
        navigation_[n].Create(this, kButtonTexts[n], {0, 0, kButtonWidth, kHeadlessStripHeight},
                              kFirstButton + static_cast<int>(n));
    LayOut();
    return true;
}

void Notebook::OnDestroy() {
    // The rename field and the book are taken down before the page list is cleared, and the typed
    // text is dropped.
    EndRename(false);
    native_.reset();
    pages_.clear();
    active_ = -1;
}

// Drops pages whose window was destroyed outside the notebook. It compares what the handle leads
// to with the stored pointer and does not follow that pointer, which may be dangling. The lookups
// call it first, so their indexes count living pages.
void Notebook::Prune() const {
    std::erase_if(pages_,
                  [](const PageEntry& page) { return Window::FromHandle(page.handle) != page.window; });
}

int Notebook::AddPage(Window& page, std::wstring label) {
    // Both windows must exist, and a window can be a page just once; otherwise the answer is -1
    // and nothing changes.
    if (Handle() == nullptr || page.Handle() == nullptr || FindPage(page) >= 0)
        return -1;
    if (page.Parent() != this && page.SetParent(this) == nullptr)
        return -1;
    pages_.push_back({&page, page.Handle(), label});
    if (native_)
        native_->Add(page, label);
    const int index = static_cast<int>(pages_.size()) - 1;
    // The first page becomes active at once; a later one is added hidden and leaves the active
    // page as it is.
    if (active_ < 0)
        SetActivePage(index);
    else
        page.Show(SW_HIDE);
    // Needed even when the active page stays: a second page can make a hidden tab strip appear and
    // shrink the page area.
    LayOut();
    return index;
}

bool Notebook::RemovePage(int index) {
    Prune();
    if (index < 0 || index >= PageCount())
        return false;
    if (renaming_ == index)
        EndRename(false);
    // The native page goes while the index still means the same page on both sides.
    if (native_)
        native_->Remove(index);
    Window* window = pages_[static_cast<std::size_t>(index)].window;
    pages_.erase(pages_.begin() + index);
    window->Show(SW_HIDE);
    // When the index falls past the end, the new last page takes over: with three pages and
    // active_ at 2, removing page 2 gives 1. Removing the sole page gives -1.
    if (active_ >= PageCount())
        active_ = PageCount() - 1;
    if (active_ >= 0) {
        if (native_)
            native_->Select(active_);
        pages_[static_cast<std::size_t>(active_)].window->Show(SW_SHOW);
    }
    LayOut();
    return true;
}

void Notebook::RemoveAllPages() {
    // Goes from the end, so the indexes of the remaining pages do not shift.
    while (PageCount() > 0)
        RemovePage(PageCount() - 1);
    active_ = -1;
}

int Notebook::PageCount() const {
    Prune();
    return static_cast<int>(pages_.size());
}

Window* Notebook::Page(int index) const {
    Prune();
    return index >= 0 && index < static_cast<int>(pages_.size())
               ? pages_[static_cast<std::size_t>(index)].window
               : nullptr;
}

int Notebook::FindPage(const Window& page) const {
    Prune();
    for (std::size_t n = 0; n < pages_.size(); ++n)
        if (pages_[n].window == &page)
            return static_cast<int>(n);
    return -1;
}

const std::wstring& Notebook::PageLabel(int index) const {
    // The function returns a reference, so an index outside the list needs a string that outlives
    // the call.
    static const std::wstring none;
    Prune();
    return index >= 0 && index < static_cast<int>(pages_.size())
               ? pages_[static_cast<std::size_t>(index)].label
               : none;
}

void Notebook::SetPageLabel(int index, std::wstring label) {
    Prune();
    if (index < 0 || index >= static_cast<int>(pages_.size()) ||
        pages_[static_cast<std::size_t>(index)].label == label)
        return;
    if (native_)
        native_->SetLabel(index, label);
    // The move comes last because the native call above still reads the label.
    pages_[static_cast<std::size_t>(index)].label = std::move(label);
    Invalidate(false);
}

bool Notebook::SetActivePage(int index) {
    Prune();
    if (index < 0 || index >= static_cast<int>(pages_.size()))
        return false;
    // Choosing the active page again succeeds without a new layout or a second
    // OnActivePageChanged.
    if (index == active_)
        return true;
    if (renaming_ >= 0)
        EndRename(false);
    active_ = index;
    for (std::size_t n = 0; n < pages_.size(); ++n)
        pages_[n].window->Show(static_cast<int>(n) == index ? SW_SHOW : SW_HIDE);
    if (native_)
        native_->Select(index);
    LayOut();
    // Runs after the layout, so an override finds the new page shown and in place.
    OnActivePageChanged(index);
    return true;
}

void Notebook::SetTabsHiddenForOnePage(bool hidden) {
    hideSingleTab_ = hidden;
    LayOut();
}

bool Notebook::TabsShown() const {
    // With the option set, one page or none hides the strip and two bring it back.
    return !(hideSingleTab_ && PageCount() <= 1);
}

int Notebook::TabStripHeight() const {
    if (!TabsShown())
        return 0;
    return native_ ? native_->StripHeight() : kHeadlessStripHeight;
}

RECT Notebook::TabRect(int index) const {
    if (!TabsShown() || index < 0 || index >= PageCount())
        return {0, 0, 0, 0};
    if (native_)
        return native_->TabRect(index);
    const RECT client = ClientRect();
    int left = 0;
    for (int n = 0; n <= index; ++n) {
        // Headless tabs take 7 pixels a character plus 16 of padding: a label of 6 characters is
        // 58 wide, so the next tab starts at x 58.
        const int width = static_cast<int>(PageLabel(n).size()) * 7 + 16;
        if (n == index)
            return {left, client.bottom - kHeadlessStripHeight, left + width, client.bottom};
        left += width;
    }
    return {0, 0, 0, 0};
}

void Notebook::LayOut() {
    if (Handle() == nullptr)
        return;
    const RECT client = ClientRect();
    const bool tabs = TabsShown();
    // Must come before TabStripHeight, which reads back the strip height that Resize sets.
    if (native_)
        native_->Resize(client.right, client.bottom, tabs);
    const int strip = TabStripHeight();
    for (std::size_t n = 0; n < navigation_.size(); ++n) {
        Button& button = navigation_[n];
        if (button.Handle() == nullptr)
            continue;
        // Lines the buttons up against the right edge: with four of them and a client width of
        // 300, they start at 228, 246, 264 and 282.
        const int left = client.right - static_cast<int>(navigation_.size() - n) * kButtonWidth;
        // A hidden strip has height 0; the minimum of 1 keeps the rectangle from being empty.
        button.Move({left, client.bottom - std::max(strip, 1), left + kButtonWidth, client.bottom});
        button.Show(tabs && PageCount() > 0 ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
    // On the display the book sizes its pages. Headless just the active page is placed, and
    // another one gets its size when SetActivePage lays out again.
    if (!native_ && active_ >= 0 && active_ < PageCount())
        pages_[static_cast<std::size_t>(active_)].window->Move(
            {0, 0, client.right, std::max(0, client.bottom - strip)});
    Invalidate(true);
}

void Notebook::OnSize(int, int) {
    // The field was placed over the tab's old rectangle, so a resize cancels the rename instead of
    // moving it.
    if (renaming_ >= 0)
        EndRename(false);
    LayOut();
}

void Notebook::OnPaint(DrawContext& dc) {
    const RECT client = ClientRect();
    dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    // The native book draws its own tabs, so the background is enough there.
    if (native_ || !TabsShown())
        return;
    dc.SetBkMode(TRANSPARENT);
    for (int n = 0; n < PageCount(); ++n) {
        const RECT tab = TabRect(n);
        dc.FillSolidRect(tab, GetSysColor(n == active_ ? COLOR_WINDOW : COLOR_BTNFACE));
        dc.FillSolidRect({tab.right - 1, tab.top, tab.right, tab.bottom}, GetSysColor(COLOR_BTNSHADOW));
        dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
        dc.TextOut(tab.left + 8, tab.top + 5, PageLabel(n));
    }
}

int Notebook::TabAt(POINT point) const {
    for (int n = 0; n < PageCount(); ++n) {
        const RECT tab = TabRect(n);
        // Right and bottom edges are excluded, so a point on the border of two tabs belongs to the
        // right one. The empty rectangle of a hidden tab matches no point.
        if (point.x >= tab.left && point.x < tab.right && point.y >= tab.top && point.y < tab.bottom)
            return n;
    }
    return -1;
}

bool Notebook::OnMouse(const MouseEvent& event) {
    // On the display, tab clicks reach the notebook through the toolkit's events in Native.
    if (native_)
        return false;
    const int tab = TabAt(event.point);
    if (tab < 0)
        return false;
    if (event.action == MouseAction::LeftDown) {
        SetActivePage(tab);
        return true;
    }
    if (event.action == MouseAction::LeftDoubleClick)
        return BeginRename(tab);
    return false;
}

bool Notebook::BeginRename(int index) {
    if (!renameAllowed_ || index < 0 || index >= PageCount() || !TabsShown())
        return false;
    // Ends a rename still open on another tab and drops its text, so there is one field at a time.
    EndRename(false);
    rename_ = std::make_unique<Edit>();
    if (!rename_->Create(this, TabRect(index), kRenameField)) {
        rename_.reset();
        return false;
    }
    rename_->SetText(PageLabel(index));
    rename_->SetFocus();
    // Set once the field exists; EndRename and OnCommand take a rename as running from here on.
    renaming_ = index;
    return true;
}

void Notebook::EndRename(bool keep) {
    if (renaming_ < 0 || !rename_)
        return;
    // Cleared before the field is destroyed, so that a nested call to EndRename returns at once.
    const int index = std::exchange(renaming_, -1);
    // The text has to be read while the field still exists.
    const std::wstring label = rename_->Text();
    rename_->Destroy();
    rename_.reset();
    // Pages may have gone since the rename began, so the index is checked again.
    if (keep && index < PageCount()) {
        SetPageLabel(index, label);
        OnPageRenamed(index, label);
    }
}

bool Notebook::OnCommand(int id) {
    // IDOK keeps the typed label and IDCANCEL drops it. With no rename running, both ids go on to
    // the base class.
    if (renaming_ >= 0 && (id == IDOK || id == IDCANCEL)) {
        EndRename(id == IDOK);
        return true;
    }
    if (id >= kFirstButton && id < kFirstButton + static_cast<int>(navigation_.size())) {
        // The offset from the first button is the direction: 0xE7F3 gives 2, the third button.
        OnNavigate(static_cast<Navigate>(id - kFirstButton));
        return true;
    }
    return Window::OnCommand(id);
}

} // namespace mx
