// A property grid: rows of a name and a value in two columns, groups that open and close, and a description
// area under the rows. The owner draws every cell into a drawing context and decides what an edit does; the
// grid lays the rows out, keeps the selection and runs the edit.
//
// On the display the rows are a wxPropertyGrid: a cell renderer hands each cell to the owner, and the
// toolkit's editors (a text field, a drop-down list, a file or folder field with its dialog, a text field
// with a button) take the input. Headless the grid lays out and draws the rows itself, and the selected row
// that the user may edit as text gets the layer's text field over its value cell.
//
// An edit runs the same way on both: selecting a row starts none (values keep coming in while it is only
// selected); the user's first change in the field starts it (GridBeginEdit may refuse); Enter in the field,
// or the selection moving on, ends it with the field's text (GridEndEdit).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/draw/Font.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"

namespace mx {

class PropertyGrid : public Window {
public:
    // The owner's handle of a row.
    using RowKey = const void*;
    enum class Kind {
        Group,  // opens and closes; no value of its own unless the owner draws one
        Text,   // edited as a line of text
        Choice, // one of the options, from a drop-down list
        File,   // a file name, with the toolkit's open dialog
        Folder, // a folder name, with the toolkit's folder dialog
    };

    struct RowInfo {
        RowKey key = nullptr;
        RowKey parent = nullptr; // null: a top-level row
        Kind kind = Kind::Text;
        std::wstring name;
        std::wstring description; // shown in the description area while the row is selected
        std::vector<std::wstring> options;
        std::wstring fileMask; // "Text files (*.txt)|*.txt" and the like, for File rows
        bool editable = false;
        // A button at the value's end (GridButton) of a Text or Choice row, there on a row the user may not
        // edit too; a Choice row's button stands in place of its list.
        bool button = false;
        bool shown = true;
        bool expanded = true;
    };

    // What the grid asks of its owner, on the GUI thread.
    class Owner {
    public:
        // One cell (valueCell false: the name cell) of the row into cell; the cell is the owner's to fill.
        virtual void DrawGridCell(DrawContext& dc, RowKey row, bool valueCell, const RECT& cell,
                                  bool selected) = 0;
        // The user starts to change the row's value; false refuses the change.
        virtual bool GridBeginEdit(RowKey row) = 0;
        // The edit of the row ended: text is what the user gave (null: nothing changed); enter: the Enter key
        // ended it.
        virtual void GridEndEdit(RowKey row, const std::wstring* text, bool enter) = 0;
        virtual void GridSelected(RowKey row) = 0;
        // A click on the row's value cell.
        virtual void GridValueClicked(RowKey row) = 0;
        virtual void GridDoubleClick(RowKey row) = 0;
        virtual void GridButton(RowKey row) = 0;
        virtual void GridExpanded(RowKey row, bool expanded) = 0;

    protected:
        ~Owner() = default;
    };

    PropertyGrid();
    ~PropertyGrid() override;

    bool Create(Window* parent, const RECT& rect, int id, Owner& owner, DWORD style = WS_CHILD | WS_VISIBLE);

    void Clear();
    // After its parent; a row whose key is known already is not added again.
    void AddRow(const RowInfo& row);
    // The text the row's editor opens with, and what the toolkit keeps as its value.
    void SetValueText(RowKey row, const std::wstring& text);
    void SetShown(RowKey row, bool shown);
    void SetExpanded(RowKey row, bool expanded);
    void SetEditable(RowKey row, bool editable);
    // The rows under parent (null: the top-level rows) in this order; rows not named keep their place after.
    void SetOrder(RowKey parent, const std::vector<RowKey>& order);
    // Null clears the selection; the owner hears of it only from the user's selections. An edit under way
    // ends first.
    void Select(RowKey row);
    RowKey Selection() const { return selected_; }
    // The row being edited; null while none is.
    RowKey Editing() const { return editing_; }
    // Headless: the text field over the selected row's value cell; null on the display (the toolkit's
    // editor is there) and while no row the user may edit as text is selected.
    Edit* Field() const;
    // Draws the rows again (values changed), at the next paint: changes in one go are drawn once.
    void RefreshRows();

    void SetRowFont(const Font& font);
    // Pixels of the name column.
    void SetNameWidth(int width);
    int NameWidth() const { return nameWidth_; }
    void SetDescriptionShown(bool shown);
    bool DescriptionShown() const { return descriptionShown_; }
    int RowHeight() const;
    // The row's rectangle in the grid's client area; empty while the row is not on view.
    RECT RowRect(RowKey row) const;
    // The rows as shown, top to bottom (opened groups with their rows).
    std::vector<RowKey> ShownRows() const;

    class Native;

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnPaint(DrawContext& dc) override;
    bool OnMouse(const MouseEvent& event) override;
    bool OnCommand(int id) override;

private:
    struct Row {
        RowInfo info;
        std::vector<Row*> children;
        std::wstring value; // the text the row's editor opens with
    };
    // The user's first change of the row's value: the owner may refuse it.
    bool BeginEdit(RowKey row);
    // Ends the edit under way with what its editor holds.
    void EndEdit();
    // Ends the edit under way with what the user gave (null: nothing changed).
    void FinishEdit(const std::wstring* text, bool enter);
    int NameRight() const;
    // Headless: the field goes over the selected row's value cell, or away.
    void PlaceField();
    void SetFieldText(const std::wstring& text);
    Row* Find(RowKey key) const;
    std::vector<Row*>& ChildrenOf(RowKey parent);
    int DescriptionHeight() const;
    int Depth(const Row& row) const;
    RowKey RowAt(int y) const;

    Owner* owner_ = nullptr;
    std::vector<std::unique_ptr<Row>> rows_;
    std::unordered_map<RowKey, Row*> index_;
    std::vector<Row*> top_;
    RowKey selected_ = nullptr;
    RowKey editing_ = nullptr;
    // Headless: the text field, the row it stands over (null: hidden), its control id.
    std::unique_ptr<Edit> field_;
    RowKey fieldRow_ = nullptr;
    static constexpr int kFieldId = 1;
    // Set while the grid puts a text into its own field: that is no edit.
    bool quietField_ = false;
    int nameWidth_ = 0;
    bool descriptionShown_ = false;
    Font font_;
    std::unique_ptr<Native> native_;
};

} // namespace mx
