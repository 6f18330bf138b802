// The property grid pane: the items of a pane description as rows of a grid (groups, value lists, numbers,
// check boxes, selections, texts), each row bound to its variables through the pack. Edits are written back
// at once, changed variables are read again on the 40 ms timer; rows may sort by value, show a progress bar,
// a highlight and a button that writes the row's id into a variable. Groups keep their expanded state in the
// settings under "Property\" and the pane id.
//
// The rows stand in the window layer's property grid, which hands every cell back to the pane to draw: the
// same cells on the display (the toolkit's grid and its editors) and headless.
#pragma once

#include <memory>
#include <vector>

#include "MurvexEx/CPropertiesWnd.h"
#include "platform/window/Button.h"
#include "platform/window/PropertyGrid.h"
#include "platform/window/Slider.h"

// The value of source as the type of like; like itself when source is of a type that does not convert.
mx::Variant ConvertVariant(const mx::Variant& source, const mx::Variant& like);

class CPropertiesWndProp : public CPropertiesWnd, private mx::PropertyGrid::Owner {
public:
    // One row of the grid: the property that shows an item.
    struct Row {
        ITEM* item = nullptr;
        Row* parent = nullptr;
        std::vector<Row*> children;
        mx::Variant value;
        bool group = false;
        bool valueList = false;
        bool expanded = true;
        bool shown = true;
        bool allowEdit = false;
        std::vector<std::wstring> options;
        // "file" rows: the open dialog's filter.
        std::wstring fileMask;
    };

    static constexpr int kGridId = 2;
    static constexpr int kScrollBarId = 3;
    // Pixels an arrow click and a page click of the horizontal scroll bar move the grid.
    static constexpr int kScrollLine = 15;
    static constexpr int kScrollPage = 50;
    static constexpr int kToggleSortCommand = 151;
    static constexpr int kExpandAllCommand = 154;
    // Rows of the grid re-sort at most this often.
    static constexpr std::uint64_t kResortMs = 500;

    CPropertiesWndProp(CPropertiesPack* pack, std::wstring idText, int paneId = 0)
        : CPropertiesWnd(pack, std::move(idText), paneId) {}
    ~CPropertiesWndProp() override;

    bool LoadConfig(const pugi::xml_node& element) override;
    bool ReloadConfig() override;
    ITEM* CreateItem(ITEM* parent, const pugi::xml_node& element) override;
    ITEM* NewItem(ITEM* parent, const std::string& type, const pugi::xml_node& element) override;
    ITEM* BuildNode(ITEM* parent, const pugi::xml_node& element) override;
    void ClearItems() override;
    bool UpdateItem(ITEM* item, bool write, bool lock) override;
    bool OnItemButton(ITEM* item);
    bool IsItemHighlighted(const ITEM* item);
    void ProcessChanges() override;
    virtual void OnItemSelected(ITEM* /*item*/) {}
    virtual bool OnItemDblClick(ITEM* /*item*/) { return false; }
    virtual bool OnItemClick(ITEM* /*item*/) { return false; }
    virtual void UpdateItemColors(ITEM* item);
    // The grid's order of two rows in sorted mode: below 0 when a goes first.
    int CompareRows(const Row& a, const Row& b) const;
    // The text a row shows in its value cell.
    std::wstring FormatProperty(const Row& row);
    void SaveExpandState(const Row& row);

    // The grid, as the operator works it.
    Row* RowOf(const ITEM* item) const;
    // The top-level rows in the grid's order (the grid's ShownRows are the rows as they are shown).
    const std::vector<Row*>& TopRows() const { return top_; }
    Row* Selected() const { return selected_; }
    void Select(Row* row);
    bool SelectByIndex(int gridIndex);
    // Starts an in-place edit of the row; 0 when the row may not be edited.
    int EditItem(Row& row);
    // Ends the edit: with update the edited value (when given) is stored and written; with the Enter key
    // down the next row (by grid index, wrapping) is selected.
    bool EndEditItem(bool update, const mx::Variant* edited, bool enterDown);
    bool IsAlphabetic() const { return alphabetic_; }
    void SetAlphabetic(bool on);
    void Expand(Row& row, bool expanded);
    // The row the operator double-clicked; a check box toggles when the pane leaves the click to the grid.
    void DoubleClick(Row& row);
    // The row's button was pressed.
    void ClickButton(Row& row);
    int RowHeight() const;
    const std::vector<std::unique_ptr<mx::Button>>& Buttons() const { return buttons_; }
    mx::PropertyGrid& Grid() { return grid_; }
    const mx::PropertyGrid& Grid() const { return grid_; }
    // Where the grid is moved left by the horizontal scroll bar; 0 without one.
    int ScrollPosition() const { return scroll_; }
    int ScrollMaximum() const { return scrollMax_; }

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    bool OnCommand(int id) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;
    void SetupFont() override;

private:
    // The grid's side of the rows.
    void DrawGridCell(mx::DrawContext& dc, mx::PropertyGrid::RowKey key, bool valueCell, const mx::RECT& cell,
                      bool selected) override;
    bool GridBeginEdit(mx::PropertyGrid::RowKey key) override;
    void GridEndEdit(mx::PropertyGrid::RowKey key, const std::wstring* text, bool enter) override;
    void GridSelected(mx::PropertyGrid::RowKey key) override;
    void GridValueClicked(mx::PropertyGrid::RowKey key) override;
    void GridDoubleClick(mx::PropertyGrid::RowKey key) override;
    void GridButton(mx::PropertyGrid::RowKey key) override;
    void GridExpanded(mx::PropertyGrid::RowKey key, bool expanded) override;
    // The grid gets every row anew, parents before their rows.
    void FillGrid();
    void ShowValue(Row& row);
    std::wstring GroupSection() const;
    std::wstring GroupKey(const ITEM& item) const;
    // The id "onbutton" writes for the row, and the variable it names, split as source:field:tag.
    bool ButtonBinding(const ITEM& item, VALUE& binding, int& rowId);
    void Resort();
    void LayOut();

    std::string sortSwitchId_;
    ITEM* sortSwitch_ = nullptr;
    std::uint64_t lastResort_ = 0;
    bool descending_ = false;
    bool absolute_ = false;
    std::string buttonVariable_;
    std::string selectionSwitch_;
    std::vector<std::unique_ptr<Row>> rows_;
    std::vector<Row*> top_;
    Row* selected_ = nullptr;
    bool alphabetic_ = false;
    ITEM* editing_ = nullptr;
    ITEM* lastEdited_ = nullptr;
    int editNesting_ = 0;
    std::vector<std::unique_ptr<mx::Button>> buttons_;
    mx::PropertyGrid grid_;
    mx::Slider scrollBar_;
    int scroll_ = 0;
    int scrollMax_ = 0;
};
