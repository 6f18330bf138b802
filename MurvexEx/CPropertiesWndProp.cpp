/*
 * Shows a pane's items as rows of a property grid and carries edits back to the variables bound to
 * them. A load builds items and links a Row to each, and FillGrid hands the rows to the grid with
 * their addresses as keys. UpdateItem is the one path for values in both directions: a refresh
 * converts what the pack reads to the row's type, while an edit or a double click writes the row's
 * value out. The grid answers through the Grid… callbacks, which turn a key back into its Row, so
 * the grid must be cleared before rows are freed.
 */
#include "MurvexEx/CPropertiesWndProp.h"

#include <algorithm>
#include <cmath>

#include "MurvexEx/CPropertiesPack.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/window/WindowSystem.h"

namespace {

// Looks at position 0 and nowhere else, so "float2" counts as "float" and NewItem needs one test
// for both widths of a type.
bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

bool IsIntegerType(mx::VARTYPE type) {
    switch (type) {
    case mx::VT_I2:
    case mx::VT_I4:
    case mx::VT_I1:
    case mx::VT_UI1:
    case mx::VT_UI2:
    case mx::VT_UI4:
    case mx::VT_I8:
    case mx::VT_UI8:
    case mx::VT_INT:
    case mx::VT_UINT:
        return true;
    default:
        return false;
    }
}

// The wide flag picks the 64-bit text format: an unsigned 4000000000 printed as a 32-bit int would
// read -294967296. For a type without a case here the answer is a Variant made from the type
// alone, not the number.
mx::Variant FromInteger(long long number, bool wide, mx::VARTYPE type) {
    if (IsIntegerType(type))
        return mx::Variant::Int(type, number);
    switch (type) {
    case mx::VT_R4:
        return mx::Variant::Float(static_cast<float>(number));
    case mx::VT_R8:
        return mx::Variant::Double(static_cast<double>(number));
    case mx::VT_BSTR:
        return mx::Variant::Text(wide ? mx::FormatCW(L"%lld", number)
                                      : mx::FormatCW(L"%i", static_cast<int>(number)));
    case mx::VT_BOOL:
        return mx::Variant::Bool(number != 0);
    default:
        return mx::Variant(type);
    }
}

// Integers, texts and truth values count as 0 here. CompareRows and the progress bar in
// DrawGridCell both rest on this, so there just the two floating types carry a size.
double AsDouble(const mx::Variant& value) {
    if (value.vt() == mx::VT_R4)
        return value.fltVal();
    if (value.vt() == mx::VT_R8)
        return value.dblVal();
    return 0;
}

constexpr mx::COLORREF kEditableName = 0xE0FFE0;

} // namespace

// Gives source in the type of like, so a row keeps the type NewItem chose for it whatever the pack
// or the cell editor delivers. Where no conversion exists, the answer is like itself, which leaves
// a caller that passes the row's present value with that value unchanged.
mx::Variant ConvertVariant(const mx::Variant& source, const mx::Variant& like) {
    const mx::VARTYPE type = like.vt();
    if (source.vt() == type)
        return source;
    switch (source.vt()) {
    case mx::VT_I2:
        return FromInteger(source.iVal(), false, type);
    case mx::VT_I4:
    case mx::VT_INT:
        return FromInteger(source.lVal(), false, type);
    case mx::VT_I1:
        return FromInteger(source.cVal(), false, type);
    case mx::VT_UI1:
        return FromInteger(source.bVal(), false, type);
    case mx::VT_UI2:
        return FromInteger(source.uiVal(), false, type);
    case mx::VT_BOOL:
        // Windows variants hold true as -1; reducing it to 1 first gives integers and texts the
        // usual 1.
        return FromInteger(source.boolVal() != 0 ? 1 : 0, false, type);
    case mx::VT_UI4:
    case mx::VT_UINT:
        // Unsigned 32-bit numbers go the wide way because their upper half does not fit an int.
        return FromInteger(source.ulVal(), true, type);
    case mx::VT_I8:
    case mx::VT_UI8:
        return FromInteger(source.llVal(), true, type);
    case mx::VT_R4:
    case mx::VT_R8: {
        const double number = AsDouble(source);
        if (IsIntegerType(type)) {
            // A number beyond what the integer holds stops at its ends; none is 0.
            const double limit = type == mx::VT_I1                         ? 127.0
                                 : type == mx::VT_I2                       ? 32767.0
                                 : type == mx::VT_I4 || type == mx::VT_INT ? 2147483647.0
                                                                           : 9.2e18;
            // NaN is tested first because a clamp would pass it on and casting it to an integer is
            // undefined. The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
            const double whole = std::isnan(number) ? 0 : std::trunc(std::clamp(number, -limit - 1, limit));
            return mx::Variant::Int(type, static_cast<long long>(whole));
        }
        if (type == mx::VT_R4)
            return mx::Variant::Float(static_cast<float>(number));
        if (type == mx::VT_R8)
            return mx::Variant::Double(number);
        if (type == mx::VT_BSTR)
            return mx::Variant::Text(mx::FormatCW(L"%g", number));
        if (type == mx::VT_BOOL)
            return mx::Variant::Bool(number != 0);
        return like;
    }
    case mx::VT_BSTR: {
        const std::wstring& text = source.bstrVal();
        if (IsIntegerType(type) || type == mx::VT_BOOL) {
            // Reads leading decimal digits and stops at the first other character: "12abc" and
            // "12.7" give 12, and a text without a leading number gives 0. A truth value therefore
            // needs a number in the text; "1" is true, while "true" is false.
            const long long number = std::wcstoll(text.c_str(), nullptr, 10);
            return type == mx::VT_BOOL ? mx::Variant::Bool(number != 0) : mx::Variant::Int(type, number);
        }
        if (type == mx::VT_R4)
            return mx::Variant::Float(static_cast<float>(mx::ParseDoubleC(text)));
        if (type == mx::VT_R8)
            return mx::Variant::Double(mx::ParseDoubleC(text));
        return like;
    }
    default:
        return like;
    }
}

// Listening ends before the items go, since event threads mark items. ClearItems has to run in
// this destructor as well: once the base destructor runs, a virtual call no longer reaches this
// class's version, which also empties the grid and the rows.
CPropertiesWndProp::~CPropertiesWndProp() {
    StopListening();
    ClearItems();
}

// Raises the busy counter around the whole rebuild, so DrawGridCell paints nothing from rows that
// are half made. The grid is refilled and laid out even when the base load fails, which keeps it
// in step with whatever rows exist then.
bool CPropertiesWndProp::LoadConfig(const pugi::xml_node& element) {
    ++busy_;
    // The sort switch's text must be in place before items are built, because BuildNode compares
    // it with each item it links. The base call therefore follows these reads.
    sortSwitchId_ = element.attribute("sort_switch").as_string();
    descending_ = mx::EqualsNoCase(mx::Utf8ToWide(element.attribute("sort_mode").as_string()), L"DESC");
    absolute_ = mx::EqualsNoCase(mx::Utf8ToWide(element.attribute("sort_abs").as_string()), L"true");
    buttonVariable_ = element.attribute("onbutton").as_string();
    selectionSwitch_ = element.attribute("selected").as_string();
    const bool loaded = CPropertiesWnd::LoadConfig(element);
    // The buttons are children of the pane's window, so they need its handle. They are made once:
    // a later load finds the list filled and keeps them, even if the new description names others.
    if (loaded && buttons_.empty() && Handle() != nullptr) {
        for (const pugi::xml_node& child : Description().children("button")) {
            auto button = std::make_unique<mx::Button>();
            const int height = std::max(0, child.attribute("height").as_int(0));
            const int id = pack_ != nullptr ? pack_->Tag2Id(child.attribute("id").as_string()) : 0;
            // A button joins the list when its window was made, so LayOut can rely on a window
            // rectangle for each entry. The width of 10 is provisional; LayOut stretches the
            // button to the grid's width and keeps its height.
            if (button->Create(this, Translate(mx::Utf8ToWide(child.attribute("title").as_string()), L""),
                               {0, 0, 10, height}, id))
                buttons_.push_back(std::move(button));
        }
    }
    if (loaded)
        grid_.SetDescriptionShown(DescriptionCount() != 0);
    FillGrid();
    LayOut();
    --busy_;
    return loaded;
}

bool CPropertiesWndProp::ReloadConfig() {
    const bool reloaded = CPropertiesWnd::ReloadConfig();
    // The caption is put on its timer instead of being set at once, and this happens whether or
    // not the reload succeeded.
    UpdateCaption(false);
    Invalidate(true);
    return reloaded;
}

// Makes the Row that stands for the item in the grid. The type given to row->value here is
// lasting: UpdateItem asks the pack for that type, and ConvertVariant brings results and edits
// back to it. An item without a kind is treated as a group.
CPropertiesWnd::ITEM* CPropertiesWndProp::NewItem(ITEM* parent, const std::string& type,
                                                  const pugi::xml_node& element) {
    ITEM* item = CPropertiesWnd::NewItem(parent, type, element);
    auto row = std::make_unique<Row>();
    row->item = item;
    const std::string& kind = item->kind;
    if (kind.empty() || kind == "group") {
        row->group = true;
    } else if (StartsWith(kind, "vlist")) {
        // A value list is a group with a value of its own: it holds child rows, and FormatProperty
        // joins their texts into one.
        row->group = true;
        row->valueList = true;
    } else if (StartsWith(kind, "float")) {
        row->value = mx::Variant::Double(0);
    } else if (StartsWith(kind, "int")) {
        row->value = mx::Variant::Int(mx::VT_INT, 0);
    } else if (StartsWith(kind, "bool")) {
        row->value = mx::Variant::Bool(false);
    } else {
        // Selections, texts, files and folders show a text.
        row->value = mx::Variant::Text(L"");
        if (kind == "file")
            row->fileMask = Translate(mx::Utf8ToWide(element.attribute("mask").as_string()), L"");
    }
    // The item gets a bare pointer while rows_ owns the Row. Rows live on the heap, so the pointer
    // and the grid's keys stay valid when the vector grows.
    item->control = row.get();
    rows_.push_back(std::move(row));
    // IsEditable can take away the right to edit that the description gave, but cannot grant one
    // it withheld.
    if (item->editable)
        item->editable = IsEditable(item);
    return item;
}

CPropertiesWnd::ITEM* CPropertiesWndProp::CreateItem(ITEM* parent, const pugi::xml_node& element) {
    ITEM* item = CPropertiesWnd::CreateItem(parent, element);
    if (item == nullptr)
        return nullptr;
    // The name and description read so far serve as the fallback, so an item whose text id finds
    // no translation keeps its own wording.
    item->name = TranslateId(item->nameTextId, item->name);
    item->description = TranslateId(item->descriptionTextId, item->description);
    item->isGroup = RowOf(item)->group;
    return item;
}

// Links the item's row into the tree that FillGrid, Resort and SaveExpandState walk. An item
// without a row, or no item at all, is handed back unlinked. The code below reads values[0]
// directly, so an item with a row must have at least one value.
CPropertiesWnd::ITEM* CPropertiesWndProp::BuildNode(ITEM* parent, const pugi::xml_node& element) {
    ITEM* item = CPropertiesWnd::BuildNode(parent, element);
    Row* row = RowOf(item);
    if (row == nullptr)
        return item;
    // Remembers the item whose truth value switches sorting; UpdateItem watches it. When several
    // items carry the same id text, the last one built wins.
    if (!sortSwitchId_.empty() && sortSwitchId_ == item->values[0].idText)
        sortSwitch_ = item;
    // Truth values are left out: DoubleClick flips them and checks item->editable itself.
    if (row->value.vt() != mx::VT_BOOL)
        row->allowEdit = item->editable;
    if (Row* above = RowOf(parent)) {
        row->parent = above;
        above->children.push_back(row);
        item->gridIndex = 1;
    } else {
        // The index is taken before the row is added, so the first top row gets 0. Nested rows all
        // carry 1 instead of a position.
        item->gridIndex = static_cast<int>(top_.size());
        top_.push_back(row);
    }
    if (row->group) {
        // A kept setting outranks the description. If none is kept, expanded="false" shuts the
        // group and anything else leaves the Row's default; without a pack the group is open.
        const bool fallback =
            std::string(element.attribute("expanded").as_string()) == "false" ? false : row->expanded;
        row->expanded =
            pack_ == nullptr || pack_->GetProfileIntEx(GroupSection(), GroupKey(*item), fallback) != 0;
    }
    if (item->values[0].typeText == "select" || item->values[0].typeText == "select2")
        row->options = item->values[0].optionTexts;
    row->shown = !item->hidden;
    UpdateItemColors(item);
    return item;
}

// Drops the pointers into items and rows first, then the grid's keys, then the items and last the
// rows, because items point at rows through control. Another order would leave one side holding
// freed addresses. The next load builds everything anew.
void CPropertiesWndProp::ClearItems() {
    sortSwitch_ = nullptr;
    selected_ = nullptr;
    editing_ = nullptr;
    lastEdited_ = nullptr;
    grid_.Clear();
    {
        // Event threads look through the item map under this lock. It is recursive, so the base
        // version may take it again on the same thread.
        std::lock_guard<std::recursive_mutex> hold(itemsLock_);
        top_.clear();
        CPropertiesWnd::ClearItems();
        rows_.clear();
    }
    Invalidate(true);
}

// With write, sends the row's value to the variables; otherwise reads them into the row. Both ways
// end by renewing the row's colours and text. The answer is false, with nothing done, for an item
// without a row or while a cell is being edited.
bool CPropertiesWndProp::UpdateItem(ITEM* item, bool write, bool lock) {
    // Refreshes wait while a cell is open, so a variable event cannot replace what the operator is
    // typing. This holds for writes too, which is why EndEditItem clears editing_ before it calls
    // here.
    if (editing_ != nullptr)
        return false;
    Row* row = RowOf(item);
    if (row == nullptr)
        return false;
    {
        std::unique_lock<std::mutex> hold(item->lock, std::defer_lock);
        if (lock)
            hold.lock();
        if (write) {
            item->values[0].value = row->value;
            if (pack_ != nullptr)
                pack_->PutItems(*item);
            // The values are copied and the item lock released before marking. MarkChanged can
            // reach this very item, whose mutex is not recursive, so marking under the lock would
            // block this thread on itself.
            const std::vector<VALUE> written = item->values;
            hold.unlock();
            for (const VALUE& value : written)
                MarkChanged(value.id, value.index);
            CountChange();
        } else {
            // The present value goes in as the start value and its type as the wanted one. If the
            // pack reports no change, row->value stays as it was; otherwise the result is
            // converted to the old type.
            const mx::Variant shown = row->value;
            item->values[0].value = shown;
            const bool changed = pack_ != nullptr && pack_->GetItems(item->values, shown.vt());
            if (shown.vt() == mx::VT_R8 && item->values[0].value.vt() == mx::VT_BSTR && pack_ != nullptr)
                pack_->GetItems(item->values, mx::VT_R8);
            if (changed)
                row->value = ConvertVariant(item->values[0].value, shown);
            // An item described as hidden appears with its first variable event and stays visible
            // until the items are rebuilt. The Row's flag is set as well, so a later FillGrid
            // shows it too.
            if (item->hidden && item->notifications > 0) {
                row->shown = true;
                item->hidden = false;
                grid_.SetShown(row, true);
            }
            // Acts on a change of the switch, not on each read of it. Clearing lastResort_ lifts
            // the waiting time, so the next check in ProcessChanges sorts at once.
            if (item == sortSwitch_ && item->values[0].value.vt() == mx::VT_BOOL &&
                (item->values[0].value.boolVal() != 0) != alphabetic_) {
                alphabetic_ = item->values[0].value.boolVal() != 0;
                lastResort_ = 0;
                SetTimer(kCaptionTimer, 500);
            }
        }
    }
    // A lock taken above is released by now, so event threads need not wait while the grid is
    // brought up to date.
    UpdateItemColors(item);
    ShowValue(*row);
    return true;
}

// Sets the item's backgrounds from its present right to be edited, and tells the grid whether the
// row's cell may be opened. It runs on each update, so a change in what IsEditable answers shows
// at the next refresh.
void CPropertiesWndProp::UpdateItemColors(ITEM* item) {
    if (item == nullptr)
        return;
    const bool editable = IsEditable(item);
    // The item borrows the name background of the child whose first value has this id. That child
    // is worked out first, since it may borrow from one of its own. Zero means no borrowing, and
    // if no child matches, the usual colours below apply.
    if (item->colorChildId != 0) {
        for (ITEM* child : item->children) {
            if (child->values[0].id == item->colorChildId) {
                UpdateItemColors(child);
                item->nameBackground = child->nameBackground;
                return;
            }
        }
    }
    item->nameBackground = editable ? kEditableName : GetColor(6);
    item->valueBackground = GetColor(6);
    if (const Row* row = RowOf(item))
        grid_.SetEditable(row, editable && row->allowEdit);
}

// The base reads the changed items first, so the sort sees their new values and a switch that was
// flipped in the same pass. The waiting time keeps quickly changing values from reordering the
// rows on each timer tick.
void CPropertiesWndProp::ProcessChanges() {
    CPropertiesWnd::ProcessChanges();
    if (alphabetic_ && mx::GetTickCount64() - lastResort_ > kResortMs) {
        Resort();
        lastResort_ = mx::GetTickCount64();
    }
}

// Negative puts a before b. Rows not marked sorted come first in creation order, and the sorted
// ones follow by value. With -7 and 5, descending order puts 5 first, but with absolute_ set it
// compares 7 with 5 and -7 leads.
int CPropertiesWndProp::CompareRows(const Row& a, const Row& b) const {
    const ITEM& first = *a.item;
    const ITEM& second = *b.item;
    if (&first == &second)
        return 0;
    if (first.sorted != second.sorted)
        return first.sorted ? 1 : -1;
    const bool firstEarlier = first.creationOrder < second.creationOrder;
    if (!first.sorted)
        return firstEarlier ? -1 : 1;
    double x = AsDouble(first.values[0].value);
    double y = AsDouble(second.values[0].value);
    if (absolute_) {
        x = std::fabs(x);
        y = std::fabs(y);
    }
    // Equal values keep their description order, so that the order is a strict one.
    if (x == y || (std::isnan(x) && std::isnan(y)))
        return firstEarlier ? -1 : 1;
    // A value that is not a number goes last whichever way the sort runs, which is why this stands
    // before the test of descending_.
    if (std::isnan(x) || std::isnan(y))
        return std::isnan(x) ? 1 : -1;
    if (descending_)
        return x > y ? -1 : 1;
    return x < y ? -1 : 1;
}

// Sorts level by level: the top rows, then the children within each group, so a row does not leave
// its group. The vectors are sorted as well as the grid, so a later FillGrid adds the rows in the
// same order.
void CPropertiesWndProp::Resort() {
    const auto order = [&](std::vector<Row*>& rows, const Row* parent) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const Row* a, const Row* b) { return CompareRows(*a, *b) < 0; });
        grid_.SetOrder(parent, std::vector<mx::PropertyGrid::RowKey>(rows.begin(), rows.end()));
    };
    order(top_, nullptr);
    // rows_ lists nested groups too, so one flat pass reaches groups at any depth.
    for (const std::unique_ptr<Row>& row : rows_)
        if (row->group)
            order(row->children, row.get());
}

// The text of a row's value cell. A value list joins the texts of its first valueListLength
// children with two blanks, or of its first 100 when no length is set: with a length of 2,
// children 3, 7 and 9 give "3  7".
std::wstring CPropertiesWndProp::FormatProperty(const Row& row) {
    const ITEM& item = *row.item;
    if (row.valueList) {
        const std::size_t shown = item.valueListLength > 0 ? item.valueListLength : 100;
        std::wstring text;
        bool first = true;
        for (std::size_t i = 0; i < item.children.size() && i < shown; ++i) {
            const Row* child = RowOf(item.children[i]);
            // A child without a row adds no text but still uses up one of the counted places.
            if (child == nullptr)
                continue;
            if (!first)
                text += L"  ";
            text += FormatProperty(*child);
            first = false;
        }
        return text;
    }
    const VALUE& value = item.values[0];
    // Formats are passed over for "bool" and "select", whose values are shown as a translated word
    // and as the chosen text.
    if (!value.format.empty() && value.typeText != "bool" && value.typeText != "select")
        return FormatValue(row.value, value.format);
    switch (row.value.vt()) {
    case mx::VT_BOOL:
        return Translate(row.value.boolVal() != 0 ? L"BUTTON_YES" : L"BUTTON_NO",
                         row.value.boolVal() != 0 ? L"Yes" : L"No");
    case mx::VT_BSTR:
        return row.value.bstrVal();
    default:
        return FormatValue(row.value, {});
    }
}

std::wstring CPropertiesWndProp::GroupSection() const {
    return L"Property\\" + mx::Utf8ToWide(PaneIdText());
}

// Rows with the same key in one pane share a setting. A group without an id text goes by its
// displayed name, so its kept state is not found again once that name changes, for instance with
// another language.
std::wstring CPropertiesWndProp::GroupKey(const ITEM& item) const {
    return item.values[0].idText.empty() ? item.name : mx::Utf8ToWide(item.values[0].idText);
}

// Walks down through nested groups and keeps closed ones too, as 0; otherwise BuildNode would fall
// back to the description and open them again.
void CPropertiesWndProp::SaveExpandState(const Row& row) {
    if (!row.group)
        return;
    if (pack_ != nullptr)
        pack_->WriteProfileIntEx(GroupSection(), GroupKey(*row.item), row.expanded ? 1 : 0);
    for (const Row* child : row.children)
        SaveExpandState(*child);
}

// Reads "onbutton" as source:column:variable and fills binding with the variable. For "a:2:B" the
// variable is B from source a, and rowId is the item's index; with another middle part, rowId is
// the item's id. Unless there are exactly three parts, the answer is false and binding and rowId
// stay untouched.
bool CPropertiesWndProp::ButtonBinding(const ITEM& item, VALUE& binding, int& rowId) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t colon = buttonVariable_.find(':', at);
        parts.push_back(
            buttonVariable_.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    if (buttonVariable_.empty() || parts.size() != 3 || item.values.empty())
        return false;
    // The binding is put into a small element of its own so that ParseValue reads it just as it
    // reads an item of the description. The element ends with this call; the binding keeps its own
    // strings.
    pugi::xml_document made;
    pugi::xml_node element = made.append_child("item");
    element.append_attribute("id") = parts[2].c_str();
    element.append_attribute("type") = "int";
    element.append_attribute("src") = parts[0].c_str();
    ParseValue(binding, element);
    rowId = parts[1] == "2" ? item.values[0].index : item.values[0].id;
    return true;
}

// Writes the clicked row's id to the "onbutton" variable. False means the button has no such
// binding, or the item is a truth value, and nothing was written.
bool CPropertiesWndProp::OnItemButton(ITEM* item) {
    VALUE binding;
    int rowId = 0;
    if (item == nullptr || item->kind == "bool" || !ButtonBinding(*item, binding, rowId))
        return false;
    binding.value = mx::Variant::Int(mx::VT_INT, rowId);
    if (pack_ != nullptr)
        pack_->PutItemValue(binding);
    // The write can move the highlight and change values in other rows, so the whole pane is read
    // again.
    MarkAllChanged();
    return true;
}

// True for the row whose id the "onbutton" variable holds now, the same number OnItemButton
// writes. Of the "selected" attribute it matters here just that it is not empty. DrawGridCell
// calls this for each name cell it paints, so it should stay cheap.
bool CPropertiesWndProp::IsItemHighlighted(const ITEM* item) {
    VALUE binding;
    int rowId = 0;
    if (selectionSwitch_.empty() || item == nullptr || !ButtonBinding(*item, binding, rowId))
        return false;
    // Starting from -1 gives the read a value that is unlikely to be taken for a row's id.
    binding.value = mx::Variant::Int(mx::VT_INT, -1);
    return pack_ != nullptr && pack_->GetItemValue(binding, mx::VT_INT) && binding.value.lVal() == rowId;
}

// NewItem stores a Row pointer in control, and the cast back relies on that: nothing else may be
// put there. A null item gives a null row, so callers can pass on the result of a search
// unchecked.
CPropertiesWndProp::Row* CPropertiesWndProp::RowOf(const ITEM* item) const {
    return item != nullptr ? static_cast<Row*>(item->control) : nullptr;
}

// Selection from the program's side, which has to tell the grid. GridSelected is its counterpart
// for selections the grid reports itself. A null row clears the selection.
void CPropertiesWndProp::Select(Row* row) {
    selected_ = row;
    grid_.Select(row);
    OnItemSelected(row != nullptr ? row->item : nullptr);
}

bool CPropertiesWndProp::SelectByIndex(int gridIndex) {
    Row* row = RowOf(FindItemByIndex(gridIndex));
    if (row == nullptr)
        return false;
    Select(row);
    return true;
}

// Answers 1 when the cell may open and from then on holds back UpdateItem through editing_. A
// refusal leaves both edit pointers alone. While the nesting count is raised, an EndEditItem
// called from inside does not move on to the next row.
int CPropertiesWndProp::EditItem(Row& row) {
    ++editNesting_;
    int answer = 0;
    if (row.item != nullptr && row.item->owner != nullptr && IsEditable(row.item) && row.allowEdit) {
        editing_ = row.item;
        lastEdited_ = row.item;
        answer = 1;
    }
    --editNesting_;
    return answer;
}

// Closes the open edit: with a text it is converted to the row's type and written, with none the
// old value stays. Without update, or when no cell is open, nothing changes and the answer is
// false.
bool CPropertiesWndProp::EndEditItem(bool update, const mx::Variant* edited, bool enterDown) {
    if (!update || editing_ == nullptr)
        return false;
    ITEM* item = editing_;
    // Cleared before the write, because UpdateItem refuses to work while a cell is open.
    editing_ = nullptr;
    if (edited != nullptr) {
        Row& row = *RowOf(item);
        row.value = ConvertVariant(*edited, row.value);
        UpdateItem(item, true, true);
    }
    if (editNesting_ == 0 && lastEdited_ != nullptr) {
        const int count = static_cast<int>(ItemList().size());
        // A remainder by 0 is undefined, so an empty pane gets -1, which selects nothing.
        const int next = count > 0 ? (lastEdited_->gridIndex + 1) % count : -1;
        lastEdited_ = nullptr;
        if (next >= 0 && enterDown)
            SelectByIndex(next);
    }
    return true;
}

// Clearing lastResort_ makes the elapsed time count from system start, so switching sorting on
// takes effect in this call and does not wait for the timer.
void CPropertiesWndProp::SetAlphabetic(bool on) {
    alphabetic_ = on;
    lastResort_ = 0;
    ProcessChanges();
}

void CPropertiesWndProp::Expand(Row& row, bool expanded) {
    row.expanded = expanded;
    grid_.SetExpanded(&row, expanded);
}

// OnItemDblClick goes first and can take the click over by answering true. Otherwise a group opens
// or shuts, and an editable truth value flips and is written at once, without opening a cell.
void CPropertiesWndProp::DoubleClick(Row& row) {
    if (OnItemDblClick(row.item))
        return;
    if (row.group) {
        Expand(row, !row.expanded);
    } else if (row.value.vt() == mx::VT_BOOL && IsEditable(row.item) && row.item->editable) {
        row.value = mx::Variant::Bool(row.value.boolVal() == 0);
        UpdateItem(row.item, true, true);
    }
}

void CPropertiesWndProp::ClickButton(Row& row) {
    OnItemButton(row.item);
}

// A plain group has no value text. A value list does, although its row is a group as well.
void CPropertiesWndProp::ShowValue(Row& row) {
    if (!row.group || row.valueList)
        grid_.SetValueText(&row, FormatProperty(row));
    grid_.RefreshRows();
}

// Rebuilds the grid from the row tree. Before the grid has a window this does nothing and the rows
// wait in top_; OnCreate calls it again once the window exists.
void CPropertiesWndProp::FillGrid() {
    grid_.Clear();
    if (grid_.Handle() == nullptr)
        return;
    // Adds a row before its children, since each child names its parent's key. The lambda takes
    // itself as a parameter because it cannot otherwise call itself.
    const auto add = [&](const auto& self, Row& row) -> void {
        const ITEM& item = *row.item;
        mx::PropertyGrid::RowInfo info;
        info.key = &row;
        info.parent = row.parent;
        info.kind = row.group              ? mx::PropertyGrid::Kind::Group
                    : item.kind == "file"  ? mx::PropertyGrid::Kind::File
                    : item.kind == "path"  ? mx::PropertyGrid::Kind::Folder
                    : !row.options.empty() ? mx::PropertyGrid::Kind::Choice
                                           : mx::PropertyGrid::Kind::Text;
        info.name = item.name;
        info.description = item.description;
        info.options = row.options;
        info.fileMask = row.fileMask;
        info.editable = row.allowEdit && IsEditable(row.item);
        // A list's own button opens it, unless "onbutton" takes the button over: then it writes the row's
        // id and the list stays shut. Other rows have a button only when their item names one.
        VALUE binding;
        int rowId = 0;
        info.button = info.kind == mx::PropertyGrid::Kind::Choice
                          ? item.kind != "bool" && ButtonBinding(item, binding, rowId)
                          : !item.button.empty();
        info.shown = row.shown;
        info.expanded = row.expanded;
        grid_.AddRow(info);
        for (Row* child : row.children)
            self(self, *child);
        // A group's rows follow their state once they are in.
        if (row.group)
            grid_.SetExpanded(&row, row.expanded);
        ShowValue(row);
    };
    for (Row* row : top_)
        add(add, *row);
}

// Places the buttons at the top, the scroll bar at the bottom and the grid between them. Scrolling
// works by shifting the buttons and the grid to the left beyond the pane's edge, so a change of
// scroll_ takes effect through this call.
void CPropertiesWndProp::LayOut() {
    if (Handle() == nullptr)
        return;
    const mx::RECT client = ClientRect();
    const int width = client.right - client.left;
    int buttonsHeight = 0;
    for (const std::unique_ptr<mx::Button>& button : buttons_)
        buttonsHeight += button->WindowRect().bottom - button->WindowRect().top;
    // A horizontal extent above 1 makes the grid that many panes wide, moved by the scroll bar below it.
    const PaneRecord* record = pack_ != nullptr ? pack_->FindRecord(PaneId()) : nullptr;
    const float extent = record != nullptr ? record->horizontalExtent : 0;
    int gridWidth = width;
    int barHeight = 0;
    if (extent > 1) {
        // With a pane 300 wide and an extent of 2.5 the grid is 750 wide and can move by 450.
        gridWidth = static_cast<int>(static_cast<float>(width) * extent);
        scrollMax_ = std::max(0, gridWidth - width);
        barHeight = scrollBar_.Handle() != nullptr ? RowHeight() : 0;
    } else {
        scrollMax_ = 0;
    }
    // The range may have shrunk since the last layout. If that pane narrows to 100, the limit
    // falls from 450 to 150, and a position of 450 has to follow it.
    scroll_ = std::clamp(scroll_, 0, scrollMax_);
    if (scrollBar_.Handle() != nullptr) {
        scrollBar_.SetRange(0, scrollMax_);
        scrollBar_.SetPos(scroll_);
        scrollBar_.Move({client.left, client.bottom - barHeight, client.right, client.bottom});
        scrollBar_.Show(barHeight > 0 ? mx::SW_SHOW : mx::SW_HIDE);
    }
    const int left = client.left - scroll_;
    int y = client.top;
    for (const std::unique_ptr<mx::Button>& button : buttons_) {
        const int height = button->WindowRect().bottom - button->WindowRect().top;
        button->Move({left, y, left + gridWidth, y + height});
        y += height;
    }
    grid_.Move({left, client.top + buttonsHeight, left + gridWidth, client.bottom - barHeight});
    const int firstColumn = Description().attribute("c1_width").as_int(0);
    grid_.SetNameWidth(firstColumn > 0 ? firstColumn : 0);
}

int CPropertiesWndProp::RowHeight() const {
    return grid_.RowHeight();
}

// The pane cannot work without its grid, so a failure there fails the creation. The scroll bar may
// be missing: LayOut tests its handle before using it. Rows loaded before the window existed enter
// the grid here.
bool CPropertiesWndProp::OnCreate() {
    if (!CPropertiesWnd::OnCreate())
        return false;
    if (!grid_.Create(this, {0, 0, 0, 0}, kGridId, *this))
        return false;
    scrollBar_.Create(this, {0, 0, 0, 0}, kScrollBarId);
    grid_.SetRowFont(PaneFont());
    FillGrid();
    LayOut();
    return true;
}

void CPropertiesWndProp::OnDestroy() {
    grid_.Destroy();
    scrollBar_.Destroy();
    CPropertiesWnd::OnDestroy();
}

// The grid draws in a window of its own and has to be given the pane's new font separately.
void CPropertiesWndProp::SetupFont() {
    CPropertiesWnd::SetupFont();
    grid_.SetRowFont(PaneFont());
}

void CPropertiesWndProp::OnSize(int width, int height) {
    CPropertiesWnd::OnSize(width, height);
    LayOut();
}

mx::LRESULT CPropertiesWndProp::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    if (message != mx::WM_HSCROLL)
        return CPropertiesWnd::OnMessage(message, wParam, lParam);
    // The pane's own bar (a slider) has moved to where the grid goes; otherwise the scroll codes of a
    // horizontal bar: line and page steps, the ends, the thumb, the end of a scroll.
    int position = scroll_;
    // The pane's own bar is asked for its position directly. The other way, through the message,
    // carries the thumb position in 16 bits.
    if (lParam != 0 && reinterpret_cast<mx::HWND>(lParam) == scrollBar_.Handle()) {
        position = scrollBar_.GetPos();
    } else {
        switch (mx::LOWORD(wParam)) {
        case 0: // SB_LINELEFT
        case 6: // SB_LEFT
            position -= kScrollLine;
            break;
        case 1: // SB_LINERIGHT
        case 7: // SB_RIGHT
            position += kScrollLine;
            break;
        case 2: // SB_PAGELEFT
            position -= kScrollPage;
            break;
        case 3: // SB_PAGERIGHT
            position += kScrollPage;
            break;
        case 4: // SB_THUMBPOSITION
        case 5: // SB_THUMBTRACK
            position = mx::HIWORD(wParam);
            break;
        default: // SB_ENDSCROLL
            break;
        }
    }
    // Steps may overshoot on either side; the clamp brings them back. With scrollMax_ at 450, a
    // step from 445 that passes the end stops at 450.
    scroll_ = std::clamp(position, 0, scrollMax_);
    LayOut();
    return 0;
}

bool CPropertiesWndProp::OnCommand(int id) {
    if (id == kToggleSortCommand) {
        SetAlphabetic(!alphabetic_);
        return true;
    }
    if (id == kExpandAllCommand) {
        // Goes through the flat list of rows, so nested groups open along with the outer ones.
        for (const std::unique_ptr<Row>& row : rows_)
            if (row->group)
                Expand(*row, true);
        return true;
    }
    if (id == REG_SAVE) {
        // Starts from the top rows because SaveExpandState goes down into the groups itself; using
        // rows_ would store nested groups repeatedly.
        for (const Row* row : top_)
            SaveExpandState(*row);
        return true;
    }
    return CPropertiesWnd::OnCommand(id);
}

// The key is the address FillGrid handed over. Rows are made non-const, so casting the const away
// is valid. This callback accepts a null key as no selection; the other row callbacks follow the
// key and need a real one.
void CPropertiesWndProp::GridSelected(mx::PropertyGrid::RowKey key) {
    Row* row = const_cast<Row*>(static_cast<const Row*>(key));
    selected_ = row;
    OnItemSelected(row != nullptr ? row->item : nullptr);
}

void CPropertiesWndProp::GridValueClicked(mx::PropertyGrid::RowKey key) {
    OnItemClick(static_cast<const Row*>(key)->item);
}

void CPropertiesWndProp::GridDoubleClick(mx::PropertyGrid::RowKey key) {
    DoubleClick(*const_cast<Row*>(static_cast<const Row*>(key)));
}

void CPropertiesWndProp::GridButton(mx::PropertyGrid::RowKey key) {
    ClickButton(*const_cast<Row*>(static_cast<const Row*>(key)));
}

// Records what the grid has already done, so it does not call the grid back as Expand does. The
// state is kept for good when REG_SAVE arrives.
void CPropertiesWndProp::GridExpanded(mx::PropertyGrid::RowKey key, bool expanded) {
    const_cast<Row*>(static_cast<const Row*>(key))->expanded = expanded;
}

bool CPropertiesWndProp::GridBeginEdit(mx::PropertyGrid::RowKey key) {
    return EditItem(*const_cast<Row*>(static_cast<const Row*>(key))) != 0;
}

// No text means the edit was given up: the cell closes, the value stays and the selection does not
// move. Otherwise the typed text goes through ConvertVariant, and Enter moves on to the next row.
void CPropertiesWndProp::GridEndEdit(mx::PropertyGrid::RowKey, const std::wstring* text, bool enter) {
    if (text == nullptr) {
        EndEditItem(true, nullptr, false);
        return;
    }
    const mx::Variant typed = mx::Variant::Text(*text);
    EndEditItem(true, &typed, enter || mx::IsKeyDown(mx::VK_RETURN));
}

// Paints one cell of a row, name or value. Value text is formatted anew from the row here, so a
// value list follows its children when it is painted. The device's former font is put back at the
// end, so an early return added after the font is selected would have to do so too.
void CPropertiesWndProp::DrawGridCell(mx::DrawContext& dc, mx::PropertyGrid::RowKey key, bool valueCell,
                                      const mx::RECT& cell, bool) {
    if (IsBusy())
        return;
    Row& row = *const_cast<Row*>(static_cast<const Row*>(key));
    ITEM& item = *row.item;
    const mx::Font previous = dc.SelectFont(PaneFont());
    dc.SetBkMode(mx::TRANSPARENT);
    // Centres the line by the height of a "0", not of the cell's own text, so the name and the
    // value of a row stand level: a 12-pixel text in a 20-pixel cell starts 4 pixels down.
    const int textTop = cell.top + (cell.bottom - cell.top - dc.GetTextExtent(L"0").cy) / 2;
    if (!valueCell) {
        const mx::RECT name{cell.left, cell.top + 1, cell.right, cell.bottom};
        // A switchColor of 0 leaves the background as it is. The highlight outranks the selection,
        // and a selected "switch" item has its own colour altered instead of replaced, so
        // differing backgrounds still differ while selected.
        mx::COLORREF background = item.nameBackground ^ item.switchColor;
        if (IsItemHighlighted(&item))
            background = GetColor(4);
        else if (&row == selected_)
            background = item.HasItemFlag("switch") ? background ^ 0xF040F0 : GetColor(5);
        // The whole cell is filled first and the name area starts one pixel lower, which leaves a
        // thin line between rows.
        dc.FillSolidRect(cell, GetColor(6));
        dc.FillSolidRect(name, background);
        // Rows of a value list stand in by a row's height.
        const int indent = row.parent != nullptr && row.parent->valueList ? cell.bottom - cell.top : 0;
        dc.SetTextColor(item.nameColor);
        const mx::RECT text{name.left + indent + 3, name.top, name.right - 3, name.bottom};
        dc.ExtTextOut(text.left, textTop, mx::ETO_CLIPPED, &text, item.name);
    } else if (row.group && !row.valueList) {
        dc.FillSolidRect(cell, GetColor(6));
    } else {
        // Equal ends mean no progress bar, and this also keeps the division below from dividing by
        // zero. With ends 0 and 200, a value of 50 gives 0.25 and fills 30 pixels of a 120-pixel
        // cell. Swapped ends work too: from 100 to 0, a value of 75 also gives 0.25.
        if (item.progressMin != item.progressMax) {
            double fraction =
                (AsDouble(item.values[0].value) - item.progressMin) / (item.progressMax - item.progressMin);
            // Values outside the range stop at an empty or a full bar; one that is not a number
            // shows an empty bar, as it could not be cast to a pixel position.
            fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
            const int split = cell.left + static_cast<int>(fraction * (cell.right - cell.left));
            dc.FillSolidRect({cell.left, cell.top, split, cell.bottom}, item.progressColor);
            dc.FillSolidRect({split, cell.top, cell.right, cell.bottom}, item.valueBackground);
        } else {
            dc.FillSolidRect(cell, item.valueBackground);
        }
        dc.SetTextColor(item.valueColor);
        const mx::RECT text{cell.left + 3, cell.top, cell.right - 3, cell.bottom};
        dc.ExtTextOut(text.left, textTop, mx::ETO_CLIPPED, &text, FormatProperty(row));
    }
    dc.SelectFont(previous);
}
