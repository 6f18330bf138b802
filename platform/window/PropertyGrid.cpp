// The property grid: a wxPropertyGridManager inside the layer window on the display, its cells drawn by the
// owner through one cell renderer; headless the layer lays the rows out and has the owner draw them into
// the window's picture.
#include "platform/window/PropertyGrid.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/propgrid/manager.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <unordered_map>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// Lines of the description area, below the rows.
constexpr int kDescriptionLines = 3;

// Copies a picture the owner drew into the toolkit's drawing context at (x, y).
void Blit(wxDC& dc, const Image& picture, int x, int y) {
    // The picture holds four bytes a pixel, blue first, and wxImage three, red first. The bytes
    // 10, 20, 30, 255 become 30, 20, 10, and the fourth is dropped.
    wxImage image(picture.Width(), picture.Height());
    unsigned char* rgb = image.GetData();
    for (int row = 0; row < picture.Height(); ++row) {
        const std::uint8_t* bgra = picture.Row(row);
        for (int column = 0; column < picture.Width(); ++column, bgra += 4, rgb += 3) {
            rgb[0] = bgra[2];
            rgb[1] = bgra[1];
            rgb[2] = bgra[0];
        }
    }
    dc.DrawBitmap(wxBitmap(image), x, y);
}

} // namespace

// Ties the toolkit's grid to the layer's rows. properties_ leads from a row's key to its toolkit
// property, and the property's client data leads back to the key. Toolkit events are turned into
// keys here and passed to the owner; edits start through BeginEdit and end through Finish.
class PropertyGrid::Native {
public:
    Native(PropertyGrid& owner, wxWindow* parent) : owner_(owner) {
        manager_ = new wxPropertyGridManager(parent, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(),
                                             wxPG_BOLD_MODIFIED | wxTAB_TRAVERSAL);
        manager_->AddPage();
        grid_ = manager_->GetGrid();
        // The cell renderer and the row buttons get only the toolkit grid and find this object
        // through its client data, so it is set before any row is added.
        grid_->SetClientData(this);
        // A click on a value cell is the owner's too (a row may open a dialog of its own).
        grid_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
            // Skip lets the grid handle the click as well, and CallAfter holds the owner's call
            // back until that is done. The row is looked up again then, since it may have been
            // removed in between.
            event.Skip();
            const wxPropertyGridHitTestResult hit = grid_->HitTest(event.GetPosition());
            const RowKey row = KeyOf(hit.GetProperty());
            if (row != nullptr && hit.GetColumn() == 1)
                grid_->CallAfter([this, row] {
                    if (owner_.owner_ != nullptr && owner_.Find(row) != nullptr)
                        owner_.owner_->GridValueClicked(row);
                });
        });
        grid_->Bind(wxEVT_PG_SELECTED, [this](wxPropertyGridEvent& event) {
            event.Skip();
            // The edit of the row being left ends before selected_ moves on, so the owner gets
            // GridEndEdit for the old row ahead of GridSelected for the new one.
            Finish();
            const RowKey row = KeyOf(event.GetProperty());
            owner_.selected_ = row;
            HookEditor();
            if (owner_.owner_ != nullptr)
                owner_.owner_->GridSelected(row);
        });
        grid_->Bind(wxEVT_PG_CHANGING, [this](wxPropertyGridEvent& event) {
            // A change that no edit was begun for starts one here; when the row is already being
            // edited BeginEdit agrees at once. If the owner refuses, the veto keeps the old value.
            if (!owner_.BeginEdit(KeyOf(event.GetProperty())))
                event.Veto();
        });
        grid_->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent& event) {
            event.Skip();
            const RowKey row = KeyOf(event.GetProperty());
            // A change of a row other than the one under edit has no edit to end and is not kept.
            if (row == nullptr || row != owner_.editing_)
                return;
            typed_ = std::make_unique<std::wstring>(event.GetProperty()->GetValueAsString().ToStdWstring());
            // The Enter key that committed the edit is seen after this event: the end waits for it.
            manager_->CallAfter([this] { Finish(); });
        });
        grid_->Bind(wxEVT_PG_DOUBLE_CLICK, [this](wxPropertyGridEvent& event) {
            event.Skip();
            if (const RowKey row = KeyOf(event.GetProperty()); row != nullptr && owner_.owner_ != nullptr)
                owner_.owner_->GridDoubleClick(row);
        });
        for (const auto type : {wxEVT_PG_ITEM_EXPANDED, wxEVT_PG_ITEM_COLLAPSED})
            grid_->Bind(type, [this, type](wxPropertyGridEvent& event) {
                event.Skip();
                const RowKey row = KeyOf(event.GetProperty());
                // The layer's row follows the grid whoever opened or closed it, but the owner
                // hears of it only when syncing_ is off, that is, when Expand is not the cause.
                if (Row* found = owner_.Find(row))
                    found->info.expanded = type == wxEVT_PG_ITEM_EXPANDED;
                if (row != nullptr && owner_.owner_ != nullptr && !syncing_)
                    owner_.owner_->GridExpanded(row, type == wxEVT_PG_ITEM_EXPANDED);
            });
    }
    ~Native() {
        // A toolkit window is taken down with Destroy, not with delete; the grid inside the
        // manager goes with it.
        if (manager_ != nullptr)
            manager_->Destroy();
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    void Clear() {
        typed_.reset();
        // The map is emptied before the grid deletes its properties, so a lookup during
        // grid_->Clear finds nothing rather than a pointer to a deleted property.
        properties_.clear();
        buttonRows_.clear();
        grid_->Clear();
    }
    void Add(const RowInfo& info) {
        wxPGProperty* property = Make(info);
        // The key is stored as an opaque pointer and read back by KeyOf. The cast only drops const
        // for the toolkit's signature; nothing is written through it.
        property->SetClientData(const_cast<void*>(info.key));
        property->SetHelpString(wxString(info.description));
        auto parent = properties_.find(info.parent);
        // A parent must be added before its rows: with an unknown parent key the row goes to the
        // top level, as in ChildrenOf.
        if (parent != properties_.end())
            grid_->AppendIn(parent->second, property);
        else
            grid_->Append(property);
        properties_[info.key] = property;
        if (info.button && (info.kind == Kind::Text || info.kind == Kind::Choice))
            buttonRows_[info.key] = info.kind;
        // Lock looks the row up in buttonRows_, so it has to come after the entry above.
        Lock(info.key, property, info.editable);
        if (!info.shown)
            grid_->HideProperty(property, true, wxPG_DONT_RECURSE);
        Expand(info.key, info.expanded);
    }
    void SetValueText(RowKey row, const std::wstring& text) {
        wxPGProperty* property = Property(row);
        // The editor of the row being edited keeps what the user types.
        if (property == nullptr || row == owner_.editing_ || property->GetValueAsString() == text)
            return;
        // Set without the toolkit's redraw of the row: the rows changed in one go are drawn once, later.
        wxVariant value;
        // When StringToValue yields no value from the text, the toolkit's ordinary setter is used
        // instead.
        if (property->StringToValue(value, wxString(text), wxPG_PROGRAMMATIC_VALUE))
            property->SetValue(value, nullptr, 0);
        else
            property->SetValueFromString(wxString(text));
        // The open editor shows a text of its own and has to be refreshed for the selected row.
        // quiet_ keeps the text event this raises from being taken for the user's typing and
        // starting an edit.
        if (property == grid_->GetSelection()) {
            quiet_ = true;
            grid_->RefreshEditor();
            quiet_ = false;
        }
    }
    void Show(RowKey row, bool shown) {
        if (wxPGProperty* property = Property(row))
            grid_->HideProperty(property, !shown, wxPG_DONT_RECURSE);
    }
    void Expand(RowKey row, bool expanded) {
        wxPGProperty* property = Property(row);
        if (property == nullptr || property->GetChildCount() == 0)
            return;
        // The grid's expand and collapse handlers read this flag to tell a change made by the
        // program from one made by the user.
        syncing_ = true;
        if (expanded)
            grid_->Expand(property);
        else
            grid_->Collapse(property);
        syncing_ = false;
    }
    void SetEditable(RowKey row, bool editable) {
        if (wxPGProperty* property = Property(row))
            Lock(row, property, editable);
    }
    void Order(RowKey parent, const std::vector<RowKey>& order) {
        // The toolkit's sort function is a plain function without a context argument. ByPlace
        // therefore reads places_ through the static ordering_, which is set just for the length
        // of the sort; the sort function must not run outside it.
        places_.clear();
        for (std::size_t at = 0; at < order.size(); ++at)
            places_[order[at]] = static_cast<int>(at);
        grid_->SetSortFunction(&Native::ByPlace);
        ordering_ = this;
        if (wxPGProperty* above = Property(parent))
            grid_->SortChildren(above);
        else
            grid_->Sort(wxPG_SORT_TOP_LEVEL_ONLY);
        ordering_ = nullptr;
        grid_->Refresh(false);
    }
    void Select(RowKey row) {
        wxPGProperty* property = Property(row);
        // Selecting can fill an editor with the row's value, and quiet_ keeps that from starting
        // an edit. The editor may be a new control, so HookEditor follows.
        quiet_ = true;
        if (property != nullptr)
            grid_->SelectProperty(property);
        else
            grid_->ClearSelection();
        quiet_ = false;
        HookEditor();
    }
    void Resize(int width, int height) { manager_->SetSize(0, 0, width, height); }
    void SetFont(const Font& font) {
        const FontRequest& request = font.Request();
        wxFont native = grid_->GetFont();
        // A height of 0 keeps the grid's own size. The sign is dropped, so -13 and 13 both ask for
        // 13 pixels.
        if (request.height != 0)
            native.SetPixelSize(wxSize(0, std::abs(request.height)));
        native.SetWeight(request.weight >= FW_BOLD ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
        if (!request.faceName.empty())
            native.SetFaceName(wxString(request.faceName));
        grid_->SetFont(native);
    }
    void SetNameWidth(int width) {
        if (width > 0)
            grid_->SetSplitterPosition(width);
    }
    void SetDescription(bool shown) {
        const long style = manager_->GetWindowStyleFlag();
        // The style is written only when the description bit differs from what is asked for.
        if (((style & wxPG_DESCRIPTION) != 0) != shown)
            manager_->SetWindowStyleFlag(shown ? style | wxPG_DESCRIPTION : style & ~wxPG_DESCRIPTION);
    }
    int RowHeight() const { return grid_->GetRowHeight(); }
    RECT RowRect(RowKey row) const {
        wxPGProperty* property = Property(row);
        if (property == nullptr || !grid_->IsPropertyShown(property))
            return {0, 0, 0, 0};
        // The toolkit gives the rectangle in the grid's scrolled content. Taking off the scroll
        // position and adding the grid's place in the manager gives client coordinates of the
        // layer window, as the manager sits at its (0, 0).
        wxRect rect = grid_->GetPropertyRect(property, property);
        rect.SetPosition(grid_->CalcScrolledPosition(rect.GetPosition()) + grid_->GetPosition());
        // GetRight and GetBottom name the last pixel inside, while a RECT ends one past it: x 0
        // with width 100 gives 99, hence a right edge of 100.
        return {rect.x, rect.y, rect.GetRight() + 1, rect.GetBottom() + 1};
    }
    void Refresh() { grid_->Refresh(false); }

    // Every row's cells come to the owner.
    class Renderer final : public wxPGCellRenderer {
    public:
        bool Render(wxDC& dc, const wxRect& rect, const wxPropertyGrid* grid, wxPGProperty* property,
                    int column, int, int flags) const override {
            auto* native = static_cast<Native*>(grid->GetClientData());
            const RowKey row = property->GetClientData();
            // Column 0 is the name and column 1 the value; further columns have no owner's
            // drawing. A false answer means the owner drew nothing.
            if (native == nullptr || row == nullptr || column > 1 || native->owner_.owner_ == nullptr ||
                rect.width <= 0 || rect.height <= 0)
                return false;
            // One picture serves every cell of that size.
            if (picture_.Width() != rect.width || picture_.Height() != rect.height)
                if (!picture_.Create(rect.width, rect.height, 32))
                    return false;
            {
                // The inner block ends the drawing context before the picture is read for the
                // display.
                DrawContext cell(picture_);
                native->owner_.owner_->DrawGridCell(cell, row, column == 1, {0, 0, rect.width, rect.height},
                                                    (flags & Selected) != 0);
            }
            // Present is tried first; the copy pixel by pixel is for when it answers false.
            if (!Present(dc, picture_, rect.x, rect.y))
                Blit(dc, picture_, rect.x, rect.y);
            return true;
        }

    private:
        // Mutable because the toolkit calls Render on a const object. The renderer is static, so
        // the grids of the process share this buffer, and its content counts only within one
        // Render call.
        mutable Image picture_;
    };

private:
    // The toolkit's properties with the owner's cells and the row's button.
    template <class Base> class Cell final : public Base {
    public:
        using Base::Base;
        wxPGCellRenderer* GetCellRenderer(int) const override { return &renderer_; }
        const wxPGEditor* DoGetEditorClass() const override {
            // The text field with a button replaces the base class's editor, so a list row with a
            // button loses its drop-down list.
            return button_ ? wxPGEditor_TextCtrlAndButton : Base::DoGetEditorClass();
        }
        bool OnEvent(wxPropertyGrid* grid, wxWindow* primary, wxEvent& event) override {
            if (button_ && event.GetEventType() == wxEVT_BUTTON) {
                auto* native = static_cast<Native*>(grid->GetClientData());
                if (native != nullptr && native->owner_.owner_ != nullptr)
                    native->owner_.owner_->GridButton(this->GetClientData());
                // False tells the toolkit that the event itself changed no value. What the owner
                // does in GridButton reaches the grid through SetValueText.
                return false;
            }
            return Base::OnEvent(grid, primary, event);
        }
        bool button_ = false;

    private:
        static inline Renderer renderer_;
    };

    static wxPGProperty* Make(const RowInfo& info) {
        const wxString name(info.name);
        // Names in a toolkit grid must differ; the owner's key does.
        const wxString id = wxString::Format("r%p", info.key);
        // Kinds without a case of their own, Text and Group among them, become string properties.
        // info.button has no effect on File and Folder rows.
        switch (info.kind) {
        case Kind::Choice: {
            wxArrayString options;
            for (const std::wstring& option : info.options)
                options.Add(wxString(option));
            auto* choice = new Cell<wxEnumProperty>(name, id, options);
            choice->button_ = info.button;
            return choice;
        }
        case Kind::File: {
            auto* file = new Cell<wxFileProperty>(name, id);
            if (!info.fileMask.empty())
                file->SetAttribute(wxPG_FILE_WILDCARD, wxString(info.fileMask));
            return file;
        }
        case Kind::Folder:
            return new Cell<wxDirProperty>(name, id);
        default: {
            auto* text = new Cell<wxStringProperty>(name, id);
            text->button_ = info.button;
            return text;
        }
        }
    }

    static int ByPlace(wxPropertyGrid*, wxPGProperty* a, wxPGProperty* b) {
        // With the order A, C the places are 0 and 1, and a row not listed gets 1 << 30 and so
        // sorts last. Places lie between 0 and that number, so their difference cannot overflow an
        // int.
        const auto place = [](wxPGProperty* property) {
            const auto found = ordering_->places_.find(property->GetClientData());
            return found != ordering_->places_.end() ? found->second : 1 << 30;
        };
        return place(a) - place(b);
    }

    static RowKey KeyOf(wxPGProperty* property) {
        return property != nullptr ? property->GetClientData() : nullptr;
    }
    wxPGProperty* Property(RowKey row) const {
        const auto found = properties_.find(row);
        return found != properties_.end() ? found->second : nullptr;
    }

    // A row the user may not edit: a read-only property has no editor, and so no button either. A row with a
    // button keeps it and loses only its text field; a list row with a button has the button in place of its
    // list.
    void Lock(RowKey row, wxPGProperty* property, bool editable) {
        const auto button = buttonRows_.find(row);
        if (button == buttonRows_.end()) {
            // The flag says the opposite of editable, so when the two are equal the property is in
            // the wrong state and has to be switched. Read-only and to be editable, for example,
            // are both true.
            if (property->HasFlag(wxPG_PROP_READONLY) == editable)
                grid_->SetPropertyReadOnly(property, !editable, wxPG_DONT_RECURSE);
            return;
        }
        // A row with a button is locked by taking away its text field alone. A list row with a
        // button has no text field in either state, so editable makes no difference to it here.
        const bool noText = !editable || button->second == Kind::Choice;
        if (property->HasFlag(wxPG_PROP_NOEDITOR) == noText)
            return;
        property->ChangeFlag(wxPG_PROP_NOEDITOR, noText);
        // An editor already open does not follow the flag by itself, so the selected row's editor
        // is refreshed.
        if (property == grid_->GetSelection())
            grid_->RefreshEditor();
    }

public:
    // Ends the edit under way with what the toolkit's editor committed, if anything.
    void Finish() {
        // The text and the Enter flag are taken out before the owner is called, since the owner
        // may come back here. Enter can queue two calls, one from the key and one from the change
        // event: the first ends the edit, the second finds editing_ null and does nothing. Without
        // a committed text the owner gets null.
        const std::unique_ptr<std::wstring> typed = std::move(typed_);
        const bool enter = enter_;
        enter_ = false;
        owner_.FinishEdit(typed.get(), enter);
    }

private:
    // The first change the user makes in the editor starts the edit (so that values keep coming while a row
    // is only selected); Enter in it is what ended the edit.
    void HookEditor() {
        wxWindow* editor = grid_->GetEditorControl();
        // A control is bound once; a second set of handlers would treat one key or text change
        // twice.
        if (editor == nullptr || editor == hooked_)
            return;
        hooked_ = editor;
        // The handlers keep the row that was selected when the editor was hooked, so a late event
        // is still matched to that row and not to a newer selection.
        const RowKey row = KeyOf(grid_->GetSelection());
        editor->Bind(wxEVT_TEXT, [this, row](wxCommandEvent& event) {
            event.Skip();
            // What the grid itself puts into the field is no edit, nor a text that is the row's value.
            auto* field = dynamic_cast<wxTextCtrl*>(event.GetEventObject());
            wxPGProperty* property = Property(row);
            if (quiet_ || (field != nullptr && property != nullptr &&
                           field->GetValue() == property->GetValueAsString()))
                return;
            // The text is put back once the text event is over, not in the middle of it. quiet_ is
            // set inside the deferred call because that is when the field changes.
            if (!owner_.BeginEdit(row))
                grid_->CallAfter([this] {
                    quiet_ = true;
                    grid_->RefreshEditor();
                    quiet_ = false;
                });
        });
        // Enter ends the edit with the field's text (the toolkit's text field gives no Enter event of its
        // own inside the layer's windows).
        editor->Bind(wxEVT_KEY_DOWN, [this, editor, row](wxKeyEvent& event) {
            event.Skip();
            auto* field = dynamic_cast<wxTextCtrl*>(editor);
            if ((event.GetKeyCode() != WXK_RETURN && event.GetKeyCode() != WXK_NUMPAD_ENTER) ||
                field == nullptr || row != owner_.editing_)
                return;
            typed_ = std::make_unique<std::wstring>(field->GetValue().ToStdWstring());
            enter_ = true;
            manager_->CallAfter([this] { Finish(); });
        });
        editor->Bind(wxEVT_DESTROY, [this, editor](wxWindowDestroyEvent& event) {
            event.Skip();
            // The old editor may be destroyed after a new one was hooked, so the pointer is
            // cleared only if it still names this control.
            if (hooked_ == editor)
                hooked_ = nullptr;
        });
    }

    PropertyGrid& owner_;
    wxPropertyGridManager* manager_ = nullptr;
    wxPropertyGrid* grid_ = nullptr;
    std::unordered_map<RowKey, wxPGProperty*> properties_;
    std::unordered_map<RowKey, int> places_;
    // The rows with a button of their own, by kind.
    std::unordered_map<RowKey, Kind> buttonRows_;
    static inline Native* ordering_ = nullptr;
    // What the editor committed for the edit under way, and whether Enter did it.
    std::unique_ptr<std::wstring> typed_;
    bool enter_ = false;
    bool syncing_ = false;
    // Set while the grid changes its own editor's text.
    bool quiet_ = false;
    wxWindow* hooked_ = nullptr;
};

PropertyGrid::PropertyGrid() = default;

PropertyGrid::~PropertyGrid() {
    // Taken down first, while the rows and the owner pointer its event handlers use are still
    // there.
    native_.reset();
}

bool PropertyGrid::Create(Window* parent, const RECT& rect, int id, Owner& owner, DWORD style) {
    // Set before the window is created, so calls made during creation already find the owner. Only
    // its address is kept: it must outlive its use by the grid.
    owner_ = &owner;
    return Window::Create(parent, rect, style, id);
}

bool PropertyGrid::OnCreate() {
    if (wxWindow* native = NativeWindow(*this)) {
        native_ = std::make_unique<Native>(*this, native);
        return true;
    }
    // Without a native window one text field serves all rows and PlaceField moves it to the
    // selected one. On the display field_ stays null, which the other methods test for.
    field_ = std::make_unique<Edit>();
    if (!field_->Create(this, {0, 0, 0, 0}, kFieldId))
        return false;
    field_->Show(SW_HIDE);
    field_->SetChangeHandler([this] {
        const Row* row = Find(selected_);
        // Text set by the layer itself, or equal to the row's value, is no edit.
        if (quietField_ || row == nullptr || field_->Text() == row->value)
            return;
        // A refused edit puts the row's value back.
        if (!BeginEdit(selected_))
            SetFieldText(row->value);
    });
    return true;
}

Edit* PropertyGrid::Field() const {
    return field_ && field_->IsVisible() ? field_.get() : nullptr;
}

void PropertyGrid::SetFieldText(const std::wstring& text) {
    // The change handler runs on any change of the text; the flag marks this one as the layer's
    // own.
    quietField_ = true;
    field_->SetText(text);
    quietField_ = false;
}

bool PropertyGrid::BeginEdit(RowKey row) {
    if (row == nullptr || owner_ == nullptr)
        return false;
    // One row is edited at a time. Asking again for the same row agrees without a second
    // GridBeginEdit. For another row the edit under way ends first, and editing_ is set only once
    // the owner has agreed, so a refusal leaves no edit at all.
    if (row == editing_)
        return true;
    EndEdit();
    if (!owner_->GridBeginEdit(row))
        return false;
    editing_ = row;
    return true;
}

void PropertyGrid::EndEdit() {
    if (editing_ == nullptr)
        return;
    // The native grid ends the edit with the text its editor has committed, possibly none. The
    // headless field has no commit step, so its present text is what counts.
    if (native_) {
        native_->Finish();
        return;
    }
    const std::wstring text = field_->Text();
    FinishEdit(&text, false);
}

void PropertyGrid::FinishEdit(const std::wstring* text, bool enter) {
    const RowKey row = editing_;
    if (row == nullptr)
        return;
    // Cleared before the owner is told. The owner may set the row's value from GridEndEdit, and
    // SetValueText would hold it back from the field if the row still counted as edited; a nested
    // EndEdit also stops here.
    editing_ = nullptr;
    if (owner_ != nullptr)
        owner_->GridEndEdit(row, text, enter);
}

void PropertyGrid::PlaceField() {
    if (!field_)
        return;
    const Row* row = Find(selected_);
    // Choice and Group rows get no text field, nor does a row that is not editable.
    const bool text =
        row != nullptr && row->info.editable &&
        (row->info.kind == Kind::Text || row->info.kind == Kind::File || row->info.kind == Kind::Folder);
    const RECT cell = text ? RowRect(selected_) : RECT{0, 0, 0, 0};
    // A row that is hidden or inside a collapsed one has an empty rectangle, which hides the
    // field. Forgetting fieldRow_ makes the text load afresh when the field comes back.
    if (cell.bottom <= cell.top) {
        field_->Show(SW_HIDE);
        fieldRow_ = nullptr;
        return;
    }
    field_->Move({NameRight(), cell.top, cell.right, cell.bottom});
    // The text is loaded only when the field moves to another row. This method also runs after
    // layout changes, and reloading then would wipe out what the user has typed.
    if (fieldRow_ != selected_) {
        fieldRow_ = selected_;
        SetFieldText(row->value);
    }
    field_->Show(SW_SHOWNOACTIVATE);
}

int PropertyGrid::NameRight() const {
    // Without a set width the names take half the window: 150 of 300 pixels.
    return nameWidth_ > 0 ? nameWidth_ : ClientRect().right / 2;
}

bool PropertyGrid::OnCommand(int id) {
    // The field's Enter and Escape.
    if (!field_ || editing_ == nullptr || (id != IDOK && id != IDCANCEL))
        return Window::OnCommand(id);
    // Enter hands over the field's text with the enter flag set. Escape hands over null, meaning
    // no new value, and then puts the row's value back into the field. With no edit under way both
    // go to the base class above.
    if (id == IDOK) {
        const std::wstring text = field_->Text();
        FinishEdit(&text, true);
    } else {
        FinishEdit(nullptr, false);
        if (const Row* row = Find(fieldRow_))
            SetFieldText(row->value);
    }
    PlaceField();
    return true;
}

void PropertyGrid::OnDestroy() {
    native_.reset();
}

void PropertyGrid::Clear() {
    if (native_)
        native_->Clear();
    // The rows go, and their edit with them: there is nothing left to write it to.
    editing_ = nullptr;
    // The selection goes before PlaceField, which then hides the field. top_ and index_ hold plain
    // pointers into rows_, so they are emptied ahead of it.
    selected_ = nullptr;
    top_.clear();
    index_.clear();
    rows_.clear();
    PlaceField();
    Invalidate(true);
}

PropertyGrid::Row* PropertyGrid::Find(RowKey key) const {
    // AddRow refuses a null key, so a null key is not found here, and callers may pass selected_
    // or a parent key without testing it first.
    const auto found = index_.find(key);
    return found != index_.end() ? found->second : nullptr;
}

std::vector<PropertyGrid::Row*>& PropertyGrid::ChildrenOf(RowKey parent) {
    Row* above = Find(parent);
    // A null or unknown parent means the top level.
    return above != nullptr ? above->children : top_;
}

void PropertyGrid::AddRow(const RowInfo& row) {
    // A null key or one already present is ignored; the existing row keeps its details.
    if (row.key == nullptr || Find(row.key) != nullptr)
        return;
    RowInfo info = row;
    // A group's rows are edited, not the group.
    info.editable = info.editable && info.kind != Kind::Group;
    // Rows are allocated one by one, so the pointers in index_ and in the lists of children stay
    // valid when rows_ grows.
    rows_.push_back(std::make_unique<Row>(Row{info, {}, {}}));
    index_[info.key] = rows_.back().get();
    ChildrenOf(info.parent).push_back(rows_.back().get());
    if (native_)
        native_->Add(info);
    PlaceField();
    Invalidate(false);
}

void PropertyGrid::SetValueText(RowKey key, const std::wstring& text) {
    Row* row = Find(key);
    if (row == nullptr)
        return;
    // Stored even while the row is being edited, so that a refused edit or Escape brings back the
    // latest value and not the one from before the edit.
    row->value = text;
    if (native_)
        native_->SetValueText(key, text);
    // The field keeps what the user types.
    else if (key == fieldRow_ && key != editing_ && field_->Text() != text)
        SetFieldText(text);
}

void PropertyGrid::SetShown(RowKey key, bool shown) {
    if (Row* row = Find(key)) {
        row->info.shown = shown;
        if (native_)
            native_->Show(key, shown);
        PlaceField();
        Invalidate(false);
    }
}

void PropertyGrid::SetExpanded(RowKey key, bool expanded) {
    if (Row* row = Find(key)) {
        row->info.expanded = expanded;
        if (native_)
            native_->Expand(key, expanded);
        PlaceField();
        Invalidate(false);
    }
}

void PropertyGrid::SetEditable(RowKey key, bool editable) {
    // A group stays uneditable whatever is asked, and an unchanged setting does nothing.
    if (Row* row = Find(key);
        row != nullptr && row->info.kind != Kind::Group && row->info.editable != editable) {
        row->info.editable = editable;
        if (native_)
            native_->SetEditable(key, editable);
        PlaceField();
    }
}

void PropertyGrid::SetOrder(RowKey parent, const std::vector<RowKey>& order) {
    std::vector<Row*>& rows = ChildrenOf(parent);
    // A row missing from the order gets the place past its end, and the stable sort keeps such
    // rows in their present sequence. With the order C, A the rows A, B, C, D become C, A, B, D.
    const auto place = [&](const Row* row) {
        const auto found = std::find(order.begin(), order.end(), row->info.key);
        return found - order.begin();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row* a, const Row* b) { return place(a) < place(b); });
    if (native_)
        native_->Order(parent, order);
    PlaceField();
    Invalidate(false);
}

void PropertyGrid::Select(RowKey row) {
    // Ended before the selection moves, while the field still holds the text of the old row. An
    // unknown key then clears the selection.
    EndEdit();
    selected_ = Find(row) != nullptr ? row : nullptr;
    if (native_)
        native_->Select(selected_);
    PlaceField();
    Invalidate(false);
}

void PropertyGrid::RefreshRows() {
    if (native_)
        native_->Refresh();
    else
        Invalidate(false);
}

void PropertyGrid::SetRowFont(const Font& font) {
    // Kept also for the headless drawing, where its height sets the row height and its face serves
    // the description area.
    font_ = font;
    if (native_)
        native_->SetFont(font);
    Invalidate(false);
}

void PropertyGrid::SetNameWidth(int width) {
    nameWidth_ = width;
    if (native_)
        native_->SetNameWidth(width);
    PlaceField();
    Invalidate(false);
}

void PropertyGrid::SetDescriptionShown(bool shown) {
    descriptionShown_ = shown;
    if (native_)
        native_->SetDescription(shown);
    Invalidate(false);
}

int PropertyGrid::RowHeight() const {
    if (native_)
        return native_->RowHeight();
    // A font height of -12 gives rows of 20 pixels; with no height set, 13 stands in and gives 21.
    return std::abs(font_.Request().height != 0 ? font_.Request().height : 13) + 8;
}

int PropertyGrid::DescriptionHeight() const {
    return descriptionShown_ ? kDescriptionLines * RowHeight() : 0;
}

int PropertyGrid::Depth(const Row& row) const {
    int depth = 0;
    // Counts the parents up to the top level: 0 for a top row, 1 for a row directly in a group.
    for (const Row* above = Find(row.info.parent); above != nullptr; above = Find(above->info.parent))
        ++depth;
    return depth;
}

std::vector<PropertyGrid::RowKey> PropertyGrid::ShownRows() const {
    std::vector<RowKey> shown;
    // Walks depth first, a row ahead of its children. A hidden row takes its whole branch out, a
    // collapsed one just what lies below it. RowRect, RowAt and OnPaint all rely on this sequence,
    // so that drawing and clicks agree. The lambda is passed to itself because it cannot name
    // itself.
    const auto add = [&](const auto& self, const Row* row) -> void {
        if (!row->info.shown)
            return;
        shown.push_back(row->info.key);
        if (row->info.expanded)
            for (const Row* child : row->children)
                self(self, child);
    };
    for (const Row* row : top_)
        add(add, row);
    return shown;
}

RECT PropertyGrid::RowRect(RowKey key) const {
    if (native_)
        return native_->RowRect(key);
    const std::vector<RowKey> shown = ShownRows();
    const auto found = std::find(shown.begin(), shown.end(), key);
    if (found == shown.end())
        return {0, 0, 0, 0};
    // The place among the shown rows sets the height: with rows of 21 pixels the third one runs
    // from 42 to 63. It is not cut off at the window's edge.
    const int top = static_cast<int>(found - shown.begin()) * RowHeight();
    return {0, top, ClientRect().right, top + RowHeight()};
}

PropertyGrid::RowKey PropertyGrid::RowAt(int y) const {
    // A negative y has to be caught here, since -5 / 21 is 0 and would hit the first row. The
    // description area belongs to no row.
    if (y < 0 || y >= ClientRect().bottom - DescriptionHeight())
        return nullptr;
    const std::vector<RowKey> shown = ShownRows();
    // The reverse of RowRect: with rows of 21 pixels, y 45 gives index 2, the third row. Below the
    // last row the index is past the end and the answer is null.
    const std::size_t index = static_cast<std::size_t>(y / RowHeight());
    return index < shown.size() ? shown[index] : nullptr;
}

void PropertyGrid::OnSize(int width, int height) {
    if (native_)
        native_->Resize(width, height);
    PlaceField();
}

void PropertyGrid::OnPaint(DrawContext& dc) {
    // On the display the toolkit's grid covers the window.
    if (native_ || owner_ == nullptr)
        return;
    const RECT client = ClientRect();
    dc.FillSolidRect(client, GetSysColor(COLOR_WINDOW));
    const int height = RowHeight();
    const int bottom = client.bottom - DescriptionHeight();
    const int nameRight = NameRight();
    int y = 0;
    for (const RowKey key : ShownRows()) {
        // A row that begins above the limit is drawn whole. Where it reaches into the description
        // area, the fill after the loop covers it, so that area must be painted last.
        if (y >= bottom)
            break;
        const Row& row = *Find(key);
        // Rows under a group stand in by half a row's height for each level.
        const int indent = Depth(row) * height / 2;
        const bool selected = key == selected_;
        // Only the name cell is indented; the value cells share one left edge. With rows of 21
        // pixels, depth 1 gives 10 and depth 2 gives 21.
        owner_->DrawGridCell(dc, key, false, {client.left + indent, y, nameRight, y + height}, selected);
        owner_->DrawGridCell(dc, key, true, {nameRight, y, client.right, y + height}, selected);
        y += height;
    }
    if (!descriptionShown_)
        return;
    const RECT area{client.left, bottom, client.right, client.bottom};
    dc.FillSolidRect(area, GetSysColor(COLOR_BTNFACE));
    const Row* row = Find(selected_);
    if (row == nullptr)
        return;
    // The name is drawn in bold and the description one row height below it in the row font. The
    // context's earlier font is kept and put back at the end.
    const Font previous =
        dc.SelectFont(Font(FontRequest{font_.Request().height, FW_BOLD, font_.Request().faceName}));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    const RECT text{area.left + 3, area.top + 2, area.right - 3, area.bottom};
    dc.ExtTextOut(text.left, text.top, ETO_CLIPPED, &text, row->info.name);
    dc.SelectFont(font_);
    dc.ExtTextOut(text.left, text.top + height, ETO_CLIPPED, &text, row->info.description);
    dc.SelectFont(previous);
}

bool PropertyGrid::OnMouse(const MouseEvent& event) {
    // The row is found from y alone, so a click in the indent counts for its row. A click outside
    // the rows is left unhandled.
    const RowKey key = RowAt(event.point.y);
    if (key == nullptr || owner_ == nullptr)
        return false;
    if (event.action == MouseAction::LeftDoubleClick) {
        owner_->GridDoubleClick(key);
        return true;
    }
    if (event.action == MouseAction::LeftDown) {
        if (key != selected_) {
            // The edit must end before the selection changes, because its text is read from the
            // field that PlaceField then moves and reloads. PlaceField comes after GridSelected so
            // that it takes in what the owner changed there.
            EndEdit();
            selected_ = key;
            owner_->GridSelected(key);
            PlaceField();
        }
        // The owner may have removed the row in GridSelected, so it is looked up again before its
        // value is reported as clicked.
        if (event.point.x >= NameRight() && Find(key) != nullptr) {
            owner_->GridValueClicked(key);
            // Placing the field does not give it the focus; a click on the value does. Field() is
            // null where the row has no text field.
            if (Edit* field = Field())
                field->SetFocus();
        }
        Invalidate(false);
        return true;
    }
    return false;
}

} // namespace mx
