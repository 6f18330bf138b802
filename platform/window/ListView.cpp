/*
 * Keeps text rows in a vector and paints the visible ones itself, from top_ downwards. Mouse input
 * and the public methods change the rows, the selected index or the top row and then ask for a
 * repaint. A changed selection is sent to the parent after the new state is stored, so a handler
 * that reads it back sees the new index.
 */
#include "platform/window/ListView.h"

#include <algorithm>

#include "platform/window/WindowSystem.h"

namespace mx {

bool ListView::Create(Window* parent, const RECT& rect, int id, DWORD style) {
    items_.clear();
    selected_ = -1;
    top_ = 0;
    return Window::Create(parent, rect, style, id);
}

int ListView::InsertItem(int index, std::wstring_view text) {
    const int at = std::clamp(index, 0, GetItemCount());
    items_.insert(items_.begin() + at, std::wstring(text));
    // The same item stays selected, so its index moves without a notification: with item 2
    // selected, an insert at 1 makes it 3. An empty selection, -1, is below any clamped position
    // and stays.
    if (selected_ >= at)
        ++selected_;
    Invalidate(true);
    return at;
}

void ListView::DeleteAllItems() {
    const bool hadSelection = selected_ >= 0;
    items_.clear();
    selected_ = -1;
    top_ = 0;
    Invalidate(true);
    if (hadSelection && Parent() != nullptr)
        SendMessage(Parent()->Handle(), WM_NOTIFY, static_cast<WPARAM>(Id()), LVN_ITEMCHANGED);
}

std::wstring ListView::GetItemText(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<std::size_t>(index)] : std::wstring();
}

void ListView::SetSelection(int index) {
    const int wanted = index >= 0 && index < GetItemCount() ? index : -1;
    if (wanted == selected_)
        return;
    selected_ = wanted;
    Invalidate(true);
    if (Parent() != nullptr)
        SendMessage(Parent()->Handle(), WM_NOTIFY, static_cast<WPARAM>(Id()), LVN_ITEMCHANGED);
}

int ListView::ItemHeight() const {
    return kFontHeight + 4;
}

int ListView::VisibleRows() const {
    // A partly visible row does not count: 100 pixels at 18 a row give 5. The minimum of 1 keeps
    // the scrolling sums valid in a tiny window.
    return std::max(1, static_cast<int>(ClientRect().bottom) / ItemHeight());
}

void ListView::EnsureVisible(int index) {
    if (index < 0 || index >= GetItemCount())
        return;
    // Scrolls by the least amount: with 5 visible rows and top_ at 0, item 7 moves top_ to 3.
    if (index < top_)
        top_ = index;
    else if (index >= top_ + VisibleRows())
        top_ = index - VisibleRows() + 1;
    Invalidate(true);
}

void ListView::OnPaint(DrawContext& dc) {
    const RECT client = ClientRect();
    dc.FillSolidRect(client, GetSysColor(COLOR_WINDOW));
    const Font previous = dc.SelectFont(font_);
    dc.SetBkMode(TRANSPARENT);
    const int height = ItemHeight();
    // A row cut off by the bottom edge is still drawn.
    for (int row = 0; top_ + row < GetItemCount() && row * height < client.bottom; ++row) {
        const int item = top_ + row;
        const RECT line{0, row * height, client.right, (row + 1) * height};
        const bool selected = item == selected_;
        if (selected)
            dc.FillSolidRect(line, GetSysColor(COLOR_HIGHLIGHT));
        dc.SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        dc.TextOut(line.left + 2, line.top + 2, items_[static_cast<std::size_t>(item)]);
    }
    dc.SelectFont(previous);
}

bool ListView::OnMouse(const MouseEvent& event) {
    if (event.action == MouseAction::Wheel) {
        const int most = std::max(0, GetItemCount() - VisibleRows());
        // One row per 120 of wheel delta, towards the start when positive; the division drops a
        // smaller delta.
        top_ = std::clamp(top_ - event.wheelDelta / 120, 0, most);
        Invalidate(true);
        return true;
    }
    if (event.action != MouseAction::LeftDown)
        return false;
    const int item = top_ + event.point.y / ItemHeight();
    if (item < GetItemCount())
        SetSelection(item);
    return true;
}

} // namespace mx
