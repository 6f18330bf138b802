// A list view of the window layer: text items in one column without a header, at most one of them selected,
// drawn by the layer. A click selects the item under it and the wheel scrolls; each change of the selection
// is sent to the parent as WM_NOTIFY with the list's id and LVN_ITEMCHANGED.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/Font.h"
#include "platform/window/Window.h"

namespace mx {

class ListView : public Window {
public:
    bool Create(Window* parent, const RECT& rect, int id, DWORD style = WS_CHILD | WS_VISIBLE);

    // Inserts before index (at the end when index is past it); answers the item's index.
    int InsertItem(int index, std::wstring_view text);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    // The empty text for an index outside the list.
    std::wstring GetItemText(int index) const;
    // -1 (or any index outside the list) clears the selection.
    void SetSelection(int index);
    int GetSelection() const { return selected_; }
    // Scrolls so that the item is shown.
    void EnsureVisible(int index);
    int TopIndex() const { return top_; }
    // Rows are this many pixels high.
    int ItemHeight() const;

    std::wstring ClassName() const override { return L"SysListView32"; }

protected:
    void OnPaint(DrawContext& dc) override;
    bool OnMouse(const MouseEvent& event) override;

private:
    static constexpr int kFontHeight = 14;
    int VisibleRows() const;

    std::vector<std::wstring> items_;
    int selected_ = -1;
    int top_ = 0;
    Font font_{FontRequest{kFontHeight, FW_NORMAL, {}}};
};

} // namespace mx
